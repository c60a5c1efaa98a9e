// The network panel of a master node on a network of namespaces made by the
// test (tests/support/NetLab.h). The node is this executable run again in
// "panel" mode inside its namespace: there it makes the project and the real
// controller, opens the panel and drives it with QTest. The other nodes are
// Python peers (netnode.py) that speak the datagram layouts with struct: at
// 198.18.0.9 a slave program with an observer beside it, at 198.18.0.10 an
// observer alone. They log every message they receive into files that the
// node reads back; one more saved slave (198.18.0.20) never announces.
#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/ProjectProperties.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkSettingsForm.h"
#include "network/NetworkStartup.h"
#include "widgets/ButtonWidget.h"
#include "widgets/DeckHeaderWidget.h"
#include "widgets/LineEditWidget.h"

#include "tests/support/NetLab.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

// One executable plays two roles, chosen in main by the first argument. The outer test builds the
// network, starts two peers and then itself as the node, hands over the log directory in an
// environment variable, and judges the node by its exit code. Inside the node the slots share one
// form, project and controller and run in declared order, later ones relying on what earlier ones
// left, such as "Nine" being attached. They act through the widgets and check two ends: the rows
// the panel shows and the lines the peers logged.
void korboInitResources();

using namespace NetworkWire;

namespace {

const QUuid masterId(QStringLiteral("{5e1a0000-0000-4000-8000-000000000001}"));
const QUuid slaveId(QStringLiteral("{5e1a0000-0000-4000-8000-000000000009}"));
const QUuid observer9Id(QStringLiteral("{0b5e0000-0000-4000-8000-000000000009}"));
const QUuid observer10Id(QStringLiteral("{0b5e0000-0000-4000-8000-000000000010}"));
const QUuid offlineId(QStringLiteral("{5e1a0000-0000-4000-8000-000000000020}"));
// The master the slave follows when the panel first sees it: not on the network.
const QUuid foreignMasterId(QStringLiteral("{f0f00000-0000-4000-8000-00000000f0f0}"));
// Expected both in this node's own row and in that of "Nine". It is not passed on the peer's
// command line, so the peer has to announce the same text by itself.
const char programVersion[] = "2.3.0.2790 Vuze (64 bits)";

// Ids go to the peers' command lines and into the expected log lines in this one form, without
// braces, so that whole lines can be compared as text.
QString plain(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// --- the node: one master with its panel -----------------------------------

// One table row as the operator sees it: name, status, address, OSC port,
// version, and the action buttons as "text" ("-text" when disabled).
struct ShownRow
{
    QString name, status, ip, osc, version;
    QStringList buttons;
    // QCOMPARE on lists of rows needs this. The buttons compare as an ordered list, so a changed
    // button order fails as surely as a changed text or enabled state.
    bool operator==(const ShownRow &o) const
    {
        return name == o.name && status == o.status && ip == o.ip && osc == o.osc && version == o.version
            && buttons == o.buttons;
    }
};

char *toString(const ShownRow &r)
{
    return QTest::toString(QStringList{r.name, r.status, r.ip, r.osc, r.version, r.buttons.join(QLatin1Char(','))}
                               .join(QStringLiteral(" | ")));
}

class PanelNode : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // Declared before the project and the form, which are both built with this context: members
    // are destroyed in reverse order, so the context outlives them.
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<NetworkSettingsForm> m_form;
    // Not owned: this is the controller's shared instance. m_table below is not owned either; it
    // is a child found inside the form and lives only as long as the form does.
    KorboNetworkController *m_network = nullptr;
    QTableWidget *m_table = nullptr;
    QString m_logs;

    // Lines of a peer's log ("9" or "10") that start with prefix.
    QStringList logLines(const QString &peer, const QString &prefix = QString())
    {
        QFile file(m_logs + QStringLiteral("/peer") + peer + QStringLiteral(".log"));
        // A log that does not exist yet counts as one without lines, so callers can poll from the
        // start while a peer is still coming up.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        // The whole file is read again on each call, so counts run from the start of the peer. The
        // split leaves an empty piece after the last newline, which is dropped here; an empty
        // prefix matches the other lines.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty() && line.startsWith(prefix.toUtf8()))
                out << QString::fromUtf8(line);
        }
        return out;
    }

    bool waitForLine(const QString &peer, const QString &line, int count = 1)
    {
        // Whole lines are compared, not prefixes, so a trailing space in an expected line matters:
        // "msg program 2 <id> " does not match "msg program 2 <id> 01". The count is a total over
        // the log, not the number of new lines since the call.
        return ProgressWait::waitFor([&] { return logLines(peer).count(line) >= count; }, 10000);
    }

    // As a master the table has seven columns, with "Action" at 2 and the address at 3. As a slave
    // it has six, without the actions, and the address moves to 2. Port and version follow the
    // address in both.
    int ipColumn() const { return m_table->columnCount() == 7 ? 3 : 2; }

    QString cellText(int row, int column)
    {
        // QTableWidget returns null for a cell that never got an item; such a cell reads as empty
        // text.
        QTableWidgetItem *item = m_table->item(row, column);
        return item ? item->text() : QString();
    }

    QList<ShownRow> shown()
    {
        QList<ShownRow> rows;
        const int ip = ipColumn();
        for (int r = 0; r < m_table->rowCount(); ++r) {
            ShownRow row;
            auto *header = qobject_cast<DeckHeaderWidget *>(m_table->cellWidget(r, 0));
            // The name lives in a cell widget, not in an item. A row without that widget shows as
            // "?", so it fails a comparison visibly instead of crashing.
            row.name = header ? header->name() : QStringLiteral("?");
            row.status = cellText(r, 1);
            row.ip = cellText(r, ip);
            row.osc = cellText(r, ip + 1);
            row.version = cellText(r, ip + 2);
            // Only the seven-column layout has action cells. With six columns, column 2 holds the
            // address, and the button list stays empty.
            if (ip == 3) {
                if (QWidget *cell = m_table->cellWidget(r, 2)) {
                    // The order is that of findChildren, not the position on screen; the expected
                    // lists below are written in that order.
                    for (ButtonWidget *b : cell->findChildren<ButtonWidget *>())
                        row.buttons << (b->isEnabled() ? b->text() : QLatin1Char('-') + b->text());
                }
            }
            rows << row;
        }
        return rows;
    }

    int rowOf(const QString &name)
    {
        // The match is exact, so the silent slave is found as "Stage(offline)", not "Stage".
        // Sorting or a rebuild can move rows, so callers look the number up again each time
        // instead of keeping it.
        for (int r = 0; r < m_table->rowCount(); ++r) {
            auto *header = qobject_cast<DeckHeaderWidget *>(m_table->cellWidget(r, 0));
            if (header && header->name() == name)
                return r;
        }
        return -1;
    }

    ButtonWidget *button(const QString &rowName, const QString &text)
    {
        // A missing row, cell or text all give null. Rebuilding the table replaces the buttons, so
        // a pointer from here is good only until the next rebuild.
        const int r = rowOf(rowName);
        QWidget *cell = r < 0 ? nullptr : m_table->cellWidget(r, 2);
        if (!cell)
            return nullptr;
        for (ButtonWidget *b : cell->findChildren<ButtonWidget *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    bool press(const QString &rowName, const QString &text)
    {
        ButtonWidget *b = button(rowName, text);
        // A disabled button would ignore the click, and the failure would surface only later as a
        // log line that never came. Returning false makes it fail at the press.
        if (!b || !b->isEnabled())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }

    bool showsButton(const QString &rowName, const QString &text)
    {
        // Looks for the text only, enabled or not. The button is fetched anew on each poll because
        // the row may be rebuilt meanwhile.
        return ProgressWait::waitFor([&] { return button(rowName, text) != nullptr; }, 10000);
    }

    QString modeLabel() { return m_form->findChild<QLabel *>(QStringLiteral("labelMode"))->text(); }

private slots:
    void initTestCase()
    {
        m_logs = QString::fromLocal8Bit(qgetenv("KORBO_PANEL_LOGS"));
        QVERIFY(!m_logs.isEmpty());
        m_xdg = std::make_unique<TempXdg>();
        korboInitResources();
        // Stored before the controller is first fetched, so that the node sends under a known id:
        // the expected "msg" lines carry masterId.
        SettingsStore::instance()->setValue(QStringLiteral("KorboNetworkEntityUuid"), masterId);
        m_context = std::make_unique<WorkContext>();
        NetworkStartup::install(m_context.get());
        m_network = KorboNetworkController::instance();
        m_project = std::make_unique<Project>(m_context.get());
        m_context->setProject(m_project.get());
        m_project->newDefault();
        m_project->setNetworkName(QStringLiteral("node1"));
        // The wake-on-LAN packets below come from the button only.
        m_project->properties().setValue(QStringLiteral("AUTO_SEND_WOL"), false);
        m_project->setNetworkMaster(true);
        m_project->setNetworkEnabled(true);
        // This slave is entered by hand and never announces, yet it counts as attached: the mode
        // label says 1 before "Nine" is taken over. Its MAC ends in 0x14, which is 20, like its
        // address, and is the one sendWakeOnLan looks for.
        NetworkSlave offline;
        offline.name = QStringLiteral("Stage");
        offline.id = offlineId;
        offline.address = QHostAddress(QStringLiteral("198.18.0.20"));
        offline.mac = QByteArray::fromHex("020000000014");
        offline.macText = QStringLiteral("02:00:00:00:00:14");
        m_network->setSlaves({offline});

        m_form = std::make_unique<NetworkSettingsForm>(m_context.get());
        m_form->show();
        m_table = m_form->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QVERIFY(m_table);
    }

    void cleanupTestCase()
    {
        // The form goes while the controller still runs. m_table pointed into it and must not be
        // used from here on.
        m_form.reset();
        m_network->stop();
    }

    // Every node once, in the order of the sort indicator (the name until
    // another header is chosen); the address column sorts numerically.
    void rowsColumnsAndOrder()
    {
        // Four rows are this node, "Nine", "Ten observer" and the saved slave; the observer beside
        // "Nine" gets no row of its own. The wait also asks for "Re-Attach", which appears because
        // "Nine" announces that it follows another master.
        QVERIFY(ProgressWait::waitFor([&] { return m_table->rowCount() == 4 && button(QStringLiteral("Nine"), QStringLiteral("Re-Attach")); },
                                20000));
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Network control"));
        QStringList headers;
        for (int c = 0; c < m_table->columnCount(); ++c)
            headers << m_table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"Server name", "Status", "Action", "IP", "OSC port", "Version", "Message"}));

        const QStringList noObserverButtons{"-Refresh", "-Restart", "-Stop", "-PC Rst", "-PC Off", "-Update"};
        // Assembly order: this node, then by ascending address.
        const QList<ShownRow> assembled{
            {"node1", "Current", "198.18.0.1", "7555", programVersion, {}},
            {"Nine", "Slave", "198.18.0.9", "9000", programVersion,
             {"Re-Attach", "-Refresh", "Restart", "Stop", "PC Rst", "PC Off", "Update"}},
            {"Ten observer", "Observer", "198.18.0.10", "N/A", "observer 1", {"Start slave", "PC Rst", "PC Off", "Update"}},
            {"Stage(offline)", "Slave", "198.18.0.20", "", "", QStringList{"Detach"} + noObserverButtons},
        };
        // The direction is read from the header rather than assumed. QString compares by character
        // code, capitals before small letters, so ascending gives Nine, Stage(offline), Ten
        // observer, node1.
        const Qt::SortOrder order = m_table->horizontalHeader()->sortIndicatorOrder();
        QCOMPARE(m_table->horizontalHeader()->sortIndicatorSection(), 0);
        QList<ShownRow> byName = assembled;
        std::stable_sort(byName.begin(), byName.end(), [order](const ShownRow &a, const ShownRow &b) {
            return order == Qt::AscendingOrder ? a.name < b.name : b.name < a.name;
        });
        QCOMPARE(shown(), byName);

        for (int r = 0; r < m_table->rowCount(); ++r) {
            QCOMPARE(m_table->rowHeight(r), 36);
            auto *header = qobject_cast<DeckHeaderWidget *>(m_table->cellWidget(r, 0));
            // Only the slaves' names can be edited here; this node's own row and the lone
            // observer's row have a disabled header.
            const bool editable = header->name() == QLatin1String("Nine") || header->name().endsWith("(offline)");
            QCOMPARE(header->isEnabled(), editable);
        }
        QCOMPARE(modeLabel(), QStringLiteral("The number of attached slaves: 1"));
        QVERIFY(m_form->findChild<QLabel *>(QStringLiteral("labelMode"))->isVisible());
        // The comparison is exact, and this tip has no full stop while the two below end with one.
        QCOMPARE(button("Stage(offline)", "Restart")->statusTip(), QStringLiteral("KORBO Observer is not running"));
        QCOMPARE(button("Stage(offline)", "PC Off")->statusTip(), QStringLiteral("KORBO Observer is not running."));
        QCOMPARE(button("Stage(offline)", "Update")->statusTip(), QStringLiteral("KORBO Observer is not running."));

        m_table->sortByColumn(3, Qt::AscendingOrder);
        QCOMPARE(shown(), assembled);
        m_table->sortByColumn(3, Qt::DescendingOrder);
        QList<ShownRow> reversed = assembled;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(shown(), reversed);
        m_table->sortByColumn(0, order);
    }

    // The name click and each observer button reach the right node: the
    // program's data port for the flash, the observer's beside it for the
    // rest.
    void commandsReachTheirNodes()
    {
        const QString from = plain(masterId);
        auto *name = qobject_cast<DeckHeaderWidget *>(m_table->cellWidget(rowOf("Nine"), 0));
        QTest::mouseClick(name, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        QVERIFY(waitForLine("9", "msg program 289 " + from + " "));

        // Each entry gives the row, the button, the peer whose log is read and the start of the
        // expected line. The sender's id and a space complete it, with nothing after the space
        // because these commands carry no data.
        const struct { const char *row, *text, *peer, *line; } presses[] = {
            {"Nine", "Restart", "9", "msg observer 4098 "},
            {"Nine", "Stop", "9", "msg observer 4100 "},
            {"Nine", "PC Rst", "9", "msg observer 4102 "},
            {"Nine", "PC Off", "9", "msg observer 8191 "},
            {"Ten observer", "Start slave", "10", "msg observer 4096 "},
            {"Ten observer", "PC Rst", "10", "msg observer 4102 "},
            {"Ten observer", "PC Off", "10", "msg observer 8191 "},
        };
        for (const auto &p : presses) {
            QVERIFY2(press(p.row, p.text), p.text);
            QVERIFY2(waitForLine(p.peer, QString::fromLatin1(p.line) + from + " "), p.text);
        }
        // Nothing meant for an observer went to the program, nor the other way.
        QCOMPARE(logLines("9", "msg program ").size(), 1);
        QCOMPARE(logLines("10", "msg program ").size(), 0);
        // Four is the number of "Nine" entries in the table above. The log covers the peer's whole
        // run, so pressing an observer button in an earlier slot would break this count.
        QCOMPARE(logLines("9", "msg observer ").size(), 4);
    }

    // "Re-Attach" takes the slave over (attach with the take-over mark),
    // "Detach" lets it go, "Attach" takes it plainly; the rows and the mode
    // label follow what the slave announces.
    void attachDetachAndTakeOver()
    {
        const QString from = plain(masterId);
        QVERIFY(press("Nine", "Re-Attach"));
        QVERIFY(waitForLine("9", "msg program 2 " + from + " 01"));
        QVERIFY(showsButton("Nine", "Detach"));
        // The saved slave that never announces counts as one, and "Nine" makes two.
        QTRY_COMPARE(modeLabel(), QStringLiteral("The number of attached slaves: 2"));
        QVERIFY(button("Nine", "Refresh")->isEnabled());
        // No project sync here: the refresh sends nothing.
        QVERIFY(press("Nine", "Refresh"));

        QVERIFY(press("Nine", "Detach"));
        QVERIFY(waitForLine("9", "msg program 3 " + from + " "));
        QVERIFY(showsButton("Nine", "Attach"));
        QTRY_COMPARE(modeLabel(), QStringLiteral("The number of attached slaves: 1"));

        QVERIFY(press("Nine", "Attach"));
        // The line of the earlier take-over ends in "01" and cannot satisfy this wait, so a match
        // here comes from the plain attach.
        QVERIFY(waitForLine("9", "msg program 2 " + from + " "));
        QVERIFY(showsButton("Nine", "Detach"));
        QTRY_COMPARE(modeLabel(), QStringLiteral("The number of attached slaves: 2"));
        // Checked after the detach and the second attach have arrived, which gives anything sent
        // by the refresh time to reach the log.
        QCOMPARE(logLines("9", "msg program 257 ").size(), 0);

        // A renamed node keeps its name in its own property group.
        auto *name = qobject_cast<DeckHeaderWidget *>(m_table->cellWidget(rowOf("Nine"), 0));
        name->startEdit();
        auto *edit = name->findChild<LineEditWidget *>();
        edit->setText(QStringLiteral("Nine left"));
        QTest::keyClick(edit, Qt::Key_Return);
        // The group is looked up by the slave's id, not by its name, so the new name belongs to
        // the node itself.
        const PropertyGroup *group = m_project->properties().findGroup(slaveId);
        QVERIFY(group);
        QCOMPARE(group->values.value(QStringLiteral("NETWORK_NAME")).toString(), QStringLiteral("Nine left"));
        QCOMPARE(logLines("9", "msg program 257 ").size(), 0);
        // The row shows what the node announces until the node takes the name.
        m_form->refreshTable();
        QVERIFY(rowOf("Nine") >= 0);
    }

    // "Update" before any file: the dialog is asked, and its cancel still
    // sends the package (empty name, no data); a chosen file travels as
    // name and bytes in the stream form, here as a chunked transfer.
    void updatePackage()
    {
        QStringList captions, filters;
        // The hook reads this by reference: while it is empty the dialog is cancelled, and once a
        // path is set the next dialog accepts that file.
        QString answer;
        FileDialogExecHook previous = setFileDialogExecHook([&](QFileDialog &dialog) {
            captions << dialog.windowTitle();
            filters << dialog.nameFilters();
            if (answer.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(answer);
            return int(QDialog::Accepted);
        });
        QVERIFY(press("Nine", "Update"));
        QCOMPARE(captions, QStringList{"Choice the KORBO 2 update file."});
        QCOMPARE(filters, QStringList{"MSI (*.msi)"});
        const QString emptySha = QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha1).toHex());
        // The line gives the name's length and text, then the data's length and SHA-1. 4294967295
        // is 0xFFFFFFFF, which QDataStream writes as the length of a null string or byte array,
        // and "-" stands where the name would be. The hash is that of no bytes.
        QVERIFY(waitForLine("9", "update " + plain(observer9Id) + " 4294967295 - 4294967295 " + emptySha));

        QTemporaryDir dir;
        QByteArray bytes(1000, '\0');
        // The values run 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index 37
        // gives 6. The bytes thus vary, zero and high values included, and a damaged or missing
        // piece shows in the hash.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + 3);
        answer = dir.filePath(QStringLiteral("pkg.msi"));
        QFile file(answer);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes the buffered bytes, so the panel finds the full 1000 when it reads the
        // file.
        file.close();
        QTest::mouseClick(m_form->findChild<QPushButton *>(QStringLiteral("pushButtonBrowseUpdate")), Qt::LeftButton);
        // The field shows the bare file name, although the dialog returned a full path.
        QCOMPARE(m_form->findChild<QLineEdit *>(QStringLiteral("lineEditUpdateFile"))->text(), QStringLiteral("pkg.msi"));
        QVERIFY(press("Ten observer", "Update"));
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        // "pkg.msi" is 7 UTF-16 characters: 14 bytes.
        QVERIFY(waitForLine("10", "update " + plain(observer10Id) + " 14 pkg.msi 1000 " + sha));
        QCOMPARE(captions.size(), 2); // no dialog once a file is chosen
        setFileDialogExecHook(previous);
    }

    void sendWakeOnLan()
    {
        // Confirms that nothing has been sent on its own so far, in line with AUTO_SEND_WOL being
        // switched off at the start.
        QCOMPARE(logLines("10", "wol").size(), 0);
        QTest::mouseClick(m_form->findChild<QPushButton *>(QStringLiteral("pushButtonWakeUpLan")), Qt::LeftButton);
        // The MAC is that of the saved slave, which is no machine on this network, so the other
        // two peers serve as witnesses that the packet went out.
        QVERIFY(waitForLine("10", "wol 020000000014"));
        QVERIFY(waitForLine("9", "wol 020000000014"));
        QCOMPARE(logLines("10", "wol").size(), 1);
    }

    void liveModeDisablesWhatStopsTheShow()
    {
        m_project->setOption(Project::LiveMode, true);
        // The rows are read without waiting, so the table has to be up to date when setOption
        // returns. A missing row gives index -1, for which value() returns an empty row, and the
        // comparison fails without a crash. "Detach" appears because an earlier slot attached
        // "Nine".
        QCOMPARE(shown().value(rowOf("Nine")).buttons,
                 (QStringList{"-Detach", "Refresh", "Restart", "-Stop", "PC Rst", "PC Off", "-Update"}));
        QCOMPARE(shown().value(rowOf("Ten observer")).buttons, (QStringList{"Start slave", "PC Rst", "PC Off", "-Update"}));
        QCOMPARE(shown().value(rowOf("Stage(offline)")).buttons.value(0), QStringLiteral("-Detach"));
        m_project->setOption(Project::LiveMode, false);
        QCOMPARE(shown().value(rowOf("Nine")).buttons.value(0), QStringLiteral("Detach"));
    }

    // A button pressed when the table is rebuilt: the old row goes, its
    // press sent once, and the new row works.
    void refreshWhileAButtonIsPressed()
    {
        // Earlier slots have pressed this button too, so the waits below count from here: with 1
        // line before, they look for 2 and then 3.
        const int before = logLines("9", "msg observer 4102 ").size();
        QPointer<ButtonWidget> old = button("Nine", "PC Rst");
        QVERIFY(old);
        QTest::mousePress(old, Qt::LeftButton);
        m_form->refreshTable();
        // A deleteLater takes effect only when its event is delivered. Sending those events now
        // makes the old button really go, which the null QPointer then proves.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
        QTest::mouseRelease(button("Nine", "PC Rst"), Qt::LeftButton);
        QVERIFY(waitForLine("9", "msg observer 4102 " + plain(masterId) + " ", before + 1));
        QVERIFY(press("Nine", "PC Rst"));
        QVERIFY(waitForLine("9", "msg observer 4102 " + plain(masterId) + " ", before + 2));
    }

    // As a slave: six columns, no buttons; switched off: no rows at all, until
    // it is switched on again.
    void slaveModeAndNetworkOff()
    {
        auto *slave = m_form->findChild<QRadioButton *>(QStringLiteral("radioButtonSlave"));
        // A radio button or check box reacts on its indicator and text, not on the whole width a
        // layout may give it. The point near the left edge hits the indicator.
        QTest::mouseClick(slave, Qt::LeftButton, Qt::NoModifier, QPoint(5, slave->height() / 2));
        QTRY_COMPARE(m_table->columnCount(), 6);
        QVERIFY(!m_network->isMaster());
        // The default passed is true, so a property that was never stored would fail here as well.
        QCOMPARE(m_project->properties().boolValue(QStringLiteral("NETWORK_MASTER"), true), false);
        QStringList names;
        for (const ShownRow &row : shown()) {
            names << row.name;
            QVERIFY(row.buttons.isEmpty());
        }
        names.sort();
        // The saved slave is gone, as the list of slaves belongs to the master role. "node1" comes
        // last because small letters sort after capitals.
        QCOMPARE(names, (QStringList{"Nine", "Ten observer", "node1"}));
        QCOMPARE(m_table->item(rowOf("node1"), 2)->text(), QStringLiteral("198.18.0.1"));
        QCOMPARE(modeLabel(), QStringLiteral("Not attached"));

        auto *enable = m_form->findChild<QCheckBox *>(QStringLiteral("checkBoxEnable"));
        QVERIFY(enable->isChecked());
        QTest::mouseClick(enable, Qt::LeftButton, Qt::NoModifier, QPoint(5, enable->height() / 2));
        QVERIFY(!m_network->isEnabled());
        QTRY_COMPARE(m_table->rowCount(), 0);
        QVERIFY(!m_table->isEnabled());
        QVERIFY(!m_form->findChild<QLabel *>(QStringLiteral("labelMode"))->isVisible());

        // Back on: the next change of the network fills the table again.
        QTest::mouseClick(enable, Qt::LeftButton, Qt::NoModifier, QPoint(5, enable->height() / 2));
        QVERIFY(m_network->isEnabled());
        // Still three rows, because switching off and on does not change the slave role.
        QTRY_COMPARE(m_table->rowCount(), 3);
        QVERIFY(m_table->isEnabled());
        QVERIFY(m_form->findChild<QLabel *>(QStringLiteral("labelMode"))->isVisible());
    }
};

int runPanelNode(int argc, char *argv[])
{
    // Has to be set before QApplication is built, which picks its platform then. The offscreen
    // platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("SAFFRELL"));
    QCoreApplication::setApplicationName(QStringLiteral("Korbo2Vuze"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    PanelNode node;
    // Only the program name is passed on: QTest would take "panel" for the name of a test function
    // to run.
    char *args[] = {argv[0]};
    return QTest::qExec(&node, 1, args);
}

} // namespace

// --- the test: the lab, the peers and the node ------------------------------

class TestNetworkPanel : public QObject
{
    Q_OBJECT

private slots:
    void masterPanelOnAThreeMachineNetwork()
    {
        // With the variable unset the path starts at "/tests", so the check below fails with a
        // message that names the cause.
        const QString script = QString::fromLocal8Bit(qgetenv("KORBO_SOURCE_DIR")) + "/tests/network/netnode.py";
        QVERIFY2(QFile::exists(script), "netnode.py not found (KORBO_SOURCE_DIR unset)");
        NetLab lab(QStringLiteral("w"));
        // A machine on which the lab cannot be set up skips the test instead of failing it.
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        // The number is also the last part of the address: node 9 is 198.18.0.9.
        for (int n : {1, 9, 10})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        QTemporaryDir logs;
        QVERIFY(logs.isValid());

        QProcess peer9, peer10, node;
        // The output of the children goes straight to this test's own, so a failed check inside
        // the node can be read there.
        for (QProcess *p : {&peer9, &peer10, &node})
            p->setProcessChannelMode(QProcess::ForwardedChannels);
        // After "--program" come the slave's id, its name, the master it follows and its OSC port;
        // after "--observer" come the observer's id and name. The foreign master is what makes the
        // panel offer "Re-Attach" first.
        lab.start(peer9, 9, QStringLiteral("python3"),
                  {script, "--addr", NetLab::address(9), "--log", logs.filePath("peer9.log"), "--program",
                   plain(slaveId), "Nine", plain(foreignMasterId), "9000", "--observer", plain(observer9Id),
                   "Nine observer"});
        lab.start(peer10, 10, QStringLiteral("python3"),
                  {script, "--addr", NetLab::address(10), "--log", logs.filePath("peer10.log"), "--observer",
                   plain(observer10Id), "Ten observer"});
        QVERIFY(ProgressWait::waitForStart(peer9) && ProgressWait::waitForStart(peer10));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORBO_PANEL_LOGS"), logs.path());
        node.setProcessEnvironment(env);
        lab.start(node, 1, QCoreApplication::applicationFilePath(), {"panel"});
        // The result is kept rather than checked at once: a failed QVERIFY returns immediately,
        // and the peers would not get the orderly stop below.
        const bool finished = ProgressWait::waitForEnd(node);
        if (!finished)
            node.kill();
        for (QProcess *p : {&peer9, &peer10}) {
            // Each peer sees the end of its input and has 5 seconds to leave before it is killed.
            p->closeWriteChannel();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        QVERIFY2(finished, "the panel node did not finish");
        // A crashed process has no meaningful exit code, so the status is checked first. The code
        // is what qExec returned, the number of failed checks in the node, so 0 means that none
        // failed.
        QCOMPARE(node.exitStatus(), QProcess::NormalExit);
        QCOMPARE(node.exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    // Decided before QTest sees the arguments and before an application object exists, since the
    // roles need different ones: the node shows widgets and needs QApplication, while the outer
    // test only runs processes.
    if (argc > 1 && QByteArray(argv[1]) == "panel")
        return runPanelNode(argc, argv);
    QCoreApplication app(argc, argv);
    TestNetworkPanel tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_networkpanel.moc"

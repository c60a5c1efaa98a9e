// The tools mode panel in the real main window under Xvfb: its switches,
// labels and tool area; the keys I, O, S and M and the four control
// addresses, sent as OSC datagrams to the window's own port, switch the
// project's map and edit modes, a mode already active gives the project no
// signal, and a mode set elsewhere moves the switch without a second one.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "control/OSCPort.h"
#include "control/OperatedItem.h"
#include "model/Project.h"
#include "widgets/ButtonWidget.h"
#include "widgets/FlowLayout.h"
#include "widgets/HelpLabel.h"
#include "widgets/ToggleButtonWidget.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/KeyFocus.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <memory>

namespace {

const ShareScope scope;

// An OSC message without arguments, written out by hand: the address and the
// type tag string ",", each padded with zeros to a multiple of four bytes.
QByteArray oscMessage(const QByteArray &address)
{
    QByteArray bytes = address;
    bytes.append(char(0));
    while (bytes.size() % 4)
        bytes.append(char(0));
    bytes.append(",\0\0\0", 4);
    return bytes;
}

QList<bool> boolArgs(const QSignalSpy &spy)
{
    QList<bool> values;
    for (const QList<QVariant> &call : spy)
        values << call.first().toBool();
    return values;
}

} // namespace

class TstToolsPanel : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
    quint16 m_port = 0;

    Project *project() { return m_editor->project(); }
    ToolsPanelWidget *panel() { return m_editor->window->findChild<ToolsPanelWidget *>(); }

    // Window shortcuts need the window active. Other test programs on the
    // same X server may hold the X focus or a keyboard grab, and asking the
    // window system would take it from them: Qt is told directly, and a key
    // sent right after is delivered before any X focus event is read.

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_port = freeUdpPort();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), m_port);
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
    }
    void init()
    {
        // Every case starts on the output map in slice mode.
        panel()->inputToggle(false);
        panel()->modeToggle(true);
    }
    void cleanupTestCase()
    {
        m_editor.reset();
        m_boxes.reset();
        m_xdg.reset();
    }

    void panelLayout()
    {
        ToolsPanelWidget *p = panel();
        QVERIFY(p);
        QCOMPARE(p->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(p->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(p->focusPolicy(), Qt::NoFocus);
        ToggleButtonWidget *input = p->inputSwitch();
        ToggleButtonWidget *edit = p->editSwitch();
        QCOMPARE(input->firstLabel(), QStringLiteral("&INPUT"));
        QCOMPARE(input->secondLabel(), QStringLiteral("&OUTPUT"));
        QCOMPARE(edit->firstLabel(), QStringLiteral("&SLICE"));
        QCOMPARE(edit->secondLabel(), QStringLiteral("&MASK"));
        QCOMPARE(input->statusTip(), QStringLiteral("To switch the editor to the output/input(UV) mode, shortcut 'O/I'"));
        QCOMPARE(edit->statusTip(), QStringLiteral("To switch the editor to the slice/mask editor, shortcut 'S/M'"));

        // Top to bottom: the labels and switches, the tools, "PROPERTIES",
        // then the stretch.
        auto *layout = qobject_cast<QVBoxLayout *>(p->layout());
        QVERIFY(layout);
        QStringList order;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (auto *label = qobject_cast<HelpLabel *>(item->widget()))
                order << label->helpText();
            else if (item->widget() == input)
                order << QStringLiteral("input");
            else if (item->widget() == edit)
                order << QStringLiteral("edit");
            else if (item->layout() == p->toolsLayout())
                order << QStringLiteral("tools");
            else if (item->spacerItem())
                order << QStringLiteral("stretch");
        }
        QCOMPARE(order, (QStringList{"MAP MODE", "input", "EDIT MODE", "edit", "TOOLS", "tools", "PROPERTIES",
                                     "stretch"}));
        QCOMPARE(layout->spacing(), 2);
        QCOMPARE(p->toolsLayout()->columns, 2);

        // The tool buttons flow two to a row inside the panel, below the
        // "TOOLS" label and above "PROPERTIES".
        // The second visible tool shares the first row with Select.
        auto *select = p->findChild<ButtonWidget *>(QStringLiteral("tool_SELECT"));
        ButtonWidget *second = nullptr;
        for (ButtonWidget *button : p->findChildren<ButtonWidget *>()) {
            if (button != select && button->objectName().startsWith(QLatin1String("tool_")) && button->isVisible()
                && (!second || button->y() < second->y() || (button->y() == second->y() && button->x() < second->x())))
                second = button;
        }
        QVERIFY(select && second && select->isVisible());
        QCOMPARE(select->y(), second->y());
        QVERIFY(select->geometry().right() < second->x());
        QVERIFY(p->rect().contains(second->geometry()));
        QVERIFY(select->y() > edit->geometry().bottom());
        auto *properties = p->findChild<HelpLabel *>(QStringLiteral("help_properties"));
        QVERIFY(properties && properties->y() > select->geometry().bottom());
    }

    // The keys as a user types them in the window, in order; each row gives
    // the modes after it and whether the project announced a change.
    void keys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<bool>>("inputSignals");
        QTest::addColumn<QList<bool>>("editSignals");
        QTest::addColumn<bool>("inputMode");
        QTest::addColumn<int>("editMode");
        QTest::newRow("I") << QList<int>{Qt::Key_I} << QList<bool>{true} << QList<bool>{} << true << 0;
        QTest::newRow("I then I") << QList<int>{Qt::Key_I, Qt::Key_I} << QList<bool>{true} << QList<bool>{} << true
                                  << 0;
        QTest::newRow("O on the output map") << QList<int>{Qt::Key_O} << QList<bool>{} << QList<bool>{} << false << 0;
        QTest::newRow("I then O") << QList<int>{Qt::Key_I, Qt::Key_O} << QList<bool>{true, false} << QList<bool>{}
                                  << false << 0;
        QTest::newRow("M twice") << QList<int>{Qt::Key_M, Qt::Key_M} << QList<bool>{} << QList<bool>{false} << false
                                 << 1;
        QTest::newRow("S in slice mode") << QList<int>{Qt::Key_S} << QList<bool>{} << QList<bool>{} << false << 0;
        QTest::newRow("M, I, S") << QList<int>{Qt::Key_M, Qt::Key_I, Qt::Key_S} << QList<bool>{true}
                                 << QList<bool>{false, true} << true << 0;
    }
    void keys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<bool>, inputSignals);
        QFETCH(QList<bool>, editSignals);
        QFETCH(bool, inputMode);
        QFETCH(int, editMode);
        QSignalSpy inputChanged(project(), &Project::inputModeChanged);
        QSignalSpy editChanged(project(), &Project::editModeChanged);
        for (int key : keys) {
            QVERIFY(activateWindow(m_editor->window));
            QTest::keyClick(m_editor->window->windowHandle(), Qt::Key(key));
        }
        QCOMPARE(boolArgs(inputChanged), inputSignals);
        QCOMPARE(boolArgs(editChanged), editSignals);
        QCOMPARE(project()->inputMode(), inputMode);
        QCOMPARE(project()->editMode(), editMode);
        QCOMPARE(panel()->inputSwitch()->isFirst(), inputMode);
        QCOMPARE(panel()->editSwitch()->isFirst(), editMode == 0);
    }

    // Clicks on the halves: the inactive half switches, the active one not.
    void clicks()
    {
        ToggleButtonWidget *input = panel()->inputSwitch();
        QSignalSpy inputChanged(project(), &Project::inputModeChanged);
        const int w = input->width();
        QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(w / 4, 23));
        QCOMPARE(boolArgs(inputChanged), QList<bool>{true});
        QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(w / 4, 23));
        QCOMPARE(inputChanged.count(), 1);
        QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(w * 3 / 4, 23));
        QCOMPARE(boolArgs(inputChanged), (QList<bool>{true, false}));
        QVERIFY(!project()->inputMode());
    }

    // The four addresses with their help texts, reached as datagrams on the
    // window's OSC port; an address for the active mode makes the switch
    // emit toggled but the project stays silent.
    void controlAddresses()
    {
        ToolsPanelWidget *p = panel();
        const QList<QPair<QString, QString>> help{
            {"/korbo/canvas/mode/input", "%ADDR% - switch to the input map editor."},
            {"/korbo/canvas/mode/output", "%ADDR% - switch to the output map editor."},
            {"/korbo/canvas/mode/slice", "%ADDR% - switch to slice's editor."},
            {"/korbo/canvas/mode/mask", "%ADDR% - switch to mask's editor."},
        };
        for (const auto &entry : help) {
            OperatedItem *item = p->operatedItem(entry.first);
            QVERIFY2(item, qPrintable(entry.first));
            QCOMPARE(item->description(), entry.second);
        }
        QVERIFY(m_editor->context.oscInputPort() && m_editor->context.oscInputPort()->isRunning());

        QUdpSocket socket;
        QSignalSpy inputChanged(project(), &Project::inputModeChanged);
        QSignalSpy editChanged(project(), &Project::editModeChanged);
        QSignalSpy inputToggled(p->inputSwitch(), &ToggleButtonWidget::toggled);
        QSignalSpy editToggled(p->editSwitch(), &ToggleButtonWidget::toggled);
        auto send = [&](const char *address) {
            socket.writeDatagram(oscMessage(address), QHostAddress::LocalHost, m_port);
        };

        send("/korbo/canvas/mode/input");
        QTRY_VERIFY_WITH_TIMEOUT(project()->inputMode(), 10000);
        send("/korbo/canvas/mode/mask");
        QTRY_COMPARE_WITH_TIMEOUT(project()->editMode(), 1, 10000);
        // Already active: toggled once more, no project signal.
        send("/korbo/canvas/mode/input");
        QTRY_COMPARE_WITH_TIMEOUT(inputToggled.count(), 2, 10000);
        send("/korbo/canvas/mode/mask");
        QTRY_COMPARE_WITH_TIMEOUT(editToggled.count(), 2, 10000);
        QCOMPARE(boolArgs(inputChanged), QList<bool>{true});
        QCOMPARE(boolArgs(editChanged), QList<bool>{false});

        send("/korbo/canvas/mode/output");
        send("/korbo/canvas/mode/slice");
        QTRY_VERIFY_WITH_TIMEOUT(!project()->inputMode() && project()->editMode() == 0, 10000);
        QCOMPARE(boolArgs(inputChanged), (QList<bool>{true, false}));
        QCOMPARE(boolArgs(editChanged), (QList<bool>{false, true}));
        QVERIFY(!p->inputSwitch()->isFirst());
        QVERIFY(p->editSwitch()->isFirst());
    }

    // A mode set elsewhere (the canvas, a loaded project) moves the switch
    // silently: the slots are not run a second time.
    void modeSetElsewhereMovesTheSwitch()
    {
        ToolsPanelWidget *p = panel();
        QSignalSpy inputChanged(project(), &Project::inputModeChanged);
        QSignalSpy inputToggled(p->inputSwitch(), &ToggleButtonWidget::toggled);
        QSignalSpy editToggled(p->editSwitch(), &ToggleButtonWidget::toggled);
        project()->setInputMode(true);
        QVERIFY(p->inputSwitch()->isFirst());
        QCOMPARE(inputChanged.count(), 1);
        QCOMPARE(inputToggled.count(), 0);
        project()->setEditMode(1);
        emit project()->editModeChanged(false);
        QVERIFY(!p->editSwitch()->isFirst());
        QCOMPARE(editToggled.count(), 0);
    }
};

KORBO_TEST_GUI_MAIN(TstToolsPanel)
#include "tst_toolspanel.moc"

// The network panel without a network (the node table with its peers is
// driven in tst_networkpanel): its form, the states of a node that is off the
// network, the installation file it takes or refuses, the top controls that
// go through the project, and its life with the work context.
#include "app/SettingsStore.h"
#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/ProjectProperties.h"
#include "network/KorboNetworkController.h"
#include "network/MachineIDDialog.h"
#include "network/NetworkSettingsForm.h"
#include "network/TableSortItem.h"
#include "widgets/ButtonWidget.h"
#include "widgets/DeckHeaderWidget.h"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

void korboInitResources();

namespace {

// A project on its own work context, as the main window makes them.
struct PanelFixture
{
    PanelFixture()
    {
        context.setProject(project.get());
        project->newDefault();
        form = std::make_unique<NetworkSettingsForm>(&context);
    }
    template <class T>
    T *child(const char *name)
    {
        return form->findChild<T *>(QLatin1String(name));
    }

    WorkContext context;
    std::unique_ptr<Project> project = std::make_unique<Project>(&context);
    std::unique_ptr<NetworkSettingsForm> form;
};

} // namespace

class TestNetworkSettingsForm : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    void initTestCase() { korboInitResources(); }

    void formAndNetworkOffState()
    {
        PanelFixture f;
        QCOMPARE(f.form->objectName(), QStringLiteral("NetworkSettingsForm"));
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Network control"));
        QCOMPARE(f.form->size(), QSize(1433, 561));
        QVERIFY(f.form->isWindow());
        QCOMPARE(f.child<QCheckBox>("checkBoxEnable")->text(), QStringLiteral("Run in the Network under the name:"));
        QLineEdit *name = f.child<QLineEdit>("lineEditName");
        QCOMPARE(name->maxLength(), 64);
        QCOMPARE(name->maximumHeight(), 46);
        QCOMPARE(f.child<QPushButton>("pushButton")->text(), QStringLiteral("Instance's ID"));
        QCOMPARE(f.child<QGroupBox>("groupBox_2")->title(), QStringLiteral("Mode:"));
        QCOMPARE(f.child<QGroupBox>("groupBox_3")->title(), QStringLiteral("Wakeup on LAN"));
        QCOMPARE(f.child<QGroupBox>("groupBox_4")->title(), QStringLiteral("Update"));
        QCOMPARE(f.child<QGroupBox>("groupBox")->title(), QStringLiteral("Network:"));
        QCOMPARE(f.child<QPushButton>("pushButtonWakeUpLan")->statusTip(),
                 QStringLiteral("Send WakeOnLAN magick packet to all offlines slaves."));
        QCOMPARE(f.child<QCheckBox>("checkBoxAutoSendWOL")->text(),
                 QStringLiteral("Auto-send WOL on the project startup."));
        QCOMPARE(f.child<QLabel>("label")->text(), QStringLiteral("Install file:"));
        QVERIFY(f.child<QLineEdit>("lineEditUpdateFile")->isReadOnly());
        QCOMPARE(f.child<QPushButton>("pushButtonBrowseUpdate")->text(), QStringLiteral("Browse..."));

        // A new project is off the network, in slave mode, waking its slaves.
        f.form->show();
        QVERIFY(ProgressWait::waitForWindowExposed(f.form.get()));
        QTableWidget *table = f.child<QTableWidget>("tableWidget");
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(!table->isEnabled());
        QVERIFY(table->horizontalHeader()->isVisible());
        QVERIFY(!f.child<QLabel>("labelMode")->isVisible());
        QVERIFY(!f.child<QCheckBox>("checkBoxEnable")->isChecked());
        QVERIFY(f.child<QRadioButton>("radioButtonSlave")->isChecked());
        QVERIFY(f.child<QCheckBox>("checkBoxAutoSendWOL")->isChecked());
        QCOMPARE(name->text(), f.project->networkName());
        QCOMPARE(table->palette().color(QPalette::Active, QPalette::AlternateBase),
                 UiColors::color(UiColor::DarkControl).darker(120));
    }

    // "ip [MAC]" for every usable interface, the one in use current.
    void interfaceList()
    {
        PanelFixture f;
        QStringList expected;
        int current = -1;
        const QHostAddress local = KorboNetworkController::instance()->localAddress();
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
            for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
                const QHostAddress ip = entry.ip();
                if (ip.isLoopback() || ip.protocol() != QAbstractSocket::IPv4Protocol || entry.netmask().isNull()
                    || entry.netmask() == QHostAddress(QHostAddress::AnyIPv4))
                    continue;
                if (ip == local && current < 0)
                    current = expected.size();
                expected << ip.toString() + " [" + iface.hardwareAddress() + "]";
            }
        }
        QComboBox *combo = f.child<QComboBox>("comboBox_IPaddr");
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        QCOMPARE(shown, expected);
        QCOMPARE(combo->currentIndex(), current);
        // A refill keeps the interface in use.
        f.form->fillInterfaceList();
        QCOMPARE(KorboNetworkController::instance()->localAddress(), local);
    }

    // The top controls write through the project.
    void topControlsGoThroughTheProject()
    {
        PanelFixture f;
        QLineEdit *name = f.child<QLineEdit>("lineEditName");
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Stage left"));
        // A refresh (a node joined) while the name is typed keeps the typing.
        f.form->refreshTable();
        QCOMPARE(name->text(), QStringLiteral("Stage left"));
        emit name->editingFinished();
        QCOMPARE(f.project->networkName(), QStringLiteral("Stage left"));
        f.project->properties().setValue(QStringLiteral("NETWORK_NAME"), QStringLiteral("Loaded"));
        f.form->refreshTable();
        QCOMPARE(name->text(), QStringLiteral("Loaded"));
        f.project->setNetworkName(QStringLiteral("From the project"));
        QCOMPARE(name->text(), QStringLiteral("From the project"));

        QCheckBox *wol = f.child<QCheckBox>("checkBoxAutoSendWOL");
        QTest::mouseClick(wol, Qt::LeftButton, Qt::NoModifier, QPoint(5, wol->height() / 2));
        QCOMPARE(f.project->properties().boolValue(QStringLiteral("AUTO_SEND_WOL"), true), false);
        f.form->refreshTable();
        QVERIFY(!wol->isChecked());
    }

    // The chosen installation package: what is taken, what is refused, and
    // that a refusal keeps the package chosen before.
    void installFile()
    {
        PanelFixture f;
        QLineEdit *field = f.child<QLineEdit>("lineEditUpdateFile");
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("korbo.msi"));
        {
            QFile file(good);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("MSI bytes");
        }
        f.form->setUpdateFile(good);
        QCOMPARE(field->text(), QStringLiteral("korbo.msi"));
        QCOMPARE(f.form->updateFileName(), QStringLiteral("korbo.msi"));
        QCOMPARE(f.form->updateData(), QByteArray("MSI bytes"));

        // A folder cannot be opened as a file.
        const QString folder = dir.filePath(QStringLiteral("folder.msi"));
        QVERIFY(QDir().mkpath(folder));
        f.form->setUpdateFile(folder);
        QCOMPARE(field->text(), QStringLiteral("can't open file..."));
        QCOMPARE(f.form->updateFileName(), QString());
        QCOMPARE(f.form->updateData(), QByteArray("MSI bytes"));

        // Larger than a receiver takes: refused without being read (the file
        // is sparse, its bytes never exist).
        const QString huge = dir.filePath(QStringLiteral("huge.msi"));
        {
            QFile file(huge);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(KorboNetworkController::MaxIncomingTransferBytes) + 1));
        }
        f.form->setUpdateFile(huge);
        QVERIFY2(field->text().startsWith(QStringLiteral("The file is too large to send")), qPrintable(field->text()));
        QCOMPARE(f.form->updateFileName(), QString());
        QCOMPARE(f.form->updateData(), QByteArray("MSI bytes"));
        // The limit is what the package's stream form leaves of the cap.
        QCOMPARE(NetworkSettingsForm::maxUpdateFileBytes(QStringLiteral("huge.msi")),
                 qint64(128) * 1024 * 1024 - 4 - 16 - 4);

        // A file that is gone changes nothing: the bytes keep their name.
        f.form->setUpdateFile(good);
        f.form->setUpdateFile(dir.filePath(QStringLiteral("gone.msi")));
        QCOMPARE(field->text(), QStringLiteral("korbo.msi"));
        QCOMPARE(f.form->updateFileName(), QStringLiteral("korbo.msi"));
        QCOMPARE(f.form->updateData(), QByteArray("MSI bytes"));
        // A cancelled choice leaves no name; the bytes stay.
        f.form->setUpdateFile(QString());
        QVERIFY(f.form->updateFileName().isNull());
        QCOMPARE(f.form->updateData(), QByteArray("MSI bytes"));
    }

    void instanceIdButtonOpensTheDialog()
    {
        PanelFixture f;
        QString title;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            title = QApplication::activeModalWidget()->windowTitle();
            qobject_cast<QDialog *>(QApplication::activeModalWidget())->reject();
        });
        QTest::mouseClick(f.child<QPushButton>("pushButton"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Instance's ID"));
    }

    // A master whose saved slaves are not heard (no sockets here: the
    // controller is only told it is master): each is an offline row with its
    // saved name cut to 63 bytes, its saved address, and only "Detach" to do.
    void offlineSavedSlaves()
    {
        PanelFixture f;
        KorboNetworkController *network = KorboNetworkController::instance();
        network->setIdentity(QStringLiteral("node"), QUuid(), NetworkWire::RoleMaster, 7555);
        NetworkSlave stage;
        stage.name = QStringLiteral("Stage");
        stage.id = QUuid::createUuid();
        stage.address = QHostAddress(QStringLiteral("10.0.0.10"));
        NetworkSlave longName = stage;
        // 70 bytes in the local 8-bit form; "(offline)" follows.
        longName.name = QString(70, QLatin1Char('x'));
        longName.id = QUuid::createUuid();
        longName.address = QHostAddress(QStringLiteral("10.0.0.9"));
        network->setSlaves({stage, longName});
        f.project->setNetworkEnabled(true);
        f.form->refreshTable();

        QTableWidget *table = f.child<QTableWidget>("tableWidget");
        QVERIFY(table->isEnabled());
        QCOMPARE(table->columnCount(), 7);
        QCOMPARE(table->rowCount(), 2);
        table->sortByColumn(3, Qt::AscendingOrder);
        const QStringList names{QString(63, QLatin1Char('x')), QStringLiteral("Stage(offline)")};
        const QStringList addresses{QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.10")};
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(qobject_cast<DeckHeaderWidget *>(table->cellWidget(r, 0))->name(), names[r]);
            QCOMPARE(table->item(r, 1)->text(), QStringLiteral("Slave"));
            QCOMPARE(table->item(r, 3)->text(), addresses[r]);
            for (int c : {4, 5, 6})
                QVERIFY(!table->item(r, c));
            QStringList buttons;
            for (ButtonWidget *b : table->cellWidget(r, 2)->findChildren<ButtonWidget *>())
                buttons << (b->isEnabled() ? b->text() : QLatin1Char('-') + b->text());
            QCOMPARE(buttons, (QStringList{"Detach", "-Refresh", "-Restart", "-Stop", "-PC Rst", "-PC Off", "-Update"}));
        }
        QCOMPARE(f.child<QLabel>("labelMode")->text(), QStringLiteral("The number of attached slaves: 2"));

        network->setSlaves({});
        network->setMaster(false);
        f.project->setNetworkEnabled(false);
    }

    // Addresses order by value, names by text.
    void tableSortItemOrder_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("less");
        auto ip = [](const char *text) { return QVariant::fromValue<uint>(QHostAddress(QLatin1String(text)).toIPv4Address()); };
        QTest::newRow("10.0.0.9 < 10.0.0.10") << ip("10.0.0.9") << ip("10.0.0.10") << true;
        QTest::newRow("2.0.0.0 < 10.0.0.0") << ip("2.0.0.0") << ip("10.0.0.0") << true;
        QTest::newRow("10.0.0.10 > 10.0.0.9") << ip("10.0.0.10") << ip("10.0.0.9") << false;
        QTest::newRow("names") << QVariant(QStringLiteral("Nine")) << QVariant(QStringLiteral("Stage")) << true;
        QTest::newRow("same name") << QVariant(QStringLiteral("Nine")) << QVariant(QStringLiteral("Nine")) << false;
    }
    void tableSortItemOrder()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, less);
        TableSortItem first, second;
        first.setData(TableSortItem::SortRole, a);
        second.setData(TableSortItem::SortRole, b);
        QCOMPARE(first < second, less);
    }

    void goesWithItsWorkContext()
    {
        auto context = std::make_unique<WorkContext>();
        QPointer<NetworkSettingsForm> form = new NetworkSettingsForm(context.get());
        form->show();
        context.reset();
        QTRY_VERIFY(!form);
    }
};

KORBO_TEST_GUI_MAIN(TestNetworkSettingsForm)
#include "tst_networksettingsform.moc"

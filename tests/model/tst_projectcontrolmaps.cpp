#include "app/SettingsStore.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeysControlManager.h"
#include "control/keys/KeysMapFormat.h"
#include "control/midi/MidiController.h"
#include "control/midi/MidiSetsFormat.h"
#include "model/ProjectControlMaps.h"
#include "model/ProjectProperties.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QSaveFile>

#include <memory>

// The control maps (key map, MIDI setup, OSC input port) travel with each
// project and fall back to the application defaults.
namespace {

QByteArray keysMap(const QString &address)
{
    KeyAssignment a;
    a.key = QKeySequence(Qt::Key_F7);
    a.address = address;
    a.scope = 0;
    return KeysMapFormat::write({a});
}

QByteArray midiSetup(const QString &address, uchar note)
{
    MidiAssignment a(address, 0, MidiAssignment::None, note, false, false, 0);
    QHash<uint, MidiAssignment> map;
    map.insert(a.messageHash(), a);
    return MidiSetsFormat::write({}, {}, map);
}

// The one address each map holds.
QString keyAddress()
{
    const QList<QString> addresses = KeysControlManager::instance()->keysByAddress().keys();
    return addresses.size() == 1 ? addresses.first() : QStringLiteral("%1 addresses").arg(addresses.size());
}

QString midiAddress()
{
    const QHash<uint, MidiAssignment> map = MidiController::instance()->midiMap();
    return map.size() == 1 ? map.begin()->address : QStringLiteral("%1 assignments").arg(map.size());
}

// The shipped key map binds 44 addresses (with 52 keys).
constexpr int FactoryAddressCount = 44;

} // namespace

class TestProjectControlMaps : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ProjectFixture> m_fixture;
    std::unique_ptr<OSCPort> m_port;
    OperateSystemController *m_control = nullptr;

    Project *project() { return m_fixture->project.get(); }
    ProjectProperties &properties() { return project()->properties(); }
    QString path(const char *name) const { return m_fixture->xdg.root() + QLatin1Char('/') + QLatin1String(name); }

    void setApplicationMaps(const QVariant &port)
    {
        auto settings = SettingsStore::instance();
        settings->setValue(QStringLiteral("KEYSMAP"), keysMap(QStringLiteral("/app/key")));
        settings->setValue(QStringLiteral("MIDISETS"), midiSetup(QStringLiteral("/app/midi"), 10));
        settings->setValue(QStringLiteral("OSCINPUTPORT"), port);
    }

private:
    // The controller's thread logs as it starts. A line logged while the
    // test moves from one function to the next races with the test log's
    // own state, so the thread is waited for inside a function: a call
    // queued to it returns once its loop runs, past its first line.
    static void waitForTheMidiThread()
    {
        QVERIFY(QMetaObject::invokeMethod(MidiController::instance(), [] {}, Qt::BlockingQueuedConnection));
    }

private slots:
    void initTestCase()
    {
        ProjectControlMaps::install();
        m_fixture = std::make_unique<ProjectFixture>();
        m_port = std::make_unique<OSCPort>(QHostAddress::LocalHost, QHostAddress::LocalHost, 7555);
        m_fixture->context.setOscInputPort(m_port.get());
        setApplicationMaps(7601);
        m_control = OperateSystemController::instance();
        // The new project carries no key map: the application's maps apply.
        m_control->attachContext(&m_fixture->context);
        QCOMPARE(keyAddress(), QStringLiteral("/app/key"));
        QCOMPARE(midiAddress(), QStringLiteral("/app/midi"));
        QCOMPARE(int(m_port->port()), 7601);
        waitForTheMidiThread();
    }

    void cleanupTestCase()
    {
        m_fixture->context.setOscInputPort(nullptr);
        m_port.reset();
        m_fixture.reset();
        // Its thread logs as it starts, which on a busy machine may be after
        // the last function: ended while the test's log still takes lines.
        MidiController::instance()->shutdown();
    }

    // Saved with the project, the maps come back when the file is loaded,
    // whatever was in force meanwhile.
    void projectFileCarriesTheMaps()
    {
        KeysControlManager::instance()->loadMap(keysMap(QStringLiteral("/project/key")), 0);
        MidiController::instance()->loadSettings(midiSetup(QStringLiteral("/project/midi"), 20));
        m_port->setPort(7602);
        {
            QSaveFile file(path("maps.kbo"));
            QVERIFY(project()->saveToDevice(&file, false));
        }
        QCOMPARE(properties().data(QStringLiteral("KEYSMAP")), keysMap(QStringLiteral("/project/key")));
        QCOMPARE(properties().data(QStringLiteral("MIDISETS")), midiSetup(QStringLiteral("/project/midi"), 20));
        QCOMPARE(properties().value(QStringLiteral("OSCINPUTPORT")), QVariant(7602));

        // Saving again replaces the entries.
        m_port->setPort(7603);
        {
            QSaveFile file(path("maps2.kbo"));
            QVERIFY(project()->saveToDevice(&file, false));
        }
        QCOMPARE(properties().value(QStringLiteral("OSCINPUTPORT")), QVariant(7603));

        m_control->loadFactoryMaps();
        QCOMPARE(KeysControlManager::instance()->keysByAddress().size(), FactoryAddressCount);
        QVERIFY(MidiController::instance()->midiMap().isEmpty());
        QCOMPARE(int(m_port->port()), 7555);

        QVERIFY(project()->loadFromFile(path("maps.kbo"), false));
        QCOMPARE(keyAddress(), QStringLiteral("/project/key"));
        QCOMPARE(midiAddress(), QStringLiteral("/project/midi"));
        QCOMPARE(int(m_port->port()), 7602);
    }

    // A project with a key map but no port or MIDI setup keeps those in
    // force; a project without a key map takes the application's maps.
    void partialProjects()
    {
        m_port->setPort(7610);
        MidiController::instance()->loadSettings(midiSetup(QStringLiteral("/kept/midi"), 30));
        properties().reset();
        properties().setData(QStringLiteral("KEYSMAP"), keysMap(QStringLiteral("/partial/key")));
        emit project()->newProjectLoaded();
        QCOMPARE(keyAddress(), QStringLiteral("/partial/key"));
        QCOMPARE(midiAddress(), QStringLiteral("/kept/midi"));
        QCOMPARE(int(m_port->port()), 7610);

        setApplicationMaps(7620);
        project()->newDefault();
        QCOMPARE(keyAddress(), QStringLiteral("/app/key"));
        QCOMPARE(midiAddress(), QStringLiteral("/app/midi"));
        QCOMPARE(int(m_port->port()), 7620);
    }

    void projectPortMustBeAPort_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("ordinary") << QVariant(9000) << 9000;
        QTest::newRow("text number") << QVariant(QStringLiteral("9001")) << 9001;
        QTest::newRow("highest") << QVariant(65535) << 65535;
        QTest::newRow("zero") << QVariant(0) << 7630;
        QTest::newRow("too large") << QVariant(65536 + 7000) << 7630;
        QTest::newRow("negative") << QVariant(-1) << 7630;
        QTest::newRow("not a number") << QVariant(QStringLiteral("port")) << 7630;
    }

    // A port outside 1..65535 would bind a port of the system's choosing or
    // one the number wrapped to: the port in use is kept instead.
    void projectPortMustBeAPort()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, port);
        m_port->setPort(7630);
        properties().reset();
        properties().setData(QStringLiteral("KEYSMAP"), keysMap(QStringLiteral("/p")));
        properties().setValue(QStringLiteral("OSCINPUTPORT"), stored);
        emit project()->newProjectLoaded();
        QCOMPARE(int(m_port->port()), port);
    }

    // An application port that is no port counts as missing: 7555.
    void settingsPortMustBeAPort()
    {
        setApplicationMaps(70000);
        m_port->setPort(7640);
        m_control->loadApplicationMaps();
        QCOMPARE(int(m_port->port()), 7555);
        setApplicationMaps(QStringLiteral("7641"));
        m_control->loadApplicationMaps();
        QCOMPARE(int(m_port->port()), 7641);
    }

    void applicationMapsSaved()
    {
        KeysControlManager::instance()->loadMap(keysMap(QStringLiteral("/saved/key")), 0);
        MidiController::instance()->loadSettings(midiSetup(QStringLiteral("/saved/midi"), 40));
        m_port->setPort(7650);
        m_control->saveApplicationMaps();
        auto settings = SettingsStore::instance();
        QCOMPARE(settings->value(QStringLiteral("VERSION")).toInt(), 131840);
        QCOMPARE(settings->value(QStringLiteral("KEYSMAP")).toByteArray(), keysMap(QStringLiteral("/saved/key")));
        QCOMPARE(settings->value(QStringLiteral("MIDISETS")).toByteArray(),
                 midiSetup(QStringLiteral("/saved/midi"), 40));
        QCOMPARE(settings->value(QStringLiteral("OSCINPUTPORT")).toInt(), 7650);

        // Missing entries: the factory key map, no MIDI map, 7555.
        for (const char *key : {"KEYSMAP", "MIDISETS", "OSCINPUTPORT"})
            settings->remove(QString::fromLatin1(key));
        m_control->loadApplicationMaps();
        QCOMPARE(KeysControlManager::instance()->keysByAddress().size(), FactoryAddressCount);
        QVERIFY(MidiController::instance()->midiMap().isEmpty());
        QCOMPARE(int(m_port->port()), 7555);
    }
};

KORBO_TEST_GUI_MAIN(TestProjectControlMaps)
#include "tst_projectcontrolmaps.moc"

#include "app/SettingsStore.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QProcess>

// Values must survive into another process: the child mode below reads a key
// from the same XDG folders and prints it.
static int childMain()
{
    auto store = SettingsStore::instance();
    QByteArray v = store->value("blob").toByteArray();
    fputs(v.toHex().constData(), stdout);
    return 0;
}

// Stores are cached for the whole process, so one set of temporary folders
// serves every case (and the child process, which inherits the environment).
class TstSettingsStore : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
private slots:
    void emptyNameIsDefaultStore()
    {
        QCOMPARE(SettingsStore::instance().data(), SettingsStore::instance("Korbo2Vuze").data());
        QVERIFY(SettingsStore::instance("Other") != SettingsStore::instance());
        QCOMPARE(SettingsStore::instance()->name(), QString("Korbo2Vuze"));
    }

    void byteArrayRoundTripsAndSurvivesNewProcess()
    {
        auto store = SettingsStore::instance("RoundTrip");
        QByteArray bytes("\x00\x01\xff\x7f binary", 12);
        store->setValue("blob", bytes);
        QCOMPARE(store->value("blob").toByteArray(), bytes);
        QVERIFY(store->userFileName().startsWith(m_xdg.configHome()));

        auto def = SettingsStore::instance();
        def->setValue("blob", bytes);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORBO_SETTINGS_CHILD", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(ProgressWait::waitForEnd(child));
        QCOMPARE(QByteArray::fromHex(child.readAllStandardOutput()), bytes);
    }

    void machineWideValueAndRemove()
    {
        auto store = SettingsStore::instance("Scopes");
        store->setValue("sys_only", 42, true);
        QCOMPARE(store->value("sys_only").toInt(), 42);
        store->setValue("windowid_a", 1);
        store->setValue("windowid_b", 2);
        store->remove("windowid_a");
        QVERIFY(!store->contains("windowid_a"));
        QCOMPARE(store->value("windowid_b").toInt(), 2);
        QCOMPARE(store->value("missing", 7).toInt(), 7);
    }

    void failedWriteIsLogged()
    {
        // A folder where the settings file belongs makes every save fail (even
        // for root, who ignores file permissions).
        auto store = SettingsStore::instance("Unwritable");
        QVERIFY(QDir().mkpath(store->userFileName()));
        QTest::ignoreMessage(QtWarningMsg, "The settings saving error, code: AccessError");
        store->setValue("key", 1);
        // The value stays in memory for the rest of the run.
        QCOMPARE(store->value("key").toInt(), 1);
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KORBO_SETTINGS_CHILD"))
        return childMain();
    QCoreApplication::setOrganizationName("SAFFRELL");
    TstSettingsStore tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_settingsstore.moc"

#include "plugin/EditorInstance.h"
#include "plugin/FFGLKorbo.h"
#include "plugin/InstanceRecord.h"
#include "plugin/KorboCore.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

// The plug-in's core inside a process that already runs a Qt application
// (this test's own), as a Qt-based host would: the core keeps to its own
// thread and event loop and makes no second application object. Instances
// are made directly, without a host or an editor.

namespace {

void touchFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void setEditorSetting(const QString &application, const QVariant &value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("SAFFRELL"), application);
    if (value.isValid())
        settings.setValue(QStringLiteral("editor"), value);
    else
        settings.remove(QStringLiteral("editor"));
    settings.sync();
}

} // namespace

class TstKorboCore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
    }

    void coreRunsBesideTheHostsApplication()
    {
        QCoreApplication *hostApplication = QCoreApplication::instance();
        KorboCore *core = KorboCore::startCoreThread();
        QVERIFY(core);
        QCOMPARE(KorboCore::startCoreThread(), core);
        QCOMPARE(QCoreApplication::instance(), hostApplication);
        QVERIFY(!core->ownsApplication());
        QVERIFY(core->thread() != QThread::currentThread());

        QThread *ranOn = nullptr;
        core->invokeBlocking([&] { ranOn = QThread::currentThread(); });
        QCOMPARE(ranOn, core->thread());

        // Queued work runs later on the core's own loop, with the caller blocked
        // on nothing.
        std::atomic<bool> queuedRan{false};
        core->invokeQueued([&] {
            QThread::msleep(50);
            queuedRan.store(true);
        });
        QTRY_VERIFY_WITH_TIMEOUT(queuedRan.load(), 10000);
    }

    void editorIsFoundBesideThePluginOrThroughTheSettings_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("proSetting"); // "stale", "valid" or empty
        QTest::addColumn<QString>("vuzeSetting");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("expectedApplication");

        QTest::newRow("vuze before pro") << QStringList{"Korbo2Pro", "Korbo2Vuze"} << "" << "" << "Korbo2Vuze"
                                         << "Korbo2Vuze";
        QTest::newRow("enterprise edition") << QStringList{"Korbo2Ent"} << "" << "" << "Korbo2Ent" << "KServer";
        QTest::newRow("stale pro setting, vuze setting")
            << QStringList{} << "stale" << "valid" << "settings/vuze" << "Korbo2Vuze";
        QTest::newRow("valid pro setting") << QStringList{} << "valid" << "valid" << "settings/pro" << "Korbo2Pro";
        QTest::newRow("nothing") << QStringList{} << "" << "" << "" << "Korbo2Vuze";
    }

    void editorIsFoundBesideThePluginOrThroughTheSettings()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, proSetting);
        QFETCH(QString, vuzeSetting);
        QFETCH(QString, expectedFile);
        QFETCH(QString, expectedApplication);

        QTemporaryDir dir;
        QDir(dir.path()).mkpath("plugins");
        QDir(dir.path()).mkpath("settings");
        for (const QString &file : files)
            touchFile(dir.filePath(file));
        touchFile(dir.filePath("settings/pro"));
        touchFile(dir.filePath("settings/vuze"));
        auto settingValue = [&](const QString &kind, const QString &file) {
            if (kind == "valid")
                return QVariant(dir.filePath(file));
            if (kind == "stale")
                return QVariant(dir.filePath("settings/gone"));
            return QVariant();
        };
        setEditorSetting("Korbo2Pro", settingValue(proSetting, "settings/pro"));
        setEditorSetting("Korbo2Vuze", settingValue(vuzeSetting, "settings/vuze"));

        QString path;
        QString application;
        const bool found = KorboCore::findEditorIn(dir.path(), &path, &application);
        QCOMPARE(found, !expectedFile.isEmpty());
        QCOMPARE(path, expectedFile.isEmpty() ? QString() : dir.filePath(expectedFile));
        QCOMPARE(application, expectedApplication);
    }

    void instancesOfAProjectShareOneEditorUntilTheLastGoes()
    {
        KorboCore *core = KorboCore::startCoreThread();
        int a = 0, b = 0, c = 0; // stand-ins for three plug-in instances
        InstanceRecord *ra = core->registerInstance("shared", &a);
        InstanceRecord *rb = core->registerInstance("shared", &b);
        InstanceRecord *rc = core->registerInstance("other", &c);
        QVERIFY(ra && rb && rc);
        QCOMPARE(ra->editor, rb->editor);
        QVERIFY(rc->editor != ra->editor);
        QCOMPARE(ra->editor->users(), 2);
        QVERIFY(ra->agentId.load() != rb->agentId.load());
        QCOMPARE(ra->projectName, QString("shared"));

        EditorInstance *found = nullptr;
        core->unregisterInstance(ra);
        core->invokeBlocking([&] { found = core->editorFor("shared"); });
        QCOMPARE(found, rb->editor);
        QCOMPARE(found->users(), 1);

        core->unregisterInstance(rb);
        core->invokeBlocking([&] { found = core->editorFor("shared"); });
        QCOMPARE(found, nullptr);
        core->invokeBlocking([&] { found = core->editorFor("other"); });
        QCOMPARE(found, rc->editor);
        core->unregisterInstance(rc);
        QCOMPARE(core->recordCount(), 0);
    }

    // Texts from the host are cut to the instance's fields; a null pointer
    // is empty text, never read.
    void hostTextsAreBoundedAndNullIsEmpty()
    {
        FFGLKorbo korbo;
        QCOMPARE(QByteArray(korbo.GetTextParameter(FFGLKorbo::ProjectName)), korbo.instanceId().toUtf8());
        QCOMPARE(korbo.instanceId().size(), 36);

        const QByteArray longName(300, 'p');
        korbo.SetTextParameter(FFGLKorbo::PositionName, longName.constData());
        QCOMPARE(QByteArray(korbo.GetTextParameter(FFGLKorbo::PositionName)), QByteArray(127, 'p'));
        // A cut never splits a character: 126 bytes, then a two-byte one.
        const QByteArray accented = QByteArray(126, 'x') + "\xc3\xa9" + "tail";
        korbo.SetTextParameter(FFGLKorbo::PositionName, accented.constData());
        QCOMPARE(QByteArray(korbo.GetTextParameter(FFGLKorbo::PositionName)), QByteArray(126, 'x'));
        korbo.SetTextParameter(FFGLKorbo::PositionName, nullptr);
        QCOMPARE(QByteArray(korbo.GetTextParameter(FFGLKorbo::PositionName)), QByteArray());

        const QByteArray longProject(250, 'q');
        QCOMPARE(korbo.SetTextParameter(FFGLKorbo::ProjectName, longProject.constData()), Ffgl::success);
        QCOMPARE(korbo.instanceId(), QString(199, 'q'));
        QCOMPARE(QByteArray(korbo.GetTextParameter(FFGLKorbo::ProjectName)), QByteArray(199, 'q'));
        QCOMPARE(korbo.record()->projectName, QString(199, 'q'));

        // A null or empty name addresses no project: the name stays.
        korbo.SetTextParameter(FFGLKorbo::ProjectName, nullptr);
        korbo.SetTextParameter(FFGLKorbo::ProjectName, "");
        QCOMPARE(korbo.instanceId(), QString(199, 'q'));

        // Non-Latin-1 names come back as they were set, and setting one again
        // keeps the record (no new registration, nothing restarted).
        const QByteArray cyrillic = "\xd0\xbf\xd1\x80\xd0\xbe\xd0\xb5\xd0\xba\xd1\x82";
        korbo.SetTextParameter(FFGLKorbo::ProjectName, cyrillic.constData());
        korbo.SetBoolParameter(FFGLKorbo::ShowInput, true); // a new record would start without it
        korbo.SetTextParameter(FFGLKorbo::ProjectName, cyrillic.constData());
        QVERIFY(korbo.GetBoolParameter(FFGLKorbo::ShowInput));
        QCOMPARE(QByteArray(korbo.GetTextParameter(FFGLKorbo::ProjectName)), cyrillic);
    }
};

KORBO_TEST_GUILESS_MAIN(TstKorboCore)
#include "tst_korbocore.moc"

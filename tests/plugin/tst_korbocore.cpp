#include "plugin/EditorInstance.h"
#include "plugin/EditorNotFoundNotice.h"
#include "plugin/FFGLKorbo.h"
#include "plugin/InstanceRecord.h"
#include "plugin/KorboCore.h"
#include "plugin/PluginLibrary.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

std::atomic<int> editorNotFoundWarnings{0};
QtMessageHandler previousHandler = nullptr;

// Counts the warnings about the missing editor, from whichever thread.
void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("Editor not found")))
        editorNotFoundWarnings.fetch_add(1);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class TstKorboCore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    QTemporaryDir m_desktop; // stand-ins of the desktop's dialog and notification programs

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        // Each stand-in notes its name and arguments, then stays up like a
        // dialog until the test releases it, and notes that it closed. The
        // note is written at once, whole: a file that has grown holds it all.
        QVERIFY(m_desktop.isValid());
        const QByteArray script = "#!/bin/sh\n"
                                  "PATH=/usr/bin:/bin\n"
                                  "d=\"$(dirname \"$0\")\"\n"
                                  "r=\"$(basename \"$0\")\"\n"
                                  "for a in \"$@\"; do r=\"$r|$a\"; done\n"
                                  "printf '%s\\n' \"$r\" >> \"$d/shown\"\n"
                                  "i=0\n"
                                  "while [ ! -e \"$d/release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                                  "echo closed >> \"$d/closed\"\n";
        for (const char *name : {"zenity", "kdialog", "xmessage", "notify-send"}) {
            QFile file(m_desktop.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script);
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        qputenv("PATH", QFile::encodeName(m_desktop.path()));
        qputenv("DISPLAY", ":42");
        qunsetenv("WAYLAND_DISPLAY");
        previousHandler = qInstallMessageHandler(countingHandler);
    }

    void cleanupTestCase()
    {
        QFile release(m_desktop.filePath("release"));
        release.open(QIODevice::WriteOnly);
        release.close();
        // The stand-in closes before its folder goes.
        if (QFile::exists(m_desktop.filePath("shown")))
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_desktop.filePath("closed")), 10000);
    }

    // No editor beside the plug-in and none in the settings: the core tells
    // the user once, through a dialog that stays up on its own while the
    // host's first instance goes on.
    void editorNotFoundIsToldOnceWithoutHoldingTheHost()
    {
        QTemporaryDir nowhere;
        PluginLibrary::setPluginPath(nowhere.filePath("plugins/Korbo2_x64.so"));
        KorboCore *core = KorboCore::startCoreThread();
        QVERIFY(core);
        QVERIFY(core->editorPath().isEmpty());
        QFile shown(m_desktop.filePath("shown"));
        QTRY_VERIFY_WITH_TIMEOUT(shown.exists() && shown.size() > 0, 10000);
        // The core started (the host's wait is over) while the dialog is up.
        QVERIFY(!QFile::exists(m_desktop.filePath("closed")));

        EditorNotFoundNotice::show(); // a second look for the editor says nothing more
        QTest::qWait(300);
        QVERIFY(shown.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = shown.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // one entry of two lines (the text has one line break), then the end
        QCOMPARE(lines.at(0), QByteArray("zenity|--warning|--title| initialize|--text|Saffrell  Editor not found."));
        QCOMPARE(lines.at(1), QByteArray("May need to reinstall ."));
        QCOMPARE(editorNotFoundWarnings.load(), 1);
        PluginLibrary::setPluginPath(QString());
    }

    void helperFollowsTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("bus");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dialog on a display") << QByteArray(":42") << QByteArray("unix:path=/x") << QStringList()
                                             << "zenity";
        QTest::newRow("xmessage as the last dialog") << QByteArray(":42") << QByteArray() << QStringList{"zenity", "kdialog"}
                                                     << "xmessage";
        QTest::newRow("notification without a display") << QByteArray() << QByteArray("unix:path=/x") << QStringList()
                                                         << "notify-send";
        QTest::newRow("nothing to show it with") << QByteArray() << QByteArray() << QStringList() << "";
    }
    void helperFollowsTheDesktop()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, bus);
        QFETCH(QStringList, removed);
        QFETCH(QString, expected);
        QTemporaryDir bin;
        for (const char *name : {"zenity", "kdialog", "xmessage", "notify-send"}) {
            if (removed.contains(QLatin1String(name)))
                continue;
            QVERIFY(QFile::copy(m_desktop.filePath(QLatin1String(name)), bin.filePath(QLatin1String(name))));
        }
        const QByteArray path = qgetenv("PATH");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("PATH", QFile::encodeName(bin.path()));
        qputenv("DISPLAY", display);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(bin.path())); // holds no bus
        const QStringList command = EditorNotFoundNotice::helperCommand();
        qputenv("PATH", path);
        qputenv("DISPLAY", ":42");
        qputenv("XDG_RUNTIME_DIR", runtime);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QCOMPARE(command.isEmpty() ? QString() : QFileInfo(command.first()).fileName(), expected);
        if (!command.isEmpty())
            QCOMPARE(command.last(), EditorNotFoundNotice::text());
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

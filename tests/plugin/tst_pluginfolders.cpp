// The folders the program registers for the FFGL hosts hold a plug-in the
// hosts can load: in the build folder as built, and in the application folder
// that `cmake --install` makes. The real program registers with --init in
// temporary home and XDG folders; our FFGL host then loads the library from
// each registered folder. And the program's raise mode, the plug-in's helper
// for bringing a running editor forward.
#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

namespace {

const QString hostProgram = QStringLiteral(KORBO_FFGL_HOST);
const QString buildProgram = QStringLiteral(KORBO_EDITOR_FILE);
const QString buildFolder = QStringLiteral(KORBO_BUILD_DIR);
const QString cmakeProgram = QStringLiteral(KORBO_CMAKE);
const QString installAppFolder = QStringLiteral(KORBO_INSTALL_APPDIR);

// A version-5 and a version-6 host configuration, each without our folder.
const char V5Config[] = "<config><video><pluginDirectories><directory path=\"/other\"/></pluginDirectories>"
                        "</video></config>";
const char V6Config[] = "<Arena><VideoEngine><Params name=\"Params\"><ParamStrings name=\"PluginDirectories\"/>"
                        "</Params></VideoEngine></Arena>";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first answer of our host to "info" on that library.
QString hostInfo(const QString &library)
{
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(hostProgram, {library, QStringLiteral("--size"), QStringLiteral("64x64")});
    if (!ProgressWait::waitForStart(host))
        return QStringLiteral("host did not start");
    host.write("info\nquit\n");
    if (!ProgressWait::waitForEnd(host)) {
        host.kill();
        host.waitForFinished(5000);
        return QStringLiteral("host did not end");
    }
    return QString::fromUtf8(host.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
}

} // namespace

class TstPluginFolders : public QObject
{
    Q_OBJECT

private slots:
    void registeredFoldersHoldALoadablePlugin_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("build folder") << false;
        QTest::newRow("installed") << true;
    }

    void registeredFoldersHoldALoadablePlugin()
    {
        QFETCH(bool, installed);
        QTemporaryDir home;
        QTemporaryDir prefix;
        QVERIFY(home.isValid() && prefix.isValid());

        QString program = buildProgram;
        if (installed) {
            QProcess install;
            install.setProcessChannelMode(QProcess::MergedChannels);
            install.start(cmakeProgram, {QStringLiteral("--install"), buildFolder, QStringLiteral("--prefix"), prefix.path()});
            QVERIFY(ProgressWait::waitForEnd(install));
            QVERIFY2(install.exitCode() == 0, install.readAll().constData());
            program = prefix.path() + QLatin1Char('/') + installAppFolder + QStringLiteral("/Korbo2Vuze");
            // The link on the PATH leads to the program in its folder.
            QCOMPARE(QFileInfo(prefix.path() + QStringLiteral("/bin/Korbo2Vuze")).canonicalFilePath(),
                     QFileInfo(program).canonicalFilePath());
        }
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

        const QString documents = home.path() + QStringLiteral("/Documents");
        QVERIFY(writeFile(documents + QStringLiteral("/Resolume Arena 5/preferences/config.xml"), V5Config));
        QVERIFY(writeFile(documents + QStringLiteral("/Resolume Arena 6/Preferences/config.xml"), V6Config));
        // The program's settings and data in that home, where the test reads them.
        ProgramRun run;
        RunningProgram running;
        QVERIFY2(run.startProgram(running, ProgramStart({QStringLiteral("--init")})
                                               .ofProgram(program)
                                               .asking()
                                               .withoutOwnOscPort()
                                               .withEnvironment(QStringLiteral("HOME"), home.path())
                                               .withEnvironment(QStringLiteral("XDG_CONFIG_HOME"),
                                                                home.path() + QStringLiteral("/config"))
                                               .withEnvironment(QStringLiteral("XDG_DATA_HOME"),
                                                                home.path() + QStringLiteral("/data"))
                                               .withoutEnvironment(QStringLiteral("XDG_DOCUMENTS_DIR"))),
                 qPrintable(run.startFailure()));
        QProcess &init = running.process;
        QVERIFY(ProgressWait::waitForEnd(init));
        QCOMPARE(init.exitStatus(), QProcess::NormalExit);
        QCOMPARE(init.exitCode(), 0);

        // What the hosts are told: the search paths, and each host's own file.
        const QString programFolder = QFileInfo(program).canonicalPath();
        QSettings appPaths(home.path() + QStringLiteral("/config/SAFFRELL/App Paths.ini"), QSettings::IniFormat);
        const QStringList folders = appPaths.value(QStringLiteral("Arena.exe/Path")).toString().split(QLatin1Char(';'));
        QCOMPARE(folders, (QStringList{programFolder + QStringLiteral("/ffgl"), programFolder + QStringLiteral("/ffgl64")}));
        QVERIFY(readFile(documents + QStringLiteral("/Resolume Arena 5/preferences/config.xml"))
                    .contains("path=\"" + folders.at(0).toUtf8() + "\""));
        QVERIFY(readFile(documents + QStringLiteral("/Resolume Arena 6/Preferences/config.xml"))
                    .contains("value=\"" + folders.at(1).toUtf8() + "\""));

        for (const QString &folder : folders) {
            const QString library = folder + QStringLiteral("/Korbo2_x64.so");
            QVERIFY2(QFileInfo(library).isFile(), qPrintable(library));
            const QString info = hostInfo(library);
            QVERIFY2(info.startsWith(QStringLiteral("ok\tid=SKB2\tname=Saffrell KORBO2")), qPrintable(info));
        }
    }

    // The program's raise mode, which the plug-in runs to bring a running
    // editor forward: it finds a process's window by the process id the
    // window names, and says when there is none.
    void raiseWindowMode()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("raise me"));
        window.resize(200, 100);
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));
        QProcess windowless;
        windowless.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(ProgressWait::waitForStart(windowless));

        ProgramRun run;
        const QList<QPair<QString, int>> cases{{QString::number(QCoreApplication::applicationPid()), 0},
                                               {QString::number(windowless.processId()), 1},
                                               {QStringLiteral("12x"), 1}};
        for (const auto &c : cases) {
            RunningProgram running;
            QVERIFY2(run.startProgram(running, ProgramStart({QStringLiteral("--raise-window"), c.first})
                                                   .ofProgram(buildProgram)
                                                   .asking()
                                                   .withoutOwnOscPort()),
                     qPrintable(run.startFailure()));
            QProcess &raise = running.process;
            QVERIFY(ProgressWait::waitForEnd(raise));
            QCOMPARE(raise.exitStatus(), QProcess::NormalExit);
            QVERIFY2(raise.exitCode() == c.second, qPrintable(c.first));
        }
        windowless.kill();
        windowless.waitForFinished(5000);
    }
};

KORBO_TEST_GUI_MAIN(TstPluginFolders)
#include "tst_pluginfolders.moc"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QUdpSocket>

// Runs the real program with its output window (--opendisplay) on the X
// display of the test and stops it the way the system does, with SIGTERM: the
// render loop, its window and the program must all end in order.
class TstOpenDisplay : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

    static QString program()
    {
        return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../Korbo2Vuze");
    }

    QString log() const
    {
        QFile f(m_xdg.dataHome() + "/SAFFRELL/Korbo2Vuze/korbo2_log.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool waitForLog(const QString &text, int count, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (log().count(text) >= count)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
        // An OSC port of this test's own: other programs may hold the default.
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.setValue("OSCINPUTPORT", probe.localPort());
    }

    void sigtermEndsLoopAndProgram_data()
    {
        QTest::addColumn<QString>("waitFor");
        QTest::addColumn<QStringList>("extraArgs");
        // Right after the window opened the loop is still starting: it waits
        // for the GUI thread to re-create the native window.
        QTest::newRow("loop starting") << "Output display opened on screen 1" << QStringList();
        QTest::newRow("loop rendering") << "Output screen initializeGL" << QStringList();
        // A screen that does not exist falls back to the first one.
        QTest::newRow("screen out of range") << "Output screen initializeGL"
                                             << QStringList{"--displaynumber", "7"};
    }

    void sigtermEndsLoopAndProgram()
    {
        QFETCH(QString, waitFor);
        QFETCH(QStringList, extraArgs);
        const int runsBefore = log().count("Run main event loop.");
        const int seenBefore = log().count(waitFor);

        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), QStringList{"--noQuitConfirm", "--opendisplay"} + extraArgs);
        QVERIFY(p.waitForStarted(10000));
        QVERIFY2(waitForLog(waitFor, seenBefore + 1), qPrintable(log().right(2000)));
        QVERIFY(waitForLog("Run main event loop.", runsBefore + 1));

        p.terminate();
        // Generous: the machine may be busy; a hung loop never ends at all.
        const bool finished = p.waitForFinished(30000);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        QVERIFY2(finished, qPrintable(log().right(2000)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        // This run's lines: the loop ends before the context goes.
        const QString text = log().mid(log().lastIndexOf("Creating context..."));
        // The window opens once the start project is there, after the event
        // loop began.
        const QStringList ordered{
            "Run main event loop.",
            "Output display opened on screen",
            "Termination requested by the system",
            "ClockController is finished",
            "KORBO 2 finishing.",
            "KORBO 2 exit.",
        };
        int at = 0;
        for (const QString &line : ordered) {
            const int found = text.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line + "\n" + text));
            at = found + line.size();
        }
    }

    // Without the option the editor still runs its render loop (the
    // animations and the outputs chosen later need it) but opens no output
    // window; an agent has neither (the plug-in shows its scene).
    void noOutputWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("loop");
        QTest::newRow("no option") << QStringList() << true;
        QTest::newRow("agent") << QStringList{"--agent", "loopless", "--opendisplay"} << false;
    }

    void noOutputWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, loop);
        const int runsBefore = log().count("Run main event loop.");
        const int loopsBefore = log().count("ClockController is started");
        const int windowsBefore = log().count("Output display opened on screen");
        const int oscBefore = log().count("OSC listining is started");
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), QStringList{"--noQuitConfirm"} + args);
        QVERIFY(p.waitForStarted(10000));
        QVERIFY(waitForLog("Run main event loop.", runsBefore + 1));
        // Start-up is complete once the OSC input listens.
        QVERIFY2(waitForLog("OSC listining is started", oscBefore + 1), qPrintable(log().right(2000)));
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(log().count("ClockController is started"), loopsBefore + (loop ? 1 : 0));
        QCOMPARE(log().count("Output display opened on screen"), windowsBefore);
    }
};

KORBO_TEST_GUILESS_MAIN(TstOpenDisplay)
#include "tst_opendisplay.moc"

// Termination signals taken over before Qt exists and handed to the GUI
// thread once it runs, and the end of a process whose exit hangs.
#include "platform/TerminationSignal.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TstTerminationSignal : public QObject
{
    Q_OBJECT

private slots:
    // A signal that came before the handler was connected is not lost, and
    // it is one call however many came.
    void anEarlySignalReachesTheHandlerOnce()
    {
        QVERIFY(TerminationSignal::catchSignals());
        QVERIFY(!TerminationSignal::requested());
        QCOMPARE(::raise(SIGTERM), 0); // recorded, not acted on
        QCOMPARE(::raise(SIGINT), 0);
        QVERIFY(TerminationSignal::requested());
        int calls = 0;
        TerminationSignal::install([&calls] { ++calls; });
        QTRY_VERIFY(calls >= 1);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1); // both bytes were read in one pass
        QCOMPARE(::raise(SIGHUP), 0);
        QTRY_COMPARE(calls, 2);
    }

    // A child whose end hangs after main is ended with main's status.
    void aHangAfterMainEndsWithTheStatus()
    {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            TerminationSignal::endProcessWithin(100, 7);
            for (;;)
                ::pause();
        }
        int status = 0;
        QElapsedTimer waited;
        waited.start();
        pid_t done = 0;
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && waited.elapsed() < 60000)
            QTest::qWait(20);
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the hanging child was not ended");
        }
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 7);
    }

    // A mode without an event loop gives the signals back: one recorded
    // before ends the child by its default action at once, and one that
    // comes later does too.
    void releasedSignalsTakeTheirDefaultAction_data()
    {
        QTest::addColumn<bool>("before");
        QTest::newRow("signal recorded before") << true;
        QTest::newRow("signal after") << false;
    }
    void releasedSignalsTakeTheirDefaultAction()
    {
        QFETCH(bool, before);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (!TerminationSignal::catchSignals())
                ::_exit(3);
            if (before)
                ::raise(SIGTERM);
            TerminationSignal::releaseSignals();
            if (!before)
                ::raise(SIGTERM);
            ::_exit(5); // reached only when the signal was not acted on
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit status %1").arg(WEXITSTATUS(status))));
        QCOMPARE(WTERMSIG(status), SIGTERM);
    }
};

KORBO_TEST_GUILESS_MAIN(TstTerminationSignal)
#include "tst_terminationsignal.moc"

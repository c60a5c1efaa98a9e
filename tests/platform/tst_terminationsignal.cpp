// Termination signals taken over before Qt exists and handed to the GUI
// thread once it runs, and the end of a process whose exit hangs.
#include "platform/TerminationSignal.h"
#include "tests/support/TestMain.h"

#include <QtTest/QtTest>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

class TstTerminationSignal : public QObject
{
    Q_OBJECT

private slots:
    // The way out when the orderly end cannot be had, in children that
    // never end in order: a second signal ends the process at once, and so
    // does a first one whose end takes longer than the grace. Either way
    // the forced end is told why, and the status is 0. (First, so that the
    // children take the signals over themselves.)
    void theForcedEnd_data()
    {
        QTest::addColumn<int>("count"); // signals sent
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("a second signal") << 2 << 600000 << QByteArray("Termination requested again");
        QTest::newRow("an end that does not finish") << 1 << 300 << QByteArray("did not finish in time");
    }
    void theForcedEnd()
    {
        QFETCH(int, count);
        QFETCH(int, graceMs);
        QFETCH(QByteArray, reason);
        int told[2];
        QCOMPARE(::pipe(told), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(told[0]);
            if (!TerminationSignal::catchSignals())
                ::_exit(3);
            const int out = told[1];
            TerminationSignal::setForcedEnd(
                [out](const char *why) { (void)::write(out, why, std::strlen(why)); }, graceMs);
            ::raise(SIGTERM);
            if (count > 1)
                ::raise(SIGINT);
            for (;;)
                ::pause(); // an orderly end that never comes
        }
        ::close(told[1]);
        int status = 0;
        pid_t done = 0;
        // For as long as the child is at work (a busy machine may take long).
        ProgressWait::waitWhileProgressing([&] { return (done = ::waitpid(child, &status, WNOHANG)) != 0; },
                                           ProgressWait::processorTimeOf({qint64(child)}));
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(told[0]);
            QFAIL("the child was not ended");
        }
        char text[256] = {};
        const ssize_t got = ::read(told[0], text, sizeof text - 1);
        ::close(told[0]);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY2(got > 0 && QByteArray(text).contains(reason), text);
    }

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
        QCOMPARE(calls, 1);
        TerminationSignal::install(nullptr);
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
        pid_t done = 0;
        // For as long as the child is at work (a busy machine may take long).
        ProgressWait::waitWhileProgressing([&] { return (done = ::waitpid(child, &status, WNOHANG)) != 0; },
                                           ProgressWait::processorTimeOf({qint64(child)}));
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

#include "platform/CrossProcessWake.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QSharedMemory>
#include <QThread>

#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The wake-up word lives in a shared-memory segment, as the agent channel's
// turn does; the sleepers' time-outs are far longer than the test waits, so a
// pass proves the wake (or the changed word), never the time-out.
class TstCrossProcessWake : public QObject
{
    Q_OBJECT
private slots:
    void changedWordReturnsAtOnce()
    {
        std::int32_t word = 1;
        QElapsedTimer timer;
        timer.start();
        CrossProcessWake::waitWhileEquals(&word, 0, 60000);
        QVERIFY(timer.elapsed() < 30000);
    }

    void spinSeesAChangeOrGivesUp()
    {
        std::int32_t word = 0;
        QVERIFY(CrossProcessWake::spinWhileEquals(&word, 1, 1000)); // already differs
        QVERIFY(!CrossProcessWake::spinWhileEquals(&word, 0, 200)); // nobody changes it

        // Another thread changes the word during a spin whose bound is far
        // longer than the test waits.
        std::thread changer([&word] {
            QThread::msleep(20);
            __atomic_store_n(&word, 3, __ATOMIC_SEQ_CST);
        });
        const bool seen = CrossProcessWake::spinWhileEquals(&word, 0, 60 * 1000 * 1000);
        changer.join();
        QVERIFY(seen);
    }

    void wakeReachesAnotherProcess()
    {
        QSharedMemory segment(QStringLiteral("tst_wake_%1").arg(getpid()));
        QVERIFY(segment.create(4));
        auto *word = static_cast<std::int32_t *>(segment.data());
        __atomic_store_n(word, 0, __ATOMIC_SEQ_CST);

        const pid_t child = fork();
        if (child == 0) {
            // The child sleeps until the parent changes the word and wakes
            // it; it reports the word it saw as its exit code.
            while (__atomic_load_n(word, __ATOMIC_SEQ_CST) == 0)
                CrossProcessWake::waitWhileEquals(word, 0, 60000);
            _exit(__atomic_load_n(word, __ATOMIC_SEQ_CST));
        }
        QVERIFY(child > 0);
        QThread::msleep(50); // most likely asleep by now; correct either way
        __atomic_store_n(word, 7, __ATOMIC_SEQ_CST);
        CrossProcessWake::wakeAll(word);

        int status = 0;
        pid_t done = 0;
        // For as long as the child is at work (a busy machine may take long).
        ProgressWait::waitWhileProgressing([&] { return (done = waitpid(child, &status, WNOHANG)) != 0; },
                                           ProgressWait::processorTimeOf({qint64(child)}));
        if (done == 0)
            kill(child, SIGKILL);
        QCOMPARE(done, child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 7);
    }
};

KORBO_TEST_GUILESS_MAIN(TstCrossProcessWake)
#include "tst_crossprocesswake.moc"

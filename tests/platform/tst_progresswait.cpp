#include "tests/support/BusyProcessors.h"
#include "tests/support/ProgressWait.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <time.h>

namespace {

// The processor time this thread has had, in ms.
qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Work of another thread of the process (as the output's drawing is):
// `workMs` of that thread's processor time, done however long the machine
// makes it take; the thread is always ready to run until it is done.
class Worker
{
public:
    explicit Worker(qint64 workMs)
        : m_thread([this, workMs] {
            const qint64 start = threadCpuMs();
            while (threadCpuMs() - start < workMs) {
            }
            m_done.store(true);
        })
    {
    }
    ~Worker() { m_thread.join(); }
    bool done() const { return m_done.load(); }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Four times as many spinning threads as processors: every thread of the process
// gets a small share of a processor, as on a machine busy with a whole suite.
unsigned starvingThreads()
{
    return 4 * std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

// A wait for the test process's own work allows its time on a quiet machine,
// and on a busy one as much more as the process's threads waited for a
// processor; it always gives up on a condition that never comes.
class TstProgressWait : public QObject
{
    Q_OBJECT
private slots:
    void aConditionThatNeverComesGivesUpAfterItsPatience()
    {
        ProgressWait::Patience patience(1500);
        while (patience.waitStep()) {
        }
        const qint64 wall = patience.wallMs();
        qInfo("%s", qPrintable(patience.account(QStringLiteral("nothing"))));
        QVERIFY2(wall >= 1500, qPrintable(QString::number(wall)));
        // It gives up once the allowed time (with what the machine took
        // away) has passed, not much later.
        QVERIFY2(wall <= 1500 + patience.addedMs() + 5000,
                 qPrintable(patience.account(QStringLiteral("nothing"))));
    }

    void aStarvedConditionThatNeverComesStillGivesUp()
    {
        const BusyProcessors busy(starvingThreads());
        ProgressWait::Patience patience(1500, ProgressWait::PollMs, 10000);
        while (patience.waitStep()) {
        }
        const qint64 wall = patience.wallMs();
        const QString account = patience.account(QStringLiteral("nothing"));
        qInfo("%s", qPrintable(account));
        QVERIFY2(wall >= 1500, qPrintable(account));
        // The threads waited for a processor: the patience grew by it...
        QVERIFY2(patience.addedMs() > 0, qPrintable(account));
        // ...and the bound still ends it.
        QVERIFY2(wall < 10000 + 5000, qPrintable(account));
    }

    // Work of another thread that takes half the allowed time on a quiet
    // machine takes several times the allowed wall time with the processors
    // shared by many threads: the wait still sees it done, by waitFor and by
    // QTRY.
    void aConditionThatComesAfterTheProcessWasStarvedStillHolds()
    {
        const BusyProcessors busy(starvingThreads());
        {
            QElapsedTimer wall;
            wall.start();
            const Worker worker(500);
            QVERIFY(ProgressWait::waitFor([&] { return worker.done(); }, 1000));
            qInfo("waitFor: %lld ms of wall time for 500 ms of work, 1000 ms allowed", wall.elapsed());
        }
        {
            QElapsedTimer wall;
            wall.start();
            const Worker worker(500);
            QTRY_VERIFY_WITH_TIMEOUT(worker.done(), 1000);
            qInfo("QTRY: %lld ms of wall time for 500 ms of work, 1000 ms allowed", wall.elapsed());
        }
    }
};

KORBO_TEST_GUILESS_MAIN(TstProgressWait)
#include "tst_progresswait.moc"

#include "render/SyncGenerator.h"

#include "render/FrameTiming.h"

#include "platform/Clock.h"

#include <QtGlobal>

SyncGenerator::SyncGenerator(std::function<void()> tickFunction, std::function<void()> waitFunction,
                             qint64 period100ns, QObject *parent, Timing timing)
    : QThread(parent)
    , m_tick(std::move(tickFunction))
    , m_wait(std::move(waitFunction))
    , m_targetPeriod(period100ns)
    , m_timing(std::move(timing))
    , m_sleepPeriod(period100ns)
{
    Q_ASSERT(m_tick && m_timing.nowUs && m_timing.sleep);
    setObjectName(QStringLiteral("BsClck"));
    setProperty("log_thread_name", QStringLiteral("BsClck"));
    PlatformClock::beginTimerResolution();
    start(QThread::TimeCriticalPriority);
}

SyncGenerator::~SyncGenerator()
{
    m_stop.store(true);
    wait();
    PlatformClock::endTimerResolution();
}

SyncGenerator::Timing SyncGenerator::machineTiming()
{
    return {[] { return qint64(PlatformClock::nowUs()); },
            [](qint64 duration100ns) { sleepOnWaitableTimer(duration100ns); }};
}

bool SyncGenerator::stopAndWait(unsigned long timeoutMs)
{
    m_stop.store(true);
    return wait(timeoutMs);
}

qint64 SyncGenerator::correctedSleep(qint64 sleep100ns, qint64 lapUs, qint64 target100ns)
{
    const qint64 error = qBound(-target100ns, lapUs * 10 - target100ns, target100ns);
    return qBound<qint64>(0, sleep100ns - error / 4, 2 * target100ns);
}

void SyncGenerator::run()
{
    qint64 lapStartUs = m_timing.nowUs();
    while (!m_stop.load()) {
        m_tick();
        m_timing.sleep(m_sleepPeriod.load());
        const qint64 nowUs = m_timing.nowUs();
        const qint64 lapUs = nowUs - lapStartUs;
        lapStartUs = nowUs;
        m_sleepPeriod.store(correctedSleep(m_sleepPeriod.load(), lapUs, m_targetPeriod));
    }
}

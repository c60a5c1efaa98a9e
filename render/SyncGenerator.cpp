/*
 * Runs a tick callback at a fixed rate on its own thread, which starts inside the constructor and
 * ends once the stop flag is seen. Each lap ticks, sleeps, measures the time since the previous
 * lap's end and adjusts the next sleep.
 */
#include "render/SyncGenerator.h"

#include "render/PlaybackTimeSource.h"

#include "platform/Clock.h"

#include <QtGlobal>

SyncGenerator::SyncGenerator(std::function<void()> tickFunction, std::function<void()> waitFunction,
                             qint64 period100ns, QObject *parent, PlaybackTimeSource *time)
    : QThread(parent)
    , m_tick(std::move(tickFunction))
    , m_wait(std::move(waitFunction))
    , m_targetPeriod(period100ns)
    , m_time(time ? time : PlaybackTimeSource::system())
    , m_sleepPeriod(period100ns)
{
    Q_ASSERT(m_tick);
    setObjectName(QStringLiteral("BsClck"));
    setProperty("log_thread_name", QStringLiteral("BsClck"));
    PlatformClock::beginTimerResolution();
    start(QThread::TimeCriticalPriority);
}

SyncGenerator::~SyncGenerator()
{
    // run() uses the members, so the thread must have ended before they are destroyed; this wait
    // has no time limit.
    m_stop.store(true);
    wait();
    PlatformClock::endTimerResolution();
}

bool SyncGenerator::stopAndWait(unsigned long timeoutMs)
{
    m_stop.store(true);
    return wait(timeoutMs);
}

qint64 SyncGenerator::correctedSleep(qint64 sleep100ns, qint64 lapUs, qint64 target100ns)
{
    // With a target of 66667, a lap of 7067 us is 4003 too long, so the next sleep shrinks by
    // 1000; a one-second stall counts as 66667 and shrinks it by 16666.
    const qint64 error = qBound(-target100ns, lapUs * 10 - target100ns, target100ns);
    return qBound<qint64>(0, sleep100ns - error / 4, 2 * target100ns);
}

void SyncGenerator::run()
{
    qint64 lapStartUs = m_time->nowUs();
    while (!m_stop.load()) {
        m_tick();
        const qint64 sleep100ns = m_sleepPeriod.load();
        if (sleep100ns > 0)
            m_time->sleepForUs((sleep100ns + 5) / 10);
        const qint64 nowUs = m_time->nowUs();
        const qint64 lapUs = nowUs - lapStartUs;
        lapStartUs = nowUs;
        m_sleepPeriod.store(correctedSleep(m_sleepPeriod.load(), lapUs, m_targetPeriod));
    }
}

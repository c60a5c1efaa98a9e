/*
 * Derives the elapsed time on demand from a start stamp, a pause stamp and the sum of finished
 * pauses, so nothing has to tick while the watch runs.
 */
#include "render/PlaybackStopwatch.h"

#include "render/PlaybackTimeSource.h"

PlaybackStopwatch::PlaybackStopwatch(PlaybackTimeSource *time)
    : m_time(time)
{
}

void PlaybackStopwatch::restart()
{
    restartWithElapsed(0);
}

void PlaybackStopwatch::restartWithElapsed(qint64 elapsedUs)
{
    m_started = true;
    m_paused = false;
    // Backdates the start: at 5000 with 2000 already elapsed it becomes 3000.
    m_startUs = m_time->nowUs() - elapsedUs;
    m_pauseStampUs = 0;
    m_pausedTotalUs = 0;
}

void PlaybackStopwatch::clear()
{
    m_started = false;
    m_paused = false;
    m_startUs = m_pauseStampUs = m_pausedTotalUs = 0;
}

void PlaybackStopwatch::pause()
{
    if (!m_started || m_paused)
        return;
    m_paused = true;
    m_pauseStampUs = m_time->nowUs();
}

void PlaybackStopwatch::resume()
{
    if (!m_started) {
        restart();
        return;
    }
    if (m_paused) {
        m_pausedTotalUs += m_time->nowUs() - m_pauseStampUs;
        m_paused = false;
        m_pauseStampUs = 0;
    }
}

qint64 PlaybackStopwatch::elapsedUs() const
{
    if (!m_started)
        return 0;
    const qint64 end = m_paused ? m_pauseStampUs : m_time->nowUs();
    // Started at 1000, paused from 4000 to 6000, read at 9000: 9000 - 2000 - 1000 gives 6000.
    return end - m_pausedTotalUs - m_startUs;
}

qint64 PlaybackStopwatch::lap()
{
    if (!m_started) {
        restart();
        return 0;
    }
    const qint64 result = elapsedUs();
    // Also ends a pause, so the new run is counting.
    restart();
    return result;
}

#pragma once

#include <QtGlobal>

class PlaybackTimeSource;

// A pausable stopwatch in microseconds over a PlaybackTimeSource. Not thread
// safe: its owner guards it.
class PlaybackStopwatch
{
public:
    explicit PlaybackStopwatch(PlaybackTimeSource *time);

    bool isStarted() const { return m_started; }
    bool isPaused() const { return m_paused; }

    // Starts a new run from zero (not paused).
    void restart();
    // Starts a new run that counts as having run for elapsedUs already.
    void restartWithElapsed(qint64 elapsedUs);
    // Back to "not started".
    void clear();
    // Freezes the elapsed time; nothing when not started or already paused.
    void pause();
    // Continues after a pause; starts the watch when it had not started.
    void resume();

    // 0 when not started, else the running time without the paused spans.
    qint64 elapsedUs() const;
    double elapsedSeconds() const { return elapsedUs() / 1e6; }
    // The elapsed time of the current run, then a new run begins (0 on the first).
    qint64 lap();

private:
    PlaybackTimeSource *m_time;
    bool m_started = false;
    bool m_paused = false;
    qint64 m_startUs = 0;
    qint64 m_pauseStampUs = 0;
    qint64 m_pausedTotalUs = 0;
};

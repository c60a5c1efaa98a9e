#pragma once

#include "app/HangDetector.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>

// The hang watchdog of debug mode. Polls the activity heartbeat every 500 ms;
// when it has not moved for 13 polls (about 6.5 s) it logs "Application is
// hang!!!" with the call stacks of the main thread and every other thread, and
// asks whether to abort (exit code 2). Answering no restarts the count.
class HangWatchThread : public QThread
{
    Q_OBJECT
public:
    // Asked when a hang is found: true aborts the process. The GUI thread is
    // the one that hangs, so no Qt dialog can answer; without a hook the
    // question is logged and the watchdog goes on.
    using AskAbort = std::function<bool(const QString &title, const QString &text)>;
    // Called instead of ending the process (tests).
    using Terminate = std::function<void(int exitCode)>;

    static const char *const askTitle;
    static const char *const askText;

    // Starts watching at once. The creating thread is the one traced as main.
    explicit HangWatchThread(std::atomic<std::uint64_t> *heartbeat = nullptr, int pollMs = 500,
                             int threshold = HangDetector::defaultThreshold);
    ~HangWatchThread() override;

    static void setAskAbortHook(AskAbort hook);
    void setTerminate(Terminate terminate) { m_terminate = std::move(terminate); }

    // Ids of the threads to trace besides the main thread.
    QList<std::uint32_t> otherThreadIds() const;
    int reports() const { return m_reports.load(); }

protected:
    void run() override;

private:
    void report();

    std::atomic<std::uint64_t> *m_heartbeat;
    const int m_pollMs;
    HangDetector m_detector; // watchdog thread only
    std::uint32_t m_mainThreadId;
    std::atomic<std::uint32_t> m_ownThreadId{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reports{0};
    Terminate m_terminate;
};

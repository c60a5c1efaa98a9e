#include "app/HangWatchThread.h"

#include "app/ActivityHeartbeat.h"
#include "app/LogCategory.h"
#include "app/Logging.h"
#include "platform/StackTrace.h"
#include "platform/ThreadId.h"

#include <QDebug>
#include <QMutex>

#include <cstdlib>

namespace {

QMutex g_hookMutex;
HangWatchThread::AskAbort g_askAbort;

void logTrace(const QStringList &lines)
{
    for (const QString &line : lines)
        qCDebug(lcMsg).noquote() << line.trimmed();
}

} // namespace

std::atomic<std::uint64_t> &activityHeartbeat()
{
    static std::atomic<std::uint64_t> heartbeat{0};
    return heartbeat;
}

const char *const HangWatchThread::askTitle = "The applacation is not response!!!";
const char *const HangWatchThread::askText =
    "Sorry, the application is not response.\nPlease, send the report via KORBO 2's feedback form\n"
    "(see the main menu 'Help/Feedback...')\nNeed to restart application. Abort application?";

HangWatchThread::HangWatchThread(std::atomic<std::uint64_t> *heartbeat, int pollMs, int threshold)
    : m_heartbeat(heartbeat ? heartbeat : &activityHeartbeat())
    , m_pollMs(pollMs)
    , m_detector(threshold)
    , m_mainThreadId(PlatformThread::currentThreadId())
{
    qDebug() << "Start hang watch thread for:" << m_mainThreadId;
    start(); // inherits the creating thread's priority
}

HangWatchThread::~HangWatchThread()
{
    m_stop.store(true);
    // A report in progress (tracing every thread, or the question still open)
    // can take longer than a poll; destroying a running QThread would abort
    // the whole process, so after the warning keep waiting for it to end.
    if (!wait(3000)) {
        qCWarning(lcMsg) << "Hang watch thread did not stop in time";
        wait();
    }
}

void HangWatchThread::setAskAbortHook(AskAbort hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_askAbort = std::move(hook);
}

QList<std::uint32_t> HangWatchThread::otherThreadIds() const
{
    QList<std::uint32_t> ids = StackTrace::processThreadIds();
    ids.removeAll(m_ownThreadId.load());
    ids.removeAll(m_mainThreadId);
    ids.removeAll(0u);
    return ids;
}

void HangWatchThread::run()
{
    m_ownThreadId.store(PlatformThread::currentThreadId());
    while (!m_stop.load()) {
        if (m_detector.poll(m_heartbeat->load(std::memory_order_relaxed)))
            report();
        // Sleep in short steps so that stopping never waits a whole poll.
        for (int slept = 0; slept < m_pollMs && !m_stop.load(); slept += 10)
            QThread::msleep(unsigned(qMin(10, m_pollMs - slept)));
    }
}

void HangWatchThread::report()
{
    m_reports.fetch_add(1);
    qCWarning(lcMsg) << "Application is hang!!!";
    qCDebug(lcMsg) << "Main thread STACKTRACE:";
    logTrace(StackTrace::ofThread(m_mainThreadId));
    const QList<std::uint32_t> others = otherThreadIds();
    for (std::uint32_t id : others) {
        if (m_stop.load())
            break; // shutting down: the remaining traces would only delay it
        const QStringList trace = StackTrace::ofThread(id);
        if (trace.isEmpty())
            continue; // gone or not answering
        qCDebug(lcMsg).noquote() << QString::number(id) + QStringLiteral(" thread STACKTRACE:");
        logTrace(trace);
    }
    Logging::writeRawNow("");

    AskAbort ask;
    {
        QMutexLocker lock(&g_hookMutex);
        ask = g_askAbort;
    }
    bool abort = false;
    if (ask) {
        abort = ask(QString::fromLatin1(askTitle), QString::fromLatin1(askText));
    } else {
        qCWarning(lcMsg).noquote() << QString::fromLatin1(askTitle) << QString::fromLatin1(askText);
    }
    if (abort) {
        Logging::writeRawNow("Application aborted!\n");
        if (m_terminate)
            m_terminate(2);
        else
            std::_Exit(2);
    }
    m_detector.restart();
}

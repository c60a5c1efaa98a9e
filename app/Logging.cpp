/*
 * Formats log messages in the thread that logs and writes them to a file in batches.
 * messageHandler() passes Qt's messages to handleMessage(), which builds a LogEntry and queues it;
 * flushLogs() later drains the queue, from the timer or directly for urgent text. Two mutexes
 * split the work, one for the queue and one for the file, and where both are needed the write
 * mutex is taken first. Entries queued before setLogFile() wait for the file.
 */
#include "app/Logging.h"

#include "platform/ThreadId.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTime>

#include <cstdio>

namespace {

constexpr int flushIntervalMs = 50;

std::atomic<Logging *> g_logging {nullptr};

// Creates the global logger during static initialisation and deletes it at
// process exit, after main() and every later-registered static have finished.
struct GlobalLoggingHolder
{
    GlobalLoggingHolder() { g_logging.store(new Logging); }
    ~GlobalLoggingHolder()
    {
        // Clearing the pointer before the delete makes instance() return null during destruction,
        // and it is how the destructor recognises that the global logger is the one going away.
        Logging *logging = g_logging.exchange(nullptr);
        delete logging;
    }
};

GlobalLoggingHolder initGlobalLogging;

} // namespace

Logging::Logging(QObject *parent)
    : QObject(parent)
{
    m_flushTimer.setSingleShot(false);
    m_flushTimer.setInterval(flushIntervalMs);
}

// While g_logging is still set, another Logging object is being destroyed and the message handler
// stays installed. Closing the file writes out the queue first; entries left after that, for
// instance when no file was ever opened, are freed unwritten.
Logging::~Logging()
{
    // Messages logged from here on go to Qt's default handler, never to a
    // half-destroyed logger.
    if (g_logging.load() == nullptr)
        qInstallMessageHandler(nullptr);
    closeLogFile();
    m_flushTimer.stop();
    QMutexLocker lock(&m_queueMutex);
    qDeleteAll(m_queue);
    m_queue.clear();
}

Logging *Logging::instance()
{
    return g_logging.load();
}

void Logging::setLogFile(const QString &fileName)
{
    m_logFilePath = logFilePath(fileName);
    m_pathSet.store(true);
    qInstallMessageHandler(&Logging::messageHandler);
    openLogFile();
    // The unique connection keeps a second setLogFile() call from running the flush twice per
    // tick. The timer must be started in the thread it lives in and needs that thread's event loop
    // to fire.
    connect(&m_flushTimer, &QTimer::timeout, this, &Logging::flushLogs, Qt::UniqueConnection);
    m_flushTimer.setSingleShot(false);
    m_flushTimer.setInterval(flushIntervalMs);
    m_flushTimer.start();
}

QString Logging::logFile() const
{
    return m_logFilePath;
}

void Logging::openLogFile()
{
    // Must come before the lock: closeLogFile() takes the same non-recursive mutex and would
    // deadlock. Entries still queued go to the old file.
    if (m_file)
        closeLogFile();
    QMutexLocker lock(&m_writeMutex);
    // Binary append: the CR LF line ends are written explicitly so the file is
    // the same on every platform.
    auto file = std::make_unique<QFile>(m_logFilePath);
    // On failure m_file stays null, and flushLogs() then discards entries if a path has been set.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    m_file = std::move(file);
}

void Logging::closeLogFile()
{
    // flushLogs() locks m_writeMutex itself, so it has to run before the lock below is taken.
    if (m_file)
        flushLogs();
    QMutexLocker lock(&m_writeMutex);
    if (m_file) {
        m_file->flush();
        m_file->close();
        m_file.reset();
    }
}

void Logging::setDebugMode()
{
    m_debugMode.store(true, std::memory_order_relaxed);
}

QString Logging::levelText(QtMsgType type, bool programCategory)
{
    // All texts are 8 characters wide so that the columns line up; a new one must be padded to the
    // same width.
    switch (type) {
    case QtDebugMsg:
        return programCategory ? QStringLiteral("        ") : QStringLiteral("       D");
    case QtInfoMsg:
        return QStringLiteral("        ");
    case QtWarningMsg:
        return programCategory ? QStringLiteral("   ERROR") : QStringLiteral(" SYS-WRN");
    case QtCriticalMsg:
        return QStringLiteral("CRITICAL");
    case QtFatalMsg:
        return QStringLiteral("   FATAL");
    }
    return QString();
}

QString Logging::threadIdText(quint32 threadId)
{
    // The prefix is added after toUpper() so its x stays lower case: 0x1a2b becomes "0x00001A2B",
    // 10 characters.
    return QStringLiteral("0x") + QString::number(threadId, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString Logging::threadTag(const QString &threadName, quint32 threadId)
{
    const QString idText = threadIdText(threadId);
    if (threadName.isEmpty())
        return idText;
    // Also 10 characters: name "Renderer" with id 0x1A2B gives "Render-A2B", and "IO" gives "
    // IO-A2B".
    return threadName.left(6).rightJustified(6, QLatin1Char(' ')) + QLatin1Char('-') + idText.right(3);
}

void Logging::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool programCategory = context.category && qstrcmp(context.category, "MSG") == 0;
    if (type == QtDebugMsg && !programCategory && !debugMode())
        return;

    QString prefix;
    QString threadName;
    if (QThread *thread = QThread::currentThread()) {
        // Both are dynamic properties of the thread object. Unset ones read as empty strings,
        // which means no prefix and the full hexadecimal id as the tag.
        prefix = thread->property("log_prefix").toString();
        threadName = thread->property("log_thread_name").toString();
    }
    const QString head = threadTag(threadName, PlatformThread::currentThreadId()) + QLatin1Char(' ')
                         + levelText(type, programCategory);

    QString body = text;
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        // Appended before the split, so the source location becomes a line of its own with the
        // same head.
        body += QStringLiteral("\nin (%1:%2 %3)")
                    .arg(QString::fromUtf8(context.file ? context.file : ""))
                    .arg(context.line)
                    .arg(QString::fromUtf8(context.function ? context.function : ""));
    }

    auto entry = new LogEntry;
    // Empty parts are kept: "a\n\nb" makes three lines, the middle one with a head and no text.
    const QStringList parts = body.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    entry->lines.reserve(parts.size());
    for (const QString &part : parts) {
        // Concatenated, not QString::arg: a "%1" inside the message stays as it is.
        entry->lines.append(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                            + QLatin1Char(' ') + head + QStringLiteral(": ") + prefix + part
                            + QLatin1Char('\n'));
    }
    // The queue owns the entry from here; flushLogs() or the destructor deletes it.
    enqueue(entry);

    // Qt aborts right after a fatal message: write it now or it is lost.
    if (type == QtFatalMsg)
        flushLogs();
}

void Logging::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (Logging *logging = instance())
        logging->handleMessage(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void Logging::writeRawNow(const char *text)
{
    Logging *logging = instance();
    if (!logging || !text)
        return;
    auto entry = new LogEntry;
    entry->lines.append(QString::fromLatin1(text));
    logging->enqueue(entry);
    // The queue is first in, first out, so messages logged earlier reach the file before this
    // text.
    logging->flushLogs();
}

void Logging::enqueue(LogEntry *entry)
{
    QMutexLocker lock(&m_queueMutex);
    m_queue.append(entry);
}

void Logging::flushLogs()
{
    // Held until the batch is written, so two flushing threads cannot interleave their output or
    // reorder entries. Callers must not already hold it.
    QMutexLocker writeLock(&m_writeMutex);
    if (!m_file) {
        // Before the file is named, keep everything for it. Once naming it has
        // failed to open a file, drop the entries so the queue cannot grow
        // without bound for the rest of the run.
        if (!m_pathSet.load())
            return;
        QMutexLocker lock(&m_queueMutex);
        qDeleteAll(m_queue);
        m_queue.clear();
        return;
    }
    QByteArray batch;
    for (;;) {
        LogEntry *entry = nullptr;
        {
            // Locked just long enough to take one entry, so logging threads are not held up by
            // encoding or file output. Entries added while the loop runs join the same batch.
            QMutexLocker lock(&m_queueMutex);
            if (m_queue.isEmpty())
                break;
            entry = m_queue.takeFirst();
        }
        for (const QString &line : qAsConst(entry->lines))
            batch += line.toUtf8().replace('\n', "\r\n");
        delete entry;
    }
    if (!batch.isEmpty()) {
        // One write for the whole batch, then a flush that hands Qt's buffer to the system, so
        // these lines survive if the process dies later.
        m_file->write(batch);
        m_file->flush();
    }
}

QString logFilePath(const QString &fileName)
{
    // The location depends on the application's organisation and name, so a call before they are
    // set may give a different folder.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    const QString folder = folders.isEmpty() ? QDir::homePath() : folders.first();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

void setLogFileName(const QString &fileName)
{
    if (Logging *logging = Logging::instance())
        logging->setLogFile(fileName);
}

void flushGlobalLog()
{
    if (Logging *logging = Logging::instance())
        logging->flushLogs();
}

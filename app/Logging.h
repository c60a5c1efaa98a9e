#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>

class QFile;

// The finished lines of one message (or one raw text), written together and
// never split between two flushes.
struct LogEntry
{
    QStringList lines;
};

// The process-wide log. It exists before main() runs (without file and without
// message handler) and lives until exit. Once setLogFile() has run, it is Qt's
// message handler: every message is formatted into fixed-layout lines in the
// thread that logs and queued under a mutex; a 50 ms timer in the GUI thread
// appends the queue to the file in UTF-8 with CR LF line ends.
//
// Layout of a line: "hh:mm:ss.zzz TTTTTTTTTT LLLLLLLL: <prefix><text>" where T is
// the 10-character thread tag and L the 8-character level column. The category
// "MSG" is the program's own; plain debug lines of other categories are kept
// only in debug mode.
class Logging : public QObject
{
    Q_OBJECT

public:
    explicit Logging(QObject *parent = nullptr);
    ~Logging() override;

    // The global logger; null only before static initialisation reached it and
    // after it was destroyed at exit.
    static Logging *instance();

    // Resolves the path in the per-user data folder, installs the message
    // handler, opens the file for appending and starts the flush timer.
    void setLogFile(const QString &fileName);
    QString logFile() const;

    void openLogFile();
    void closeLogFile();

    // Debug mode only ever goes from off to on.
    void setDebugMode();
    bool debugMode() const { return m_debugMode.load(std::memory_order_relaxed); }

    // Formats and queues one message (runs in the logging thread).
    void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static void messageHandler(QtMsgType type, const QMessageLogContext &context,
                               const QString &text);

    // Queues the Latin-1 text as it is (no time, tag, level or line end) and
    // flushes at once in the calling thread. For the watchdog and crash paths.
    // Not async-signal-safe.
    static void writeRawNow(const char *text);

    // The pieces of a line, public so their exact widths can be checked.
    static QString levelText(QtMsgType type, bool programCategory);
    static QString threadIdText(quint32 threadId);
    static QString threadTag(const QString &threadName, quint32 threadId);

public slots:
    void flushLogs();

private:
    void enqueue(LogEntry *entry);

    QString m_logFilePath;             // GUI thread only
    // The open log file, null when none is open. Lines are encoded to UTF-8
    // here rather than through a QTextStream codec, because the codec registry
    // is gone by the time the logger's exit path writes the last lines.
    std::unique_ptr<QFile> m_file;     // guarded by m_writeMutex
    std::atomic<bool> m_debugMode {false};
    std::atomic<bool> m_pathSet {false};
    QMutex m_queueMutex;               // guards m_queue only; never held during file output
    QList<LogEntry *> m_queue;
    QMutex m_writeMutex;               // held for a whole flush run, serialising writers
    QTimer m_flushTimer;
};

// Full path of a file in the per-user application data folder (created when
// missing). An empty name gives the folder followed by "/".
QString logFilePath(const QString &fileName);

// Called by main with "korbo2_log.txt" once the application object and its
// organisation, name and version are set.
void setLogFileName(const QString &fileName);

// Writes whatever is queued; main's last step.
void flushGlobalLog();

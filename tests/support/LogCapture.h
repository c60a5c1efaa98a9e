#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the log lines of a stretch of a test, from its construction until
// stop() or its end, each handed on to the handler that was there before (so
// the run's output still shows them). Lines logged on other threads (the OSC
// reader, decoders) are collected too: the list is guarded. One capture at a
// time.
class LogCapture
{
public:
    LogCapture() { start(); }
    ~LogCapture() { stop(); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Begins collecting again after stop(); the lines kept so far stay.
    void start()
    {
        QMutexLocker locker(&lock());
        if (active() == this)
            return;
        Q_ASSERT(!active());
        active() = this;
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    // Ends the collecting; the lines stay readable.
    void stop()
    {
        QMutexLocker locker(&lock());
        if (active() != this)
            return;
        qInstallMessageHandler(previous());
        previous() = nullptr;
        active() = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker locker(&lock());
        return m_lines;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    // Whether one line is exactly this.
    bool contains(const QString &line) const
    {
        QMutexLocker locker(&lock());
        return m_lines.contains(line);
    }
    void clear()
    {
        QMutexLocker locker(&lock());
        m_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker locker(&lock());
            if (active())
                active()->m_lines.append(message);
            next = previous();
        }
        if (next)
            next(type, context, message);
    }

    // Guards the list of the capture at work, which capture that is and the
    // handler before it: the handler runs on every thread that logs.
    static QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static LogCapture *&active()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    QStringList m_lines;
};

#pragma once

#include "tests/support/NetLab.h"
#include "tests/support/ProgressWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtDebug>

#include <functional>

// The parent's view of one program node run as a child process (in a NetLab
// namespace): commands go to its standard input one per line, and what it
// says comes back as lines on its standard output.
class NodeChild
{
public:
    explicit NodeChild(const QString &label) : m_label(label) {}
    ~NodeChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QProcess &process() { return m_process; }

    // The id the tests give node n of a lab.
    static QUuid nodeId(int n)
    {
        return QUuid(QStringLiteral("{5e1a0000-0000-4000-8000-0000000000%1}").arg(n, 2, 10, QLatin1Char('0')));
    }

    // Runs this executable again in node n's namespace with args (its own
    // error output goes to the test's).
    void startIn(NetLab &lab, int n, const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lab.start(m_process, n, QCoreApplication::applicationFilePath(), args);
    }

    void command(const QString &line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(5000);
    }

    // The child's progress for ProgressWait: its processor time and its
    // display server's, and what it has said; -1 once it has ended (all it
    // said read by then).
    std::function<qint64()> progress()
    {
        const auto cpu = ProgressWait::processorTimeOf({m_process.processId(), ProgressWait::displayServerPid()});
        return [this, cpu] {
            const qint64 ticks = cpu();
            if (ticks < 0) {
                // Ended: what it said last may still be in the pipe.
                m_process.waitForFinished(5000);
                read();
                return qint64(-1);
            }
            read();
            return ticks + m_lines.size();
        };
    }

    // Waits until done() holds, for as long as the child works towards it
    // (ProgressWait): gives up once it has ended or made no progress for a
    // long time, or at a bound only a child at work without end reaches.
    bool waitUntil(const std::function<bool()> &done)
    {
        if (m_process.state() == QProcess::NotRunning)
            return done();
        return ProgressWait::waitWhileProgressing(done, progress());
    }

    // The first line from the current position on that starts with prefix;
    // the position moves past it. Empty when the child gave up saying it
    // (waitUntil).
    QString waitFor(const QString &prefix) { return wait(prefix, true); }
    // The same over every line said so far, leaving the position: for lines
    // whose order against others does not matter.
    QString waitForAnywhere(const QString &prefix) { return wait(prefix, false); }

    // The next line starting with prefix said within ms, as a measurement
    // that counts a line coming later as missed; empty when none came.
    QString waitForWithin(const QString &prefix, int ms)
    {
        QElapsedTimer t;
        t.start();
        QString line;
        while ((line = take(prefix, true)).isNull() && t.elapsed() < ms
               && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(20);
        return line;
    }

    // Gives the child command, and again each time its answer (the next line
    // starting with prefix) does not satisfy ok, gapMs after that answer,
    // while the child works towards a satisfying one (waitUntil); returns
    // the last answer, empty when none came.
    QString askUntil(const QString &line, const QString &prefix, const std::function<bool(const QString &)> &ok,
                     int gapMs = 100)
    {
        QString last;
        bool asked = false;
        QElapsedTimer since;
        waitUntil([&] {
            if (!asked) {
                if (since.isValid() && since.elapsed() < gapMs)
                    return false;
                command(line);
                asked = true;
            }
            const QString answer = take(prefix, true);
            if (answer.isNull())
                return false;
            last = answer;
            asked = false;
            since.start();
            return ok(answer);
        });
        return last;
    }

    // Waits until the child has ended (waitUntil), then collects it.
    bool waitForEnd()
    {
        waitUntil([this] {
            m_process.waitForFinished(10);
            return m_process.state() == QProcess::NotRunning;
        });
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10000);
    }

    QString wait(const QString &prefix, bool inOrder)
    {
        QString line;
        if (!waitUntil([&] { return !(line = take(prefix, inOrder)).isNull(); })) {
            qWarning().noquote() << m_label << "waited in vain for" << prefix << "; said:" << m_lines;
            return QString();
        }
        return line;
    }

    // Lets the child run for ms, reading what it says.
    void idle(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            m_process.waitForReadyRead(20);
            read();
        }
    }

    // The lines said since mark() that start with prefix.
    QStringList linesSinceMark(const QString &prefix)
    {
        read();
        QStringList out;
        for (int i = m_mark; i < m_lines.size(); ++i) {
            if (m_lines[i].startsWith(prefix))
                out << m_lines[i];
        }
        return out;
    }
    void mark()
    {
        read();
        m_mark = m_lines.size();
    }

    // Every line said so far (all of them, not only past the position).
    QStringList lines()
    {
        read();
        return m_lines;
    }

private:
    // The first line said that starts with prefix (from the position on when
    // inOrder, which then moves past it); null when there is none yet.
    QString take(const QString &prefix, bool inOrder)
    {
        read();
        for (int i = inOrder ? m_position : 0; i < m_lines.size(); ++i) {
            if (m_lines[i].startsWith(prefix)) {
                if (inOrder)
                    m_position = i + 1;
                return m_lines[i];
            }
        }
        return QString();
    }

    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
    }

    QString m_label;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    int m_position = 0;
    int m_mark = 0;
};

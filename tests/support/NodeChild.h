#pragma once

#include "tests/support/NetLab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtDebug>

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

    // The first line from the current position on that starts with prefix;
    // the position moves past it. Empty after timeoutMs.
    QString waitFor(const QString &prefix, int timeoutMs = 30000) { return wait(prefix, timeoutMs, true); }
    // The same over every line said so far, leaving the position: for lines
    // whose order against others does not matter.
    QString waitForAnywhere(const QString &prefix, int timeoutMs = 30000) { return wait(prefix, timeoutMs, false); }

    QString wait(const QString &prefix, int timeoutMs, bool inOrder)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            read();
            for (int i = inOrder ? m_position : 0; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    if (inOrder)
                        m_position = i + 1;
                    return m_lines[i];
                }
            }
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning) {
                qWarning().noquote() << m_label << "waited in vain for" << prefix << "; said:" << m_lines;
                return QString();
            }
            m_process.waitForReadyRead(50);
        }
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

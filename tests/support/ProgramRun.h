#pragma once

#include "tests/support/ProgressWait.h"
#include "tests/support/TempXdg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

class RunningProgram;

// How a test starts the real program (ProgramRun::startProgram): its
// arguments, and what counts as its start being complete.
class ProgramStart
{
public:
    ProgramStart(const QStringList &args = {}) : m_args(args) {}

    // Without "--noQuitConfirm" (the arguments as they stand): closing asks
    // what the operator is asked.
    ProgramStart &asking()
    {
        m_asksOnQuit = true;
        return *this;
    }
    // The X display the program draws on, and its server's process (whose
    // work is the program's drawing); by default the test's own.
    ProgramStart &onDisplay(const QString &name, qint64 serverPid)
    {
        m_display = name;
        m_displayPid = serverPid;
        return *this;
    }
    ProgramStart &withEnvironment(const QString &name, const QString &value)
    {
        m_environment.insert(name, value);
        return *this;
    }
    // Without that variable of the test's environment.
    ProgramStart &withoutEnvironment(const QString &name)
    {
        m_environment.insert(name, QString());
        return *this;
    }
    // Its error output kept for the test (readAllStandardError) rather than
    // passed into the test's own.
    ProgramStart &keepingErrors()
    {
        m_keepErrors = true;
        return *this;
    }
    // The start is complete once the log has one more line with this text
    // than before the start.
    ProgramStart &readyAt(const QString &logLine)
    {
        m_readyLine = logLine;
        return *this;
    }
    // What the start asks (a question before the main window) answered by
    // the test once the process runs, before the wait for the log's line:
    // an empty text when it was answered, else why not.
    ProgramStart &answering(const std::function<QString()> &answer)
    {
        m_answer = answer;
        return *this;
    }
    // And its main window (a window whose title holds titlePart) is on the
    // screen.
    ProgramStart &withWindow(const QString &titlePart = QStringLiteral("KORBO 2"))
    {
        m_window = titlePart;
        return *this;
    }
    // And its OSC addresses answer: the window's addresses answer once its
    // start is complete, which the log does not tell.
    ProgramStart &untilOscAnswers()
    {
        m_oscAnswers = true;
        return *this;
    }
    // Another copy of the program (an installed one) in place of the
    // build's own.
    ProgramStart &ofProgram(const QString &path)
    {
        m_program = path;
        return *this;
    }
    // Runs without the OSC input port of the test's own (a mode of the
    // program that opens none, or a test of the port's setting).
    ProgramStart &withoutOwnOscPort()
    {
        m_ownOscPort = false;
        return *this;
    }

    QStringList m_args;
    QString m_program; // empty: ProgramRun::program()
    bool m_asksOnQuit = false;
    QString m_display;
    qint64 m_displayPid = ProgressWait::displayServerPid();
    QMap<QString, QString> m_environment; // a null value: removed
    bool m_keepErrors = false;
    QString m_readyLine;
    std::function<QString()> m_answer;
    QString m_window;
    bool m_oscAnswers = false;
    bool m_ownOscPort = true;
};

// Runs the real program in temporary XDG folders (the environment passes to
// the children) and reads its log and settings. Every test that starts the
// program starts it through startProgram: its folders, its display, an OSC
// input port of the test's own and the waits for its start are here once.
class ProgramRun
{
public:
    // Its waits follow the program's progress, which may take longer on a
    // busy machine than QtTest's watchdog allows a test function.
    ProgramRun()
    {
        ProgressWait::allowLongTestFunctions();
        m_releaseOscPort.setInterval(ProgressWait::PollMs);
        QObject::connect(&m_releaseOscPort, &QTimer::timeout, [this] { releaseOscPortOnceBound(); });
    }
    virtual ~ProgramRun() = default;
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    static QString program()
    {
        return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../Korbo2Vuze");
    }

    QString logPath() const
    {
        return m_xdg.dataHome() + "/SAFFRELL/Korbo2Vuze/korbo2_log.txt";
    }

    QString log() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static QVariant setting(const QString &key)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        return s.value(key);
    }

    // Starts program as `how` says, in this run's folders, with the OSC input
    // port of the test's own (oscPort()), and waits, for as long as the
    // program and its display work towards it, until its start is complete.
    // False, with the reason in startFailure(), when it is not.
    bool startProgram(RunningProgram &program, const ProgramStart &how = {});
    QString startFailure() const { return m_startFailure; }

    // Holds a port on which no other socket of this machine is bound, the
    // one the program had before when it is still free: from when it goes
    // into the settings until the program has bound it, no other program
    // (another test's bind to any free port) can take it. The hold shares
    // the port, as the program's own socket does, so that the program can
    // bind it beside the hold.
    // startProgram takes it itself; a test that needs the port before the
    // start takes it here.
    bool holdOscPort()
    {
        if (m_oscHold && m_oscHold->state() == QAbstractSocket::BoundState)
            return true;
        quint16 wanted = m_oscPort;
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_oscHold = std::make_unique<QUdpSocket>();
            if (m_oscHold->bind(QHostAddress::Any, wanted,
                                QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
                && socketsOnPort(m_oscHold->localPort()) == 1) {
                m_oscPort = m_oscHold->localPort();
                QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
                settings.setValue("OSCINPUTPORT", m_oscPort);
                settings.sync();
                return true;
            }
            wanted = 0;
        }
        m_oscHold.reset();
        return false;
    }
    // The OSC input port the program was given, 0 before the first start.
    quint16 oscPort() const { return m_oscPort; }
    // The operator's documents folder (where the program makes its sketch
    // folder) inside this run's folders rather than the user's own; true
    // once the settings say so. Before the start.
    bool useOwnDocumentsFolder()
    {
        const QString documents = m_xdg.root() + QStringLiteral("/Docs");
        QFile dirs(m_xdg.configHome() + QStringLiteral("/user-dirs.dirs"));
        const QByteArray line = "XDG_DOCUMENTS_DIR=\"" + documents.toLocal8Bit() + "\"\n";
        return QDir().mkpath(documents) && dirs.open(QIODevice::WriteOnly) && dirs.write(line) == line.size();
    }

    // liblo's oscsend, an OSC sender independent of the program's own
    // code; empty when it is not installed.
    static QString oscsend() { return QStandardPaths::findExecutable(QStringLiteral("oscsend")); }
    // Sends a message ("/address" [types values...]) to the program's OSC
    // input port; true when oscsend sent it.
    bool sendOsc(const QStringList &message)
    {
        // The hold lets the port go first, once the program has it.
        if (m_oscHold)
            releaseOscPortOnceBound();
        const QString sender = oscsend();
        return !sender.isEmpty() && m_oscPort
            && QProcess::execute(sender, QStringList{QStringLiteral("127.0.0.1"), QString::number(m_oscPort)} + message)
            == 0;
    }
    // Sends the message again and again until the log has one more line
    // with text than before, for as long as the program works towards it:
    // what arrives before the program's addresses answer is dropped.
    bool sendOscUntilLogged(const QProcess &process, const QStringList &message, const QString &line,
                            qint64 displayPid = ProgressWait::displayServerPid())
    {
        const int before = log().count(line);
        return waitForProgram(
            process,
            [&] {
                sendOsc(message);
                return ProgressWait::waitFor([&] { return log().count(line) > before; }, 500);
            },
            displayPid);
    }

    // Waits until done() holds, for as long as the program (and the display
    // server of that process id) works towards it (ProgressWait): gives up
    // once it has had no processor time for a long time or has ended, or at
    // a bound only a program at work without end reaches.
    static bool waitForProgram(const QProcess &program, const std::function<bool()> &done, qint64 displayPid = 0)
    {
        return ProgressWait::waitWhileProgressing(done,
                                                  ProgressWait::processorTimeOf({program.processId(), displayPid}));
    }
    // Waits until the log holds `count` lines containing text, for as long
    // as the program works towards it (ProgressWait): its processor time,
    // its display's, or its log grows.
    bool waitForLog(const QString &text, int count, const QProcess &program, qint64 displayPid = 0)
    {
        const auto cpu = ProgressWait::processorTimeOf({program.processId(), displayPid});
        return ProgressWait::waitWhileProgressing([&] { return log().count(text) >= count; },
                                                  [&] {
                                                      const qint64 ticks = cpu();
                                                      return ticks < 0 ? ticks : ticks + QFileInfo(logPath()).size();
                                                  });
    }
    // Waits until the program has ended, for as long as it (or the display
    // server of that process id) is at work (ProgressWait).
    static bool waitForEnd(QProcess &process, qint64 displayPid = 0)
    {
        ProgressWait::waitWhileProgressing(
            [&] {
                process.waitForFinished(10);
                return process.state() == QProcess::NotRunning;
            },
            ProgressWait::processorTimeOf({process.processId(), displayPid}));
        // Ended a moment ago: collected here.
        return process.state() == QProcess::NotRunning || process.waitForFinished(10000);
    }

    static void stop(QProcess &p)
    {
        p.terminate(); // SIGTERM: the program closes its window and shuts down in order
        QVERIFY(waitForEnd(p));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    // A file's bytes; empty when it cannot be read.
    static QByteArray readFileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // True once the process is stopped (SIGSTOP taken), as /proc reports it.
    static bool isStopped(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ...": the name may hold blanks and parentheses.
        const int close = line.lastIndexOf(')');
        return close > 0 && line.mid(close + 2, 1) == "T";
    }

    // True while the X display of the test shows a top-level window whose
    // title holds titlePart (the X server's list, through xwininfo).
    static bool windowShown(const QString &titlePart)
    {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        if (!ProgressWait::waitForEnd(tree))
            return false;
        const QString text = QString::fromLocal8Bit(tree.readAllStandardOutput());
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const int open = line.indexOf(QLatin1Char('"'));
            const int close = line.indexOf(QLatin1Char('"'), open + 1);
            if (open >= 0 && close > open && line.mid(open + 1, close - open - 1).contains(titlePart))
                return true;
        }
        return false;
    }

    TempXdg m_xdg;

protected:
    // Waits until the program's main window (how.m_window) is on the
    // screen; false, with the reason in m_startFailure, when it is not.
    // A fixture on a display of its own finds the window there (and places
    // it).
    virtual bool waitForMainWindow(RunningProgram &program, const ProgramStart &how);

    QString m_startFailure;

private:
    // The UDP sockets (IPv4 and IPv6) bound to port on this machine.
    static int socketsOnPort(quint16 port)
    {
        int count = 0;
        for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = file.readAll().split('\n');
            // "sl local_address rem_address ...", the address as HEX:PORT.
            for (int i = 1; i < lines.size(); ++i) {
                const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
                if (fields.size() < 2)
                    continue;
                const int colon = fields.at(1).lastIndexOf(':');
                bool ok = false;
                if (colon >= 0 && fields.at(1).mid(colon + 1).toUInt(&ok, 16) == port && ok)
                    ++count;
            }
        }
        return count;
    }

    // The hold lets the port go once the program has bound it (its log
    // says it listens; a bind that failed for another reason is tried again
    // by the program on its own) or has ended: datagrams for the port must
    // reach the program alone.
    void releaseOscPortOnceBound()
    {
        const QString text = log();
        const bool listens = text.count(listenLine()) > m_listensBefore;
        if (listens || ProgressWait::processorTicks(m_watchedPid) < 0) {
            m_oscHold.reset();
            m_releaseOscPort.stop();
        }
    }
    QString listenLine() const { return QStringLiteral("OSC listining is started on  %1  port").arg(m_oscPort); }

    quint16 m_oscPort = 0;
    std::unique_ptr<QUdpSocket> m_oscHold;
    QTimer m_releaseOscPort;
    int m_listensBefore = 0;
    qint64 m_watchedPid = 0;
};

// A program a test started (ProgramRun::startProgram): ended by SIGTERM
// through stop(), killed if the test leaves it running.
class RunningProgram
{
public:
    QProcess process;

    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // SIGTERM, as the system stops it; true when it ended with 0.
    bool stop()
    {
        process.terminate();
        return waitForEnd() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // Waits, as ProgramRun::waitForEnd, until the program has ended.
    bool waitForEnd() { return ProgramRun::waitForEnd(process, m_displayPid); }
    // Waits, as ProgramRun::waitForProgram, until done() holds.
    bool waitFor(const std::function<bool()> &done) const
    {
        return ProgramRun::waitForProgram(process, done, m_displayPid);
    }

private:
    qint64 m_displayPid = 0;
    friend class ProgramRun;
};

inline bool ProgramRun::startProgram(RunningProgram &program, const ProgramStart &how)
{
    m_startFailure.clear();
    auto fail = [this](const QString &why) {
        m_startFailure = why;
        return false;
    };
    const QString executable = how.m_program.isEmpty() ? ProgramRun::program() : how.m_program;
    if (!QFileInfo(executable).isExecutable())
        return fail(QStringLiteral("no program at %1").arg(executable));
    if (how.m_ownOscPort && !holdOscPort())
        return fail(QStringLiteral("no UDP port is free for the program's OSC input"));

    // The folders (TempXdg) pass in the environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!how.m_display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), how.m_display);
    for (auto it = how.m_environment.cbegin(); it != how.m_environment.cend(); ++it) {
        if (it.value().isNull())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    program.process.setProcessEnvironment(environment);
    program.process.setProcessChannelMode(how.m_keepErrors ? QProcess::SeparateChannels
                                                           : QProcess::ForwardedErrorChannel);
    program.m_displayPid = how.m_displayPid;

    const QString before = log();
    const int readyBefore = how.m_readyLine.isEmpty() ? 0 : before.count(how.m_readyLine);
    m_listensBefore = before.count(listenLine());
    program.process.start(executable,
                          (how.m_asksOnQuit ? QStringList{} : QStringList{QStringLiteral("--noQuitConfirm")})
                              + how.m_args);
    if (!ProgressWait::waitForStart(program.process))
        return fail(QStringLiteral("the program did not start: %1").arg(program.process.errorString()));
    m_watchedPid = program.process.processId();
    if (m_oscHold)
        m_releaseOscPort.start();

    if (how.m_answer) {
        const QString why = how.m_answer();
        if (!why.isEmpty())
            return fail(why);
    }
    if (!how.m_readyLine.isEmpty()
        && !waitForLog(how.m_readyLine, readyBefore + 1, program.process, program.m_displayPid))
        return fail(QStringLiteral("the log did not show \"%1\":\n%2").arg(how.m_readyLine, log().right(2000)));
    if (!how.m_window.isEmpty() && !waitForMainWindow(program, how))
        return false;
    if (how.m_oscAnswers) {
        // Its own check: no datagram may go to the hold instead.
        if (!program.waitFor([&] {
                releaseOscPortOnceBound();
                return !m_oscHold;
            }))
            return fail(QStringLiteral("the program did not bind its OSC port %1:\n%2").arg(m_oscPort).arg(log().right(2000)));
        if (oscsend().isEmpty())
            return fail(QStringLiteral("oscsend (liblo-tools) is not installed: run tools/setup"));
        if (!sendOscUntilLogged(program.process, {QStringLiteral("/korbo/debugmode")},
                                QStringLiteral("Debug mode logging ON"), program.m_displayPid))
            return fail(QStringLiteral("the program's OSC addresses did not answer:\n%1").arg(log().right(2000)));
    }
    return true;
}

inline bool ProgramRun::waitForMainWindow(RunningProgram &program, const ProgramStart &how)
{
    if (program.waitFor([&] { return windowShown(how.m_window); }))
        return true;
    m_startFailure = QStringLiteral("no window \"%1\" on the display").arg(how.m_window);
    return false;
}

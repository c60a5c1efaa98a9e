#pragma once

#include "tests/support/ProgressWait.h"
#include "tests/support/TempXdg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QUdpSocket>
#include <QtTest/QtTest>

// Runs the real program in temporary XDG folders (the environment passes to
// the children) and reads its log and settings.
class ProgramRun
{
public:
    // Its waits follow the program's progress, which may take longer on a
    // busy machine than QtTest's watchdog allows a test function.
    ProgramRun() { ProgressWait::allowLongTestFunctions(); }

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

    static void start(QProcess &p, const QStringList &args)
    {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), args);
        QVERIFY(ProgressWait::waitForStart(p));
    }

    // Waits until done() holds, for as long as the program works towards it
    // (ProgressWait): gives up once it has had no processor time for a long
    // time or has ended, or at a bound only a program at work without end
    // reaches.
    static bool waitForProgram(const QProcess &program, const std::function<bool()> &done)
    {
        return ProgressWait::waitWhileProgressing(done, ProgressWait::processorTimeOf({program.processId()}));
    }
    // Waits until the log holds `count` lines containing text, for as long
    // as the program works towards it (ProgressWait): its processor time or
    // its log grows.
    bool waitForLog(const QString &text, int count, const QProcess &program)
    {
        const auto cpu = ProgressWait::processorTimeOf({program.processId()});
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

    // Gives the program an OSC port of the test's own: other programs may
    // hold the default.
    static void useOwnOscPort()
    {
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.setValue("OSCINPUTPORT", probe.localPort());
    }

    TempXdg m_xdg;
};

// A program a test started with "--noQuitConfirm" (unless asksOnQuit):
// ended by SIGTERM through stop(), killed if the test leaves it running.
struct RunningProgram
{
    QProcess process;
    // Without "--noQuitConfirm": closing asks what the operator is asked.
    bool asksOnQuit = false;
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void start(const QStringList &args)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(ProgramRun::program(),
                      (asksOnQuit ? QStringList{} : QStringList{QStringLiteral("--noQuitConfirm")}) + args);
    }
    // SIGTERM, as the system stops it; true when it ended with 0.
    bool stop()
    {
        process.terminate();
        return waitForEnd() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // Waits, as ProgramRun::waitForEnd, until the program has ended.
    bool waitForEnd(qint64 displayPid = 0) { return ProgramRun::waitForEnd(process, displayPid); }
};

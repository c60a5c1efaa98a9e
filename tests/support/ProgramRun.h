#pragma once

#include "tests/support/TempXdg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QUdpSocket>
#include <QtTest/QtTest>

// Runs the real program in temporary XDG folders (the environment passes to
// the children) and reads its log and settings.
class ProgramRun
{
public:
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
        QVERIFY(p.waitForStarted(10000));
    }

    // Waits until the log holds `count` lines containing text.
    bool waitForLog(const QString &text, int count = 1, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (log().count(text) >= count)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    static void stop(QProcess &p)
    {
        p.terminate(); // SIGTERM: the program closes its window and shuts down in order
        QVERIFY(p.waitForFinished(20000));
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
        QElapsedTimer t;
        t.start();
        while (process.state() != QProcess::NotRunning && t.elapsed() < 30000) {
            QCoreApplication::processEvents();
            process.waitForFinished(20);
        }
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

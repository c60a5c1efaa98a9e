#pragma once

#include "render/OutputProjectLink.h"
#include "tests/support/FramePattern.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/ProgressWait.h"
#include "tests/support/TestMain.h"

#include "app/WorkContext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QtTest/QtTest>

#include <cstdio>
#include <functional>

// Two-process tests of the NDI and Spout outputs: the test executable runs
// again as a child ("<mode> <width> <height> <seed> <caption>") that sends a
// pattern picture through an output destination every few milliseconds
// until it is killed, and prints "ready" once it sends.
namespace OutputChild {

class Link : public OutputProjectLink
{
public:
    QSize size;
    QString caption;
    QSize targetSize() const override { return size; }
    QString projectCaption() const override { return caption; }
};

// The child's main: makeDestination builds the output over the link and the
// pattern framebuffer; it is activated and rendered until the process ends.
template <typename Destination>
int run(const QStringList &args)
{
    if (args.size() < 6)
        return 2;
    GlTestContext gl;
    if (!gl.isValid())
        return 3;
    WorkContext context;
    context.setGlReady(true);
    Link link;
    link.size = QSize(args[2].toInt(), args[3].toInt());
    link.caption = args[5];
    auto fbo = FramePattern::framebuffer(link.size.width(), link.size.height(), args[4].toInt());
    Destination destination(&context, &link, [&] { return fbo.get(); });
    destination.activate();
    if (!destination.isActive())
        return 4;
    // A texture-sharing sender is made by the first frame.
    destination.renderFrame();
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    for (;;) {
        destination.renderFrame();
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// The parent's handle on a child; kills it when it goes.
struct Process
{
    QProcess process;

    bool start(const QString &mode, int width, int height, int seed, const QString &caption)
    {
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(),
                      {mode, QString::number(width), QString::number(height), QString::number(seed), caption});
        if (!ProgressWait::waitForStart(process))
            return false;
        // For as long as the child (or the display it draws on) is at work
        // towards its first frame: a busy machine may take long.
        ProgressWait::waitWhileProgressing(
            [&] { return process.canReadLine() || process.state() != QProcess::Running; },
            ProgressWait::processorTimeOf(QList<qint64>{process.processId()} + ProgressWait::displayServers()));
        return process.readLine().trimmed() == "ready";
    }
    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    ~Process() { kill(); }
};

// Polls check while the event loop runs, up to timeoutMs on a quiet machine
// (ProgressWait::waitFor: longer on a busy one).
inline bool waitFor(const std::function<bool()> &check, int timeoutMs = 20000)
{
    return ProgressWait::waitFor(check, timeoutMs);
}

// The main of a two-process test, with the program's contexts: the process
// runs as the child when its first argument is `mode`, else it runs the test
// object.
template <typename Destination, typename Test>
int testMain(int argc, char *argv[], const QString &mode)
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramContexts();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == mode)
        return run<Destination>(args);
    Test tc;
    return QTest::qExec(&tc, argc, argv);
}

} // namespace OutputChild

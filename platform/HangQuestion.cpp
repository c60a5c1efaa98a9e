#include "platform/HangQuestion.h"

#include "platform/TiedProcess.h"

#include <QDebug>
#include <QMutex>
#include <QProcess>

namespace HangQuestion {

namespace {
QMutex g_programMutex;
Program g_program; // guarded by g_programMutex
} // namespace

void setDefaultProgram(const Program &program)
{
    QMutexLocker lock(&g_programMutex);
    g_program = program;
}

Program defaultProgram()
{
    QMutexLocker lock(&g_programMutex);
    return g_program;
}

bool ask(const Program &program, const QString &title, const QString &text, const std::atomic<bool> *cancel)
{
    if (program.path.isEmpty())
        return false;
    // The question goes with the program: an end forced while it is open
    // (a second termination signal, a kill) takes it off the screen too.
    TiedProcess asker;
    asker.setProcessChannelMode(QProcess::ForwardedChannels);
    asker.start(program.path, program.arguments + QStringList{title, text});
    if (!asker.waitForStarted(10000)) {
        qWarning() << "The hang question could not be shown:" << asker.errorString();
        return false;
    }
    while (!asker.waitForFinished(100)) {
        if (asker.state() == QProcess::NotRunning)
            break;
        if (cancel && cancel->load()) {
            asker.kill();
            asker.waitForFinished(2000);
            return false;
        }
    }
    return asker.exitStatus() == QProcess::NormalExit && asker.exitCode() == 0;
}

} // namespace HangQuestion

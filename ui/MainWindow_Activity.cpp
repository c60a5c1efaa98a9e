// The activity timer (the program's pulse every 500 ms) and the observer
// link it feeds.
#include "ui/MainWindow.h"

#include "app/ActivityHeartbeat.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "platform/KeepAwake.h"
#include "render/AreaDestination.h"
#include "render/VSyncBasedClockController.h"
#include "widgets/ButtonWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSharedMemory>

#include <cmath>
#include <cstring>

namespace {

// Ticks since the last keep-awake request (GUI thread only).
int g_keepAwakeTicks = 0;

constexpr int KeepAwakeEvery = 600;
constexpr std::int64_t RepaintAfterUs = 333000;
constexpr std::int64_t ResetRateAfterUs = 1000000;

bool noRate(double rate)
{
    return std::fabs(rate) < 1e-12 || std::isnan(rate) || std::isinf(rate);
}

} // namespace

int MainWindow::keepAwakeTicks()
{
    return g_keepAwakeTicks;
}

void MainWindow::ActivityTimerCallback()
{
    // 1. The first request goes 602 ticks (about five minutes) after start;
    // the inhibit then holds, later requests only check it.
    if (g_keepAwakeTicks <= KeepAwakeEvery) {
        ++g_keepAwakeTicks;
    } else {
        KeepAwake::request();
        g_keepAwakeTicks = 0;
    }

    // 2. The hang watchdog sees the GUI thread alive.
    activityHeartbeat().fetch_add(1, std::memory_order_relaxed);

    // 3. The rate the operator sees: the output's vertical blanks while an
    // output shows, else the project frames.
    PerformanceCounter &vsync = m_context->counter(WorkContext::ScreenWaitVSync);
    PerformanceCounter &project = m_context->counter(WorkContext::ProjectRender);
    AreaDestination *current = m_context->currentDestination();
    double rate = 0.0;
    if (current && current->isActive())
        rate = vsync.rate();
    if (noRate(rate))
        rate = project.rate();

    // 4.
    if (auto *label = qobject_cast<ButtonWidget *>(m_context->fpsLabel())) {
        label->setText(noRate(rate) ? QStringLiteral("FPS: --")
                                    : QStringLiteral("FPS: %1").arg(rate, 2, 'f', 2, QLatin1Char(' ')));
    }

    // 5.
    if (m_context->statisticsWindow() && m_context->statisticsWindow()->isVisible())
        m_context->updateTechInfo();

    // 6. and 7.
    ++m_observerBlock.heartbeat;
    m_observerBlock.framesPerSecond = float(rate);
    bool written = false;
    if (m_observerMemory && m_observerMemory->lock()) {
        if (m_observerMemory->isAttached() && m_observerMemory->data()
            && m_observerMemory->size() >= int(sizeof(ObserverBlock))) {
            std::memcpy(m_observerMemory->data(), &m_observerBlock, sizeof(ObserverBlock));
            written = true;
        }
        m_observerMemory->unlock();
    }
    if (!written) {
        qCWarning(lcMsg) << "Shared memory for Observer is disapear, try to recreate...";
        createObserverMemory();
    }

    // 8. Stalled views: the canvas repaints, the output loop is asked for a
    // frame; rates of counters that stopped are forgotten.
    if (m_context->counter(WorkContext::CanvasRender).timeSinceLastStopUs() > RepaintAfterUs)
        m_context->updateCanvas();
    const std::int64_t projectIdleUs = project.timeSinceLastStopUs();
    if (projectIdleUs > RepaintAfterUs) {
        if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
            loop->requestFrame();
    }
    if (projectIdleUs > ResetRateAfterUs)
        project.clearRate();
    if (vsync.timeSinceLastStopUs() > ResetRateAfterUs)
        vsync.clearRate();
}

void MainWindow::createObserverMemory()
{
    if (!m_observerMemory)
        return;
    const QString file = m_project ? m_project->loadedFileName() : QString();
    // A project without a file of its own names its folder; it has no path.
    const QString path = (m_project && m_project->untitled()) ? QString() : file;
    setObserverPath(m_observerBlock, path);
    m_observerBlock.heartbeat = 0;
    m_observerBlock.framesPerSecond = 20.0f;
    m_observerBlock.version = ObserverBlock::FormatVersion;

    m_observerMemory->setKey(observerKey(path));
    bool mapped = m_observerMemory->create(int(sizeof(ObserverBlock)), QSharedMemory::ReadWrite);
    if (!mapped) {
        qCWarning(lcMsg) << "Create a shared memory object for the observer is failed. Already created? try to "
                            "attach...";
        mapped = m_observerMemory->attach(QSharedMemory::ReadWrite);
    }
    // A segment made by someone else may be smaller than the block.
    if (!mapped || m_observerMemory->size() < int(sizeof(ObserverBlock)))
        return;
    if (m_observerMemory->lock()) {
        std::memcpy(m_observerMemory->data(), &m_observerBlock, sizeof(ObserverBlock));
        m_observerMemory->unlock();
    }
}

// The observer is another maker's program: started when it is there, never
// required.
void MainWindow::launchObserver(const QString &param)
{
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    const QString program = folder + QDir::separator() + QStringLiteral("KorboObserver");
    // No shell: the path is handed over as it is, with the one argument.
    if (!QProcess::startDetached(program, QStringList{param}, folder))
        qCWarning(lcMsg).noquote() << "Can not start KorboObserver:" << QStringLiteral("\"%1\"").arg(program);
}

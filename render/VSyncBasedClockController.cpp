#include "render/VSyncBasedClockController.h"

#include "render/AreaDestination.h"
#include "render/FrameTiming.h"
#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/SyncGenerator.h"
#include "render/VSyncBasedClock.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "platform/DisplayLoss.h"
#include "render/RenderLockTurn.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRecursiveMutex>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace {

VSyncBasedClockController *g_controller = nullptr;

std::function<bool()> &nvidiaProbe()
{
    static std::function<bool()> probe;
    return probe;
}

constexpr int idleWaitMs = 16;
// Only bounds the delay of a resume whose wake came just before the wait.
constexpr int parkedWaitMs = 20;
constexpr int suspendedSleepMs = 10;
// How long the loop tries the render lock before it lets its context go
// without it (the GUI thread may hold the lock while it waits for a park).
constexpr int releaseLockWaitMs = 200;
// The longest the loop holds back between two frames while other threads
// wait for the render lock for their GL work.
constexpr int turnWaitMs = 20;
constexpr int startupSettleMs = 500;
constexpr double baseClockRateHz = 150.0;

} // namespace

VSyncBasedClockController::VSyncBasedClockController(WorkContext *context, QObject *parent)
    : QThread(parent)
    , m_context(context)
    , m_defaultLink(std::make_unique<OutputProjectLink>())
    , m_link(m_defaultLink.get())
    , m_forceFps(SettingsStore::instance()->value(QStringLiteral("FORCEFPS"), false).toBool())
{
    setObjectName(QStringLiteral("ClckCtrl"));
    setProperty("log_thread_name", QStringLiteral("ClckCtrl"));

    // The vertical-blank timer of the platform layer is always available
    // here; the fixed sleep remains the method of last resort.
    m_waitMethod = TimerWait;
    if (m_waitMethod == TimerWait) {
        m_waitFunction = [this] { m_vblank.waitForVBlank(); };
        qCDebug(lcMsg) << "Use vertical blank timer method";
    } else {
        m_waitFunction = [] { QThread::msleep(7); };
    }
    m_refreshRate.store(60.0);
    m_waitThresholdMs.store(4);

    m_generator = std::make_unique<SyncGenerator>([this] { doClockTick(); }, m_waitFunction);
}

VSyncBasedClockController::~VSyncBasedClockController()
{
    stopLoop();
    if (m_generator)
        m_generator->stopAndWait();
    m_generator.reset();
    delete m_window;
    m_window = nullptr;
}

VSyncBasedClockController *VSyncBasedClockController::instance()
{
    return g_controller;
}

void VSyncBasedClockController::setProjectLink(OutputProjectLink *link)
{
    m_link = link ? link : m_defaultLink.get();
}

OutputProjectLink *VSyncBasedClockController::projectLink() const
{
    return m_link;
}

QRecursiveMutex *VSyncBasedClockController::renderLock() const
{
    return m_context->renderLock();
}

void VSyncBasedClockController::setNvidiaAdapterProbe(std::function<bool()> probe)
{
    nvidiaProbe() = std::move(probe);
}

void VSyncBasedClockController::createWindow()
{
    QScreen *screen = nullptr;
    if (QWidget *mainWindow = m_context->mainWindow()) {
        if (QWindow *handle = mainWindow->window()->windowHandle())
            screen = handle->screen();
    }
    createWindow(screen ? screen : QGuiApplication::primaryScreen(), m_context->canvasGLContext());
}

void VSyncBasedClockController::createWindow(QScreen *screen, QOpenGLContext *shareContext)
{
    if (m_window)
        return;
    const bool hasNvidia = nvidiaProbe() ? nvidiaProbe()() : false;
    const bool alternative = SettingsStore::instance()
                                 ->value(QStringLiteral("ALT_VSYNC_WAIT_METHOD"),
                                         hasNvidia && m_waitMethod != SleepWait)
                                 .toBool();
    m_simpleSwap = !alternative;
    if (m_simpleSwap)
        qCDebug(lcMsg) << "Use vsync wait method based on the simple swapbuffers";
    else
        qCDebug(lcMsg).noquote() << "Use vsync wait method based on alternative method: "
                                 << m_waitMethod;

    m_window = new ScreenWindow2(this, screen, shareContext, m_simpleSwap);
    m_window->create();
    // Queued: the window changes visibility while it re-creates its native
    // surface with the loop's lock held.
    connect(m_window, &QWindow::screenChanged, this, &VSyncBasedClockController::screenChanged,
            Qt::QueuedConnection);
    connect(m_window, &QWindow::visibleChanged, this, &VSyncBasedClockController::screenChanged,
            Qt::QueuedConnection);
    if (!isRunning()) {
        // Set here, not in run(): a stop that comes before the thread gets
        // going must not be overwritten, or the loop would wait for a GUI
        // thread that is itself waiting for the loop to end.
        m_running.store(true);
        start(QThread::TimeCriticalPriority);
    }
    screenChanged();
}

void VSyncBasedClockController::pause()
{
    if (!isRunning())
        return;
    // Asked for even when the loop already counts as parked: just after a
    // resume it may not have left its park yet, and while it starts it does
    // not hold its lock yet. Either way it stays parked once it looks, so a
    // caller that goes on to take the loop's lock never meets a running loop.
    m_pauseRequested.store(true);
    QMutexLocker lock(&m_loopMutex);
    while (!m_parked.load() && isRunning() && m_running.load()) {
        m_loopCondition.wakeAll();
        lock.unlock();
        QThread::msleep(2);
        lock.relock();
    }
}

void VSyncBasedClockController::resume()
{
    // Never takes the loop's lock: a loop asked for a frame on every pass
    // never waits, and would hold it for ever. A wake lost between the
    // loop's check and its wait is covered by its bounded parked wait.
    if (!m_pauseRequested.exchange(false))
        return;
    m_loopCondition.wakeAll();
}

void VSyncBasedClockController::requestFrame()
{
    m_frameRequested.store(true);
    // No lock: any thread may ask, the loop among them; a missed wake is
    // covered by the loop's bounded idle wait.
    if (!m_parked.load())
        m_loopCondition.wakeAll();
}

void VSyncBasedClockController::stopLoop()
{
    // Cleared before the lock is taken: a loop asked for a frame on every
    // tick never waits, so it lets its lock go only once it has seen this.
    m_running.store(false);
    {
        QMutexLocker lock(&m_loopMutex);
        m_loopCondition.wakeAll();
    }
    wait();
}

bool VSyncBasedClockController::stopLoopWithin(int waitMs)
{
    m_running.store(false);
    if (m_loopMutex.tryLock(waitMs)) {
        m_loopCondition.wakeAll();
        m_loopMutex.unlock();
    }
    return wait(QDeadlineTimer(waitMs));
}

bool VSyncBasedClockController::addFrameHook(QObject *receiver, const char *signature)
{
    if (!receiver || !signature)
        return false;
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const int index = receiver->metaObject()->indexOfMethod(normalized.constData());
    if (index < 0) {
        qCWarning(lcMsg) << "Frame hook not found:" << normalized << "in"
                         << receiver->metaObject()->className();
        return false;
    }
    QMutexLocker lock(renderLock());
    m_hooks.append(FrameHook{receiver, index});
    return true;
}

void VSyncBasedClockController::removeFrameHook(QObject *receiver, const char *signature)
{
    if (!receiver || !signature)
        return;
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const int index = receiver->metaObject()->indexOfMethod(normalized.constData());
    QMutexLocker lock(renderLock());
    m_hooks.erase(std::remove_if(m_hooks.begin(), m_hooks.end(),
                                 [&](const FrameHook &h) {
                                     return h.receiver == receiver && h.methodIndex == index;
                                 }),
                  m_hooks.end());
}

VSyncBasedClock *VSyncBasedClockController::createClock()
{
    auto *clock = new VSyncBasedClock;
    clock->setBaseRate(baseClockRateHz);
    clock->setBeforeDestroy([list = m_clockList](VSyncBasedClock *gone) {
        QMutexLocker lock(&list->mutex);
        list->clocks.removeAll(gone);
    });
    QMutexLocker lock(&m_clockList->mutex);
    m_clockList->clocks.append(clock);
    return clock;
}

int VSyncBasedClockController::clockCount() const
{
    QMutexLocker lock(&m_clockList->mutex);
    return m_clockList->clocks.size();
}

void VSyncBasedClockController::screenChanged()
{
    if (!m_window)
        return;
    QScreen *screen = m_window->screen();
    const double screenRate = screen ? screen->refreshRate() : 0.0;
    qCDebug(lcMsg) << "ClockController::screenChanged:" << (screen ? screen->geometry() : QRect());
    pause();
    // The vertical-blank timer follows the screen (a rate it cannot use
    // counts as 60 there).
    m_vblank.setRefreshRate(screenRate);
    applyRefreshRate(screenRate);
    m_context->counter(WorkContext::FinishRender).resetStatistics();
    resume();
}

void VSyncBasedClockController::applyRefreshRate(double hz)
{
    const FrameTiming timing = FrameTiming::forRate(hz);
    if (timing.refreshRateHz == m_refreshRate.load())
        return;
    m_refreshRate.store(timing.refreshRateHz);
    m_waitThresholdMs.store(timing.waitThresholdMs);
    {
        QMutexLocker lock(&m_clockList->mutex);
        for (VSyncBasedClock *clock : qAsConst(m_clockList->clocks))
            clock->setBaseRate(baseClockRateHz);
    }
    qCDebug(lcMsg) << "Refresh rate for the output screen:" << timing.refreshRateHz;
    emit outputRefreshRateChanged();
}

void VSyncBasedClockController::doClockTick()
{
    QMutexLocker lock(&m_clockList->mutex);
    m_context->counter(WorkContext::BaseClock).addFrameSample(1000.0 / baseClockRateHz);
    for (VSyncBasedClock *clock : qAsConst(m_clockList->clocks)) {
        if (clock->isRunning())
            clock->doTick();
    }
}

void VSyncBasedClockController::run()
{
    qCDebug(lcMsg) << "ClockController is started";

    // The native window is re-created once from the GUI thread before the
    // first frame. Not a blocking call: the GUI thread may itself be waiting
    // for this thread to stop.
    auto recreated = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(m_window, [window = m_window, recreated] {
        window->recreateWindow();
        recreated->store(true);
    }, Qt::QueuedConnection);
    while (m_running.load() && !recreated->load())
        QThread::msleep(2);
    for (int ms = 0; ms < startupSettleMs && m_running.load(); ms += 10)
        QThread::msleep(10);

    QOpenGLContext *gl = m_window->glContext();
    QMutexLocker loopLock(&m_loopMutex);
    // Until here the loop counted as parked: pause() must not wait for a loop
    // that is still waiting for the GUI thread. A pause asked for meanwhile
    // holds from the first pass.
    while (m_running.load()) {
        if (m_pauseRequested.load()) {
            // The GUI thread re-creates or destroys the native window only
            // while the loop is parked, so the context lets go of it here.
            releaseContext(gl);
            // Parked until resume() or stopLoop(): no other wake ends it.
            m_parked.store(true);
            while (m_pauseRequested.load() && m_running.load())
                m_loopCondition.wait(&m_loopMutex, parkedWaitMs);
            m_parked.store(false);
            continue;
        }
        m_parked.store(false);
        // The display is gone (a logout): nothing more is drawn to it. Any
        // call into the window system now may meet a connection that is
        // being taken apart; the end stops the loop.
        if (DisplayLoss::lost()) {
            sleepReleasingLoopLock();
            continue;
        }
        if (m_context->isGuiSuspended() || m_link->isLoading() || !gl->isValid()) {
            sleepReleasingLoopLock();
            continue;
        }
        if (!m_forceFps && !m_frameRequested.load()) {
            if (!m_pauseRequested.load())
                m_loopCondition.wait(&m_loopMutex, idleWaitMs);
            emit syncTick();
            continue;
        }
        // The context stays current between frames: releasing it and making
        // it current again costs a round trip to the window system per frame
        // (milliseconds when the machine is busy). Made current again on each
        // frame all the same, which is cheap on the same surface and follows
        // a re-created one.
        bool current = false;
        {
            // A turn asked for between two of the asking thread's tries (a
            // paused movie's picture) comes before the next frame.
            RenderLockTurn::giveAskedTurns();
            QMutexLocker renderLocker(renderLock());
            current = gl->makeCurrent(m_window);
        }
        if (!current) {
            // No output window on screen: an idle pass, which still beats
            // for the animations and clocks.
            releaseContext(gl);
            sleepReleasingLoopLock();
            emit syncTick();
            continue;
        }
        renderOneFrame();
        emit syncTick();
        // The lock is free now: the threads waiting for it go first.
        RenderLockTurn::letWaitersIn(turnWaitMs);
    }

    m_generator->requestStop();
    m_generator->wait(100);
    // Without a display the window's GL objects go with the process.
    if (!DisplayLoss::lost()) {
        QMutexLocker renderLocker(renderLock());
        gl->makeCurrent(m_window);
        m_window->deinitializeGL();
        releaseContext(gl);
    }
    m_parked.store(true);
    loopLock.unlock();
    qCDebug(lcMsg) << "ClockController is finished";
}

void VSyncBasedClockController::releaseContext(QOpenGLContext *gl)
{
    // Letting the context go is a call to a display that may be gone.
    if (QOpenGLContext::currentContext() != gl || DisplayLoss::lost())
        return;
    // Under the render lock (GL work of one thread at a time), but a GUI
    // thread that holds it while it waits for the loop to park must not be
    // kept waiting: past a while the context is let go without it.
    QRecursiveMutex *lock = renderLock();
    const bool locked = lock->try_lock_for(std::chrono::milliseconds(releaseLockWaitMs));
    gl->doneCurrent();
    if (locked)
        lock->unlock();
}

void VSyncBasedClockController::sleepReleasingLoopLock()
{
    // The GUI thread takes the loop's lock to re-create the native window and
    // to park the loop; a sleeping loop must not keep it from them.
    m_loopMutex.unlock();
    QThread::msleep(suspendedSleepMs);
    m_loopMutex.lock();
}

void VSyncBasedClockController::renderOneFrame()
{
    PerformanceCounter &projectRender = m_context->counter(WorkContext::ProjectRender);
    const double periodMs = 1000.0 / m_refreshRate.load();
    {
        QMutexLocker renderLocker(renderLock());
        m_frameRequested.store(false);
        const QList<FrameHook> hooks = m_hooks;
        for (const FrameHook &hook : hooks) {
            if (QObject *receiver = hook.receiver.data())
                receiver->metaObject()->method(hook.methodIndex).invoke(receiver, Qt::DirectConnection);
        }
        m_link->updateSourceLayers();
        projectRender.start();
        m_window->renderFrame();
        renderDestinations();
    }
    projectRender.stop();
    m_context->counter(WorkContext::ScreenRender).addFrameSample(periodMs);

    PerformanceCounter &vsyncWait = m_context->counter(WorkContext::ScreenWaitVSync);
    vsyncWait.start();
    presentFrame();
    vsyncWait.stop();
    m_context->counter(WorkContext::FinishRender).addFrameSample(periodMs);
    m_renderedFrames.fetch_add(1);
}

void VSyncBasedClockController::presentFrame()
{
    QOpenGLContext *gl = m_window->glContext();
    if (m_window->isExposedForRender()) {
        if (!m_simpleSwap
            && m_waitThresholdMs.load()
                   > m_context->counter(WorkContext::ProjectRender).averageMs()) {
            m_waitFunction();
        }
        {
            // A swap flushes the frame in the driver: GL work, under the
            // lock that keeps it to one thread (the wait before it is not).
            QMutexLocker renderLocker(renderLock());
            // Asked again right before the present, the one call of the
            // frame that talks to the display: a frame rendered while the
            // display went is dropped, never handed to a dead connection.
            if (DisplayLoss::lost())
                return;
            gl->swapBuffers(m_window);
        }
        // Swap interval 1 is only a request: where the driver does not hold
        // the swap until the vertical blank, the timer does. Only the
        // frame's timing records and the tick follow the hold, so that the
        // frame goes on time.
        if (m_simpleSwap)
            m_vblank.afterSwap();
        return;
    }
    // A hidden window's swap returns at once; the loop is paced by the wait
    // whatever the method, so it never spins.
    if (m_waitMethod == SleepWait) {
        QMutexLocker renderLocker(renderLock());
        gl->functions()->glFinish();
    }
    m_waitFunction();
}

void VSyncBasedClockController::renderDestinations()
{
    // A network master showing another node's mapping sends nothing.
    if (!m_link->destinationsAllowed())
        return;
    const QList<AreaDestination *> destinations = m_context->outputDestinations();
    for (AreaDestination *destination : destinations)
        destination->renderFrame();
}

VSyncBasedClockController *ensureClockController(WorkContext *context)
{
    if (!g_controller) {
        g_controller = new VSyncBasedClockController(context);
        QObject::connect(context, &QObject::destroyed, [] { destroyClockController(); });
    }
    return g_controller;
}

void destroyClockController()
{
    if (!g_controller)
        return;
    VSyncBasedClockController *controller = g_controller;
    g_controller = nullptr;
    controller->stopLoop();
    delete controller;
}

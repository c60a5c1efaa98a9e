#pragma once

#include "platform/VBlankWait.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class AreaDestination;
class OutputProjectLink;
class QOpenGLContext;
class QRecursiveMutex;
class QScreen;
class ScreenWindow2;
class SyncGenerator;
class VSyncBasedClock;
class WorkContext;

// The output render loop ("ClckCtrl"), one per process and never in agent
// mode. Each pass either renders one frame (frame hooks, slice layers, the
// output window, every destination, then the swap or a vertical-blank wait,
// the timing records) or idles, and then emits syncTick, the heartbeat of
// parameter animation. Frames are rendered on request (requestFrame) unless
// the setting "FORCEFPS" makes every pass render.
class VSyncBasedClockController : public QThread
{
    Q_OBJECT
public:
    // How one vertical blank is waited for.
    enum WaitMethod {
        SleepWait = 0, // a fixed 7 ms sleep
        TimerWait = 1, // the vertical-blank timer of the output screen
    };

    explicit VSyncBasedClockController(WorkContext *context, QObject *parent = nullptr);
    ~VSyncBasedClockController() override;

    // The process-wide controller, or null.
    static VSyncBasedClockController *instance();

    WorkContext *context() const { return m_context; }

    // What the loop and its window read of the project; the base class until
    // the program installs its own. Set before createWindow (GUI thread).
    void setProjectLink(OutputProjectLink *link);
    OutputProjectLink *projectLink() const;

    // Decides the swap behaviour, makes the output window on the main
    // window's screen sharing the canvas context, and starts the loop.
    void createWindow();
    // The same with an explicit screen and context to share (no main window).
    void createWindow(QScreen *screen, QOpenGLContext *shareContext);
    ScreenWindow2 *window() const { return m_window; }

    // GUI thread. pause() returns once the loop is parked; it stays parked
    // until resume() (or a stop), whatever else wakes it. resume() ends the
    // pause in force and does nothing without one; neither waits for a loop
    // that is rendering.
    void pause();
    void resume();
    // Any thread: render one frame on the next pass.
    void requestFrame();
    // Stops the loop after its current pass and waits for it (GUI thread).
    void stopLoop();
    // The same for an end that cannot wait without a bound (the display is
    // gone): true when the loop has ended within waitMs.
    bool stopLoopWithin(int waitMs);

    // Frame hooks run at the start of every frame on the render thread, in
    // registration order, with the render lock held. signature is a method of
    // receiver such as "beginMasterRender()".
    bool addFrameHook(QObject *receiver, const char *signature);
    void removeFrameHook(QObject *receiver, const char *signature);

    // A playback clock for a movie player, ticked by the base clock at
    // 150 Hz; it leaves the clock list by itself when it is destroyed. The
    // caller owns it.
    VSyncBasedClock *createClock();
    int clockCount() const;

    bool isParked() const { return m_parked.load(); }
    bool forceFps() const { return m_forceFps; }
    bool simpleSwap() const { return m_simpleSwap; }
    int waitMethod() const { return m_waitMethod; }
    double refreshRate() const { return m_refreshRate.load(); }
    int waitThresholdMs() const { return m_waitThresholdMs.load(); }
    SyncGenerator *generator() const { return m_generator.get(); }

    // Frames rendered so far (steps through the render lock), for tests and
    // the statistics.
    quint64 renderedFrames() const { return m_renderedFrames.load(); }

    // The render lock of the WorkContext.
    QRecursiveMutex *renderLock() const;
    // The loop's own lock: held for a whole pass except while it waits. The
    // window takes it before it re-creates its native surface.
    QMutex *loopMutex() { return &m_loopMutex; }

    // Whether the system has an NVIDIA adapter, which makes the alternative
    // wait the default of "ALT_VSYNC_WAIT_METHOD". Installed by the program's
    // system information; without it the simple swap is the default.
    static void setNvidiaAdapterProbe(std::function<bool()> probe);

signals:
    void outputRefreshRateChanged();
    void syncTick();

public slots:
    // The output window changed screen or visibility: re-reads the refresh
    // rate and the timing that follows from it (GUI thread).
    void screenChanged();
    void doClockTick();

protected:
    void run() override;

private:
    struct FrameHook
    {
        QPointer<QObject> receiver;
        int methodIndex;
    };

    void releaseContext(QOpenGLContext *gl);
    void sleepReleasingLoopLock();
    void renderOneFrame();
    void presentFrame();
    void renderDestinations();
    void waitForVBlank();
    void applyRefreshRate(double hz);

    WorkContext *const m_context;
    std::unique_ptr<OutputProjectLink> m_defaultLink;
    OutputProjectLink *m_link = nullptr; // set in the GUI thread before the loop starts

    // Guarded by the render lock (the loop copies it each frame).
    QList<FrameHook> m_hooks;

    // The clocks made here. Shared with each clock's before-destroy hook, so
    // that a clock outliving the controller still finds the list it leaves.
    struct ClockList
    {
        QMutex mutex; // guards clocks
        QList<VSyncBasedClock *> clocks;
    };
    const std::shared_ptr<ClockList> m_clockList = std::make_shared<ClockList>();

    // Shared between the GUI thread and the loop.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_pauseRequested{false};
    std::atomic<bool> m_parked{true};
    std::atomic<bool> m_frameRequested{true};
    std::atomic<double> m_refreshRate{60.0};
    std::atomic<int> m_waitThresholdMs{4};
    std::atomic<quint64> m_renderedFrames{0};

    const bool m_forceFps;
    bool m_simpleSwap = true; // set by createWindow before the loop starts
    int m_waitMethod = TimerWait; // fixed at construction

    QMutex m_loopMutex;
    QWaitCondition m_loopCondition;

    VBlankWait m_vblank; // waits on the loop thread; rate set by screenChanged
    std::function<void()> m_waitFunction;
    std::unique_ptr<SyncGenerator> m_generator;
    ScreenWindow2 *m_window = nullptr; // GUI-thread object, owned
};

// Creates the process-wide controller on the first call; deleting the
// WorkContext destroys it.
VSyncBasedClockController *ensureClockController(WorkContext *context);
// Stops the loop, deletes the controller and clears the global.
void destroyClockController();

#pragma once

#include "app/CallInMainFunc.h"
#include "app/DeferredChangeList.h"
#include "app/PerformanceCounter.h"
#include "app/ProjectAccess.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <QVector>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

class AgentDestination;
class AreaDestination;
class AreaIconEngine;
class AreaSource;
class Element;
class KorboOpenGLFunctions;
class MasterRender;
class OSCPort;
class Project;
class ProjectSync;
class QLabel;
class QOpenGLContext;
class QOpenGLWidget;
class QRectF;
class SourcesFactory;
class ToolsController;

// The one hub of the process. main creates it before the main window and
// deletes it after; the headless agent load makes one of its own. It owns only
// its counters, render lock, statistics window, start parameters and the
// deferred-change list; every other pointer is set and owned by someone else.
//
// Threads: the object lives in the GUI thread. The pointers are written during
// set-up in the GUI thread before the threads that read them start. The flags
// read by the render, QML and agent threads are atomic. updateCanvas,
// toolsFocusChanged and callInMainThread may be called from any thread.
class WorkContext : public QObject
{
    Q_OBJECT
public:
    enum Counter {
        CanvasRender,
        ScreenWaitVSync,
        ProjectRender,
        QmlRender,
        QmlPrepare,
        Deck1Decode,
        Deck2Decode,
        Deck1Present,
        Deck2Present,
        FinishRender,
        BaseClock,
        ScreenRender,
        CounterCount
    };

    // Builds a tool window (control system, network settings) for a context.
    using WindowFactory = std::function<QWidget *(WorkContext *)>;

    explicit WorkContext(QObject *parent = nullptr);
    ~WorkContext() override;

    // Queues func to the context's thread (the GUI thread); it runs once from
    // the event loop. Returns whether the call was posted. Any thread.
    bool callInMainThread(CallInMainFunc func);

    // --- performance counters and the render lock
    PerformanceCounter &counter(Counter which) { return *m_counters[which]; }
    const PerformanceCounter &counter(Counter which) const { return *m_counters[which]; }
    PerformanceCounter *counterByName(const QString &name) const;
    // The render lock guards the scene the output loop draws, and it keeps
    // GL work to one thread at a time: every thread that issues GL commands
    // with a context of its own (the output loop, the canvas and the widget
    // compositor in the GUI thread, the sketch render thread, the movie
    // players) does so while holding it. Mesa's llvmpipe reads the
    // framebuffer and scene state of every context of the process whenever
    // one context maps a texture or flushes a frame (an upload, a blit, a
    // swap), without locking the others; GL calls on two threads at once
    // then read state another thread is replacing and fault in the driver.
    // Threads that the GUI thread may wait for only try it, with a bound.
    QRecursiveMutex *renderLock() { return &m_renderLock; }

    // --- the project (its class implements ProjectAccess)
    template <class P>
    void setProject(P *project)
    {
        setProject(project, static_cast<ProjectAccess *>(project));
    }
    void setProject(Project *project, ProjectAccess *access);
    Project *project() const { return m_project; }
    ProjectAccess *projectAccess() const { return m_projectAccess; }
    int nextElementId();
    bool hasSelection() const;
    void setSourceOfSelected(AreaSource *source, int flag = 0);

    // --- windows and views
    QWidget *mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget *w) { m_mainWindow = w; }
    QWidget *canvas() const { return m_canvas; }
    void setCanvas(QWidget *canvas) { m_canvas = canvas; }
    template <class T>
    void setToolsController(T *tools)
    {
        m_toolsController = tools;
        m_toolsObject = tools;
    }
    ToolsController *toolsController() const { return m_toolsController; }
    AreaIconEngine *iconEngine() const { return m_iconEngine; }
    void setIconEngine(AreaIconEngine *e) { m_iconEngine = e; }
    QWidget *fpsLabel() const { return m_fpsLabel; }
    void setFpsLabel(QWidget *w) { m_fpsLabel = w; }
    QLabel *statisticsWindow() const { return m_statisticsWindow; }
    QWidget *controlSystemWindow() const { return m_controlSystemWindow; }
    QWidget *networkSettingsWindow() const { return m_networkSettingsWindow; }
    static void setControlSystemWindowFactory(WindowFactory factory);
    static void setNetworkSettingsWindowFactory(WindowFactory factory);

    // --- OpenGL
    KorboOpenGLFunctions *canvasGLFunctions() const { return m_canvasGLFunctions; }
    void setCanvasGLFunctions(KorboOpenGLFunctions *f) { m_canvasGLFunctions = f; }
    QOpenGLContext *canvasGLContext() const { return m_canvasGLContext; }
    void setCanvasGLContext(QOpenGLContext *c) { m_canvasGLContext = c; }
    QOpenGLWidget *canvasGLWidget() const { return m_canvasGLWidget; }
    void setCanvasGLWidget(QOpenGLWidget *w) { m_canvasGLWidget = w; }
    QOpenGLContext *outputGLContext() const { return m_outputGLContext; }
    void setOutputGLContext(QOpenGLContext *c) { m_outputGLContext = c; }
    MasterRender *canvasRender() const { return m_canvasRender; }
    void setCanvasRender(MasterRender *r) { m_canvasRender = r; }

    // Fixed-function drawing in whatever context is current.
    static void clearTextureToColor(unsigned int texture, int r, int g, int b, int a);
    static void drawTextureRectFromSource(const QRectF &target, unsigned int texture,
                                          const QRectF &textureRect);
    static void drawTextureRect(const QRectF &target, unsigned int texture);

    // --- outputs, sources and ports
    AgentDestination *agentDestination() const { return m_agentDestination; }
    void setAgentDestination(AgentDestination *d) { m_agentDestination = d; }
    AreaDestination *currentDestination() const { return m_currentDestination; }
    void setCurrentDestination(AreaDestination *d) { m_currentDestination = d; }
    QList<AreaDestination *> &outputDestinations() { return m_outputDestinations; }
    SourcesFactory *sourcesFactory() const { return m_sourcesFactory; }
    // The factory's attachedChanged is emitted through a hook made where its
    // class is known (this layer cannot include it).
    template <class F>
    void setSourcesFactory(F *f)
    {
        setSourcesFactory(f, [f] { emit f->attachedChanged(); });
    }
    void setSourcesFactory(std::nullptr_t) { setSourcesFactory(nullptr, {}); }
    void setSourcesFactory(SourcesFactory *f, std::function<void()> attachedChanged);
    OSCPort *oscInputPort() const { return m_oscInputPort; }
    void setOscInputPort(OSCPort *p) { m_oscInputPort = p; }
    // Read by the deck source for sync groups; nothing in the core sets it.
    ProjectSync *projectSync() const { return m_projectSync; }
    void setProjectSync(ProjectSync *s) { m_projectSync = s; }

    // --- start parameters and agent key (GUI thread)
    QMap<QString, QString> &startParameters() { return m_startParameters; }
    QString agentKey() const { return m_agentKey; }
    void setAgentKey(const QString &key) { m_agentKey = key; }

    // --- flags (read by other threads)
    bool isGuiSuspended() const { return m_guiSuspended.load(); }
    // Without a signal: the main window clears it once its panels exist.
    void setGuiSuspended(bool on) { m_guiSuspended.store(on); }
    bool isGlReady() const { return m_glReady.load(); }
    void setGlReady(bool on) { m_glReady.store(on); }
    bool isClosing() const { return m_closing.load(); }
    void setClosing() { m_closing.store(true); }
    // The system asked the program to end (a termination signal): the
    // start-up work still to come stays undone, a project load that has not
    // begun reading is not carried out, and no backup of unsaved work is
    // removed on the way out, so that the next start offers it.
    bool endRequested() const { return m_endRequested.load(); }
    void setEndRequested() { m_endRequested.store(true); }
    bool agentLoadOnce() const { return m_agentLoadOnce.load(); }
    void setAgentLoadOnce(bool on) { m_agentLoadOnce.store(on); }
    std::atomic<bool> &orderChanged() { return m_sceneChanged[0]; }
    std::atomic<bool> &blendChanged() { return m_sceneChanged[1]; }
    std::atomic<bool> &thirdSceneChange() { return m_sceneChanged[2]; }

    // --- values read once from the settings at construction
    bool noMaskCache() const { return m_noMaskCache; }
    bool gpuAccel() const { return m_gpuAccel; }
    int bezierQuality() const { return m_bezierQuality; }
    int frameClockType() const { return m_frameClockType; }
    // Decoder threads per movie: --vcodecThreads, else "VTHREADS", else -1.
    int videoDecoderThreads() const;

    QList<int> pendingElementIds() const { return m_deferred.pendingIds(); }

signals:
    void elementsChanged(QVector<Element *> elms);
    void elementsChanging(QVector<Element *> elms);
    void suspendGUI();
    void resumeGUI();
    void refreshIcons();
    // First thing in the destructor, while every member is still whole:
    // whoever uses the hub from another thread lets go of it here (directly
    // connected), before its render lock and counters go.
    void goingAway();

public slots:
    void updateCanvas();
    // Queues the canvas's "refresh": its cached points are rebuilt before the
    // repaint (an item's geometry changed). Safe from any thread.
    void refreshCanvas();
    void toolsFocusChanged();
    void updatePreview();
    void toCanvasGLContext();
    void callInMainThreadSlot(CallInMainFunc func);
    void doSuspendGUI();
    void doResumeGUI();
    void showTechInfo();
    void updateTechInfo();
    void onStatsLinkActivated(const QString &link);
    void showPerfCharts();
    void showOSCHelpDump();
    void showNetworkSettings();
    void doElementChanging(Element *area);
    void doElementChanged(Element *area);
    void doDeferredChanged(int id);
    void updateProjectInNetwork();
    void updateProjectForClient(QUuid id);
    void updateCursorInNetwork();

private slots:
    void doTimerElementChanged();

private:

    std::array<std::unique_ptr<PerformanceCounter>, CounterCount> m_counters;
    QRecursiveMutex m_renderLock;

    Project *m_project = nullptr;
    ProjectAccess *m_projectAccess = nullptr;
    QWidget *m_mainWindow = nullptr;
    QWidget *m_canvas = nullptr;
    ToolsController *m_toolsController = nullptr;
    QObject *m_toolsObject = nullptr;
    AreaIconEngine *m_iconEngine = nullptr;
    QWidget *m_fpsLabel = nullptr;
    KorboOpenGLFunctions *m_canvasGLFunctions = nullptr;
    QOpenGLContext *m_canvasGLContext = nullptr;
    QOpenGLWidget *m_canvasGLWidget = nullptr;
    QOpenGLContext *m_outputGLContext = nullptr;
    MasterRender *m_canvasRender = nullptr;
    AgentDestination *m_agentDestination = nullptr;
    AreaDestination *m_currentDestination = nullptr;
    QList<AreaDestination *> m_outputDestinations;
    SourcesFactory *m_sourcesFactory = nullptr;
    std::function<void()> m_attachedChanged; // emits the factory's attachedChanged
    OSCPort *m_oscInputPort = nullptr;
    ProjectSync *m_projectSync = nullptr;

    QLabel *m_statisticsWindow = nullptr; // owned
    QPointer<QWidget> m_controlSystemWindow;   // deleted with the context
    QPointer<QWidget> m_networkSettingsWindow; // lives until process end

    QMap<QString, QString> m_startParameters;
    QString m_agentKey;

    std::atomic<bool> m_guiSuspended{true};
    std::atomic<bool> m_glReady{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_endRequested{false};
    std::atomic<bool> m_agentLoadOnce{false};
    std::array<std::atomic<bool>, 3> m_sceneChanged{};

    bool m_noMaskCache = true;
    bool m_gpuAccel = true;
    int m_bezierQuality = 32;
    int m_frameClockType = 1;

    DeferredChangeList m_deferred;
    QElapsedTimer m_deferredClock;
    QTimer m_deferredTimer;
};

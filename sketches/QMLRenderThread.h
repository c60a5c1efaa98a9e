#pragma once

#include <QErrorMessage>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QQmlIncubationController>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class GLContextWithSurface;
class QMLInstance;
class QOpenGLContext;
class QQmlEngine;
#include "app/WorkContext.h"

// Lets the GUI thread incubate asynchronously created sketch objects in short
// slices before each polish.
class MyIncubationController : public QQmlIncubationController
{
};

// The one QML render thread of the process ("QMLRender"). The QML engine, the
// sketches' items and windows and the instances live in the GUI thread; the
// scene-graph rendering of every sketch runs here, in one OpenGL context
// shared with the canvas, into each sketch source's frame ring.
//
// Threads: the GUI thread makes the thread (first sketch source), queues
// instances for creation and deletion, polishes, and serves the sync
// handshake; the render thread creates render controls, syncs them while the
// GUI thread is blocked in the handshake, and renders under the WorkContext's
// render lock. It is stopped and joined when the application quits
// (aboutToQuit, or the application object's destruction after a headless
// run): the loop then leaves any handshake, releases every instance's GL
// objects in its own context and ends; instances handed back after that are
// deleted in the GUI thread without GL work.
//
// Locks: m_queueMutex guards the three queues and the handshake state;
// m_renderMutex is held around rendering and while an instance's QML objects
// are torn down. The render thread only try-locks either (5 ms) and never
// holds both; it only try-locks the WorkContext's render lock too, because
// the GUI thread may hold that lock while it waits for m_renderMutex. Every
// GL call of the render thread is made under that render lock (it keeps GL
// work to one thread at a time), which is let go while the thread waits for
// the GUI thread's half of a sync. m_contextMutex is held by the render
// thread for each whole pass (and its last GL work): the hub it uses stays
// the same, and alive, through the pass.
//
// Hubs: the thread uses the hub most recently handed over that is still
// there. A hub that goes tells the thread first (WorkContext::goingAway);
// the thread then falls back to the one before, after the pass that may be
// using the leaving hub has ended.
class QMLRenderThread : public QThread
{
    Q_OBJECT
public:
    // How long the render thread tries each lock before it retries later.
    static constexpr int TryLockMs = 5;
    // delQMLInstance's longest wait for the render thread to take an instance.
    static constexpr int DeleteWaitMs = 500;
    // How long the leaving thread tries the render lock for its last GL work.
    static constexpr int ReleaseLockWaitMs = 200;
    // How long a pass waits for the render lock for its GL work before it
    // comes again later (the GUI thread may hold it while it waits for this
    // thread): longer than one output frame on a busy machine, so that the
    // output loop, which lets waiting threads in between its frames, gives
    // this thread its turn.
    static constexpr int RenderLockWaitMs = 200;

    explicit QMLRenderThread(WorkContext *context);
    ~QMLRenderThread() override;

    // The process-wide thread: made by the first sketch source, never
    // destroyed while the program runs. GUI thread.
    static QMLRenderThread *instance();
    static QMLRenderThread *instance(WorkContext *context);
    // Stops and joins the process-wide thread (idempotent). GUI thread.
    static void shutdown();

    // GUI thread.
    QMLInstance *addQMLInstance(QObject *source);
    void delQMLInstance(QMLInstance *instance);
    void createGLContext();
    GLContextWithSurface *glContext() const { return m_glContext; }
    bool isGlReady() const { return m_glReady.load(); }
    bool isRunning() const { return m_running.load(); }
    QQmlEngine *engine() const { return m_engine; }
    WorkContext *workContext() const { return m_context; }
    // The hub whose render lock, counters and main-thread call-in the thread
    // uses; a sketch source made for another hub (a second editor in one
    // process, a project file read beside the editor's) hands over its own.
    // GUI thread.
    void setWorkContext(WorkContext *context);
    void showQmlErrors();
    // The same from the next turn of the GUI event loop: a sketch loads
    // inside polishQuick, which holds the queue mutex showQmlErrors takes.
    void showQmlErrorsLater();
    void showErrorMessage(const QString &text);
    QErrorMessage *errorDialog();
    // The text showQmlErrors shows for errors (one entry per error).
    static QString errorsText(const QList<class QQmlError> &errors);
    void lockRenderMutex() { m_renderMutex.lock(); }
    void unlockRenderMutex() { m_renderMutex.unlock(); }
    // Instances whose render control exists, in creation order.
    QList<QMLInstance *> liveInstances();
    int queuedForCreation();
    // Posts a call to the GUI thread through the hub (or the application).
    void callInGui(std::function<void()> func);

signals:
    void instancesAdded(QSet<QMLInstance *> instances);
    void instancesDeleted(QSet<QMLInstance *> instances);

public slots:
    void stopQML();
    void polishQuick(QMLInstance *qml);
    // Any thread.
    void requestUpdate();

private slots:
    bool syncQuick();
    void render();

protected:
    void run() override;

private:
    void renderInstances();
    // Tries the render lock for RenderLockWaitMs, in turn with the output loop.
    bool waitForRenderLock(QRecursiveMutex *renderLock);
    // The GUI half of the handshake of sync number seq.
    void guiSyncCall(quint64 seq);
    // Render thread, leaving: frees every instance's GL objects here.
    void releaseAll();
    void stopAndJoin();
    // GUI thread: keeps the hub in the list of hubs to fall back to, and
    // lets go of it when it goes.
    void adoptWorkContext(WorkContext *context);
    void dropWorkContext(WorkContext *gone);
    // GUI thread: the hub in use from the next pass on; returns once no pass
    // uses the previous one.
    void switchWorkContext(WorkContext *next);

    // Written in the GUI thread under m_contextMutex; read by the render
    // thread only while it holds that mutex.
    WorkContext *m_context = nullptr;
    // The hubs handed over that are still there, the most recent last. GUI thread.
    QList<WorkContext *> m_hubs;
    QMutex m_contextMutex;
    std::unique_ptr<QObject> m_supportObject;
    QQmlEngine *m_engine = nullptr;
    MyIncubationController m_incubationController;
    std::unique_ptr<QErrorMessage> m_errorDialog;

    // Guarded by m_queueMutex.
    QList<QMLInstance *> m_instances; // also read by the render thread under m_renderMutex
    QSet<QMLInstance *> m_toDelete;
    QSet<QMLInstance *> m_toCreate;
    QSet<QMLInstance *> m_toSync;
    bool m_syncPending = false; // the render thread waits for the GUI half
    bool m_guiReady = false;
    quint64 m_syncSeq = 0;

    QMutex m_renderMutex;
    QMutex m_queueMutex;
    QWaitCondition m_syncCondition;

    // Made in the GUI thread, current in the render thread.
    GLContextWithSurface *m_glContext = nullptr;
    std::atomic<bool> m_glReady{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_dirty{false};
    std::atomic<bool> m_finished{false};
};

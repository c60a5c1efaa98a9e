#include "sketches/QMLRenderThread.h"

#include "app/COLORS.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "platform/Clock.h"
#include "render/GLContextWithSurface.h"
#include "render/RenderLockTurn.h"
#include "sketches/DocumentHandler.h"
#include "sketches/KorboSupportClass.h"
#include "sketches/Line.h"
#include "sketches/OSCMsg.h"
#include "sketches/OSCReciever.h"
#include "sketches/OSCSender.h"
#include "sketches/QMLInstance.h"
#include "sketches/SourceProperty.h"
#include "sketches/WebEngineSetup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkProxyFactory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickRenderControl>
#include <QSurfaceFormat>
#include <QWidget>
#include <QtQml>

#include <chrono>

namespace {

QMLRenderThread *g_thread = nullptr;

// The headless paths end without aboutToQuit: the thread is joined when the
// application object goes.
void joinAtApplicationEnd()
{
    QMLRenderThread::shutdown();
}

} // namespace

QMLRenderThread *QMLRenderThread::instance()
{
    return g_thread;
}

QMLRenderThread *QMLRenderThread::instance(WorkContext *context)
{
    if (!g_thread) {
        g_thread = new QMLRenderThread(context);
        qAddPostRoutine(joinAtApplicationEnd);
    } else if (context && g_thread->workContext() != context) {
        g_thread->setWorkContext(context);
    }
    return g_thread;
}

void QMLRenderThread::shutdown()
{
    if (g_thread)
        g_thread->stopAndJoin();
}

QMLRenderThread::QMLRenderThread(WorkContext *context)
    : m_context(context)
{
    adoptWorkContext(context);
    setProperty("log_thread_name", QStringLiteral("QMLRender"));
    setObjectName(QStringLiteral("QMLRender"));

    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // Web views in sketches run scripts, keep their storage and may fetch
    // remote content from a local page.
    WebEngineSetup::applyGlobalSettings();

    // The module the sketches import; its item types join it as they are built.
    qmlRegisterModule("korbo.support", 1, 0);
    qmlRegisterAnonymousType<COLORS>("korbo.support", 1);
    qmlRegisterType<SourceProperty>("korbo.support", 1, 0, "SourceProperty");
    qmlRegisterType<KorboSupportClass>("korbo.support", 1, 0, "KorboSupportClass");
    qmlRegisterType<Line>("korbo.support", 1, 0, "Line");
    qmlRegisterType<OSCReciever>("korbo.support", 1, 0, "OSCReciever");
    qmlRegisterType<OSCSender>("korbo.support", 1, 0, "OSCSender");
    qmlRegisterType<DocumentHandler>("korbo.support", 1, 0, "DocumentHandler");
    // Received messages cross from the reading thread to the sketch's handlers.
    qRegisterMetaType<OSCMsg>("OSCMsg");


    // The loop leaves any handshake and is joined before the window goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { stopAndJoin(); }, Qt::DirectConnection);

    m_engine = new QQmlEngine;
    m_engine->setIncubationController(&m_incubationController);
    WebEngineSetup::guardImports(m_engine);
    const QString importPath =
        QDir::fromNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/QML-sketches"));
    m_engine->addImportPath(importPath);
    qCDebug(lcMsg) << "QML import paths:" << m_engine->importPathList();

    m_supportObject = std::make_unique<KorboSupportClass>();
    m_supportObject->setObjectName(QStringLiteral("Korbo"));
    m_engine->rootContext()->setContextProperty(QStringLiteral("KorboStyle"), COLORS::instance());
    m_engine->rootContext()->setContextProperty(QStringLiteral("Korbo"), m_supportObject.get());

    moveToThread(this);
    if (!m_running.load()) {
        start(QThread::NormalPriority);
        while (!m_running.load() && !m_finished.load())
            QThread::msleep(1);
    }
}

QMLRenderThread::~QMLRenderThread()
{
    m_stopping.store(true);
    stopAndJoin();
    const QList<QMLInstance *> all = m_instances + m_toCreate.values() + m_toDelete.values();
    for (QMLInstance *instance : all)
        delete instance;
    delete m_engine;
    delete m_glContext;
    if (g_thread == this)
        g_thread = nullptr;
}

void QMLRenderThread::setWorkContext(WorkContext *context)
{
    adoptWorkContext(context);
    if (context != m_context)
        switchWorkContext(context);
}

void QMLRenderThread::adoptWorkContext(WorkContext *context)
{
    if (!context)
        return;
    if (!m_hubs.contains(context)) {
        // Directly: the hub's members must still be whole when the thread
        // lets go of it.
        connect(context, &WorkContext::goingAway, this, [this, context] { dropWorkContext(context); },
                Qt::DirectConnection);
    }
    m_hubs.removeAll(context);
    m_hubs.append(context);
}

void QMLRenderThread::dropWorkContext(WorkContext *gone)
{
    m_hubs.removeAll(gone);
    if (m_context == gone)
        switchWorkContext(m_hubs.isEmpty() ? nullptr : m_hubs.last());
}

void QMLRenderThread::switchWorkContext(WorkContext *next)
{
    // A pass holds the mutex throughout, and may wait for this (GUI)
    // thread's half of a sync, whose call may even have been posted to the
    // hub that is going: this thread, blocked right here, serves it.
    while (!m_contextMutex.tryLock(TryLockMs)) {
        QMutexLocker lock(&m_queueMutex);
        if (m_syncPending && !m_guiReady) {
            m_guiReady = true;
            m_syncCondition.wakeAll();
        }
    }
    m_context = next;
    m_contextMutex.unlock();
}

// Render thread: within a pass (m_contextMutex held); GUI thread.
void QMLRenderThread::callInGui(std::function<void()> func)
{
    WorkContext *context = m_context;
    if (context && context->callInMainThread(func))
        return;
    QMetaObject::invokeMethod(qApp, std::move(func), Qt::QueuedConnection);
}

void QMLRenderThread::createGLContext()
{
    if (m_glContext)
        return;
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(8);
    format.setStencilBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::SingleBuffer);
    format.setSwapInterval(0);
    auto *context = new GLContextWithSurface(format);
    QOpenGLContext *share = m_context ? m_context->canvasGLContext() : nullptr;
    context->setShareContext(share ? share : QOpenGLContext::globalShareContext());
    if (!context->create())
        qCWarning(lcMsg) << "The QML render context could not be created";
    context->moveToThread(this);
    m_glContext = context;
    m_glReady.store(true);
}

QMLInstance *QMLRenderThread::addQMLInstance(QObject *source)
{
    qCDebug(lcMsg) << "QMLRenderThread::addQMLInstance";
    auto *instance = new QMLInstance(this, source);
    QMutexLocker lock(&m_queueMutex);
    m_toCreate.insert(instance);
    requestUpdate();
    return instance;
}

void QMLRenderThread::delQMLInstance(QMLInstance *instance)
{
    qCDebug(lcMsg) << "QMLRenderThread::delQMLInstance";
    if (!instance)
        return;
    if (m_finished.load() || !isRunning()) {
        // The loop has ended (the program is quitting): its GL objects went
        // with it, only the GUI-thread objects are left.
        {
            QMutexLocker lock(&m_queueMutex);
            m_instances.removeAll(instance);
            m_toCreate.remove(instance);
            m_toSync.remove(instance);
            m_toDelete.remove(instance);
        }
        delete instance;
        return;
    }
    QMutexLocker lock(&m_queueMutex);
    if (!instance->isCreated() && !m_instances.contains(instance)) {
        // Never created (creation runs under this mutex): it holds no GL
        // object, so it goes here and now.
        m_toCreate.remove(instance);
        m_toSync.remove(instance);
        m_toDelete.remove(instance);
        lock.unlock();
        delete instance;
        return;
    }
    m_toDelete.insert(instance);
    requestUpdate();
    m_syncCondition.wakeAll();
    QDeadlineTimer deadline(DeleteWaitMs);
    while (m_toDelete.contains(instance) && !deadline.hasExpired() && m_running.load()) {
        // The render thread may be waiting for this (GUI) thread's half of
        // a sync: this thread is blocked right here, so it serves it.
        if (m_syncPending && !m_guiReady) {
            m_guiReady = true;
            m_syncCondition.wakeAll();
        }
        m_syncCondition.wait(&m_queueMutex, deadline);
    }
}

void QMLRenderThread::requestUpdate()
{
    m_dirty.store(true);
    QMetaObject::invokeMethod(this, "render", Qt::QueuedConnection);
}

void QMLRenderThread::stopQML()
{
    m_running.store(false);
    QMutexLocker lock(&m_queueMutex);
    m_syncCondition.wakeAll();
}

void QMLRenderThread::stopAndJoin()
{
    stopQML();
    if (QThread::currentThread() != this)
        wait();
}

void QMLRenderThread::polishQuick(QMLInstance *qml)
{
    WorkContext *context = m_context;
    if (context)
        context->counter(WorkContext::QmlPrepare).start();
    while (m_incubationController.incubatingObjectCount() > 0)
        m_incubationController.incubateFor(10);
    {
        QMutexLocker lock(&m_queueMutex);
        if (qml->isReady()) {
            qml->polishItems();
            m_toSync.insert(qml);
        } else if (!qml->isLoading() && qml->renderControl() && qml->isCreated()) {
            qml->loadQml();
        }
        requestUpdate();
    }
    if (context)
        context->counter(WorkContext::QmlPrepare).stop();
}

void QMLRenderThread::run()
{
    qCInfo(lcMsg) << "QML render thread started";
    m_stopping.store(false);
    m_dirty.store(false);
    QEventLoop loop;
    m_running.store(true);
    while (m_running.load()) {
        if (m_glReady.load()) {
            loop.processEvents(QEventLoop::ExcludeSocketNotifiers, 10);
            if (m_dirty.load() && m_running.load())
                render();
            QThread::msleep(1);
        } else {
            QThread::msleep(10);
        }
    }
    releaseAll();
    m_finished.store(true);
    {
        QMutexLocker lock(&m_queueMutex);
        m_syncCondition.wakeAll();
    }
    qCInfo(lcMsg) << "QML render thread finished";
}

void QMLRenderThread::releaseAll()
{
    if (!m_glContext)
        return;
    // Under the render lock when it comes within a while (the GUI thread
    // waits for this thread here and may hold it).
    QMutexLocker hub(&m_contextMutex);
    WorkContext *context = m_context;
    QRecursiveMutex *renderLock = context ? context->renderLock() : nullptr;
    const bool locked = renderLock && renderLock->try_lock_for(std::chrono::milliseconds(ReleaseLockWaitMs));
    QMutexLocker lock(&m_queueMutex);
    m_glContext->makeCurrent();
    for (QMLInstance *instance : std::as_const(m_instances))
        instance->release();
    m_glContext->doneCurrent();
    if (locked)
        renderLock->unlock();
    // The context goes back to the GUI thread, which deletes it.
    m_glContext->moveToThread(qApp->thread());
}

void QMLRenderThread::render()
{
    if (!m_glContext || !m_running.load())
        return;
    // All GL work of this thread (making the context current, creating and
    // releasing render controls, the scene graph's sync and the rendering)
    // runs under the hub's render lock, which keeps GL work to one thread at
    // a time. Only tried: the GUI thread may hold it while it waits for this
    // thread; the pass then comes again on the next turn of the loop.
    // The hub stays the same, and there, until the pass ends.
    QMutexLocker hub(&m_contextMutex);
    WorkContext *context = m_context;
    QRecursiveMutex *renderLock = context ? context->renderLock() : nullptr;
    if (renderLock && !waitForRenderLock(renderLock)) {
        m_dirty.store(true);
        return;
    }
    bool locked = renderLock != nullptr;
    m_glContext->makeCurrent();

    if (m_queueMutex.tryLock(TryLockMs)) {
        if (!m_toDelete.isEmpty()) {
            const QSet<QMLInstance *> gone = m_toDelete;
            for (QMLInstance *instance : gone) {
                m_instances.removeAll(instance);
                m_toCreate.remove(instance);
                m_toSync.remove(instance);
                instance->release();
                instance->deleteLater();
            }
            emit instancesDeleted(gone);
            m_toDelete.clear();
            m_dirty.store(true);
        }
        if (!m_toCreate.isEmpty()) {
            QSet<QMLInstance *> created;
            const QSet<QMLInstance *> waiting = m_toCreate;
            for (QMLInstance *instance : waiting) {
                if (instance->create()) {
                    m_instances.append(instance);
                    created.insert(instance);
                    m_toCreate.remove(instance);
                }
            }
            emit instancesAdded(created);
            m_dirty.store(true);
        }
        if (!m_toSync.isEmpty() && m_running.load()) {
            m_syncPending = true;
            m_guiReady = false;
            const quint64 seq = ++m_syncSeq;
            callInGui([this, seq] { guiSyncCall(seq); });
            // The GUI thread may take the render lock before it comes to its
            // half: not held while waiting for it.
            if (locked)
                renderLock->unlock();
            while (!m_guiReady && m_running.load())
                m_syncCondition.wait(&m_queueMutex);
            locked = renderLock && waitForRenderLock(renderLock);
            if (m_guiReady && (locked || !renderLock) && syncQuick())
                m_dirty.store(true);
            m_syncPending = false;
        }
        m_syncCondition.wakeAll();
        m_queueMutex.unlock();
    }

    if (renderLock && !locked) {
        // The sync went by without the lock: the instances wait for the next pass.
        m_dirty.store(true);
        return;
    }
    if (m_renderMutex.tryLock(TryLockMs)) {
        if (m_dirty.load())
            renderInstances();
        m_renderMutex.unlock();
    }
    if (locked)
        renderLock->unlock();
}

bool QMLRenderThread::waitForRenderLock(QRecursiveMutex *renderLock)
{
    // Said while waiting, so the output loop lets this thread have the lock
    // between two of its frames.
    const RenderLockTurn::Waiting waiting;
    return renderLock->try_lock_for(std::chrono::milliseconds(RenderLockWaitMs));
}

void QMLRenderThread::guiSyncCall(quint64 seq)
{
    QMutexLocker lock(&m_queueMutex);
    if (!m_syncPending || m_syncSeq != seq || m_guiReady)
        return;
    m_guiReady = true;
    m_dirty.store(true);
    m_syncCondition.wakeAll();
    while (m_syncPending && m_syncSeq == seq && m_running.load())
        m_syncCondition.wait(&m_queueMutex);
}

bool QMLRenderThread::syncQuick()
{
    bool changed = false;
    const QSet<QMLInstance *> waiting = m_toSync;
    for (QMLInstance *instance : waiting) {
        if (instance->isReady() && instance->renderControl()) {
            changed = instance->sync() || changed;
            m_toSync.remove(instance);
        }
    }
    return changed;
}

void QMLRenderThread::renderInstances()
{
    if (m_stopping.load())
        return;
    // Without instances the hub is not touched: it may be going away.
    if (m_instances.isEmpty()) {
        m_dirty.store(false);
        return;
    }
    // Within the pass: m_contextMutex is held.
    WorkContext *context = m_context;
    if (context)
        context->counter(WorkContext::QmlRender).start();
    m_glContext->makeCurrent();
    // Only tried: the GUI thread may hold the render lock while it waits for
    // the render mutex (a slice letting its sketch go); the frame then comes
    // at the next pass.
    QRecursiveMutex *renderLock = context ? context->renderLock() : nullptr;
    if (renderLock && !renderLock->try_lock_for(std::chrono::milliseconds(TryLockMs))) {
        if (context)
            context->counter(WorkContext::QmlRender).stop();
        return;
    }
    bool any = false;
    const QList<QMLInstance *> all = m_instances;
    for (QMLInstance *instance : all)
        any = instance->renderQuick() || any;
    if (renderLock)
        renderLock->unlock();
    m_dirty.store(false);
    if (any && context)
        context->updateCanvas();
    if (context)
        context->counter(WorkContext::QmlRender).stop();
}

QString QMLRenderThread::errorsText(const QList<QQmlError> &errors)
{
    QString message;
    for (const QQmlError &error : errors) {
        QString display = error.url().toDisplayString();
        const int last = display.lastIndexOf(QLatin1Char('/'));
        if (last > 0) {
            const int before = display.lastIndexOf(QLatin1Char('/'), last - 1);
            if (before > 0)
                display = QStringLiteral("...") + display.mid(before);
        }
        message += QStringLiteral("Error line:%1, position:%2 in %3<br/>"
                                  "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;%4<br/>")
                       .arg(error.line())
                       .arg(error.column())
                       .arg(display, error.description());
    }
    return message;
}

void QMLRenderThread::showQmlErrors()
{
    QList<QQmlError> errors;
    for (QMLInstance *instance : liveInstances()) {
        if (instance->component())
            errors += instance->component()->errors();
    }
    for (const QQmlError &error : std::as_const(errors))
        qCWarning(lcMsg) << error.url() << error.line() << error;
    if (!errors.isEmpty())
        errorDialog()->showMessage(errorsText(errors));
}

void QMLRenderThread::showQmlErrorsLater()
{
    QMetaObject::invokeMethod(qApp, [] {
        if (QMLRenderThread *thread = QMLRenderThread::instance())
            thread->showQmlErrors();
    }, Qt::QueuedConnection);
}

void QMLRenderThread::showErrorMessage(const QString &text)
{
    errorDialog()->showMessage(text);
}

QErrorMessage *QMLRenderThread::errorDialog()
{
    // Made on first use: the headless paths have no widgets.
    if (!m_errorDialog) {
        m_errorDialog = std::make_unique<QErrorMessage>();
        WorkContext *context = m_context;
        if (context && context->mainWindow())
            m_errorDialog->resize(context->mainWindow()->width(), m_errorDialog->height());
        m_errorDialog->setWindowTitle(QStringLiteral("QML errors"));
    }
    return m_errorDialog.get();
}

QList<QMLInstance *> QMLRenderThread::liveInstances()
{
    QMutexLocker lock(&m_queueMutex);
    return m_instances;
}

int QMLRenderThread::queuedForCreation()
{
    QMutexLocker lock(&m_queueMutex);
    return m_toCreate.size();
}

/*
 * Connects one sketch on the shared render thread to a media source: its parameters, its editor
 * window and its frame ring. The constructor resolves the path, obtains an instance and wires its
 * signals; load() and createGLResources() set it running, and releaseInstance() takes it down
 * under both render locks. A reload saves values, queues the load and finishes in qmlLoadedSlot(),
 * while sketch items add and remove their parameters as they come and go. On the render thread,
 * ensureFbo() supplies the buffer to draw into and keeps the ring on the set being drawn.
 */
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLEditorWindow.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "model/RecordIO.h"
#include "model/SourceHost.h"
#include "model/StoreBlock.h"
#include "render/GLContextWithSurface.h"
#include "render/VSyncBasedClockController.h"
#include "sketches/PresetSelectorParameter.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/QmlSketchesFolder.h"
#include "sketches/ResSelectorParameter.h"
#include "sketches/SketchValues.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QWidget>

namespace {

QMLEditorSource2::EditorWindowFactory &editorWindowFactory()
{
    // A function-local static is built on first use, so installing a factory during static
    // initialisation of another unit works too. One factory serves all sources.
    static QMLEditorSource2::EditorWindowFactory factory;
    return factory;
}

// Makes a parameter whose default equals its starting value. The source keeps the pointer and
// deletes it in its destructor.
Parameter *makeFixed(const QString &name, int type, const QVariant &value, Parameter::ChangeCallback onChange)
{
    auto *p = new Parameter(name, type, true, value, std::move(onChange));
    p->setDefaultValue(value);
    return p;
}

void startGroup(Parameter *p, const QString &caption)
{
    p->setStartsGroup(true);
    p->setGroupCollapsed(true);
    p->setGroupCaption(caption);
}

} // namespace

void QMLEditorSource2::setEditorWindowFactory(EditorWindowFactory factory)
{
    editorWindowFactory() = std::move(factory);
}

// Tries the path as given, then below the executable's folder, then below the sketch folder, and
// returns the first that exists. An absolute path that is missing skips the folder search, and an
// empty path fails with an empty name.
QString QMLEditorSource2::resolveSketchPath(const QString &path, const QString &executableFolder,
                                            const QString &sketchFolder, bool *failed)
{
    QString p = path;
    // Only the leading "../" is cut: "../QML-sketches/a.qml" becomes "QML-sketches/a.qml", which
    // can then be looked up below either folder.
    if (p.startsWith(QLatin1String("../QML-sketches/")))
        p = p.mid(3);
    if (failed)
        *failed = false;
    if (!p.isEmpty() && QFileInfo::exists(p))
        return p;
    QString last = p;
    if (!p.isEmpty() && QFileInfo(p).isRelative()) {
        for (const QString &folder : {executableFolder, sketchFolder}) {
            if (folder.isEmpty())
                continue;
            // canonicalPath() is empty for a folder that does not exist; without the skip below,
            // the candidate would start at the file system root.
            const QString canonical = QDir(folder).canonicalPath();
            if (canonical.isEmpty())
                continue;
            last = canonical + QLatin1Char('/') + p;
            if (QFileInfo::exists(last))
                return last;
        }
    }
    if (failed)
        *failed = true;
    // Only the file name of the last candidate is left, so a failed path such as
    // "/opt/app/x/a.qml" is returned as "a.qml".
    return QFileInfo(last).fileName();
}

QMLEditorSource2::QMLEditorSource2(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
{
    m_ghostable = false;
    // A failed path still gets an instance and parameters below; m_failed is what makes load(),
    // start(), reload() and the editor window do nothing.
    m_resolvedPath = resolveSketchPath(path, QCoreApplication::applicationDirPath(), qmlSketchesFolder(), &m_failed);

    WorkContext *context = host ? host->workContext() : nullptr;
    QMLRenderThread *thread = QMLRenderThread::instance(context);
    m_instance = thread->addQMLInstance(this);

    // The callback receives an empty path for "Default" and a file path for a real preset.
    m_presets = new PresetSelectorParameter(QStringLiteral("Presets selector"), true, [this](const QString &p) {
        if (p.isEmpty())
            loadDefaultPreset();
        else
            loadPresetFile(p);
    });
    m_presets->updatePresets(QFileInfo(path).baseName());
    startGroup(m_presets, QStringLiteral("QML presets"));

    const QStringList buttons{QStringLiteral("Save"), QStringLiteral("Save as"), QStringLiteral("Remove")};
    // The value that arrives is the index of the pressed button, so the order of the list above
    // must match what presetCommand() expects.
    m_presetButtons = makeFixed(QString(), Parameter::TYPE_PANEL, buttons,
                                [this](const QVariant &v) { presetCommand(v.toInt()); });
    m_presetButtons->setOscName(QString());

    m_uiShow = makeFixed(QStringLiteral("UI window/Editor"), Parameter::TYPE_TRIGGER, false,
                         [this](const QVariant &) { openEditorWindow(); });
    m_uiShow->setOscName(QStringLiteral("uishow"));

    const QList<QSize> sizes = ResSelectorParameter::standardSizes();
    const QSize target = (host && host->targetSize) ? host->targetSize() : QSize();
    int defaultIndex = sizes.indexOf(target);
    // A host target that is no standard size, but is usable, is applied as a custom size after the
    // parameter exists. The default index then remains the fallback entry, so a reset does not
    // return to the custom size.
    const bool custom = defaultIndex < 0 && target.isValid() && !target.isEmpty();
    if (defaultIndex < 0)
        defaultIndex = ResSelectorParameter::FallbackIndex;
    m_resolution = new ResSelectorParameter(QStringLiteral("Rendering resolution"), true, defaultIndex,
                                            ResSelectorParameter::standardNames(), sizes,
                                            [this](const QSize &size) { applyRenderSize(size); });
    m_resolution->setDefaultValue(defaultIndex);
    m_resolution->setOscName(QStringLiteral("resolution"));
    if (custom)
        m_resolution->ApplyCustom(target);

    m_transparentBg = makeFixed(QStringLiteral("Transparent BG"), Parameter::TYPE_BOOL, false,
                                [this](const QVariant &v) { m_transparent.store(v.toBool()); });
    m_fullscreen = makeFixed(QStringLiteral("Fullscreen UI"), Parameter::TYPE_BOOL, false,
                             [this](const QVariant &v) {
                                 // A hidden or absent window is left alone; openEditorWindow()
                                 // reads this parameter when it shows one.
                                 if (m_editorWindow && m_editorWindow->isVisible())
                                     setEditorFullScreen(v.toBool());
                             });
    m_fullscreen->setOscName(QStringLiteral("fullscreen"));
    m_showOnStart = makeFixed(QStringLiteral("Show UI on Start"), Parameter::TYPE_BOOL, false, {});
    m_reload = makeFixed(QStringLiteral("Reload"), Parameter::TYPE_TRIGGER, false,
                         [this](const QVariant &) { reload(); });
    startGroup(m_uiShow, QStringLiteral("QML source"));

    connect(m_instance, &QMLInstance::renderSizeChanged, this, &QMLEditorSource2::renderSizeChangedSlot);
    connect(m_instance, &QMLInstance::initCompleted, this, &QMLEditorSource2::threadInitCompleted);
    connect(m_instance, &QMLInstance::qmlLoaded, this, &QMLEditorSource2::qmlLoadedSlot);
    if (context) {
        // Suspending the GUI stops pending polish work; resuming restarts the timer with the
        // interval it last had.
        connect(context, &WorkContext::suspendGUI, &m_updateTimer, &QTimer::stop);
        connect(context, &WorkContext::resumeGUI, &m_updateTimer, QOverload<>::of(&QTimer::start));
    }
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setTimerType(Qt::PreciseTimer);
    // Queued, so the polish runs from the event loop and not inside the timer's own signal. A
    // timeout can therefore still arrive after the timer was stopped, which updateQml() allows
    // for.
    connect(&m_updateTimer, &QTimer::timeout, this, &QMLEditorSource2::updateQml, Qt::QueuedConnection);
    // The connection is kept so that onFirstFrames() can cut it after its last frame.
    m_firstFramesConnection = connect(this, &QMLEditorSource2::frameUpdated, this, &QMLEditorSource2::onFirstFrames);
    // Hooks run in the order they were added: this one right after the
    // base source's, in the same frame.
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        m_frontHook = loop->addFrameHook(this, "frontChangeCheck()");
    // A source that was loaded but not started renders its first frames, so there is a picture to
    // show, and is then suspended. start() clears the flag, and a started source runs on.
    connect(this, &QMLEditorSource2::fisrtFrameReady, this, [this] {
        if (!m_autoPausePending)
            return;
        m_autoPausePending = false;
        if (m_instance)
            m_instance->suspend();
    });
}

QMLEditorSource2::~QMLEditorSource2()
{
    qCDebug(lcMsg) << "~QMLEditorSource";
    // The hook goes first, so the output loop cannot call into a source that is being taken apart.
    if (m_frontHook) {
        // Under the render lock, which the loop holds while it runs hooks.
        if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
            loop->removeFrameHook(this, "frontChangeCheck()");
    }
    unload();
    // A source that never loaded (or failed) still holds its instance.
    releaseInstance();
    m_updateTimer.stop();
    // unload() returns early for a source that never loaded, so the window is deleted here as
    // well. After a full unload the pointer is null and this does nothing.
    delete m_editorWindow.data();
    // Only the fixed parameters are deleted; those in m_sketchParameters are not owned by this
    // list.
    for (Parameter *p : {static_cast<Parameter *>(m_presets), m_presetButtons, m_uiShow,
                         static_cast<Parameter *>(m_resolution), m_transparentBg, m_fullscreen, m_showOnStart,
                         m_reload})
        delete p;
}

// Counts frames until FirstFramesCount (4): frames 1 to 3 only count, and the fourth disconnects
// this slot and emits the signal, so it is sent once.
void QMLEditorSource2::onFirstFrames()
{
    qCDebug(lcMsg) << "QMLEditorSource2::frameUpdated!!!!!!!!!!!!!!!!!!";
    ++m_frameCount;
    if (m_frameCount >= FirstFramesCount) {
        disconnect(m_firstFramesConnection);
        emit fisrtFrameReady();
    }
}

void QMLEditorSource2::load()
{
    // m_loaded stays false for a failed source, which also makes its unload() a no-op.
    if (m_failed)
        return;
    AreaSource::load();
    m_loaded = true;
    if (m_instance)
        m_instance->resume();
}

// Takes the instance away from the render thread and gives it back. Calling it again is harmless
// because m_instance is null by then, which the destructor relies on after unload().
void QMLEditorSource2::releaseInstance()
{
    if (!m_instance)
        return;
    QMLRenderThread *thread = QMLRenderThread::instance();
    // Rendering is suspended before the sketch is reset, and the source is detached only after
    // that.
    m_instance->suspend();
    m_instance->resetQML();
    {
        // From here on the render thread draws nothing of this source; the
        // output stops showing the textures that are about to go.
        QMutexLocker lock(renderLock());
        // The hub's render lock is taken before the thread's render mutex. Code that needs both
        // must keep this order, or two threads could wait for each other.
        thread->lockRenderMutex();
        m_instance->detachSource();
        thread->unlockRenderMutex();
        setFixedTexture(0);
    }
    // Done after both locks are released, once the instance no longer refers to this source.
    thread->delQMLInstance(m_instance);
    m_instance = nullptr;
}

void QMLEditorSource2::unload()
{
    if (!m_loaded)
        return;
    // Cleared first, so a nested call to unload() returns at once.
    m_loaded = false;
    qCDebug(lcMsg) << "unload QML Source";
    stop(ActionReason::Control);
    m_glReady = false;
    // The editor window works through this source's instance, so it goes before the instance is
    // released.
    delete m_editorWindow.data();
    m_editorWindow = nullptr;
    releaseInstance();
    qCDebug(lcMsg) << "unload QML Source finish";
}

void QMLEditorSource2::createGLResources(QOpenGLContext *)
{
    if (m_failed || !m_instance)
        return;
    m_textureTarget = 0x0DE1; // GL_TEXTURE_2D
    // A starting size only; adoptRing() queues the real one once buffers have been made.
    setFrameSize(QSize(640, 480));
    QMLRenderThread *thread = QMLRenderThread::instance();
    // The context belongs to the render thread and is shared by its sketches, so only the first
    // source to get here creates it. It must exist before initGLContext().
    if (!thread->glContext())
        thread->createGLContext();
    m_instance->initGLContext();
    m_glReady = true;
    const QImage preview(QStringLiteral(":/img/images/qmlSource.png"));
    if (!preview.isNull())
        setPreviewImage(preview);
    // The timer triggers the first polish through updateQml(), while the resume and the update
    // request below set the render thread going.
    m_updateTimer.start(1);
    m_instance->resume();
    thread->requestUpdate();
}

// Lists the fixed parameters first and the sketch's own after them, and marks where each group
// begins.
QList<Parameter *> QMLEditorSource2::parameters()
{
    QList<Parameter *> list{m_uiShow,      m_resolution, m_transparentBg, m_fullscreen,
                            m_showOnStart, m_reload,     m_presets,       m_presetButtons};
    // The marks are cleared on every call because the first sketch parameter may have changed
    // since. If a and b were listed and a has left, b must now carry the caption.
    for (Parameter *p : std::as_const(m_sketchParameters))
        p->setStartsGroup(false);
    if (!m_sketchParameters.isEmpty()) {
        Parameter *first = m_sketchParameters.first();
        startGroup(first, QStringLiteral("QML parameters"));
    }
    list += m_sketchParameters;
    return list;
}

QString QMLEditorSource2::caption() const
{
    return QStringLiteral("QML: ") + QFileInfo(path()).baseName();
}

Parameter *QMLEditorSource2::parameterByName(const QString &name) const
{
    // Fixed parameters are searched first, so one of them wins when a sketch declares a parameter
    // of the same name.
    for (Parameter *p : {static_cast<Parameter *>(m_presets), m_presetButtons, m_uiShow,
                         static_cast<Parameter *>(m_resolution), m_transparentBg, m_fullscreen, m_showOnStart,
                         m_reload}) {
        if (p->name() == name)
            return p;
    }
    for (Parameter *p : m_sketchParameters) {
        if (p->name() == name)
            return p;
    }
    return nullptr;
}

// Starts rendering for good: it cancels the automatic pause after the first frames, resumes the
// instance and opens the editor window if asked for.
void QMLEditorSource2::start(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "QMLEditorSource2::start";
    if (m_failed) {
        m_autoPausePending = false;
        return;
    }
    m_autoPausePending = false;
    m_updateTimer.start(5);
    if (m_instance)
        m_instance->resume();
    if (m_showOnStart->toBool())
        openEditorWindow();
    if (m_editorWindow && m_editorWindow->isVisible())
        m_editorWindow->raise();
    AreaSource::start(reason);
}

// Stops polishing and suspends the instance, which stays in place so start() can resume it.
void QMLEditorSource2::stop(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "QMLEditorSource::stop";
    if (m_failed)
        return;
    m_updateTimer.stop();
    if (m_instance)
        m_instance->suspend();
    AreaSource::stop(reason);
}

bool QMLEditorSource2::isPlaying() const
{
    // Asks the instance itself, so a source suspended by the automatic pause also counts as not
    // playing.
    return m_instance && m_instance->isReady() && !m_instance->isSuspended();
}

void QMLEditorSource2::frontChangeCheck()
{
    // The UI view repaints when a frame is published, but it draws the
    // front slot, which the loop's frame hook moves on only afterwards:
    // without a word from here it would show the frame before the newest
    // until something else repainted it.
    const unsigned shown = currentTexture();
    if (shown == m_shownTexture)
        return;
    // Remembered before the signal, so each change of the front texture is announced once.
    m_shownTexture = shown;
    emit frameShown();
}

void QMLEditorSource2::makeEditorWindow()
{
    // An existing window is kept. QPointer becomes null when the window is deleted elsewhere, and
    // the next call then makes a new one.
    if (!m_editorWindow && editorWindowFactory())
        m_editorWindow = editorWindowFactory()(this);
}

void QMLEditorSource2::setEditorFullScreen(bool on)
{
    if (!m_editorWindow)
        return;
    // The sketch editor has its own way of changing modes; another widget from the factory falls
    // back to the plain QWidget calls.
    if (auto *window = qobject_cast<QMLEditorWindow *>(m_editorWindow.data())) {
        if (on)
            window->toFullScreen();
        else
            window->toNormal();
    } else if (on) {
        m_editorWindow->showFullScreen();
    } else {
        m_editorWindow->showNormal();
    }
}

void QMLEditorSource2::openEditorWindow()
{
    if (m_failed)
        return;
    makeEditorWindow();
    if (!m_editorWindow) {
        qCWarning(lcMsg).noquote() << "No sketch editor window in this build for" << caption();
        return;
    }
    QPointer<QWidget> window = m_editorWindow;
    // The mode is applied half a second after showing, and the parameter is read only then, so a
    // change made meanwhile counts. The QPointer covers a window deleted during the wait.
    QTimer::singleShot(500, this, [this, window] {
        if (window)
            setEditorFullScreen(m_fullscreen->toBool());
    });
    m_editorWindow->show();
    m_editorWindow->raise();
}

void QMLEditorSource2::screenChanged(QScreen *)
{
    m_resolution->reapply();
    if (m_editorWindow)
        m_editorWindow->update();
}

void QMLEditorSource2::renderSizeChangedSlot()
{
    emit renderSizeChanged();
}

void QMLEditorSource2::threadInitCompleted()
{
}

void QMLEditorSource2::applyRenderSize(const QSize &size)
{
    // A size chosen before the instance is created is not passed on; qmlLoadedSlot() calls
    // reapply() on the resolution parameter after the load.
    if (m_instance && m_instance->isCreated())
        m_instance->requestResize(size.width(), size.height());
}

// Reloads the sketch file without losing settings. Values are saved now, the load itself is queued
// to the instance, and qmlLoadedSlot() puts the snapshot back when it succeeds.
void QMLEditorSource2::reload()
{
    if (m_failed || !m_instance)
        return;
    // The load takes the sketch's items away; their values wait here until
    // a load brings them back, however many loads fail meanwhile.
    m_heldValues = sketchValues();
    m_holdingValues = true;
    m_snapshot.clear();
    {
        QDataStream out(&m_snapshot, QIODevice::WriteOnly);
        // qmlLoadedSlot() must read with this same stream version, or the bytes would be taken
        // apart differently.
        out.setVersion(QDataStream::Qt_5_9);
        store(out);
    }
    // Queued by name, so this call returns before the load begins and the values above are
    // complete by then.
    QMetaObject::invokeMethod(m_instance, "loadQml", Qt::QueuedConnection);
}

void QMLEditorSource2::qmlLoadedSlot()
{
    // The snapshot exists only after reload(); a first load skips this step.
    if (!m_snapshot.isEmpty()) {
        QDataStream in(m_snapshot);
        in.setVersion(QDataStream::Qt_5_9);
        restore(in, FramedVersion);
        m_snapshot.clear();
    }
    // Dropped only after the load, because addSketchParameter() reads the held values while the
    // new items join. From here the items hold their own values.
    m_heldValues.clear();
    m_holdingValues = false;
    m_resolution->reapply();
    // Raises the announcement count, so a late announcement still pending from items that joined
    // during the load is skipped.
    announceParameters();
    makeEditorWindow();
    emit stateChanged();
    emit qmlLoaded();
}

void QMLEditorSource2::updateQmlRequest()
{
    // Restarting a single-shot timer merges requests: several within a millisecond cause one
    // polish.
    m_updateTimer.start(1);
}

void QMLEditorSource2::updateQml()
{
    WorkContext *context = m_host ? m_host->workContext() : nullptr;
    // Checked here as well as by stopping the timer, since a timeout already queued is still
    // delivered after the stop.
    if (context && context->isGuiSuspended())
        return;
    if (m_instance)
        QMLRenderThread::instance()->polishQuick(m_instance);
}

QString QMLEditorSource2::qmlSourceText() const
{
    return m_instance ? m_instance->qmlSource() : QString();
}

bool QMLEditorSource2::saveQml(const QString &text)
{
    return m_instance && m_instance->saveQMLSource(text);
}

// Writes the sketch under a new path and reloads it from there; on failure it returns false with
// both paths put back.
bool QMLEditorSource2::saveQmlAs(const QString &newPath, const QString &text)
{
    const QString oldPath = path();
    const QString oldResolved = m_resolvedPath;
    // saveQml() is given only the text, so the paths must be switched before it is called.
    setPath(newPath);
    m_resolvedPath = newPath;
    const bool ok = saveQml(text);
    if (!ok) {
        // Nothing was written there: the sketch stays on its old file.
        setPath(oldPath);
        m_resolvedPath = oldResolved;
        return false;
    }
    reload();
    return true;
}

QRect QMLEditorSource2::uiRect() const
{
    return m_instance ? m_instance->uiRect() : QRect();
}

// Finds which ring slot is on show and returns the instance's full render of the same slot. With
// ring textures 11, 12, 13 and 12 shown, the slot is 1.
unsigned QMLEditorSource2::frontTexture()
{
    if (!m_instance)
        return 0;
    // The whole render of the frame the output shows now. The ring may hold
    // the cut-out output area instead; both sets are drawn at the same slot
    // index, so the front slot is found by the texture the ring shows.
    QMutexLocker lock(textureLock());
    const unsigned shown = currentTexture();
    // Kept when no slot matches, as before the first published frame.
    int front = InitialFrontSlot;
    for (int i = 0; i < 3; ++i) {
        // The test for zero keeps an output without a texture from matching slots that are still
        // empty.
        if (shown && m_ringTextures[i] == shown)
            front = i;
    }
    return m_instance->texture(front);
}

QSize QMLEditorSource2::renderSize() const
{
    return m_instance ? m_instance->renderSize() : QSize();
}

QQuickWindow *QMLEditorSource2::quickWindow() const
{
    return m_instance ? m_instance->window() : nullptr;
}

QOpenGLContext *QMLEditorSource2::glContext() const
{
    QMLRenderThread *thread = QMLRenderThread::instance();
    return thread ? thread->glContext() : nullptr;
}

void QMLEditorSource2::addSketchParameter(Parameter *parameter)
{
    // A parameter joins once; null and repeated calls are ignored.
    if (!parameter || m_sketchParameters.contains(parameter))
        return;
    m_sketchParameters.append(parameter);
    // The operator's value from before a reload comes first, else a kept one.
    const QString name = parameter->name();
    if (m_heldValues.contains(name))
        parameter->setValue(m_heldValues.value(name));
    else if (m_presetValues.contains(name))
        parameter->setValue(m_presetValues.value(name));
    announceLateParameters();
}

void QMLEditorSource2::removeSketchParameter(Parameter *parameter)
{
    // Takes the parameter off the list without deleting it, and announces only if it was there.
    if (m_sketchParameters.removeAll(parameter))
        announceLateParameters();
}

void QMLEditorSource2::announceLateParameters()
{
    // Items made after the sketch loaded (loaders, repeaters) join or leave
    // while no load will announce them, and a reload that fails has taken
    // the old sketch's items away without loading new ones: the panels and
    // control addresses learn of the list once per turn of the event loop,
    // unless a load has announced it meanwhile.
    if (m_lateAnnouncePending || !m_instance)
        return;
    m_lateAnnouncePending = true;
    // If the count is 5 now and a load announces before the timer fires, the timer finds 6 and
    // stays quiet. Further joins in the same turn return early on the pending flag.
    const quint64 announcedBefore = m_parameterAnnouncements;
    QTimer::singleShot(0, this, [this, announcedBefore] {
        m_lateAnnouncePending = false;
        if (m_parameterAnnouncements == announcedBefore)
            announceParameters();
    });
}

void QMLEditorSource2::announceParameters()
{
    // Counted before the signal, so the number is already up to date for whatever the signal sets
    // off.
    ++m_parameterAnnouncements;
    // The base source rebuilds its control items; the panels show the list.
    emit parametersChanged();
    if (m_host && m_host->toolsFocusChanged)
        m_host->toolsFocusChanged();
}

// --- frame path (render thread, under the hub's render lock)

QOpenGLFramebufferObject *QMLEditorSource2::ensureFbo(QOpenGLFramebufferObject *fbos[3], const QSize &size,
                                                      bool keepRing)
{
    // Each slot has its own buffer, so the one returned must be that of the slot the ring writes
    // next. With keepRing set, the given set is drawn beside the ring and its textures are not
    // handed to it.
    const int slot = writeSlot();
    QOpenGLFramebufferObject *fbo = fbos[slot];
    if (fbo && fbo->size() == size && fbo->isValid()) {
        // A reload that adds or drops the output area at the same size keeps
        // both sets: the ring must show the one that is drawn now, not the
        // one that was drawn before.
        if (!keepRing && writeTexture() != fbo->texture()) {
            QMutexLocker textureLock(m_sourceMutex.get());
            adoptRing(fbos, size);
            // The slot is asked for again, because adopting the ring can change it.
            return fbos[writeSlot()];
        }
        return fbo;
    }
    // A size the driver refused is not tried again each frame.
    if (size == m_refusedSize)
        return fbo;
    // If this fails the old set stays, so the return below gives the previous buffer, or null if
    // there was none.
    createFbos(fbos, size, keepRing);
    // A new ring starts writing at slot 0.
    return fbos[writeSlot()];
}

// Builds three cleared buffers of the new size and swaps them in only when all succeeded. Must run
// on the render thread with a current context.
void QMLEditorSource2::createFbos(QOpenGLFramebufferObject *fbos[3], const QSize &size, bool keepRing)
{
    qCDebug(lcMsg) << "Create FBO QML:" << size;
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    GLint maxTexture = 0;
    GLint maxRenderbuffer = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // Each buffer has both a texture and a depth-stencil renderbuffer, so the smaller of the two
    // limits applies.
    const int limit = qMin(maxTexture, maxRenderbuffer);
    // Old errors are drained first; otherwise one left by earlier drawing would be taken for a
    // failed allocation below.
    while (gl->glGetError() != GL_NO_ERROR) {
    }

    QOpenGLFramebufferObject *made[3] = {nullptr, nullptr, nullptr};
    // With a limit of 16384, a size of 20000x1000 is refused here without any allocation.
    bool ok = size.width() >= 1 && size.height() >= 1 && size.width() <= limit && size.height() <= limit;
    for (int i = 0; ok && i < 3; ++i) {
        made[i] = new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::CombinedDepthStencil,
                                               GL_TEXTURE_2D);
        ok = made[i]->isValid() && gl->glGetError() == GL_NO_ERROR;
        if (!ok)
            break;
        gl->glBindTexture(GL_TEXTURE_2D, made[i]->texture());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        // New texture memory has undefined content, so each buffer is cleared to transparent black
        // in case it is shown before it is drawn.
        made[i]->bind();
        gl->glViewport(0, 0, size.width(), size.height());
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    QOpenGLFramebufferObject::bindDefault();
    if (!ok) {
        // Removes those made before the failure; deleting the null entries does nothing.
        for (QOpenGLFramebufferObject *f : made)
            delete f;
        // ensureFbo() compares against this, so the attempt and its warning are not repeated for
        // each frame.
        m_refusedSize = size;
        qCWarning(lcMsg).noquote() << QStringLiteral("QML render size %1x%2 cannot be allocated (limit %3); "
                                                     "the last size is kept")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(limit);
        return;
    }
    // A successful size forgets the refused one, which may then be tried again later.
    m_refusedSize = QSize();
    // The UI view reads these textures under the same lock, so the old ones cannot vanish during
    // its lookup. The slow allocation above is done before taking it.
    QMutexLocker textureLock(m_sourceMutex.get());
    for (int i = 0; i < 3; ++i) {
        delete fbos[i];
        fbos[i] = made[i];
    }
    // The ring holds another set in this case, and its textures and frame size stay as they are.
    if (keepRing)
        return;
    adoptRing(fbos, size);
}

void QMLEditorSource2::adoptRing(QOpenGLFramebufferObject *fbos[3], const QSize &size)
{
    // The frame size belongs to the GUI thread.
    QPointer<QMLEditorSource2> self(this);
    // Queued from the render thread, so the frame size changes slightly after the ring does. The
    // QPointer guards against a source deleted before the call runs.
    QMetaObject::invokeMethod(this, [self, size] {
        if (self)
            self->setFrameSize(size);
    }, Qt::QueuedConnection);
    // Recorded by slot so that frontTexture() can map a shown texture back to its index; a missing
    // buffer is recorded as 0.
    for (int i = 0; i < 3; ++i)
        m_ringTextures[i] = fbos[i] ? fbos[i]->texture() : 0;
    setRingTextures(m_ringTextures[0], m_ringTextures[1], m_ringTextures[2], false);
}

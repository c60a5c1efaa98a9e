/*
 * Turns one QML sketch file into OpenGL frames for its source. After create() has bound the render
 * control to the GL context, update() goes through the thread's polishQuick, which either loads
 * the sketch or polishes its items and queues a sync; sync() then lets renderQuick() draw into
 * framebuffers and publish the frame. Loading and geometry work run in the GUI thread, GL work in
 * the render thread, and the two meet in atomic flags, an atomic source pointer and rectangles
 * under a mutex. m_created gates loading and release, while m_loaded gates resizing and drawing.
 */
#include "sketches/QMLInstance.h"

#include "app/AskUser.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "platform/Clock.h"
#include "render/GLContextWithSurface.h"
#include "sketches/MyQuickWindow.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLRenderThread.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>

QMLInstance::QMLInstance(QMLRenderThread *thread, QObject *source)
    : m_thread(thread)
    , m_source(qobject_cast<QMLEditorSource2 *>(source))
    , m_context(thread->workContext())
{
    // Made here, in the GUI thread, with its scene graph prepared for the
    // render thread, which initialises it on its context (create()).
    m_renderControl = new QQuickRenderControl;
    m_window = new MyQuickWindow(m_renderControl);
    m_renderControl->prepareThread(thread);
    if (source) {
        // Direct, so the pointer is cleared inside the source's destruction, whichever thread that
        // runs in; a queued call would leave a dangling pointer until the event loop got to it.
        connect(source, &QObject::destroyed, this, [this] { m_source.store(nullptr); }, Qt::DirectConnection);
        connect(m_renderControl, &QQuickRenderControl::sceneChanged, source, [this] {
            if (QMLEditorSource2 *s = m_source.load())
                s->updateQmlRequest();
        }, Qt::QueuedConnection);
    }
    // Direct is enough here: requestUpdate only sets an atomic flag and posts a call to the render
    // thread, so it may run in the emitting thread.
    connect(m_renderControl, &QQuickRenderControl::renderRequested, thread, &QMLRenderThread::requestUpdate,
            Qt::DirectConnection);
}

QMLInstance::~QMLInstance()
{
    qCDebug(lcMsg) << "QMLInstance::~QMLInstance()" << this;
    // Does nothing when the render thread has already released the instance, since m_created is
    // false by then.
    release();
    // The root item goes before the context its bindings are evaluated in and before the window
    // whose content item is its parent. The QPointer yields null if the item is already gone.
    delete m_rootItem.data();
    delete m_qmlContext;
    delete m_component;
    delete m_window;
    delete m_renderControl;
}

QSize QMLInstance::renderSize() const
{
    QMutexLocker lock(&m_geometryMutex);
    return m_renderSize;
}

QRect QMLInstance::outRect() const
{
    QMutexLocker lock(&m_geometryMutex);
    return m_outRect;
}

QRect QMLInstance::uiRect() const
{
    QMutexLocker lock(&m_geometryMutex);
    return m_uiRect;
}

QQuickWindow *QMLInstance::window() const
{
    return m_window;
}

// polishQuick uses this to choose between syncing and loading. The pointer test covers the time in
// which loadQml or resetQML has taken the component away.
bool QMLInstance::isReady() const
{
    return m_loaded.load() && m_component && m_component->isReady();
}

void QMLInstance::initGLContext()
{
    m_glReady.store(true);
}

// Returning false keeps the instance in the thread's creation queue, so a later pass tries again.
// A repeated call after success returns true without initialising twice.
bool QMLInstance::create()
{
    qCDebug(lcMsg) << "QMLInstance::create()" << this;
    if (!m_glReady.load() || m_created.load())
        return m_created.load();
    GLContextWithSurface *context = m_thread->glContext();
    if (!context || !context->makeCurrent())
        return false;
    // Each render control puts its own render context into this property;
    // one left from the previous instance would be taken over.
    context->setProperty("_q_sgrendercontext", QVariant());
    m_renderControl->initialize(context);
    m_created.store(true);
    // The call runs later in the GUI thread, and the instance may have been deleted by then; the
    // QPointer turns that case into a no-op.
    QPointer<QMLInstance> self(this);
    m_thread->callInGui([self] {
        if (self && self->source())
            self->source()->updateQmlRequest();
    });
    return true;
}

QString QMLInstance::sketchPath() const
{
    QMLEditorSource2 *s = m_source.load();
    return s ? s->qmlPath() : QString();
}

void QMLInstance::loadQml()
{
    qCDebug(lcMsg) << "loadQml" << this;
    // A load queued before the source let the instance go has nothing to do.
    if (!m_source.load())
        return;
    // From here until loadQMLComponent finishes, isReady, resizeRender and renderQuick all refuse.
    // m_loading in turn keeps polishQuick from starting a second load over this one.
    m_loaded.store(false);
    m_outRectFromItem.store(false);
    m_loading.store(true);
    const QString path = sketchPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qCWarning(lcMsg).noquote() << "Error! Scketch " + path + " not found!";
        m_loading.store(false);
        return;
    }
    if (m_rootItem) {
        m_rootItem->setParentItem(nullptr);
        delete m_rootItem.data();
    }
    delete m_component;
    m_component = nullptr;

    const QDateTime modified = QFileInfo(path).lastModified();
    qCDebug(lcMsg) << "Date modified:" << modified;
    // The engine keeps compiled components by URL and would hand back the old one for an edited
    // file. m_lastModified starts out invalid, so the first load clears the cache too. The engine
    // is shared, so the clearing reaches beyond this sketch.
    if (modified != m_lastModified) {
        m_thread->engine()->clearComponentCache();
        m_lastModified = modified;
    }
    m_component = new QQmlComponent(m_thread->engine(), QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // A component that finished inside its constructor has already passed its status change, and a
    // connection made now would never fire; hence the direct call in the other branch.
    if (m_component->isLoading())
        connect(m_component, &QQmlComponent::statusChanged, this, &QMLInstance::loadQMLComponent);
    else
        loadQMLComponent();
}

void QMLInstance::loadQMLComponent()
{
    if (!m_created.load() || !m_component)
        return;
    // Without this, a further status change would build the sketch a second time.
    disconnect(m_component, &QQmlComponent::statusChanged, this, &QMLInstance::loadQMLComponent);
    if (m_component->isError()) {
        m_thread->showQmlErrorsLater();
        return;
    }
    delete m_qmlContext;
    // A child of the root context, so the sketch sees the shared Korbo and KorboStyle objects as
    // well as its own source. The property is set before create(), because bindings are evaluated
    // while the object is being built.
    m_qmlContext = new QQmlContext(m_thread->engine()->rootContext());
    m_qmlContext->setContextProperty(QStringLiteral("KORBOSOURCE_PTR"),
                                     QVariant::fromValue<QObject *>(m_source.load()));
    QObject *object = m_component->create(m_qmlContext);
    // Checked a second time because errors in instantiation, unlike those in compilation, appear
    // only after create().
    if (m_component->isError()) {
        delete object;
        m_thread->showQmlErrorsLater();
        return;
    }
    // Only the message is given here. A window is not a QQuickItem, so the next test deletes it
    // and ends the load.
    if (qobject_cast<QQuickWindow *>(object)) {
        m_thread->showErrorMessage(QStringLiteral(
            "QML based on ApplicationWindow/Window element is not supported. Just try to replace it on "
            "<Item> element and remove properties: title, width, height."));
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qCWarning(lcMsg) << "QML run: Not a QQuickItem";
        delete object;
        m_rootItem = nullptr;
        return;
    }
    m_rootItem = item;
    item->setParentItem(m_window->contentItem());
    // The rectangles and signal connections must be in place before m_loaded lets the render
    // thread draw with them.
    updateRects(true);
    m_loaded.store(true);
    m_loading.store(false);
    emit qmlLoaded();
}

// NaN needs its own test, as every comparison with it is false. Both limits pass unchanged: 0
// gives an empty render size, which renderQuick then skips.
double QMLInstance::sanitizedRatio(double ratio)
{
    if (std::isnan(ratio) || ratio < 0.0 || ratio > 10.0)
        return 1.0;
    return ratio;
}

double QMLInstance::pixelRatio() const
{
    return sanitizedRatio(m_window ? m_window->effectiveDevicePixelRatio() : 1.0);
}

// Flips y to count from the bottom, as GL does, then scales the edges. With x 10, y 20, 100 by 50,
// root height 480 and ratio 2, the top becomes 480 - 50 - 20 = 410. QRect's right and bottom are
// the last pixels inside, 109 and 459, so the scaled edges are 20, 820, 218 and 918, a size of 199
// by 99.
QRect QMLInstance::itemRect(const QRectF &r, double rootHeight, double ratio)
{
    QRect rect(int(r.x()), int(r.y()), int(r.width()), int(r.height()));
    rect.moveTop(int(rootHeight - r.height() - r.y()));
    rect.setHeight(int(r.height()));
    rect.setLeft(int(rect.left() * ratio));
    rect.setTop(int(rect.top() * ratio));
    rect.setRight(int(rect.right() * ratio));
    rect.setBottom(int(rect.bottom() * ratio));
    return rect;
}

// Maps both corners through the scene, so the offsets and scales of parent items are included.
QRect QMLInstance::rectOfItem(QQuickItem *item) const
{
    const QPointF p1 = item->mapToScene(QPointF(0, 0));
    const QRectF bounds = item->boundingRect();
    const QPointF p2 = item->mapToScene(QPointF(bounds.width(), bounds.height()));
    const double rootHeight = m_rootItem ? m_rootItem->height() : 0.0;
    return itemRect(QRectF(p1, p2), rootHeight, pixelRatio());
}

void QMLInstance::updateRects(bool connectItems)
{
    if (!m_rootItem)
        return;
    auto find = [this](const char *name) -> QQuickItem * {
        // Searches all descendants, not just direct children; the first match wins when a name
        // occurs twice.
        const QList<QQuickItem *> items = m_rootItem->findChildren<QQuickItem *>();
        for (QQuickItem *child : items) {
            if (child->objectName() == QLatin1String(name))
                return child;
        }
        return nullptr;
    };
    QQuickItem *out = find(OutItemName);
    QQuickItem *ui = find(UiItemName);
    const QRect whole(0, 0, int(m_rootItem->width()), int(m_rootItem->height()));
    if (connectItems) {
        for (QQuickItem *item : {out, ui}) {
            if (!item)
                continue;
            const auto slot = item == out ? &QMLInstance::resizedQMLRootItem : &QMLInstance::resizedUIItem;
            connect(item, &QQuickItem::widthChanged, this, slot, Qt::UniqueConnection);
            connect(item, &QQuickItem::heightChanged, this, slot, Qt::UniqueConnection);
            connect(item, &QQuickItem::xChanged, this, slot, Qt::UniqueConnection);
            connect(item, &QQuickItem::yChanged, this, slot, Qt::UniqueConnection);
        }
    }
    m_outItem = out;
    m_uiItem = ui;
    // Computed before the mutex is taken, so the render thread waits only for the copying.
    const QRect outRect = out ? rectOfItem(out) : whole;
    const QRect uiRect = ui ? rectOfItem(ui) : whole;
    QMutexLocker lock(&m_geometryMutex);
    m_outRect = outRect;
    m_uiRect = uiRect;
    m_outRectFromItem.store(out != nullptr);
}

// Despite its name, this follows the output item, not the root. While loadQml has
// m_outRectFromItem cleared, the last rectangle stays.
void QMLInstance::resizedQMLRootItem()
{
    if (!m_outRectFromItem.load() || !m_outItem)
        return;
    const QRect r = rectOfItem(m_outItem);
    QMutexLocker lock(&m_geometryMutex);
    m_outRect = r;
}

void QMLInstance::resizedUIItem()
{
    if (!m_uiItem)
        return;
    const QRect r = rectOfItem(m_uiItem);
    QMutexLocker lock(&m_geometryMutex);
    m_uiRect = r;
}

// May be called from any thread: the queued call by name runs resizeRender in the object's own
// thread, so that method has to remain a slot under this name.
void QMLInstance::requestResize(int w, int h)
{
    QMetaObject::invokeMethod(this, "resizeRender", Qt::QueuedConnection, Q_ARG(int, w), Q_ARG(int, h));
}

// A size that arrives before the sketch is loaded is dropped, not remembered. Items keep logical
// units while the framebuffer size is in device pixels: 640 by 360 at ratio 1.5 renders at 960 by
// 540.
void QMLInstance::resizeRender(int w, int h)
{
    if (!m_created.load() || !m_loaded.load() || !m_rootItem)
        return;
    const double ratio = pixelRatio();
    {
        QMutexLocker lock(&m_geometryMutex);
        m_renderSize = QSize(int(w * ratio), int(h * ratio));
    }
    m_rootItem->setWidth(w);
    m_rootItem->setHeight(h);
    m_window->setGeometry(0, 0, w, h);
    // Setting the width and height one after the other may have run the resize slots with only one
    // side changed. This pass settles the values, and also covers the whole-root rectangle, which
    // has no slot.
    updateRects(false);
    emit renderSizeChanged();
}

void QMLInstance::polishItems()
{
    m_renderControl->polishItems();
}

void QMLInstance::update()
{
    m_thread->polishQuick(this);
}

bool QMLInstance::sync()
{
    const bool changed = m_renderControl->sync();
    // Sticky: once a sync has reported a change the flag stays set, so renderQuick can draw on
    // later passes that had no sync.
    m_synced.store(m_synced.load() || changed);
    return m_synced.load();
}

// Runs inside renderInstances with the GL context current. False means no frame was published; if
// that holds for all instances, the canvas is not updated.
bool QMLInstance::renderQuick()
{
    QMLEditorSource2 *source = m_source.load();
    if (!m_loaded.load() || m_suspended.load() || !source || !m_synced.load())
        return false;
    QSize size;
    QRect out;
    {
        QMutexLocker lock(&m_geometryMutex);
        size = m_renderSize;
        out = m_outRect;
    }
    const bool cut = m_outRectFromItem.load();
    if (size.width() < 1 || size.height() < 1 || (cut && (out.width() < 1 || out.height() < 1)))
        return false;

    // The cut-out set is the ring when there is an output area. It is made
    // (and given to the ring, which starts writing at slot 0) before the
    // whole render takes its slot, so that both sets hold each frame at the
    // same slot index: the UI view finds the whole render of the frame the
    // output shows by that index.
    QOpenGLFramebufferObject *target = cut ? source->ensureFbo(m_outFbos, out.size(), false) : nullptr;
    QOpenGLFramebufferObject *fbo = source->ensureFbo(m_renderFbos, size, cut);
    if (!fbo)
        return false;
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    m_window->setRenderTarget(fbo);
    fbo->bind();
    gl->glViewport(0, 0, size.width(), size.height());
    gl->glClearColor(0, 0, 0, source->transparentBackground() ? 0.0f : 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    m_renderControl->render();

    // The rectangle is already bottom-up, so it serves as the blit source without another flip. If
    // the output framebuffer could not be had, the whole render is still drawn and only the cut is
    // skipped.
    if (target) {
        QOpenGLFramebufferObject::blitFramebuffer(target, QRect(QPoint(0, 0), target->size()), fbo, out,
                                                  GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    QOpenGLFramebufferObject::bindDefault();
    source->publishFrame(PlatformClock::nowUs() / 1000);
    const int deck = source->parentDeckNumber();
    // Deck numbers count from zero, so deck 0 feeds Deck1Decode and deck 1 feeds Deck2Decode;
    // other numbers are not counted.
    if ((deck == 0 || deck == 1) && m_context)
        m_context->counter(deck == 0 ? WorkContext::Deck1Decode : WorkContext::Deck2Decode)
            .addFrameSample(16.666666666666668);
    emit source->frameUpdated();
    return true;
}

// Gives the whole render in the slot, or the source's own texture while that slot has no
// framebuffer. The source's texture lock is held during the lookup.
unsigned QMLInstance::texture(int index)
{
    QMLEditorSource2 *source = m_source.load();
    if (!source || index < 0 || index > 2)
        return 0;
    QMutexLocker lock(source->textureLock());
    if (m_renderFbos[index])
        return m_renderFbos[index]->texture();
    return source->texture();
}

void QMLInstance::release()
{
    if (!m_created.load())
        return;
    qCDebug(lcMsg) << "QMLInstance::release()" << this;
    // Cleared first, so that renderQuick refuses before its framebuffers go. Invalidating the
    // scene graph and deleting framebuffers both need the context current.
    m_loaded.store(false);
    GLContextWithSurface *context = m_thread->glContext();
    if (context && context->makeCurrent()) {
        m_renderControl->invalidate();
        releaseBuffers();
    }
    m_created.store(false);
}

void QMLInstance::releaseBuffers()
{
    for (int i = 0; i < 3; ++i) {
        delete m_renderFbos[i];
        delete m_outFbos[i];
        m_renderFbos[i] = nullptr;
        m_outFbos[i] = nullptr;
    }
}

// Holds the render mutex throughout, because renderInstances draws under it and must not be using
// the items while they are deleted. The instance stays created, so the sketch can be loaded again.
void QMLInstance::resetQML()
{
    m_thread->lockRenderMutex();
    m_loaded.store(false);
    if (m_rootItem) {
        m_rootItem->setParentItem(nullptr);
        delete m_rootItem.data();
    }
    delete m_qmlContext;
    m_qmlContext = nullptr;
    delete m_component;
    m_component = nullptr;
    m_thread->unlockRenderMutex();
}

// Stops only renderQuick; loading, polishing and syncing go on, so the scene is current when
// resume() clears the flag.
void QMLInstance::suspend()
{
    m_suspended.store(true);
    if (QMLEditorSource2 *s = m_source.load())
        emit s->stateChanged();
}

void QMLInstance::resume()
{
    m_suspended.store(false);
    if (QMLEditorSource2 *s = m_source.load())
        emit s->stateChanged();
}

// An empty result stands for an unreadable file as well as for an empty one.
QString QMLInstance::qmlSource() const
{
    QFile file(sketchPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    return in.readAll();
}

// QSaveFile writes to a temporary file and replaces the sketch only in commit(), so a failed save
// leaves the old text in place.
bool QMLInstance::saveQMLSource(const QString &text)
{
    QSaveFile file(sketchPath());
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << text;
        // The stream buffers its text; without the flush, commit() could finish the file before
        // the last part had reached it.
        out.flush();
        ok = file.commit();
    }
    if (ok)
        return true;
    qCWarning(lcMsg).noquote() << "QML file <" + text + "> saving is failed: " + file.errorString();
    AskUser::warning(m_context ? m_context->mainWindow() : nullptr, QStringLiteral("Saving error"),
                     QStringLiteral("QML file saving is failed:") + file.errorString());
    return false;
}

void QMLInstance::statusChanged(QQuickView::Status status)
{
    if (status == QQuickView::Ready) {
        if (m_context)
            m_context->toolsFocusChanged();
    } else if (status == QQuickView::Error) {
        m_thread->showQmlErrorsLater();
    }
}

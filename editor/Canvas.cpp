// The Canvas: construction, the view over the shown map (fit, aspect, resize,
// zoom), the repaint request and the hidden render.
#include "editor/Canvas.h"

#include "editor/CanvasMediaDrop.h"
#include "editor/CanvasPassRest.h"
#include "editor/GLCanvas.h"
#include "editor/UIGraphicsCache.h"

#include "app/LogCategory.h"
#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "render/agent/AgentDestination.h"
#include "render/BaseRender.h"
#include "render/GLFramebuffer.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/ProjectOutputLink.h"
#include "render/ProjectRenderScene.h"
#include "render/VSyncBasedClockController.h"
#include "sources/SourcesFactory.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMutexLocker>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr double OffsetEpsilon = 1e-12;
constexpr double AspectEpsilon = 1e-6;

bool offsetMoved(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) > OffsetEpsilon || std::abs(a.y() - b.y()) > OffsetEpsilon;
}

// One zoom-bar button: 24 x 24, no background of its own. A missing icon
// resource leaves the text in its place.
QToolButton *zoomButton(QWidget *bar, const QString &iconPath, const QString &text, const QString &tip)
{
    auto *button = new QToolButton(bar);
    button->setFixedSize(Canvas::ZoomBarHeight, Canvas::ZoomBarHeight);
    button->setAutoRaise(true);
    button->setAutoFillBackground(false);
    const QIcon icon(iconPath);
    // A QIcon made from a missing file need not be null, so the sizes it can supply are asked
    // instead.
    if (icon.availableSizes().isEmpty())
        button->setText(text);
    else
        button->setIcon(icon);
    button->setToolTip(tip);
    return button;
}

} // namespace

Canvas::Canvas(WorkContext *workContext, QWidget *parent)
    : QWidget(parent)
    , m_workContext(workContext)
{
    // 1. The caches belong to this canvas; the project is the hub's.
    for (CanvasPointCache &c : m_caches)
        c.canvas = this;
    m_project = workContext ? workContext->project() : nullptr;

    // 2. Announce the canvas to the guide overlay of the window.
    setProperty("GUIDE_ELM_ID", QStringLiteral("GUIDE_CANVAS"));
    if (QWidget *top = window()) {
        QEvent announce(static_cast<QEvent::Type>(GuideElementEventType));
        QCoreApplication::sendEvent(top, &announce);
    }

    // 3. Pen and corner images (a missing image stays null).
    m_guidePen = QPen(UiColors::color(UiColor::DimmedTextHalf));
    m_guidePen.setWidth(0);
    // Cosmetic with width 0: the guide line stays one pixel wide whatever the zoom.
    m_guidePen.setCosmetic(true);
    const char *const corners[] = {":/img/cor_tl.png", ":/img/cor_tr.png", ":/img/cor_dr.png", ":/img/cor_dl.png"};
    for (int i = 0; i < 4; ++i)
        m_cornerImages[i] = QImage(QString::fromLatin1(corners[i]));

    // 4. Animation and view defaults.
    m_animationTimer = new QTimer(this);
    m_animationTimer->setInterval(AnimationTickMs);
    connect(m_animationTimer, &QTimer::timeout, this, &Canvas::animationTimerTick);
    m_workZone = QRectF(QPointF(0, 1), QPointF(1, 0));
    m_moveClock.start();

    // 5. Widget settings.
    setMouseTracking(true);
    setAcceptDrops(true);
    m_mediaDrop = std::make_unique<CanvasMediaDrop>(workContext, this);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (workContext && workContext->mainWindow())
        installEventFilter(workContext->mainWindow());
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);
    setStatusTip(QCoreApplication::translate("Canvas",
                                             "Mapping editor. Use the CTRL and ALT key to modify of the mouse "
                                             "behaviour. Mouse double click for a slice selecting."));

    // 7. The zoom bar above the drawing child.
    m_glCanvas = new GLCanvas(this);
    // Calls the child's update() and not Canvas::update(), which would request another output
    // frame and ask repaintNow() again.
    m_passRest = new CanvasPassRest(
        [this] {
            if (isVisible())
                m_glCanvas->update();
        },
        this);
    m_glCanvas->installEventFilter(this); // its focus-out (Canvas_Keys.cpp)
    if (workContext)
        workContext->setCanvasGLWidget(m_glCanvas);
    m_zoomBar = new QWidget(this);
    m_zoomBar->setAutoFillBackground(true);
    m_zoomBar->setFixedHeight(ZoomBarHeight);
    auto *barLayout = new QHBoxLayout(m_zoomBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_zoomBar);
    layout->addWidget(m_glCanvas, 1);

    // 8. Follow the project.
    if (m_project) {
        connect(m_project, &Project::projectChanged, this, &Canvas::areasCountChanged);
        // Not every removal is followed by projectChanged.
        connect(m_project, &Project::deletingElement, this, &Canvas::elementDeleting);
        connect(m_project, &Project::historyRestored, this, &Canvas::historyRestored);
        connect(m_project, &Project::inputModeChanged, this, &Canvas::inputModeChanged);
        connect(m_project, &Project::currentPrimitiveChanged, this, &Canvas::currentAreaChanged);
        connect(m_project, &Project::editModeChanged, this, &Canvas::editModeChanged);
        connect(m_project, &Project::targetSizeChanged, this, &Canvas::targetSizeChanged);
        connect(m_project, &Project::newProjectLoaded, this, &Canvas::clearCursorPoint);
    }
    // No signal has come yet, so the slots run once by hand to set the start state. This has to
    // stay after step 7, because update() can go through m_passRest and m_glCanvas.
    inputModeChanged(false);
    if (!m_selectionLocked)
        clearSelectionAndNotify();
    m_caches[0].hoverList.clear();
    m_caches[0].updateHighlights();
    resetCurrentPoint();
    m_cacheInvalid = true;
    update();
    currentAreaChanged();

    // 9. Re-centre once the first layout has settled, and after every resize burst.
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(ResizeSettleMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, &Canvas::recentreAfterResize);
    m_resizeTimer.start();
}

// The order matters: GL objects are freed first, while the child's context can still be made
// current; then the graphics cache, the hub and MapPrimitive let go of this canvas's objects; the
// function table and the drawing child, whose pointers those checks compare, go last.
Canvas::~Canvas()
{
    m_resizeTimer.stop();
    m_animationTimer->stop();
    if (m_glContext && m_glCanvas->isValid())
        m_glCanvas->makeCurrent();
    delete m_blendingFBO;
    m_blendingFBO = nullptr;
    m_inputMapCutFBO.reset();
    m_inputMapCutProgram.reset();
    // Freed in its own share group now: later no context of it may be current.
    if (m_veilBuffer.isCreated() && QOpenGLContext::currentContext()
        && QOpenGLContext::currentContext()->shareGroup() == m_veilBufferGroup)
        m_veilBuffer.destroy();
    delete m_backgroundTexture;
    m_backgroundTexture = nullptr;
    delete m_baseRender;
    m_baseRender = nullptr;
    if (m_glContext && m_glCanvas->isValid())
        m_glCanvas->doneCurrent();
    if (m_workContext && UIGraphicsCache::instance()->lock() == m_workContext->renderLock())
        UIGraphicsCache::instance()->setLock(nullptr);
    // The hub must not hand out what goes with this canvas.
    if (m_workContext) {
        // Each entry is cleared only while it still names this canvas's object, so one set since
        // by another canvas stays.
        if (m_workContext->canvas() == this)
            m_workContext->setCanvas(nullptr);
        if (m_workContext->canvasGLWidget() == m_glCanvas)
            m_workContext->setCanvasGLWidget(nullptr);
        if (m_glContext && m_workContext->canvasGLContext() == m_glContext) {
            m_workContext->setCanvasGLContext(nullptr);
            m_workContext->setCanvasGLFunctions(nullptr);
        }
    }
    // Items must not reach GL through a table that goes with this canvas:
    // back to no GL until another canvas builds the index buffers again.
    if (m_glFunctions && MapPrimitive::glFunctions() == m_glFunctions) {
        // A QMutexLocker on a null mutex locks nothing, so this works without a hub too. The table
        // is deleted only below, after MapPrimitive has dropped it.
        QMutexLocker lock(m_workContext ? m_workContext->renderLock() : nullptr);
        MapPrimitive::initMeshIndexBuffers(nullptr);
    }
    delete m_glFunctions;
    m_glFunctions = nullptr;
    delete m_glCanvas;
    m_glCanvas = nullptr;
}

// ------------------------------------------------------------------ view

QPointF Canvas::mapToView(const QPointF &map) const
{
    // Pixel = map value * scale + offset, per axis. The y scale is negative, as map y grows
    // upwards and view y downwards: with scale (400, -400) and offset (100, 500), map (0.5, 0.25)
    // lands on pixel (300, 400).
    return QPointF(map.x() * m_viewScale.x() + m_viewOffset.x(), map.y() * m_viewScale.y() + m_viewOffset.y());
}

QPointF Canvas::viewToMap(const QPointF &view) const
{
    // Inverse of mapToView(): with the same scale and offset, pixel (300, 400) gives (0.5, 0.25)
    // back. Neither scale factor may be 0 here.
    return QPointF((view.x() - m_viewOffset.x()) / m_viewScale.x(), (view.y() - m_viewOffset.y()) / m_viewScale.y());
}

void Canvas::setViewOffset(const QPointF &offset)
{
    // movedWorkZone tells of offset changes only. The callers below store a new m_viewScale before
    // calling this, so a directly connected slot sees the new scale with the new offset.
    if (!offsetMoved(offset, m_viewOffset))
        return;
    m_viewOffset = offset;
    emit movedWorkZone();
}

void Canvas::invalidateUnlessAnimating()
{
    if (!m_animating)
        m_cacheInvalid = true;
}

void Canvas::fitRect(const QRectF &rect, int marginPercent)
{
    const double w = m_glCanvas->width();
    const double h = m_glCanvas->height();
    // A percentage is taken from the shorter side: 10 in a 1000 x 600 child gives a margin of 60
    // pixels and an inner area of 880 x 480.
    const int margin = marginPercent == -1 ? DefaultMarginPx : int(std::min(w, h) * marginPercent / 100.0);
    const double innerW = w - 2 * margin;
    const double innerH = h - 2 * margin;

    QPointF offset;
    if (m_keepAspect) {
        // Width to height of the rect in pixels, not in map units. Neither side of the rect may be
        // 0, for both are divisors here or below.
        const double a = std::abs(rect.width() / rect.height()) * mapAspect();
        // Starts at the bottom-left with a negative height.
        QRectF view(margin, h - margin, innerW, -innerH);
        // The rect is wider than the inner area: keep the full width and shrink the height about
        // its centre. With 880 x 480 inside and an aspect of 4, d is (220 - 480) / 2 = -130, which
        // leaves 220 pixels, from y 410 up to 190.
        if (a > innerW / innerH) {
            const double d = (innerW / a - innerH) * 0.5;
            view.adjust(0, d, 0, -d);
        } else {
            // Otherwise the full height stays and the width shrinks: for an aspect of 1, d is (480
            // - 880) / 2 = -200, leaving 480 pixels from x 260 to 740.
            const double d = (innerH * a - innerW) * 0.5;
            view.adjust(-d, 0, d, 0);
        }
        m_viewScale = QPointF(view.width() / rect.width(), view.height() / rect.height());
        offset = QPointF(view.x() - rect.x() * m_viewScale.x(),
                         view.y() - ((1.0 - rect.y()) * m_viewScale.y() - view.height()));
    } else {
        // The rect plays no part here: the unit square is stretched over the inner area, so in the
        // 1000 x 600 example map (1, 1) lands on (940, 60).
        m_viewScale = QPointF(innerW, -innerH);
        offset = QPointF(margin, h - margin);
    }
    setViewOffset(offset);
    invalidateUnlessAnimating();
    if (m_workContext)
        m_workContext->updateCanvas();
}

// Width to height of the whole map on screen. In input mode it comes from the frame of the current
// slice's source, unless that is the default source; otherwise from the target, where 1920 x 1080
// gives 1.78. Without a project or a positive target height it is 1.0.
double Canvas::mapAspect() const
{
    if (!m_project)
        return 1.0;
    if (m_project->inputMode()) {
        const auto *slice = qobject_cast<const Area *>(m_project->currentPrimitive());
        SourcesFactory *factory = m_workContext ? m_workContext->sourcesFactory() : nullptr;
        AreaSource *source = slice ? slice->source() : nullptr;
        if (source && !(factory && factory->isDefaultSource(source))) {
            const QSize frame = source->frameSize();
            // A source without a frame yet is shown at the target's aspect.
            if (frame.width() > 0 && frame.height() > 0)
                return double(frame.width()) / frame.height();
        }
    }
    const QSize target = m_project->targetSize();
    return target.height() > 0 ? double(target.width()) / target.height() : 1.0;
}

void Canvas::enforceMapAspect()
{
    // The horizontal scale leads and the vertical one follows: scale (1600, -800) with an aspect
    // of 1.6 gives s = -1000. An offset y of 900 becomes 1000, and the centre stays at 500 (900 -
    // 400 before, 1000 - 500 after).
    const double s = -(m_viewScale.x() / mapAspect());
    if (std::abs(m_viewScale.y() - s) <= AspectEpsilon)
        return;
    // Keep the vertical centre of the unit square, oy + sy / 2, in place.
    const QPointF offset(m_viewOffset.x(), m_viewOffset.y() - (s - m_viewScale.y()) / 2.0);
    m_viewScale.setY(s);
    setViewOffset(offset);
    m_cacheInvalid = true;
}

void Canvas::recentreAfterResize()
{
    const QRect r = rect();
    if (m_lastWidgetRect.isNull())
        m_lastWidgetRect = r;
    // The offset follows the shift of the widget's centre and the scale stays: growing from 800 to
    // 1000 pixels in width moves the map 100 pixels right. On the first run the stored rect is the
    // current one and d is 0.
    const QPoint d = r.center() - m_lastWidgetRect.center();
    setViewOffset(m_viewOffset + QPointF(d));
    m_lastWidgetRect = r;
    invalidateUnlessAnimating();
    if (m_workContext)
        m_workContext->updateCanvas();
}

void Canvas::rebuildZoomBar()
{
    QLayout *bar = m_zoomBar->layout();
    // Deleting a layout item does not delete its widget, so both are deleted; for the stretch
    // widget() is null. The buttons go at once, so this must not be called from a click on one of
    // them.
    while (QLayoutItem *item = bar->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QToolButton *in = zoomButton(m_zoomBar, QStringLiteral(":/img/zoomPlus.png"), QStringLiteral("+"), tr("Zoom In"));
    QToolButton *fit = zoomButton(m_zoomBar, QStringLiteral(":/img/images/zoomNorm.png"), QStringLiteral("N"),
                                  tr("Zoom Reset"));
    QToolButton *out = zoomButton(m_zoomBar, QStringLiteral(":/img/zoomMinus.png"), QStringLiteral("-"),
                                  tr("Zoom Out"));
    connect(in, &QToolButton::clicked, this, [this] { zoom(+1, false, false); });
    connect(fit, &QToolButton::clicked, this, [this] { fitRect(QRectF(0, 0, 1, 1), -1); });
    connect(out, &QToolButton::clicked, this, [this] { zoom(-1, false, false); });
    bar->addWidget(in);
    bar->addWidget(fit);
    bar->addWidget(out);
    static_cast<QHBoxLayout *>(bar)->addStretch(100);
}

void Canvas::setBackgroundImage(const QString &path)
{
    // GL work of the GUI thread: under the render lock, one thread in GL at a time.
    QMutexLocker lock(m_workContext ? m_workContext->renderLock() : nullptr);
    const bool current = m_glCanvas->isValid();
    if (current)
        m_glCanvas->makeCurrent();
    delete m_backgroundTexture;
    m_backgroundTexture = nullptr;
    // A texture needs a context; before the first pass there is none to hold it.
    if (current && !path.isEmpty() && QFileInfo::exists(path)) {
        const QImage image(path);
        if (!image.isNull()) {
            // Flipped vertically, because OpenGL counts texture rows from the bottom and QImage
            // from the top.
            m_backgroundTexture = new QOpenGLTexture(image.mirrored(false, true), QOpenGLTexture::GenerateMipMaps);
            m_backgroundTexture->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
            m_backgroundTexture->setMagnificationFilter(QOpenGLTexture::Linear);
        }
    }
    if (current)
        m_glCanvas->doneCurrent();
}

QRectF Canvas::primitiveRect(MapPrimitive *primitive) const
{
    if (!primitive || !m_project)
        return QRectF();
    const QPolygonF polygon =
        m_project->inputMode() ? primitive->absoluteInputPolygon() : primitive->absoluteOutputPolygon();
    return polygon.boundingRect();
}

void Canvas::zoom(double steps, bool atMouse, bool rawFactor)
{
    const double w = m_glCanvas->width();
    const double h = m_glCanvas->height();
    // Two kinds of anchor: with atMouse the pixel where the mouse's map point lies now, otherwise
    // the map point under the view's centre. Both are taken with the old scale, so this must
    // precede the change of m_viewScale.
    const QPointF anchor = atMouse ? mapToView(m_mousePos) : viewToMap(QPointF(int(w) / 2, int(h) / 2));
    const double f = rawFactor ? steps : std::pow(ZoomStep, steps);

    QPointF scale = m_viewScale;
    if (m_keepAspect) {
        double sx = scale.x() * f;
        // Limits for the width of the unit square: a child 900 pixels wide allows 300 to 57600.
        // The height follows from the aspect.
        sx = std::max(sx, double(int(w) / 3));
        sx = std::min(sx, w * 64.0);
        scale = QPointF(sx, -(sx / mapAspect()));
    } else {
        scale *= f;
        // Below half the child's width both axes are set to half its size; this mode has no upper
        // limit.
        if (scale.x() < int(w) / 2)
            scale = QPointF(int(w) / 2, -(int(h) / 2));
    }
    m_viewScale = scale;

    QPointF offset;
    if (atMouse) {
        // Where the mouse's map point lands with the old offset; the drift is then taken off. With
        // scale (800, -600), offset (0, 600) and the mouse on map (0.25, 0.5), the anchor is (200,
        // 300); doubling the scale moves the point to (400, 0), and the offset (-200, 900) brings
        // it back.
        const QPointF moved(m_mousePos.x() * scale.x() + m_viewOffset.x(), m_mousePos.y() * scale.y() + m_viewOffset.y());
        offset = m_viewOffset - (moved - anchor);
    } else {
        offset = QPointF(int(w) / 2 - anchor.x() * scale.x(), int(h) / 2 - anchor.y() * scale.y());
    }
    setViewOffset(offset);
    invalidateUnlessAnimating();
    if (m_workContext)
        m_workContext->updateCanvas();
}

void Canvas::zoomNormal()
{
    fitRect(QRectF(0, 0, 1, 1), -1);
}

void Canvas::setCursorShape(int shape)
{
    // m_cursorShape mirrors the shape set last, so code that calls setCursor() directly has to
    // update it too, as leaveEvent() does; otherwise a later request can be skipped here.
    if (shape == m_cursorShape)
        return;
    setCursor(QCursor(Qt::CursorShape(shape)));
    m_cursorShape = shape;
}

// ------------------------------------------------------------------ repaint

namespace {

// The output compositor's view of the project, which takes what only the
// canvas knows; null without an output loop.
ProjectRenderScene *outputScene()
{
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    auto *link = loop ? qobject_cast<ProjectOutputLink *>(loop->projectLink()) : nullptr;
    return link ? link->scene() : nullptr;
}

} // namespace

void Canvas::setCanvasShown(bool shown)
{
    if (ProjectRenderScene *scene = outputScene())
        scene->setCanvasShown(shown);
}

QColor Canvas::cursorMarkColor()
{
    return QColor(255, 96, 0);
}

void Canvas::setCursorPoint(const QPointF &outputPoint)
{
    // A point from outside: one that is no number is ignored.
    if (!qIsFinite(outputPoint.x()) || !qIsFinite(outputPoint.y()))
        return;
    m_cursorPoint = outputPoint;
    m_hasCursorPoint = true;
    if (ProjectRenderScene *scene = outputScene())
        scene->setMousePosition(outputPoint);
    update();
}

void Canvas::clearCursorPoint()
{
    if (!m_hasCursorPoint)
        return;
    // m_cursorPoint keeps its old value, so readers have to check the flag first.
    m_hasCursorPoint = false;
    update();
}

void Canvas::publishMousePosition()
{
    // The output overlay shows the pointer on the output map only.
    if (m_project && !m_project->inputMode()) {
        if (ProjectRenderScene *scene = outputScene())
            scene->setMousePosition(m_mousePos);
    }
}

void Canvas::publishHoverMarks(const CanvasPointCache &from)
{
    if (&from != &m_caches[0])
        return;
    ProjectRenderScene *scene = outputScene();
    if (!scene)
        return;
    QVector<QPair<int, int>> marks;
    // Entries with -1 first are dropped: (-1, 4), (2, 0) becomes (2, 0). An empty result is sent
    // as well, so the scene learns that no mark is left.
    for (const QPair<int, int> &m : from.hoverMarks) {
        if (m.first != -1)
            marks.append(m);
    }
    scene->setHoverMarks(marks);
}

void Canvas::refresh()
{
    invalidateUnlessAnimating();
    if (m_workContext)
        m_workContext->updateCanvas();
}

// Hides QWidget::update(), which is not virtual: a call through a QWidget pointer skips all of
// this. The output loop, if there is one, is asked for a frame in either case; then an exposed,
// visible canvas repaints its drawing child, while any other goes to hiddenRender() once GL is
// ready.
void Canvas::update()
{
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
    QWidget *top = window();
    QWindow *handle = top ? top->windowHandle() : nullptr;
    if (handle && handle->isExposed() && isVisible()) {
        setCanvasShown(true);
        if (m_passRest->repaintNow())
            m_glCanvas->update();
    } else if (m_workContext && m_workContext->isGlReady()) {
        hiddenRender();
    }
}

void Canvas::invalidateCache()
{
    m_cacheInvalid = true;
}

void Canvas::hiddenRender()
{
    if (m_firstPaintPending || !m_workContext || m_workContext->isClosing() || !m_glCanvas->isValid())
        return;
    PerformanceCounter &counter = m_workContext->counter(WorkContext::CanvasRender);
    // A return added between start() and stop() would leave this measurement open.
    counter.start();
    setCanvasShown(false);
    if (!m_workContext->agentKey().isEmpty() && m_workContext->agentDestination())
        m_workContext->agentDestination()->renderFrame();
    counter.stop();
}

void Canvas::targetSizeChanged()
{
    fitRect(QRectF(0, 0, 1, 1), -1);
    // Before the first paint initFBO() is not called from here. The lock ends with this block, so
    // updateCanvas() runs without it.
    if (!m_firstPaintPending) {
        QMutexLocker lock(m_workContext ? m_workContext->renderLock() : nullptr);
        initFBO();
    }
    rebuildZoomBar();
    invalidateUnlessAnimating();
    if (m_workContext)
        m_workContext->updateCanvas();
}

// ------------------------------------------------------------------ events

void Canvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize starts the single-shot timer again, so recentreAfterResize() runs once,
    // ResizeSettleMs after the last resize of a burst.
    m_resizeTimer.start();
}

void Canvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fitted on each show until the first paint, as the child's size may have changed since; later
    // shows keep the user's zoom and offset.
    if (m_firstPaintPending) {
        fitRect(QRectF(0, 0, 1, 1), -1);
        if (m_workContext)
            m_workContext->updateCanvas();
    }
}

void Canvas::leaveEvent(QEvent *event)
{
    if (m_cursorShape != 0) {
        setCursor(QCursor(Qt::ArrowCursor));
        m_cursorShape = 0;
    }
    QWidget::leaveEvent(event);
}

void Canvas::enterEvent(QEvent *event)
{
    if (m_workContext && m_workContext->isGuiSuspended())
        return;
    QWidget::enterEvent(event);
}

void Canvas::dragEnterEvent(QDragEnterEvent *event)
{
    // The base class is not called: accepting or ignoring a drag is left to m_mediaDrop, here and
    // in the two handlers below.
    m_mediaDrop->dragEnterEvent(event);
}

void Canvas::dragMoveEvent(QDragMoveEvent *event)
{
    m_mediaDrop->dragMoveEvent(event);
}

void Canvas::dropEvent(QDropEvent *event)
{
    m_mediaDrop->dropEvent(event);
}

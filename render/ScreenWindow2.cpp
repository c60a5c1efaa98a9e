/*
 * Composes the output picture and shows it in a window that is either normal or full screen. The
 * loop thread runs renderFrame: the scene goes into an off-screen framebuffer of the target size,
 * a caption or flash is added outside live mode, and the result is stretched over the window. The
 * GUI thread handles window events and leaves stale marks, caption data and requests, under the
 * render lock or in atomic flags, for the next frame to act on. Moves go back the other way: a
 * frame queues updateWindowPosition to the GUI thread. The native window is replaced only while
 * the loop is parked.
 */
#include "render/ScreenWindow2.h"

#include "render/CloseEventFilter.h"
#include "render/OutputProjectLink.h"
#include "render/MasterRender.h"
#include "render/VSyncBasedClockController.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QPainter>
#include <QRecursiveMutex>
#include <QScreen>
#include <QTimer>

namespace {

// Draws a whole 2-D texture into a rectangle with the fixed-function pipeline;
// the rectangle's top edge (smaller y) shows texture row t = 1.
void drawTexturedRect(QOpenGLFunctions_2_1 *gl, GLuint texture, const QRectF &r)
{
    // The corners go round from the top left, so a fan of four vertices covers the rectangle with
    // two triangles; texCoords pairs with them by index.
    const GLfloat vertices[] = {
        GLfloat(r.left()), GLfloat(r.top()),    GLfloat(r.right()), GLfloat(r.top()),
        GLfloat(r.right()), GLfloat(r.bottom()), GLfloat(r.left()), GLfloat(r.bottom()),
    };
    static const GLfloat texCoords[] = {0, 1, 1, 1, 1, 0, 0, 0};
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glEnable(GL_TEXTURE_2D);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Modulate multiplies the texture by the current colour, so the white set next leaves the
    // picture unchanged.
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl->glColor4f(1, 1, 1, 1);
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl->glVertexPointer(2, GL_FLOAT, 0, vertices);
    gl->glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDisable(GL_TEXTURE_2D);
}

// Orthographic projection of a size with y growing downwards.
void setWindowProjection(QOpenGLFunctions_2_1 *gl, const QSize &size)
{
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    // Bottom and top are swapped, which puts (0, 0) at the top left. The units are those of the
    // given size, whatever the viewport measures, so the caller sets the viewport separately.
    gl->glOrtho(0, size.width(), size.height(), 0, -1, 1);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
}

} // namespace

ScreenWindow2::ScreenWindow2(VSyncBasedClockController *controller, QScreen *screen,
                             QOpenGLContext *shareContext, bool simpleSwap)
    : QWindow(screen)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("ScreenWindow"));
    installEventFilter(new CloseEventFilter(this));

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // drawToWindow puts one textured rectangle here, which needs no depth, stencil, alpha or
    // samples; multisampling takes place in m_outputFbo.
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setAlphaBufferSize(0);
    format.setSamples(0);
    // With the simple swap the driver's swap waits for the vertical blank;
    // otherwise the loop waits itself before an unsynchronised swap.
    format.setSwapInterval(simpleSwap ? 1 : 0);
    setFormat(format);
    setSurfaceType(QSurface::OpenGLSurface);

    // Made without a parent, because moveToThread refuses an object that has one; the destructor
    // therefore deletes it by hand.
    m_glContext = new QOpenGLContext;
    m_glContext->setFormat(format);
    m_glContext->setShareContext(shareContext);
    if (!m_glContext->create())
        qCWarning(lcMsg) << "Output screen: the OpenGL context could not be created";
    m_glContext->moveToThread(controller);

    setScreenFlags();
    setTitle(QStringLiteral("Double-click to turn a full screen mode"));
    resize(640, 480);
    m_normalGeometry = geometry();
    // Counts as a geometry the window gave itself, so an event that merely reports it is not taken
    // for the operator's placement.
    m_ownGeometry = m_normalGeometry;
    setCursor(Qt::BlankCursor);
    // Comes after the resize, as it copies the window size into the caption data.
    resolutionChanged();

    // recreateWindow destroys the native window, so it must not run inside the signal that reports
    // the change: the queued call and the delay let that handling finish first. Each change starts
    // its own timer.
    connect(this, &QWindow::screenChanged, this, [this] {
        QTimer::singleShot(100, this, &ScreenWindow2::recreateWindow);
    }, Qt::QueuedConnection);
    // The loop thread reads this atomic copy in paintGL instead of asking the QWindow, which
    // belongs to the GUI thread.
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) { m_visible.store(visible); });
    OutputProjectLink *link = controller->projectLink();
    connect(link, &OutputProjectLink::alwaysTopChanged, this, &ScreenWindow2::setScreenFlags);
    connect(link, &OutputProjectLink::targetSizeChanged, this, &ScreenWindow2::resolutionChanged,
            Qt::QueuedConnection);
    connect(link, &OutputProjectLink::networkNameChanged, this, &ScreenWindow2::resolutionChanged,
            Qt::QueuedConnection);
}

ScreenWindow2::~ScreenWindow2()
{
    // Cuts the connections from this window's own signals, so that nothing emitted while it goes
    // down starts a slot.
    disconnect();
    // The loop releases the GL objects in deinitializeGL() before it ends;
    // whatever remains is handed back to the context group by Qt.
    m_render.reset();
    m_outputFbo.reset();
    m_resolvedFbo.reset();
    m_captionFbo.reset();
    delete m_glContext;
}

Qt::WindowFlags ScreenWindow2::screenFlags(bool fullScreen, bool alwaysOnTop)
{
    // Full screen stays on top whatever the setting says; alwaysOnTop matters for the normal
    // window alone. Both forms ask the window system not to give them the keyboard focus.
    if (fullScreen)
        return Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
               | Qt::CustomizeWindowHint | Qt::NoDropShadowWindowHint;
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowDoesNotAcceptFocus | Qt::WindowCloseButtonHint
                            | Qt::NoDropShadowWindowHint;
    if (alwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

QString ScreenWindow2::captionText(const QSize &target, const QSize &window, bool networkEnabled,
                                   const QString &networkName)
{
    // arg() fills the lowest marker left, so the name goes into %5 last, and a name that itself
    // contains "%1" is not filled in by a later call. A 1920x1080 target in a 640x480 window gives
    // "[1920x1080] -> [640x480]" after the name.
    if (networkEnabled)
        return QStringLiteral("%5 [%1x%2] -> [%3x%4]")
            .arg(target.width()).arg(target.height()).arg(window.width()).arg(window.height())
            .arg(networkName);
    return QStringLiteral("[%1x%2] -> [%3x%4]")
        .arg(target.width()).arg(target.height()).arg(window.width()).arg(window.height());
}

// Setting 0 decides by the longer side: 1280x720 is multisampled, while 1920x1080 and 1080x1920
// are not, as 1920 is not below 1909. Setting 1 turns it on for every size, and other values turn
// it off.
bool ScreenWindow2::msaaFor(int setting, const QSize &target)
{
    if (setting == 0)
        return qMax(target.width(), target.height()) < 1909;
    return setting == 1;
}

// Only stores the geometry for the current mode. The requested frame finds the pending flag and
// queues updateWindowPosition, which does the move.
void ScreenWindow2::setPendingGeometry(const QRect &geometry)
{
    if (m_fullScreen)
        m_fullScreenGeometry = geometry;
    else
        m_normalGeometry = geometry;
    positionRequested();
    m_controller->requestFrame();
}

// Starts a new comparison: moves and resizes noted earlier no longer count, and the geometry of
// this moment is what updateWindowPosition measures later changes against.
void ScreenWindow2::positionRequested()
{
    m_systemMoved = false;
    m_systemResized = false;
    m_geometryAtRequest = geometry();
    m_positionPending.store(true);
}

void ScreenWindow2::setOwnGeometry(const QRect &geometry)
{
    // Recorded before the call, since the move and resize events it causes are compared with this
    // value to tell them from the operator's.
    m_ownGeometry = geometry;
    setGeometry(geometry);
}

void ScreenWindow2::showOnScreen(int screenIndex)
{
    m_fullScreen = true;
    m_normalGeometry = geometry();
    setScreenFlags();
    // An index outside the list falls back to the first screen: with two screens, both -1 and 5
    // choose screen 0.
    const QList<QScreen *> siblings = screen()->virtualSiblings();
    QScreen *target = (screenIndex >= 0 && screenIndex < siblings.size()) ? siblings.at(screenIndex)
                                                                          : siblings.value(0, screen());
    m_fullScreenGeometry = target->geometry();
    positionRequested();
    if (!isVisible())
        show();
    m_controller->requestFrame();
}

// Loop thread, with the render lock held and m_glContext current: the framebuffers made further
// down need a current context.
void ScreenWindow2::renderFrame()
{
    WorkContext *context = m_controller->context();
    // Returning before the pending flag is taken keeps a requested move for the first frame that
    // can be drawn.
    if (!context->isGlReady())
        return;
    // The GUI thread may be waiting for the render lock held here: queue the
    // move, never wait for it.
    if (m_positionPending.exchange(false))
        QMetaObject::invokeMethod(this, &ScreenWindow2::updateWindowPosition, Qt::QueuedConnection);
    // GL objects are built by the first frame, in the thread that uses them, and again by the next
    // frame after deinitializeGL.
    if (!m_glInitialized)
        initializeGL();
    OutputProjectLink *link = m_controller->projectLink();
    // A frame refused here has still queued the window move and built the GL objects, because both
    // come first.
    if (link->networkEnabled() && !link->windowFrameAllowed())
        return;
    paintGL();
}

QOpenGLFramebufferObject *ScreenWindow2::outputFramebuffer() const
{
    // A multisampled framebuffer has no texture to sample, so readers get the resolved copy. Null
    // until the first frame has been painted.
    return m_msaa && m_resolvedFbo ? m_resolvedFbo.get() : m_outputFbo.get();
}

bool ScreenWindow2::isExposedForRender() const
{
    return m_exposed.load();
}

void ScreenWindow2::flash()
{
    // Several calls before the next frame merge into one white frame.
    m_flash.store(true);
    m_controller->requestFrame();
}

void ScreenWindow2::recreateWindow()
{
    // The loop draws into the native surface while it holds its own lock, so
    // the surface is replaced only while the loop is parked: a loop asked for
    // a frame on every tick never waits, and would keep its lock for ever.
    m_controller->pause();
    QMutexLocker loopLock(m_controller->loopMutex());
    const bool wasVisible = isVisible();
    if (!m_fullScreen)
        m_normalGeometry = geometry();
    m_lastPosition = position();
    // destroy() sends a hide event to a shown window; this flag keeps handleEvent from reporting
    // it as justClosed.
    m_recreating = true;
    qCDebug(lcMsg) << "recreateWindow: window position:" << m_lastPosition;
    destroy();
    // A hidden window sends no hide event while it is destroyed; the flag must
    // not outlive this call or the operator's next close would be swallowed.
    m_recreating = false;
    if (wasVisible)
        show();
    else
        create(); // hidden, the loop still renders into it (frame hooks, destinations)
    // Let go before the loop resumes, so that it finds its mutex free.
    loopLock.unlock();
    m_controller->resume();
}

void ScreenWindow2::deinitializeGL()
{
    // The scene keeps composed masks made in this context.
    if (m_glInitialized) {
        if (RenderScene *scene = m_controller->projectLink()->renderScene())
            scene->releaseGL();
    }
    m_render.reset();
    m_outputFbo.reset();
    m_resolvedFbo.reset();
    m_captionFbo.reset();
    // An empty text means that no texture holds a caption, which makes updateCaptionTexture draw
    // it again.
    m_drawnCaption.clear();
    m_glInitialized = false;
}

void ScreenWindow2::initializeGL()
{
    qCDebug(lcMsg) << "Output screen initializeGL";
    m_glInitialized = true;
    m_controller->context()->setOutputGLContext(m_glContext);
    // Without a scene m_render stays null, and paintGL clears the target to black instead.
    if (RenderScene *scene = m_controller->projectLink()->renderScene()) {
        m_render = std::make_unique<MasterRender>(scene);
        m_render->initializeGL(m_glContext, MasterRender::ContextWithSurface, this);
    }
}

void ScreenWindow2::paintGL()
{
    auto *gl = m_glContext->versionFunctions<QOpenGLFunctions_2_1>();
    if (!gl) {
        qCWarning(lcMsg) << "Output screen: OpenGL 2.1 functions are not available";
        return;
    }
    // The GUI thread may not delete GL objects of this context, so it only sets these marks under
    // the render lock. The output framebuffer goes even when its size is unchanged, because m_msaa
    // may have changed and with it the format.
    if (m_framebuffersStale) {
        m_outputFbo.reset();
        m_captionFbo.reset();
        m_framebuffersStale = false;
    }
    if (m_captionStale) {
        m_captionFbo.reset();
        m_captionStale = false;
    }

    OutputProjectLink *link = m_controller->projectLink();
    QSize target = link->targetSize();
    if (target.isEmpty())
        target = QSize(1024, 768);
    if (!m_outputFbo || m_outputFbo->size() != target) {
        m_outputFbo.reset();
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        // With samples Qt backs the framebuffer by a renderbuffer, which cannot be sampled as a
        // texture; hence the texture target in the other branch only, and the second framebuffer
        // below.
        if (m_msaa) {
            format.setSamples(msaaSamples);
            m_captionFbo.reset();
        } else {
            format.setTextureTarget(GL_TEXTURE_2D);
        }
        m_outputFbo = std::make_unique<QOpenGLFramebufferObject>(target, format);
        if (m_render)
            m_render->resize(target);
    }
    if (m_msaa && (!m_resolvedFbo || m_resolvedFbo->size() != target)) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setTextureTarget(GL_TEXTURE_2D);
        m_resolvedFbo = std::make_unique<QOpenGLFramebufferObject>(target, format);
    }

    m_outputFbo->bind();
    if (m_render) {
        m_render->render(m_outputFbo->size(), m_outputFbo->handle());
    } else {
        gl->glViewport(0, 0, target.width(), target.height());
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    // The caption is drawn into the output framebuffer itself, so whoever reads
    // outputFramebuffer() gets it as well, not just the window.
    const bool live = link->liveMode();
    if (!live && link->infoCaptionEnabled())
        drawCaption();
    // The exchange comes first in the condition, so a flash asked for in live mode is dropped, not
    // kept until live mode ends. The clear covers the whole picture, caption included.
    if (m_flash.exchange(false) && !live) {
        gl->glViewport(0, 0, target.width(), target.height());
        gl->glClearColor(1, 1, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glFinish();
        gl->glClearColor(0, 0, 0, 1);
    }
    m_outputFbo->release();
    // Resolving samples requires source and destination of equal size; both were made at the
    // target size above.
    if (m_msaa)
        QOpenGLFramebufferObject::blitFramebuffer(m_resolvedFbo.get(), m_outputFbo.get(),
                                                  GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // A hidden window skips only this last step; the picture has been composed all the same.
    if (m_visible.load())
        drawToWindow();
}

void ScreenWindow2::updateCaptionTexture()
{
    // The texture is sized in device pixels: at a ratio of 1.5 a window 640 wide gets 960 texels,
    // and the 18 pixel font becomes 27, so the text stays sharp.
    const QSize size(qRound(m_windowSize.width() * m_devicePixelRatio),
                     qRound(captionHeight * m_devicePixelRatio));
    if (size.isEmpty())
        return;
    if (!m_captionFbo || m_captionFbo->size() != size) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setTextureTarget(GL_TEXTURE_2D);
        m_captionFbo = std::make_unique<QOpenGLFramebufferObject>(size, format);
        // A new texture has undefined contents, so the remembered text must not let the check
        // below skip the drawing.
        m_drawnCaption.clear();
    }
    if (m_caption == m_drawnCaption && !m_drawnCaption.isEmpty())
        return;

    // This format's byte order matches GL_RGBA with unsigned bytes, and four bytes per pixel leave
    // no row padding. Its alpha is not premultiplied, as the blending in drawCaption expects.
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read for the upload.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                               | QPainter::SmoothPixmapTransform);
        QFont font(QStringLiteral("Segoe UI"), 14, QFont::Bold);
        // The pixel size replaces the point size given to the constructor.
        font.setPixelSize(qRound(18 * m_devicePixelRatio));
        painter.setFont(font);
        const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
        const QRect area(QPoint(0, 0), size);
        const QRect bounds = painter.boundingRect(area, flags, m_caption);
        painter.fillRect(bounds, QColor(0, 0, 0, 66));
        painter.setPen(Qt::white);
        painter.drawText(area, flags, m_caption);
    }
    // GL rows run bottom-up: the image's top row goes to t = 1.
    const QImage rows = image.mirrored();
    auto *gl = m_glContext->versionFunctions<QOpenGLFunctions_2_1>();
    gl->glBindTexture(GL_TEXTURE_2D, m_captionFbo->texture());
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RGBA,
                        GL_UNSIGNED_BYTE, rows.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_drawnCaption = m_caption;
}

void ScreenWindow2::drawCaption()
{
    updateCaptionTexture();
    if (!m_captionFbo || m_windowSize.isEmpty())
        return;
    auto *gl = m_glContext->versionFunctions<QOpenGLFunctions_2_1>();
    m_outputFbo->bind();
    gl->glViewport(0, 0, m_outputFbo->width(), m_outputFbo->height());
    // Window units on a target-sized viewport: with a 640x480 window and a 1920x1080 target the
    // strip is scaled by 3 across and 2.25 down, and the later stretch to the window undoes
    // exactly that.
    setWindowProjection(gl, m_windowSize);
    gl->glEnable(GL_BLEND);
    // The framebuffer's alpha stays as the compositor left it.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    drawTexturedRect(gl, m_captionFbo->texture(),
                     QRectF(0, 0, m_windowSize.width(), captionHeight));
    gl->glDisable(GL_BLEND);
}

void ScreenWindow2::drawToWindow()
{
    QOpenGLFramebufferObject *source = outputFramebuffer();
    if (!source || m_windowSize.isEmpty())
        return;
    auto *gl = m_glContext->versionFunctions<QOpenGLFunctions_2_1>();
    // Qt names the window's framebuffer, since on some platforms it is not 0.
    m_glContext->functions()->glBindFramebuffer(GL_FRAMEBUFFER, m_glContext->defaultFramebufferObject());
    // The viewport is in device pixels while the projection uses logical ones: 640x480 at a ratio
    // of 1.5 fills 960x720. The picture is stretched to the window without keeping its
    // proportions.
    gl->glViewport(0, 0, qRound(m_windowSize.width() * m_devicePixelRatio),
                   qRound(m_windowSize.height() * m_devicePixelRatio));
    setWindowProjection(gl, m_windowSize);
    gl->glDisable(GL_BLEND);
    drawTexturedRect(gl, source->texture(), QRectF(QPointF(0, 0), QSizeF(m_windowSize)));
}

void ScreenWindow2::setScreenFlags()
{
    QMutexLocker lock(m_controller->renderLock());
    setFlags(screenFlags(m_fullScreen, m_controller->projectLink()->alwaysOnTop()));
}

void ScreenWindow2::activeChanged() {}

void ScreenWindow2::resolutionChanged()
{
    qCDebug(lcMsg) << "ScreenWindow2::resolutionChanged()";
    // paintGL reads the fields set below in the loop thread, so they change together under the
    // render lock, between frames.
    QMutexLocker lock(m_controller->renderLock());
    const int setting = SettingsStore::instance()->value(QStringLiteral("MSAA"), 0).toInt();
    m_msaa = msaaFor(setting, m_controller->projectLink()->targetSize());
    m_framebuffersStale = true;
    refreshCaption();
}

// The caller holds the render lock. Size and pixel ratio are copied here so that the loop thread
// need not ask the window for them.
void ScreenWindow2::refreshCaption()
{
    OutputProjectLink *link = m_controller->projectLink();
    m_windowSize = size();
    m_devicePixelRatio = devicePixelRatio();
    m_caption = captionText(link->targetSize(), m_windowSize, link->networkEnabled(),
                            link->networkName());
}

void ScreenWindow2::updateWindowPosition()
{
    // The update was asked for before the frame that queued it; when the
    // window system moved or resized the shown window in between (the
    // operator placed it while the first frame was still coming), that
    // placement is newer than the remembered one and stays.
    QRect target = geometry();
    // The window's geometry changes before its move or resize event comes
    // (a resize asked of the shown window is the window's geometry at once,
    // its event follows the window system's answer): a geometry that differs
    // from the one at the request and is not one this window gave itself
    // was given since by someone else, and stays too.
    const bool movedSince = target.topLeft() != m_geometryAtRequest.topLeft()
                            && target.topLeft() != m_ownGeometry.topLeft();
    // For example, 640x480 at the request and as own size, 800x600 now: it differs from both, so
    // someone else resized the window and the size stays. Had setOwnGeometry set 800x600, it would
    // equal the own size and not count.
    const bool resizedSince = target.size() != m_geometryAtRequest.size()
                              && target.size() != m_ownGeometry.size();
    // An x of -1 counts as no remembered position, and the window then stays where it is.
    if (m_lastPosition.x() != -1 && !m_fullScreen) {
        if (m_systemMoved || movedSince) {
            qCDebug(lcMsg) << "keep window position set by the window system:" << position();
        } else {
            qCDebug(lcMsg) << "set window position:" << m_lastPosition;
            target.moveTopLeft(m_lastPosition);
        }
    }
    // Full screen comes first and replaces position and size together, even when the window system
    // has moved the window since.
    if (m_fullScreen && !m_fullScreenGeometry.isEmpty()) {
        qCDebug(lcMsg) << "screen set fullscreen geometry:" << m_fullScreenGeometry;
        target = m_fullScreenGeometry;
    } else if (m_systemResized || resizedSince) {
        qCDebug(lcMsg) << "keep window size set by the window system:" << size();
    } else {
        qCDebug(lcMsg) << "screen set normal geometry:" << m_normalGeometry;
        target.setSize(m_normalGeometry.size());
    }
    if (target != geometry())
        setOwnGeometry(target);
    // This also clears requests made since the frame queued this call: they were made in this same
    // thread, so the values used above already include them.
    m_positionPending.store(false);
}

bool ScreenWindow2::event(QEvent *event)
{
    if (event->type() == QEvent::Close && !m_controller->isParked()) {
        // An accepted close destroys the native window, which the loop draws
        // into and keeps its context current on between frames: the loop
        // is parked meanwhile, as for a re-creation. (Already parked: the
        // pause in force is someone else's to end.)
        m_controller->pause();
        const bool result = handleEvent(event);
        m_controller->resume();
        return result;
    }
    return handleEvent(event);
}

bool ScreenWindow2::handleEvent(QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        if (!m_recreating)
            emit justClosed();
        m_recreating = false;
        // Kept so that the window comes back to the same place when it is shown again.
        m_lastPosition = position();
        qCDebug(lcMsg) << "_lastPosition:" << m_lastPosition;
    } else if (event->type() == QEvent::Move && event->spontaneous() && isExposed()
               && static_cast<QMoveEvent *>(event)->pos() != m_ownGeometry.topLeft()) {
        // Only an event from the window system whose position is not the one this window set
        // itself gets here, so the echo of setOwnGeometry is not mistaken for the operator's move.
        m_systemMoved = true;
    }
    const bool result = QWindow::event(event);
    // An expose event also comes when the window stops being exposed, so the state is asked for
    // rather than assumed.
    if (event->type() == QEvent::Expose || event->type() == QEvent::Hide)
        m_exposed.store(isExposed());
    return result;
}

void ScreenWindow2::resizeEvent(QResizeEvent *event)
{
    QWindow::resizeEvent(event);
    if (event->spontaneous() && isExposed() && event->size() != m_ownGeometry.size())
        m_systemResized = true;
    QMutexLocker lock(m_controller->renderLock());
    // Only the caption texture depends on the window size; the output framebuffers follow the
    // project's target size and are kept.
    m_captionStale = true;
    refreshCaption();
}

void ScreenWindow2::showEvent(QShowEvent *event)
{
    setScreenFlags();
    QWindow::showEvent(event);
    // A newly shown native window may be placed anywhere, so its position is asked for again; this
    // is how the position saved by recreateWindow returns.
    positionRequested();
    qCDebug(lcMsg) << "showEvent";
    m_controller->context()->updateCanvas();
    m_controller->requestFrame();
}

void ScreenWindow2::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // In live mode a double-click cannot take the output out of full screen, though it can still
    // put it there.
    if (m_controller->projectLink()->liveMode() && m_fullScreen)
        return;
    QScreen *target = screen();
    const QPoint centre = geometry().center();
    const QList<QScreen *> siblings = screen()->virtualSiblings();
    // The screen under the window's centre is chosen: a window 640 wide at x = 1800, with two 1920
    // wide screens side by side, has its centre near 2120 and goes to the second. If no screen
    // contains the centre, the current one stays.
    for (QScreen *s : siblings) {
        if (s->geometry().contains(centre)) {
            target = s;
            break;
        }
    }
    setScreen(target);
    if (m_fullScreen) {
        // Changed before setScreenFlags, which reads it to choose the flags.
        m_fullScreen = false;
        setScreenFlags();
        setOwnGeometry(QRect(m_normalGeometry.topLeft(), m_normalGeometry.size()));
    } else {
        // Saved before the flags and geometry change, or the full-screen rectangle would be
        // remembered as the normal one.
        m_normalGeometry = geometry();
        m_lastPosition = position();
        m_fullScreen = true;
        m_fullScreenGeometry = target->geometry();
        setScreenFlags();
        setOwnGeometry(m_fullScreenGeometry);
    }
    m_controller->context()->updateCanvas();
    m_controller->requestFrame();
}

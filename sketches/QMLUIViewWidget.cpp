/*
 * Draws the part of the source's front texture given by uiRect and passes input on to the source's
 * quick window. Signals from the source only ask for a repaint; the drawing happens in paintGL.
 * Everything arrives through event(), which runs paint, resize, show and hide under the render
 * lock and sends mouse, wheel and key input on as newly built events. The source is held by a
 * QPointer, so each use checks it first.
 */
#include "sketches/QMLUIViewWidget.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/SourceHost.h"
#include "sketches/QMLEditorSource2.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include <QOpenGLFunctions_2_1>



QMLUIViewWidget::QMLUIViewWidget(QMLEditorSource2 *source, QWidget *parent)
    : QOpenGLWidget(parent)
    , m_source(source)
    , m_context(source && source->host() ? source->host()->workContext() : nullptr)
{
    setAutoFillBackground(false);
    // The format has to be set before the widget creates its own context, which happens when it is
    // first shown.
    if (source && source->glContext())
        setFormat(source->glContext()->format());
    if (source) {
        connect(source, &QMLEditorSource2::renderSizeChanged, this, &QMLUIViewWidget::renderSizeChanged,
                Qt::QueuedConnection);
        connect(source, &QMLEditorSource2::frameUpdated, this, &QMLUIViewWidget::frameChanged);
        // The view draws the ring's front slot, which the output loop moves
        // on after the frame was published: it repaints again then.
        connect(source, &QMLEditorSource2::frameShown, this, &QMLUIViewWidget::frameChanged,
                Qt::QueuedConnection);
        connect(source, &QMLEditorSource2::qmlLoaded, this, &QMLUIViewWidget::updateQuickTopLayer,
                Qt::QueuedConnection);
    }
    // Without tracking, moves would arrive only while a button is held, and the sketch would get
    // no plain mouse movement.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    resize(quickSize());
}

QMLUIViewWidget::~QMLUIViewWidget()
{
    qCDebug(lcMsg) << "~QMLUIViewWidget";
}

QSize QMLUIViewWidget::quickSize() const
{
    // Gives an invalid size while there is no source or no quick window; callers have to allow for
    // that.
    QQuickWindow *quick = m_source ? m_source->quickWindow() : nullptr;
    return quick ? quick->size() : QSize();
}

QSize QMLUIViewWidget::sizeHint() const
{
    return quickSize();
}

int QMLUIViewWidget::heightForWidth(int w) const
{
    const QSize quick = quickSize();
    // Guards the division below; without a usable quick size the widget asks to be square. A quick
    // window of 800×400 has the ratio 2, so a width of 300 gives a height of 150.
    if (quick.width() <= 0 || quick.height() <= 0)
        return w;
    return int(w / (double(quick.width()) / double(quick.height())));
}

void QMLUIViewWidget::resizeGL(int w, int h)
{
    QOpenGLWidget::resizeGL(w, h);
    if (QOpenGLContext *gl = context())
        gl->functions()->glViewport(0, 0, width(), height());
}

void QMLUIViewWidget::paintGL()
{
    if (!context() || !m_source)
        return;
    QOpenGLFunctions *f = context()->functions();
    // Cleared before the checks that follow, so the view is black when there is no render size, no
    // 2.1 functions or no texture.
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    const QSize render = m_source->renderSize();
    if (render.width() <= 0 || render.height() <= 0)
        return;
    // The matrix calls below belong to the fixed-function pipeline, so a context that can't supply
    // the 2.1 functions draws nothing more.
    auto *legacy = context()->versionFunctions<QOpenGLFunctions_2_1>();
    if (!legacy)
        return;
    legacy->glMatrixMode(GL_PROJECTION);
    legacy->glLoadIdentity();
    // Bottom is height() and top is 0, so y grows downwards and the target rectangle can be given
    // in widget coordinates.
    legacy->glOrtho(0, width(), height(), 0, -1, 1);
    legacy->glMatrixMode(GL_MODELVIEW);
    legacy->glLoadIdentity();

    // uiRect is in bottom-up pixels of the render: the widget's top edge
    // takes the rectangle's top row, its higher texture coordinate, which
    // drawTextureRectFromSource gives the target's top.
    const QRect ui = m_source->uiRect();
    // Scales pixels to the range 0 to 1: a rectangle of 960×540 at (0, 540) in a 1920×1080 render
    // becomes (0, 0.5, 0.5, 0.5).
    const QRectF normalised(ui.x() / double(render.width()), ui.y() / double(render.height()),
                            ui.width() / double(render.width()), ui.height() / double(render.height()));
    // Held from reading the texture's id until the draw call has returned, so both happen under
    // one lock.
    QMutexLocker lock(m_source->textureLock());
    const unsigned texture = m_source->frontTexture();
    if (texture)
        WorkContext::drawTextureRectFromSource(QRectF(0, 0, width(), height()), texture, normalised);
}

bool QMLUIViewWidget::event(QEvent *e)
{
    // While the GUI is suspended, or without a quick window, every event is reported as handled
    // and goes nowhere, paint events included.
    QQuickWindow *quick = m_source ? m_source->quickWindow() : nullptr;
    if ((m_context && m_context->isGuiSuspended()) || !quick)
        return true;
    const QEvent::Type type = e->type();
    // Without a hub the locker gets a null pointer and locks nothing.
    if (type == QEvent::Paint || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) {
        // The widget's GL work (its framebuffer and the paint) runs under the
        // render lock, which keeps GL work to one thread at a time.
        QMutexLocker lock(m_context ? m_context->renderLock() : nullptr);
        if (type == QEvent::Paint)
            return QOpenGLWidget::event(e);
        if (type == QEvent::Resize)
            updateQuickTopLayer();
        return QOpenGLWidget::event(e);
    }
    // Has to come before the press is forwarded, because its screen position is worked out from
    // the quick window's position.
    if (type == QEvent::MouseButtonPress || type == QEvent::Resize || type == QEvent::WindowActivate)
        updateQuickTopLayer();
    // The quick window is never shown, so the platform won't activate it; this reports the
    // activation to Qt in its place, so that the window can have the keyboard focus.
    if (type == QEvent::MouseButtonPress)
        QWindowSystemInterface::handleWindowActivated(quick, Qt::OtherFocusReason);

    // With a quick window 1920 wide and a widget 960 wide sx is 2, so a click at x = 100 reaches
    // the sketch at 200. A zero side gives the factor 1 instead of a division by zero.
    const double sx = width() > 0 ? quick->width() / double(width()) : 1.0;
    const double sy = height() > 0 ? quick->height() / double(height()) : 1.0;
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(e);
        const QPointF local(mouse->localPos().x() * sx, mouse->localPos().y() * sy);
        const QPointF screen = QPointF(quick->position()) + local;
        QMouseEvent forwarded(type, local, screen, mouse->button(), mouse->buttons(), mouse->modifiers());
        // The constructor used here takes no timestamp, so it is copied separately.
        forwarded.setTimestamp(mouse->timestamp());
        const bool sent = QCoreApplication::sendEvent(quick, &forwarded);
        // The sketch's handlers run inside sendEvent, so the source is checked again before it is
        // used.
        if (m_source)
            m_source->updateQmlRequest();
        return sent;
    }
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(e);
        // Only the local position is scaled; the global one is passed on as it came.
        const QPointF local(wheel->position().x() * sx, wheel->position().y() * sy);
        QWheelEvent forwarded(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        return QCoreApplication::sendEvent(quick, &forwarded);
    }
    // These leave the switch to be forwarded below: key events as copies, the others as the same
    // object.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::Enter:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::MouseTrackingChange:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        break;
    default:
        // Other types from 155 to 216, both ends included, go on to the quick window too; the rest
        // stay with this widget.
        if (int(type) < 155 || int(type) > 216)
            return QOpenGLWidget::event(e);
        break;
    }
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        // A fresh key event, so the sketch does not take it for one straight
        // from the window system.
        auto *key = static_cast<QKeyEvent *>(e);
        QKeyEvent forwarded(type, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                            key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
        const bool sent = QCoreApplication::sendEvent(quick, &forwarded);
        // Hands the sketch's answer back to the original event, so a key it ignored can still go
        // on to the parent widgets.
        e->setAccepted(forwarded.isAccepted());
        return sent;
    }
    return QCoreApplication::sendEvent(quick, e);
}

void QMLUIViewWidget::updateQuickTopLayer()
{
    QQuickWindow *quick = m_source ? m_source->quickWindow() : nullptr;
    QWidget *top = window();
    // The top-level widget has no window handle until its native window exists, and pos() is
    // relative to the parent, which is therefore needed for the mapping.
    if (!top || !top->windowHandle() || !quick || !parentWidget())
        return;
    quick->setPosition(parentWidget()->mapToGlobal(pos()));
}

#include "editor/GLCanvas.h"

#include "editor/Canvas.h"

#include "app/WorkContext.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QSurfaceFormat>

GLCanvas::GLCanvas(Canvas *canvas)
    : QOpenGLWidget(canvas)
    , m_canvas(canvas)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(Samples);
    format.setSwapBehavior(QSurfaceFormat::SingleBuffer);
    format.setStencilBufferSize(0);
    format.setDepthBufferSize(0);
    format.setSwapInterval(0);
    setFormat(format);

    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::WheelFocus);
    setAutoFillBackground(false);
    setAcceptDrops(true);
}

bool GLCanvas::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Paint:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WindowChangeInternal:
    case QEvent::ScreenChangeInternal: {
        WorkContext *context = m_canvas ? m_canvas->workContext() : nullptr;
        QMutexLocker lock(context ? context->renderLock() : nullptr);
        return QOpenGLWidget::event(e);
    }
    default:
        return QOpenGLWidget::event(e);
    }
}

void GLCanvas::initializeGL()
{
}

void GLCanvas::paintGL()
{
    // A pass is not always asked for by a paint event (grabFramebuffer, or a
    // grab of a window holding the canvas, draws it straight away). It draws
    // with shader programs shared with the output loop, which sets their
    // uniforms on its own thread: without the lock a frame composed in the
    // middle of the pass would leave it drawing with the frame's settings.
    WorkContext *work = m_canvas ? m_canvas->workContext() : nullptr;
    QMutexLocker lock(work ? work->renderLock() : nullptr);
    if (context() && context()->isValid())
        m_canvas->renderPass();
}

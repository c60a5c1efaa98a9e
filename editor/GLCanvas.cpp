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
    if (context() && context()->isValid())
        m_canvas->renderPass();
}

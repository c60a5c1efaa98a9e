#include "editor/GLCanvas.h"

#include "editor/Canvas.h"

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

void GLCanvas::initializeGL()
{
}

void GLCanvas::paintGL()
{
    if (context() && context()->isValid())
        m_canvas->renderPass();
}

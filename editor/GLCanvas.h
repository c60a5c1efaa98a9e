#pragma once

#include <QOpenGLWidget>

class Canvas;

// The drawing child of the Canvas. Mouse events pass through it to the
// Canvas; paintGL runs the Canvas's render pass. GUI thread.
class GLCanvas : public QOpenGLWidget
{
    Q_OBJECT

public:
    static constexpr int Samples = 4;

    explicit GLCanvas(Canvas *canvas);

    Canvas *canvas() const { return m_canvas; }

protected:
    // Everything the widget does in GL (its framebuffer, the paint, the
    // multisample resolve) runs under the render lock, which keeps GL work
    // to one thread at a time.
    bool event(QEvent *e) override;
    void initializeGL() override;
    void paintGL() override;

private:
    Canvas *m_canvas;
};

#pragma once

#include <QOpenGLWidget>
#include <QPointer>

class QMLEditorSource2;
class WorkContext;

// Shows a sketch's operator interface (the part of its scene inside
// "CONTENT_FOR_KORBO_UI") from the newest rendered frame and makes it usable:
// mouse, wheel, keyboard, hover, tablet and touch input go on to the sketch's
// never-shown quick window, mouse positions scaled from this widget to it.
// The sketch keeps rendering in the render thread; this only draws.
class QMLUIViewWidget : public QOpenGLWidget
{
    Q_OBJECT
public:
    QMLUIViewWidget(QMLEditorSource2 *source, QWidget *parent);
    ~QMLUIViewWidget() override;

    bool event(QEvent *e) override;
    QSize sizeHint() const override;
    int heightForWidth(int w) const override;
    bool hasHeightForWidth() const override { return true; }

public slots:
    void renderSizeChanged() { update(); }
    void frameChanged() { update(); }
    // Keeps the quick window where this widget is on the screen, so the
    // global positions of forwarded events match the screen.
    void updateQuickTopLayer();

protected:
    void initializeGL() override {}
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    QSize quickSize() const;

    QPointer<QMLEditorSource2> m_source;
    WorkContext *m_context = nullptr;
};

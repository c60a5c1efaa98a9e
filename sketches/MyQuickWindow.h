#pragma once

#include <QQuickWindow>

class QQuickRenderControl;

// The never-shown window of one sketch's render control: frameless, on top,
// no clearing of its own (the instance clears the target), black.
class MyQuickWindow : public QQuickWindow
{
    Q_OBJECT
public:
    explicit MyQuickWindow(QQuickRenderControl *control)
        : QQuickWindow(control)
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
        setClearBeforeRendering(false);
        setColor(Qt::black);
    }

protected:
    bool event(QEvent *e) override { return QQuickWindow::event(e); }
};

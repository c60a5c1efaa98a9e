#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QWidget>

// The Qt Quick window that carries the guide scene: a frameless window kept
// over its target widget (the main window), the same size as it, so that the
// scene's coordinates are the target's. It is translucent where the window
// system composites windows; elsewhere (a bare X server) it draws opaque.
// Escape hides it. GUI thread only.
class GuideQuickWindow : public QQuickWindow
{
    Q_OBJECT
public:
    explicit GuideQuickWindow(QWidget *target);

    QWidget *target() const { return m_target.data(); }
    // Moves the window onto the target's area on the screen and sizes it.
    void placeOverTarget();

public slots:
    void onResizeTarget();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_target;
};

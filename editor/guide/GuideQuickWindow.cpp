/*
 * Keeps a frameless, translucent window over a target widget: the constructor prepares the
 * surface, placeOverTarget moves and sizes it, and Escape hides it.
 */
#include "editor/guide/GuideQuickWindow.h"

#include <QKeyEvent>
#include <QSurfaceFormat>

GuideQuickWindow::GuideQuickWindow(QWidget *target)
    : m_target(target)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setTitle(QStringLiteral("Guide"));
}

void GuideQuickWindow::onResizeTarget()
{
    if (m_target)
        resize(m_target->size());
}

void GuideQuickWindow::placeOverTarget()
{
    if (!m_target)
        return;
    // The transient parent is set only once the top-level widget has a native window handle;
    // before that the placing goes on without it.
    if (QWidget *top = m_target->window()) {
        if (QWindow *handle = top->windowHandle())
            setTransientParent(handle);
    }
    setPosition(m_target->mapToGlobal(QPoint(0, 0)));
    onResizeTarget();
}

void GuideQuickWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

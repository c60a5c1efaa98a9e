#pragma once

#include "render/RenderLockTurn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>

// Puts every repaint of a top-level widget under the render lock. The
// window's compositor draws its GL children's pictures with GL in the GUI
// thread, on an update request (sent to the widget, also by repaint()) and on
// an expose (sent to its window), so either must wait for its turn while a
// player, the sketch thread or the output loop is in the driver. The lock is
// asked for at each repaint (null: the repaint goes on as it is). Made with
// the widget as its parent; it follows the widget's window once there is one.
class RepaintTurns : public QObject
{
public:
    RepaintTurns(QWidget *window, std::function<QRecursiveMutex *()> lock)
        : QObject(window)
        , m_widget(window)
        , m_lock(std::move(lock))
    {
        window->installEventFilter(this);
        watchWindow();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        watchWindow();
        const QEvent::Type type = event->type();
        if (m_inside || (type != QEvent::UpdateRequest && type != QEvent::Expose))
            return false;
        QRecursiveMutex *lock = m_lock ? m_lock() : nullptr;
        if (!lock)
            return false;
        // The same event once more, now under the lock; this filter lets it
        // through the second time.
        m_inside = true;
        {
            // After a paused movie's picture that asked for its turn: the
            // GUI thread repaints again and again while the output runs.
            const RenderLockTurn::Turn turn(lock, RenderLockTurn::Turn::AfterAskedTurns);
            QCoreApplication::sendEvent(watched, event);
        }
        m_inside = false;
        return true;
    }

private:
    void watchWindow()
    {
        QWindow *window = m_widget ? m_widget->windowHandle() : nullptr;
        if (window == m_window)
            return;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window)
            m_window->installEventFilter(this);
    }

    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
    std::function<QRecursiveMutex *()> m_lock;
    bool m_inside = false;
};

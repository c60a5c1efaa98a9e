#pragma once

#include "tests/support/ProgressWait.h"
#include "tests/support/x11/XDesktop.h"

#include <QApplication>
#include <QWidget>

// The top-level window made Qt's active window: the window system may take
// a while to agree.
inline bool activateWindow(QWidget *window)
{
    return ProgressWait::waitFor(
        [window] {
            window->activateWindow();
            QApplication::setActiveWindow(window);
            return QApplication::activeWindow() == window;
        },
        30000);
}

// The top-level `window` has the X server's keyboard focus and `target`
// in it Qt's: keys typed through the X server reach `target`.
inline bool keysTo(XDesktop &desk, QWidget *window, QWidget *target)
{
    if (!activateWindow(window))
        return false;
    XDesktop::Window top;
    top.id = window->winId();
    desk.focus(top);
    if (!ProgressWait::waitFor([&] { return desk.focusedWindow() == top.id; }, 10000))
        return false;
    target->setFocus(Qt::OtherFocusReason);
    return ProgressWait::waitFor(
        [target] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == target || target->isAncestorOf(focus));
        },
        10000);
}

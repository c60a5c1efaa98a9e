/*
 * In full-screen mode a close event is marked ignored and filtered out, so the window stays open;
 * everything else passes to the base class.
 */
#include "render/CloseEventFilter.h"

#include "render/ScreenWindow2.h"

#include <QEvent>

CloseEventFilter::CloseEventFilter(ScreenWindow2 *window)
    : QObject(window)
    , m_window(window)
{
}

bool CloseEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_window->isFullScreenMode()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

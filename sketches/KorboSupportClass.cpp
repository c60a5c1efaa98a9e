/*
 * Gives the window's device pixel ratio, or the application's while there is no window, and
 * signals the new screen's ratio when the window moves to another screen.
 */
#include "sketches/KorboSupportClass.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

KorboSupportClass::KorboSupportClass(QQuickWindow *window)
    : QObject(nullptr)
    , m_window(window)
{
    if (window)
        connect(window, &QWindow::screenChanged, this, &KorboSupportClass::screenChanged);
}

double KorboSupportClass::pixelRatio() const
{
    if (m_window)
        return m_window->devicePixelRatio();
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

void KorboSupportClass::screenChanged(QScreen *screen)
{
    if (screen)
        emit pixelRatioChanged(screen->devicePixelRatio());
}

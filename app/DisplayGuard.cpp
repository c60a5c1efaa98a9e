/*
 * While a guard lives, its message handler turns a fatal Qt message into an exit with status 1.
 * The previous handler is kept in the member for restoring and in g_previous for forwarding,
 * because a plain function has no access to the guard.
 */
#include "app/DisplayGuard.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler g_previous = nullptr;

void guardHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        if (g_previous)
            g_previous(type, context, text);
        return;
    }
    const QByteArray line = DisplayGuard::noDisplayText(std::getenv("DISPLAY"));
    std::fputs(line.constData(), stderr);
    // _Exit need not flush stdio buffers, so the line is pushed out first.
    std::fflush(stderr);
    // Nothing of the half-made application may run on: no atexit handlers,
    // no static destructors.
    std::_Exit(1);
}

} // namespace

DisplayGuard::DisplayGuard()
{
    m_previous = qInstallMessageHandler(guardHandler);
    g_previous = m_previous;
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(m_previous);
    g_previous = nullptr;
}

QByteArray DisplayGuard::noDisplayText(const char *display)
{
    // An empty DISPLAY is reported like an unset one.
    const QByteArray where = display && *display ? QByteArray("the display \"") + display + "\" cannot be reached"
                                                 : QByteArray("DISPLAY is not set");
    return "No display could be opened (" + where + "). The program needs a graphical desktop to run.\n";
}

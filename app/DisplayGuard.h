#pragma once

#include <QtGlobal>

// Without a display, creating a GUI application makes Qt end the process
// from inside the constructor with abort(), which the crash handler would
// report as a crash. While a DisplayGuard lives, a fatal message (the only
// one Qt gives there is that no window-system connection could be made) ends
// the process with status 1 after saying on standard error that no display
// could be opened. Other messages pass to the handler that was installed
// before. Create it on the GUI thread around the application object's
// construction only.
class DisplayGuard
{
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    // The line written before exiting, for a DISPLAY value (null when unset).
    static QByteArray noDisplayText(const char *display);

private:
    QtMessageHandler m_previous = nullptr;
};

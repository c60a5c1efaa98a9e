// The display's loss on X11: Xlib's I/O error handlers for the application's
// display, and exit() taken over for the process (as the crash handler takes
// pthread_create over), since Qt's xcb plug-in ends the process with exit(1)
// from inside its event processing and offers no other hook.
#include "platform/DisplayLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <qpa/qplatformnativeinterface.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

// An end handed to the GUI thread that never gets there (it waits for the
// window system, or for a lock a parked thread holds) still ends the
// process after this long.
constexpr int HandOverGraceMs = 20000;

using ExitFunction = void (*)(int);

std::mutex g_mutex;
std::function<void()> g_onLost;            // guarded by g_mutex
std::atomic<xcb_connection_t *> g_connection{nullptr};
std::atomic<Display *> g_display{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_noted{false};   // Xlib met the loss
std::atomic<bool> g_posted{false};  // an end was handed to the GUI thread
std::atomic<bool> g_ending{false};  // the GUI thread runs the end
pthread_t g_guiThread{};

ExitFunction systemExit()
{
    static const ExitFunction next = reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "exit"));
    return next;
}

void say(const char *text)
{
    (void)::write(STDERR_FILENO, text, std::strlen(text));
}

bool onGuiThread()
{
    return g_installed.load() && ::pthread_equal(::pthread_self(), g_guiThread);
}

// GUI thread. Runs the handler once; the process ends with status after it.
[[noreturn]] void endOnGuiThread(int status)
{
    // Noted before anything else runs: from here on no thread presents a
    // frame to the display (the output loop asks lost() before each one).
    g_noted.store(true);
    if (!g_ending.exchange(true)) {
        say("The connection to the display is lost: the program ends.\n");
        std::function<void()> onLost;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            onLost = g_onLost;
        }
        if (onLost)
            onLost();
    }
    // Nothing of what is left may run: the exit handlers and static
    // destructors would pull storage from under threads still at work.
    std::_Exit(status);
}

void handOver(int status)
{
    if (g_posted.exchange(true))
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [status] { endOnGuiThread(status); }, Qt::QueuedConnection);
}

[[noreturn]] void endInOrder(int status)
{
    if (onGuiThread())
        endOnGuiThread(status);
    // Another thread: the GUI thread ends the program; this one waits for
    // it, never going on into the exit handlers meanwhile.
    handOver(status);
    timespec left{HandOverGraceMs / 1000, long(HandOverGraceMs % 1000) * 1000000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) != 0) {
    }
    say("The program did not end after its display was lost; ending it now.\n");
    std::_Exit(status);
}

int noteIoError(Display *display)
{
    if (display == g_display.load())
        say("The X11 connection broke.\n");
    // Returning hands over to the display's exit handler: ours for the
    // application's display, Xlib's own (which ends the process) for others.
    return 0;
}

// Any thread, inside the Xlib call that met the loss. The thread goes on:
// every later call on the display returns at once.
void noteLoss(Display *display, void *)
{
    g_noted.store(true);
    if (!g_installed.load()) {
        // Removed meanwhile: as Xlib would have ended it.
        const ExitFunction next = systemExit();
        if (next)
            next(1);
        std::_Exit(1);
    }
    // Xlib holds the display's user lock for the end it expects to follow,
    // so that no other thread uses the display meanwhile. This thread goes
    // on instead: the lock is let go, or every other thread would wait in
    // its next Xlib call for good (the GUI thread among them).
    XUnlockDisplay(display);
    handOver(1);
}

} // namespace

namespace DisplayLoss {

void install(std::function<void()> onLost)
{
    const bool on = static_cast<bool>(onLost);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_onLost = std::move(onLost);
    }
    if (!on) {
        g_installed.store(false);
        return;
    }
    if (g_installed.load())
        return;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    g_connection.store(static_cast<xcb_connection_t *>(native->nativeResourceForIntegration("connection")));
    g_display.store(static_cast<Display *>(native->nativeResourceForIntegration("display")));
    systemExit(); // looked up now, not inside an end
    g_guiThread = ::pthread_self();
    if (Display *display = g_display.load()) {
        XSetIOErrorHandler(noteIoError);
        XSetIOErrorExitHandler(display, noteLoss, nullptr);
    }
    g_installed.store(true);
}

void endIfLost()
{
    if (g_installed.load() && onGuiThread() && lost())
        endOnGuiThread(1);
}

bool lost()
{
    if (g_noted.load())
        return true;
    xcb_connection_t *connection = g_connection.load();
    return connection && xcb_connection_has_error(connection) != 0;
}

} // namespace DisplayLoss

// Every exit of the process comes here first. While a handler is installed
// and the application's display connection is broken, the end is the
// program's own; any other exit goes on as the system's.
extern "C" void exit(int status) noexcept
{
    if (g_installed.load() && DisplayLoss::lost())
        endInOrder(status);
    if (const ExitFunction next = systemExit())
        next(status);
    std::_Exit(status);
}

// The X side of tests that drive a separate program under Xvfb.
#include "tests/support/x11/XDesktop.h"

#include "tests/support/ProgressWait.h"

#include <QtTest/QtTest>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <signal.h>
#include <sys/prctl.h>

// Starts an X server of its own and drives another program's windows through one Xlib connection.
// Pointer and key input goes out as XTEST events, while window requests, property reads and screen
// pixels use plain Xlib calls on the same connection. Most input calls end in flush(), which syncs
// with the server and then lets the test's event loop run. Calls that must reach the program in
// one burst queue their events first and flush once at the end. Windows, input and pixels need an
// open display, so isOpen() has to be true before they are used.
#define DPY static_cast<Display *>(m_display)

namespace {

// The windows looked at belong to another process and may go between two
// requests (a notice closed, a menu gone, the program ended): Xlib's default
// handler ends the test for that. A window that went is no error of the
// test: its request failed and the caller sees the empty answer. Anything
// else is printed and the test goes on to say what it saw.
int keepGoingWhenAWindowWent(Display *display, XErrorEvent *error)
{
    // BadMatch belongs here because XSetInputFocus answers with it for a window that still exists
    // but is no longer viewable.
    if (error->error_code == BadWindow || error->error_code == BadMatch || error->error_code == BadDrawable)
        return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error %d (%s), request %d\n", int(error->error_code), text, int(error->request_code));
    // Xlib ignores the value; returning at all, instead of exiting, is what keeps the test
    // running.
    return 0;
}

} // namespace

// Runs in the child between fork and exec: the kernel sends the server
// SIGTERM when the thread that started it (the test's main thread) ends.
void XDesktop::Server::Process::setupChildProcess()
{
    // The setting survives exec, so it still holds once the child has become Xvfb.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// -displayfd 1 sends the number to standard output, where it is read below. -noreset keeps the
// server from resetting when its last client disconnects. On an early return m_name stays empty,
// which is how the caller learns of the failure.
XDesktop::Server::Server()
{
    // The server picks a free display number and writes it to its output.
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("+extension"),
                                             QStringLiteral("GLX"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
    if (!ProgressWait::waitForStart(m_process))
        return;
    QByteArray number;
    // For as long as the server is at work towards its start.
    ProgressWait::waitWhileProgressing(
        [&] {
            // Each turn waits at most 10 ms, so the condition is tested often. Output may come in
            // pieces, so it is collected until the newline: "9" followed by "9\n" is display 99,
            // not 9.
            m_process.waitForReadyRead(10);
            number += m_process.readAllStandardOutput();
            return number.contains('\n') || m_process.state() != QProcess::Running;
        },
        ProgressWait::processorTimeOf({m_process.processId()}));
    if (number.trimmed().isEmpty())
        return;
    // Output "99\n" becomes ":99".
    m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    // The test's own waits count what this server waits for a processor too.
    ProgressWait::watchDisplayServer(m_process.processId());
}

XDesktop::Server::~Server()
{
    // This comes before the process is ended, because QProcess gives 0 as the id once it is no
    // longer running.
    ProgressWait::forgetDisplayServer(m_process.processId());
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // SIGTERM gets 10 seconds, then SIGKILL another 5, so the destructor waits about 15 seconds at
    // the longest.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// The temporary byte array lives until XOpenDisplay returns, so the pointer into it holds for the
// call. A display that cannot be opened leaves m_display null.
XDesktop::XDesktop(const QString &displayName)
    : m_display(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.toLocal8Bit().constData()))
{
    // The handler is set for the whole process, not for this connection, and it stays after the
    // object is gone.
    XSetErrorHandler(keepGoingWhenAWindowWent);
}

XDesktop::~XDesktop()
{
    if (m_display)
        XCloseDisplay(DPY);
}

bool XDesktop::isOpen() const
{
    int event = 0, error = 0, major = 0, minor = 0;
    // The null test comes first because XTestQueryExtension needs an open display.
    return m_display && XTestQueryExtension(DPY, &event, &error, &major, &minor);
}

// Looks only at the root's direct children, which are the program's own windows as long as no
// window manager puts frames around them. XQueryTree lists them from bottom to top and that order
// is kept.
QList<XDesktop::Window> XDesktop::windowsOf(qint64 pid)
{
    QList<Window> found;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(DPY, DefaultRootWindow(DPY), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(DPY, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // A window without the property gives -1, which is no process id.
        if (cardinal(children[i], "_NET_WM_PID") != pid)
            continue;
        Window w;
        w.id = children[i];
        w.title = title(children[i]);
        int x = 0, y = 0;
        ::Window child = 0;
        // Translating the window's own origin gives the root position of its content, inside any
        // border, which matches the attributes' width and height: they leave the border out too.
        XTranslateCoordinates(DPY, children[i], DefaultRootWindow(DPY), 0, 0, &x, &y, &child);
        w.geometry = QRect(x, y, attributes.width, attributes.height);
        found.append(w);
    }
    if (children)
        XFree(children);
    return found;
}

void XDesktop::focus(const Window &w)
{
    XRaiseWindow(DPY, w.id);
    // Should the window go away, the focus reverts to whatever window is under the pointer.
    XSetInputFocus(DPY, w.id, RevertToPointerRoot, CurrentTime);
    flush();
}

// The answer may also be None (0) or PointerRoot (1), which are no windows; watchKeyPresses sorts
// them out.
unsigned long XDesktop::focusedWindow()
{
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(DPY, &w, &revert);
    return w;
}

void XDesktop::place(const Window &w, const QRect &geometry)
{
    // Width and height must be at least 1: the server refuses 0 with BadValue, which the error
    // handler prints, and the window stays as it was.
    XMoveResizeWindow(DPY, w.id, geometry.x(), geometry.y(), unsigned(geometry.width()), unsigned(geometry.height()));
    flush();
}

// Any name other than "ctrl" and "shift" means Alt. These are the same left-hand keys sendKeysym
// uses, so a key() call naming a modifier held here also lets it go.
void XDesktop::hold(const QString &modifier, bool down)
{
    const KeySym ms = modifier == QLatin1String("ctrl")    ? XK_Control_L
                      : modifier == QLatin1String("shift") ? XK_Shift_L
                                                           : XK_Alt_L;
    XTestFakeKeyEvent(DPY, XKeysymToKeycode(DPY, ms), down ? True : False, CurrentTime);
    flush();
}

void XDesktop::close(const Window &w)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w.id;
    event.xclient.message_type = XInternAtom(DPY, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(DPY, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. That program decides whether to close.
    XSendEvent(DPY, w.id, False, NoEventMask, &event);
    flush();
}

bool XDesktop::setAutoRepeat(bool on)
{
    XKeyboardControl control;
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(DPY, KBAutoRepeatMode, &control);
    XKeyboardState state;
    // This query is a round trip, so the server has handled the change before it answers.
    XGetKeyboardControl(DPY, &state);
    return (state.global_auto_repeat == AutoRepeatModeOn) == on;
}

void XDesktop::holdKey(const char *keysymName, bool down)
{
    const KeyCode code = XKeysymToKeycode(DPY, XStringToKeysym(keysymName));
    // A keysym that is on no key of the server's map has keycode 0 and is dropped silently.
    if (!code)
        return;
    XTestFakeKeyEvent(DPY, code, down ? True : False, CurrentTime);
    XSync(DPY, False);
}

// The window must have the focus before this call; without a focused window keyPressesSeen stays
// at 0. Calling it again starts a new count.
void XDesktop::watchKeyPresses()
{
    stopWatchingKeyPresses();
    m_keyWatched = focusedWindow();
    if (m_keyWatched <= PointerRoot)
        m_keyWatched = 0;
    std::fill(std::begin(m_keyPresses), std::end(m_keyPresses), 0);
    if (!m_keyWatched)
        return;
    // Event masks are kept per client, so this leaves the program's own selection alone. The sync
    // puts it in force before the next key is sent.
    XSelectInput(DPY, m_keyWatched, KeyPressMask);
    XSync(DPY, False);
}

int XDesktop::keyPressesSeen(const char *keysymName)
{
    if (!m_keyWatched)
        return 0;
    XEvent event;
    // Takes what has arrived without blocking and files every press under its keycode. After three
    // presses of "a" and one of "b", asking for "a" gives 3 and a later question for "b" still
    // gives 1.
    while (XCheckTypedWindowEvent(DPY, m_keyWatched, KeyPress, &event))
        ++m_keyPresses[event.xkey.keycode & 0xff];
    // A keysym on no key reads entry 0, which stays 0 because X keycodes start at 8.
    return m_keyPresses[XKeysymToKeycode(DPY, XStringToKeysym(keysymName))];
}

void XDesktop::stopWatchingKeyPresses()
{
    if (!m_keyWatched)
        return;
    // The order matters: after the sync no further press can arrive, so the loop below empties the
    // queue for good and the next watch starts clean.
    XSelectInput(DPY, m_keyWatched, NoEventMask);
    XSync(DPY, False);
    XEvent event;
    while (XCheckTypedWindowEvent(DPY, m_keyWatched, KeyPress, &event)) {
    }
    m_keyWatched = 0;
}

void XDesktop::moveTo(const QPoint &p)
{
    // Screen -1 is the one the pointer is on; the point is in root coordinates.
    XTestFakeMotionEvent(DPY, -1, p.x(), p.y(), CurrentTime);
    flush();
}

void XDesktop::button(bool down, int which)
{
    XTestFakeButtonEvent(DPY, unsigned(which), down ? True : False, CurrentTime);
    flush();
}

void XDesktop::moveAndPress(const QPoint &p, int which)
{
    XTestFakeMotionEvent(DPY, -1, p.x(), p.y(), CurrentTime);
    XTestFakeButtonEvent(DPY, unsigned(which), True, CurrentTime);
    flush();
}

// Three flushes, so a click takes at least 60 ms.
void XDesktop::click(const QPoint &p, int which)
{
    moveTo(p);
    button(true, which);
    button(false, which);
}

void XDesktop::doubleClick(const QPoint &p)
{
    moveTo(p);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(DPY, 1, True, CurrentTime);
        XTestFakeButtonEvent(DPY, 1, False, CurrentTime);
        // Only a sync between the clicks, without flush()'s 20 ms pause, keeps them well within a
        // double-click interval.
        XSync(DPY, False);
    }
    flush();
}

void XDesktop::drag(const QPoint &from, const QPoint &to, int steps, int holdMs)
{
    moveTo(from);
    button(true);
    // Over 80 pixels with 8 steps the pointer stops every 10 pixels, and the last step is already
    // the end point.
    for (int i = 1; i <= steps; ++i)
        moveTo(from + (to - from) * i / steps);
    // A hand rests before it lets go; a program that follows the pointer
    // once per drawn frame has caught up by then.
    QTest::qWait(holdMs);
    moveTo(to);
    button(false);
}

void XDesktop::dragThenKey(const QPoint &from, const QPoint &to, int holdMs, const char *keysymName,
                           const QStringList &modifiers)
{
    moveTo(from);
    button(true);
    for (int i = 1; i <= 3; ++i)
        moveTo(from + (to - from) * i / 3);
    QTest::qWait(holdMs);
    // From here to the flush nothing waits, so the motion, release and key go out back to back.
    XTestFakeMotionEvent(DPY, -1, to.x(), to.y(), CurrentTime);
    XTestFakeButtonEvent(DPY, 1, False, CurrentTime);
    sendKeysym(XStringToKeysym(keysymName), modifiers, false);
    flush();
}

void XDesktop::key(const char *keysymName, const QStringList &modifiers, bool settle)
{
    sendKeysym(XStringToKeysym(keysymName), modifiers, settle);
}

// A character's code serves as its keysym, which holds for printable Latin-1: 'A' is 0x41 in both.
// Characters on no key are skipped.
void XDesktop::type(const QString &text)
{
    for (const QChar c : text)
        sendKeysym(c == QLatin1Char('\n') ? KeySym(XK_Return) : KeySym(c.unicode()), {});
}

QImage XDesktop::grab(const QRect &rect)
{
    const ::Window root = DefaultRootWindow(DPY);
    XWindowAttributes attributes;
    XGetWindowAttributes(DPY, root, &attributes);
    // XGetImage fails for an area reaching off the screen, so the request is clipped and the image
    // may be smaller than asked: 100 pixels from x 1900 on a 1920 wide screen give 20.
    const QRect area = (rect.isNull() ? QRect(0, 0, attributes.width, attributes.height)
                                      : rect.intersected(QRect(0, 0, attributes.width, attributes.height)));
    if (area.isEmpty())
        return QImage();
    XImage *image = XGetImage(DPY, root, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes,
                              ZPixmap);
    if (!image)
        return QImage();
    QImage out(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            // Reads red, green and blue from a 24-bit pixel: 0x102030 becomes 16, 32, 48.
            const unsigned long p = XGetPixel(image, x, y);
            line[x] = qRgb(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff));
        }
    }
    XDestroyImage(image);
    return out;
}

void XDesktop::flush()
{
    XSync(DPY, False);
    // The program reads the event from its own loop; give it a moment
    // while the test's loop runs.
    QTest::qWait(20);
}

void XDesktop::sendKeysym(unsigned long sym, QStringList modifiers, bool wait)
{
    const KeyCode code = XKeysymToKeycode(DPY, sym);
    if (!code)
        return;
    // Level 0 is the key alone, level 1 the key with Shift. "A" shares its key with "a" and is
    // found only at level 1, so Shift is added; "a" needs none.
    if (XkbKeycodeToKeysym(DPY, code, 0, 0) != sym && XkbKeycodeToKeysym(DPY, code, 0, 1) == sym
        && !modifiers.contains(QStringLiteral("shift")))
        modifiers << QStringLiteral("shift");
    QList<KeyCode> held;
    for (const QString &m : modifiers) {
        const KeySym ms = m == QLatin1String("ctrl")    ? XK_Control_L
                          : m == QLatin1String("shift") ? XK_Shift_L
                                                        : XK_Alt_L;
        held << XKeysymToKeycode(DPY, ms);
    }
    for (KeyCode m : held)
        XTestFakeKeyEvent(DPY, m, True, CurrentTime);
    XTestFakeKeyEvent(DPY, code, True, CurrentTime);
    XTestFakeKeyEvent(DPY, code, False, CurrentTime);
    for (int i = held.size() - 1; i >= 0; --i)
        XTestFakeKeyEvent(DPY, held[i], False, CurrentTime);
    // Without the flush the events wait in Xlib's output buffer until a later call sends them.
    if (wait)
        flush();
}

long XDesktop::cardinal(unsigned long w, const char *atomName)
{
    // True asks only for an existing atom: if the server does not know the name, no window can
    // have the property.
    const Atom atom = XInternAtom(DPY, atomName, True);
    if (!atom)
        return -1;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    long value = -1;
    // Xlib hands over 32-bit items as unsigned long, 8 bytes each on 64-bit Linux, hence the cast
    // below.
    if (XGetWindowProperty(DPY, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
        && data && items == 1 && format == 32)
        value = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return value;
}

QString XDesktop::title(unsigned long w)
{
    const Atom utf8 = XInternAtom(DPY, "UTF8_STRING", False);
    const Atom netName = XInternAtom(DPY, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QString text;
    // The length counts 32-bit units, so up to 4096 bytes of the title are read. A missing
    // property or one of another type gives an empty title.
    if (XGetWindowProperty(DPY, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success
        && data)
        text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
    if (data)
        XFree(data);
    return text;
}

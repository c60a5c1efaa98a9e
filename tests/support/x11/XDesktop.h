#pragma once

#include <QImage>
#include <QProcess>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The X display as a user at the keyboard sees it: the top-level windows of
// another process, the pointer and keys through the XTEST extension (the
// server treats them as real input, grabs and focus included), and the
// screen's pixels. For tests that drive a separate program under Xvfb. The
// X headers stay in the .cpp: their macros (None, KeyPress, Bool) collide
// with Qt's names.
class XDesktop
{
public:
    // A display of the test's own (Xvfb with GLX, 1920 x 1080), so that no
    // window of another test running at the same time covers the program's
    // windows or takes its pointer and keys. Ended with the object.
    class Server
    {
    public:
        Server();
        ~Server();
        // ":N", empty when the server did not start.
        QString name() const { return m_name; }
        // The server's process: its work is part of every program's drawing.
        qint64 processId() const { return m_process.processId(); }

    private:
        // Xvfb ends with the test process that started it, also when that
        // process crashes or is killed and never reaches ~Server; a server
        // left behind would keep running, and so would the program on it,
        // holding the test's output open.
        class Process : public QProcess
        {
        protected:
            void setupChildProcess() override;
        };
        Process m_process;
        QString m_name;
    };

    struct Window
    {
        unsigned long id = 0;
        QString title;
        QRect geometry; // root coordinates (no decoration under Xvfb)
    };

    // The display of that name (the environment's DISPLAY when empty).
    explicit XDesktop(const QString &displayName = QString());
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    // True when the display is open and has the XTEST extension.
    bool isOpen() const;

    // The mapped top-level windows whose _NET_WM_PID is pid, bottom of the
    // stack first.
    QList<Window> windowsOf(qint64 pid);

    // Gives a window the keyboard focus, as a window manager does on a click
    // on its frame (there is none under Xvfb).
    void focus(const Window &w);
    unsigned long focusedWindow();
    // Moves and sizes a window, as a user does by dragging its frame.
    void place(const Window &w, const QRect &geometry);
    // Asks the window's program to close it, as a window manager does when
    // the user clicks its close button (WM_DELETE_WINDOW).
    void close(const Window &w);
    // Holds a modifier key ("shift", "ctrl", "alt") down or lets it go.
    void hold(const QString &modifier, bool down);

    void moveTo(const QPoint &p);
    void button(bool down, int which = 1);
    // The pointer brought to a point and the button pressed there in one
    // burst, as a quick hand presses the moment it arrives.
    void moveAndPress(const QPoint &p, int which = 1);
    void click(const QPoint &p, int which = 1);
    void doubleClick(const QPoint &p);
    // Press, a few steps on the way, release: the steps let the program see
    // a drag rather than a jump; the pointer rests at the end for holdMs.
    void drag(const QPoint &from, const QPoint &to, int steps = 8, int holdMs = 700);
    // A drag whose release and a key (as key()) reach the server in one
    // burst, as from a hand that presses the key while letting the button go.
    void dragThenKey(const QPoint &from, const QPoint &to, int holdMs, const char *keysymName,
                     const QStringList &modifiers = {});

    // The server's auto-repeat of held keys on or off, as the keyboard
    // settings of a desktop switch it (Xvfb starts with it off). True when
    // the server has it as asked.
    bool setAutoRepeat(bool on);
    // A key (by keysym name) held down from now on, or let go.
    void holdKey(const char *keysymName, bool down);
    // From now on the presses the focused window gets (the hand's and the
    // server's repeats) are counted, as copies: the window's own client
    // gets them as before. Key events reach a top-level window without
    // native children there, as the program's main window is.
    void watchKeyPresses();
    // The presses of the key (by keysym name) the watched window got since
    // watchKeyPresses.
    int keyPressesSeen(const char *keysymName);
    void stopWatchingKeyPresses();

    // One key with modifiers, by keysym name ("F5", "Return", "s", "z") and
    // modifier names ("ctrl", "shift", "alt").
    // settle false: the key goes out with the next one, without a pause for
    // the program, as from a quick hand.
    void key(const char *keysymName, const QStringList &modifiers = {}, bool settle = true);
    // Types text on the server's keyboard map, shifting where a character needs it.
    void type(const QString &text);

    // The screen as it is now, or a part of it.
    QImage grab(const QRect &rect = QRect());

private:
    void flush();
    void sendKeysym(unsigned long sym, QStringList modifiers, bool wait = true);
    long cardinal(unsigned long w, const char *atomName);
    QString title(unsigned long w);

    void *m_display = nullptr;
    unsigned long m_keyWatched = 0;
    int m_keyPresses[256] = {};
};

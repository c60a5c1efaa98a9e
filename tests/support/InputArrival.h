#pragma once

#include "tests/support/ProgressWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QObject>
#include <QtTest/QtTest>

// Input sent through the window system (XTEST keys and clicks) or a socket
// (OSC over UDP) reaches the program some time later, and how much later
// grows with the machine's load. What the input is to bring about may hold
// already before it arrives: an idle flag, an empty queue, no animation, a
// count that is right. A wait for that alone passes at once while the input
// is still on its way, and the check after it sees the state before the
// input. Such a wait first waits for proof that the input arrived (a press
// the window got, a log line, a history point, a value changed), then for
// the state.

// The key events the test process's own windows get from the window system,
// counted per key as each reaches its window, before the window hands it to
// the focused widget: once the count has grown, the widget has had the key
// by the time the test looks again (the test looks between events). A press
// that a shortcut takes goes to the shortcut's action and never reaches the
// window; its release does, after the action has run. Counts from
// construction on.
class SeenKeys : public QObject
{
public:
    SeenKeys() { QCoreApplication::instance()->installEventFilter(this); }
    ~SeenKeys() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }
    SeenKeys(const SeenKeys &) = delete;
    SeenKeys &operator=(const SeenKeys &) = delete;

    int presses(int key) const { return m_presses.value(key); }
    int releases(int key) const { return m_releases.value(key); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window's own delivery only: from there the event goes on to
        // widgets (and up their parents), each a delivery of its own.
        if (watched->isWindowType()) {
            if (event->type() == QEvent::KeyPress)
                ++m_presses[static_cast<QKeyEvent *>(event)->key()];
            else if (event->type() == QEvent::KeyRelease)
                ++m_releases[static_cast<QKeyEvent *>(event)->key()];
        }
        return false;
    }

private:
    QHash<int, int> m_presses;
    QHash<int, int> m_releases;
};

// QTRY_VERIFY_WITH_TIMEOUT of `expr`, once `arrived` (the proof that the
// input reached the program) holds: both with the load-aware patience of
// ProgressWait, each given `timeout` on a quiet machine.
#define QTRY_VERIFY_ARRIVED_THEN(arrived, expr, timeout)                                                     \
    do {                                                                                                    \
        QTRY_VERIFY2_WITH_TIMEOUT(arrived, "the input did not arrive: " #arrived, timeout);                \
        QTRY_VERIFY_WITH_TIMEOUT(expr, timeout);                                                            \
    } while (false)

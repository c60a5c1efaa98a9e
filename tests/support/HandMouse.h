#pragma once

#include <QPoint>
#include <QWidget>
#include <QWindow>
#include <QtTest/QtTest>

// The mouse of a hand on a widget of an in-process window, as the window
// system hands it over: each event goes to the widget's top-level window
// (its QWindow), which passes it on to the widget under the pointer, so the
// program's own filters on its windows (the history's boundaries among them)
// see the press as they see a user's. A drag is what a hand makes: the
// pointer comes to the start from aside, the button goes down, the pointer
// moves in steps MoveGapMs apart (the canvas drops moves closer together
// than 30 ms) and the button comes up at the end.
namespace HandMouse {

constexpr int MoveGapMs = 40;
constexpr int DragSteps = 4;

// One event at a point of the widget, delayMs after the one before.
inline void at(QWidget *widget, QTest::MouseAction action, const QPoint &pos, Qt::MouseButton button = Qt::NoButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier, int delayMs = MoveGapMs)
{
    QWidget *top = widget->window();
    QTest::mouseEvent(action, top->windowHandle(), button, mods, widget->mapTo(top, pos), delayMs);
}

// A click at a point of the widget (its middle when null), the pointer
// come there first.
inline void click(QWidget *widget, QPoint pos = QPoint(), Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (pos.isNull())
        pos = widget->rect().center();
    at(widget, QTest::MouseMove, pos + QPoint(3, 0), Qt::NoButton, mods);
    at(widget, QTest::MouseMove, pos, Qt::NoButton, mods);
    at(widget, QTest::MousePress, pos, Qt::LeftButton, mods);
    at(widget, QTest::MouseRelease, pos, Qt::LeftButton, mods);
}

// A drag between two points of the widget with the left button.
inline void drag(QWidget *widget, const QPoint &from, const QPoint &to, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 int steps = DragSteps)
{
    at(widget, QTest::MouseMove, from + QPoint(3, 0), Qt::NoButton, mods);
    at(widget, QTest::MouseMove, from, Qt::NoButton, mods);
    at(widget, QTest::MousePress, from, Qt::LeftButton, mods);
    for (int i = 1; i <= steps; ++i)
        at(widget, QTest::MouseMove, from + (to - from) * i / steps, Qt::NoButton, mods);
    at(widget, QTest::MouseRelease, to, Qt::LeftButton, mods);
}

} // namespace HandMouse

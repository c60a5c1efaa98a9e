#pragma once

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>

#include <functional>

// A canvas pass that takes long (a show of a thousand slices on a software
// rasteriser draws for a few hundred milliseconds) is followed by a rest as
// long as itself before the next pass begins. Its length counts from the
// repaint asked of the widget: the window's repaint around the pass and the
// wait for the output loop's frame cost the GUI thread as much. The changes that come
// meanwhile (a desk's values, a backup, the operator's keys) are taken by the
// GUI thread in the rest, and the next pass shows all of them: the thread is
// never all the canvas's while the project changes faster than it draws.
// While a mouse button is held the canvas follows the hand as before.
//
// GUI thread only.
class CanvasPassRest : public QObject
{
public:
    // Below this a pass is drawn whenever asked, as it always was.
    static constexpr qint64 SlowPassMs = 100;
    // However long a pass took, the canvas shows the project's changes at
    // least this often.
    static constexpr qint64 MaxRestMs = 1000;

    // repaint asks the widget for its pass once a rest is over.
    CanvasPassRest(std::function<void()> repaint, QObject *parent)
        : QObject(parent)
        , m_repaint(std::move(repaint))
    {
        m_clock.start();
        m_nowMs = [this] { return m_clock.elapsed(); };
        m_rest.setSingleShot(true);
        connect(&m_rest, &QTimer::timeout, this, [this] {
            m_askedMs = m_nowMs();
            m_repaint();
        });
    }

    // A repaint is asked for: true when it is to be asked of the widget
    // now; false while a rest is on, at whose end the repaint comes.
    bool repaintNow()
    {
        if (m_rest.isActive())
            return false;
        const qint64 restMs = m_lastPassMs >= SlowPassMs && QGuiApplication::mouseButtons() == Qt::NoButton
                                  ? m_passEndMs + m_lastPassMs - m_nowMs()
                                  : 0;
        if (restMs <= 0) {
            if (m_askedMs < 0)
                m_askedMs = m_nowMs();
            return true;
        }
        m_rest.start(int(restMs));
        return false;
    }

    // Around each pass.
    void passBegins()
    {
        m_passBeginMs = m_nowMs();
        if (m_askedMs < 0 || m_askedMs > m_passBeginMs)
            m_askedMs = m_passBeginMs;
    }
    void passEnds()
    {
        m_passEndMs = m_nowMs();
        m_lastPassMs = qMin(m_passEndMs - m_askedMs, MaxRestMs);
        m_askedMs = -1;
    }

    bool resting() const { return m_rest.isActive(); }
    // Milliseconds on a monotonic clock; tests give passes the length they need.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

private:
    std::function<void()> m_repaint;
    std::function<qint64()> m_nowMs;
    QElapsedTimer m_clock;
    QTimer m_rest;
    qint64 m_passBeginMs = 0;
    qint64 m_passEndMs = 0;
    qint64 m_lastPassMs = 0;
    // When the repaint of the coming pass was asked of the widget, or -1.
    qint64 m_askedMs = -1;
};

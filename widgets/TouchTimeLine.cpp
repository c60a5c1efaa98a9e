/*
 * Keeps a visible window (m_viewStart to m_viewEnd) and a loop selection over a movie, both in
 * milliseconds, and draws and edits them. Four pixel/time conversions link the mouse handlers to
 * the painting: two scale over the window, two over the whole movie. Moves with the left button up
 * mark which handle or window edge is hot; a press stores where it began, and later moves drag
 * whatever was hot. Zooming, window drags and resizes end in updatePosition, because the cached
 * position bar depends on window and width. Without a movie the conversions return -1 and the bare
 * strips are painted.
 */
#include "widgets/TouchTimeLine.h"

#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "sources/BaseMovieSource.h"
#include "sources/DeckSource.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cstdlib>

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;

// A transport command of a movie in a deck goes through the deck first, so
// that the deck's playback sync follows.
void deckHook(BaseMovieSource *movie)
{
    // A null movie, or one whose parent is not a DeckSource, gives a null cast result, and then
    // nothing is called.
    if (auto *deck = qobject_cast<DeckSource *>(movie ? movie->parentDeck() : nullptr))
        deck->syncCommand();
}

} // namespace

TouchTimeLine::TouchTimeLine(QWidget *parent)
    : QWidget(parent)
{
    // The height is fixed because painting and hit tests use absolute y values; the overview strip
    // ends at 36 + 24 = 60.
    setMinimumHeight(62);
    setMaximumHeight(62);
    setContentsMargins(0, 0, 0, 0);
    // Without tracking, moves arrive only while a button is held, and the hot flags a drag relies
    // on would not be set before the press.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    m_scrubTimer.setSingleShot(true);
    m_scrubTimer.setInterval(ScrubDelayMs);
    connect(&m_scrubTimer, &QTimer::timeout, this, &TouchTimeLine::scrub);
    m_textPen = QPen(UiColors::color(UiColor::UIText), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    m_tickPen = m_textPen;
}

// Gives 0 without a movie, so msToOverviewX tests for 0 before dividing by it.
qint64 TouchTimeLine::lengthMs() const
{
    return m_source ? m_source->lengthMs() : 0;
}

// Attaching a movie opens the window over its whole length; the loop selection is carried over
// from before.
void TouchTimeLine::setSource(BaseMovieSource *source)
{
    if (source == m_source)
        return;
    // Drops the old movie's connection; otherwise its later removal would detach the new movie.
    if (m_source)
        disconnect(m_source, &AreaSource::removing, this, nullptr);
    m_source = source;
    if (m_source) {
        m_viewStart = 0;
        m_viewEnd = m_source->lengthMs();
        connect(m_source, &AreaSource::removing, this, [this] { setSource(nullptr); });
    } else {
        m_positionRect = QRect();
    }
    update();
}

// Makes the selection valid and swaps the edges if they cross: begin 5000 with end 2000 becomes
// 2000 to 5000. The value is not clamped to the movie, and selectionChanged is not emitted; a
// mouse drag does both.
void TouchTimeLine::setSelectionBegin(qint64 ms)
{
    m_selectionValid = true;
    m_selectionBegin = ms;
    if (m_selectionEnd < m_selectionBegin)
        std::swap(m_selectionBegin, m_selectionEnd);
    update();
}

// Mirrors setSelectionBegin, so begin <= end holds after either call.
void TouchTimeLine::setSelectionEnd(qint64 ms)
{
    m_selectionValid = true;
    m_selectionEnd = ms;
    if (m_selectionEnd < m_selectionBegin)
        std::swap(m_selectionBegin, m_selectionEnd);
    update();
}

void TouchTimeLine::setLoopBeginHere()
{
    if (m_source)
        setSelectionBegin(m_source->elapsedMs());
}

void TouchTimeLine::setLoopEndHere()
{
    if (m_source)
        setSelectionEnd(m_source->elapsedMs());
}

void TouchTimeLine::updatePosition()
{
    if (!m_source)
        return;
    // A movie whose length was 0 when it was attached left the window empty; this picks up a
    // length known since.
    if (m_viewEnd == 0)
        m_viewEnd = lengthMs();
    const int x = msToViewX(m_source->elapsedMs());
    // The bar is empty while the play position lies left of the window and is cut to the widget's
    // width when it lies right of it.
    m_positionRect = QRect(0, 0, x >= 1 ? qMin(width(), x) : 0, LineHeight);
    update();
}

void TouchTimeLine::clearHover()
{
    m_hoverBegin = m_hoverEnd = false;
    m_overviewStartHot = m_overviewEndHot = m_overviewBodyHot = false;
    update();
}

// The span counts both end milliseconds, hence the + 1: with a window of 0 to 9999 over 500 px, x
// 250 is 5000. x is not clamped, so a pointer outside the widget gives a time outside the window.
qint64 TouchTimeLine::viewXToMs(int x) const
{
    if (!m_source)
        return -1;
    const qint64 w = width();
    if (w == 0)
        return 0;
    return m_viewStart + (m_viewEnd - m_viewStart + 1) * x / w;
}

// Also turns a pixel distance into a duration: in a 600 px strip over 60000 ms, 66 px are 6600 ms.
qint64 TouchTimeLine::overviewXToMs(int x) const
{
    if (!m_source)
        return -1;
    const qint64 w = width();
    if (w == 0)
        return 0;
    return qint64(x) * lengthMs() / w;
}

// Undoes viewXToMs up to integer rounding. A time outside the window can give a negative x or one
// past the width, which the painting code clips or skips.
int TouchTimeLine::msToViewX(qint64 ms) const
{
    if (!m_source)
        return -1;
    const qint64 span = m_viewEnd - m_viewStart + 1;
    if (span == 0)
        return 0;
    return int((ms - m_viewStart) * width() / span);
}

int TouchTimeLine::msToOverviewX(qint64 ms) const
{
    if (!m_source)
        return -1;
    const qint64 length = lengthMs();
    if (length == 0)
        return 0;
    return int(ms * width() / length);
}

// Tests run from the longest span down and build on each other: below an hour, the % 60 changes
// nothing. A 10 minute window gets a major tick every 5 minutes, 90 s every minute with seconds,
// 20 s every 15 s, and 4 s every 2 s with frames.
TouchTimeLine::ScaleStep TouchTimeLine::scaleStep(qint64 span)
{
    if (span >= 3 * Hour)
        return {2 * Hour, false, false};
    if (span >= Hour)
        return {Hour, false, false};
    const qint64 minutes = span / Minute % 60;
    if (minutes > 30)
        return {20 * Minute, false, false};
    if (minutes >= 16)
        return {15 * Minute, false, false};
    if (minutes >= 6)
        return {5 * Minute, false, false};
    if (minutes >= 3)
        return {2 * Minute, false, false};
    if (span >= Minute)
        return {Minute, true, false};
    const qint64 seconds = span / Second % 60;
    if (seconds > 30)
        return {20 * Second, true, false};
    if (seconds >= 17)
        return {15 * Second, true, false};
    if (seconds >= 5)
        return {10 * Second, true, false};
    if (span > Second)
        return {2 * Second, true, true};
    // For a second or less; paintScale quarters it into minor ticks of 100 ms.
    return {400, true, true};
}

// Needs an attached movie, which mousePressEvent checks before calling.
void TouchTimeLine::seekTo(qint64 ms)
{
    deckHook(m_source);
    m_source->seek(ms);
    emit positionChanged();
}

// The movie may have gone during the timer's delay, hence the check. The deck was already told by
// the move that started the timer.
void TouchTimeLine::scrub()
{
    if (!m_source)
        return;
    m_source->seek(m_pendingSeekMs);
    emit positionChanged();
}

void TouchTimeLine::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->localPos();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // A plain left press can start a drag anywhere; with Ctrl it does so only in the strip, since
    // Ctrl on the upper line means seek. At exactly y 36 neither press flag is set, so no drag
    // follows.
    if (event->button() == Qt::LeftButton && (!m_source || pos.y() >= OverviewTop || !ctrl)) {
        m_pressPos = pos;
        m_pressInOverview = pos.y() > OverviewTop;
        m_pressInLine = pos.y() < OverviewTop;
        // Window drags are measured from these saved edges rather than from the previous move, so
        // rounding does not add up.
        m_pressViewStart = m_viewStart;
        m_pressViewEnd = m_viewEnd;
        grabMouse();
        update();
        return;
    }
    if (((event->button() == Qt::LeftButton && ctrl) || event->button() == Qt::RightButton) && m_source
        && pos.y() < OverviewTop) {
        seekTo(viewXToMs(int(pos.x())));
        return;
    }
    event->ignore();
}

void TouchTimeLine::mouseMoveEvent(QMouseEvent *event)
{
    const int x = int(event->localPos().x());
    const double y = event->localPos().y();
    // Stored on each move because wheelEvent zooms about this time.
    m_hoverLineMs = viewXToMs(x);

    const Qt::KeyboardModifiers mods = event->modifiers();
    if (m_source && y < OverviewTop && (mods & Qt::ControlModifier) && (mods & Qt::AltModifier)) {
        // Each move restarts the delay: a burst seeks only its last place.
        m_pendingSeekMs = viewXToMs(x);
        deckHook(m_source);
        m_scrubTimer.start();
    }

    // The flags are recomputed here with the left button up, so during a drag they still tell what
    // was grabbed.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_hoverBegin = m_hoverEnd = false;
        m_overviewStartHot = m_overviewEndHot = m_overviewBodyHot = false;
        if (y < 37) {
            // Up to 8 px away counts as near. Both flags are set when the handles lie close
            // together; the drag code then lets begin win.
            m_hoverBegin = std::abs(x - msToViewX(m_selectionBegin)) < HandleReachPx;
            m_hoverEnd = std::abs(x - msToViewX(m_selectionEnd)) < HandleReachPx;
        } else {
            const int xs = msToOverviewX(m_viewStart);
            const int xe = msToOverviewX(m_viewEnd);
            // The edges are tested before the body and the start before the end, so overlapping
            // zones go to the start.
            if (xs < x && x < xs + 22)
                m_overviewStartHot = true;
            else if (xe - 26 < x && x < xe)
                m_overviewEndHot = true;
            else if (xs < x && x < xe)
                m_overviewBodyHot = true;
        }
    } else if (m_pressInLine && m_source) {
        // A new selection needs 16 px of travel, so a click or a shaky press leaves the old one
        // alone; a grabbed handle follows at once.
        if (!m_hoverBegin && !m_hoverEnd && std::abs(m_pressPos.x() - x) < DragDeadZonePx)
            return;
        const qint64 b = viewXToMs(int(m_pressPos.x()));
        const qint64 c = m_hoverLineMs;
        m_selectionValid = true;
        // b is the pressed time, c the one under the pointer. A grabbed handle moves just its own
        // edge to c; otherwise the selection spans both, in either direction: pressing at 4000 and
        // moving to 1000 gives 1000 to 4000.
        if (b < c) {
            if (m_hoverBegin) {
                m_selectionBegin = c;
            } else {
                m_selectionEnd = c;
                if (!m_hoverEnd)
                    m_selectionBegin = b;
            }
        } else if (m_hoverBegin) {
            m_selectionBegin = c;
        } else if (m_hoverEnd) {
            m_selectionEnd = c;
        } else {
            m_selectionEnd = b;
            m_selectionBegin = c;
        }
        // A handle dragged past the other one swaps with it. The clamps below handle pointers
        // outside the widget, whose times can be negative or beyond the movie.
        if (m_selectionEnd < m_selectionBegin)
            std::swap(m_selectionBegin, m_selectionEnd);
        m_selectionEnd = qMin(m_selectionEnd, lengthMs());
        m_selectionBegin = qMax<qint64>(m_selectionBegin, 0);
        emit selectionChanged();
    } else if (m_pressInOverview && m_source && (m_overviewStartHot || m_overviewEndHot || m_overviewBodyHot)) {
        // d is positive for a move to the left, and c is that distance in movie time. In a 600 px
        // strip over 60000 ms, dragging from x 100 to 130 gives c = -3000, so a start of 10000
        // becomes 13000.
        const int d = int(m_pressPos.x()) - x;
        const qint64 c = d == 0 ? 0 : (d > 0 ? overviewXToMs(d) : -overviewXToMs(-d));
        const qint64 minSpan = overviewXToMs(MinWindowPx);
        if (m_overviewStartHot || m_overviewBodyHot) {
            m_viewStart = qMax<qint64>(0, m_pressViewStart - c);
            // The start stops minSpan before the end, which keeps the window wide enough to grab;
            // the end is held off the start likewise.
            if (m_viewEnd < m_viewStart + minSpan)
                m_viewStart = m_viewEnd - minSpan;
            updatePosition();
        }
        if (m_overviewEndHot || m_overviewBodyHot) {
            m_viewEnd = qMin(lengthMs(), m_pressViewEnd - c);
            if (m_viewEnd - minSpan < m_viewStart)
                m_viewEnd = m_viewStart + minSpan;
            updatePosition();
        }
    }
    update();
}

// Shared by release, leave and focus loss. It leaves the mouse grab alone; mouseReleaseEvent ends
// that itself.
void TouchTimeLine::clearPressState()
{
    m_pressInLine = m_pressInOverview = false;
    m_hoverBegin = m_hoverEnd = false;
    m_overviewStartHot = m_overviewEndHot = m_overviewBodyHot = false;
    update();
}

void TouchTimeLine::mouseReleaseEvent(QMouseEvent *)
{
    releaseMouse();
    clearPressState();
}

void TouchTimeLine::leaveEvent(QEvent *)
{
    clearPressState();
}

void TouchTimeLine::focusOutEvent(QFocusEvent *)
{
    clearPressState();
}

void TouchTimeLine::wheelEvent(QWheelEvent *event)
{
    if (!m_source)
        return;
    const qint64 span = m_viewEnd - m_viewStart;
    const qint64 length = lengthMs();
    const qint64 minSpan = overviewXToMs(MinWindowPx);
    // A movie without length has no window to zoom.
    if (span <= 0 || length <= 0)
        return;
    const qint64 notches = event->angleDelta().y() / 120;
    // One notch up shrinks 9000 ms to 6000, one down grows it to 12000. Three or more up give zero
    // or less, which the minimum below catches.
    const qint64 newSpan = span - notches * span / 3;
    const qint64 oldStart = m_viewStart;
    if (newSpan < minSpan) {
        m_viewStart = oldStart;
        m_viewEnd = oldStart + minSpan;
    } else {
        // Keeps the pointer's time at the same fraction of the window: 0 to 9000 with the pointer
        // at 3000 becomes 1000 to 7000, a third of the way in both.
        m_viewStart = qint64(double(m_hoverLineMs) - double(m_hoverLineMs - m_viewStart) * double(newSpan) / double(span));
        m_viewEnd = m_viewStart + newSpan;
    }
    if (m_viewStart < 0 && m_viewEnd > length) {
        m_viewStart = 0;
        m_viewEnd = length;
    } else if (m_viewStart < 0) {
        // Slides the window right by its overhang, so the end must be computed before the start is
        // zeroed: -2000 to 10000 becomes 0 to 12000 in a longer movie.
        m_viewEnd = qMin(length, m_viewEnd - m_viewStart);
        m_viewStart = 0;
    } else if (m_viewEnd > length) {
        m_viewStart = qMax<qint64>(0, m_viewStart - (m_viewEnd - length));
        m_viewEnd = length;
    }
    updatePosition();
}

void TouchTimeLine::resizeEvent(QResizeEvent *)
{
    m_lineRect = QRect(0, 0, width(), LineHeight);
    updatePosition();
}

void TouchTimeLine::paintScale(QPainter &painter)
{
    const qint64 span = m_viewEnd - m_viewStart;
    if (span <= 0)
        return;
    const ScaleStep step = scaleStep(span);
    const qint64 minor = step.majorMs / 4;
    const QColor selected = UiColors::color(UiColor::Selected);
    const QFont font = UiFonts::normalFont();
    const QFont small = UiFonts::smallFont();
    auto label = [&](qint64 ms, bool fraction) {
        return m_source->timecodeText(ms, step.frames && fraction, step.seconds, step.frames && fraction);
    };
    const int labelWidth = QFontMetrics(font).horizontalAdvance(label(m_viewStart, false)) + 2;
    const int smallWidth = QFontMetrics(small).horizontalAdvance(label(m_viewStart, true));
    painter.setPen(m_textPen);
    // Starts at the multiple of the step at or before the window, as its label or minor ticks can
    // reach into view: with a 10 s step and a window from 7000, t begins at 0 and its minor tick
    // at 7500 shows.
    for (qint64 t = m_viewStart / step.majorMs * step.majorMs; t < m_viewEnd; t += step.majorMs) {
        const int x = msToViewX(t);
        if (-labelWidth / 2 < x && x < width()) {
            painter.fillRect(QRect(x - 1, 0, 4, 12), selected);
            painter.setFont(font);
            painter.drawText(QRect(x - labelWidth / 2, 15, labelWidth, 16), Qt::AlignCenter, label(qMax<qint64>(t, 0), false));
        }
        for (int k = 1; k <= 3; ++k) {
            const qint64 tm = t + k * minor;
            if (tm >= m_viewEnd)
                break;
            const int xm = msToViewX(tm);
            if (-(smallWidth + 4) / 2 < xm && xm < width()) {
                painter.fillRect(QRect(xm - 1, 0, 2, 8), selected);
                painter.setFont(small);
                painter.drawText(QRect(xm - (smallWidth + 4) / 2, 9, smallWidth + 4, 16), Qt::AlignCenter,
                                 label(qMax<qint64>(tm, 0), true));
            }
        }
    }
}

void TouchTimeLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing);
    const QColor selected = UiColors::color(UiColor::Selected);
    painter.fillRect(rect(), UiColors::color(UiColor::DarkControl));
    painter.setPen(Qt::NoPen);
    painter.fillRect(m_lineRect, UiColors::color(UiColor::Control));
    painter.fillRect(m_positionRect, UiColors::color(UiColor::Hovered));
    if (m_source)
        paintScale(painter);

    if (m_selectionValid && m_source) {
        const int a = msToViewX(m_selectionBegin);
        const int b = msToViewX(m_selectionEnd);
        // The bar is clipped to the widget, while a handle is drawn only if its own x is visible;
        // a loop running past the window shows as a bar without that handle.
        const int from = qMax(qMin(a, width()), 0);
        const int to = qMax(qMin(b, width()), 0);
        painter.fillRect(QRect(from, 32, to - from, 3), selected);
        // The triangles point into the selection: right for begin (1), left for end (-1).
        auto handle = [&](int x, bool hot, int direction) {
            const int s = hot ? 16 : 8;
            const int base = direction > 0 ? x + 2 : x;
            QPainterPath triangle;
            triangle.moveTo(base, 32);
            triangle.lineTo(base, 32 - s);
            triangle.lineTo(base + direction * s, 32);
            triangle.closeSubpath();
            painter.fillPath(triangle, selected);
            painter.setPen(QPen(selected, hot ? 4 : 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawLine(x, 0, x, 33);
            painter.setPen(Qt::NoPen);
        };
        if (0 <= a && a < width())
            handle(a, m_hoverBegin, 1);
        if (0 <= b && b < width())
            handle(b, m_hoverEnd, -1);
    }

    painter.fillRect(QRect(0, OverviewTop, width(), 24), palette().color(QPalette::Mid));
    if (!m_source)
        return;
    const int xs = msToOverviewX(m_viewStart);
    const int xe = msToOverviewX(m_viewEnd);
    const QRect window(xs, 37, xe - xs, 22);
    const QColor hovered = UiColors::color(UiColor::Hovered);
    // The ends fall back to this colour, so a hot body lights the whole window.
    const QColor body = m_overviewBodyHot ? hovered : UiColors::color(UiColor::Control);
    painter.fillRect(QRect(xs, 37, 24, 22), m_overviewStartHot ? hovered : body);
    // The 26 px inset leaves a 2 px gap beside each 24 px end; at the minimum of 66 px about 14 px
    // of body remain.
    painter.fillRect(window.adjusted(26, 0, -26, 0), body);
    painter.fillRect(QRect(xe - 24, 37, 24, 22), m_overviewEndHot ? hovered : body);
    QPainterPath marks;
    marks.moveTo(xs, 37);
    marks.lineTo(xs + 22, 59);
    marks.lineTo(xs, 59);
    marks.closeSubpath();
    marks.moveTo(xe - 22, 37);
    marks.lineTo(xe, 37);
    marks.lineTo(xe, 59);
    marks.closeSubpath();
    painter.fillPath(marks, selected);
}

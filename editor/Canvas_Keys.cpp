// Keyboard input of the canvas: arrow nudges (Shift for 8 pixels) or pans
// (Ctrl), Page Up and Down scale the current primitive, "," and "." step the
// current point around the corners, Space and Escape edit the selection, X
// and Y lock drags to an axis, and the zoom keys zoom about the pointer.
// Every key is offered to the tools first. A burst of held arrows also ends
// when the canvas stops receiving keys (focus gone, canvas hidden), since
// the releases then never reach it.
#include "editor/Canvas.h"

#include "editor/GLCanvas.h"

#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "platform/KeyboardState.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

constexpr double PanKeyPx = 50.0;
constexpr double NudgePx = 1.0;
constexpr double ShiftNudgePx = 8.0;
constexpr double ScaleUp = 0.1;
// Not -1/11: Page Up then Page Down is meant to leave 1.0000001 behind.
constexpr double ScaleDown = -0.090909;

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

void Canvas::keyPressEvent(QKeyEvent *event)
{
    if (!m_project || m_project->option(Project::LiveMode)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A key that acts on what lies under the pointer acts on what lies
    // there now, not where the last move the throttle let through was.
    catchUpHover(event->modifiers());
    bool taken = false;
    emit keyPressEventTopLayer(event, &taken);
    if (taken) {
        requestRepaint();
        return;
    }
    CanvasPointCache &c = m_caches[0];
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    const bool heldBefore = m_heldArrows.any();

    if (isArrow(key)) {
        if (ctrl) {
            const QPointF pan = key == Qt::Key_Left    ? QPointF(PanKeyPx, 0)
                                : key == Qt::Key_Right ? QPointF(-PanKeyPx, 0)
                                : key == Qt::Key_Up    ? QPointF(0, PanKeyPx)
                                                       : QPointF(0, -PanKeyPx);
            panBy(pan);
        } else {
            // The burst starts with the first arrow pressed while none is held.
            m_heldArrows.left |= key == Qt::Key_Left;
            m_heldArrows.right |= key == Qt::Key_Right;
            m_heldArrows.up |= key == Qt::Key_Up;
            m_heldArrows.down |= key == Qt::Key_Down;
        }
        nudge(event, heldBefore);
        if (ctrl) {
            if (MapPrimitive *current = m_project->currentPrimitive())
                current->invalidateGeometry();
            invalidateUnlessAnimating();
            requestRepaint();
            hitTest();
        }
    } else if (key == Qt::Key_PageUp) {
        scaleCurrentPrimitive(ScaleUp);
    } else if (key == Qt::Key_PageDown) {
        scaleCurrentPrimitive(ScaleDown);
    } else if (key == Qt::Key_Control) {
        synthesizeModifierMove(event);
    } else if (event->matches(QKeySequence::ZoomIn) || key == Qt::Key_Equal || key == Qt::Key_Plus) {
        zoom(+1, true, false);
    } else if (event->matches(QKeySequence::ZoomOut) || key == Qt::Key_Minus) {
        zoom(-1, true, false);
    } else if (key == Qt::Key_Comma || key == Qt::Key_Less) {
        stepCurrentPoint(-1);
    } else if (key == Qt::Key_Period || key == Qt::Key_Greater) {
        stepCurrentPoint(+1);
    } else if (key == Qt::Key_Space) {
        if (!m_selectionLocked && c.currentPoint.entry != -1) {
            c.toggleCurrentPoint();
            notifySelection();
        }
    } else if (key == Qt::Key_Escape) {
        // Empties the selection even while it is locked.
        c.selection.clear();
        c.updateSelectedFlags();
        notifySelection();
    } else if (key == Qt::Key_X) {
        m_lockX = true;
    } else if (key == Qt::Key_Y) {
        m_lockY = true;
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    requestRepaint();
}

void Canvas::nudge(const QKeyEvent *event, bool heldBefore)
{
    CanvasPointCache &c = m_caches[0];
    if (c.currentPoint.entry == -1)
        return;
    if (!heldBefore) {
        m_nudgeOffset = QPointF(0, 0);
        m_nudgeSelection.clear();
        // The burst moves the positions cached at its start: a burst right
        // after another one, before a paint took the first one's positions
        // from the primitives, starts where that one ended.
        if (m_cacheInvalid && !m_animating)
            rebuildCache(m_project->inputMode());
    }
    if (c.selection.isEmpty()) {
        c.selection.append(c.currentPoint);
        c.updateSelectedFlags();
    }
    if (heldBefore && !m_nudgeSelection.isEmpty() && c.selection != m_nudgeSelection) {
        // Other points while the arrow is held (the selection emptied, a
        // point added): the burst's total so far belongs to the points it
        // moved, and the cache still holds where they were at its start.
        restartNudgeBurst();
        if (!m_animating)
            rebuildCache(m_project->inputMode());
    }
    QPointF v = mapToView(m_nudgeOffset);
    const double step = (event->modifiers() & Qt::ShiftModifier) ? ShiftNudgePx : NudgePx;
    if (m_heldArrows.left)
        v.rx() -= step;
    if (m_heldArrows.right)
        v.rx() += step;
    if (m_heldArrows.up)
        v.ry() -= step;
    if (m_heldArrows.down)
        v.ry() += step;
    // The total of the burst, applied to the positions cached at its start.
    m_nudgeOffset = viewToMap(v);
    m_nudgeSelection = c.selection;
    movePoints(c.selection, m_nudgeOffset, event->modifiers() & Qt::ControlModifier);
}

void Canvas::stepCurrentPoint(int direction)
{
    CanvasPointCache &c = m_caches[0];
    const CanvasPrimitive *e = c.at(c.currentPoint.entry);
    if (!e || e->cornerCount <= 0)
        return;
    const int n = e->cornerCount;
    int index = c.currentPoint.point + direction;
    // Stepping lands on a corner, from a mask node too.
    if (index < 0)
        index = n - 1;
    else if (index >= n)
        index = direction > 0 ? 0 : n - 1;
    c.selection.clear();
    c.updateSelectedFlags();
    c.currentPoint = CanvasPointIndex{c.currentPoint.entry, 0, index};
    c.hoverList.clear();
    c.updateHighlights();
}

void Canvas::synthesizeModifierMove(const QKeyEvent *event)
{
    // With a button held the next real move carries the new modifiers: a
    // move without the button now would read as a release the canvas never
    // saw and end the drag's undo step halfway.
    if (QGuiApplication::mouseButtons() != Qt::NoButton || m_animating)
        return;
    // The tools and the hover see the new modifiers under the unmoved
    // pointer, however soon after the last move it comes.
    QMouseEvent move(QEvent::MouseMove, mapToView(m_pointerPos) + QPointF(m_glCanvas->pos()), Qt::NoButton,
                     Qt::NoButton, event->modifiers());
    handleMove(&move);
}

void Canvas::keyReleaseEvent(QKeyEvent *event)
{
    if (!m_project || m_project->option(Project::LiveMode)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    bool taken = false;
    emit keyReleaseEventTopLayer(event, &taken);
    if (taken) {
        requestRepaint();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_X) {
        m_lockX = false;
    } else if (key == Qt::Key_Y) {
        m_lockY = false;
    } else if (isArrow(key)) {
        // The window system repeats a held key as a release and a press;
        // Qt marks the pair only when both reached it together. A key the
        // server still has down is held: its press follows.
        if (event->isAutoRepeat() || KeyboardState::isHeldDown(event->nativeScanCode(), event->timestamp()))
            return;
        if (key == Qt::Key_Left)
            m_heldArrows.left = false;
        else if (key == Qt::Key_Right)
            m_heldArrows.right = false;
        else if (key == Qt::Key_Up)
            m_heldArrows.up = false;
        else
            m_heldArrows.down = false;
        if (!m_heldArrows.any())
            endNudgeBurst();
    } else if (key == Qt::Key_Control) {
        synthesizeModifierMove(event);
    } else {
        QWidget::keyReleaseEvent(event);
        return;
    }
    requestRepaint();
}

void Canvas::endNudgeBurst()
{
    // The points the burst moved, even where the selection has changed
    // since.
    const QList<CanvasPointIndex> moved = m_nudgeSelection.isEmpty() ? m_caches[0].selection : m_nudgeSelection;
    m_nudgeOffset = QPointF(0, 0);
    m_nudgeSelection.clear();
    commitPointEdits(moved);
    // The point cache stayed as it was at the start of the burst; the next
    // paint rebuilds it.
    invalidateUnlessAnimating();
}

void Canvas::restartNudgeBurst()
{
    if (m_nudgeOffset.isNull() || m_nudgeSelection.isEmpty())
        return;
    // Zeroed first: whoever hears of the commit may have the cache made anew.
    const QList<CanvasPointIndex> moved = m_nudgeSelection;
    m_nudgeOffset = QPointF(0, 0);
    m_nudgeSelection.clear();
    commitPointEdits(moved);
}

void Canvas::releaseHeldKeys()
{
    // The releases of keys held now will go to another widget, or nowhere.
    m_lockX = false;
    m_lockY = false;
    if (!m_heldArrows.any())
        return;
    m_heldArrows = HeldArrows();
    endNudgeBurst();
    requestRepaint();
}

// Keys reach the canvas through its drawing child, which holds the focus.
bool Canvas::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_glCanvas && event->type() == QEvent::FocusOut)
        releaseHeldKeys();
    return QWidget::eventFilter(watched, event);
}

void Canvas::focusOutEvent(QFocusEvent *event)
{
    releaseHeldKeys();
    QWidget::focusOutEvent(event);
}

void Canvas::hideEvent(QHideEvent *event)
{
    releaseHeldKeys();
    QWidget::hideEvent(event);
}

void Canvas::scaleCurrentPrimitive(double k)
{
    MapPrimitive *p = m_project ? m_project->currentPrimitive() : nullptr;
    if (!p || entryIndexOfId(p->id()) < 0 || p->isLocked())
        return;
    const bool inputMap = m_project->inputMode();
    QPolygonF polygon = inputMap ? p->inputPolygon() : p->outputPolygon();
    if (polygon.isEmpty())
        return;
    QPointF centre;
    for (const QPointF &q : std::as_const(polygon))
        centre += q;
    centre /= polygon.size();
    for (QPointF &q : polygon)
        q += (q - centre) * k;
    p->invalidateGeometry();
    if (inputMap)
        p->setInputCorners(polygon);
    else
        p->setOutputCorners(polygon);
    if (!m_project->option(Project::AllowOutside))
        p->clampCornerParameters(inputMap);
    if (m_workContext)
        emit m_workContext->elementsChanged({p});
    invalidateUnlessAnimating();
    requestRepaint();
}

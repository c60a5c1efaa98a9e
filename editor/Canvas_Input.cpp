// Mouse, wheel and pinch input of the canvas. Every event is offered to the
// tools first (the TopLayer signals); holding Ctrl skips the tools for mouse
// events. Whatever no tool takes picks, selects, drags (with snapping), pans,
// zooms or selects a primitive by double click.
#include "editor/Canvas.h"

#include "editor/GLCanvas.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"

#include <QGestureEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPinchGesture>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 MoveThrottleMs = 30;
constexpr double SnapPullPx = 10.0;
constexpr double SnapReleasePx = 14.0;
constexpr double MaskVertexHitPx = 12.0;

// The buttons in the low bits, the keyboard modifiers in the high bits.
Qt::MouseButtons packed(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    return Qt::MouseButtons(int(buttons) | int(modifiers));
}

// From a press to its release the history takes no state: the whole drag,
// whoever carries it out, becomes one step when it ends.
void beginHistoryGesture()
{
    if (HistoryStack *history = HistoryStack::instance())
        history->beginGesture();
}

void endHistoryGesture()
{
    if (HistoryStack *history = HistoryStack::instance())
        history->endGesture();
}

double manhattan(const QPointF &p)
{
    return std::abs(p.x()) + std::abs(p.y());
}

} // namespace

QPointF Canvas::eventMapPos(const QPointF &canvasPos) const
{
    return viewToMap(canvasPos - QPointF(m_glCanvas->pos()));
}

void Canvas::requestRepaint()
{
    if (m_workContext)
        m_workContext->updateCanvas();
    else
        update();
}

void Canvas::panBy(const QPointF &viewDelta)
{
    setViewOffset(m_viewOffset + viewDelta);
}

// ------------------------------------------------------------------ press

void Canvas::mousePressEvent(QMouseEvent *event)
{
    if (m_animating || !m_project || m_project->option(Project::LiveMode))
        return;
    // The edit before this one gets its history state first, and the
    // gesture is open before any tool sees the press: what a tool changes
    // during its drag is part of this one step.
    m_project->answerHistoryDemands();
    // A gesture still open here lost its release to a popup or another
    // window, which ended it in the history: this press begins a new one.
    const HistoryStack *history = HistoryStack::instance();
    if (!m_gestureOpen || !(history && history->inGesture()))
        m_pressTaken = false;
    beginHistoryGesture();
    m_gestureOpen = true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // The tools and the canvas decide on the press by what lies under it
    // now: the throttle may have dropped the moves that brought the pointer
    // here (a quick hand presses as it arrives), and an undo or an edit may
    // have laid the points out anew since the last move.
    m_pressPos = eventMapPos(event->localPos());
    m_pointerPos = m_pressPos;
    hoverAt(m_pressPos, event->buttons() & ~event->button(), modifiers);
    m_dragAllowed = !m_project->readOnly();
    m_dragged = false;
    if (!ctrl) {
        bool taken = false;
        emit mousePressEventTopLayer(m_mousePos, packed(event->buttons(), modifiers), &taken);
        if (taken) {
            m_pressTaken = true;
            return;
        }
    }
    if (event->button() != Qt::LeftButton)
        return;

    CanvasPointCache &c = m_caches[0];
    hitTest();
    if (c.hoverList.isEmpty()) {
        if (!shift && !ctrl && !m_selectionLocked)
            clearSelectionAndNotify();
        requestRepaint();
        return;
    }
    // With Shift the release decides what the click selects.
    if (!shift && !m_selectionLocked && !c.selection.contains(c.hoverList.first()))
        clearSelectionAndNotify();

    if (CanvasPrimitive *current = currentPrimitiveEntry()) {
        for (const CanvasPointIndex &r : std::as_const(c.hoverList)) {
            if (c.at(r.entry) == current) {
                c.setCurrentPoint(current, 0, r.point);
                emit focusChanged();
                requestRepaint();
                break;
            }
        }
    }
    if (m_project->editMode() == 1)
        pressInMaskMode();
}

void Canvas::pressInMaskMode()
{
    CanvasPointCache &c = m_caches[0];
    if (c.currentPoint.entry == -1) {
        // The first mask node of the last entry that has one.
        for (CanvasPrimitive *e : std::as_const(c.entries)) {
            if (e->cornerCount < e->points.size()) {
                c.setCurrentPoint(e, 0, e->cornerCount);
                emit focusChanged();
            }
        }
        return;
    }
    const QPointF pointer = mapToView(m_mousePos);
    const bool inputMap = m_project->inputMode();
    const CanvasPoint *currentPoint = c.pointAt(c.currentPoint);
    const int currentGroup = currentPoint ? currentPoint->group : -1;
    for (int i = 0; i < c.entries.size(); ++i) {
        CanvasPrimitive *e = c.entries[i];
        auto *slice = qobject_cast<Area *>(e->primitive);
        if (!slice || slice->isHiddenInEditor())
            continue;
        const QList<PolygonRecord> &masks = inputMap ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
        for (int m = 0; m < masks.size(); ++m) {
            QPolygonF outline = masks[m].polygon;
            polygonToView(outline);
            const bool near = std::any_of(outline.begin(), outline.end(), [&pointer](const QPointF &v) {
                return QLineF(pointer, v).length() < MaskVertexHitPx;
            });
            if (!near)
                continue;
            int first = -1;
            for (int j = e->cornerCount; j < e->points.size(); ++j) {
                if (e->points[j].group == m) {
                    first = j;
                    break;
                }
            }
            if (first < 0)
                continue;
            // Another mask (of this slice or another one) becomes current; a
            // press on the mask that holds the current point keeps it.
            if (!(i == c.currentPoint.entry && m == currentGroup)) {
                c.setCurrentPoint(e, 0, first);
                emit focusChanged();
            }
            return;
        }
    }
}

// ------------------------------------------------------------------ move and drag

void Canvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_animating || !m_project || m_project->option(Project::LiveMode))
        return;
    m_pointerPos = eventMapPos(event->localPos());
    if (m_moveClock.elapsed() < MoveThrottleMs) {
        m_hoverStale = true;
        return;
    }
    handleMove(event);
}

void Canvas::handleMove(QMouseEvent *event)
{
    m_moveClock.restart();
    const QPointF pos = eventMapPos(event->localPos());
    m_pointerPos = pos;
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (m_dragAllowed && (event->buttons() & Qt::LeftButton)) {
        m_mousePos = pos;
        publishMousePosition();
        dragToMousePos(event->buttons(), modifiers);
    } else {
        // No button is held: a release this canvas never saw (a dialog or
        // menu took it) ended the gesture; what it did becomes its step now.
        if (HistoryStack *history = HistoryStack::instance())
            history->setSuspended(false);
        if (m_gestureOpen && event->buttons() == Qt::NoButton)
            closeGesture(true);
        hoverAt(pos, event->buttons(), modifiers);
    }
    requestRepaint();
}

void Canvas::hoverAt(const QPointF &map, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    m_mousePos = map;
    m_hoverStale = false;
    publishMousePosition();
    bool taken = false;
    if (!(modifiers & Qt::ControlModifier))
        emit mouseMoveEventTopLayer(m_mousePos, packed(buttons, modifiers), &taken);
    if (!taken) {
        hitTest();
        setCursorShape(m_caches[0].hoverList.isEmpty() ? Qt::SizeAllCursor : Qt::PointingHandCursor);
    }
}

void Canvas::catchUpHover(Qt::KeyboardModifiers modifiers)
{
    if (!m_hoverStale || m_animating || !m_project || m_project->option(Project::LiveMode))
        return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    hoverAt(m_pointerPos, Qt::NoButton, modifiers);
    requestRepaint();
}

void Canvas::dragToMousePos(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    QPointF delta = m_mousePos - m_pressPos;
    if (m_lockX)
        delta.setY(0);
    if (m_lockY)
        delta.setX(0);
    bool taken = false;
    if (!delta.isNull() && !ctrl)
        emit mouseDragEventTopLayer(delta, packed(buttons, modifiers), &taken);
    if (!taken)
        dragStep(delta, ctrl, modifiers & Qt::AltModifier);
}

void Canvas::dragStep(QPointF delta, bool ctrl, bool alt)
{
    CanvasPointCache &c = m_caches[0];
    // The previous step's edits are in the primitives now: take the cached
    // positions from them before this step adds its delta.
    if (m_cacheInvalid && !m_animating)
        rebuildCache(m_project->inputMode());

    if (alt) {
        m_snapped = false;
    } else if (!m_snapped) {
        const QPointF snap = c.computeSnapOffset(delta, ctrl ? currentEntryIndex() : -1);
        const QPointF inView(snap.x() * m_viewScale.x(), snap.y() * m_viewScale.y());
        if (manhattan(inView) < SnapPullPx) {
            delta += snap;
            m_snapAnchor = m_mousePos;
            m_snapped = true;
        }
    } else {
        const QPointF away = m_mousePos - m_snapAnchor;
        if (manhattan(QPointF(away.x() * m_viewScale.x(), away.y() * m_viewScale.y())) > SnapReleasePx)
            m_snapped = false;
        else
            return; // held on the target; pressPos stays, so the motion is applied at once later
    }
    m_dragged = true;

    if (c.hoverList.isEmpty()) {
        // Pan: the grabbed map point stays under the pointer.
        panBy(QPointF(delta.x() * m_viewScale.x(), delta.y() * m_viewScale.y()));
        updateAllHandles();
        return;
    }
    movePoints(c.movingPoints(), delta, ctrl);
    m_pressPos = m_mousePos;
}

// ------------------------------------------------------------------ release

void Canvas::closeGesture(bool edited)
{
    m_gestureOpen = false;
    endHistoryGesture();
    // An unchanged state stores nothing, so asking once more costs nothing
    // when the tool or the commit has asked already. A tool's gesture of
    // several clicks asks at its own end.
    if (edited && !(m_project && m_project->gestureInProgress()))
        HistoryStack::demandState();
}

void Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    // The gesture ends with the last button let go, whatever the release does.
    const bool closes = m_gestureOpen && event->buttons() == Qt::NoButton;
    if (m_animating || !m_project || m_project->option(Project::LiveMode)) {
        if (closes)
            closeGesture(m_pressTaken || m_dragged);
        return;
    }
    setFocus(Qt::OtherFocusReason);
    // The throttle may have dropped the last moves of a quick drag: the
    // release catches the drag up, so that what was dragged ends under the
    // pointer where the button was let go.
    if (m_dragAllowed && event->button() == Qt::LeftButton) {
        const QPointF releasePos = eventMapPos(event->localPos());
        if (releasePos != m_mousePos) {
            m_moveClock.restart();
            m_mousePos = releasePos;
            publishMousePosition();
            dragToMousePos(event->buttons() | Qt::LeftButton, event->modifiers());
        }
    }
    // Closed before the tool sees the release, so that the state the tool
    // asks for at its end is taken.
    if (closes) {
        m_gestureOpen = false;
        endHistoryGesture();
    }
    bool releaseTaken = false;
    if (m_dragAllowed) {
        m_dragAllowed = false;
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        bool taken = false;
        if (!(modifiers & Qt::ControlModifier))
            emit mouseReleaseEventTopLayer(m_mousePos, packed(event->button(), modifiers), &taken);
        CanvasPointCache &c = m_caches[0];
        releaseTaken = taken;
        if (taken) {
            // A tool's gesture of several clicks (a warp line being placed)
            // asks at its own end: a state now would hold its half.
            if (!m_project->gestureInProgress())
                HistoryStack::demandState();
        } else if (m_dragged) {
            commitPointEdits(c.movingPoints());
            m_cacheInvalid = true;
        } else {
            if (!c.hoverList.isEmpty()) {
                c.mergeHover(modifiers & Qt::ShiftModifier);
            } else if (!m_selectionLocked) {
                c.selection.clear();
                c.updateSelectedFlags();
            }
            notifySelection();
        }
        // Hover and cursor for the new button state, at the release,
        // however soon after the last move it comes.
        handleMove(event);
    }
    // A tool may have edited at the press without taking the release, or
    // without taking the press at all (a node inserted on a mask edge), and
    // its demand then was refused: the deferred notice of the change would
    // ask later, when the next gesture may already run. So the step is
    // taken at the gesture's end; a click that changed nothing stores
    // nothing. A taken release asked above, the canvas's own drag asks
    // through its commit, and a tool's gesture of several clicks asks at
    // its end.
    const bool committed = m_dragged && !m_pressTaken;
    if (closes && !releaseTaken && !committed && !m_project->gestureInProgress())
        HistoryStack::demandState();
    requestRepaint();
}

// ------------------------------------------------------------------ double click

void Canvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_animating || !m_project || m_project->option(Project::LiveMode))
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    m_pressPos = eventMapPos(event->localPos());
    m_pointerPos = m_pressPos;
    // As for a press: what lies under the second click now.
    hoverAt(m_pressPos, event->buttons() & ~event->button(), modifiers);
    if (!(modifiers & Qt::ControlModifier)) {
        bool taken = false;
        emit mouseDblPressEventTopLayer(m_pressPos, packed(event->buttons(), modifiers), &taken);
        if (taken)
            return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    const CanvasPointCache &c = m_caches[0];
    const MapPrimitive *current = m_project->currentPrimitive();
    const int group = current ? current->parentId() : -1;
    const bool inputMap = m_project->inputMode();
    auto qualifies = [&](const CanvasPrimitive *e) {
        return e->primitive && (group == -1 || e->primitive->parentId() == group)
               && (inputMap ? e->sharesCurrentSource : e->meshValid);
    };
    auto cornersOf = [](const CanvasPrimitive *e) {
        QVector<QPointF> corners;
        for (int j = 0; j < e->cornerCount && j < e->points.size(); ++j)
            corners.append(e->points[j].pos);
        return corners;
    };

    if (m_project->option(Project::ShowLabels)) {
        const QPointF pointer = mapToView(m_pressPos);
        for (int i = c.count() - 1; i >= 0; --i) {
            const CanvasPrimitive *e = c.entries[i];
            if (qualifies(e) && e->primitive != current && QLineF(pointer, e->centre).length() < e->handleRadius) {
                emit areaSelect(e->primitive->id());
                return;
            }
        }
    }
    // The current slice is passed over, so a double click where it overlaps
    // another one selects the one beneath.
    for (int i = c.count() - 1; i >= 0; --i) {
        const CanvasPrimitive *e = c.entries[i];
        if (!qualifies(e) || e->primitive == current)
            continue;
        const QVector<QPointF> corners = cornersOf(e);
        if (pointInCornerPolygon(corners.constData(), corners.size(), m_pressPos)) {
            emit areaSelect(e->primitive->id());
            return;
        }
    }
    if (group != -1) {
        if (const CanvasPrimitive *g = c.at(entryIndexOfId(group))) {
            const QVector<QPointF> corners = cornersOf(g);
            if (pointInCornerPolygon(corners.constData(), corners.size(), m_pressPos))
                emit areaSelect(group);
        }
    }
}

// ------------------------------------------------------------------ wheel and pinch

void Canvas::wheelEvent(QWheelEvent *event)
{
    if (!m_project || m_project->option(Project::LiveMode))
        return;
    if (event->source() != Qt::MouseEventNotSynthesized) {
        // Touchpad scrolling pans.
        const QPoint pixels = event->pixelDelta();
        if (pixels.isNull())
            return;
        panBy(QPointF(pixels));
        updateAllHandles();
        requestRepaint();
        return;
    }
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // The wheel turns where the pointer is, whatever moves the throttle
    // dropped before it: the zoom keeps that point under the pointer.
    m_pointerPos = m_mousePos = eventMapPos(event->position());
    publishMousePosition();
    bool taken = false;
    emit mouseWheelEventTopLayer(delta, packed(event->buttons(), event->modifiers()), &taken);
    if (!taken)
        zoom(delta / 120.0, true, false);
    else
        requestRepaint();
}

bool Canvas::event(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            zoom(pinch->scaleFactor(), true, true);
            event->accept();
        }
    }
    return QWidget::event(event);
}

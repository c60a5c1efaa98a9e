/*
 * Switches the point transform on and off and keeps its frame in step with the project. The tool
 * owns the agent, which draws the frame and handles the mouse, and the selector whose choice moves
 * the anchor. Activation selects default points, has the agent measure them, locks the selection
 * and subscribes to signals; deactivation undoes this. Signals take one of two routes:
 * changeCurPrim selects points afresh, while reinitBound keeps the selection and marks the frame
 * stale. setController has to run first, since activation does nothing without an agent.
 */
#include "editor/tools/TransformTool.h"

#include "editor/Canvas.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/TransformAgent.h"

#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/SelectorParameter.h"

TransformTool::TransformTool()
    : BaseTool(QStringLiteral("Transform"), QStringLiteral("TRANSFORM"),
               QImage(QStringLiteral(":/img/images/trans_btn_icon.png")))
{
    description = QStringLiteral("Tool for transforming(moving, scaling, rotation) a group of selected points. "
                                 "By default it is all points of the current slice.");
    // The position of a name in this list is the number handed to anchorPositionChanged, so the
    // order has to match AnchorCase: Bottom-right is at index 4, which is BottomRightAnchor.
    const QStringList cases = {QStringLiteral("Custom"),       QStringLiteral("Center"),
                               QStringLiteral("Top-left"),     QStringLiteral("Top-right"),
                               QStringLiteral("Bottom-right"), QStringLiteral("Bottom-left"),
                               QStringLiteral("Top-center"),   QStringLiteral("Bottom-center"),
                               QStringLiteral("Left-center"),  QStringLiteral("Right-center")};
    m_anchorSelector = new SelectorParameter(QStringLiteral("Anchor position:"), true, int(CenterAnchor), cases,
                                             [this](const QVariant &value) { anchorPositionChanged(value.toInt()); });
    m_anchorSelector->setStartsGroup(true);
    m_anchorSelector->setGroupCaption(QStringLiteral("Anchor:"));
}

TransformTool::~TransformTool()
{
    delete m_anchorSelector;
}

void TransformTool::setController(ToolsController *c)
{
    BaseTool::setController(c);
    m_agent = std::make_unique<TransformAgent>(c, this);
}

IToolAgent *TransformTool::agent()
{
    return m_agent.get();
}

int TransformTool::modeMask()
{
    return -1;
}

bool TransformTool::isUsableFor(MapPrimitive *primitive)
{
    Project *project = controller ? controller->project() : nullptr;
    if (!primitive)
        return false;
    // The condition groups as (project && inputMode()), so without a project the output answer is
    // used.
    return project && project->inputMode() ? primitive->editableOnInput() : primitive->editableOnOutput();
}

QList<Parameter *> TransformTool::parameters()
{
    QList<Parameter *> list = BaseTool::parameters();
    list.append(m_anchorSelector);
    return list;
}

void TransformTool::selectDefaultPoints()
{
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    if (!canvas)
        return;
    if (canvas->selectedPoints().size() < 2)
        canvas->selectCurrentMaskPoints();
    // The count is read again, so the primitive's points are asked for only if the mask left fewer
    // than two.
    if (canvas->selectedPoints().size() < 2)
        canvas->selectCurrentPrimitivePoints();
}

void TransformTool::activate()
{
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    Project *project = controller ? controller->project() : nullptr;
    if (!canvas || !project || !m_agent)
        return;
    // Old connections go first: a second activation without a deactivation in between would
    // otherwise run the slots twice per signal.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    disconnect(m_elementsConnection);

    m_agent->reset();
    m_agent->setAnchorOffset(QPointF());
    selectDefaultPoints();
    m_agent->recomputeBounds();
    canvas->setSelectionLocked(true);
    canvas->setShowPointMarkers(false);

    m_connections << connect(project, &Project::currentPrimitiveChanged, this, &TransformTool::changeCurPrim);
    // Queued, so the slot runs from the event loop after the code that emitted the signal has
    // returned.
    m_connections << connect(project, &Project::inputModeChanged, this, &TransformTool::reinitBound,
                             Qt::QueuedConnection);
    m_connections << connect(project, &Project::editModeChanged, this, &TransformTool::changeCurPrim,
                             Qt::QueuedConnection);
    m_connections << connect(project, &Project::historyRestored, this, &TransformTool::changeCurPrim,
                             Qt::QueuedConnection);
    // Takes effect only if active is already set at this point, as connectElementsChanged tests
    // it.
    connectElementsChanged(true);
    m_connections << connect(canvas, &Canvas::selectionChanged, this, &TransformTool::reinitBound,
                             Qt::QueuedConnection);
    m_connections << connect(canvas, &Canvas::movedWorkZone, this, &TransformTool::reinitBound,
                             Qt::QueuedConnection);
    if (workContext)
        workContext->updateCanvas();
}

void TransformTool::deactivate()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // Kept apart from the list because a drag drops and restores this one connection alone.
    disconnect(m_elementsConnection);
    // The frame holds the project's items: it goes with the switch-off, and
    // every load, undo, redo and snapshot switch passes through here.
    if (m_agent)
        m_agent->reset();
    if (Canvas *canvas = controller ? controller->canvas() : nullptr) {
        canvas->setSelectionLocked(false);
        canvas->setShowPointMarkers(true);
    }
}

void TransformTool::connectElementsChanged(bool on)
{
    // Dropping the old connection first means that repeated calls with true leave one connection,
    // not several. While the tool is inactive it stays dropped, so a release after the switch-off
    // does not revive it.
    disconnect(m_elementsConnection);
    if (on && active && workContext)
        m_elementsConnection = connect(workContext, &WorkContext::elementsChanged, this, &TransformTool::reinitBound,
                                       Qt::QueuedConnection);
}

void TransformTool::changeCurPrim()
{
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    if (!active || !canvas || !m_agent)
        return;
    // The lock is lifted for the tool's own change and set again after it. The old points are
    // cleared first, since selectDefaultPoints keeps a selection of two or more.
    canvas->setSelectionLocked(false);
    canvas->clearSelection();
    selectDefaultPoints();
    canvas->setSelectionLocked(true);
    m_agent->recomputeBounds();
    if (workContext)
        workContext->updateCanvas();
}

void TransformTool::reinitBound()
{
    if (!active || !m_agent)
        return;
    m_agent->setDirty();
    if (workContext)
        workContext->updateCanvas();
}

void TransformTool::anchorPositionChanged(int anchorCase)
{
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    if (!canvas || !m_agent)
        return;
    // Bounds are in view pixels. For a frame from (100, 50) to (300, 150), Bottom-center gives
    // (200, 150) and Left-center (100, 100).
    const QRectF b = m_agent->bounds();
    const QPointF c = b.center();
    QPointF view;
    switch (anchorCase) {
    case CenterAnchor: view = c; break;
    case TopLeftAnchor: view = b.topLeft(); break;
    case TopRightAnchor: view = b.topRight(); break;
    case BottomRightAnchor: view = b.bottomRight(); break;
    case BottomLeftAnchor: view = b.bottomLeft(); break;
    case TopCenterAnchor: view = QPointF(c.x(), b.top()); break;
    case BottomCenterAnchor: view = QPointF(c.x(), b.bottom()); break;
    case LeftCenterAnchor: view = QPointF(b.left(), c.y()); break;
    case RightCenterAnchor: view = QPointF(b.right(), c.y()); break;
    default: return;
    }
    // The offset is kept in map units from the frame's centre, so the view point is converted
    // before subtracting. Custom has returned by now and keeps the offset it had.
    m_agent->setAnchorOffset(canvas->viewToMap(view) - m_agent->centre());
    if (workContext)
        workContext->updateCanvas();
}

/*
 * Edits the warp operations of the current slice: which one is current, the rectangle of mesh
 * nodes it covers, its smoothness, and the overlay that shows them. Mouse work is delegated to
 * four agents, one per mode; m_mode picks the agent, and the tool and the agents share the current
 * operation, the current handle and the cell rectangle. Operations live in the slice's warp
 * processor, looked up again on each use, so the tool keeps indexes into the list rather than
 * pointers. A change to the current operation goes through setCurrent, which refreshes the cell
 * rectangle and the cached outline that updateOverlay then draws. Removals mark the slice as
 * changed and ask the history for a state.
 */
#include "editor/tools/WarpTool.h"

#include "editor/Canvas.h"
#include "editor/tools/EditModeBits.h"
#include "editor/tools/OverlayGfx.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/WarpAgents.h"

#include "app/AskUser.h"
#include "app/EditQuestion.h"
#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/LineWarpOperation.h"
#include "model/Parameter.h"
#include "model/ProcessorRegistry.h"
#include "model/Project.h"
#include "model/RectWarpOperation.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperation.h"
#include "model/WarpProcessor.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include <cmath>

namespace {

// The same string serves for the lookup in warpProcessor and the creation in
// matrixForNewOperation; the two have to agree, or an added processor would not be found again.
const char *const ProcessorId = "WARPRROCESSOR";

struct ModeLook
{
    const char *icon;
    const char *tip;
    const char *name;
};

// Indexed by mode, so the order must match the agents built in setController and the slots listed
// in settingsWidgets.
const ModeLook modeLooks[4] = {
    {":/img/images/selectNormal.png", "Move existent warping elements", "warp_normal"},
    {":/img/images/warpPoint.png", "Add point handle for warping. Double click on point to reset", "warp_point"},
    {":/img/images/warpLine.png", "Add line segment handle for warping. Double click on point to reset", "warp_line"},
    {":/img/images/warpRect.png", "Add rectangular handle for warping. Double click on point to reset", "warp_rect"},
};

ButtonWidget *iconButton(const QString &caption, const QString &path, int scheme)
{
    IconStylizer *icon = IconStylizer::get(path, scheme, QTransform());
    auto *button = new ButtonWidget(caption, nullptr, icon, nullptr, nullptr);
    button->setFixedSize(46, 46);
    return button;
}

// Keeps mesh nodes with a NaN or infinite coordinate out of the hover cross in updateOverlay.
bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

WarpTool::WarpTool()
    : BaseTool(QStringLiteral("Warp"), QStringLiteral("WARP"), QImage(QStringLiteral(":/img/images/warp_btn_icon.png")))
{
    // Setting the value runs applySmoothness, which writes to the handles of the current
    // operation; the parameter itself belongs to the tool and is deleted in the destructor.
    m_smoothness = new Parameter(QStringLiteral("Smoothness"), Parameter::TYPE_DOUBLE, true, 1.0,
                                 [this](const QVariant &v) { applySmoothness(v.toDouble()); });
    m_smoothness->setDefaultValue(1.0);
    m_smoothness->setGroupCaption(QStringLiteral("Warp"));
    m_smoothness->setStartsGroup(true);
}

WarpTool::~WarpTool()
{
    for (BaseWarpAgent *&a : m_agents) {
        delete a;
        a = nullptr;
    }
    delete m_smoothness;
}

// The agents take the controller in their constructors, so a new controller means new agents. The
// array index is the mode number, and any hover or unfinished gesture of the old agents goes with
// them.
void WarpTool::setController(ToolsController *controller)
{
    BaseTool::setController(controller);
    for (BaseWarpAgent *&a : m_agents) {
        delete a;
        a = nullptr;
    }
    m_agents[0] = new BaseWarpAgent(this, controller);
    m_agents[1] = new PointWarpAgent(this, controller);
    m_agents[2] = new LineWarpAgent(this, controller);
    m_agents[3] = new RectWarpAgent(this, controller);
}

IToolAgent *WarpTool::agent()
{
    return activeAgent();
}

BaseWarpAgent *WarpTool::activeAgent() const
{
    return agentOfMode(m_mode);
}

// Gives null for a mode outside 0 to 3; callers test the result before using it.
BaseWarpAgent *WarpTool::agentOfMode(int mode) const
{
    return mode >= 0 && mode < 4 ? m_agents[mode] : nullptr;
}

int WarpTool::modeMask()
{
    return EditModeBits::OutputSlice;
}

bool WarpTool::isUsableFor(MapPrimitive *primitive)
{
    return primitive && primitive->hasFlags(Element::SliceFlag);
}

// ------------------------------------------------------------------ lookups

Area *WarpTool::currentSlice() const
{
    Project *project = controller ? controller->project() : nullptr;
    auto *slice = project ? qobject_cast<Area *>(project->currentPrimitive()) : nullptr;
    return slice && slice->hasFlags(Element::SliceFlag) ? slice : nullptr;
}

// A slice gets no processor by being looked at (the tool's overlay, paint
// and counts look at whichever slice is current): a processor added then
// would be in no state of the history, and an undo would leave it out of
// the slice it was added to while the next look added one to another.
WarpProcessor *WarpTool::warpProcessor() const
{
    Area *slice = currentSlice();
    if (!slice)
        return nullptr;
    return qobject_cast<WarpProcessor *>(slice->processors().processor(QString::fromLatin1(ProcessorId)));
}

WarpMatrixParameter *WarpTool::matrix() const
{
    WarpProcessor *p = warpProcessor();
    return p ? p->matrix() : nullptr;
}

// Unlike matrix(), this may change the slice: it adds a warp processor when there is none. Call it
// only when an operation is about to be added, so that the processor enters the history together
// with that operation.
WarpMatrixParameter *WarpTool::matrixForNewOperation() const
{
    Area *slice = currentSlice();
    if (!slice)
        return nullptr;
    WarpProcessor *p = warpProcessor();
    if (!p) {
        p = qobject_cast<WarpProcessor *>(createProcessorByName(QString::fromLatin1(ProcessorId)));
        // The registry may return nothing or another type, and the cast turns both into null; a
        // plain WarpProcessor then takes its place.
        if (!p)
            p = new WarpProcessor;
        slice->processors().addProcessor(p);
    }
    return p->matrix();
}

int WarpTool::operationCount() const
{
    WarpMatrixParameter *m = matrix();
    return m ? m->operations().size() : 0;
}

// The range check lets m_current outlive its list: after a switch to a slice with fewer operations
// a stale index gives null instead of reading past the end.
WarpOperation *WarpTool::operationAt(int index) const
{
    WarpMatrixParameter *m = matrix();
    if (!m || index < 0 || index >= m->operations().size())
        return nullptr;
    return m->operations().at(index);
}

WarpOperation *WarpTool::currentOperation() const
{
    return operationAt(m_current);
}

// Nodes per side, one more than the cells: 8 subdivisions give 9 nodes, numbered 0 to 8. Without a
// slice it is 0.
int WarpTool::meshSize() const
{
    Area *slice = currentSlice();
    return slice ? slice->subdivisions() + 1 : 0;
}

QPointF WarpTool::nodePosition(const QPoint &node) const
{
    Area *slice = currentSlice();
    // The grid is stored row by row with a fixed stride, whatever the slice's own subdivision
    // count, so the index must use the stride and not meshSize(). A node outside that storage
    // gives (0, 0).
    const int n = PrimitiveMesh::stride;
    if (!slice || node.x() < 0 || node.y() < 0 || node.x() >= n || node.y() >= n)
        return QPointF();
    return slice->mesh().grid[node.y() * n + node.x()];
}

// ------------------------------------------------------------------ current operation and cells

void WarpTool::setCurrent(int operation, int handle)
{
    WarpOperation *op = operationAt(operation);
    if (!op) {
        m_current = -1;
        setCellRect(QRect());
    } else {
        // Set before the smoothness parameter below: applySmoothness writes to whatever operation
        // m_current names, and the value belongs to the new one.
        m_current = operation;
        // cellRect takes the number of cells per side, hence one less than the node count.
        setCellRect(op->cellRect(meshSize() - 1));
        const QList<WarpHandle *> handles = op->handles();
        if (!handles.isEmpty())
            m_smoothness->setDoubleValue(handles.first()->smoothness);
    }
    m_currentHandle = handle;
}

// Sorts each axis on its own and keeps the inclusive edges: left 5, right 1, top 2, bottom 6
// becomes left 1, right 5, top 2, bottom 6.
QRect WarpTool::ordered(const QRect &rect)
{
    return QRect(QPoint(std::min(rect.left(), rect.right()), std::min(rect.top(), rect.bottom())),
                 QPoint(std::max(rect.left(), rect.right()), std::max(rect.top(), rect.bottom())));
}

// A closed walk: along the top, down the right side, back along the bottom, up the left side. The
// first three loops stop before their last corner, which the next loop adds; the fourth runs
// through the top row, so the start node comes again at the end. Columns 0 to 2 and rows 0 to 2
// give 2 + 2 + 2 + 3 = 9 entries, and a single node gives one.
QVector<QPoint> WarpTool::outlineNodes(const QRect &rect)
{
    const QRect r = ordered(rect);
    QVector<QPoint> nodes;
    for (int c = r.left(); c < r.right(); ++c)
        nodes << QPoint(c, r.top());
    for (int row = r.top(); row < r.bottom(); ++row)
        nodes << QPoint(r.right(), row);
    for (int c = r.right(); c > r.left(); --c)
        nodes << QPoint(c, r.bottom());
    for (int row = r.bottom(); row >= r.top(); --row)
        nodes << QPoint(r.left(), row);
    return nodes;
}

void WarpTool::setCellRect(const QRect &rect)
{
    Area *slice = currentSlice();
    QRect r = rect;
    // Only the null rectangle means the whole mesh: a corner drag may leave
    // an un-normalised one, which Qt also calls empty.
    if (r.isNull() && slice)
        r = QRect(0, 0, meshSize(), meshSize());
    m_cellRect = r;
    m_outline.clear();
    if (!slice)
        return;
    // nodePosition reads the computed grid, so the geometry has to be rebuilt before the outline
    // is taken. The outline is a copy of positions: when the mesh changes, this method must run
    // again for it to follow.
    slice->invalidateGeometry();
    slice->updateGeometry();
    for (const QPoint &node : outlineNodes(r))
        m_outline << nodePosition(node);
}

// One value for all handles of the operation, which is why setCurrent can read it back from the
// first handle alone.
void WarpTool::applySmoothness(double value)
{
    Area *slice = currentSlice();
    if (!slice)
        return;
    if (WarpOperation *op = currentOperation()) {
        for (WarpHandle *h : op->handles())
            h->smoothness = value;
    }
    HistoryStack::demandState();
    slice->changed(false);
}

// ------------------------------------------------------------------ overlay

void WarpTool::updateOverlay()
{
    Area *slice = currentSlice();
    QList<OverlayGfxItem> items;
    if (!slice) {
        // Installing the empty list, rather than just returning, replaces the items shown for an
        // earlier slice.
        installOverlay(items);
        return;
    }
    const QColor selected = COLORS::instance()->selected();
    const QColor activepoint = COLORS::instance()->activepoint();
    BaseWarpAgent *agent = activeAgent();
    const int hoveredOp = agent ? agent->hoveredOperation() : -1;
    const int hoveredHandle = agent ? agent->hoveredHandle() : -1;
    auto map = [slice](const QPointF &unit) { return slice->mapFromUnitSquare(unit, false); };
    auto line = [&items](const QPointF &a, const QPointF &b, const QColor &c) {
        items.append(OverlayGfxItem{3, a, b, c});
    };

    const int count = operationCount();
    for (int i = 0; i < count; ++i) {
        WarpOperation *op = operationAt(i);
        const QList<WarpHandle *> handles = op->handles();
        const QColor c = (i == m_current ? selected : activepoint).lighter(150);
        if (qobject_cast<LineWarpOperation *>(op) && handles.size() >= 2) {
            line(map(handles[0]->to), map(handles[1]->to), c);
        } else if (qobject_cast<RectWarpOperation *>(op) && handles.size() >= 4) {
            // The modulo closes the figure: for k = 3 the edge runs from handle 3 back to handle
            // 0.
            for (int k = 0; k < 4; ++k)
                line(map(handles[k]->to), map(handles[(k + 1) % 4]->to), c);
        }
        for (int j = 0; j < handles.size(); ++j) {
            // WholeOperation matches each handle of the operation, so selecting or hovering the
            // body highlights them together.
            const bool current = i == m_current && (m_currentHandle == j || m_currentHandle == WholeOperation);
            const bool hovered = i == hoveredOp && (hoveredHandle == j || hoveredHandle == WholeOperation);
            QColor hc = (current ? selected : activepoint).lighter(150);
            hc.setAlpha(hovered ? 255 : 220);
            items.append(OverlayGfxItem{1, map(handles[j]->to), QPointF(1, 1), hc});
        }
    }

    // No closing segment is needed, as outlineNodes repeats its first node at the end.
    for (int k = 0; k + 1 < m_outline.size(); ++k)
        line(m_outline[k], m_outline[k + 1], selected);

    const QRect r = m_cellRect;
    // The agent's hoveredCorner() is compared with this index. The corners come from the rectangle
    // as it stands, not from ordered(), so one dragged past its opposite keeps its number.
    const QPoint corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    const int hoveredCorner = agent ? agent->hoveredCorner() : -1;
    for (int k = 0; k < 4; ++k)
        items.append(OverlayGfxItem{1, nodePosition(corners[k]), QPointF(0.75, 0.75),
                                    (k == hoveredCorner ? selected : activepoint).lighter(150)});

    const QPoint node = agent ? agent->hoveredNode() : QPoint(-1, -1);
    // contains() includes the edges, so a node on the outline counts too. The (-1, -1) of no hover
    // lies outside a rectangle whose nodes start at 0.
    if (ordered(r).contains(node)) {
        const QRect r = ordered(m_cellRect);
        // Dots along the hovered node's column, then its row, within the cell rectangle. A dot
        // needs its successor to be finite as well, and the last node gets none: rows 2 to 6 give
        // dots at 2, 3, 4 and 5.
        for (int row = r.top(); row < r.bottom(); ++row) {
            const QPointF p = nodePosition(QPoint(node.x(), row));
            if (finite(p) && finite(nodePosition(QPoint(node.x(), row + 1))))
                items.append(OverlayGfxItem{4, p, QPointF(0.2, 0.2), QColor(Qt::white)});
        }
        for (int col = r.left(); col < r.right(); ++col) {
            const QPointF p = nodePosition(QPoint(col, node.y()));
            if (finite(p) && finite(nodePosition(QPoint(col + 1, node.y()))))
                items.append(OverlayGfxItem{4, p, QPointF(0.2, 0.2), QColor(Qt::white)});
        }
        items.append(OverlayGfxItem{4, nodePosition(node), QPointF(0.4, 0.4), selected.lighter(150)});
    }
    installOverlay(items);
}

void WarpTool::installOverlay(const QList<OverlayGfxItem> &items)
{
    setOverlayGfx(workContext, controller ? controller->project() : nullptr, items);
}

// ------------------------------------------------------------------ switching on and off

void WarpTool::activate()
{
    Project *project = controller ? controller->project() : nullptr;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (project) {
        m_connections << connect(project, &Project::projectChanged, this, &WarpTool::areasChanged);
        m_connections << connect(project, &Project::currentPrimitiveChanged, this, &WarpTool::areasChanged);
    }
    if (workContext)
        m_connections << connect(workContext, &WorkContext::elementsChanging, this, &WarpTool::areasChanged);
    if (Area *slice = currentSlice())
        slice->updateGeometry();
    WarpOperation *op = currentOperation();
    // m_current may date from another slice; if it names no operation here, the whole mesh is
    // outlined.
    setCellRect(op ? op->cellRect(meshSize() - 1) : QRect());
    updateOverlay();
    if (Canvas *canvas = controller ? controller->canvas() : nullptr) {
        canvas->setSlicePointsPickable(false);
        // The points the pointer was over before hold no hover now: a click
        // the agent leaves to the canvas must not select them.
        canvas->hitTest();
    }
}

void WarpTool::deactivate()
{
    // Disconnected before the agent's reset, so that nothing the reset sets off on the project
    // comes back through areasChanged.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    installOverlay({});
    if (BaseWarpAgent *a = activeAgent())
        a->reset();
    // Undoes the switch made in activate; without it slice points would stay unpickable under the
    // next tool.
    if (Canvas *canvas = controller ? controller->canvas() : nullptr)
        canvas->setSlicePointsPickable(true);
}

// Runs on project changes, on a new current primitive and before elements change. The agent's
// hover indexes and unfinished operation may refer to what is going away, so it is reset; the cell
// rectangle is left as it is.
void WarpTool::areasChanged()
{
    if (!active)
        return;
    Area *slice = currentSlice();
    if (!slice)
        return;
    slice->updateGeometry();
    if (BaseWarpAgent *a = activeAgent())
        a->reset();
}

QList<Parameter *> WarpTool::parameters()
{
    QList<Parameter *> list = BaseTool::parameters();
    list << m_smoothness;
    return list;
}

QList<QWidget *> WarpTool::settingsWidgets()
{
    QList<QWidget *> widgets;
    // A fresh group id for each set of buttons keeps the four modes exclusive among themselves
    // without tying them to other groups.
    const int group = ButtonWidget::unusedGroupId();
    void (WarpTool::*const modeSlots[4])(bool) = {&WarpTool::normalToggle, &WarpTool::pointToggle,
                                               &WarpTool::lineToggle, &WarpTool::rectToggle};
    ButtonWidget *first = nullptr;
    for (int mode = 0; mode < 4; ++mode) {
        ButtonWidget *b = iconButton(tr(""), QString::fromLatin1(modeLooks[mode].icon), 1);
        b->setGroup(group);
        b->setStatusTip(QString::fromLatin1(modeLooks[mode].tip));
        b->setObjectName(QString::fromLatin1(modeLooks[mode].name));
        // Connected before the push below, because mode 0 is set through this signal and not by a
        // direct call.
        connect(b, &ButtonWidget::toggled, this, modeSlots[mode]);
        widgets << b;
        if (!first)
            first = b;
    }
    // Every switch-on starts in mode 0.
    first->push();

    widgets << nullptr;
    ButtonWidget *remove = iconButton(QString(), QStringLiteral(":/img/images/delete.png"), 2);
    remove->setStatusTip(QStringLiteral("Remove the current warping element"));
    remove->setObjectName(QStringLiteral("warp_delete"));
    connect(remove, &ButtonWidget::clicked, this, &WarpTool::removeCurrent);
    widgets << remove;

    widgets << nullptr;
    ButtonWidget *reset = iconButton(tr(""), QStringLiteral(":/img/images/warpReset.png"), 2);
    reset->setStatusTip(QStringLiteral("Remove all warping elements"));
    reset->setObjectName(QStringLiteral("warp_reset"));
    connect(reset, &ButtonWidget::toggled, this, &WarpTool::resetToggle);
    widgets << reset;
    return widgets;
}

// ------------------------------------------------------------------ slots

void WarpTool::switchMode(int mode)
{
    // Must come before m_mode changes, since activeAgent() depends on it; afterwards the new
    // mode's agent would be reset and the old one would keep its unfinished line or rectangle.
    if (BaseWarpAgent *leaving = activeAgent())
        leaving->reset();
    m_mode = mode;
    if (workContext)
        workContext->updateCanvas();
}

void WarpTool::normalToggle(bool state)
{
    // Only the button switched on acts. The false toggle of the one it replaces is ignored, as
    // switchMode already resets the agent being left.
    if (state)
        switchMode(0);
}

void WarpTool::pointToggle(bool state)
{
    if (state)
        switchMode(1);
}

void WarpTool::lineToggle(bool state)
{
    if (state)
        switchMode(2);
}

void WarpTool::rectToggle(bool state)
{
    if (state)
        switchMode(3);
}

void WarpTool::removeCurrent()
{
    Area *slice = currentSlice();
    WarpMatrixParameter *m = matrix();
    BaseWarpAgent *agent = activeAgent();
    if (!slice)
        return;
    // The operation being drawn is already in the list, so removing by index now could take it
    // away while its agent is still placing it.
    if (agent && agent->hasUnfinished()) {
        tellCannotAct(tr("Remove the warping element: finish the one being drawn first."));
        return;
    }
    if (!m || m_current < 0 || m_current >= m->operations().size()) {
        tellCannotAct(tr("Remove the warping element: \"%1\" has no current warping element.").arg(slice->name()));
        return;
    }
    m->removeOperation(m_current);
    const int count = m->operations().size();
    // The next operation moves into the freed index and becomes current; after the last one, its
    // predecessor does. Of four, removing index 1 keeps 1, removing index 3 gives 2; removing the
    // only one gives -1, which clears the selection.
    setCurrent(m_current < count ? m_current : count - 1, 0);
    slice->changed(false);
    HistoryStack::demandState();
    updateOverlay();
}

void WarpTool::resetToggle(bool state)
{
    BaseWarpAgent *agent = activeAgent();
    if (!state)
        return;
    if (agent && agent->hasUnfinished()) {
        tellCannotAct(tr("Remove all warping elements: finish the one being drawn first."));
        return;
    }
    // Kept only to compare with the current slice after the answer; it is not dereferenced, since
    // the slice may be gone by then.
    Area *asked = currentSlice();
    {
        // Lives for this block only, so it ends with the question and before anything is removed.
        const EditQuestion open(QStringLiteral("Warning!"));
        if (AskUser::warning(nullptr, QStringLiteral("Warning!"),
                             QStringLiteral("Are you sure to remove all warp elements."),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton)
            != QMessageBox::Ok)
            return;
    }
    // The answer is for the slice it was asked about: another one current
    // by now keeps its warping.
    if (currentSlice() != asked) {
        tellCannotAct(tr("Remove all warping elements: the current slice changed while the question was open."));
        return;
    }
    // Fetched again because the mode, and with it the active agent, may have changed while the
    // question was open.
    agent = activeAgent();
    if (agent)
        agent->reset();
    Area *slice = currentSlice();
    WarpMatrixParameter *m = matrix();
    if (!slice)
        return;
    // Taking index 0 each time needs no index upkeep as the list shrinks. A slice without a warp
    // processor has no matrix, and the loop is skipped.
    while (m && !m->operations().isEmpty())
        m->removeOperation(0);
    slice->changed(false);
    // The removal is a step of its own, taken before whatever runs after
    // the answer (values that waited for it) changes anything.
    HistoryStack::demandState();
    setCellRect(QRect());
    updateOverlay();
}

/*
 * Links three node-type buttons to the mask nodes selected on the canvas, in both directions. A
 * button switched on passes its type to setNodeTypeOfSelection, which writes it to the selected
 * nodes of the shown map and requests an undo state. When the canvas focus changes, focusChanged
 * reads the current node and clicks the matching button with its signals blocked, so showing a
 * type doesn't write it back. The agent exists only once setController has run, and the buttons
 * only once settingsWidgets has.
 */
#include "editor/tools/MaskBezierTool.h"

#include "editor/Canvas.h"
#include "editor/tools/EditModeBits.h"
#include "editor/tools/MaskBezierAgent.h"
#include "editor/tools/MaskNodeRef.h"
#include "editor/tools/ToolsController.h"

#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include <QSignalBlocker>

namespace {

// Icon colour scheme of ordinary settings-bar buttons.
constexpr int OrdinaryIconScheme = 1;

} // namespace

MaskBezierTool::MaskBezierTool()
    : BaseTool(QStringLiteral("Bezier"), QStringLiteral("BEZIER"),
               QImage(QStringLiteral(":/img/images/bezier_btn_icon.png")))
{
}

// Defined here because the unique_ptr needs the complete MaskBezierAgent to delete it, and the
// header only forward-declares that class.
MaskBezierTool::~MaskBezierTool() = default;

void MaskBezierTool::setController(ToolsController *controller)
{
    BaseTool::setController(controller);
    // Replaces and destroys an earlier agent, so a pointer obtained from agent() before this call
    // must not be kept.
    m_agent = std::make_unique<MaskBezierAgent>(controller, this);
    if (Canvas *canvas = controller ? controller->canvas() : nullptr)
        connect(canvas, &Canvas::focusChanged, this, &MaskBezierTool::focusChanged);
}

IToolAgent *MaskBezierTool::agent()
{
    return m_agent.get();
}

int MaskBezierTool::modeMask()
{
    return EditModeBits::OutputMask | EditModeBits::InputMask;
}

bool MaskBezierTool::isUsableFor(MapPrimitive *primitive)
{
    return primitive && primitive->hasFlags(Element::SliceFlag);
}

void MaskBezierTool::activate()
{
    // Focus changes are ignored while the tool is inactive, so the buttons have to catch up here;
    // this works only if active is already set.
    focusChanged();
}

QList<QWidget *> MaskBezierTool::settingsWidgets()
{
    struct Entry
    {
        const char *icon;
        const char *name;
        void (MaskBezierTool::*slot)(bool);
    };
    // The order matters: made[0] to made[2] are assigned to the button members by position below.
    static const Entry entries[] = {
        {":/img/images/linearCorner.png", "linearCorner", &MaskBezierTool::linearToggle},
        {":/img/images/bezier1.png", "bezier1", &MaskBezierTool::bezierToggle},
        {":/img/images/bezier2.png", "bezier2", &MaskBezierTool::bezier2Toggle},
    };
    const int group = ButtonWidget::unusedGroupId();
    QList<QWidget *> widgets;
    QList<ButtonWidget *> made;
    for (const Entry &e : entries) {
        IconStylizer *icon = IconStylizer::get(QString::fromLatin1(e.icon), OrdinaryIconScheme);
        auto *b = new ButtonWidget(QString(), nullptr, icon, nullptr, nullptr);
        b->setObjectName(QString::fromLatin1(e.name));
        b->setFixedSize(SettingsButtonSize, SettingsButtonSize);
        b->setGroup(group);
        connect(b, &ButtonWidget::toggled, this, e.slot);
        widgets << b;
        made << b;
    }
    m_linearButton = made[0];
    m_bezier1Button = made[1];
    m_bezier2Button = made[2];
    // An earlier call returned early for lack of buttons, so the new ones get their state now.
    focusChanged();
    return widgets;
}

void MaskBezierTool::linearToggle(bool on)
{
    // The off signal is ignored, so switching from one button to another applies just the new
    // type.
    if (on)
        setNodeTypeOfSelection(VectorFigureNode::Corner);
}

void MaskBezierTool::bezierToggle(bool on)
{
    if (on)
        setNodeTypeOfSelection(VectorFigureNode::Bezier);
}

void MaskBezierTool::bezier2Toggle(bool on)
{
    if (on)
        setNodeTypeOfSelection(VectorFigureNode::Smooth);
}

void MaskBezierTool::setNodeTypeOfSelection(int type)
{
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    Project *project = controller ? controller->project() : nullptr;
    if (!canvas || !project)
        return;
    const int side = project->inputMode() ? 1 : 0;
    bool changed = false;
    for (const CanvasPointRef &ref : canvas->selectedPoints()) {
        if (ref.group < 0)
            continue;
        auto *slice = qobject_cast<Area *>(ref.primitive);
        VectorMask *mask = MaskNodeRef::maskAt(slice, ref.group, side);
        // A selected reference may no longer match the mask: with 4 nodes, only indices 0 to 3
        // pass.
        if (!mask || ref.index < 0 || ref.index >= mask->nodes.size())
            continue;
        mask->setNodeType(ref.index, type);
        slice->invalidateGeometry();
        changed = true;
    }
    canvas->refresh();
    // Its own undo step: without it an undo after a type change would take
    // back the edit before it as well.
    if (changed)
        HistoryStack::demandState();
}

void MaskBezierTool::focusChanged()
{
    if (!active || !m_linearButton || !m_bezier1Button || !m_bezier2Button || !controller)
        return;
    Canvas *canvas = controller->canvas();
    Project *project = controller->project();
    if (!canvas || !project)
        return;
    const CanvasPointRef ref = canvas->currentPointRef();
    auto *slice = qobject_cast<Area *>(ref.primitive);
    // For a slice corner (negative group) or another primitive the buttons keep their last state.
    if (!slice || !slice->hasFlags(Element::SliceFlag) || ref.group < 0)
        return;
    const VectorFigureNode *node = MaskNodeRef(slice, project->inputMode() ? 1 : 0, ref.group, ref.index).node();
    if (!node)
        return;
    ButtonWidget *button = node->type == VectorFigureNode::Corner   ? m_linearButton.data()
                           : node->type == VectorFigureNode::Bezier ? m_bezier1Button.data()
                           : node->type == VectorFigureNode::Smooth ? m_bezier2Button.data()
                                                                    : nullptr;
    if (!button)
        return;
    // Shown, not applied: the click's own signals stay silent.
    const QSignalBlocker blocker(button);
    // Unblocked, this click could reach setNodeTypeOfSelection and give the current node's type to
    // the whole selection. Only this button is blocked; an off signal from the others does nothing
    // in their slots.
    button->click();
}

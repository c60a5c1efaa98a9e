/*
 * Forwards the canvas's paint, key and mouse signals to the agent of the current tool, and keeps
 * tool buttons and parameter views in step with the project's modes and current primitive. Tools
 * change through button clicks, which lead to setCurrentTool and from there to focusChanged, where
 * the views are filled. Both mode changes and focus changes can force the fallback tool, so these
 * methods re-enter each other; the early returns on an unchanged tool end that recursion.
 * createTools has to run after construction, because without a current tool the handlers have
 * nothing to pass events to.
 */
#include "editor/tools/ToolsController.h"

#include "editor/Canvas.h"
#include "editor/tools/AreaBezierTool.h"
#include "editor/tools/BaseTool.h"
#include "editor/tools/BlendTool.h"
#include "editor/tools/ColorTool.h"
#include "editor/tools/EditModeBits.h"
#include "editor/tools/IToolAgent.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/MaskBezierTool.h"
#include "editor/tools/MaskNewTool.h"
#include "editor/tools/MoveTool.h"
#include "editor/tools/SplitTool.h"
#include "editor/tools/TransformTool.h"
#include "editor/tools/WarpTool.h"

#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ParametersView.h"
#include "widgets/ToolsPanelWidget.h"

ToolsController::ToolsController(WorkContext *context, ToolsPanelWidget *toolBar, QHBoxLayout *settingsBar,
                                 ParametersView *toolView, ParametersView *inputView, ParametersView *outputView)
    : QObject(toolBar)
    , m_workContext(context)
    , m_toolBar(toolBar)
    , m_settingsBar(settingsBar)
    , m_toolParametersView(toolView)
    , m_inputParametersView(inputView)
    , m_outputParametersView(outputView)
    , m_canvas(context ? qobject_cast<Canvas *>(context->canvas()) : nullptr)
    , m_project(context ? context->project() : nullptr)
{
    if (Canvas *c = m_canvas) {
        // Queued: a focus change is handled once the canvas has finished the
        // input event that caused it.
        connect(c, &Canvas::focusChanged, this, &ToolsController::focusChanged, Qt::QueuedConnection);
        // These stay direct: the handlers answer through the bool pointer the signal carries, so
        // they must have run by the time the emit returns.
        connect(c, &Canvas::preparePaint, this, &ToolsController::prepare);
        connect(c, &Canvas::paintDownLayer, this, &ToolsController::paintDownLayer);
        connect(c, &Canvas::paintTopLayer, this, &ToolsController::paintTopLayer);
        connect(c, &Canvas::keyPressEventTopLayer, this, &ToolsController::keyPressEventTopLayer);
        connect(c, &Canvas::keyReleaseEventTopLayer, this, &ToolsController::keyReleaseEventTopLayer);
        connect(c, &Canvas::mouseMoveEventTopLayer, this, &ToolsController::mouseMoveEventTopLayer);
        connect(c, &Canvas::mouseDragEventTopLayer, this, &ToolsController::mouseDragEventTopLayer);
        connect(c, &Canvas::mousePressEventTopLayer, this, &ToolsController::mousePressEventTopLayer);
        connect(c, &Canvas::mouseDblPressEventTopLayer, this, &ToolsController::mouseDblPressEventTopLayer);
        connect(c, &Canvas::mouseReleaseEventTopLayer, this, &ToolsController::mouseReleaseEventTopLayer);
        connect(c, &Canvas::mouseWheelEventTopLayer, this, &ToolsController::mouseWheelEventTopLayer);
    }
    if (Project *p = m_project) {
        connect(p, &Project::editModeChanged, this, &ToolsController::projectToolModeChanged);
        connect(p, &Project::inputModeChanged, this, &ToolsController::projectToolModeChanged);
        connect(p, &Project::currentPrimitiveChanged, this, [this] { focusChanged(); });
        connect(p, &Project::projectChanged, this, &ToolsController::onProjectChanged);
    }
}

ToolsController::~ToolsController()
{
    // The WorkContext outlives the main window: it must not reach a gone controller.
    if (m_workContext && m_workContext->toolsController() == this)
        m_workContext->setToolsController(static_cast<ToolsController *>(nullptr));
    // Current and fallback tool are cleared before the deletes, so a call that comes back here
    // while a tool is being destroyed finds no current tool and returns.
    m_buttons.clear();
    m_currentTool = nullptr;
    m_moveTool = nullptr;
    qDeleteAll(m_tools);
    m_tools.clear();
}

Canvas *ToolsController::canvas() const
{
    return m_canvas;
}

Project *ToolsController::project() const
{
    return m_project;
}

// Linear search in button order; an unknown id gives nullptr, and with equal ids the first tool
// added wins.
BaseTool *ToolsController::toolById(const QString &id) const
{
    for (BaseTool *tool : m_tools) {
        if (tool->id == id)
            return tool;
    }
    return nullptr;
}

void ToolsController::createTools()
{
    if (!m_tools.isEmpty())
        return;
    // Needed before the first addTool, which puts this id on each button it creates.
    m_groupId = ButtonWidget::unusedGroupId();
    // In button order; the first is the fallback tool.
    addTool(new MoveTool);
    addTool(new MaskNewTool);
    addTool(new ImageMaskTool);
    addTool(new TransformTool);
    addTool(new SplitTool);
    addTool(new AreaBezierTool);
    addTool(new MaskBezierTool);
    addTool(new WarpTool);
    addTool(new BlendTool);
    addTool(new ColorTool);
    // Button visibility is settled before a tool is chosen. No tool is current yet, so hiding a
    // button here cannot trigger the fallback.
    projectToolModeChanged(false);
    setCurrentTool(m_moveTool);
    // The tool is already current, so a setCurrentTool caused by this click returns at once; the
    // click is there for the button's own state.
    if (ButtonWidget *b = button(m_moveTool))
        b->click();
}

// Takes ownership of the tool; the destructor deletes it. The controller is set before
// createButton runs, so the tool can already reach it while building its button.
void ToolsController::addTool(BaseTool *tool)
{
    if (!tool)
        return;
    // The first tool added becomes the fallback for good, which is why the order in createTools
    // matters.
    if (!m_moveTool)
        m_moveTool = tool;
    m_tools.append(tool);
    tool->setController(this);
    ButtonWidget *b = tool->createButton();
    b->setGroup(m_groupId);
    if (m_toolBar)
        m_toolBar->addToolWidget(b);
    m_buttons.insert(tool, b);
}

// focusChanged runs before the signal, so listeners find the views already filled. It may also
// replace a tool that is unusable for the current primitive, so m_currentTool can differ from the
// argument when the signal goes out; listeners should read currentTool().
void ToolsController::setCurrentTool(BaseTool *tool)
{
    if (tool == m_currentTool)
        return;
    m_currentTool = tool;
    focusChanged();
    emit currentToolChanged();
    refreshCanvas();
}

// Goes through the button instead of calling setCurrentTool, so that button and tool change
// together. With no button left, the current tool stays.
void ToolsController::fallBackToMoveTool()
{
    if (m_currentTool == m_moveTool)
        return;
    if (ButtonWidget *b = button(m_moveTool))
        b->click();
}

void ToolsController::selectMoveTool(bool resetModes)
{
    // Modes come first: if switching them hides the current tool, projectToolModeChanged has
    // already fallen back and the call below does nothing.
    if (resetModes && m_toolBar) {
        m_toolBar->inputToggle(false);
        m_toolBar->modeToggle(true);
    }
    fallBackToMoveTool();
}

void ToolsController::refreshCanvas()
{
    if (Canvas *c = m_canvas)
        c->refresh();
}

// ------------------------------------------------------------------ modes and focus

void ToolsController::projectToolModeChanged(bool)
{
    Project *p = m_project;
    if (!p)
        return;
    // The pair of input mode and edit mode becomes one bit, and a tool's button is shown when its
    // modeMask contains that bit.
    const int bit = EditModeBits::bitFor(p->inputMode(), p->editMode());
    for (BaseTool *tool : std::as_const(m_tools)) {
        ButtonWidget *b = button(tool);
        if (!b)
            continue;
        const bool shown = (tool->modeMask() & bit) != 0;
        static_cast<QWidget *>(b)->setVisible(shown);
        // Falling back inside the loop is fine, since it changes the current tool but not m_tools.
        if (!shown && tool == m_currentTool)
            fallBackToMoveTool();
    }
    if (m_toolBar) {
        m_toolBar->updateGeometry();
        m_toolBar->relayout();
    }
}

void ToolsController::focusChanged()
{
    if (!m_currentTool)
        return;
    // With no current primitive the buttons keep their last enabled state, and the tool's own
    // parameters are still shown, as editable.
    MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    if (current) {
        for (BaseTool *tool : std::as_const(m_tools)) {
            if (ButtonWidget *b = button(tool))
                b->setEnabled(tool->isUsableFor(current));
        }
        // The fallback tool is excluded because fallBackToMoveTool would do nothing for it, and
        // the return below would then leave the views unfilled.
        if (!m_currentTool->isUsableFor(current) && m_currentTool != m_moveTool) {
            // The click makes the Select tool current, which comes back here.
            fallBackToMoveTool();
            return;
        }
    }
    const bool readOnly = current && current->isLocked();
    if (m_toolParametersView)
        m_toolParametersView->setParameters(m_currentTool->parameters(), readOnly);
    // The lists stay empty without a current primitive or for an element lacking the flag. They
    // are handed over all the same, so the views let go of the previous item's parameters.
    QList<Parameter *> input;
    QList<Parameter *> output;
    if (current && current->hasFlags(Element::MapPrimitiveFlag)) {
        input = current->inputCornerParameters();
        output = current->outputCornerParameters();
    }
    if (m_inputParametersView)
        m_inputParametersView->setParameters(input, readOnly);
    if (m_outputParametersView)
        m_outputParametersView->setParameters(output, readOnly);
}

void ToolsController::onProjectChanged()
{
    if (!m_currentTool)
        return;
    refreshCanvas();
    MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    if (current && m_currentTool->isUsableFor(current)) {
        // The same tool is restarted, since setCurrentTool would return early for it and its setup
        // may belong to items from before the change.
        m_currentTool->deactivate();
        m_currentTool->activate();
    } else {
        selectMoveTool(true);
    }
    // A load, an undo or redo, or a snapshot switch may have replaced every
    // item: the views must not keep showing the editors of the old ones.
    QMetaObject::invokeMethod(this, &ToolsController::focusChanged, Qt::QueuedConnection);
}

// ------------------------------------------------------------------ event routing

namespace {

// Null both for no tool and for a tool without an agent; the handlers below then leave the event
// to the canvas.
IToolAgent *agentOf(BaseTool *tool)
{
    return tool ? tool->agent() : nullptr;
}

} // namespace

void ToolsController::prepare()
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->prepare();
}

void ToolsController::paintDownLayer(QPainter *painter)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->paintDownLayer(painter);
}

void ToolsController::paintTopLayer(QPainter *painter)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->paintTopLayer(painter);
}

void ToolsController::keyPressEventTopLayer(QKeyEvent *event, bool *acquire)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->keyPress(event, acquire);
}

void ToolsController::keyReleaseEventTopLayer(QKeyEvent *event, bool *acquire)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->keyRelease(event, acquire);
}

void ToolsController::mousePressEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->mousePress(pos, button, acquire);
    // Read even when no agent ran, so acquire must never be null and then keeps the value the
    // canvas passed in. The drag handler relies on this flag until the release.
    m_pressTaken = *acquire;
}

// Leaves m_pressTaken alone: only a plain press decides who owns the following drag.
void ToolsController::mouseDblPressEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->mouseDblPress(pos, button, acquire);
}

void ToolsController::mouseMoveEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->mouseMove(pos, button, acquire);
}

void ToolsController::mouseDragEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->mouseDrag(pos, button, acquire);
    // The canvas's own drag would move the points it last hovered or
    // selected (an agent that takes the moves leaves them stale) or pan;
    // after a press an agent took (even one whose element or tool has gone
    // since) it does neither.
    if (m_pressTaken)
        *acquire = true;
}

void ToolsController::mouseReleaseEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *acquire)
{
    // Cleared whether or not an agent exists, so a claim cannot outlast its gesture and block the
    // canvas's own next drag.
    m_pressTaken = false;
    if (IToolAgent *a = agentOf(m_currentTool))
        a->mouseRelease(pos, button, acquire);
}

void ToolsController::mouseWheelEventTopLayer(int value, Qt::MouseButtons button, bool *acquire)
{
    if (IToolAgent *a = agentOf(m_currentTool))
        a->mouseWheel(double(value), button, acquire);
}

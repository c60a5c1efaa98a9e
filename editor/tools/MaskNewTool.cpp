#include "editor/tools/MaskNewTool.h"

#include "editor/tools/EditModeBits.h"
#include "editor/tools/MaskNewAgent.h"
#include "editor/tools/ToolsController.h"

#include "model/Area.h"
#include "model/Project.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

namespace {

// Icon colour schemes: ordinary and destructive settings-bar buttons.
constexpr int OrdinaryIconScheme = 1;
constexpr int DestructiveIconScheme = 2;

} // namespace

MaskNewTool::MaskNewTool()
    : BaseTool(QStringLiteral("Vector"), QStringLiteral("MASKNEW"),
               QImage(QStringLiteral(":/img/images/edit_btn_icon.png")))
{
    description = QStringLiteral("Tool for adding and editing vector masks.");
}

MaskNewTool::~MaskNewTool() = default;

void MaskNewTool::setController(ToolsController *controller)
{
    BaseTool::setController(controller);
    m_agent = std::make_unique<MaskNewAgent>(controller, this);
}

IToolAgent *MaskNewTool::agent()
{
    return m_agent.get();
}

int MaskNewTool::modeMask()
{
    return EditModeBits::OutputMask | EditModeBits::InputMask;
}

bool MaskNewTool::isUsableFor(MapPrimitive *primitive)
{
    if (!primitive || !primitive->hasFlags(Element::SliceFlag))
        return false;
    Project *project = controller ? controller->project() : nullptr;
    const bool inputMap = project && project->inputMode();
    return inputMap ? primitive->isInputMaskable() : primitive->isOutputMaskable();
}

void MaskNewTool::activate()
{
    if (!m_agent)
        return;
    Project *project = controller ? controller->project() : nullptr;
    MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
    m_agent->activate(current && current->hasFlags(Element::SliceFlag) ? qobject_cast<Area *>(current) : nullptr);
    // A project change deactivates and reactivates the tool: the add button
    // shows the add mode that activation just ended.
    if (m_addButton && m_addButton->isChecked())
        m_addButton->setPushed(false);
}

void MaskNewTool::deactivate()
{
    if (m_agent)
        m_agent->finishFigure();
}

QList<QWidget *> MaskNewTool::settingsWidgets()
{
    auto make = [](const char *icon, int scheme, const char *name, const char *tip) {
        auto *b = new ButtonWidget(QString(), nullptr, IconStylizer::get(QString::fromLatin1(icon), scheme), nullptr,
                                   nullptr);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(SettingsButtonSize, SettingsButtonSize);
        b->setStatusTip(QString::fromLatin1(tip));
        return b;
    };
    m_removePressed = false;
    m_defaultButton = make(":/img/images/addDefMask.png", OrdinaryIconScheme, "addDefaultMask", "Add default mask.");
    connect(m_defaultButton, &ButtonWidget::clicked, this, &MaskNewTool::addDefaultMask);
    m_addButton = make(":/img/images/plusPoint.png", OrdinaryIconScheme, "addMaskFigure",
                       "Start new mask figure. Use double mouse click to finish entering.");
    m_addButton->setCheckable(true);
    connect(m_addButton, &ButtonWidget::toggled, this, &MaskNewTool::addToggle);
    m_removeButton = make(":/img/images/delPoint.png", DestructiveIconScheme, "removeMaskPoints",
                          "Remove all selected points.");
    connect(m_removeButton, &ButtonWidget::toggled, this, &MaskNewTool::deleteToggle);
    return {m_defaultButton.data(), m_addButton.data(), m_removeButton.data()};
}

void MaskNewTool::setAddChecked(bool on)
{
    if (!m_addButton) {
        addToggle(on);
    } else {
        m_addButton->setPushed(on);
        emit m_addButton->toggled(on);
        m_addButton->repaint();
    }
}

void MaskNewTool::addDefaultMask()
{
    if (!m_agent)
        return;
    Project *project = controller ? controller->project() : nullptr;
    MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
    if (!current || !current->hasFlags(Element::SliceFlag)) {
        tellCannotAct(tr("Add default mask: select a slice first."));
        return;
    }
    if (current->isLocked()) {
        tellCannotAct(tr("Add default mask: \"%1\" is locked (Lock/Unlock, L, unlocks it).").arg(current->name()));
        return;
    }
    m_agent->addDefaultMask();
}

void MaskNewTool::addToggle(bool on)
{
    if (!m_agent)
        return;
    m_agent->setAddMode(on);
    // The add mode alone holds nothing half made: the figure is a gesture
    // from its first point on (the agent marks it), and until then an edit
    // from anywhere is a step, the project changed, like any other.
    if (!on)
        m_agent->finishFigure();
}

void MaskNewTool::deleteToggle(bool on)
{
    // A push button says false twice when it is held past its look timer
    // (once from the timer, once at the release): only the first one acts,
    // or the second would remove the canvas's fallback current point.
    if (on) {
        m_removePressed = true;
        return;
    }
    if (!m_removePressed)
        return;
    m_removePressed = false;
    if (m_agent && !m_agent->removeSelectedPoints())
        tellCannotAct(tr("Remove mask points: no point of a mask is selected."));
}

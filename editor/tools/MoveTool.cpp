/*
 * Chooses between plain canvas editing and area selection by deciding which agent agent() hands
 * out. The settings buttons form one group, and their toggled signals write m_selectMode, which
 * agent() reads at its next call. setController builds the agents, so until it has run agent()
 * returns null in the selection modes too.
 */
#include "editor/tools/MoveTool.h"

#include "editor/tools/BoxSelectingAgent.h"
#include "editor/tools/PolySelectingAgent.h"

#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

namespace {

// Icon colour scheme of ordinary settings-bar buttons.
constexpr int OrdinaryIconScheme = 1;

} // namespace

MoveTool::MoveTool()
    : BaseTool(QStringLiteral("Select"), QStringLiteral("SELECT"), QImage(QStringLiteral(":/img/move_btn_icon.png")))
{
}

MoveTool::~MoveTool() = default;

void MoveTool::setController(ToolsController *controller)
{
    BaseTool::setController(controller);
    // A second call destroys the earlier agents, so pointers got from agent(), boxAgent() or
    // polyAgent() must not be kept across it.
    m_boxAgent = std::make_unique<BoxSelectingAgent>(controller);
    m_polyAgent = std::make_unique<PolySelectingAgent>(controller);
}

IToolAgent *MoveTool::agent()
{
    switch (m_selectMode) {
    case RectangleMode:
        return m_boxAgent.get();
    case FreeMode:
        return m_polyAgent.get();
    default:
        return nullptr;
    }
}

int MoveTool::modeMask()
{
    // All bits are set, so a test against any mode bit succeeds.
    return -1;
}

bool MoveTool::isUsableFor(MapPrimitive *)
{
    return true;
}

QList<QWidget *> MoveTool::settingsWidgets()
{
    struct Entry
    {
        const char *icon;
        const char *name;
        void (MoveTool::*slot)(bool);
    };
    static const Entry entries[] = {
        {":/img/images/selectNormal.png", "selectNormal", &MoveTool::normalToggle},
        {":/img/images/selectRect.png", "selectRect", &MoveTool::selectToggle},
        {":/img/images/selectFree.png", "selectFree", &MoveTool::select2Toggle},
    };
    // A new group id per call keeps these buttons from sharing a group with those of an earlier
    // settings bar.
    const int group = ButtonWidget::unusedGroupId();
    QList<QWidget *> widgets;
    ButtonWidget *normal = nullptr;
    for (const Entry &e : entries) {
        IconStylizer *icon = IconStylizer::get(QString::fromLatin1(e.icon), OrdinaryIconScheme);
        auto *b = new ButtonWidget(QString(), nullptr, icon, nullptr, nullptr);
        b->setObjectName(QString::fromLatin1(e.name));
        b->setMinimumSize(SettingsButtonSize, SettingsButtonSize);
        b->setMaximumSize(SettingsButtonSize, SettingsButtonSize);
        b->setGroup(group);
        // Connected before the push at the end, so that a toggled signal from that push can reach
        // normalToggle and replace the mode left by the previous bar.
        connect(b, &ButtonWidget::toggled, this, e.slot);
        widgets << b;
        if (!normal)
            normal = b;
    }
    // Every switch-on starts in normal mode.
    normal->push();
    return widgets;
}

void MoveTool::normalToggle(bool on)
{
    // Only the button going on sets the mode. Acting on false as well would let the button being
    // released overwrite the new choice, depending on signal order.
    if (on)
        m_selectMode = NormalMode;
}

void MoveTool::selectToggle(bool on)
{
    if (on)
        m_selectMode = RectangleMode;
}

void MoveTool::select2Toggle(bool on)
{
    if (on)
        m_selectMode = FreeMode;
}

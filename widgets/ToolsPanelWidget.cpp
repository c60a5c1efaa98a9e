#include "widgets/ToolsPanelWidget.h"

#include "model/Project.h"
#include "widgets/FlowLayout.h"
#include "widgets/HelpLabel.h"
#include "widgets/ToggleButtonWidget.h"

#include <QImage>
#include <QVBoxLayout>

namespace {

// How many tool buttons of the widest kind a row holds at least.
constexpr int ToolColumns = 2;
constexpr int Spacing = 2;
// Keeps the panel's rows at the top: the stretch takes what is left.
constexpr int BottomStretch = 100;

HelpLabel *caption(const char *text, QWidget *parent)
{
    auto *label = new HelpLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QStringLiteral("help_") + QString::fromLatin1(text).toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
    return label;
}

} // namespace

ToolsPanelWidget::ToolsPanelWidget(QWidget *mainWindow, Project *project)
    : QWidget(mainWindow)
    , OperateModule(project ? project->context() : nullptr)
    , m_project(project)
{
    setObjectName(QStringLiteral("ToolsPanelWidget"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setContentsMargins(0, 0, 0, 0);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(Spacing);

    m_inputSwitch = new ToggleButtonWidget(QStringLiteral("&INPUT"), QStringLiteral("&OUTPUT"), this,
                                           QImage(QStringLiteral(":/img/images/io_btn_icon.png")));
    m_inputSwitch->setObjectName(QStringLiteral("inputSwitch"));
    m_inputSwitch->setFirst(project && project->inputMode());
    m_inputSwitch->setFirstShortcut(QKeySequence(QStringLiteral("I")));
    m_inputSwitch->setSecondShortcut(QKeySequence(QStringLiteral("O")));
    m_inputSwitch->setStatusTip(tr("To switch the editor to the output/input(UV) mode, shortcut 'O/I'"));
    connect(m_inputSwitch, &ToggleButtonWidget::toggled, this, &ToolsPanelWidget::inputToggle);

    m_editSwitch = new ToggleButtonWidget(QStringLiteral("&SLICE"), QStringLiteral("&MASK"), this,
                                          QImage(QStringLiteral(":/img/images/sm_btn_icon.png")));
    m_editSwitch->setObjectName(QStringLiteral("editSwitch"));
    m_editSwitch->setFirst(!project || project->editMode() != 1);
    m_editSwitch->setFirstShortcut(QKeySequence(QStringLiteral("S")));
    m_editSwitch->setSecondShortcut(QKeySequence(QStringLiteral("M")));
    m_editSwitch->setStatusTip(tr("To switch the editor to the slice/mask editor, shortcut 'S/M'"));
    connect(m_editSwitch, &ToggleButtonWidget::toggled, this, &ToolsPanelWidget::modeToggle);

    if (project) {
        connect(project, &Project::inputModeChanged, m_inputSwitch, &ToggleButtonWidget::setFirst);
        connect(project, &Project::editModeChanged, m_editSwitch, &ToggleButtonWidget::setFirst);
    }

    m_toolsLayout = new FlowLayout;
    m_toolsLayout->setContentsMargins(0, 0, 0, 0);
    m_toolsLayout->setHorizontalSpacing(Spacing);
    m_toolsLayout->setVerticalSpacing(Spacing);
    m_toolsLayout->columns = ToolColumns;

    m_layout->addWidget(caption("MAP MODE", this));
    m_layout->addWidget(m_inputSwitch);
    m_layout->addWidget(caption("EDIT MODE", this));
    m_layout->addWidget(m_editSwitch);
    m_layout->addWidget(caption("TOOLS", this));
    m_layout->addLayout(m_toolsLayout);
    m_layout->addWidget(caption("PROPERTIES", this));
    m_layout->addStretch(BottomStretch);

    registerAddresses();
}

// The addresses go before the widgets (OperateModule is destroyed first), so
// no queued control call reaches a switch that is gone.
ToolsPanelWidget::~ToolsPanelWidget() = default;

void ToolsPanelWidget::registerAddresses()
{
    struct Entry
    {
        const char *address;
        const char *help;
        ToggleButtonWidget *target;
        bool first;
    };
    const Entry entries[] = {
        {"/korbo/canvas/mode/input", "%ADDR% - switch to the input map editor.", m_inputSwitch, true},
        {"/korbo/canvas/mode/output", "%ADDR% - switch to the output map editor.", m_inputSwitch, false},
        {"/korbo/canvas/mode/slice", "%ADDR% - switch to slice's editor.", m_editSwitch, true},
        {"/korbo/canvas/mode/mask", "%ADDR% - switch to mask's editor.", m_editSwitch, false},
    };
    for (const Entry &e : entries) {
        ToggleButtonWidget *target = e.target;
        const bool first = e.first;
        // The arguments of the message do not matter.
        addOperatedItem(QString::fromLatin1(e.address), {},
                        [target, first](const QVariantList &) { first ? target->selectFirst() : target->selectSecond(); },
                        QString::fromLatin1(e.help));
    }
}

void ToolsPanelWidget::addToolWidget(QWidget *widget)
{
    m_toolsLayout->addWidget(widget);
}

void ToolsPanelWidget::relayout()
{
    m_toolsLayout->invalidate();
    m_layout->invalidate();
    m_layout->activate();
}

void ToolsPanelWidget::inputToggle(bool input)
{
    if (m_project)
        m_project->setInputMode(input);
}

void ToolsPanelWidget::modeToggle(bool sliceMode)
{
    if (!m_project)
        return;
    const int mode = sliceMode ? 0 : 1;
    if (m_project->editMode() == mode)
        return;
    m_project->setEditMode(mode);
    emit m_project->editModeChanged(sliceMode);
}

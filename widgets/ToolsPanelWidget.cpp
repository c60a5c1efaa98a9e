#include "widgets/ToolsPanelWidget.h"

#include "model/Project.h"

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

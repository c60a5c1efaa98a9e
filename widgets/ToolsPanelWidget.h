#pragma once

#include <QVBoxLayout>
#include <QWidget>

class Project;

// The editor's mode switches and tool buttons at the top of the left panel.
// Tools add their buttons with addToolWidget; the mode switches come later.
class ToolsPanelWidget : public QWidget
{
    Q_OBJECT
public:
    ToolsPanelWidget(QWidget *mainWindow, Project *project)
        : QWidget(mainWindow)
        , m_project(project)
        , m_layout(new QVBoxLayout(this))
    {
        setObjectName(QStringLiteral("ToolsPanelWidget"));
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(2);
    }

    Project *project() const { return m_project; }
    void addToolWidget(QWidget *widget) { m_layout->addWidget(widget); }
    void relayout() { m_layout->invalidate(); }

public slots:
    // The map switch: true edits the input map, false the output map.
    void inputToggle(bool input);
    // The mode switch: true slice mode, false mask mode; the project
    // announces a change with editModeChanged.
    void modeToggle(bool sliceMode);

private:
    Project *m_project;
    QVBoxLayout *m_layout;
};

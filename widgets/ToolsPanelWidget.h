#pragma once

#include "control/OperateModule.h"

#include <QWidget>

class FlowLayout;
class HelpLabel;
class Project;
class QVBoxLayout;
class ToggleButtonWidget;

// The narrow panel beside the canvas that switches the project's two editor
// modes and holds the tool buttons: the map switch ("&INPUT"/"&OUTPUT", keys
// I and O), the edit switch ("&SLICE"/"&MASK", keys S and M), and a wrapping
// area that the tools controller fills with addToolWidget. The switches also
// answer the control addresses "/korbo/canvas/mode/input", ".../output",
// ".../slice" and ".../mask", so OSC, key maps and MIDI change the modes.
//
// The panel mirrors the project: a switch's toggled signal reaches the
// project through inputToggle/modeToggle, which write it and signal only on a
// change; the project's inputModeChanged/editModeChanged move the switches
// back without emitting toggled. GUI thread only; the control addresses
// arrive as queued calls there.
class ToolsPanelWidget : public QWidget, public OperateModule
{
    Q_OBJECT
public:
    ToolsPanelWidget(QWidget *mainWindow, Project *project);
    ~ToolsPanelWidget() override;

    Project *project() const { return m_project; }
    ToggleButtonWidget *inputSwitch() const { return m_inputSwitch; }
    ToggleButtonWidget *editSwitch() const { return m_editSwitch; }
    FlowLayout *toolsLayout() const { return m_toolsLayout; }

    // Appends a tool button to the wrapping tool area.
    void addToolWidget(QWidget *widget);
    // Lays the tool area out again (after tool buttons were shown or hidden).
    void relayout();

public slots:
    // The map switch: true edits the input map, false the output map.
    void inputToggle(bool input);
    // The edit switch: true slice mode, false mask mode; the project
    // announces a change with editModeChanged.
    void modeToggle(bool sliceMode);

private:
    void registerAddresses();

    Project *m_project;
    QVBoxLayout *m_layout = nullptr;
    ToggleButtonWidget *m_inputSwitch = nullptr;
    ToggleButtonWidget *m_editSwitch = nullptr;
    FlowLayout *m_toolsLayout = nullptr;
};

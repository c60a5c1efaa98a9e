#pragma once

#include "editor/tools/BaseTool.h"

#include <QPointer>

#include <memory>

class MaskBezierAgent;

// The mask bezier tool ("Bezier" in mask mode): three exclusive buttons set
// the node type of every selected mask node (linear corner, bezier node with
// independent handles, smooth node with opposite handles) and follow the
// canvas's current mask node; its agent draws the handles of every curve
// node on the shown map and drags them.
class MaskBezierTool : public BaseTool
{
    Q_OBJECT
public:
    static constexpr int SettingsButtonSize = 46;

    MaskBezierTool();
    ~MaskBezierTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    void activate() override;
    QList<QWidget *> settingsWidgets() override;

    // Node types 0, 1, 2 of the selected mask nodes (slice corners are
    // skipped); the canvas is refreshed in every case.
    void setNodeTypeOfSelection(int type);

    MaskBezierAgent *bezierAgent() const { return m_agent.get(); }
    ButtonWidget *linearButton() const { return m_linearButton; }
    ButtonWidget *bezier1Button() const { return m_bezier1Button; }
    ButtonWidget *bezier2Button() const { return m_bezier2Button; }

public slots:
    void linearToggle(bool on);
    void bezierToggle(bool on);
    void bezier2Toggle(bool on);
    // The buttons show the type of the canvas's current mask node without
    // applying it.
    void focusChanged();

private:
    std::unique_ptr<MaskBezierAgent> m_agent;
    QPointer<ButtonWidget> m_linearButton;
    QPointer<ButtonWidget> m_bezier1Button;
    QPointer<ButtonWidget> m_bezier2Button;
};

#pragma once

#include "editor/tools/BaseTool.h"

#include <memory>

class BoxSelectingAgent;
class PolySelectingAgent;

// The Select tool, the default and fallback tool. In normal mode it has no
// agent, so the canvas's own point editing gets every event; its settings bar
// switches to rectangle or free (lasso) selection, each served by an agent.
// Every switch-on starts in normal mode.
class MoveTool : public BaseTool
{
    Q_OBJECT
public:
    enum SelectMode { NormalMode = 0, RectangleMode = 1, FreeMode = 2 };
    static constexpr int SettingsButtonSize = 46;

    MoveTool();
    ~MoveTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    // The normal, rectangle and free buttons in a fresh exclusive group; the
    // normal one is pushed at once.
    QList<QWidget *> settingsWidgets() override;

    int selectMode() const { return m_selectMode; }
    BoxSelectingAgent *boxAgent() const { return m_boxAgent.get(); }
    PolySelectingAgent *polyAgent() const { return m_polyAgent.get(); }

public slots:
    void normalToggle(bool on);
    void selectToggle(bool on);
    void select2Toggle(bool on);

private:
    std::unique_ptr<BoxSelectingAgent> m_boxAgent;
    std::unique_ptr<PolySelectingAgent> m_polyAgent;
    int m_selectMode = NormalMode;
};

#pragma once

#include "editor/tools/BaseTool.h"

#include <QPointer>

#include <memory>

class MaskNewAgent;

// The vector mask tool ("Vector"): in mask mode, on either map, it adds a
// default mask over the whole current slice, enters new mask figures point
// by point (with the add button or while Shift is held; a double click ends
// the figure), inserts nodes by a click on a mask outline and removes the
// selected nodes. Its agent does the canvas work.
class MaskNewTool : public BaseTool
{
    Q_OBJECT
public:
    static constexpr int SettingsButtonSize = 46;

    MaskNewTool();
    ~MaskNewTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    // A slice that takes masks on the shown map.
    bool isUsableFor(MapPrimitive *primitive) override;
    void activate() override;
    // Ends a figure being entered.
    void deactivate() override;
    // "Add default mask.", the checkable "Start new mask figure ..." and
    // "Remove all selected points.", made anew at every switch-on.
    QList<QWidget *> settingsWidgets() override;

    MaskNewAgent *maskAgent() const { return m_agent.get(); }
    ButtonWidget *defaultButton() const { return m_defaultButton; }
    ButtonWidget *addButton() const { return m_addButton; }
    ButtonWidget *removeButton() const { return m_removeButton; }
    // Checks or unchecks the add button as a click would, which runs
    // addToggle (the Shift key's way into and out of figure entry). Either
    // way the figure is a gesture from its first point on: the mode alone
    // starts none (Ctrl+Shift+Z still redoes).
    void setAddChecked(bool on);

public slots:
    void addDefaultMask();
    // On: figure entry starts and undo waits; off: the figure is finished.
    void addToggle(bool on);
    // The remove button acts when it is let go.
    void deleteToggle(bool on);

private:
    std::unique_ptr<MaskNewAgent> m_agent;
    QPointer<ButtonWidget> m_defaultButton;
    QPointer<ButtonWidget> m_addButton;
    QPointer<ButtonWidget> m_removeButton;
    // The remove button was pressed and not yet let go: its release (by the
    // mouse or by its 200 ms look timer, whichever comes first) acts once.
    bool m_removePressed = false;
};

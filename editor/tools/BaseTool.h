#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

class ButtonWidget;
class IToolAgent;
class MapPrimitive;
class Parameter;
class QHBoxLayout;
class QWidget;
class ToolsController;
class WorkContext;

// One editing tool of the canvas: a button in the tool bar, optionally an
// agent that receives the canvas's painting and input first, a few widgets in
// the settings bar while it is switched on, and a list of Parameters for the
// tool parameter view. The ToolsController creates the tools, keeps the
// current one and switches them through their buttons' exclusive group.
// Tools have no QObject parent; the controller deletes them. GUI thread only.
class BaseTool : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultButtonWidth = 116;
    // Between settings-bar widgets, and where a tool asks for a gap (a null entry).
    static constexpr int SettingsBarSpacing = 2;
    static constexpr int SettingsBarGap = 4;

    BaseTool(const QString &title, const QString &id, const QImage &icon);
    ~BaseTool() override;

    // Stores the controller, its WorkContext and its settings bar; tools with
    // agents create them here.
    virtual void setController(ToolsController *controller);
    // The agent that gets the canvas's events while this tool is current, or null.
    virtual IToolAgent *agent();
    // The edit-mode bits (EditModeBits) in which the button shows; -1 every mode.
    virtual int modeMask();
    virtual bool isUsableFor(MapPrimitive *primitive);
    virtual void activate();
    virtual void deactivate();
    // Made anew at every switch-on and deleted at switch-off; a null entry
    // stands for a 4-pixel gap.
    virtual QList<QWidget *> settingsWidgets();
    // The current primitive's own Parameters and, in mask mode, the Invert and
    // Absolute coordinates of the current point's vector mask; each is
    // connected to parameterValueChange. Empty without a current primitive.
    virtual QList<Parameter *> parameters();

    // The tool-bar button: the icon, the title, the description as status tip,
    // buttonWidth wide; its toggled signal drives buttonToggle.
    ButtonWidget *createButton();
    // Takes every item out of the settings bar and deletes its widget.
    void clearSettingsBar();
    // A settings-bar command that cannot act says why, in the main window's
    // status bar.
    void tellCannotAct(const QString &reason) const;

    QString id;
    QString title;
    QString description;
    QImage icon;
    int buttonWidth = DefaultButtonWidth;
    WorkContext *workContext = nullptr;
    QHBoxLayout *settingsBar = nullptr;
    ToolsController *controller = nullptr;
    bool active = false;

public slots:
    // The button was checked (on) or unchecked (off); a click on the checked
    // button sends on again, which rebuilds the settings bar.
    void buttonToggle(bool on);
    // An edit of one of parameters(): the current primitive's geometry is
    // rebuilt, the canvas refreshed and an undo state asked for, while this
    // tool is current.
    void parameterValueChange();
};

#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class Parameter;
class QWidget;

// The binding between a Parameter and one of its editor widgets. Every editor
// class inherits QWidget first and this interface second. The editor
// registers itself in the parameter's editor table under the widget it was
// created in (parentKey) and leaves it when destroyed; when the parameter dies
// first it detaches the editor, which then stays on screen but inert.
//
// Editors follow one protocol: on user input, unless detached, block their own
// signals, call the parameter's setter, unblock, emit their change signal; on
// the parameter's valueChange() refresh unless detached or blocked.
//
// What the operator types into an editor, or asks a picker for, waits for
// the confirmation while the show goes on: an undo or redo (from the desk,
// behind every window) rebuilds every item and its parameters as new
// objects. Such an edit names its parameter when it opens (the finder
// hook: by its place among the project's items) and looks it up when it
// is confirmed; the parameter's view carries an edit open in its editor
// over to the editor of the parameter it then finds (hasOpenEdit and
// below).
//
// GUI thread only.
class IParameterWidget
{
public:
    IParameterWidget(QWidget *parentKey, Parameter *parameter);
    virtual ~IParameterWidget();

    IParameterWidget(const IParameterWidget &) = delete;
    IParameterWidget &operator=(const IParameterWidget &) = delete;

    // Kinds of editor.
    enum WidgetType : unsigned {
        WIDGET_SLIDER = 0,
        WIDGET_FLAG = 1,
        WIDGET_FILE_SELECT = 2,
        WIDGET_SELECTOR = 3,
        WIDGET_COLOR_EDITOR = 4,
        WIDGET_BUTTON = 5,
        WIDGET_TEXT_EDIT = 6,
        WIDGET_PANEL = 7,
        WIDGET_IMAGE_PARAMETER = 0xF0001000,
        WIDGET_MOVIE_PARAMETER = 0xF0001001,
    };

    // Finds the parameter an edit or a picker was opened for, when it ends;
    // null when it is gone, and then *gone says what went.
    using ParameterFinder = std::function<Parameter *(QString *gone)>;
    // Names a parameter by something that outlasts it (an undo rebuilds a
    // project's items and their parameters as new objects); an empty finder
    // when it has no such name, and the edit then goes to the very
    // parameter, as long as it lives.
    using FinderHook = std::function<ParameterFinder(Parameter *parameter)>;
    // Installed by the main window (its project's items); returns the hook before.
    static FinderHook setFinderHook(FinderHook hook);
    // The hook's finder for the parameter; without one (or for a parameter
    // it cannot name) a finder of the very parameter. Empty for none.
    static ParameterFinder finderFor(Parameter *parameter);

    // A value typed into the editor's entry, not confirmed yet (Return, the
    // focus leaving). The editors without such an entry have none.
    virtual bool hasOpenEdit() const { return false; }
    // The entry goes, the edit not ended: nothing is written, and what was
    // typed (the text, the cursor) comes back for resumeEdit. Null when no
    // edit is open.
    virtual QVariant holdOpenEdit() { return {}; }
    // Opens the entry with what holdOpenEdit of this or another editor of
    // the same kind gave back; the keys go on into it. An editor out of
    // sight confirms the value at once instead.
    virtual void resumeEdit(const QVariant &typed) { Q_UNUSED(typed) }
    // Ends the open edit as its confirmation does: the value goes to the
    // parameter found at the edit's place, or nowhere, and the status bar
    // says why.
    virtual void finishOpenEdit() {}
    // The parameter the open edit goes to now: the one found where the
    // edit's parameter was when it opened (it may be a new object there),
    // else, without a finder, the editor's own parameter. Null when gone,
    // and then *gone says what went.
    Parameter *editTarget(QString *gone = nullptr) const;

    // The QWidget that carries this interface.
    virtual QWidget *widget();
    virtual int widgetType() const = 0;
    virtual void setReadOnly(bool readOnly);
    virtual bool isReadOnly();
    virtual void setVisible(bool visible);
    virtual bool isHidden();
    // Forgets the parameter and leaves its editor table.
    virtual void detachParameter();

    Parameter *parameter() const { return m_parameter; }
    QWidget *parentKey() const { return m_parentKey; }
    bool isDetached() const { return m_detached; }

protected:
    // An edit opens: the parameter is named for editTarget.
    void nameEditTarget() { m_editFinder = finderFor(m_detached ? nullptr : m_parameter); }

    Parameter *m_parameter;
    QWidget *m_parentKey;
    bool m_detached = false;
    // Taken when the open edit began; empty when none is open or it was
    // opened without a parameter.
    ParameterFinder m_editFinder;

private:
    void unregister();
};

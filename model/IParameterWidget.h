#pragma once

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
    Parameter *m_parameter;
    QWidget *m_parentKey;
    bool m_detached = false;

private:
    void unregister();
};

#pragma once

#include <QString>

#include <functional>

class IParameterWidget;
class Parameter;
class QWidget;

// Constructors of the parameter editor widgets. The widgets live in a layer
// above the model, so that layer installs them here at start-up (tests
// install fakes). Each creates the editor as a child of parent, registered
// under parent (IParameterWidget's constructor does that), bound to the
// parameter. Parameter::createWidget picks one by the parameter's type and
// sets the sizes; a missing entry means no editor for that type.
struct ParameterEditorFactory
{
    // Number slider; integerMode for TYPE_INT.
    std::function<IParameterWidget *(QWidget *parent, Parameter *parameter, bool integerMode)> slider;
    // Check box of a TYPE_BOOL.
    std::function<IParameterWidget *(QWidget *parent, Parameter *parameter)> flag;
    std::function<IParameterWidget *(QWidget *parent, Parameter *parameter, const QString &fileFilter)>
        fileSelect;
    std::function<IParameterWidget *(QWidget *parent, Parameter *parameter)> textEdit;
    std::function<IParameterWidget *(QWidget *parent, Parameter *parameter)> selector;
    std::function<IParameterWidget *(QWidget *parent, Parameter *parameter)> colorEditor;
    // The empty row of a TYPE_PANEL; Parameter::createWidget lays it out and
    // fills it with the caption buttons.
    std::function<IParameterWidget *(QWidget *parent, Parameter *parameter)> panel;
    // Push button captioned text. parameter is null for the buttons of a
    // panel, which are not editors of their own. smallerFont makes the font 2
    // pixels smaller. onClicked runs on every click.
    std::function<IParameterWidget *(const QString &text, QWidget *parent, Parameter *parameter,
                                     bool smallerFont, std::function<void()> onClicked)>
        button;

    static void install(const ParameterEditorFactory &factory);
    static const ParameterEditorFactory &installed();
};

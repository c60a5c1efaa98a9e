/*
 * Connects the parameter model to the concrete editor widgets. The movie and image editors have
 * install functions of their own; the others become lambdas in one ParameterEditorFactory, which
 * is installed at the end. Each lambda creates a new widget under the given parent and returns it
 * as an IParameterWidget, so the caller needs no widget headers.
 */
#include "widgets/ParameterEditors.h"

#include "model/ParameterEditorFactory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ColorEditorWidget.h"
#include "widgets/FileSelectWidget.h"
#include "widgets/FlagWidget.h"
#include "widgets/ImageParameterWidget.h"
#include "widgets/MovieParameterWidget.h"
#include "widgets/PanelWidget.h"
#include "widgets/SelectorWidget.h"
#include "widgets/Slider.h"
#include "widgets/TextEditWidget.h"

void installParameterEditors()
{
    installMovieParameterEditor();
    installImageParameterEditor();
    ParameterEditorFactory factory;
    factory.slider = [](QWidget *parent, Parameter *parameter, bool integerMode) -> IParameterWidget * {
        auto *slider = new Slider(parent, parameter);
        // Without integerMode the slider keeps the mode its constructor gave it.
        if (integerMode)
            slider->setInteger(true);
        return slider;
    };
    factory.flag = [](QWidget *parent, Parameter *parameter) -> IParameterWidget * {
        return new FlagWidget(parent, parameter);
    };
    factory.fileSelect = [](QWidget *parent, Parameter *parameter, const QString &filter) -> IParameterWidget * {
        return new FileSelectWidget(parent, parameter, filter);
    };
    factory.textEdit = [](QWidget *parent, Parameter *parameter) -> IParameterWidget * {
        return new TextEditWidget(parent, parameter);
    };
    factory.selector = [](QWidget *parent, Parameter *parameter) -> IParameterWidget * {
        return new SelectorWidget(parent, parameter);
    };
    factory.colorEditor = [](QWidget *parent, Parameter *parameter) -> IParameterWidget * {
        return new ColorEditorWidget(parent, parameter);
    };
    factory.panel = [](QWidget *parent, Parameter *parameter) -> IParameterWidget * {
        return new PanelWidget(parent, parameter);
    };
    factory.button = [](const QString &text, QWidget *parent, Parameter *parameter, bool smallerFont,
                        std::function<void()> onClicked) -> IParameterWidget * {
        // The three null pixmaps make this a button with text only.
        auto *button = new ButtonWidget(parent, text, QPixmap(), QPixmap(), QPixmap(), parameter);
        if (smallerFont)
            button->adjustFontSize(true);
        // The callback is captured by value, as the parameter is gone by the time of a click. It
        // may be empty, and calling an empty std::function throws, hence the test. With the button
        // as context object, the connection ends with it.
        QObject::connect(button, &ButtonWidget::clicked, button, [onClicked] {
            if (onClicked)
                onClicked();
        });
        return button;
    };
    // Comes last, once the slots above are filled.
    ParameterEditorFactory::install(factory);
}

#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

// Editor of a TYPE_PANEL parameter: a row of buttons, one per caption of the
// parameter's default value. Parameter::createWidget fills it; the widgets
// layer installs its constructor as ParameterEditorFactory::panel.
class PanelWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    PanelWidget(QWidget *parent, Parameter *parameter);

    int widgetType() const override { return WIDGET_PANEL; }
};

/*
 * Hands parent and parameter to both bases; adds no buttons itself.
 */
#include "widgets/PanelWidget.h"

PanelWidget::PanelWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
{
}

#pragma once

#include "model/IParameterWidget.h"

#include <QComboBox>

// The combo box editor of a selector parameter: one item per case, the
// current index is the parameter's value. GUI thread only.
class SelectorWidget : public QComboBox, public IParameterWidget
{
    Q_OBJECT
public:
    static constexpr int FixedHeight = 32;

    // A given parameter must be a selector (anything else is a programming
    // error that ends the program).
    SelectorWidget(QWidget *parent, Parameter *parameter);
    ~SelectorWidget() override;

    int widgetType() const override { return WIDGET_SELECTOR; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() override;

public slots:
    void currentIndexChangedSlot(int index);
    void valueChangeSlot();

private:
    void refill();

    bool m_readOnly = false;
};

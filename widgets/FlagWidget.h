/*
 * Declares the editor with two signals: click, which runs onClick() just as a toggle of the box
 * does, and valueChange, which onClick() emits with this widget as its argument.
 */
#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

class QCheckBox;

// The check box editor of a bool parameter. GUI thread only.
class FlagWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    static constexpr int BoxHeight = 22;

    FlagWidget(QWidget *parent, Parameter *parameter);
    ~FlagWidget() override;

    int widgetType() const override { return WIDGET_FLAG; }
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() override;
    QCheckBox *checkBox() const { return m_checkBox; }

signals:
    void valueChange(FlagWidget *widget);
    void click();

public slots:
    void parameterChanged();
    void onClick();

private:
    QString m_name;
    QCheckBox *m_checkBox = nullptr;
    // Set by setReadOnly() alone; isReadOnly() also asks the parameter.
    bool m_readOnly = false;
};

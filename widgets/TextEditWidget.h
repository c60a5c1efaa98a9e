#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

class LineEditWidget;
class QLabel;

// The editor of a text parameter: its name above a line edit. The text is
// written when editing finishes. GUI thread only.
class TextEditWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    static constexpr int FixedHeight = 52;

    TextEditWidget(QWidget *parent, Parameter *parameter);

    int widgetType() const override { return WIDGET_TEXT_EDIT; }
    bool isReadOnly() override;
    LineEditWidget *lineEdit() const { return m_lineEdit; }
    QLabel *nameLabel() const { return m_nameLabel; }

public slots:
    void externalChanging();
    void editingFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_nameLabel = nullptr;
    LineEditWidget *m_lineEdit = nullptr;
};

#pragma once

#include "model/IParameterWidget.h"

#include <QWidget>

class LineEditWidget;
class QLabel;

// The editor of a text parameter: its name above a line edit. The text is
// written when editing finishes, to the parameter found where the editor's
// parameter was when the line edit took the focus (an undo may have made
// it anew meanwhile). GUI thread only.
class TextEditWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT
public:
    static constexpr int FixedHeight = 52;

    TextEditWidget(QWidget *parent, Parameter *parameter);

    int widgetType() const override { return WIDGET_TEXT_EDIT; }
    bool isReadOnly() override;
    bool hasOpenEdit() const override;
    QVariant holdOpenEdit() override;
    void resumeEdit(const QVariant &typed) override;
    void finishOpenEdit() override;
    LineEditWidget *lineEdit() const { return m_lineEdit; }
    QLabel *nameLabel() const { return m_nameLabel; }

public slots:
    void externalChanging();
    void editingFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_nameLabel = nullptr;
    LineEditWidget *m_lineEdit = nullptr;
    QString m_name;
    // The text when the line edit took the focus: an edit that changed
    // nothing has nothing to say when its parameter went.
    QString m_openedText;
    // Set while the edit is held: the focus the line edit loses ends nothing.
    bool m_holding = false;
};

#pragma once

#include <QLineEdit>

// The line edit shared by the text editor, deck headers, explorer rows and
// the snapshot selector: it holds the keyboard while it has focus, Return and
// Enter move focus on, Escape asks its owner to cancel.
class LineEditWidget : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEditWidget(const QString &text = QString(), QWidget *parent = nullptr);

signals:
    void cancelEdit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Focus to the next widget of the chain that takes it (none: focus ends).
    void moveFocusOn();
};

#pragma once

#include <QDoubleSpinBox>

// The value editor that a Slider opens over itself: Return and Enter end
// there instead of travelling to the parent, and Escape hides the box.
class MyDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    // The line edit the value is typed into.
    QLineEdit *entry() const { return lineEdit(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

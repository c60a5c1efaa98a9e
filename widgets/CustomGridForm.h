#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

// The size question of the grid commands: two spin boxes (columns and rows,
// or sectors and rings for the radial grid), OK and Cancel. The caller sets
// the texts and ranges of its kind of grid and runs it modally.
class CustomGridForm : public QDialog
{
    Q_OBJECT
public:
    explicit CustomGridForm(QWidget *parent = nullptr);

    QWidget *widget = nullptr;
    QWidget *widget_2 = nullptr;
    QWidget *widget_3 = nullptr;
    QWidget *widget_4 = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QSpinBox *spinX = nullptr;
    QSpinBox *spinY = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void setupUi();
};

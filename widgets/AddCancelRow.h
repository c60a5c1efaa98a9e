#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

// The row of "Add" and "Cancel" buttons at the foot of a dialog that adds a
// source: "Add" is the default button and ends the dialog with 1, "Cancel"
// ends it with 0. The buttons keep the object names the dialogs' callers
// look them up by ("pushButtonSave", "pushButtonCancel").
//
// GUI thread only.
struct AddCancelRow
{
    QPushButton *add = nullptr;
    QPushButton *cancel = nullptr;

    // The row added to the end of `layout`, its buttons `buttonHeight`
    // pixels high.
    static AddCancelRow addTo(QDialog *dialog, QBoxLayout *layout, int buttonHeight);
};

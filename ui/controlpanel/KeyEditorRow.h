#pragma once

#include "control/OperatedItem.h"
#include "control/keys/KeyAssignment.h"

#include <QPointer>

class ButtonWidget;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

// One keyboard assignment shown in the control panel: the key button, the
// scope and the value editor of one assignment of the selected operation, or
// the row that adds a new one (empty key). The panel owns the record; the
// widgets belong to the keyboard tab until the panel drops the row.
struct KeyEditorRow
{
    QPointer<OperatedItem> operatedItem;
    // A copy of the assignment shown: an edit replaces this one in the map.
    KeyAssignment assignment;
    ButtonWidget *keyButton = nullptr;
    ButtonWidget *deleteButton = nullptr; // null on the add-new row
    QLabel *titleLabel = nullptr;
    QLabel *valueLabel = nullptr;
    // At most one value editor, chosen by the first argument kind.
    QSpinBox *intEditor = nullptr;
    QComboBox *choiceEditor = nullptr;
    QDoubleSpinBox *realEditor = nullptr;
    QLineEdit *textEditor = nullptr;
    QHBoxLayout *keyLine = nullptr;
    QHBoxLayout *valueLine = nullptr;
    QComboBox *scopeEditor = nullptr;
};

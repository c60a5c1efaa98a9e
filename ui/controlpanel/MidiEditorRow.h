#pragma once

#include "control/OperatedItem.h"

#include <QPointer>

class ButtonWidget;
class QCheckBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;

// One MIDI assignment shown in the control panel: the learned message, how
// its value is converted and its delete button, or the group that learns a
// new one (hash all bits set). The group holds only the message hash: the
// record belongs to the MIDI controller and is looked up at each change. The
// panel owns the record; the widgets belong to the MIDI tab until the panel
// drops the group.
struct MidiEditorRow
{
    static constexpr uint NewAssignment = 0xFFFFFFFFu;

    uint hash = NewAssignment;
    QPointer<OperatedItem> operatedItem; // null in the add-new group
    ButtonWidget *learnButton = nullptr;
    QCheckBox *invertBox = nullptr;
    QCheckBox *normalizeBox = nullptr;
    QCheckBox *toggleBox = nullptr;
    QLabel *titleLabel = nullptr;
    ButtonWidget *deleteButton = nullptr; // null in the add-new group
    QDoubleSpinBox *minEditor = nullptr;
    QDoubleSpinBox *maxEditor = nullptr;
    QLineEdit *textEditor = nullptr;
    QHBoxLayout *learnLine = nullptr;
    QHBoxLayout *extraLine = nullptr;
};

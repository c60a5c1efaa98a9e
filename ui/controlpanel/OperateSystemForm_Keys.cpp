/*
 * Edits the key assignments of the selected operation and captures new keys from the keyboard.
 * buildKeyEditors makes a row for each stored assignment and a blank one for adding. A capture
 * runs from startKeyCapture, which grabs the keyboard, through keyPressEvent, which gathers
 * modifiers and previews the combination, to keyReleaseEvent, which writes it to
 * KeysControlManager. Each row holds a copy of its assignment, and the manager is told by that
 * copy what to replace or remove, so after a change the copy is updated or the rows are rebuilt. A
 * capture must end before a rebuild, because captureRow points into the rows.
 */
#include "ui/controlpanel/OperateSystemForm.h"

#include "control/ControlArgKind.h"
#include "control/OperatedItem.h"
#include "control/keys/KeysControlManager.h"
#include "ui/controlpanel/KeyEditorRow.h"
#include "ui/controlpanel/OperateSystemFormUi.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// An address takes at most this many assignments through the panel.
constexpr int MaxKeyAssignments = 100;
constexpr int RowHeight = 32;
// A key is shown large; the waiting text of a capture is longer and gets the smaller size.
constexpr int KeyFontPx = 22;
constexpr int WaitingFontPx = 14;
// The tree column with the key icon, the one headed "Key" in retranslateUi.
constexpr int KeyColumn = 1;

const QString KeysIcon = QStringLiteral(":/img/images/keys16x16.png");
const QString DeleteIcon = QStringLiteral(":/img/images/x.png");

// The position in this list is the number stored with an assignment, so a new scope belongs at the
// end: one inserted in the middle would give stored assignments another label. Index 3, for
// example, reads "Canvas and Console".
QStringList scopeLabels()
{
    // By index: the stored scope (KeyAssignment::Scope).
    return {OperateSystemForm::tr("Global"),
            OperateSystemForm::tr("Canvas"),
            OperateSystemForm::tr("Console"),
            OperateSystemForm::tr("Canvas and Console"),
            OperateSystemForm::tr("Pixel-Mapping"),
            OperateSystemForm::tr("QML Window")};
}

void setFontPixels(QWidget *widget, int pixels)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

bool isModifierKey(int key)
{
    return key >= KeysControlManager::FirstModifierKey && key <= KeysControlManager::LastModifierKey;
}

// The modifier a modifier key stands for. Some window systems report a
// modifier key's press without its own bit, so the bit comes from the key.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    // A key without a bit of its own adds nothing; its press then counts just with what the event
    // reports as modifiers.
    default:
        return Qt::NoModifier;
    }
}

// A null item or an operation without arguments gives ControlArgKind(-1). Such a row has no value
// editor, so rowValue returns the value already stored in it.
ControlArgKind firstKind(const OperatedItem *item)
{
    const QList<ControlArgKind> kinds = item ? item->argKinds() : QList<ControlArgKind>();
    return kinds.isEmpty() ? ControlArgKind(-1) : kinds.first();
}

QComboBox *choiceBox(QWidget *parent, const QStringList &choices, int index)
{
    auto *box = new QComboBox(parent);
    box->setMinimumSize(60, RowHeight);
    box->setMaximumSize(300, RowHeight);
    box->setEditable(false);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    box->addItems(choices);
    // A value outside the list shows as the nearest entry: a Toggle value of 5 asks for index 6
    // and gets 2, the On entry.
    box->setCurrentIndex(qBound(0, index, choices.size() - 1));
    return box;
}

} // namespace

// Returns whether the address has stored assignments, not whether rows were made: an address
// without keys gives false and still gets its add-new row. It appends to keyRows, so the old rows
// have to be dropped first.
bool OperateSystemForm::buildKeyEditors(OperatedItem *item)
{
    if (!item)
        return false;
    QList<KeyAssignment> assignments = KeysControlManager::instance()->keysByAddress().value(item->address());
    const bool assigned = !assignments.isEmpty();
    // The list is a copy, so the blank entry is not in the manager's map until a key is captured
    // for it. With 99 stored assignments the blank row is the 100th; with 100 there is none,
    // though all stored ones are still shown.
    if (assignments.size() < MaxKeyAssignments) {
        KeyAssignment fresh;
        fresh.address = item->address();
        fresh.scope = KeyAssignment::ScopeGlobal;
        assignments.append(fresh);
    }

    QWidget *contents = ui->scrollAreaWidgetContents;
    QVBoxLayout *rows = ui->verticalLayout_5;
    const QStringList scopes = scopeLabels();
    int number = 1;
    for (const KeyAssignment &a : qAsConst(assignments)) {
        // The click and edit handlers below capture this pointer, and their connections end with
        // the widget or the form, not with the row. The row must therefore not be freed while its
        // widgets can still send signals.
        auto *row = new KeyEditorRow;
        row->operatedItem = item;
        row->assignment = a;
        // An empty key is what marks the add-new row, here and in the handlers.
        const bool empty = a.key.isEmpty();

        row->keyLine = new QHBoxLayout;
        row->keyLine->setSpacing(2);
        row->keyLine->setContentsMargins(0, 0, 0, 0);
        row->keyButton =
            new ButtonWidget(KeysControlManager::keyText(a.key), contents, QImage(), QImage(), QImage());
        row->keyButton->setFixedHeight(RowHeight);
        row->keyButton->setMaximumWidth(400);
        connect(row->keyButton, &ButtonWidget::clicked, this, [this, row] { startKeyCapture(row); });
        row->keyLine->addWidget(row->keyButton, 3);
        row->scopeEditor = new QComboBox(contents);
        row->scopeEditor->addItems(scopes);
        row->scopeEditor->setFixedHeight(RowHeight);
        row->scopeEditor->setMinimumWidth(60);
        // Set before the signal is connected, so filling the box does not write to the manager. A
        // scope without a label leaves index -1, and the handlers then keep the stored scope.
        row->scopeEditor->setCurrentIndex(a.scope);
        connect(row->scopeEditor, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, row] { paramValueChanged(row); });
        row->keyLine->addWidget(row->scopeEditor, 1);
        if (empty) {
            row->keyButton->setText(tr("Click to set a key"));
        } else {
            row->deleteButton = new ButtonWidget(QString(), contents, IconStylizer::get(DeleteIcon, 2), nullptr, nullptr);
            row->deleteButton->setFixedSize(RowHeight, RowHeight);
            connect(row->deleteButton, &ButtonWidget::clicked, this, [this, row] { unsetKey(row); });
            row->keyLine->addWidget(row->deleteButton, 0);
            setFontPixels(row->keyButton, KeyFontPx);
        }

        row->valueLine = new QHBoxLayout;
        row->valueLine->setSpacing(2);
        row->valueLine->setContentsMargins(0, 0, 0, 14);
        if (!item->argKinds().isEmpty())
            addKeyValueEditor(row, a.value);

        row->titleLabel = new QLabel(contents);
        if (empty) {
            row->titleLabel->setText(tr("Add new:"));
            row->titleLabel->setFixedHeight(40);
            row->titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        } else {
            row->titleLabel->setText(tr("Assignment ") + QString::number(number++));
            row->titleLabel->setFixedHeight(24);
            row->titleLabel->setAlignment(Qt::AlignCenter);
        }

        // Before the closing spacer, in list order.
        rows->insertWidget(rows->count() - 1, row->titleLabel);
        // The position is counted anew for each insertion. In an empty column the title goes to 0,
        // the key line to 1 and the value line to 2, with the spacer moved on to 3.
        rows->insertLayout(rows->count() - 1, row->keyLine);
        rows->insertLayout(rows->count() - 1, row->valueLine);
        keyRows.append(row);
    }
    return assigned;
}

// The value editor of a row, chosen by the operation's first argument kind.
void OperateSystemForm::addKeyValueEditor(KeyEditorRow *row, const QVariant &value)
{
    QWidget *contents = ui->scrollAreaWidgetContents;
    row->valueLabel = new QLabel(contents);
    row->valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->valueLine->addWidget(row->valueLabel);
    // Connected in each case after the value is set, so building a row reports no change. The text
    // and number fields use editingFinished, so typing 123 makes one replacement in the map and
    // not three.
    auto changed = [this, row] { paramValueChanged(row); };
    switch (firstKind(row->operatedItem)) {
    case ControlArgKind::Integer:
        row->valueLabel->setText(tr("Value i: "));
        row->intEditor = new QSpinBox(contents);
        row->intEditor->setMinimumSize(40, RowHeight);
        row->intEditor->setMaximumSize(200, RowHeight);
        row->intEditor->setRange(0, 100000);
        row->intEditor->setValue(value.toInt());
        connect(row->intEditor, &QSpinBox::editingFinished, this, changed);
        row->valueLine->addWidget(row->intEditor, 10, Qt::AlignLeft);
        break;
    case ControlArgKind::Toggle:
        row->valueLabel->setText(tr("Value i: "));
        // The entries start at -1, so the index is the value plus one: -1 gives 0, 0 gives 1 and 1
        // gives 2. rowValue takes the one off again; the two must change together.
        row->choiceEditor = choiceBox(contents, {tr("-1:Toggle"), tr("0:Off/Disable"), tr("1:On/Enable")},
                                      value.toInt() + 1);
        connect(row->choiceEditor, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
        row->valueLine->addWidget(row->choiceEditor, 10, Qt::AlignLeft);
        break;
    case ControlArgKind::Bool:
        row->valueLabel->setText(tr("Value i: "));
        row->choiceEditor = choiceBox(contents, {tr("0:Off/Disable"), tr("1:On/Enable")}, value.toInt());
        connect(row->choiceEditor, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
        row->valueLine->addWidget(row->choiceEditor, 10, Qt::AlignLeft);
        break;
    case ControlArgKind::Double:
    case ControlArgKind::Float:
        row->valueLabel->setText(tr("Value f: "));
        row->realEditor = new QDoubleSpinBox(contents);
        row->realEditor->setMinimumSize(40, RowHeight);
        row->realEditor->setMaximumSize(200, RowHeight);
        // Set before the value, as a new box covers just 0 to 99.99 and would cut a larger or
        // negative value.
        row->realEditor->setRange(-1000000, 1000000);
        row->realEditor->setSingleStep(0.1);
        row->realEditor->setValue(value.toDouble());
        connect(row->realEditor, &QDoubleSpinBox::editingFinished, this, changed);
        row->valueLine->addWidget(row->realEditor, 10, Qt::AlignLeft);
        break;
    case ControlArgKind::String:
        row->valueLabel->setText(tr("Value s: "));
        row->textEditor = new QLineEdit(contents);
        row->textEditor->setMinimumSize(140, RowHeight);
        row->textEditor->setMaximumSize(1200, RowHeight);
        row->textEditor->setText(value.toString());
        connect(row->textEditor, &QLineEdit::editingFinished, this, changed);
        row->valueLine->addWidget(row->textEditor, 100, Qt::AlignLeft);
        break;
    // For other argument kinds the label stays empty and no editor is made; rowValue then returns
    // the stored value.
    default:
        break;
    }
}

// The counterpart of addKeyValueEditor: both choose by the first argument kind, so a kind added
// there needs its case here. Without an editor the stored value comes back, so a change of key or
// scope does not lose it.
QVariant OperateSystemForm::rowValue(const KeyEditorRow *row) const
{
    switch (firstKind(row->operatedItem)) {
    case ControlArgKind::Integer:
        if (row->intEditor)
            return row->intEditor->value();
        break;
    case ControlArgKind::Toggle:
        if (row->choiceEditor)
            return row->choiceEditor->currentIndex() - 1;
        break;
    case ControlArgKind::Bool:
        if (row->choiceEditor)
            return row->choiceEditor->currentIndex();
        break;
    case ControlArgKind::Double:
    case ControlArgKind::Float:
        if (row->realEditor)
            return row->realEditor->value();
        break;
    case ControlArgKind::String:
        if (row->textEditor)
            return row->textEditor->text();
        break;
    default:
        break;
    }
    return row->assignment.value;
}

// ------------------------------------------------------------------ capture

bool OperateSystemForm::capturing() const
{
    // Another widget can take the keyboard grab while captureRow is still set. Key events that
    // reach the form then get their normal handling and are not captured.
    return captureRow && QWidget::keyboardGrabber() == this;
}

void OperateSystemForm::startKeyCapture(KeyEditorRow *row)
{
    // Any key button clicked during a capture cancels it.
    if (captureRow) {
        // The rebuild inside drops the rows, the one passed in included, so row must not be used
        // after this call.
        cancelKeyCapture();
        return;
    }
    captureRow = row;
    row->keyButton->setEnabled(true);
    setFontPixels(row->keyButton, WaitingFontPx);
    row->keyButton->setText(tr("ready to capture..."));
    // The grab sends key events to the form even when one of its child widgets has the focus. This
    // and the manager's capture flag are both taken back in endKeyCapture.
    grabKeyboard();
    KeysControlManager::instance()->setCaptureActive(true);
    // Modifier bits are only added during a capture, so they have to start from zero or those of
    // the last capture would be kept.
    capturedKey = 0;
    capturedModifiers = 0;
}

void OperateSystemForm::endKeyCapture()
{
    if (!captureRow)
        return;
    captureRow = nullptr;
    // keyReleaseEvent has already let go of the keyboard when it gets here, and another widget may
    // hold it by now.
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
    KeysControlManager::instance()->setCaptureActive(false);
}

void OperateSystemForm::cancelKeyCapture()
{
    if (!captureRow)
        return;
    // In this order, because the rebuild frees the row that captureRow points to.
    endKeyCapture();
    rebuildEditors();
}

void OperateSystemForm::keyPressEvent(QKeyEvent *event)
{
    if (!capturing()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // Only modifier keys pressed on their own count: the modifiers held with
    // the final key are not read from its event.
    if (isModifierKey(key)) {
        capturedModifiers |= KeysControlManager::cleanModifiers(event->modifiers() | modifierOfKey(key), event->text());
        return;
    }
    // A press is just a preview; nothing is stored until a key other than a modifier is released.
    capturedKey = key;
    setFontPixels(captureRow->keyButton, KeyFontPx);
    captureRow->keyButton->setText(KeysControlManager::keyText(QKeySequence(capturedKey | capturedModifiers)));
}

void OperateSystemForm::keyReleaseEvent(QKeyEvent *event)
{
    if (!capturing()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    const int key = event->key();
    if (isModifierKey(key)) {
        // The bit is added on release too, so a modifier that was already down when the capture
        // began counts if it is let go before the final key.
        capturedModifiers |= KeysControlManager::cleanModifiers(event->modifiers() | modifierOfKey(key), event->text());
        return;
    }
    // A held key repeats as release and press pairs: only the real release
    // ends the capture.
    if (event->isAutoRepeat())
        return;

    KeyEditorRow *row = captureRow;
    releaseKeyboard();
    // The released key decides, not the last one pressed: A down, B down, A up assigns A, even
    // though the button was showing B.
    capturedKey = key;
    setFontPixels(row->keyButton, KeyFontPx);
    row->keyButton->setText(KeysControlManager::keyText(QKeySequence(capturedKey | capturedModifiers)));

    OperatedItem *item = currentOperatedItem();
    // Escape ends the capture with the assignments unchanged, also together with modifiers, so it
    // cannot be assigned here. The same holds when no operation is selected any more.
    if (capturedKey != 0 && capturedKey != Qt::Key_Escape && item) {
        KeyAssignment a;
        a.key = QKeySequence(capturedKey | capturedModifiers);
        a.address = item->address();
        a.value = rowValue(row);
        a.scope = row->scopeEditor->currentIndex() >= 0 ? row->scopeEditor->currentIndex() : row->assignment.scope;
        KeysControlManager *keys = KeysControlManager::instance();
        // The row's copy names the assignment to be replaced; the add-new row has none, so its key
        // is added.
        if (row->assignment.key.isEmpty())
            keys->addKey(a);
        else
            keys->replaceKey(row->assignment, a);
        setCurrentRowIcon(KeyColumn, KeysIcon);
    }
    endKeyCapture();
    rebuildEditors();
}

// ------------------------------------------------------------------ edits

void OperateSystemForm::paramValueChanged(KeyEditorRow *row)
{
    // The add-new row keeps its choices until its key is captured.
    if (!row || row->assignment.key.isEmpty())
        return;
    KeyAssignment changed = row->assignment;
    changed.value = rowValue(row);
    if (row->scopeEditor->currentIndex() >= 0)
        changed.scope = row->scopeEditor->currentIndex();
    // editingFinished also comes when a field merely loses the focus, so an unchanged row must not
    // reach the manager.
    if (changed == row->assignment)
        return;
    KeysControlManager::instance()->replaceKey(row->assignment, changed);
    // Keeps the copy in step with the map; the next edit or removal would otherwise name an
    // assignment that is no longer there. The rows are not rebuilt, so the editor in use stays in
    // place.
    row->assignment = changed;
}

void OperateSystemForm::unsetKey(KeyEditorRow *row)
{
    if (!row)
        return;
    KeysControlManager *keys = KeysControlManager::instance();
    keys->removeKey(row->assignment);
    // The icon goes only when the address has no entry left in the map; with a second key assigned
    // it stays. The row is read before the rebuild, which frees it.
    if (!keys->keysByAddress().contains(row->assignment.address))
        setCurrentRowIcon(KeyColumn, QString());
    rebuildEditors();
}

void OperateSystemForm::on_actionClear_assignments_triggered()
{
    OperatedItem *item = currentOperatedItem();
    if (!item)
        return;
    KeysControlManager::instance()->clearAddress(item->address());
    setCurrentRowIcon(KeyColumn, QString());
    rebuildEditors();
}

// The keys of the selected address act for it alone: every other address
// loses its assignments of those keys, whatever their scope and value.
void OperateSystemForm::on_actionUse_assignments_only_here_triggered()
{
    OperatedItem *item = currentOperatedItem();
    if (!item)
        return;
    KeysControlManager *keys = KeysControlManager::instance();
    const QString address = item->address();
    const QList<KeyAssignment> own = keys->keysByAddress().value(address);
    // Who holds each key, read before anything is removed.
    QList<QPair<QKeySequence, QStringList>> holders;
    for (const KeyAssignment &a : own)
        holders.append({a.key, keys->addressesFor(a.key)});
    for (const auto &holder : qAsConst(holders)) {
        for (const QString &other : holder.second) {
            if (other == address)
                continue;
            // Read again on each pass and looped over as a copy, because removeKey changes the
            // map. If the selected address has the same key twice, the second pass simply finds
            // nothing left to remove.
            const QList<KeyAssignment> theirs = keys->keysByAddress().value(other);
            for (const KeyAssignment &a : theirs) {
                if (a.key == holder.first)
                    keys->removeKey(a);
            }
        }
    }
    // Other addresses may have lost their last key, and setCurrentRowIcon reaches just the
    // selected row, so the whole tree is made again.
    generateTree();
}

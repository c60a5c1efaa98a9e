/*
 * Builds the MIDI editors of the panel for one operation and runs the learn that ties an incoming
 * message to an address. The editors write straight into the records held by MidiController, found
 * by message hash, so there is no separate save step. startMidiCapture stores learnHash,
 * m_learnAddress and m_learnKinds, stopMidiCapture completes or cancels the learn with them, and
 * endMidiLearn clears them. A nonzero learnHash means that the panel's own learn is running. After
 * a capture ends or a group is deleted, the tree icons and the editors are both renewed from the
 * controller.
 */
#include "ui/controlpanel/OperateSystemForm.h"

#include "app/AskUser.h"
#include "control/ControlArgKind.h"
#include "control/OperatedItem.h"
#include "control/midi/MidiAssignment.h"
#include "control/midi/MidiController.h"
#include "ui/controlpanel/MidiEditorRow.h"
#include "ui/controlpanel/OperateSystemFormUi.h"
#include "ui/controlpanel/lot.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// An address takes at most this many assignments through the panel.
constexpr int MaxMidiAssignments = 100;
constexpr int RowHeight = 32;
constexpr int GroupGap = 14;
constexpr int MidiColumn = 2;
constexpr double RangeLimit = 1000000.0;

const QString MidiIcon = QStringLiteral(":/img/images/midi16x16.png");
const QString DeleteIcon = QStringLiteral(":/img/images/x.png");

QCheckBox *checkBox(QWidget *parent, const QString &text, bool checked)
{
    auto *box = new QCheckBox(text, parent);
    box->setFixedHeight(RowHeight);
    box->setChecked(checked);
    return box;
}

QHBoxLayout *line()
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QDoubleSpinBox *rangeEditor(QWidget *parent, double value)
{
    auto *editor = new QDoubleSpinBox(parent);
    editor->setMinimumSize(40, RowHeight);
    editor->setMaximumSize(1000, RowHeight);
    // The range must be set before the value: a new spin box spans 0 to 99.99 and clamps, so a
    // stored 500 would show as 99.99 and a stored -5 as 0.
    editor->setRange(-RangeLimit, RangeLimit);
    editor->setSingleStep(0.1);
    editor->setValue(value);
    return editor;
}

// Sets or clears flag bits of the stored assignment of a hash; nothing when
// the assignment is gone.
void setFlag(uint hash, int flag, bool on)
{
    // The other bits stay as they are: with flags 6 and flag 2, off gives 4 and on leaves 6.
    MidiController::instance()->updateAssignment(hash, [flag, on](MidiAssignment &a) {
        a.flags = on ? (a.flags | flag) : (a.flags & ~flag);
    });
}

// The defaults a newly learned message takes for an operation's first
// argument kind. Bits are only ever set here.
void applyKindDefaults(MidiAssignment &a, ControlArgKind kind)
{
    switch (kind) {
    case ControlArgKind::Integer:
        a.flags |= MidiAssignment::Raw;
        break;
    case ControlArgKind::Toggle:
    case ControlArgKind::Bool:
        a.flags |= MidiAssignment::Discrete;
        break;
    case ControlArgKind::String:
        a.value = QStringLiteral("Text");
        a.flags |= MidiAssignment::FixedValue;
        break;
    default:
        // Float and double: scaled between min 0 and max 1.
        break;
    }
}

// Searches depth first and leaves the first match in *found, which must be null on entry. A filled
// *found also ends the loops of the callers further up. Nodes whose item is gone are passed over,
// but their children are still searched.
void findAddress(lot *node, const QString &address, lot **found)
{
    if (!node || *found)
        return;
    if (node->operatedItem && node->operatedItem->address() == address) {
        *found = node;
        return;
    }
    for (lot *child : qAsConst(node->children))
        findAddress(child, address, found);
}

// Visits a node before its children. The visitor may dereference operatedItem, since nodes without
// a live one are skipped; it must not add or remove children, because the loop is iterating over
// them.
void forEachOperation(lot *node, const std::function<void(lot *)> &visit)
{
    if (!node)
        return;
    if (node->operatedItem)
        visit(node);
    for (lot *child : qAsConst(node->children))
        forEachOperation(child, visit);
}

} // namespace

// Adds one group of widgets per stored assignment, then the "Add new:" row, and appends a
// MidiEditorRow for each to midiRows. Returns true only if the address already has an assignment;
// the "Add new:" row does not count.
bool OperateSystemForm::buildMidiEditors(OperatedItem *item)
{
    if (!item)
        return false;
    MidiController *midi = MidiController::instance();
    const QList<MidiAssignment> assignments = midi->assignmentsOf(item->address());
    const QList<ControlArgKind> kinds = item->argKinds();

    QWidget *contents = ui->scrollAreaWidgetContentsMidiMaps;
    QVBoxLayout *groups = ui->verticalLayout_midiMap;
    // Inserting at count() - 1 keeps the layout's last item last, so groups appear above it in the
    // order they are made. With an empty layout the index is -1, which Qt takes as append.
    auto insertWidget = [groups](QWidget *widget) { groups->insertWidget(groups->count() - 1, widget); };
    auto insertLine = [groups](QHBoxLayout *layout) { groups->insertLayout(groups->count() - 1, layout); };

    int number = 1;
    for (const MidiAssignment &a : assignments) {
        auto *row = new MidiEditorRow;
        row->hash = a.messageHash();
        row->operatedItem = item;
        // The handlers below capture this copy by value. They run long after the loop, when the
        // reference a and the local list behind it no longer exist.
        const uint hash = row->hash;

        row->learnLine = line();
        row->learnButton = new ButtonWidget(a.caption, contents, QImage(), QImage(), QImage());
        row->learnButton->setFixedHeight(RowHeight);
        row->learnButton->setMaximumWidth(1000);
        connect(row->learnButton, &ButtonWidget::clicked, this, [this, row] { startMidiCapture(row); });
        row->learnLine->addWidget(row->learnButton);
        row->deleteButton = new ButtonWidget(QString(), contents, IconStylizer::get(DeleteIcon, 2), nullptr, nullptr);
        row->deleteButton->setFixedSize(RowHeight, RowHeight);
        connect(row->deleteButton, &ButtonWidget::clicked, this, [this, row] { deleteMidiMap(row); });
        row->learnLine->addWidget(row->deleteButton);

        row->titleLabel = new QLabel(tr("Assignment ") + QString::number(number++), contents);
        row->titleLabel->setFixedHeight(24);
        row->titleLabel->setAlignment(Qt::AlignCenter);
        insertWidget(row->titleLabel);
        insertLine(row->learnLine);

        // Tracks the lowest line of the group, which receives the gap to the next group.
        QHBoxLayout *last = row->learnLine;
        if (!kinds.isEmpty()) {
            const ControlArgKind kind = kinds.first();
            // A string operation gets no invert box, so invertBox is not filled in for that kind.
            if (kind != ControlArgKind::String) {
                row->invertBox = checkBox(contents, tr("Invert"), a.flags & MidiAssignment::Invert);
                // Invert cannot be edited while toggle mode is on. The toggle handler below keeps
                // this state current without a rebuild.
                row->invertBox->setEnabled(!(a.flags & MidiAssignment::Toggle));
                connect(row->invertBox, &QCheckBox::clicked, this,
                        [hash](bool checked) { setFlag(hash, MidiAssignment::Invert, checked); });
                insertWidget(row->invertBox);
            }
            row->extraLine = line();
            switch (kind) {
            case ControlArgKind::Toggle: {
                row->toggleBox = checkBox(contents, tr("Toggle mode"), a.flags & MidiAssignment::Toggle);
                // Not null here, because the box is made for any kind but String and this case is
                // Toggle.
                QCheckBox *invert = row->invertBox;
                connect(row->toggleBox, &QCheckBox::clicked, this, [hash, invert](bool checked) {
                    setFlag(hash, MidiAssignment::Toggle, checked);
                    invert->setEnabled(!checked);
                });
                insertWidget(row->toggleBox);
                break;
            }
            case ControlArgKind::Integer:
            case ControlArgKind::Float:
            case ControlArgKind::Double: {
                // The box shows the opposite of the stored bit: Raw set means "Normalize" is
                // unchecked, hence the negation here and in the handler.
                const bool scaled = !(a.flags & MidiAssignment::Raw);
                row->normalizeBox = checkBox(contents, tr("Normalize"), scaled);
                connect(row->normalizeBox, &QCheckBox::clicked, this, [this, hash](bool checked) {
                    setFlag(hash, MidiAssignment::Raw, !checked);
                    // The min and max editors exist only for a scaled assignment, so a change of
                    // this box needs the group built anew.
                    rebuildEditors();
                });
                insertWidget(row->normalizeBox);
                if (scaled) {
                    row->minEditor = rangeEditor(contents, a.min);
                    row->maxEditor = rangeEditor(contents, a.max);
                    QDoubleSpinBox *minEditor = row->minEditor;
                    QDoubleSpinBox *maxEditor = row->maxEditor;
                    // editingFinished comes with Enter or loss of focus, so half-typed numbers do
                    // not reach the record.
                    connect(minEditor, &QDoubleSpinBox::editingFinished, this, [hash, minEditor] {
                        const double value = minEditor->value();
                        MidiController::instance()->updateAssignment(hash, [value](MidiAssignment &m) { m.min = value; });
                    });
                    connect(maxEditor, &QDoubleSpinBox::editingFinished, this, [hash, maxEditor] {
                        const double value = maxEditor->value();
                        MidiController::instance()->updateAssignment(hash, [value](MidiAssignment &m) { m.max = value; });
                    });
                    row->extraLine->addWidget(minEditor);
                    row->extraLine->addWidget(maxEditor);
                }
                break;
            }
            case ControlArgKind::String: {
                row->textEditor = new QLineEdit(a.value.toString(), contents);
                row->textEditor->setMinimumSize(40, RowHeight);
                row->textEditor->setMaximumSize(1200, RowHeight);
                QLineEdit *text = row->textEditor;
                connect(text, &QLineEdit::editingFinished, this, [hash, text] {
                    const QString value = text->text();
                    MidiController::instance()->updateAssignment(hash, [value](MidiAssignment &m) { m.value = value; });
                });
                row->extraLine->addWidget(text);
                break;
            }
            default:
                break;
            }
            // Inserted even when it holds no widget, as for Bool or a raw Integer; it then serves
            // only to carry the gap below the group.
            insertLine(row->extraLine);
            last = row->extraLine;
        }
        last->setContentsMargins(0, 0, 0, GroupGap);
        midiRows.append(row);
    }

    // With 99 assignments the row still appears and the hundredth can be learned; with 100 it is
    // left out.
    if (assignments.size() < MaxMidiAssignments) {
        auto *row = new MidiEditorRow;
        row->titleLabel = new QLabel(tr("Add new:"), contents);
        row->titleLabel->setFixedHeight(40);
        row->titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        row->learnButton = new ButtonWidget(tr("Click to midi learn"), contents, QImage(), QImage(), QImage());
        row->learnButton->setFixedHeight(RowHeight);
        row->learnButton->setMaximumWidth(1000);
        connect(row->learnButton, &ButtonWidget::clicked, this, [this, row] { startMidiCapture(row); });
        insertWidget(row->titleLabel);
        insertWidget(row->learnButton);
        midiRows.append(row);
    }
    return !assignments.isEmpty();
}

// ------------------------------------------------------------------ learn

void OperateSystemForm::startMidiCapture(MidiEditorRow *row)
{
    MidiController *midi = MidiController::instance();
    // Any learn button clicked during a learn cancels it, even when the
    // device has been closed since (a learn nobody can end would take the
    // next message of any device).
    if (learnHash != 0) {
        // Cancelling rebuilds the editors, so row must not be used after this call.
        cancelMidiLearn();
        return;
    }
    if (!midi->learnForTarget().isEmpty()) {
        // Not the panel's own learn: it ends without touching a record.
        midi->setLearnForTarget(QString());
        rebuildEditors();
        return;
    }
    if (!midi->hasOpenInput()) {
        AskUser::information(this, tr("Information"),
                             tr("The project does not have any activated MIDI input device. You can enable device "
                                "on 'Settings' tab."),
                             QMessageBox::Ok);
        return;
    }
    OperatedItem *item = currentOperatedItem();
    if (!row || !item)
        return;
    // Address and kinds are copied now, so that the learn can be completed for this operation even
    // if another one is selected by then.
    m_learnAddress = item->address();
    m_learnKinds = item->argKinds();
    learnHash = row->hash;
    midi->setLearnForTarget(m_learnAddress);
    // No need to put the old caption back by hand: stopMidiCapture rebuilds the editors, for a
    // finished learn and a cancelled one alike.
    row->learnButton->setText(tr("learn..."));
}

// Completes the learn of message hashItem for addr. When called through cancelMidiLearn, addr
// refers to m_learnAddress itself, which endMidiLearn empties, so addr must not be read after that
// call. hashItem is passed by value and survives it.
void OperateSystemForm::stopMidiCapture(const QString &addr, uint hashItem)
{
    MidiController *midi = MidiController::instance();
    // The panel's own learn, or a message that was learned as the learn
    // ended (the selection changed, the panel hid): the latter is completed
    // with its own address's argument kind, and any earlier assignment stays.
    const bool pending = learnHash != 0 && addr == m_learnAddress;
    QList<ControlArgKind> kinds;
    if (pending) {
        kinds = m_learnKinds;
    } else if (lot *node = nodeOfAddress(addr)) {
        // Safe to dereference, as nodeOfAddress returns only nodes with a live item. An address
        // not in the tree leaves kinds empty, and no defaults are applied.
        kinds = node->operatedItem->argKinds();
    }

    // A new assignment has no old record to take over. Equal hashes mean a cancel or the same
    // message learned again, where removal would delete the very record to keep. Example: with
    // learnHash 17 and message 42, record 42 takes the flags and range of 17, then 17 is removed.
    if (pending && learnHash != MidiEditorRow::NewAssignment && learnHash != hashItem) {
        // A group learned again with another message: the new one converts
        // as the old one did, and the old message no longer acts here.
        MidiAssignment old;
        if (midi->assignment(learnHash, &old)) {
            midi->updateAssignment(hashItem, [&old](MidiAssignment &q) {
                q.flags = old.flags;
                q.max = old.max;
                q.min = old.min;
                q.reservedA = old.reservedA;
            });
        }
        midi->removeAssignment(addr, learnHash);
    }
    if (pending)
        endMidiLearn();

    if (!kinds.isEmpty()) {
        const ControlArgKind kind = kinds.first();
        // Has to follow the takeover above, which assigns the flags as a whole and would wipe out
        // bits set earlier.
        midi->updateAssignment(hashItem, [kind](MidiAssignment &q) { applyKindDefaults(q, kind); });
    }
    refreshMidiIcons();
    rebuildEditors();
}

void OperateSystemForm::endMidiLearn()
{
    // Without this check, a learn target that was not set by the panel would be cleared as well.
    if (learnHash == 0)
        return;
    learnHash = 0;
    m_learnAddress.clear();
    m_learnKinds.clear();
    MidiController::instance()->setLearnForTarget(QString());
}

void OperateSystemForm::cancelMidiLearn()
{
    if (learnHash == 0)
        return;
    // The pending group's own hash: nothing moves, and that group's record
    // takes its kind's bits again.
    stopMidiCapture(m_learnAddress, learnHash);
}

// ------------------------------------------------------------------ edits

void OperateSystemForm::deleteMidiMap(MidiEditorRow *row)
{
    if (!row)
        return;
    // The item the row was built for comes first, since the selection may have moved on; the
    // current one is only the fallback.
    OperatedItem *item = row->operatedItem ? row->operatedItem.data() : currentOperatedItem();
    if (!item)
        return;
    MidiController *midi = MidiController::instance();
    if (row->hash == MidiEditorRow::NewAssignment)
        midi->clearAddress(item->address());
    else
        midi->removeAssignment(item->address(), row->hash);
    refreshMidiIcons();
    rebuildEditors();
}

lot *OperateSystemForm::nodeOfAddress(const QString &address) const
{
    lot *found = nullptr;
    findAddress(root, address, &found);
    return found;
}

// Brings the icon column in line with the stored assignments. It has to run after the controller
// was changed, because it asks for the assignments of each address afresh.
void OperateSystemForm::refreshMidiIcons()
{
    MidiController *midi = MidiController::instance();
    forEachOperation(root, [midi](lot *node) {
        QTreeWidgetItem *row = node->treeItem;
        if (!row)
            return;
        const bool assigned = !midi->assignmentsOf(node->operatedItem->address()).isEmpty();
        if (!assigned)
            row->setIcon(MidiColumn, QIcon());
        else if (row->icon(MidiColumn).isNull())
            row->setIcon(MidiColumn, QIcon(QPixmap(MidiIcon)));
    });
}

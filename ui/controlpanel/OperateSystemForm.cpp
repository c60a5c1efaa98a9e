/*
 * Shows the addresses that can be operated as a tree and lets the operator map keys and MIDI
 * messages to the selected one. generateTree splits the modules' addresses into nodes and rows; a
 * change of the current row runs currentChanged, which fills the address fields and has
 * showEditors build the editor rows. Those rows are plain records that clearEditors frees, after
 * ending a key capture or MIDI learn that may still refer to them. Rebuilds replace nodes and rows
 * alike, so the selection and the open branches are carried over by key. The panel also switches
 * MIDI inputs and follows the work context's OSC input port.
 */
#include "ui/controlpanel/OperateSystemForm.h"

#include "app/AskUser.h"
#include "app/LogCategory.h"
#include "app/UiFonts.h"
#include "app/WorkContext.h"
#include "control/ControlMutex.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "control/keys/KeysControlManager.h"
#include "control/midi/MidiController.h"
#include "control/midi/MidiDevice.h"
#include "ui/controlpanel/KeyEditorRow.h"
#include "ui/controlpanel/MidiEditorRow.h"
#include "ui/controlpanel/OperateSystemFormUi.h"
#include "ui/controlpanel/lot.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <initializer_list>

namespace {

const QString KeysIcon = QStringLiteral(":/img/images/keys16x16.png");
const QString MidiIcon = QStringLiteral(":/img/images/midi16x16.png");
// Column 0 holds the address segment and takes the remaining width. Column 1 shows the keyboard
// picture and also carries the row's node pointer in its display role, so its data must not be
// replaced by text.
constexpr int KeyColumn = 1;
constexpr int MidiColumn = 2;
constexpr int IconColumnWidth = 32;

// Null for a null row, and for a row whose column 1 holds no node pointer, so callers have to test
// the result.
lot *nodeOf(const QTreeWidgetItem *row)
{
    return row ? row->data(1, Qt::DisplayRole).value<lot *>() : nullptr;
}

// Goes to column 1 of the same row first, since the index handed over by a tree signal need not be
// of the column that holds the node.
lot *nodeOf(const QModelIndex &index)
{
    return index.sibling(index.row(), 1).data(Qt::DisplayRole).value<lot *>();
}

// Only an explicit Yes returns true; whatever else the box reports counts as a refusal.
bool askToGoOn(QWidget *parent, const QString &text)
{
    return AskUser::warning(parent, QStringLiteral("Warning"), text, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::NoButton)
           == QMessageBox::Yes;
}

} // namespace

OperateSystemForm::OperateSystemForm(WorkContext *context, QWidget *parent)
    : QWidget(parent)
    , context(context)
    , ui(new Ui::OperateSystemForm)
{
    qRegisterMetaType<lot *>("lot*");
    ui->setupUi(this);
    QTreeWidget *tree = ui->treeWidget;
    tree->header()->show();
    tree->sortByColumn(0, Qt::AscendingOrder);
    connect(tree, &QTreeWidget::currentItemChanged, this, &OperateSystemForm::currentChanged);
    // A change in the set of modules or maps that the controller reports rebuilds the whole tree,
    // which also ends a capture or learn in progress.
    connect(OperateSystemController::instance(), &OperateSystemController::systemChanged, this,
            &OperateSystemForm::generateTree);
    generateTree();
    tree->collapseAll();

    QHeaderView *header = tree->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The style's minimum, taken from the header font, is wider than a picture.
    header->setMinimumSectionSize(IconColumnWidth);
    for (int column : {KeyColumn, MidiColumn}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, IconColumnWidth);
    }
    header->hide();
    tree->addActions({ui->actionExpand_all, ui->actionCollapse_all, ui->actionClear_assignments,
                      ui->actionClear_assignments_Midi, ui->actionUse_assignments_only_here});
    const QString onlyHere = tr("Remove duplicate assignments for other addresses");
    ui->actionUse_assignments_only_here->setStatusTip(onlyHere);
    ui->actionUse_assignments_only_here_2->setStatusTip(onlyHere);

    fillMidiInputs();
    connect(ui->listWidgetMIDIInput, &QListWidget::itemClicked, this, &OperateSystemForm::midiInputActiveChanged);
    createClearMenu();
    ui->tabWidgetMain->setCurrentIndex(0);
    ui->tabWidgetMapItems->setCurrentIndex(0);

    followInputPort();
    connect(ui->spinBoxOSCInputPort, &QSpinBox::editingFinished, this, &OperateSystemForm::applyPortBox);
    connectWidgets();
    // Connected for the panel's life, not only while a learn is pending: the
    // controller reports a learned message from its input thread after it
    // lets go of its map, so a learn that ends meanwhile must still hear of
    // the message it stored (queued to this thread).
    connect(MidiController::instance(), &MidiController::learnNewItem, this, &OperateSystemForm::stopMidiCapture);
}

// The order matters. The tree's signals are cut first, so that emptying it cannot call back into a
// panel being taken down. The editors then end their capture or learn, the rows go before the
// nodes they point at, and ui goes last because the steps before it reach the tree through it.
OperateSystemForm::~OperateSystemForm()
{
    disconnect(ui->treeWidget, nullptr, this, nullptr);
    clearEditors();
    ui->treeWidget->clear();
    delete root;
    delete ui;
}

// The buttons, actions and tree signals, each to the slot named after it.
void OperateSystemForm::connectWidgets()
{
    connect(ui->pushButtonSaveApp, &QPushButton::clicked, this, &OperateSystemForm::on_pushButtonSaveApp_clicked);
    connect(ui->pushButtonLoadApp, &QPushButton::clicked, this, &OperateSystemForm::on_pushButtonLoadApp_clicked);
    connect(ui->pushButtonLoadDef, &QPushButton::clicked, this, &OperateSystemForm::on_pushButtonLoadDef_clicked);
    connect(ui->pushButtonMidiRefresh, &QPushButton::clicked, this,
            &OperateSystemForm::on_pushButtonMidiRefresh_clicked);
    connect(ui->actionCollapse_all, &QAction::triggered, this, &OperateSystemForm::on_actionCollapse_all_triggered);
    connect(ui->actionExpand_all, &QAction::triggered, this, &OperateSystemForm::on_actionExpand_all_triggered);
    connect(ui->actionClear_assignments, &QAction::triggered, this,
            &OperateSystemForm::on_actionClear_assignments_triggered);
    connect(ui->actionUse_assignments_only_here, &QAction::triggered, this,
            &OperateSystemForm::on_actionUse_assignments_only_here_triggered);
    connect(ui->actionClear_assignments_Midi, &QAction::triggered, this,
            &OperateSystemForm::on_actionClear_assignments_Midi_triggered);
    connect(ui->treeWidget, &QTreeWidget::expanded, this, &OperateSystemForm::on_treeWidget_expanded);
    connect(ui->treeWidget, &QTreeWidget::collapsed, this, &OperateSystemForm::on_treeWidget_collapsed);
}

// "Clear map...": no question asked; the tree shows the emptied maps at once.
void OperateSystemForm::createClearMenu()
{
    auto *menu = new QMenu(this);
    QAction *clearMidi = menu->addAction(tr("Clear MIDI mapping"));
    QAction *clearKeys = menu->addAction(tr("Clear Keyboard mapping"));
    QAction *clearAll = menu->addAction(tr("Clear All"));
    // In these three actions the map is emptied before the rebuild: generateTree reads the maps to
    // decide which rows get a picture, so the other order would leave the old pictures standing.
    connect(clearMidi, &QAction::triggered, this, [this] {
        MidiController::instance()->clearMap();
        generateTree();
    });
    connect(clearKeys, &QAction::triggered, this, [this] {
        KeysControlManager::instance()->clearMaps();
        generateTree();
    });
    connect(clearAll, &QAction::triggered, this, [this] {
        KeysControlManager::instance()->clearMaps();
        MidiController::instance()->clearMap();
        generateTree();
    });
    ui->toolButtonClear->setMenu(menu);
}

// ------------------------------------------------------------------ the tree

void OperateSystemForm::generateTree()
{
    QTreeWidget *tree = ui->treeWidget;
    const QList<OperateModule *> modules = OperateSystemController::instance()->modules();
    // The selected row is remembered by its key, because the row itself is deleted below; the new
    // row with the same key is selected at the end.
    const QString currentKey = tree->currentItem() ? tree->currentItem()->data(0, Qt::UserRole).toString() : QString();

    tree->setUpdatesEnabled(false);
    // The rows point at the old nodes: they go first.
    tree->clear();
    delete root;
    root = new lot;
    tree->setFont(UiFonts::normalFont());
    // The editors belong to the item selected before the rebuild. They come back only if the
    // remembered row is found again and selected.
    clearEditors();

    KeysControlManager *keys = KeysControlManager::instance();
    MidiController *midi = MidiController::instance();
    QTreeWidgetItem *reselect = nullptr;
    // Goes one segment down and labels the node reached with its depth and the full address being
    // added: "/a/b" gives "0_/a/b" for a and "1_/a/b" for b. A node passed again takes the later
    // address, so a branch ends up named after the last item below it. The same items in the same
    // order therefore give the same keys after a rebuild, which the selection and the open
    // branches depend on.
    auto step = [&](lot *node, const QString &segment, int depth, const QString &displayAddress) {
        lot *next = node->child(segment, tree);
        next->key = QStringLiteral("%1_%2").arg(depth).arg(displayAddress);
        if (next->treeItem) {
            next->treeItem->setData(0, Qt::UserRole, next->key);
            if (!currentKey.isEmpty() && next->key == currentKey)
                reselect = next->treeItem;
        }
        return next;
    };

    for (OperateModule *module : modules) {
        // Taken anew for each module and let go at the end of its turn, so the lock is not held
        // across the whole build. That is why each module has to be looked up again under its own
        // lock before it is touched.
        QMutexLocker locker(controlMutex());
        // The module may have gone since the list was copied.
        if (!OperateSystemController::instance()->modules().contains(module))
            continue;
        for (OperatedItem *item : module->operatedItems()) {
            const QString displayAddress = item->displayAddress();
            QString path = displayAddress;
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            lot *node = root;
            int depth = 0;
            // Cuts off one segment per turn: "a/b/c" steps to a at depth 0 and b at depth 1, and
            // leaves c for the step after the loop at depth 2. With "a/b/" nothing is left, so b
            // is the last node. A doubled slash puts the next one at position 0 and ends the loop:
            // "a//b" steps to a, and "/b" becomes one last segment.
            for (int slash = path.indexOf(QLatin1Char('/')); slash >= 1; slash = path.indexOf(QLatin1Char('/'))) {
                node = step(node, path.left(slash), depth, displayAddress);
                path.remove(0, slash + 1);
                ++depth;
            }
            if (!path.isEmpty())
                node = step(node, path, depth, displayAddress);
            // An address that is empty or only slashes has no segment and never leaves the root,
            // which must not be given an item.
            if (node == root)
                continue;
            // Only the node where the address ends gets the item. A branch passed on the way has
            // none unless another address ends there, and currentChanged shows such a row with
            // empty fields.
            node->operatedItem = item;
            node->module = module;
            QTreeWidgetItem *row = node->treeItem;
            if (!row)
                continue;
            // The tree is laid out by displayAddress(), but the assignments are looked up by
            // address(); using the display form here could miss them.
            const QString address = item->address();
            if (keys->keysByAddress().contains(address))
                row->setIcon(KeyColumn, IconStylizer::get(KeysIcon, 0)->icon);
            if (!midi->assignmentsOf(address).isEmpty())
                row->setIcon(MidiColumn, IconStylizer::get(MidiIcon, 0)->icon);
            // Bold sets the rows that can be operated apart from mere branches.
            row->setData(0, Qt::FontRole, UiFonts::boldFont());
        }
    }

    restoreExpansion();
    // Selecting comes after all items are attached, because it runs currentChanged at once, and
    // that reads the node's item and builds its editors.
    if (reselect)
        tree->setCurrentItem(reselect);
    tree->setUpdatesEnabled(true);
}

void OperateSystemForm::restoreExpansion()
{
    // The invalid index stands for the top level of the tree.
    restoreLevel(QModelIndex());
}

// The first row of this level whose key starts with a remembered one is
// expanded, and so on below it.
void OperateSystemForm::restoreLevel(const QModelIndex &parent)
{
    QAbstractItemModel *model = ui->treeWidget->model();
    if (model->rowCount(parent) == 0)
        return;
    const QModelIndex first = model->index(0, 0, parent);
    // A copy, because expand() below emits expanded, and on_treeWidget_expanded may append to
    // expandedKeys while this loop runs.
    const QStringList keys = expandedKeys;
    for (const QString &key : keys) {
        // The depth at the front of a key keeps rows remembered from other levels from matching
        // here: "1_/a/b" cannot match a top-level row, whose key starts with "0_".
        const QModelIndexList hits =
            model->match(first, Qt::UserRole, key, 1, Qt::MatchStartsWith | Qt::MatchWrap);
        if (hits.isEmpty())
            continue;
        ui->treeWidget->expand(hits.first());
        // Only rows found here are entered, so a row remembered below a collapsed parent stays
        // closed. The descent ends at a level without rows or without a match.
        restoreLevel(hits.first());
    }
}

// Keeps the key rather than the node, which the next rebuild deletes. The contains test matters
// because restoreLevel expands rows whose keys are already remembered.
void OperateSystemForm::on_treeWidget_expanded(const QModelIndex &index)
{
    const lot *node = nodeOf(index);
    if (node && !expandedKeys.contains(node->key))
        expandedKeys.append(node->key);
}

void OperateSystemForm::on_treeWidget_collapsed(const QModelIndex &index)
{
    if (const lot *node = nodeOf(index))
        expandedKeys.removeAll(node->key);
}

void OperateSystemForm::on_actionCollapse_all_triggered()
{
    ui->treeWidget->collapseAll();
}

void OperateSystemForm::on_actionExpand_all_triggered()
{
    ui->treeWidget->expandAll();
}

// The old editors go in every case. Without a current row the address fields are left alone; a row
// without an item empties them.
void OperateSystemForm::currentChanged(QTreeWidgetItem *current, QTreeWidgetItem *old)
{
    Q_UNUSED(old)
    clearEditors();
    if (!current)
        return;
    const lot *node = nodeOf(current);
    OperatedItem *item = node ? node->operatedItem.data() : nullptr;
    if (!item) {
        ui->lineEditAddress->clear();
        ui->comboBoxAliases->clear();
        ui->textEditDescription->clear();
        return;
    }
    ui->lineEditAddress->setText(item->address());
    ui->comboBoxAliases->clear();
    ui->comboBoxAliases->addItems(item->aliases());
    ui->textEditDescription->setText(item->displayDescription());
    showEditors(item);
}

// Null when no row is selected or the selected one is a branch without an item.
OperatedItem *OperateSystemForm::currentOperatedItem() const
{
    const lot *node = nodeOf(ui->treeWidget->currentItem());
    return node ? node->operatedItem.data() : nullptr;
}

// Changes the picture of the selected row alone, so that a single edit needs no generateTree; an
// empty path removes the picture.
void OperateSystemForm::setCurrentRowIcon(int column, const QString &path)
{
    QTreeWidgetItem *row = ui->treeWidget->currentItem();
    if (!row)
        return;
    row->setIcon(column, path.isEmpty() ? QIcon() : QIcon(QPixmap(path)));
}

// ------------------------------------------------------------------ editors

void OperateSystemForm::clearEditors()
{
    // A selection change or a rebuild frees the rows: a capture on one of
    // them ends first, or the keyboard would stay taken from the whole
    // program and the release would reach a freed row.
    endKeyCapture();
    for (KeyEditorRow *row : qAsConst(keyRows)) {
        auto drop = [this](QWidget *widget) {
            if (!widget)
                return;
            // A focused editor that is hidden reports its last edit: the row
            // record is gone by then.
            disconnect(widget, nullptr, this, nullptr);
            // Hidden now because the deletion waits for the event loop: until then the old widget
            // would be seen among its successors. The wait also keeps a widget alive whose own
            // signal led here.
            widget->hide();
            widget->deleteLater();
        };
        drop(row->keyButton);
        drop(row->deleteButton);
        drop(row->titleLabel);
        drop(row->valueLabel);
        drop(row->intEditor);
        drop(row->choiceEditor);
        drop(row->realEditor);
        drop(row->textEditor);
        drop(row->scopeEditor);
        // A layout does not own the widgets placed in it, so it is deleted apart from them.
        if (row->keyLine)
            row->keyLine->deleteLater();
        if (row->valueLine)
            row->valueLine->deleteLater();
        // Freed at once, which is possible only because the widgets no longer have a connection to
        // the panel that could bring this pointer back.
        delete row;
    }
    keyRows.clear();

    // The same for a MIDI learn: its group goes, so the learn ends with it.
    endMidiLearn();
    for (MidiEditorRow *row : qAsConst(midiRows)) {
        // Widgets a group does not have, such as the delete button of the one that learns a new
        // message, are null and skipped. The others are disconnected, hidden and deleted later, in
        // that order, for the same reasons as the key rows.
        for (QWidget *widget : std::initializer_list<QWidget *>{
                 row->learnButton, row->deleteButton, row->titleLabel, row->invertBox, row->normalizeBox,
                 row->toggleBox, row->minEditor, row->maxEditor, row->textEditor}) {
            if (!widget)
                continue;
            disconnect(widget, nullptr, this, nullptr);
            widget->hide();
            widget->deleteLater();
        }
        if (row->learnLine)
            row->learnLine->deleteLater();
        if (row->extraLine)
            row->extraLine->deleteLater();
        delete row;
    }
    midiRows.clear();
}

void OperateSystemForm::showEditors(OperatedItem *item)
{
    // Lets rebuildEditors hand over the selection untested; without an item no editors are built.
    if (!item)
        return;
    buildKeyEditors(item);
    buildMidiEditors(item);
}

// For a change of assignments while the selection stays: the editors are made anew, but the tree
// and the address fields are not touched.
void OperateSystemForm::rebuildEditors()
{
    clearEditors();
    showEditors(currentOperatedItem());
}

// ------------------------------------------------------------------ map buttons

void OperateSystemForm::on_pushButtonSaveApp_clicked()
{
    if (askToGoOn(this, tr("Are you sure you want to save the current map in the default Application settings?")))
        OperateSystemController::instance()->saveApplicationMaps();
}

void OperateSystemForm::on_pushButtonLoadApp_clicked()
{
    if (askToGoOn(this, tr("Are you sure you want to load the default map from the Application settings? The "
                           "project's map will be replaced.")))
        OperateSystemController::instance()->loadApplicationMaps();
}

void OperateSystemForm::on_pushButtonLoadDef_clicked()
{
    if (askToGoOn(this, tr("Are you sure you want to reset to factory map? The project's map will be replaced.")))
        OperateSystemController::instance()->loadFactoryMaps();
}

void OperateSystemForm::on_actionClear_assignments_Midi_triggered()
{
    OperatedItem *item = currentOperatedItem();
    if (!item)
        return;
    MidiController::instance()->clearAddress(item->address());
    // Taking the picture off directly leaves the tree, its selection and its open branches as they
    // are. The editors are rebuilt after the map was cleared, so they no longer show the removed
    // assignments.
    setCurrentRowIcon(MidiColumn, QString());
    rebuildEditors();
}

// ------------------------------------------------------------------ MIDI inputs

void OperateSystemForm::fillMidiInputs()
{
    QListWidget *list = ui->listWidgetMIDIInput;
    list->clear();
    const QMap<QString, MidiDevice *> inputs = MidiController::instance()->inputs();
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
        const MidiDevice *device = it.value();
        if (!device)
            continue;
        auto *entry = new QListWidgetItem(device->name(), list);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        // Taken from the device, not from the operator's last click: an input that was checked but
        // is not open shows unchecked after a refresh.
        entry->setCheckState(device->isOpen() ? Qt::Checked : Qt::Unchecked);
        entry->setSizeHint(QSize(100, 32));
        // The map's key, not the name shown, is what midiInputActiveChanged passes to the
        // controller.
        entry->setData(Qt::UserRole, it.key());
    }
}

// Runs on itemClicked, so the check marks that fillMidiInputs sets do not open or close anything.
// A click beside the check box also comes here and just applies the unchanged state again.
void OperateSystemForm::midiInputActiveChanged(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString alias = item->data(Qt::UserRole).toString();
    if (item->checkState() == Qt::Checked)
        MidiController::instance()->activateInput(alias);
    else if (item->checkState() == Qt::Unchecked)
        MidiController::instance()->deactivateInput(alias);
}

void OperateSystemForm::on_pushButtonMidiRefresh_clicked()
{
    // The list is filled from the controller's inputs, so they have to be enumerated first.
    MidiController::instance()->enumerateDevices();
    fillMidiInputs();
}

// ------------------------------------------------------------------ OSC port

OSCPort *OperateSystemForm::inputPort() const
{
    return context ? context->oscInputPort() : nullptr;
}

// The spin box follows the work context's port; without one (the main
// window is gone) it is disabled.
void OperateSystemForm::followInputPort()
{
    OSCPort *port = inputPort();
    // Connections are made only for a port not followed yet. This runs at each show, and
    // connecting again for the same port would update the box several times per change.
    if (port != m_followedPort.data()) {
        if (m_followedPort)
            disconnect(m_followedPort.data(), nullptr, this, nullptr);
        m_followedPort = port;
        if (port) {
            // The port is asked for again when the signal arrives, so the box shows the context's
            // port of that moment and nothing is read once the context has none.
            connect(port, &OSCPort::portChanged, this, [this] {
                if (OSCPort *current = inputPort())
                    ui->spinBoxOSCInputPort->setValue(current->port());
            });
            // Disables the box as soon as the port goes; the next show looks for another one
            // through followInputPort.
            connect(port, &QObject::destroyed, this, [this] {
                m_followedPort = nullptr;
                ui->spinBoxOSCInputPort->setEnabled(false);
            });
        }
    }
    ui->spinBoxOSCInputPort->setEnabled(port != nullptr);
    if (port)
        ui->spinBoxOSCInputPort->setValue(port->port());
}

// editingFinished also comes when the box merely loses the focus, so an unchanged number reaches
// setPort as well.
void OperateSystemForm::applyPortBox()
{
    OSCPort *port = inputPort();
    if (!port)
        return;
    const int value = ui->spinBoxOSCInputPort->value();
    // Port 0 would bind a port the system picks, which no sender knows; it
    // is refused as it is from a project or the settings.
    if (value <= 0) {
        qCWarning(lcMsg).noquote() << QStringLiteral("The OSC input port %1 is not a port number (1..65535)")
                                          .arg(value);
        // Puts the port in use back, so the box does not go on showing the refused number.
        ui->spinBoxOSCInputPort->setValue(port->port());
        return;
    }
    // The cast keeps 16 bits, so the number has to be 65535 at most: 65536 would turn into 0, past
    // the test above.
    port->setPort(quint16(value));
}

// ------------------------------------------------------------------ visibility

void OperateSystemForm::showEvent(QShowEvent *event)
{
    // The context's port may have been replaced or destroyed while the panel was hidden, so it is
    // looked up again before the box is seen.
    followInputPort();
    QWidget::showEvent(event);
}

void OperateSystemForm::hideEvent(QHideEvent *event)
{
    // A hidden panel cannot be told a key: the capture ends, or keyboard
    // control would stay off for the whole program.
    cancelKeyCapture();
    // Nor can it show a learned message: a learn still pending is cancelled,
    // or the next message of any device would be taken for it.
    cancelMidiLearn();
    QWidget::hideEvent(event);
}

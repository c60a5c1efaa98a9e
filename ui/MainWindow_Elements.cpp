// The Edit menu's one-shot commands on the project's items (rotate, group,
// lock, make equal, undo and redo, move up and down), the hide switch, the
// canvas background and the window's reactions to canvas edits and picks.
#include "ui/MainWindow.h"

#include "app/EditQuestion.h"
#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "sources/SelectedSlices.h"
#include "ui/HistoryBoundaries.h"
#include "ui/MainWindowForm.h"
#include "ui/ProjectExplorer.h"
#include "widgets/CannotActNote.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>

#include <functional>

namespace {


const char *const ImageFilter = "Images files (*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp *.svg *.ico *.tga "
                                "*.wbmp);;All files(*.*)";

void removeMember(MapPrimitive *group, int id)
{
    QList<int> members = group->linkedIds();
    members.removeAll(id);
    group->setLinkedIds(members);
}

// Appends id to the group's members and returns the new member count.
int appendMember(MapPrimitive *group, int id)
{
    QList<int> members = group->linkedIds();
    members.append(id);
    group->setLinkedIds(members);
    return members.size();
}

QStringList orderOf(Project *project)
{
    QStringList ids;
    for (MapPrimitive *item : project->orderedPrimitives())
        ids << QString::number(item->id());
    return ids;
}

} // namespace

// A key that no widget took. The keys of a disabled Project or Edit entry
// (the turn, flips and equalising of a locked current slice) would otherwise
// do nothing unseen.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence pressed(int(event->modifiers() & ~Qt::KeypadModifier) | event->key());
    std::function<QAction *(QMenu *)> disabledEntry = [&](QMenu *menu) -> QAction * {
        for (QAction *entry : menu->actions()) {
            if (QMenu *sub = entry->menu()) {
                if (QAction *found = disabledEntry(sub))
                    return found;
            } else if (!entry->isSeparator() && !entry->isEnabled() && !entry->shortcut().isEmpty() &&
                       entry->shortcut() == pressed) {
                return entry;
            }
        }
        return nullptr;
    };
    QAction *entry = disabledEntry(ui->menuProject);
    if (!entry)
        entry = disabledEntry(ui->menuEdit);
    if (!entry) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    const QString command = entry->text().remove(QLatin1Char('&'));
    MapPrimitive *current = m_project->currentPrimitive();
    if (current && current->isLocked())
        explainNoAction(tr("%1: \"%2\" is locked (Lock/Unlock, L, unlocks it).").arg(command, current->name()));
    else
        explainNoAction(tr("%1 is not available now.").arg(command));
    event->accept();
}

void MainWindow::explainNoAction(const QString &reason)
{
    tellCannotAct(this, reason);
}

// False, with the reason shown, when nothing is selected. A selection of
// locked items only is still worked through (the command records its undo
// state as always), but the operator learns why nothing moved.
bool MainWindow::haveSelectionFor(const QString &command, const QList<MapPrimitive *> &items)
{
    if (items.isEmpty()) {
        explainNoAction(tr("%1: no slice is selected.").arg(command));
        return false;
    }
    for (MapPrimitive *item : items) {
        if (!item->isLocked())
            return true;
    }
    explainNoAction(tr("%1: the selected slices are locked.").arg(command));
    return true;
}

bool MainWindow::itemsForEntry(const QString &command, QList<MapPrimitive *> *items, MapPrimitive **current)
{
    const SelectedSlices::KeptItems kept =
        m_menuKept ? m_menuKept->itemsForEntry() : SelectedSlices::KeptItems(m_context);
    if (kept.allGone()) {
        const QString text = SelectedSlices::noneLeftForCommandText(command);
        qCWarning(lcMsg).noquote() << text;
        explainNoAction(text);
        return false;
    }
    if (items)
        *items = kept.remaining(command);
    if (current)
        *current = kept.current(command);
    return true;
}

// Only the items that take corners (no groups).
static QList<MapPrimitive *> withCorners(const QList<MapPrimitive *> &items)
{
    QList<MapPrimitive *> out;
    for (MapPrimitive *item : items) {
        if (item->hasFlags(Element::MapPrimitiveFlag))
            out.append(item);
    }
    return out;
}

void MainWindow::wireElementCommands()
{
    connect(ui->actionCopy, &QAction::triggered, this, &MainWindow::copyToClipboard);
    connect(ui->actionPaste, &QAction::triggered, this, &MainWindow::pasteFromClipboard);
    connect(ui->actionMake_equal_IO, &QAction::triggered, this, &MainWindow::copyAreaTo);
    connect(ui->actionRotate_CC, &QAction::triggered, this, &MainWindow::rotateAreaC);
    connect(ui->actionRotate_CCW, &QAction::triggered, this, &MainWindow::rotateAreaCC);
    connect(ui->actionLock, &QAction::triggered, this, &MainWindow::lockChecked);
    connect(ui->actionUndo, &QAction::triggered, this, &MainWindow::undoAction);
    connect(ui->actionRedo, &QAction::triggered, this, &MainWindow::redoAction);
    connect(ui->actionMove_up, &QAction::triggered, this, &MainWindow::areaMoveUp);
    connect(ui->actionMove_down, &QAction::triggered, this, &MainWindow::areaMoveDown);
    connect(ui->actionImage_background, &QAction::toggled, this, &MainWindow::backgroundImageClick);
    connect(ui->actionAllow_to_drag_outside, &QAction::toggled, this, &MainWindow::allowOutSideChecked);
    // Group (on_actionInto_group_triggered) and the manual
    // (on_actionHelp_triggered) are connected by their names.
    if (m_canvas)
        connect(m_canvas, &Canvas::areaSelect, this, &MainWindow::areaSelectByCanvas);
    connect(m_context, &WorkContext::elementsChanged, this, &MainWindow::areaChangedByCanvas);
    // Each press and key of the user ends the undo step before it.
    new HistoryBoundaries(m_context, m_project, this);
}

// --- make equal, hide

void MainWindow::copyAreaTo()
{
    QList<MapPrimitive *> selected;
    if (!itemsForEntry(ui->actionMake_equal_IO->text(), &selected))
        return;
    selected = withCorners(selected);
    const bool inputMode = m_project->inputMode();
    haveSelectionFor(ui->actionMake_equal_IO->text(), selected);
    for (MapPrimitive *item : selected) {
        if (item->isLocked())
            continue;
        const int n = item->cornerCount() == 3 ? 6 : 8;
        const QList<Parameter *> &input = item->inputCornerParameters();
        const QList<Parameter *> &output = item->outputCornerParameters();
        const QList<Parameter *> &to = inputMode ? input : output;
        const QList<Parameter *> &from = inputMode ? output : input;
        // Corner editors hold the map coordinate as the fraction of their
        // pixel range.
        for (int k = 0; k < n && k < to.size() && k < from.size(); ++k)
            to[k]->setNormalizedValue(from[k]->normalizedValue());
    }
    HistoryStack::demandState();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

void MainWindow::hideChecked()
{
    const QList<MapPrimitive *> list = m_project->selectedPrimitives();
    if (list.isEmpty()) {
        if (MapPrimitive *current = m_project->currentPrimitive()) {
            current->setHideInRender(!current->hideInRender());
            emit current->hideInRenderChange();
        }
    } else {
        const bool hidden = !list.first()->hideInRender();
        for (MapPrimitive *item : list) {
            if (item->hideInRender() == hidden)
                continue;
            item->setHideInRender(hidden);
            emit item->hideInRenderChange();
        }
    }
    // The flag is stored with the item: without a state of its own an undo
    // would skip over it to the edit before.
    HistoryStack::demandState();
    if (m_explorer)
        m_explorer->doReinit();
    m_context->updateCanvas();
}

// --- rotate, group, lock

void MainWindow::rotateAreaC()
{
    QList<MapPrimitive *> list;
    if (!itemsForEntry(ui->actionRotate_CC->text(), &list))
        return;
    if (!haveSelectionFor(ui->actionRotate_CC->text(), list))
        return;
    for (MapPrimitive *item : list) {
        if (!item->isLocked())
            item->rotateCorners(+1);
    }
    HistoryStack::demandState();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

void MainWindow::rotateAreaCC()
{
    QList<MapPrimitive *> list;
    if (!itemsForEntry(ui->actionRotate_CCW->text(), &list))
        return;
    if (!haveSelectionFor(ui->actionRotate_CCW->text(), list))
        return;
    for (MapPrimitive *item : list) {
        if (!item->isLocked())
            item->rotateCorners(-1);
    }
    HistoryStack::demandState();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

// The selection goes into a new group standing where the first selected
// item stood (inside that item's group, just after it); the new group lists
// its members in the reverse order of the selection.
void MainWindow::on_actionInto_group_triggered()
{
    QList<MapPrimitive *> selected;
    if (!itemsForEntry(tr("Group"), &selected))
        return;
    if (selected.isEmpty()) {
        explainNoAction(tr("Group: no slice is selected."));
        return;
    }
    // An item goes with its group when both are selected.
    QList<MapPrimitive *> list;
    for (MapPrimitive *item : selected) {
        MapPrimitive *parent = item->parentGroup();
        if (!parent || !selected.contains(parent))
            list.append(item);
    }

    auto *group = new GroupPrimitives(m_context);
    // The whole command is one undo state, taken at its end: a state of the
    // new group still empty would be one more step back for the user.
    const bool wasSuspended = m_project->historySuspended();
    m_project->setHistorySuspended(true);
    m_project->addPrimitive(group);
    m_project->setHistorySuspended(wasSuspended);
    MapPrimitive *first = list.first();
    if (MapPrimitive *outer = first->parentGroup()) {
        const int count = appendMember(outer, group->id());
        group->setParentId(outer->id());
        group->setOrder(count * 100);
    }
    group->setOrder(first->order() + 1);

    for (int i = list.size() - 1; i >= 0; --i) {
        MapPrimitive *item = list.at(i);
        if (MapPrimitive *old = item->parentGroup()) {
            removeMember(old, item->id());
            item->setParentId(-1);
            old->renumberLinked();
        }
        const int count = appendMember(group, item->id());
        item->setParentId(group->id());
        item->setOrder(count * 100);
        item->invalidateGeometry();
    }
    group->renumberLinked();
    group->invalidateGeometry();
    m_project->reorder();
    HistoryStack::demandState();
    if (m_explorer)
        m_explorer->clearItems();
    emit m_project->projectChanged();
}

void MainWindow::lockChecked(bool)
{
    QList<MapPrimitive *> list;
    MapPrimitive *current = nullptr;
    if (!itemsForEntry(tr("Lock/Unlock"), &list, &current))
        return;
    bool locked = false;
    if (list.isEmpty()) {
        if (!current) {
            explainNoAction(tr("Lock/Unlock: no slice is selected."));
            return;
        }
        locked = !current->isLocked();
        current->setLockedWithLinked(locked);
    } else {
        locked = !list.first()->isLocked();
        for (MapPrimitive *item : list)
            item->setLockedWithLinked(locked);
    }
    // Stored with the item, like the hide flag.
    HistoryStack::demandState();
    applyLockState(locked);
    if (m_explorer)
        m_explorer->doReinit();
    m_context->toolsFocusChanged();
    m_context->updateCanvas();
}

void MainWindow::applyLockState(bool locked)
{
    if (m_explorer)
        m_explorer->updateRemoveButton(locked);
    if (!m_project->currentPrimitive())
        return;
    for (QAction *action : {ui->actionRotate_CC, ui->actionRotate_CCW, ui->actionMake_equal_IO,
                            ui->actionFlip_Horizontal, ui->actionFlip_Vertical})
        action->setEnabled(!locked);
}

// --- history

void MainWindow::undoAction()
{
    stepHistory(false);
}

void MainWindow::redoAction()
{
    stepHistory(true);
}

// One step of the project's history. The project ignores the step without
// a current item or during a drag, and the history answers its first or
// newest state again at either end: each of these is told to the operator.
void MainWindow::stepHistory(bool forward)
{
    if (EditQuestion::refuses(forward ? tr("Redo") : tr("Undo")))
        return;
    // The key may come right after an edit, before the history has stored
    // it (the editor's demand is queued, the state may wait in the fold):
    // stored first, so that the step goes over exactly that edit.
    if (m_project->currentPrimitive())
        m_project->settleHistory();
    const HistoryStack *history = ProjectHistory::stackOf(m_project);
    const int before = history ? history->currentPoint() : -1;
    // A state still pending (settling stores it unless a gesture runs) is
    // the newest edit: stepping back drops it even when the current point stays.
    const bool pending = history && history->hasPending();
    bool restored = false;
    const QMetaObject::Connection watch =
        connect(m_project, &Project::historyRestored, this, [&restored] { restored = true; });
    if (forward)
        m_project->redo();
    else
        m_project->undo();
    disconnect(watch);
    m_context->toolsFocusChanged();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();

    const QString command = forward ? tr("Redo") : tr("Undo");
    if (!restored && !m_project->currentPrimitive())
        explainNoAction(tr("%1: select an item of the project first.").arg(command));
    else if (!restored && m_project->gestureInProgress())
        explainNoAction(tr("%1: finish the drag on the canvas first.").arg(command));
    else if (!restored || !history || (history->currentPoint() == before && !(pending && !forward)))
        explainNoAction(forward ? tr("Nothing to redo.") : tr("Nothing to undo."));
}

void MainWindow::on_actionHelp_triggered()
{
    openUserManual();
}

// --- view and order

void MainWindow::backgroundImageClick(bool checked)
{
    if (!m_canvas)
        return;
    if (!checked) {
        m_canvas->setBackgroundImage(QString());
        m_context->updateCanvas();
        return;
    }
    activateWindow();
    // The project's own picture path only picks the folder to start in.
    const QString folder = QFileInfo(m_project->backgroundImagePath()).path();
    const QString path = askOpenFileName(this, tr("Open image file..."), folder, QString::fromLatin1(ImageFilter));
    if (path.isEmpty())
        return;
    m_canvas->setBackgroundImage(path);
    m_context->updateCanvas();
    if (!m_canvas->backgroundTexture()) {
        // Nothing is drawn: the entry goes back to unchecked, and says why.
        const QSignalBlocker quiet(ui->actionImage_background);
        ui->actionImage_background->setChecked(false);
        explainNoAction(tr("The picture %1 could not be read.").arg(QDir::toNativeSeparators(path)));
    }
}

void MainWindow::allowOutSideChecked(bool check)
{
    m_project->setOption(Project::AllowOutside, check);
}

void MainWindow::areaMoveUp()
{
    moveCurrent(true);
}

void MainWindow::areaMoveDown()
{
    moveCurrent(false);
}

void MainWindow::moveCurrent(bool up)
{
    MapPrimitive *current = nullptr;
    if (!itemsForEntry(up ? ui->actionMove_up->text() : ui->actionMove_down->text(), nullptr, &current))
        return;
    const QStringList before = orderOf(m_project);
    if (up)
        m_project->moveUp(current ? current->id() : -1);
    else
        m_project->moveDown(current ? current->id() : -1);
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();

    const QString command = up ? ui->actionMove_up->text() : ui->actionMove_down->text();
    if (!current)
        explainNoAction(tr("%1: no slice is selected.").arg(command));
    else if (orderOf(m_project) == before)
        explainNoAction(up ? tr("%1: \"%2\" is already in front.").arg(command, current->name())
                           : tr("%1: \"%2\" is already at the back.").arg(command, current->name()));
}

// --- canvas reactions

void MainWindow::areaChangedByCanvas(QVector<Element *>)
{
    // Refused while a press holds a gesture open: the drag's state is taken
    // once, at its release. During a tool's gesture of several clicks (a
    // warp line being placed) the project takes no state, which would hold
    // its half, but marks itself changed: the state follows at its end.
    HistoryStack::demandState();
}

void MainWindow::areaSelectByCanvas(int areaIndex)
{
    if (m_explorer)
        m_explorer->selectById(areaIndex);
}

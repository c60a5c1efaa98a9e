// The Edit menu's one-shot commands on the project's items (rotate, group,
// lock, make equal, undo and redo, move up and down), the hide switch, the
// canvas background and the window's reactions to canvas edits and picks.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "ui/MainWindowForm.h"
#include "ui/ProjectExplorer.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStatusBar>

namespace {

constexpr int BackgroundMessageMs = 8000;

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

} // namespace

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
}

// --- make equal, hide

void MainWindow::copyAreaTo()
{
    const bool inputMode = m_project->inputMode();
    for (MapPrimitive *item : m_project->selectedMapPrimitives()) {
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
    const QList<MapPrimitive *> list = m_project->selectedPrimitives();
    if (list.isEmpty())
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
    const QList<MapPrimitive *> list = m_project->selectedPrimitives();
    if (list.isEmpty())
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
    const QList<MapPrimitive *> selected = m_project->selectedPrimitives();
    if (selected.isEmpty())
        return;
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
    const QList<MapPrimitive *> list = m_project->selectedPrimitives();
    bool locked = false;
    if (list.isEmpty()) {
        MapPrimitive *current = m_project->currentPrimitive();
        if (!current)
            return;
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
    m_project->undo();
    m_context->toolsFocusChanged();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

void MainWindow::redoAction()
{
    m_project->redo();
    m_context->toolsFocusChanged();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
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
        ui->statusBar->showMessage(tr("The picture %1 could not be read.").arg(QDir::toNativeSeparators(path)),
                                   BackgroundMessageMs);
    }
}

void MainWindow::allowOutSideChecked(bool check)
{
    m_project->setOption(Project::AllowOutside, check);
}

void MainWindow::areaMoveUp()
{
    MapPrimitive *current = m_project->currentPrimitive();
    m_project->moveUp(current ? current->id() : -1);
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

void MainWindow::areaMoveDown()
{
    MapPrimitive *current = m_project->currentPrimitive();
    m_project->moveDown(current ? current->id() : -1);
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

// --- canvas reactions

void MainWindow::areaChangedByCanvas(QVector<Element *>)
{
    HistoryStack::demandState();
}

void MainWindow::areaSelectByCanvas(int areaIndex)
{
    if (m_explorer)
        m_explorer->selectById(areaIndex);
}

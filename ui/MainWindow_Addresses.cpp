// The window's own control addresses: ending the program (with a restart or
// a power-off of the computer when asked), the canvas and view switches, the
// current item's lock and hide, selection steps, undo and redo and debug
// logging. Each drives the form's action where there is one, so keys, menus
// and OSC do the same thing.
#include "ui/MainWindow.h"

#include "app/KorboApplication.h"
#include "app/LogCategory.h"
#include "app/Logging.h"
#include "app/WorkContext.h"
#include "control/OperatedItem.h"
#include "editor/Canvas.h"
#include "editor/ProjectItemControl.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "platform/media/MediaDecoder.h"
#include "ui/MainWindowForm.h"
#include "ui/ProjectExplorer.h"

#include <QAction>
#include <QDebug>
#include <QPointer>
#include <QStatusBar>

void MainWindow::registerWindowAddresses()
{
    // Each closes the window now without the exit question; one that cannot
    // close it now (the window is asking whether to close) leaves nothing
    // behind for a later close.
    const QPointer<MainWindow> self(this);
    auto endProgram = [self](KorboApplication::EndRequest request) {
        return [self, request](const QVariantList &) {
            if (!self)
                return;
            if (KorboApplication *app = KorboApplication::instance())
                app->endWithoutConfirmation(self.data(), request);
            else
                self->close();
        };
    };
    addOperatedItem(QStringLiteral("/korbo/system/restartserver"), {}, endProgram(KorboApplication::EndRequest::Restart),
                    QStringLiteral("Close KORBO immediately and restart computer. Unsaved data will be lost."));
    addOperatedItem(QStringLiteral("/korbo/system/shutdownserver"), {}, endProgram(KorboApplication::EndRequest::PowerOff),
                    QStringLiteral("Close KORBO immediately and shoutdown computer. Unsaved data will be lost."));
    addOperatedItem(QStringLiteral("/korbo/system/exit"), {}, endProgram(KorboApplication::EndRequest::Quit),
                    QStringLiteral("Close KORBO immediately. Unsaved data will be lost."));

    const QString pattern = QStringLiteral("/korbo/%1");
    auto trigger = [](QAction *action) {
        return [action](const QVariantList &) { action->activate(QAction::Trigger); };
    };
    // An item that triggers the action; with a value, the value is the
    // action's checked state and its triggered signal the change notice.
    auto actionItem = [&](const char *suffix, QAction *action, bool withValue) {
        OperatedItem *item = addOperatedItem(pattern.arg(QLatin1String(suffix)), {}, trigger(action), QString());
        if (withValue && item) {
            item->setGetter([action](const QString &) { return QVariant(action->isChecked()); });
            connect(action, &QAction::triggered, item, &OperatedItem::changing);
        }
    };
    actionItem("canvas/showlabel", ui->actionShowLabels, false);
    actionItem("canvas/showslicecontent", ui->actionShowSliceContent, false);
    actionItem("canvas/resetzoom", ui->actionZoomReset, false);
    actionItem("canvas/zoomin", ui->actionZoom_In, false);
    actionItem("canvas/zoomout", ui->actionZoom_Out, false);
    actionItem("view/highlight", ui->actionContrast_edge_mode, true);
    actionItem("view/showmouse", ui->actionShow_mouse_cursor, true);
    actionItem("view/showvertices", ui->actionShow_vertices, true);
    actionItem("view/showgrid", ui->actionShow_grid, true);
    actionItem("view/showinfo", ui->actionShowInfo, true);
    actionItem("project/elementcurrent/lock", ui->actionLock, false);
    addOperatedItem(pattern.arg(QLatin1String("project/elementcurrent/hide")), {},
                    [this](const QVariantList &) { hideChecked(); }, QString());

    OperatedItem *showMode = addOperatedItem(pattern.arg(QLatin1String("view/showmode")), {},
                                             [this](const QVariantList &) {
                                                 qCDebug(lcMsg) << "to show mode trigger";
                                                 ui->actionLiveMode->activate(QAction::Trigger);
                                             },
                                             QString());
    showMode->setGetter([this](const QString &) { return QVariant(ui->actionLiveMode->isChecked()); });
    connect(ui->actionLiveMode, &QAction::triggered, showMode, &OperatedItem::changing);

    OperatedItem *adjPattern = addOperatedItem(
        pattern.arg(QLatin1String("view/pattern")), {ControlArgKind::Integer},
        [this](const QVariantList &args) {
            if (args.isEmpty())
                return;
            QAction *patterns[] = {ui->actionPattern_0, ui->actionPattern_1, ui->actionPattern_2,
                                   ui->actionPattern_3, ui->actionPattern_4};
            const int n = args.first().toInt();
            if (n >= 0 && n < 5)
                patterns[n]->activate(QAction::Trigger);
        },
        QString());
    adjPattern->setGetter([this](const QString &) { return QVariant(uint(m_project->adjustmentPattern())); });
    connect(m_project, &Project::adjPatternChanged, adjPattern, &OperatedItem::changing);

    // The canvas gives the items their selected flags back from its points
    // when the current item changes: the points of items a paste, a box or
    // the explorer selected would select them again next to the one named.
    // The named item is then the only one selected, with its flag and its
    // points, as a click on it leaves it.
    auto onlyCurrentSelected = [this] {
        if (!m_canvas)
            return;
        m_canvas->clearSelection();
        m_project->selectCurrentOnly();
        if (MapPrimitive *current = m_project->currentPrimitive())
            m_canvas->syncPointSelection({current});
    };
    // The index names the item at that place of the display order as the
    // message arrives (its id, from the explorer's roster of the project as
    // it stands then): an item deleted or moved before the work runs must
    // not hand the selection to its neighbour. The named item gone by then
    // gets nothing, and the log says so.
    const QString selectAddress = pattern.arg(QLatin1String("project/select"));
    ProjectItemControl *roster = m_explorer ? m_explorer->itemControl() : nullptr;
    OperatedItem *select = addOperatedItem(selectAddress, {ControlArgKind::Integer}, OperatedItem::Work(), QString());
    select->setBoundWork(
        [roster](const QVector<QVariant> &args) {
            if (!roster || args.isEmpty())
                return QVariant();
            return QVariant(roster->itemIdAt(0, args.first().toInt()));
        },
        [this, onlyCurrentSelected, selectAddress](const QVariant &bound, const QVariantList &args) {
            if (args.isEmpty())
                return;
            int index = args.first().toInt();
            if (bound.isValid()) {
                const int id = bound.toInt();
                // No item held the index when it came: out of range, which
                // only announces the current item again.
                index = -1;
                if (id != ProjectItemControl::NoItemId) {
                    MapPrimitive *named = m_project->primitiveById(id);
                    index = named ? m_project->orderedPrimitives(false).indexOf(named) : -1;
                    if (index < 0) {
                        qCWarning(lcMsg).noquote()
                            << QStringLiteral("%1: not run, the item it named is gone.").arg(selectAddress);
                        return;
                    }
                }
            }
            const bool inRange = index >= 0 && index < m_project->orderedPrimitives(false).size();
            m_project->selectByIndex(index);
            // An index out of range changes nothing.
            if (inRange)
                onlyCurrentSelected();
        });
    // A selection is a command: a later one never takes its place, neither
    // in the queue nor behind a question, ahead of what came between.
    select->setRunsEachMessage(true);
    select->setGetter([this](const QString &) { return QVariant(m_project->currentPrimitiveIndex()); });
    connect(m_project, &Project::currentPrimitiveChanged, select, &OperatedItem::changing);

    addOperatedItem(pattern.arg(QLatin1String("project/selectnext")), {},
                    [this, onlyCurrentSelected](const QVariantList &) {
                        qDebug() << "selectnext";
                        m_project->selectNext();
                        onlyCurrentSelected();
                    },
                    QString());
    addOperatedItem(pattern.arg(QLatin1String("project/selectprevious")), {},
                    [this, onlyCurrentSelected](const QVariantList &) {
                        qDebug() << "selectprevious";
                        m_project->selectPrevious();
                        onlyCurrentSelected();
                    },
                    QString());
    // In show mode the operator's edits are not to be undone by a stray key.
    addOperatedItem(pattern.arg(QLatin1String("project/undo")), {},
                    [this](const QVariantList &) {
                        if (!m_project->option(Project::LiveMode))
                            ui->actionUndo->activate(QAction::Trigger);
                    },
                    QString());
    addOperatedItem(pattern.arg(QLatin1String("project/redo")), {},
                    [this](const QVariantList &) {
                        if (!m_project->option(Project::LiveMode))
                            ui->actionRedo->activate(QAction::Trigger);
                    },
                    QString());
    addOperatedItem(pattern.arg(QLatin1String("debugmode")), {},
                    [this](const QVariantList &) {
                        Logging::instance()->setDebugMode();
                        qputenv("QTAV_LOG_LEVEL", "5");
                        // The media layer's libraries follow the same switch.
                        setMediaLibraryDebugLog();
                        qDebug() << "Debug mode logging ON";
                        statusBar()->showMessage(tr("Debug mode loggins is ON"), 3000);
                    },
                    QString());
}

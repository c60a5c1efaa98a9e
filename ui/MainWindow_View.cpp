// The View, Edit and Settings switches that live in the project (what the
// canvas and the outputs draw, how editing behaves, the show mode and the
// adjustment patterns), the canvas zoom, the auto-start options, the two
// flips of the input corners, the output settings dialog and the window's
// reactions to the output size and the network state.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "network/KorboNetworkController.h"
#include "ui/MainWindowForm.h"
#include "ui/OutputSettingsDialog.h"
#include "widgets/HelpLabel.h"

#include <QAction>
#include <QDebug>
#include <QStatusBar>

namespace {

// In show mode the canvas shows only its show-mode notice and the outputs
// draw no overlay or pattern: a view switch changes nothing that can be
// seen until show mode ends, so it says so.
void noteShowMode(const Project *project, MainWindow *window)
{
    if (project->option(Project::LiveMode))
        window->explainNoAction(MainWindow::tr("Show mode is on: the canvas, the overlays and the patterns show the "
                                               "change when it is turned off (Ctrl+B)."));
}

} // namespace

void MainWindow::wireViewCommands()
{
    // Switches whose only effect is the project's flag and a repaint: the
    // canvas, the render engine and the tools read the flags themselves.
    const struct
    {
        QAction *action;
        Project::Option flag;
    } drawFlags[] = {
        {ui->actionContrast_edge_mode, Project::HighlightSlices},
        {ui->actionShow_mouse_cursor, Project::ShowMouse},
        {ui->actionShow_vertices, Project::ShowVertices},
        {ui->actionShow_grid, Project::ShowGrid},
        {ui->actionShowInfo, Project::ShowInfo},
        {ui->actionShowLabels, Project::ShowLabels},
        {ui->actionShowSliceContent, Project::ShowSliceContent},
    };
    for (const auto &entry : drawFlags) {
        QAction *action = entry.action;
        const Project::Option flag = entry.flag;
        connect(action, &QAction::triggered, this, [this, action, flag] {
            m_project->setOption(flag, action->isChecked());
            m_context->updateCanvas();
            noteShowMode(m_project, this);
        });
    }
    connect(ui->actionSync_IO_edit, &QAction::triggered, this,
            [this] { m_project->setSyncIOEdit(ui->actionSync_IO_edit->isChecked()); });
    // The project announces a change of the show mode itself, and only a
    // change; the repaint is asked for in every case.
    connect(ui->actionLiveMode, &QAction::triggered, this, [this] {
        m_project->setOption(Project::LiveMode, ui->actionLiveMode->isChecked());
        m_context->updateCanvas();
    });
    QAction *patterns[] = {ui->actionPattern_0, ui->actionPattern_1, ui->actionPattern_2, ui->actionPattern_3,
                           ui->actionPattern_4};
    for (int n = 0; n < 5; ++n)
        connect(patterns[n], &QAction::triggered, this, [this, n] { showPattern(n); });

    connect(ui->actionGuide1_2, &QAction::toggled, this, &MainWindow::part2RulesChecked);
    connect(ui->actionGuide1_3, &QAction::toggled, this, &MainWindow::part3RulesChecked);
    connect(ui->actionGuide1_4, &QAction::toggled, this, &MainWindow::part4RulesChecked);
    connect(ui->actionSolo_edit, &QAction::toggled, this, &MainWindow::soloEditChecked);
    connect(ui->actionLock_aspect_ration, &QAction::toggled, this, &MainWindow::lockAspectRatioToggle);
    connect(ui->actionZoom_In, &QAction::triggered, this, &MainWindow::zoomIn);
    connect(ui->actionZoom_Out, &QAction::triggered, this, &MainWindow::zoomOut);
    connect(ui->actionZoomReset, &QAction::triggered, this, &MainWindow::zoomNormal);

    // --- auto-start options
    connect(ui->actionSetAutoLoading, &QAction::triggered, this, [this] {
        // A project made new or restored from an autosave copy has no file
        // of its own to load at the next start.
        const QString stored = m_project->storedFileName();
        const bool ownFile = !m_project->untitled() && !stored.isEmpty() &&
                             !stored.endsWith(QLatin1String(".autosave"), Qt::CaseInsensitive);
        if (ownFile) {
            QMap<QString, QString> &parameters = m_context->startParameters();
            if (ui->actionSetAutoLoading->isChecked())
                parameters.insert(QStringLiteral("AUTOLOAD"), m_project->loadedFileName());
            else
                parameters.remove(QStringLiteral("AUTOLOAD"));
        }
        saveWindowState();
    });
    connect(ui->actionResetAutoLoad, &QAction::triggered, this, [this] {
        m_context->startParameters().remove(QStringLiteral("AUTOLOAD"));
        saveWindowState();
    });
    connect(ui->actionStartMedia, &QAction::triggered, this, [this] {
        m_context->startParameters().insert(QStringLiteral("AUTOSTART"), ui->actionStartMedia->isChecked()
                                                                             ? QStringLiteral("1")
                                                                             : QStringLiteral("0"));
        saveWindowState();
    });

    connect(ui->actionOutSettings, &QAction::triggered, this, &MainWindow::openOutputSettings);
    connect(ui->actionFlip_Horizontal, &QAction::triggered, this, &MainWindow::flipHorizontal);
    connect(ui->actionFlip_Vertical, &QAction::triggered, this, &MainWindow::flipVertical);

    // --- reactions
    connect(m_project, &Project::targetSizeChanged, this, &MainWindow::initOutputQuickPositioning,
            Qt::QueuedConnection);
    connect(m_project, &Project::targetSizeChanged, m_context, &WorkContext::updateCanvas, Qt::QueuedConnection);
    connect(KorboNetworkController::instance(), &KorboNetworkController::networkChanged, this, [this] {
        if (auto *label = qobject_cast<HelpLabel *>(m_snapshotsLabel))
            label->setHelpText(KorboNetworkController::instance()->isEnabled() ? QStringLiteral("NET CLIENTS")
                                                                                : QStringLiteral("SNAPSHOTS"));
    }, Qt::QueuedConnection);
}

void MainWindow::showPattern(int pattern)
{
    m_project->setAdjustmentPattern(pattern);
    m_context->updateCanvas();
    noteShowMode(m_project, this);
}

void MainWindow::part2RulesChecked(bool check)
{
    m_project->setOption(Project::GuideHalves, check);
    m_context->updateCanvas();
    noteShowMode(m_project, this);
}

void MainWindow::part3RulesChecked(bool check)
{
    m_project->setOption(Project::GuideThirds, check);
    m_context->updateCanvas();
    noteShowMode(m_project, this);
}

void MainWindow::part4RulesChecked(bool check)
{
    m_project->setOption(Project::GuideQuarters, check);
    m_context->updateCanvas();
    noteShowMode(m_project, this);
}

void MainWindow::soloEditChecked(bool check)
{
    m_project->setOption(Project::SoloEdit, check);
    m_context->toolsFocusChanged();
    m_context->updateCanvas();
}

void MainWindow::readonlyChecked(bool check)
{
    m_project->setReadOnly(check);
}

void MainWindow::lockAspectRatioToggle(bool b)
{
    Q_UNUSED(b);
    if (m_canvas)
        m_canvas->setKeepAspect(ui->actionLock_aspect_ration->isChecked());
}

void MainWindow::zoomIn()
{
    if (m_canvas)
        m_canvas->zoom(1.0, false, false);
    noteShowMode(m_project, this);
}

void MainWindow::zoomOut()
{
    if (m_canvas)
        m_canvas->zoom(-1.0, false, false);
    noteShowMode(m_project, this);
}

void MainWindow::zoomNormal()
{
    if (m_canvas)
        m_canvas->zoomNormal();
    noteShowMode(m_project, this);
}

void MainWindow::flipHorizontal()
{
    flipSelection(false);
}

void MainWindow::flipVertical()
{
    flipSelection(true);
}

// Mirrors the input corners of every selected slice and group that is not
// locked; one undo state for the whole command.
void MainWindow::flipSelection(bool vertical)
{
    QList<MapPrimitive *> selected;
    if (!itemsForEntry(vertical ? ui->actionFlip_Vertical->text() : ui->actionFlip_Horizontal->text(), &selected))
        return;
    // Groups take no corners.
    for (int i = selected.size() - 1; i >= 0; --i) {
        if (!selected.at(i)->hasFlags(Element::MapPrimitiveFlag))
            selected.removeAt(i);
    }
    haveSelectionFor(vertical ? ui->actionFlip_Vertical->text() : ui->actionFlip_Horizontal->text(), selected);
    for (MapPrimitive *item : selected) {
        if (item->isLocked())
            continue;
        const QList<Parameter *> &corners = item->inputCornerParameters();
        const int count = item->cornerCount() == 3 ? 3 : 4;
        if (corners.size() < count * 2)
            continue;
        QPointF old[4];
        for (int i = 0; i < count; ++i)
            old[i] = QPointF(corners[2 * i]->toDouble(), corners[2 * i + 1]->toDouble());
        if (count == 4) {
            if (vertical)
                item->setInputCornerPoints(old[3], old[2], old[1], old[0]);
            else
                item->setInputCornerPoints(old[1], old[0], old[3], old[2]);
        } else if (vertical) {
            item->setInputCornerPoints(QPointF(old[0].x(), 1.0 - old[0].y()), QPointF(old[1].x(), 1.0 - old[1].y()),
                                       QPointF(old[2].x(), 1.0 - old[2].y()), QPointF(0, 0));
        } else {
            item->setInputCornerPoints(old[1], old[0], old[2], QPointF(0, 0));
        }
    }
    HistoryStack::demandState();
    m_context->refreshCanvas();
}

void MainWindow::openOutputSettings()
{
    activateWindow();
    OutputSettingsForm dialog(m_context, this);
    dialog.exec();
}

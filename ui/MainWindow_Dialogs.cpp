// The New menu's grids, the performance settings, the feedback form and the
// maker's web pages.
#include "ui/MainWindow.h"

#include "app/AskUser.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "editor/CanvasPointCache.h"
#include "model/Project.h"
#include "services/AboutWindow.h"
#include "services/BugReportForm.h"
#include "services/UpdaterSupport.h"
#include "ui/MainWindowForm.h"
#include "widgets/CustomGridForm.h"
#include "widgets/PerfSettingsForm.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>
#include <QUrl>

namespace {

// More slices stall the editor and the output; the radial dialog can ask for
// up to 64 x 32.
constexpr int MaxGridSlices = 1024;

// Grids under ten cells are few enough to draw at a lower mesh quality.
int smallFlag(int columns, int rows)
{
    return columns * rows < 10 ? 1 : 0;
}

} // namespace

void MainWindow::wireDialogCommands()
{
    connect(ui->actionWith_1x2, &QAction::triggered, this, &MainWindow::newGrid1x2);
    connect(ui->action3dImport, &QAction::triggered, this, &MainWindow::import3dAction);
    connect(ui->actionImgExport, &QAction::triggered, this, &MainWindow::importSVGAction);
    connect(ui->actionWith_1x3, &QAction::triggered, this, &MainWindow::newGrid1x3);
    connect(ui->actionWith_2x2, &QAction::triggered, this, &MainWindow::newGrid2x2);
    connect(ui->actionWith_custom_grid, &QAction::triggered, this, &MainWindow::newCustomGrid);
    connect(ui->actionWith_radial_grid, &QAction::triggered, this, &MainWindow::newCustomRadGrid);
    connect(ui->actionPerformance, &QAction::triggered, this, [this] {
        activateWindow();
        PerfSettingsForm form(this, m_context);
        form.exec();
    });
    // The timings of the canvas, the output and the QML sources, and the
    // graphics adapters; refreshed by the activity timer while it shows.
    connect(ui->actionPerformanceStatistics, &QAction::triggered, m_context, &WorkContext::showTechInfo);
    connect(ui->actionSite, &QAction::triggered, this,
            [this] { openMakerPage(QString::fromLatin1(UpdaterSupport::homePageKey)); });
    connect(ui->actionOpenYouTube, &QAction::triggered, this,
            [this] { openMakerPage(QString::fromLatin1(UpdaterSupport::videoChannelKey)); });
}

void MainWindow::openMakerPage(const QString &settingKey)
{
    const QString page = SettingsStore::instance()->value(settingKey).toString().trimmed();
    const QUrl url(page);
    if (page.isEmpty() || !url.isValid()) {
        explainNoAction(tr("The web page is not configured (setting %1).").arg(settingKey));
        return;
    }
    if (!QDesktopServices::openUrl(url))
        explainNoAction(tr("No web browser could open %1.").arg(url.toString()));
}

void MainWindow::on_actionSend_report_triggered()
{
    auto *form = new BugReportForm(this);
    form->exec();
    // Deleted later: an upload still running ends with the form.
    form->deleteLater();
}

void MainWindow::on_actionAbout_triggered()
{
    if (!m_aboutWindow)
        m_aboutWindow = new AboutWindow(this);
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void MainWindow::newGrid1x2()
{
    m_project->generateGrid(2, 1, 1);
}

void MainWindow::newGrid1x3()
{
    m_project->generateGrid(3, 1, 1);
    resetCanvasAfterGrid();
}

void MainWindow::newGrid2x2()
{
    m_project->generateGrid(2, 2, 1);
}

void MainWindow::newCustomGrid()
{
    activateWindow();
    CustomGridForm form(this);
    form.setPalette(palette());
    form.label_3->setText(tr("Total max. 1024 slices"));
    if (form.exec() != QDialog::Accepted)
        return;
    const int columns = form.spinX->value();
    const int rows = form.spinY->value();
    m_project->generateGrid(columns, rows, smallFlag(columns, rows));
}

void MainWindow::newCustomRadGrid()
{
    activateWindow();
    CustomGridForm form(this);
    form.setPalette(palette());
    form.label->setText(tr("sectors:"));
    form.label_2->setText(tr("rings:"));
    form.label_3->setText(tr("Total max. 1024 slices"));
    form.spinX->setRange(4, 64);
    form.spinY->setRange(1, 32);
    // The dialog comes back with its values until the grid fits or the
    // operator cancels.
    while (form.exec() == QDialog::Accepted) {
        const int sectors = form.spinX->value();
        const int rings = form.spinY->value();
        if (sectors * rings <= MaxGridSlices) {
            m_project->generateRadialGrid(sectors, rings);
            resetCanvasAfterGrid();
            if (m_canvas)
                m_canvas->refresh();
            m_context->toolsFocusChanged();
            return;
        }
        AskUser::Request request;
        request.icon = QMessageBox::Warning;
        request.parent = this;
        request.title = tr("Error");
        request.text = tr("The total number of slices more than 1024.");
        request.buttons = QMessageBox::Retry;
        request.defaultButton = QMessageBox::Cancel;
        // Closing the box answers Retry too: it is the only button.
        request.escapeButton = QMessageBox::Retry;
        AskUser::ask(request);
    }
}

// The old project's points are gone: the canvas forgets their entries,
// selection, hover and current point before it builds the new map's cache.
void MainWindow::resetCanvasAfterGrid()
{
    if (!m_canvas)
        return;
    CanvasPointCache &cache = m_canvas->cache();
    cache.clearEntries();
    cache.selection.clear();
    cache.updateHighlights();
    cache.hoverList.clear();
    cache.currentPoint.entry = 0;
    cache.currentPoint.point = 0;
    cache.updateSelectedFlags();
    cache.updateHighlights();
    m_canvas->rebuildCache(m_project->inputMode());
}

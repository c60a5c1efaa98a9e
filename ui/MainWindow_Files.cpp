// The Project menu's file commands and the window's part in every project
// load, whoever starts it: the output loop and OSC input stay quiet while
// the project is replaced; afterwards the outputs the project remembers come
// back, the actions follow it and the title shows its file.
#include "ui/MainWindow.h"
#include "ui/ProjectOutputs.h"

#include "app/AppInfo.h"
#include "app/EditQuestion.h"
#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "editor/Canvas.h"
#include "editor/tools/ToolsController.h"
#include "model/ActionReason.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/Project.h"
#include "network/KorboNetworkController.h"
#include "render/AreaDestination.h"
#include "render/DisplayDestination.h"
#include "render/NDIDestination.h"
#include "render/SpoutDestination.h"
#include "render/VSyncBasedClockController.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTimer>

namespace {

const char *const ProjectFilter = "KORBO 2 files (*.kbo);;All files(*.*)";
const char *const ProjectOnlyFilter = "KORBO 2 files (*.kbo)";
constexpr int AutoStartDelayMs = 500;
// A load that shows a dialog of its own is looked at again this often.
constexpr int LoadCheckMs = 100;
// projectLoadingComplete before the canvas context exists tries again.
constexpr int GlWaitMs = 20;

} // namespace

// The entries this window answers besides those connected by name.
void MainWindow::wireFileAndOutputCommands()
{
    connect(&m_activityTimer, &QTimer::timeout, this, &MainWindow::ActivityTimerCallback);
    connect(ui->actionWith_one_quad, &QAction::triggered, this, &MainWindow::newEmpty);
    connect(ui->actionLaunchObserver, &QAction::triggered, this, [this] { launchObserver(QStringLiteral("show")); });

    connect(ui->actionOutputNone, &QAction::triggered, this, [this] { setCurrentDestination(nullptr, true); });
    connect(ui->actionOutputDisplay, &QAction::triggered, this, [this] {
        if (m_displayDestination)
            setCurrentDestination(m_displayDestination, true);
    });
    connect(ui->actionNDIDest, &QAction::triggered, this,
            [this](bool checked) { setSecondaryDestination(checked, m_ndiDestination, true); });
    connect(ui->actionSpoutDst, &QAction::triggered, this,
            [this](bool checked) { setSecondaryDestination(checked, m_spoutDestination, true); });
    if (m_displayDestination) {
        // The operator closed the output window: no current output.
        connect(m_displayDestination, &AreaDestination::deactivated, this,
                [this] { setCurrentDestination(nullptr, true); });
    }

    // A refused file leaves the open project as it was: the output and the
    // OSC input go on before its notice shows, and act while it is open.
    connect(m_project, &Project::loadRefused, this, &MainWindow::endLoadQuiet);

    // The port the network announces follows the OSC input port.
    if (m_oscPort) {
        connect(m_oscPort, &OSCPort::portChanged, this, [this] {
            if (m_oscPort)
                KorboNetworkController::instance()->setOscPort(m_oscPort->port());
        });
    }
}

namespace {

// The project commands open no dialog of their own behind a window that
// holds the project (a key typed into it, a key map's command).
bool refusedWhileHeld(const QAction *action)
{
    QString command = action->text();
    command.remove(QLatin1Char('&'));
    return EditQuestion::refusesReplacing(command);
}

} // namespace

void MainWindow::on_actionLoad_triggered()
{
    if (refusedWhileHeld(ui->actionLoad))
        return;
    activateWindow();
    QString selected = QString::fromLatin1(ProjectOnlyFilter);
    const QString path = askOpenFileName(this, tr("Open KORBO 2 project..."), m_project->loadedFileName(),
                                         tr(ProjectFilter), &selected);
    if (path.isEmpty())
        return;
    // A refused file leaves the open project as it was; the quiet of the
    // load has ended already (loadRefused), unless the load was refused
    // before it began.
    if (!m_project->loadFromFile(path, true))
        endLoadQuiet();
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

void MainWindow::on_actionSave_triggered()
{
    if (refusedWhileHeld(ui->actionSave))
        return;
    const QString path = m_project->loadedFileName();
    const QFileInfo info(path);
    if (m_project->untitled() || path.isEmpty() || !info.exists() || !info.isWritable() || !info.isFile()) {
        on_actionSave_As_triggered();
        return;
    }
    writeProject(path);
}

void MainWindow::on_actionSave_As_triggered()
{
    if (refusedWhileHeld(ui->actionSave_As))
        return;
    activateWindow();
    QString name = askSaveFileName(this, tr("Save KORBO 2 project..."), m_project->loadedFileName(), tr(ProjectFilter));
    if (name.isEmpty())
        return;
    if (!name.endsWith(QLatin1String(".kbo"), Qt::CaseInsensitive))
        name += QLatin1String(".kbo");
    writeProject(name);
}

// The outputs store their state in the project first. A failed save is
// reported by the project and leaves it unsaved.
bool MainWindow::writeProject(const QString &path)
{
    QFile file(path);
    recordOutputsBeforeWrite(*this, *m_context);
    const bool saved = m_project->saveToDevice(&file, true);
    // A new folder under the same name leaves the caption as it was.
    refreshWindowTitle();
    // A project saved for the first time has a file to load at start now.
    if (saved)
        fetchProjectStates();
    return saved;
}

void MainWindow::newEmpty()
{
    if (refusedWhileHeld(ui->actionWith_one_quad))
        return;
    m_project->newDefault();
}

void MainWindow::startedLoadingNewProject()
{
    m_loadQuiet = true;
    // Returns once the loop has parked: no frame renders the old project
    // while it is replaced.
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->pause();
    if (m_oscPort)
        m_oscPort->setSuspended(true);
    // A load that fails ends without newProjectLoaded, whoever started it.
    QTimer::singleShot(0, this, &MainWindow::checkLoadEnded);
}

void MainWindow::checkLoadEnded()
{
    if (!m_loadQuiet)
        return;
    // Still reading, or asking the user something on the way.
    if ((m_project && m_project->busy()) || QApplication::activeModalWidget()) {
        QTimer::singleShot(LoadCheckMs, this, &MainWindow::checkLoadEnded);
        return;
    }
    qCDebug(lcMsg) << "The project load ended without a new project";
    endLoadQuiet();
}

void MainWindow::endLoadQuiet()
{
    if (!m_loadQuiet)
        return;
    m_loadQuiet = false;
    if (m_oscPort)
        m_oscPort->setSuspended(false);
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->resume();
}

void MainWindow::projectLoadingComplete()
{
    if (!m_context->isGlReady()) {
        QTimer::singleShot(GlWaitMs, this, &MainWindow::projectLoadingComplete);
        return;
    }
    fetchProjectStates();
    refreshWindowTitle();
    if (m_canvas) {
        m_canvas->setAnimateMapSwitch(true);
        if (ToolsController *tools = m_context->toolsController())
            tools->selectMoveTool(true);
        m_canvas->zoomNormal();
        m_canvas->setAnimateMapSwitch(false);
    }
    restoreProjectOutputs();
    ui->stackedWidget->setCurrentIndex(1);
    m_openDisplayOnLoad = false;
    m_secondFlag = false;
    restoreExtraOutputs();
    // A project that named no output keeps the one that is open; the save
    // and the autosave copy record it. Not recorded here: a project body a
    // slave takes from its master would then make the next body reload the
    // slave's own output from the master's values.

    m_loadQuiet = false;
    if (m_oscPort)
        m_oscPort->setSuspended(false);
    createObserverMemory();
    // The loop paused by the load runs again once the sources are loaded.
    m_started = false;
    QTimer::singleShot(AutoStartDelayMs, this, &MainWindow::autoStart);
    m_context->updatePreview();
}

void MainWindow::autoStart()
{
    if (m_sourcesFactory && m_sourcesFactory->isLoading()) {
        if (!m_autoStartWaiting) {
            m_autoStartWaiting = true;
            connect(m_sourcesFactory, &SourcesFactory::loadFinished, this, &MainWindow::autoStart,
                    Qt::QueuedConnection);
        }
        return;
    }
    if (m_autoStartWaiting) {
        m_autoStartWaiting = false;
        disconnect(m_sourcesFactory, &SourcesFactory::loadFinished, this, &MainWindow::autoStart);
    }
    qCDebug(lcMsg) << "MainWindow::autoStart()";
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->resume();
    m_started = true;
    if (m_context->startParameters().value(QStringLiteral("AUTOSTART")) != QLatin1String("1") || !m_project)
        return;
    const QList<Area *> slices = m_project->areas(false);
    for (Area *slice : slices) {
        if (AreaSource *source = slice->source())
            source->start(ActionReason::Operator);
    }
}

// The project's caption is its file's base name; the title shows the file
// and its folder, so a project with a file of its own is shown by its path.
void MainWindow::refreshWindowTitle()
{
    if (!m_project)
        return;
    updateWindowTitle(m_project->untitled() ? m_project->caption() : m_project->loadedFileName());
}

void MainWindow::updateWindowTitle(const QString &path)
{
    const QString edition = QString::fromLatin1(AppInfo::editionName);
    const QString unified = QDir::fromNativeSeparators(path);
    const int slash = unified.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        setWindowTitle(edition + QStringLiteral(" - ") + unified);
        return;
    }
    const QString file = unified.mid(slash + 1);
    QString folder = unified.left(slash);
    const QString home = QDir::homePath();
    if (!home.isEmpty() && folder.startsWith(home))
        folder.replace(home, QStringLiteral("~"));
    setWindowTitle(edition + QStringLiteral(" - ") + file + QStringLiteral(" [ ") + folder + QStringLiteral(" ]"));
}

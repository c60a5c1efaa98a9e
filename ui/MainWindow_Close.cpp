// Closing the window: the questions before it, what stops before the event
// loop ends, and the order in which the destructor takes the program apart.
#include "ui/MainWindow.h"
#include "ui/ProjectOutputs.h"

#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "app/KorboApplication.h"
#include "app/LogCategory.h"
#include "app/Logging.h"
#include "control/ControlWorkQueue.h"
#include "editor/guide/GuideOverlay.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "editor/Canvas.h"
#include "model/Project.h"
#include "network/KorboNetworkController.h"
#include "platform/DisplayLoss.h"
#include "render/AreaDestination.h"
#include "render/MasterRender.h"
#include "render/ProjectOutputLink.h"
#include "render/VSyncBasedClockController.h"
#include "render/agent/AgentDestination.h"
#include "sources/FactoryAgentBindings.h"
#include "model/SourceHost.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"
#include "widgets/ButtonWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSaveFile>
#include <QSharedMemory>

namespace {

const char *const ProjectFilter = "KORBO 2 files (*.kbo);;All files(*.*)";
// How long the end after the display's loss waits for the output loop.
constexpr int LostDisplayStopMs = 5000;

bool closesWithoutQuestions()
{
    const KorboApplication *app = KorboApplication::instance();
    return app && app->closesWithoutQuestions();
}

} // namespace

void MainWindow::closeEvent(QCloseEvent *event)
{
    qCDebug(lcMsg) << "KORBO 2 close is requested";
    // A close that finds the display gone is the end after its loss.
    DisplayLoss::endIfLost();
    // Whatever ends the program (the window's close, the system's signal,
    // the desk's exit), what the desk asked before it comes first, as it
    // would before the operator's own key: the exit question sees those
    // values, and an end without a question keeps them. Inside the desk's
    // own exit, what it asked before has run already.
    ControlWorkQueue::runArrivedBefore();
    const bool unasked = closesWithoutQuestions();
    if (!unasked && !confirmExit()) {
        event->ignore();
        return;
    }
    if (KorboApplication *app = KorboApplication::instance())
        app->closeGoesAhead();
    if (unasked) {
        // The desk's input ends here; what its port received before runs,
        // and then the backup holds it.
        if (m_oscPort)
            m_oscPort->stop();
        ControlWorkQueue::runArrivedBefore();
        keepBackupOfUnsavedWork();
    }
    saveWindowState();
    m_context->setClosing();
    m_activityTimer.stop();
    delete m_guide;
    m_guide = nullptr;
    m_context->doSuspendGUI();
    if (m_oscPort)
        m_oscPort->stop();
    if (AreaDestination *current = m_context->currentDestination())
        current->deactivate();
    const QList<AreaDestination *> extras = m_context->outputDestinations();
    for (AreaDestination *extra : extras)
        extra->deactivate();
    if (m_sourcesFactory)
        m_sourcesFactory->unloadSources();
    QMainWindow::closeEvent(event);
    event->accept();
    QCoreApplication::quit();
}

// An end that asked nothing saved nothing: the work since the last save is
// in its backup alone, which a normal end removes. It stays for the next
// start or open to offer, holding the newest work: what the history still
// held back (the last values of a stream, a drag) is written into it first.
void MainWindow::keepBackupOfUnsavedWork()
{
    if (!m_project)
        return;
    m_project->settleBackup();
    if (m_project->saved() || m_project->autosaveFileName().isEmpty())
        return;
    qCDebug(lcMsg).noquote() << "The program ends without saving the project: its backup stays:"
                             << m_project->autosaveFileName();
    m_project->setAutosaveFileName(QString());
}

// A logout ends the X server: the display is gone, nothing can be shown or
// asked any more, and the process ends as soon as this returns (called on
// the GUI thread, from inside Qt's own end or at the next pass of the event
// loop). Nothing here waits for the window system, and nothing of it
// depends on a thread that still talks to the display: the platform layer
// noted the loss before calling here, so the output loop draws no more
// frames and presents none. The project is in memory: its backup is
// written first, so that a crash of a thread still inside a call to the
// dead display finds it there. Then the desk's work that arrived runs and
// the backup takes it in; only then do the threads that draw stop.
void MainWindow::endForLostDisplay()
{
    qCDebug(lcMsg) << "The connection to the display is lost: KORBO 2 ends without a question";
    m_context->setEndRequested();
    m_activityTimer.stop();
    if (m_project)
        m_project->settleBackup();
    if (m_oscPort)
        m_oscPort->stop();
    ControlWorkQueue::runWaiting();
    keepBackupOfUnsavedWork();
    flushGlobalLog();
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance()) {
        if (!loop->stopLoopWithin(LostDisplayStopMs))
            qCWarning(lcMsg) << "The output loop did not stop in time";
    }
    if (m_agentDestination)
        m_agentDestination->stopCommunication();
    qCDebug(lcMsg) << "KORBO 2 exit.";
    flushGlobalLog();
}

bool MainWindow::confirmExit()
{
    if (!m_project)
        return true;
    if (isAgentMode()) {
        // The plug-in reopens this file next time: a failed save keeps the
        // window open.
        recordOutputsBeforeWrite(*this, *m_context);
        QSaveFile file(agentProjectPath());
        return m_project->saveToDevice(&file, false);
    }

    const bool slave = m_project->isNetworkEnabled() && !m_project->isNetworkMaster();
    if (m_project->saved() || slave) {
        AreaDestination *current = m_context->currentDestination();
        const KorboNetworkController *network = KorboNetworkController::instance();
        const bool onAir = (current && current->isActive()) || !m_context->outputDestinations().isEmpty()
            || m_project->option(Project::LiveMode) || (network->isEnabled() && network->isMaster());
        if (!onAir)
            return true;
        AskUser::Request request;
        request.icon = QMessageBox::Warning;
        request.parent = this;
        request.title = tr("Warning");
        request.text = tr("Seems that you on the air. Do you really want to exit?");
        request.buttons = QMessageBox::Yes | QMessageBox::Cancel;
        request.defaultButton = QMessageBox::Cancel;
        request.escapeButton = QMessageBox::Cancel;
        request.stayOnTop = true;
        return AskUser::ask(request) == QMessageBox::Yes;
    }

    activateWindow();
    AskUser::Request request;
    request.icon = QMessageBox::Warning;
    request.parent = this;
    request.title = tr("Warning");
    request.text = tr("Do you want to save the project?");
    request.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Cancel;
    request.escapeButton = QMessageBox::Cancel;
    request.stayOnTop = true;
    switch (AskUser::ask(request)) {
    case QMessageBox::Save: {
        QString name = askSaveFileName(this, tr("Save KORBO 2 project"), m_project->loadedFileName(),
                                       tr(ProjectFilter));
        if (name.isEmpty())
            return false;
        if (!name.endsWith(QLatin1String(".kbo"), Qt::CaseInsensitive))
            name += QLatin1String(".kbo");
        // A failed save was reported by the project; the window stays.
        return writeProject(name);
    }
    case QMessageBox::Discard:
        // Declined: the project's backup (also one its work was restored
        // from) goes with the project at this normal end.
        return true;
    default:
        return false;
    }
}

// Threads stop before the objects they use go: the agent stream, the output
// loop and its destinations, then the project and its sources, the canvas
// and the OSC port.
MainWindow::~MainWindow()
{
    qCDebug(lcMsg) << "MainWindow destructing...";
    m_activityTimer.stop();
    delete m_observerMemory;
    m_observerMemory = nullptr;
    removeRunningHooks();

    // The agents thread and the render loop end here (bounded waits); the
    // loop ends before the project it renders is deleted.
    shutDownOutputs();
    if (m_oscPort)
        m_oscPort->stop();

    if (MasterRender *render = m_context->canvasRender()) {
        m_context->toCanvasGLContext();
        m_context->setCanvasRender(nullptr);
        delete render;
    }

    // The project gives its sources back to the factory, so it goes first.
    m_context->setProject(static_cast<Project *>(nullptr));
    delete m_project;
    m_project = nullptr;
    m_context->setSourcesFactory(nullptr);
    SourceHost::uninstall(m_context, m_sourcesFactory);
    delete m_sourcesFactory;
    m_sourcesFactory = nullptr;
    if (m_canvas) {
        m_context->setCanvas(nullptr);
        delete m_canvas;
        m_canvas = nullptr;
    }
    delete m_existingSourcesMenu;
    delete ui;
    ui = nullptr;
    m_context->setOscInputPort(nullptr);
    delete m_oscPort;
    m_oscPort = nullptr;
    if (m_context->mainWindow() == this)
        m_context->setMainWindow(nullptr);
    if (m_context->fpsLabel() == m_fpsButton)
        m_context->setFpsLabel(nullptr);
    clearInstance();
    qCDebug(lcMsg) << "Main form destroyed";
}

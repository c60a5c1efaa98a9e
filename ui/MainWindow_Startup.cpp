#include "ui/MainWindow.h"

#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/keys/KeysControlManager.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/AreaSource.h"
#include "model/Project.h"
#include "model/ProjectAutosave.h"
#include "model/ProjectValueWatch.h"
#include "render/DisplayDestination.h"
#include "render/MasterRender.h"
#include "render/NDIDestination.h"
#include "render/ProjectOutputLink.h"
#include "render/ProjectRenderScene.h"
#include "render/SpoutDestination.h"
#include "render/VSyncBasedClockController.h"
#include "render/agent/AgentDestination.h"
#include "render/agent/AgentSceneView.h"
#include "sources/FactoryAgentBindings.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"
#include "widgets/AreaIconEngine.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

// Runs once the canvas's GL widget has its context: the canvas compositor,
// the output render loop and its window (not for an agent), the outputs' GL
// state; 300 ms later the rest of the start-up.
void MainWindow::initializeGLContext(QOpenGLContext *context)
{
    if (m_glInitialised || !context)
        return;
    m_glInitialised = true;
    if (AreaIconEngine *icons = m_context->iconEngine())
        icons->initializeGL();
    m_context->toCanvasGLContext();
    createCanvasRender(context);
    connect(m_project, &Project::targetSizeChanged, this, &MainWindow::initOutputInfo, Qt::QueuedConnection);
    if (!isAgentMode())
        createOutputLoop();

    m_context->toCanvasGLContext();
    if (QOpenGLContext *current = QOpenGLContext::currentContext()) {
        const auto *version = reinterpret_cast<const char *>(current->functions()->glGetString(GL_VERSION));
        qCDebug(lcMsg).noquote() << "OpenGL version: " << QString::fromLatin1(version ? version : "")
                                 << " profile:" << int(current->format().profile());
    }

    if (m_displayDestination)
        m_displayDestination->initializeGL(context);
    if (m_spoutDestination)
        m_spoutDestination->initializeGL(context);
    if (m_agentDestination)
        m_agentDestination->initializeGL(context);
    m_context->setGlReady(true);

    QTimer::singleShot(StartDelayMs, this, &MainWindow::initComplete);
}

void MainWindow::createCanvasRender(QOpenGLContext *context)
{
    auto *scene = new ProjectRenderScene(m_project, m_canvas);
    auto *render = new MasterRender(scene, m_canvas);
    render->initializeGL(context, MasterRender::OpenGLWidget, m_canvas->glCanvas());
    m_context->setCanvasRender(render);
    QObject::connect(render, &QObject::destroyed, m_context, [context = m_context, render] {
        if (context->canvasRender() == render)
            context->setCanvasRender(nullptr);
    });
}

void MainWindow::createOutputLoop()
{
    VSyncBasedClockController *loop = ensureClockController(m_context);
    loop->setProjectLink(m_outputLink.get());
    loop->createWindow();
    connect(loop, &VSyncBasedClockController::outputRefreshRateChanged, this, &MainWindow::initOutputInfo);
}

void MainWindow::initComplete()
{
    if (m_initComplete)
        return;
    // The system asked the program to end before the start was complete:
    // no start project, no backup offer, nothing started that the close
    // would have to stop again.
    if (m_context->endRequested()) {
        qCDebug(lcMsg) << "Start-up left undone: the program is ending";
        return;
    }
    // Only a question asked in the middle of an edit holds the start (the
    // code that asked still holds the project it changes). A menu, a notice
    // or a settings window open now holds nothing of it: the start project,
    // the output --opendisplay opens and the OSC input come up behind it.
    if (EditQuestion::isOpen()) {
        QTimer::singleShot(StartDelayMs, this, &MainWindow::initComplete);
        return;
    }
    {
        // A start file refused with a notice: the new project takes its
        // place and the start goes on before the notice shows, so that OSC
        // acts on that project while it is open.
        const QMetaObject::Connection refused =
            connect(m_project, &Project::loadRefused, this, &MainWindow::startLoadRefused);
        const EditQuestion::ProgramReplacing starting;
        loadStartProject();
        disconnect(refused);
    }
    finishStart();
}

// The file the start was to load (a start file, a chosen backup) was
// refused: the project is still the empty one of the constructor, with no
// history and no backup. It becomes the new project a start without a file
// makes, so that undo and the backup work from the first edit and
// --opendisplay opens the output, and the start goes on. Runs once.
void MainWindow::startLoadRefused()
{
    if (m_initComplete || m_context->endRequested())
        return;
    qCDebug(lcMsg) << "The start's project was refused: a new project takes its place";
    m_project->newDefault();
    finishStart();
}

// The rest of the start, once the start project is in or refused.
void MainWindow::finishStart()
{
    if (m_initComplete)
        return;
    // Ended while a question of the start was open (the backup offer, the
    // backup question, the refusal's notice): nothing is started that the
    // end would only have to stop again.
    if (m_context->endRequested()) {
        qCDebug(lcMsg) << "Start-up left undone: the program is ending";
        return;
    }
    // A start file that could not be read leaves no load to end the quiet.
    m_oscPort->setSuspended(false);
    initInputsOutputs();
    m_initComplete = true;
    fetchProjectStates();
    // The window's own addresses exist before the port listens; those of
    // the start project's items come with their rebuild, and a message for
    // one of them waits for it.
    registerControlAddresses();
    // What the start itself wrote into a saved or new project (the
    // program's key map, MIDI settings and input port, the output that
    // --opendisplay opened) is the project as it starts, not an edit: an
    // untouched project stays saved and leaves no backup to offer at the
    // next start. The desk's first message comes after this.
    if (m_project->saved()) {
        if (ProjectValueWatch *watch = ProjectValueWatch::of(m_project))
            watch->resetBaseline();
    }
    m_oscPort->start();
    if (m_agentDestination && isAgentMode()) {
        m_agentDestination->startCommunication();
        // The agent's frames come from canvas passes; the first one goes now.
        m_context->updateCanvas();
    }
    m_activityTimer.start();
    if (!isAgentMode())
        requestFirstFrame();
}

// The file from the command line or the auto-load entry; an agent's own
// project (made on its first start); else a backup of an unsaved project
// the user picks, or a new project.
void MainWindow::loadStartProject()
{
    if (!m_startFile.isEmpty() && QFileInfo(m_startFile).isFile()) {
        if (!m_project->loadFromFile(m_startFile, false))
            startLoadRefused();
        return;
    }
    if (isAgentMode()) {
        m_project->newDefault();
        QSaveFile file(m_startFile);
        if (!m_project->saveToDevice(&file, false))
            qCWarning(lcMsg).noquote() << "The agent project could not be saved:" << m_startFile;
        return;
    }
    if (ProjectAutosave::offerAutosaveRestore(m_project))
        return;
    // Restored nothing. A chosen backup that was refused has its new
    // project already; an end asked for while the offer was open (which
    // closed it) makes none.
    if (!m_initComplete && !m_context->endRequested())
        m_project->newDefault();
}

void MainWindow::requestFirstFrame()
{
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
}

// The Source and Destination entries for the mode the program runs in.
void MainWindow::initInputsOutputs()
{
    if (m_inputsOutputsReady)
        return;
    m_inputsOutputsReady = true;
    ui->actionInputKinect->setVisible(false);
    for (QAction *hidden : {ui->actionDestPixelDevices, ui->actionOutputMultiDisplay, ui->actionOutputSyphon})
        hidden->setVisible(false);
    ui->menuSyphon->menuAction()->setVisible(false);

    if (isAgentMode()) {
        for (QAction *external : {ui->actionOutputFFGL, ui->actionInputFFGL}) {
            external->setVisible(true);
            external->setCheckable(true);
            external->setChecked(true);
            external->setEnabled(false);
        }
        for (QAction *hidden : {ui->actionOutputNone, ui->actionOutputDisplay, ui->actionNDIDest, ui->actionSpoutDst,
                                ui->actionShowInfo, ui->actionInputNone, ui->actionInputImage, ui->actionInputMovie,
                                ui->actionVideoSystem, ui->actionSourceColor})
            hidden->setVisible(false);
        for (QMenu *hidden : {ui->menuSpout, ui->menuNDI, ui->menuQMLsketchMenu, ui->menuCaptureDevices})
            hidden->menuAction()->setVisible(false);
        return;
    }

    ui->actionOutputFFGL->setVisible(false);
    ui->actionInputFFGL->setVisible(false);
    ui->actionOutputNone->setVisible(true);
    ui->actionOutputNone->setCheckable(true);
    ui->actionOutputDisplay->setCheckable(true);
    m_outputGroup = new QActionGroup(this);
    m_outputGroup->setExclusive(true);
    m_outputGroup->addAction(ui->actionOutputNone);
    m_outputGroup->addAction(ui->actionOutputDisplay);
    ui->actionNDIDest->setVisible(true);
    if (m_spoutDestination) {
        const QSettings spout(QStringLiteral("Leading Edge"), QStringLiteral("Spout"));
        const bool dx9 = spout.value(QStringLiteral("DX9"), false).toBool();
        ui->actionSpoutDst->setCheckable(true);
        ui->menuSpout->setTitle(QStringLiteral("Spout2 BETA ") + (dx9 ? QStringLiteral("[DX9]") : QStringLiteral("[DX11]")));
        ui->actionSpoutDst->setText(ui->menuSpout->title());
    } else {
        ui->actionSpoutDst->setVisible(false);
    }
    ui->actionInputNone->setVisible(true);
    // The Source menu's commands and submenu fillers (MainWindow_Sources.cpp).
    // The first NDI search is left to the NDI menu: here it would hold the
    // window for seconds when no sender exists.
    wireSourceMenu();
}

void MainWindow::fetchProjectStates()
{
    if (!m_project)
        return;
    const struct
    {
        QAction *action;
        Project::Option flag;
    } viewFlags[] = {
        {ui->actionShowLabels, Project::ShowLabels},
        {ui->actionShow_grid, Project::ShowGrid},
        {ui->actionShow_mouse_cursor, Project::ShowMouse},
        {ui->actionShow_vertices, Project::ShowVertices},
        {ui->actionAllow_to_drag_outside, Project::AllowOutside},
        {ui->actionGuide1_2, Project::GuideHalves},
        {ui->actionGuide1_3, Project::GuideThirds},
        {ui->actionGuide1_4, Project::GuideQuarters},
        {ui->actionSolo_edit, Project::SoloEdit},
        {ui->actionLiveMode, Project::LiveMode},
    };
    for (const auto &entry : viewFlags)
        entry.action->setChecked(m_project->option(entry.flag));
    ui->actionSync_IO_edit->setChecked(m_project->syncIOEdit());
    ui->actionLock_aspect_ration->setChecked(m_canvas && m_canvas->keepAspect());

    const bool liveMode = m_project->option(Project::LiveMode);
    if (isAgentMode()) {
        ui->menuAutostart_options->menuAction()->setEnabled(false);
        ui->actionResume_all_media->setEnabled(false);
        ui->actionPause_all_media->setEnabled(false);
    } else {
        ui->actionOutputNone->setChecked(m_context->currentDestination() == nullptr);
        ui->actionOutputDisplay->setChecked(m_displayDestination && m_displayDestination->isActive());
        ui->actionNDIDest->setChecked(m_ndiDestination && m_ndiDestination->isActive());
        ui->actionSpoutDst->setChecked(m_spoutDestination && m_spoutDestination->isActive());
        QMap<QString, QString> &parameters = m_context->startParameters();
        ui->actionStartMedia->setChecked(parameters.value(QStringLiteral("AUTOSTART")) == QLatin1String("1"));
        ui->actionSetAutoLoading->setEnabled(!m_project->untitled());
        // Reading the entry creates it, so a project without a file shows
        // the action checked.
        ui->actionSetAutoLoading->setChecked(parameters[QStringLiteral("AUTOLOAD")] == m_project->loadedFileName());
        ui->actionResume_all_media->setEnabled(!liveMode);
        ui->actionPause_all_media->setEnabled(!liveMode);
    }
    ui->actionLiveMode->setChecked(liveMode);

    for (QAction *action :
         {ui->action3dImport, ui->actionAllow_to_drag_outside, ui->actionCopy, ui->actionFlip_Horizontal,
          ui->actionFlip_Vertical, ui->actionGuide1_2, ui->actionGuide1_3, ui->actionGuide1_4,
          ui->actionImage_background, ui->actionImgExport, ui->actionInputImage, ui->actionInputKinect,
          ui->actionInputMovie, ui->actionInputNone, ui->actionInto_group, ui->actionLock,
          ui->actionLock_aspect_ration, ui->actionMake_equal_IO, ui->actionMove_down, ui->actionMove_up,
          ui->actionNormalize_coords, ui->actionOpenQMLsketch, ui->actionPaste, ui->actionRedo, ui->actionRotate_CC,
          ui->actionRotate_CCW, ui->actionSelect_All, ui->actionShowSliceContent, ui->actionShowLabels,
          ui->actionShow_Tools_panel, ui->actionSolo_edit, ui->actionSourceColor, ui->actionSync_IO_edit,
          ui->actionUndo, ui->actionVideoSystem, ui->actionZoomReset, ui->actionZoom_In, ui->actionZoom_Out})
        action->setEnabled(true);
    for (QMenu *menu : {ui->menuGuides, ui->menuCaptureDevices, ui->menuNDI, ui->menuOutput_overlay,
                        ui->menuQMLsketchMenu, ui->menuReorder, ui->menuSpout, ui->menuRotate, ui->menuSyphon,
                        ui->menuAdjustment_patterns})
        menu->setEnabled(true);
    if (m_existingSourcesMenu && !isAgentMode())
        m_existingSourcesMenu->setEnabled(true);
    for (QMenu *menu : {ui->menuView, ui->menuEdit, ui->menuSources})
        menu->menuAction()->setVisible(true);
}

namespace {

// Whether a source other than the placeholder is in use or kept.
bool hasMedia(SourcesFactory *factory, const QList<AreaSource *> &sources)
{
    for (AreaSource *source : sources) {
        if (!source->isGhost() && !factory->isDefaultSource(source))
            return true;
    }
    return false;
}

} // namespace

void MainWindow::pauseAllMedia()
{
    if (!m_sourcesFactory)
        return;
    const QList<AreaSource *> sources = m_sourcesFactory->sources();
    if (!hasMedia(m_sourcesFactory, sources))
        explainNoAction(tr("The project has no media to pause."));
    for (AreaSource *source : sources)
        source->stop(ActionReason::Operator);
}

void MainWindow::resumeAllMedia()
{
    if (!m_sourcesFactory)
        return;
    const QList<AreaSource *> sources = m_sourcesFactory->sources();
    if (!hasMedia(m_sourcesFactory, sources))
        explainNoAction(tr("The project has no media to play."));
    for (AreaSource *source : sources)
        source->start(ActionReason::Operator);
}

// Every output stops and the render loop ends before the project and the
// sources go; the agent stream stops first.
void MainWindow::shutDownOutputs()
{
    if (m_agentDestination) {
        m_agentDestination->stopCommunication();
        m_context->setCurrentDestination(nullptr);
        m_context->setAgentDestination(nullptr);
        delete m_agentDestination;
        m_agentDestination = nullptr;
        m_agentBindings.reset();
        delete m_agentScene;
        m_agentScene = nullptr;
    }
    const QList<AreaDestination *> outputs{m_displayDestination, m_ndiDestination, m_spoutDestination};
    for (AreaDestination *output : outputs) {
        if (!output)
            continue;
        {
            QMutexLocker lock(m_context->renderLock());
            m_context->outputDestinations().removeAll(output);
        }
        if (output->isActive())
            output->deactivate();
    }
    if (m_context->currentDestination() && outputs.contains(m_context->currentDestination()))
        m_context->setCurrentDestination(nullptr);
    destroyClockController();
    delete m_ndiDestination;
    m_ndiDestination = nullptr;
    delete m_spoutDestination;
    m_spoutDestination = nullptr;
    delete m_displayDestination;
    m_displayDestination = nullptr;
    m_outputLink.reset();
}

// The keyboard control's view of this window (the control addresses of the
// project's items belong to the project explorer): the
// project's key scope, the status-tip target and the commands of the keys
// that no assignment took. The window's own system, canvas and view
// addresses join with their commands.
void MainWindow::registerControlAddresses()
{
    KeysControlManager *keys = KeysControlManager::instance();
    // The filter outlives the window: it asks through guarded pointers.
    QPointer<WorkContext> hub(m_context);
    QPointer<QWidget> tipTarget(this);
    keys->setUiModeQuery([hub] {
        const Project *project = hub ? hub->project() : nullptr;
        return project ? project->uiMode() : 1;
    });
    keys->setStatusTipTarget([tipTarget]() -> QObject * { return tipTarget.data(); });
    keys->setShortcutHandler([](QKeyEvent *event, int scope) {
        MainWindow *main = MainWindow::instance();
        return main && main->handleShortcutKey(event, scope);
    });
    registerWindowAddresses();
}

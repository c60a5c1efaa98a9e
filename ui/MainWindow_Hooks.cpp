#include "ui/MainWindow.h"
#include "ui/StartupWiring.h"

#include "app/AskUser.h"
#include "app/EditQuestion.h"
#include "app/FileDialogs.h"
#include "app/HangWatchThread.h"
#include "app/LogCategory.h"
#include "app/SysInformation.h"
#include "app/WorkContext.h"
#include "control/OSCListener.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeysControlManager.h"
#include "control/midi/MidiController.h"
#include "model/Animator.h"
#include "model/AutosaveFiles.h"
#include "model/BezierBasis.h"
#include "model/IParameterWidget.h"
#include "model/MapPrimitive.h"
#include "model/MissingMedia.h"
#include "model/ParameterPlace.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectAutosave.h"
#include "model/ProjectLoadState.h"
#include "model/ProjectControlMaps.h"
#include "model/ProjectHistory.h"
#include "model/ProjectMedia.h"
#include "model/ProjectOutputsRecord.h"
#include "model/ProjectSnapshots.h"
#include "model/SplineEdgeFx.h"
#include "model/WarpMatrixParameter.h"
#include "network/NetworkSettingsForm.h"
#include "network/NetworkStartup.h"
#include "platform/DisplayLoss.h"
#include "platform/HangQuestion.h"
#include "render/VSyncBasedClockController.h"
#include "services/HostRegistration.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLEditorWindow.h"
#include "sketches/SketchSourceKind.h"
#include "sketches/WebEngineSetup.h"
#include "sources/SilentAgentLoad.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "ui/ControlHistorySteps.h"
#include "ui/OutputLoopTicks.h"
#include "ui/ProjectOutputs.h"
#include "ui/controlpanel/OperateSystemForm.h"
#include "widgets/IconStylizer.h"
#include "widgets/LostMediaResolverDialog.h"
#include "widgets/MyProxyStyle.h"
#include "widgets/ParameterEditors.h"
#include "widgets/ProjectRestoreForm.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStatusBar>

namespace {

// Long enough to read a sentence after answering the question.
constexpr int RefusalNoticeMs = 8000;

// Set when the window goes: a hang question still open is withdrawn, so the
// watchdog can end with the program.
std::atomic<bool> g_windowGone{false};

// Asked on the watchdog thread while the GUI thread does not answer.
bool askAbortAfterHang(const QString &title, const QString &text)
{
    return HangQuestion::ask(HangQuestion::defaultProgram(), title, text, &g_windowGone);
}

// Called in the OSC reader thread: only the project pointer (set before the
// port starts) and the project's atomic busy flag are read.
bool projectIsLoading(WorkContext *context)
{
    return context && ProjectLoadState::loadsNow(context->project());
}

QString firstIp4()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QString();
}

// The backups of unsaved projects, offered at start-up. The dialog deletes
// the files the operator asks it to; the chosen one is loaded by the caller.
QString askRestoreBackup(const QFileInfoList &backups)
{
    if (backups.isEmpty())
        return QString();
    ProjectRestoreForm form(backups);
    return form.exec() == QDialog::Accepted ? form.selectedFile() : QString();
}

// A missing media file is looked for in a folder the operator names; the
// dialog records the folder pair when it finds the file there.
bool askLocateMedia(const QString &missingPath)
{
    LostMediaResolverDialog dialog;
    dialog.setFileName(missingPath);
    // Asked while the sources of a load are read, by the source that goes
    // on loading after the answer: nothing may replace the project (and
    // that source with it) meanwhile.
    const EditQuestion open(dialog.windowTitle());
    return dialog.exec() == 1;
}

} // namespace

// Every hook that the layers below leave to the layers above, in one list,
// with the one place that installs each. All are installed in the GUI thread
// and called there, unless a line names another thread.
//
// At start-up, in every mode (StartupWiring::install, below; main.cpp calls
// it, and so does the in-process test window):
//   ProjectHistory, ProjectSnapshots, ProjectAutosave  every project made from then on
//                                         gets its undo history, snapshots and autosave copy
//   ProjectControlMaps::install           the control maps (keys, MIDI, OSC port) follow each
//                                         project (OperateSystemController::setProjectMapsHooks)
//   ControlHistorySteps::install          the messages of OSC, MIDI and the key map mark the
//                                         undo steps of their context's project: a stream to
//                                         one address is one step, a command ends it, and a
//                                         change from elsewhere between its messages is a step
//                                         of its own; a message from OSC or MIDI (one that waited
//                                         for a question's answer too) that comes while a key is
//                                         held or a gesture is open is a step of its own, apart
//                                         from the key's or the gesture's moves
//                                         (ControlSteps::setHook, ControlSteps::setAfterHook)
//   installSketchSourceKind               the QML sketch source (type 11), the headless load too
//   WarpMatrixParameter::setOldFormatNoticeAllowed  the one-time notice of dropped old
//                                         warping data: never in a headless agent load, not
//                                         while this node is a network slave
//   StartupHooks (app/StartupHooks.h)     what main calls: keyboard filter, host registration
//                                         of the plug-in folders, silent agent load, style,
//                                         processor prototypes, web engine, bezier tables,
//                                         main window, icon cache
// With the window modes' work context (StartupWiring::createMainWindow):
//   NetworkStartup::install               the network's hooks (listed in NetworkStartup.h),
//                                         among them StartupHooks::isNetworkSlave
//   MidiController, OperateSystemController::attachContext  live control, outside agent
//                                         mode; let go by StartupWiring::detachLiveControl
// By the running editor (MainWindow::installRunningHooks, below; removed with the window):
//   OSCListener::setProjectLoadingProbe   OSC is declined while a project loads (OSC reader
//                                         thread: reads the project pointer and its flags); an
//                                         undo or a redo declines nothing
//   EditQuestion::setNoticeHook           a command refused while a question asked in the
//                                         middle of an edit is open says so in the status bar
//   Animator::setFrameTickSource          ramps follow the output loop's ticks
//   SplineEdgeFx::setInputModeQuery       spline handles stay while the input map is edited
//   AutosaveFiles::setRestoreDialogHook   the backup offer at start-up (and --disablerestore)
//   ProjectOutputsRecord::setHook         the outputs on now and their own states go into the
//                                         window's project right before its autosave copy (not
//                                         on a network node) and the save before a dropped
//                                         project replaces it (the window's own saves record
//                                         them directly)
//   setLostMediaDialogHook                a missing media file is asked for
//   ProjectMedia::hooks()                 this machine's IPv4 address; media a slave waits for
//   VSyncBasedClockController::setNvidiaAdapterProbe  the default wait of the output loop
//   HangWatchThread::setAskAbortHook      the hang question, asked by a separate process
//                                         (watchdog thread; touches no GUI object)
//   ParameterEditorFactory                every parameter type gets its editor widget (the movie
//                                         and image editors through MovieParameter::setEditorFactory
//                                         and ImageParameter::setEditorFactory)
//   IParameterWidget::setFinderHook       a parameter's "Open file..." and a value typed into a
//                                         parameter's editor name the parameter by its place among
//                                         the window's project items (ParameterPlace: item id, part,
//                                         position) and find it there again when the answer comes or
//                                         the value is confirmed, whatever an undo rebuilt meanwhile
//   WorkContext::setControlSystemWindowFactory  the control-system panel (F10, "Control"),
//                                         made on the first request; it outlives the window
//   SourcesFactory::installUpperKind      the QML sketch source (type 11), for this and later factories
//   QMLEditorSource2::setEditorWindowFactory  a sketch's editor window ("UI window/Editor", "Show UI on Start")
//   WorkContext::setNetworkSettingsWindowFactory  F9 opens the network panel (GUI thread; it
//                                         lives with the work context)
//   DisplayLoss::install                  the display's loss (a logout) ends the program in
//                                         order: the output loop stops, the backup is settled
//                                         and kept (GUI thread, inside Qt's own end or at the
//                                         next pass of the event loop; no window-system call)
// Installed with the panels (MainWindow_Panels.cpp): the project-item
// addresses, owned by the project explorer, whose "select" goes through the
// explorer (ProjectItemControl::setSelectHandler); the video mixers'
// addresses (MixerControl, following the sources factory);
// WorkContext::setToolsController, the editor's tools, which
// WorkContext::toolsFocusChanged reaches (queued) from the sources, the
// source menu and dialogs, and the file commands; in agent mode
// ProjectAgentScene::canvasMousePosition and canvasCorners, so that the
// plug-in's crosshair and vertex outline follow the canvas's pointer and a
// corner drag in progress.
// Made with the window's element commands (MainWindow::wireElementCommands):
// HistoryBoundaries, an event filter on the whole application (removed with
// the window), so that each press and key of the user ends the undo step
// before it, wheel notches on one control are one step, and a gesture ends
// where the window loses the focus.
// Installed at start-up completion (registerControlAddresses): the keyboard
// control's queries and key handler.
// Connected by the file and output commands: the OSC port's portChanged to
// the port the network announces.
// Made with the project and its services outside agent mode
// (createProjectAndServices): the ProjectSync, set into the WorkContext
// (setProjectSync, cleared when it goes); ProjectSync::createAndWire connects
//   Project::projectStartSave             -> savingProject (NETWORK_SLAVES2 on a master)
//   Project::newProjectLoaded             -> loadedProject
//   ProjectProperties::afterRestore       -> propertiesRestored (a slave's own group)
//   SourcesFactory::sourceParametersChanged -> sourcesChanged (to the target slave)
//   controller networkChanged/networkEnabled/networkDisabled -> the same slots, queued
// and installs NetworkSettingsForm::setProjectDataSender ("Refresh", renames);
// while this node is a network master (ProjectSync::connectMaster, undone when
// it stops being one) it also links
//   SourcesFactory::sourceAdded / sourceRemoved -> sourceAdded / sourceRemoved
//                                         (the sources gathered for the slaves' next update)
// By the headless agent load for as long as it runs (sources/SilentAgentLoad.cpp):
//   AskUser::setHandler                   questions are answered without a message box
// Process set-up that main.cpp keeps, below the layers: the crash handler,
// the termination signals and, with --debug, the hang question's program
// (HangQuestion::setDefaultProgram).
//
// Test seams: production setters that only tests set; the program keeps
// their defaults. setFileDialogExecHook (the file dialogs' exec), the clocks
// HistoryStack::setClock, UIGraphicsCache::setClock and
// KorboNetworkController::setClock, the waits QtPlayer::setFinishWaitMs and
// CameraCapture2Source::setStopWaitMs, the system movie's seek repositionings
// (QtPlayer::setMaxSeekRetries), the deadlines of the update check and
// the package download (UpdaterSupport::setCheckDeadlineMs,
// setDownloadDeadlineMs) and of the feedback upload
// (BugReportForm::setUploadDeadlineMs, handed to HttpUploader::setDeadlineMs),
// and WarpMatrixParameter::setOldFormatNoticeHook (the notice's message box).

namespace StartupWiring {

namespace {

// MIDI control lists its ports on its own thread from here on. Outside
// agent mode the control maps (key map, MIDI setup, OSC port) follow each
// project loaded into the window and are stored with each save. The window
// registers the project items' addresses and the keyboard control's view of
// itself when its start-up completes.
void attachLiveControl(WorkContext *context, bool agentMode)
{
    MidiController::instance();
    if (!agentMode)
        OperateSystemController::instance()->attachContext(context);
}

} // namespace

void install(bool headlessAgentLoad)
{
    ProjectHistory::install();
    ProjectSnapshots::install();
    ProjectAutosave::install();
    ProjectControlMaps::install();
    ControlHistorySteps::install();
    installSketchSourceKind();
    // The notice is a modal box: never in the headless agent load, never on
    // a slave that nobody is watching.
    WarpMatrixParameter::setOldFormatNoticeAllowed(
        WarpMatrixParameter::startupNoticePolicy(headlessAgentLoad, [] {
            const StartupHooks &current = startupHooks();
            return current.isNetworkSlave && current.isNetworkSlave();
        }));

    StartupHooks &hooks = startupHooks();
    if (!hooks.silentAgentLoad)
        hooks.silentAgentLoad = silentAgentLoad;
    if (!hooks.registerProcessorPrototypes)
        hooks.registerProcessorPrototypes = registerProcessorPrototypes;
    if (!hooks.initWebEngine)
        hooks.initWebEngine = WebEngineSetup::initialize;
    if (!hooks.initBezierBasisTable)
        hooks.initBezierBasisTable = BezierBasis::initBezierBasisTable;
    if (!hooks.installKeyboardFilter)
        hooks.installKeyboardFilter = [](QCoreApplication &app) { KeysControlManager::installOn(&app); };
    if (!hooks.createMainWindow)
        hooks.createMainWindow = &createMainWindow;
    if (!hooks.registerFfglAppPaths)
        hooks.registerFfglAppPaths = HostRegistration::registerFfglAppPaths;
    if (!hooks.registerFfglInHostConfigs)
        hooks.registerFfglInHostConfigs = HostRegistration::registerFfglInHostConfigs;
    if (!hooks.clearIconCache)
        hooks.clearIconCache = IconStylizer::clearCache;
    if (!hooks.installStyle) {
        hooks.installStyle = [](int colorScheme, bool dontUseNativeDialogs) {
            installApplicationStyle(colorScheme, dontUseNativeDialogs);
        };
    }
}

void prepareWindowModes()
{
    const StartupHooks &hooks = startupHooks();
    if (hooks.registerProcessorPrototypes)
        hooks.registerProcessorPrototypes();
    qCDebug(lcMsg) << "Initializing web engine...";
    if (hooks.initWebEngine)
        hooks.initWebEngine();
    if (hooks.initBezierBasisTable)
        hooks.initBezierBasisTable();
}

QWidget *createMainWindow(WorkContext *context, const MainWindowArgs &args)
{
    // The network controller and its hooks, before the first project copies them.
    NetworkStartup::install(context);
    // Slices build their mesh data only once the index tables exist; a canvas
    // makes them again with its GL functions when it starts.
    if (!MapPrimitive::glReady())
        MapPrimitive::initMeshIndexBuffers(nullptr);
    auto *window = new MainWindow(context, nullptr, args.agentKey, args.projectFile, args.disableRestore,
                                  args.openDisplay, false, args.displayIndex);
    attachLiveControl(context, !args.agentKey.isEmpty());
    return window;
}

void detachLiveControl(WorkContext *context)
{
    OperateSystemController *control = OperateSystemController::instance();
    if (control->context() == context)
        control->attachContext(nullptr);
}

} // namespace StartupWiring

void MainWindow::installRunningHooks()
{
    OSCListener::setProjectLoadingProbe(&projectIsLoading);
    EditQuestion::setNoticeHook([this](const QString &text) { statusBar()->showMessage(text, RefusalNoticeMs); });
    Animator::setFrameTickSource(&outputLoopFrameTicks);
    SplineEdgeFx::setInputModeQuery([] {
        MainWindow *window = MainWindow::instance();
        return window && window->project() && window->project()->inputMode();
    });
    AutosaveFiles::setRestoreDialogHook(&askRestoreBackup);
    ProjectOutputsRecord::setHook([this](Project *project) {
        if (project == m_project)
            recordOutputsBeforeWrite(*this, *m_context);
    });
    setLostMediaDialogHook(&askLocateMedia);
    ProjectMedia::Hooks &media = ProjectMedia::hooks();
    media.localIp4 = &firstIp4;
    media.noteWaiting = [this](AreaSource *source, const QString &path) {
        if (m_sourcesFactory)
            m_sourcesFactory->noteWaitingSource(source, path);
    };
    VSyncBasedClockController::setNvidiaAdapterProbe(&SysInformation::hasNvidiaAdapter);
    g_windowGone.store(false);
    HangWatchThread::setAskAbortHook(&askAbortAfterHang);
    installParameterEditors();
    IParameterWidget::setFinderHook([this](Parameter *parameter) -> IParameterWidget::ParameterFinder {
        const ParameterPlace place(m_project, parameter);
        if (!place.isValid())
            return {};
        return [place](QString *gone) { return place.find(gone); };
    });
    WorkContext::setControlSystemWindowFactory(
        [](WorkContext *context) -> QWidget * { return new OperateSystemForm(context); });
    WorkContext::setNetworkSettingsWindowFactory(
        [](WorkContext *context) -> QWidget * { return new NetworkSettingsForm(context); });
    // The window's factory exists already: it learns the kind as well.
    installSketchSourceKind();
    QMLEditorSource2::setEditorWindowFactory(
        [](QMLEditorSource2 *source) -> QWidget * { return new QMLEditorWindow(source); });
    if (m_sourcesFactory)
        registerSourceKinds(*m_sourcesFactory);
    DisplayLoss::install([this] { endForLostDisplay(); });
}

void MainWindow::removeRunningHooks()
{
    g_windowGone.store(true);
    DisplayLoss::install({});
    HangWatchThread::setAskAbortHook({});
    OSCListener::setProjectLoadingProbe(nullptr);
    EditQuestion::setNoticeHook({});
    SplineEdgeFx::setInputModeQuery({});
    ProjectOutputsRecord::setHook({});
    setLostMediaDialogHook({});
    IParameterWidget::setFinderHook({});
    ProjectMedia::hooks().noteWaiting = {};
    // A panel already made stays with the work context.
    WorkContext::setControlSystemWindowFactory({});
    WorkContext::setNetworkSettingsWindowFactory({});
}

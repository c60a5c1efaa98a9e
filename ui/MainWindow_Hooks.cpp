#include "ui/MainWindow.h"

#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "app/HangWatchThread.h"
#include "app/SysInformation.h"
#include "app/WorkContext.h"
#include "control/OSCListener.h"
#include "model/Animator.h"
#include "model/AutosaveFiles.h"
#include "model/MissingMedia.h"
#include "model/Project.h"
#include "model/ProjectMedia.h"
#include "model/SplineEdgeFx.h"
#include "network/NetworkSettingsForm.h"
#include "platform/HangQuestion.h"
#include "render/VSyncBasedClockController.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLEditorWindow.h"
#include "sketches/SketchSourceKind.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "ui/OutputLoopTicks.h"
#include "ui/controlpanel/OperateSystemForm.h"
#include "widgets/LostMediaResolverDialog.h"
#include "widgets/ParameterEditors.h"
#include "widgets/ProjectRestoreForm.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>

namespace {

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
    Project *project = context ? context->project() : nullptr;
    return project && project->busy();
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
    return dialog.exec() == 1;
}

} // namespace

// Every hook that the layers below leave to the running editor, in one list:
//   OSCListener::setProjectLoadingProbe   OSC is declined while a project loads
//   Animator::setFrameTickSource          ramps follow the output loop's ticks
//   SplineEdgeFx::setInputModeQuery       spline handles stay while the input map is edited
//   AutosaveFiles::setRestoreDialogHook   the backup offer at start-up (and --disablerestore)
//   setLostMediaDialogHook                a missing media file is asked for
//   ProjectMedia::hooks()                 this machine's IPv4 address; media a slave waits for
//   VSyncBasedClockController::setNvidiaAdapterProbe  the default wait of the output loop
//   HangWatchThread::setAskAbortHook      the hang question, asked by a separate process
//   ParameterEditorFactory                every parameter type gets its editor widget
//   WorkContext::setControlSystemWindowFactory  the control-system panel (F10, "Control"),
//                                         made on the first request; it outlives the window
//   SourcesFactory::installUpperKind      the QML sketch source (type 11), for this and later factories
//   QMLEditorSource2::setEditorWindowFactory  a sketch's editor window ("UI window/Editor", "Show UI on Start")
//   WorkContext::setNetworkSettingsWindowFactory  F9 opens the network panel (GUI thread; it
//                                         lives with the work context)
// Installed with the panels: the project-item addresses, owned by the
// project explorer, whose "select" goes through the explorer
// (ProjectItemControl::setSelectHandler), and the video mixers' addresses
// (MixerControl, following the sources factory). Installed at start-up completion
// (registerControlAddresses): the keyboard control's queries and key handler.
// Connected by the file and output commands: the OSC port's portChanged to
// the port the network announces.
// Set by the panels (buildControlPanel): WorkContext::setToolsController, the
// editor's tools, which WorkContext::toolsFocusChanged reaches (queued) from
// the sources, the source menu and dialogs, and the file commands.
// Installed by main.cpp instead: the startup hooks (processor prototypes,
// bezier tables, the silent agent load, the sketch source for the headless
// agent load, the host registration of the plug-in folders), ProjectHistory,
// ProjectSnapshots and ProjectAutosave, the keyboard filter, the hang question's program; the
// network's hooks by NetworkStartup.
// Made with the project and its services outside agent mode
// (createProjectAndServices): the ProjectSync, set into the WorkContext
// (setProjectSync, cleared when it goes); ProjectSync::createAndWire connects
//   Project::projectStartSave             -> savingProject (NETWORK_SLAVES2 on a master)
//   Project::newProjectLoaded             -> loadedProject
//   ProjectProperties::afterRestore       -> propertiesRestored (a slave's own group)
//   SourcesFactory::sourceParametersChanged -> sourcesChanged (to the target slave)
//   controller networkChanged/networkEnabled/networkDisabled -> the same slots, queued
// and installs NetworkSettingsForm::setProjectDataSender ("Refresh", renames).
void MainWindow::installRunningHooks()
{
    OSCListener::setProjectLoadingProbe(&projectIsLoading);
    Animator::setFrameTickSource(&outputLoopFrameTicks);
    SplineEdgeFx::setInputModeQuery([] {
        MainWindow *window = MainWindow::instance();
        return window && window->project() && window->project()->inputMode();
    });
    AutosaveFiles::setRestoreDialogHook(&askRestoreBackup);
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
}

void MainWindow::removeRunningHooks()
{
    g_windowGone.store(true);
    HangWatchThread::setAskAbortHook({});
    OSCListener::setProjectLoadingProbe(nullptr);
    SplineEdgeFx::setInputModeQuery({});
    setLostMediaDialogHook({});
    ProjectMedia::hooks().noteWaiting = {};
    // A panel already made stays with the work context.
    WorkContext::setControlSystemWindowFactory({});
    WorkContext::setNetworkSettingsWindowFactory({});
}

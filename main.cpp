#include "app/AppInfo.h"
#include "app/AskUser.h"
#include "app/DisplayGuard.h"
#include "app/EditQuestion.h"
#include "app/HangWatchThread.h"
#include "app/KorboApplication.h"
#include "app/LogCategory.h"
#include "app/Logging.h"
#include "app/PowerRequest.h"
#include "app/Resources.h"
#include "app/SettingsStore.h"
#include "app/StartOptions.h"
#include "app/StartParameters.h"
#include "app/StartupHooks.h"
#include "app/SysInformation.h"
#include "app/UiFonts.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "platform/CrashHandler.h"
#include "platform/DisplayLoss.h"
#include "platform/Firewall.h"
#include "platform/HangQuestion.h"
#include "platform/ProcessMemory.h"
#include "platform/ProcessWindow.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "platform/ThreadId.h"
#include "render/agent/AgentKey.h"
#include "ui/StartupWiring.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QSslSocket>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

// The hang watchdog asks through a second copy of the program, because the
// GUI thread of the hung one cannot show anything: "--ask-abort TITLE TEXT"
// shows the question and answers with status 0 for yes.
constexpr const char *AskAbortOption = "--ask-abort";

// Makes the application object of the program or of one of its helper
// modes; without a display the process ends here with status 1.
template<typename Application>
std::unique_ptr<Application> makeApplication(int &argc, char **argv)
{
    const DisplayGuard noDisplay;
    return std::make_unique<Application>(argc, argv);
}

int askAbortMain(int argc, char *argv[])
{
    const std::unique_ptr<QApplication> app = makeApplication<QApplication>(argc, argv);
    const QStringList args = app->arguments();
    const QString title = args.value(2);
    const QString text = args.value(3);
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No);
    // The flags first: changing them makes the window anew and drops the
    // focus, which would then fall on Yes, the first button, and Return
    // would abort a show that has recovered meanwhile. No is the default
    // and has the focus.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::No)->setFocus();
    return box.exec() == QMessageBox::Yes ? 0 : 1;
}

// The crash handler shows its message through a second copy of the program,
// because the crashed one can no longer draw safely: "--crash-message TEXT"
// shows the text to the user and ends when it is confirmed.
constexpr const char *CrashMessageOption = "--crash-message";

int crashMessageMain(int argc, char *argv[])
{
    const std::unique_ptr<QApplication> app = makeApplication<QApplication>(argc, argv);
    AskUser::Request request;
    request.icon = QMessageBox::Critical;
    request.title = QStringLiteral("Crash!!!");
    request.text = app->arguments().value(2).trimmed();
    request.buttons = QMessageBox::Ok;
    request.stayOnTop = true;
    request.systemModal = true;
    AskUser::ask(request);
    return 0;
}

void setDefaultSurfaceFormat()
{
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSamples(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapInterval(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The names that place the settings and the log, then the log itself; the
// executable's folder becomes the current one.
void nameApplicationAndOpenLog()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppInfo::organization));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(AppInfo::organizationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::applicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppInfo::version));

    setLogFileName(QStringLiteral("korbo2_log.txt"));
    CrashHandler::setDumpFolder(QDir::toNativeSeparators(logFilePath(QString())));
    CrashHandler::setLogFile(logFilePath(QStringLiteral("korbo2_log.txt")));
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

StartOptions parseStartOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    addCommandLineOptions(parser);
    parser.process(app.arguments());
    return readStartOptions(parser);
}

// With --debug: the log's debug lines and the hang watchdog.
std::unique_ptr<HangWatchThread> startDebugMode(const StartOptions &options)
{
    if (!options.debug)
        return nullptr;
    HangQuestion::setDefaultProgram(
        {QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(AskAbortOption)}});
    Logging::instance()->setDebugMode();
    return std::make_unique<HangWatchThread>();
}

void logBanner()
{
    const QString stars(72, QLatin1Char('*'));
    qCDebug(lcMsg) << "";
    qCDebug(lcMsg).noquote() << stars;
    qCDebug(lcMsg) << "Starting " << AppInfo::editionName << " v." << AppInfo::fullVersion << " " << "";
    qCDebug(lcMsg).noquote() << stars;
    qCDebug(lcMsg).noquote() << QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    qCDebug(lcMsg) << "";
}

void logSystemReport()
{
    qCDebug(lcMsg).noquote() << SysInformation::instance()->text();
    qDebug() << "SSL version use for build: " << QSslSocket::sslLibraryBuildVersionString();
    qDebug() << "SSL version use for run-time: " << QSslSocket::sslLibraryVersionString();
}

// A termination request that came before the main window: nothing of the
// window modes is made, and the process ends as an orderly end does.
int endBeforeWindow()
{
    qCDebug(lcMsg) << "Termination requested by the system";
    qCDebug(lcMsg) << "KORBO 2 exit.";
    flushGlobalLog();
    return 0;
}

// --agent-load: the project of one plug-in key is built without any window,
// its scene sent once.
int agentLoadMain(const QString &key)
{
    if (startupHooks().silentAgentLoad)
        startupHooks().silentAgentLoad(key);
    else
        qCWarning(lcMsg).noquote() << QStringLiteral("Silent load ffgl for: %1 is not available in this build").arg(key);
    return 0;
}

// --init: the host applications learn the plug-in folder and the firewall
// gets its rules.
int postSetupMain(const QString &ffglFolder)
{
    const StartupHooks &hooks = startupHooks();
    if (hooks.registerFfglInHostConfigs)
        hooks.registerFfglInHostConfigs(ffglFolder, true);
    Firewall::addRules(QStringLiteral("KORBO"), QCoreApplication::applicationFilePath());
    qCDebug(lcMsg) << "Post-setup initialization is finished.";
    return 0;
}

// Agent keys come from the plug-in; only a plain form may become a file name.
QString instanceName(const QString &key)
{
    return QStringLiteral("SK2_") + AgentKey::segmentSafe(key);
}

QString windowIdKey(const QString &key)
{
    return QStringLiteral("windowid_") + (key.isEmpty() ? QString() : AgentKey::segmentSafe(key));
}

void applyGpuProfile(SettingsStore &store)
{
    if (store.contains(QStringLiteral("FORCE_MAX_GPU_POWER"))) {
        applyNvidiaPowerProfile(store.value(QStringLiteral("FORCE_MAX_GPU_POWER")).toBool());
    } else {
        qCDebug(lcMsg) << "Initialization GPU profiles";
        applyNvidiaPowerProfile(true);
        store.setValue(QStringLiteral("FORCE_MAX_GPU_POWER"), true);
    }
}

void applyStyling(SettingsStore &store, int colorScheme)
{
    qCDebug(lcMsg) << "Initializing GUI styling...";
    registerResources();
    const StartupHooks &hooks = startupHooks();
    if (hooks.installStyle)
        hooks.installStyle(colorScheme, store.value(QStringLiteral("DONT_USE_NATIVE_DIALOGS"), false).toBool());
    installApplicationFonts();
    QApplication::setFont(UiFonts::normalFont());
}

// At most one process serves an agent key. Returns false when another one
// does: its window has been brought to the front and this process ends.
bool takeAgentKey(const QString &agentKey, SettingsStore &store, std::unique_ptr<SingleInstanceLock> *lock)
{
    if (agentKey.isEmpty())
        return true;
    qCDebug(lcMsg) << "Checking other instances...";
    *lock = std::make_unique<SingleInstanceLock>(instanceName(agentKey));
    if ((*lock)->tryLock())
        return true;
    if ((*lock)->heldByOther()) {
        const QVariant id = store.value(windowIdKey(agentKey));
        qCDebug(lcMsg) << "Another instance serves this agent; bringing it to the front";
        if (id.isValid())
            SingleInstanceLock::raiseWindow(id.toULongLong());
        return false;
    }
    // The lock could not be made at all: go on without it.
    qCWarning(lcMsg) << "Cannot create the single-instance lock" << (*lock)->fileName();
    lock->reset();
    return true;
}

// What a termination request ends, filled in by main as the start goes on:
// before the main window exists there is nothing to close, and main itself
// looks at the request between its steps.
struct EndTargets
{
    QPointer<WorkContext> context;
    QPointer<QWidget> window;
    bool mainLoopRunning = false;
};

// How a termination request ends the window modes: the main window closes as
// its close command does, without questions. A project load, or a dialog in
// its own event loop (the backup offer, a missing medium, a message box, a
// question asked before the main window, an open menu, a drag), is never cut
// by it: from the request on, every dialog and drag is dismissed as by Escape
// and every menu closed as soon as it shows, the start-up work still to come
// stays undone, and the close waits until the main event loop has control
// again.
class OrderlyEnd
{
public:
    OrderlyEnd(KorboApplication *app, std::shared_ptr<EndTargets> targets)
        : m_app(app)
        , m_targets(std::move(targets))
    {
    }

    // Runs once, at the first request (later ones end the process through
    // the forced end).
    void operator()() const
    {
        qCDebug(lcMsg) << "Termination requested by the system";
        markContext();
        // Started before anything below can run an event loop of its own:
        // a dialog opened on the way is dismissed, never waited for.
        auto *dismisser = new QTimer(m_app);
        dismisser->setInterval(RetryMs);
        QObject::connect(dismisser, &QTimer::timeout, m_app, &OrderlyEnd::dismissQuestions);
        dismisser->start();
        dismissQuestions();
        tryNow();
    }

private:
    static constexpr int RetryMs = 50;

    static void dismissQuestions()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close(); // an open menu runs its own loop too
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
        // A drag (the project explorer's rows) ends as by Escape.
        EditQuestion::endNestedLoops();
    }

    void markContext() const
    {
        if (m_targets->context)
            m_targets->context->setEndRequested();
    }

    bool inTheMiddle() const
    {
        // Before the main loop runs, main looks at the request itself; the
        // close waits for the loop in case the start goes that far.
        if (!m_targets->mainLoopRunning || QThread::currentThread()->loopLevel() > 1)
            return true;
        const Project *project = m_targets->context ? m_targets->context->project() : nullptr;
        return project && (project->isLoading() || project->busy());
    }

    void tryNow() const
    {
        markContext();
        if (inTheMiddle()) {
            const OrderlyEnd again = *this;
            QTimer::singleShot(RetryMs, m_app, [again] { again.tryNow(); });
            return;
        }
        // A window manager may have moved or resized the window just before
        // the signal: take in what the window system still has pending, so
        // that the place saved on closing is the one on screen. This runs
        // timers too; the start-up work among them stays undone (the
        // context says the end is requested), and a dialog one of them
        // opens is dismissed.
        // The display went with the request (a logout sends both): the
        // end after the display's loss takes over, its backup first;
        // nothing is synced or drawn on a dead connection.
        DisplayLoss::endIfLost();
        // The program ends now: its windows are not drawn again. A logout
        // takes the display with the request, often a moment after this
        // look, and a paint then meets the dead connection inside the
        // driver while the output's thread may be in there too.
        for (QWidget *window : QApplication::topLevelWidgets())
            window->setUpdatesEnabled(false);
        QGuiApplication::sync();
        if (m_targets->window)
            m_app->quitWithoutConfirmation(m_targets->window);
        else
            QCoreApplication::quit();
    }

    KorboApplication *m_app;
    std::shared_ptr<EndTargets> m_targets;
};

// A second request, or an orderly end that does not finish: the log gets
// its end, every backup stays where it is, and the process ends.
constexpr int OrderlyEndGraceMs = 30000;

void logForcedEnd(const char *reason)
{
    qCDebug(lcMsg) << reason;
    qCDebug(lcMsg) << "KORBO 2 exit.";
    flushGlobalLog();
}

// The editor and agent modes: the work context and the main window, the
// event loop, and the shut-down in its fixed order.
int windowModesMain(std::unique_ptr<KorboApplication> app, const StartOptions &options, const QString &ffglFolder,
                    std::unique_ptr<HangWatchThread> watchdog, const std::shared_ptr<EndTargets> &endTargets)
{
    const StartupHooks &hooks = startupHooks();
    auto store = SettingsStore::instance();
    // The plug-in starts the program through this path.
    store->setValue(QStringLiteral("editor"), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    applyGpuProfile(*store);
    applyStoredDecoderThreads(*store);
    const int colorScheme =
        StartParameters::styleIndex(StartParameters::read(store->value(QStringLiteral("parameters")).toByteArray()));
    applyStyling(*store, colorScheme);
    if (hooks.registerFfglInHostConfigs)
        hooks.registerFfglInHostConfigs(ffglFolder, false);
    if (TerminationSignal::requested())
        return endBeforeWindow();

    std::unique_ptr<SingleInstanceLock> instanceLock;
    if (!takeAgentKey(options.agentKey, *store, &instanceLock))
        return 0;

    StartupWiring::prepareWindowModes();
    app->setQuitOnLastWindowClosed(true);
    if (TerminationSignal::requested())
        return endBeforeWindow();

    qCDebug(lcMsg) << "Creating context...";
    auto *context = new WorkContext;
    endTargets->context = context;

    qCDebug(lcMsg) << "Creating main window...";
    MainWindowArgs windowArgs;
    windowArgs.agentKey = options.agentKey;
    windowArgs.projectFile = options.projectFile;
    windowArgs.disableRestore = options.disableRestore;
    windowArgs.openDisplay = options.openDisplay;
    windowArgs.displayIndex = options.displayIndex;
    QPointer<QWidget> mainWindow = hooks.createMainWindow(context, windowArgs);
    // A request that came during the start closes the window at the event
    // loop's first pass.
    endTargets->window = mainWindow;
    if (TerminationSignal::requested())
        context->setEndRequested();

    if (options.minimized) {
        qDebug() << "Show main window minimized";
        mainWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        mainWindow->show();
        mainWindow->showMinimized();
    } else {
        mainWindow->show();
    }
    store->setValue(windowIdKey(options.agentKey), quint64(mainWindow->winId()));

    qCDebug(lcMsg) << "Run main event loop. Thread id:" << PlatformThread::currentThreadId();
    endTargets->mainLoopRunning = true;
    const int result = app->exec();
    endTargets->mainLoopRunning = false;
    // The display went during the close: the window and its GL contexts
    // are not taken apart on a dead connection.
    DisplayLoss::endIfLost();

    store->remove(windowIdKey(options.agentKey));
    if (instanceLock)
        instanceLock->unlock();
    // The window owns the project, the sources, the outputs and the ports.
    delete mainWindow.data();
    StartupWiring::detachLiveControl(context);
    qCDebug(lcMsg) << "Destroying work context...";
    delete context;
    qCDebug(lcMsg) << "KORBO 2 finishing.";

    if (app->restartRequested() || app->shutdownRequested())
        runRequestedPowerAction(app->restartRequested(), app->shutdownRequested(), *store);

    QApplication::closeAllWindows();
    TerminationSignal::install(nullptr);
    app.reset();
    if (hooks.clearIconCache)
        hooks.clearIconCache();
    watchdog.reset();
    qCDebug(lcMsg) << "KORBO 2 exit.";
    flushGlobalLog();
    return result;
}

// The start and the run in one of the program's modes; its status.
int runProgram(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], AskAbortOption) == 0)
        return askAbortMain(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], CrashMessageOption) == 0)
        return crashMessageMain(argc, argv);
    // The host plug-in brings a running editor's window forward through this.
    if (argc >= 2 && std::strcmp(argv[1], ProcessWindow::RaiseOption) == 0)
        return ProcessWindow::raiseMain(argc, argv);

    // Before the first GL work: the software rasteriser's frames reuse the
    // memory the last frame freed instead of faulting it back in.
    ProcessMemory::keepFreedMemory();
    // Before anything that can take time: a termination request from here on
    // ends the start in order, never by the signal's default action.
    TerminationSignal::catchSignals();
    TerminationSignal::setForcedEnd(logForcedEnd, OrderlyEndGraceMs);
    CrashHandler::install();
    CrashHandler::setMessageCommand(QString(), QString::fromLatin1(CrashMessageOption));

    qputenv("QSG_DISTANCEFIELD_ANTIALIASING", "gray");
    qputenv("QML_FORCE_THREADED_RENDERER", "1");
    qputenv("QT_HASH_SEED", "0");
    // The variable is read once, by the first hash made; a static made before
    // main may already have drawn a random seed, so the seed is set as well.
    qSetGlobalQHashSeed(0);

    setDefaultSurfaceFormat();
    auto app = makeApplication<KorboApplication>(argc, argv);
    // From here on a request also dismisses the questions asked before the
    // main window (the plug-in registration), so that main sees it.
    const auto endTargets = std::make_shared<EndTargets>();
    TerminationSignal::install(OrderlyEnd(app.get(), endTargets));
    // Whichever way the start ends, no request is handed to an application
    // object that is going.
    struct ForgetOrderlyEnd
    {
        ~ForgetOrderlyEnd() { TerminationSignal::install(nullptr); }
    } forgetOrderlyEnd;
    nameApplicationAndOpenLog();
    const StartOptions options = parseStartOptions(*app);
    setVideoDecoderThreads(options.videoDecoderThreads);

    StartupWiring::install(options.agentLoad);
    const StartupHooks &hooks = startupHooks();
    if (hooks.installKeyboardFilter)
        hooks.installKeyboardFilter(*app);

    std::unique_ptr<HangWatchThread> watchdog = startDebugMode(options);
    if (TerminationSignal::requested())
        return endBeforeWindow();
    if (options.agentLoad) {
        // The headless load has no window to close: the plug-in's request
        // to end it ends it at once.
        TerminationSignal::releaseSignals();
        return agentLoadMain(options.agentKey);
    }

    const QString ffglFolder = hooks.registerFfglAppPaths ? hooks.registerFfglAppPaths() : QString();

    logBanner();
    QThread::currentThread()->setProperty("log_thread_name", QStringLiteral("Main"));
    logSystemReport();

    if (options.init)
        return postSetupMain(ffglFolder);
    return windowModesMain(std::move(app), options, ffglFolder, std::move(watchdog), endTargets);
}

// Static objects and the libraries' exit handlers end in milliseconds.
constexpr int ExitGraceMs = 5000;

} // namespace

int main(int argc, char *argv[])
{
    const int status = runProgram(argc, argv);
    // Everything of the program has ended in order by now; a hang in what
    // runs after main must not keep the process alive.
    TerminationSignal::endProcessWithin(ExitGraceMs, status);
    return status;
}

#include "app/AppInfo.h"
#include "app/AskUser.h"
#include "app/DisplayGuard.h"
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
#include "app/UiFonts.h"
#include "model/BezierBasis.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectAutosave.h"
#include "model/ProjectControlMaps.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpMatrixParameter.h"
#include "network/NetworkStartup.h"
#include "app/SysInformation.h"
#include "app/WorkContext.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeysControlManager.h"
#include "control/midi/MidiController.h"
#include "platform/CrashHandler.h"
#include "platform/Firewall.h"
#include "platform/HangQuestion.h"
#include "platform/ProcessWindow.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "platform/ThreadId.h"
#include "render/agent/AgentKey.h"
#include "services/HostRegistration.h"
#include "sketches/SketchSourceKind.h"
#include "sketches/WebEngineSetup.h"
#include "sources/SilentAgentLoad.h"
#include "ui/MainWindow.h"
#include "widgets/IconStylizer.h"
#include "widgets/MyProxyStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QSslSocket>
#include <QSurfaceFormat>
#include <QMessageBox>
#include <QThread>

#include <cstring>
#include <memory>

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
    box.setDefaultButton(QMessageBox::No);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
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

// The layers above the core plug into start-up here.
void installStartupHooks()
{
    // Every project made from here on gets its undo history, its snapshots
    // and its autosave copy.
    ProjectHistory::install();
    ProjectSnapshots::install();
    ProjectAutosave::install();
    ProjectControlMaps::install();
    // Projects holding QML sketches load in every mode, the headless one too.
    installSketchSourceKind();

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
        hooks.installKeyboardFilter = [](KorboApplication &app) { KeysControlManager::installOn(&app); };
    if (!hooks.createMainWindow) {
        hooks.createMainWindow = [](WorkContext *context, const MainWindowArgs &args) -> QWidget * {
            auto *window = new MainWindow(context, nullptr, args.agentKey, args.projectFile, args.disableRestore,
                                          args.openDisplay, false, args.displayIndex);
            attachLiveControl(context, !args.agentKey.isEmpty());
            return window;
        };
    }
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

void runAgentLoad(const QString &key)
{
    if (startupHooks().silentAgentLoad) {
        startupHooks().silentAgentLoad(key);
        return;
    }
    qCWarning(lcMsg).noquote() << QStringLiteral("Silent load ffgl for: %1 is not available in this build").arg(key);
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

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], AskAbortOption) == 0)
        return askAbortMain(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], CrashMessageOption) == 0)
        return crashMessageMain(argc, argv);
    // The host plug-in brings a running editor's window forward through this.
    if (argc >= 2 && std::strcmp(argv[1], ProcessWindow::RaiseOption) == 0)
        return ProcessWindow::raiseMain(argc, argv);

    CrashHandler::install();
    CrashHandler::setMessageCommand(QString(), QString::fromLatin1(CrashMessageOption));

    qputenv("QSG_DISTANCEFIELD_ANTIALIASING", "gray");
    qputenv("QML_FORCE_THREADED_RENDERER", "1");
    qputenv("QT_HASH_SEED", "0");

    setDefaultSurfaceFormat();
    installStartupHooks();
    StartupHooks &hooks = startupHooks();

    auto app = makeApplication<KorboApplication>(argc, argv);
    if (hooks.installKeyboardFilter)
        hooks.installKeyboardFilter(*app);

    QCoreApplication::setOrganizationName(QString::fromLatin1(AppInfo::organization));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(AppInfo::organizationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::applicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppInfo::version));

    setLogFileName(QStringLiteral("korbo2_log.txt"));
    CrashHandler::setDumpFolder(QDir::toNativeSeparators(logFilePath(QString())));
    CrashHandler::setLogFile(logFilePath(QStringLiteral("korbo2_log.txt")));
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    QCommandLineParser parser;
    addCommandLineOptions(parser);
    parser.process(app->arguments());
    const StartOptions options = readStartOptions(parser);
    setVideoDecoderThreads(options.videoDecoderThreads);

    // The old-warping notice is a modal box: never in the headless agent
    // load, never on a slave that nobody is watching.
    WarpMatrixParameter::setOldFormatNoticeAllowed(WarpMatrixParameter::startupNoticePolicy(options.agentLoad, [] {
        const StartupHooks &current = startupHooks();
        return current.isNetworkSlave && current.isNetworkSlave();
    }));

    std::unique_ptr<HangWatchThread> watchdog;
    if (options.debug) {
        HangQuestion::setDefaultProgram(
            {QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(AskAbortOption)}});
        Logging::instance()->setDebugMode();
        watchdog = std::make_unique<HangWatchThread>();
    }

    if (options.agentLoad) {
        runAgentLoad(options.agentKey);
        return 0;
    }

    const QString ffglFolder = hooks.registerFfglAppPaths ? hooks.registerFfglAppPaths() : QString();

    logBanner();
    QThread::currentThread()->setProperty("log_thread_name", QStringLiteral("Main"));

    auto store = SettingsStore::instance();
    const QMap<QString, QString> parameters =
        StartParameters::read(store->value(QStringLiteral("parameters")).toByteArray());
    const int colorScheme = StartParameters::styleIndex(parameters);

    qCDebug(lcMsg).noquote() << SysInformation::instance()->text();
    qDebug() << "SSL version use for build: " << QSslSocket::sslLibraryBuildVersionString();
    qDebug() << "SSL version use for run-time: " << QSslSocket::sslLibraryVersionString();

    if (options.init) {
        if (hooks.registerFfglInHostConfigs)
            hooks.registerFfglInHostConfigs(ffglFolder, true);
        Firewall::addRules(QStringLiteral("KORBO"), QCoreApplication::applicationFilePath());
        qCDebug(lcMsg) << "Post-setup initialization is finished.";
        return 0;
    }

    // The plug-in starts the program through this path.
    store->setValue(QStringLiteral("editor"), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));

    if (store->contains(QStringLiteral("FORCE_MAX_GPU_POWER"))) {
        applyNvidiaPowerProfile(store->value(QStringLiteral("FORCE_MAX_GPU_POWER")).toBool());
    } else {
        qCDebug(lcMsg) << "Initialization GPU profiles";
        applyNvidiaPowerProfile(true);
        store->setValue(QStringLiteral("FORCE_MAX_GPU_POWER"), true);
    }

    applyStoredDecoderThreads(*store);

    qCDebug(lcMsg) << "Initializing GUI styling...";
    registerResources();
    if (hooks.installStyle)
        hooks.installStyle(colorScheme,
                           store->value(QStringLiteral("DONT_USE_NATIVE_DIALOGS"), false).toBool());
    installApplicationFonts();
    QApplication::setFont(UiFonts::normalFont());

    if (hooks.registerFfglInHostConfigs)
        hooks.registerFfglInHostConfigs(ffglFolder, false);

    std::unique_ptr<SingleInstanceLock> instanceLock;
    if (!options.agentKey.isEmpty()) {
        qCDebug(lcMsg) << "Checking other instances...";
        instanceLock = std::make_unique<SingleInstanceLock>(instanceName(options.agentKey));
        if (!instanceLock->tryLock()) {
            if (instanceLock->heldByOther()) {
                const QVariant id = store->value(windowIdKey(options.agentKey));
                qCDebug(lcMsg) << "Another instance serves this agent; bringing it to the front";
                if (id.isValid())
                    SingleInstanceLock::raiseWindow(id.toULongLong());
                return 0;
            }
            // The lock could not be made at all: go on without it.
            qCWarning(lcMsg) << "Cannot create the single-instance lock" << instanceLock->fileName();
            instanceLock.reset();
        }
    }

    if (hooks.registerProcessorPrototypes)
        hooks.registerProcessorPrototypes();

    qCDebug(lcMsg) << "Initializing web engine...";
    if (hooks.initWebEngine)
        hooks.initWebEngine();
    if (hooks.initBezierBasisTable)
        hooks.initBezierBasisTable();
    app->setQuitOnLastWindowClosed(true);

    qCDebug(lcMsg) << "Creating context...";
    auto *context = new WorkContext;
    // The network controller and its hooks, before the first project copies them.
    NetworkStartup::install(context);
    // Slices build their mesh data only once the index tables exist; a canvas
    // makes them again with its GL functions when it starts.
    if (!MapPrimitive::glReady())
        MapPrimitive::initMeshIndexBuffers(nullptr);

    qCDebug(lcMsg) << "Creating main window...";
    MainWindowArgs windowArgs;
    windowArgs.agentKey = options.agentKey;
    windowArgs.projectFile = options.projectFile;
    windowArgs.disableRestore = options.disableRestore;
    windowArgs.openDisplay = options.openDisplay;
    windowArgs.displayIndex = options.displayIndex;
    QPointer<QWidget> mainWindow = hooks.createMainWindow(context, windowArgs);

    KorboApplication *korbo = app.get();
    TerminationSignal::install([korbo, mainWindow] {
        // One close is enough; a second signal arriving while the window
        // system is synced below must not close the window from inside it.
        static bool requested = false;
        if (requested)
            return;
        requested = true;
        qCDebug(lcMsg) << "Termination requested by the system";
        // A window manager may have moved or resized the window just before
        // the signal: take in what the window system still has pending, so
        // that the place saved on closing is the one on screen.
        QGuiApplication::sync();
        if (mainWindow)
            korbo->quitWithoutConfirmation(mainWindow);
        else
            QCoreApplication::quit();
    });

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
    const int result = app->exec();

    store->remove(windowIdKey(options.agentKey));
    if (instanceLock)
        instanceLock->unlock();
    // The window owns the project, the sources, the outputs and the ports.
    delete mainWindow.data();
    qCDebug(lcMsg) << "Destroying work context...";
    delete context;
    qCDebug(lcMsg) << "KORBO 2 finishing.";

    if (app->restartRequested() || app->shutdownRequested())
        runRequestedPowerAction(app->restartRequested(), app->shutdownRequested(), *store);

    QApplication::closeAllWindows();
    app.reset();
    if (hooks.clearIconCache)
        hooks.clearIconCache();
    watchdog.reset();
    qCDebug(lcMsg) << "KORBO 2 exit.";
    flushGlobalLog();
    return result;
}

/*
 * Constructs the editor's main window in a fixed sequence and then shows its status tips. The
 * constructor stores the start options and hands the window to the shared WorkContext, then builds
 * the form, the status row, the project with its services and connections, and finally the panels
 * and command wiring. buildStatusBar() makes buttons that createProjectAndServices() later puts in
 * place, so those two must run in that order. The update check works on its own thread and reports
 * back by signals. Once built, project signals refresh the output size text and the lock state,
 * and event() sends status tips to the quick tip label.
 */
#include "ui/MainWindow.h"

#include "app/AppInfo.h"
#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/StartParameters.h"
#include "app/UiFonts.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "model/ActionReason.h"
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "network/KorboNetworkController.h"
#include "network/ProjectSync.h"
#include "services/UpdaterSupport.h"
#include "render/ProjectOutputLink.h"
#include "sources/FactoryAgentBindings.h"
#include "sources/ProjectFileSources.h"
#include "render/RepaintTurns.h"
#include "sources/SilentAgentLoad.h"
#include "sources/SourcesFactory.h"
#include "editor/Canvas.h"
#include "editor/guide/GuideLayer.h"
#include "editor/guide/GuideOverlay.h"
#include "ui/MainWindowForm.h"
#include "ui/ProjectExplorer.h"
#include "widgets/ButtonWidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QMenuBar>
#include <QMutexLocker>
#include <QSharedMemory>
#include <QStatusBar>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QThread>

#include <memory>

namespace {

// Set at the start of the constructor and reset by clearInstance(); instance() returns null
// outside that span.
MainWindow *g_instance = nullptr;

const QString QuickTipText = QStringLiteral("The quick tip");

} // namespace

MainWindow *MainWindow::instance()
{
    return g_instance;
}

MainWindow::MainWindow(WorkContext *context, QWidget *parent, const QString &agentKey, const QString &startFile,
                       bool disableRestore, bool openDisplay, bool secondFlag, int displayNumber)
    : QMainWindow(parent)
    , OperateModule(context)
    , ui(new Ui::MainWindow)
    , m_context(context)
{
    // Set before the form, hooks and panels are built, so code they call can already reach the
    // window through instance().
    g_instance = this;
    installToolTipFilter();

    m_startFile = startFile;
    m_openDisplayOnLoad = openDisplay;
    m_secondFlag = secondFlag;
    m_displayNumber = displayNumber;

    // Registration under these names lets the types travel as arguments of queued signals and of
    // calls made by name.
    qRegisterMetaType<Parameter *>("Parameter*");
    qRegisterMetaType<ActionReason::Type>("ActionReason::Type");
    qRegisterMetaType<AreaSource *>("AreaSource*");

    // The key must be in the context before createProjectAndServices() runs, because
    // agentProjectPath() reads it from there.
    m_context->setAgentKey(agentKey);
    m_context->setMainWindow(this);
    // The canvas and the other GL widgets draw and the window's compositor
    // flushes them with GL: every repaint under the render lock.
    new RepaintTurns(this, [this] { return m_context ? m_context->renderLock() : nullptr; });
    m_controlPanelVisible = true;

    // Before any panel: tagged widgets announce themselves as they are made.
    m_guide = new GuideOverlay(this);
    ui->setupUi(this);
    setWindowTitle(QString::fromLatin1(AppInfo::mainWindowTitle));
    setAttribute(Qt::WA_GroupLeader);

    // The order counts: createProjectAndServices() fills the row made here, connectProject() needs
    // the project made there, and both need the widgets and actions of setupUi().
    buildStatusBar();
    restoreWindowState();
    createProjectAndServices(agentKey, disableRestore);
    connectProject();
    installRunningHooks();

    buildPanels();

    m_context->doResumeGUI();

    // Only configured here, not started. A coarse timer, Qt's default, may drift by about 5
    // percent, some 25 ms of the 500 ms interval; the precise type avoids that.
    m_activityTimer.setSingleShot(false);
    m_activityTimer.setInterval(ActivityIntervalMs);
    m_activityTimer.setTimerType(Qt::PreciseTimer);

    m_observerMemory = new QSharedMemory(this);
    wireFileAndOutputCommands();
    wireDialogCommands();
    wireElementCommands();
    wireViewCommands();
}

// The menu bar row with the quick tip, the status row (version, "Control",
// output settings, FPS) and the update check that may light the version.
void MainWindow::buildStatusBar()
{
    m_statusRow = new QWidget(ui->statusBar);
    auto *statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);

    auto *topBar = new QWidget(this);
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(8);
    ui->menuBar->setFixedHeight(46);
    ui->menuBar->setContentsMargins(8, 0, 8, 0);
    topLayout->addWidget(ui->menuBar, 0);
    m_quickTipLabel = new QLabel(topBar);
    QFont tipFont = UiFonts::smallFont();
    // pixelSize() is -1 for a font sized in points, so the enlargement uses whichever unit the
    // font has: 11 px becomes 13 px, 9 pt becomes 10.5 pt.
    if (tipFont.pixelSize() > 0)
        tipFont.setPixelSize(tipFont.pixelSize() + 2);
    else
        tipFont.setPointSizeF(tipFont.pointSizeF() + 1.5);
    m_quickTipLabel->setFont(tipFont);
    m_quickTipLabel->setWordWrap(true);
    m_quickTipLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_quickTipLabel->setAutoFillBackground(true);
    m_quickTipLabel->setBackgroundRole(QPalette::Base);
    m_quickTipLabel->setForegroundRole(QPalette::WindowText);
    m_quickTipLabel->setFixedHeight(46);
    m_quickTipLabel->setContentsMargins(8, 2, 8, 0);
    m_quickTipLabel->setText(QuickTipText);
    topLayout->addWidget(m_quickTipLabel, 100);

    const QString versionText =
        QStringLiteral("v.%1.%2 %3").arg(QString::fromLatin1(AppInfo::version), QString::fromLatin1(AppInfo::buildNumber), QString());
    m_versionLabel = new QLabel(versionText, m_statusRow);
    statusLayout->addWidget(m_versionLabel);
    startUpdateCheck();

    // This button and the control button get their places in the row only in
    // createProjectAndServices(), which adds control, output and FPS in that order after the
    // version label.
    m_fpsButton = new ButtonWidget(m_statusRow, QStringLiteral("FPS: ---"));
    m_fpsButton->setFixedSize(100, 20);
    m_fpsButton->adjustFontSize(true);
    m_context->setFpsLabel(m_fpsButton);
    if (m_updateThread)
        m_updateThread->start(QThread::LowestPriority);
    m_fpsButton->setPushed(true);
    m_fpsButton->setReadOnly(true);

    m_controlButton = new ButtonWidget(m_statusRow, QStringLiteral("Control"));
    m_controlButton->setFixedSize(100, 20);
    m_controlButton->adjustFontSize(true);
    m_controlButton->setStatusTip(
        QStringLiteral("The system of KORBO 2 control using a keyboard, OSC or MIDI. Shortcut F10."));
    connect(m_controlButton, &ButtonWidget::clicked, m_context, &WorkContext::showOSCHelpDump);

    // Adding the menu bar to topLayout has already moved it from the window into topBar. That must
    // come first, because setMenuWidget() deletes a menu widget it replaces.
    setMenuWidget(topBar);
}

// Prepares the check without starting it; buildStatusBar() starts the thread, whose started signal
// runs check(). The updater has no parent because Qt refuses to move an object with a parent to
// another thread. Since the window is the receiver, the result handlers run on the GUI thread, and
// each of the three results ends the thread's event loop through release().
void MainWindow::startUpdateCheck()
{
    auto *updater = new UpdaterSupport(UpdaterSupport::configuredEndpoint(), UpdaterSupport::programQuery(),
                                       QString::fromLatin1(AppInfo::fullVersion));
    updater->edition = QStringLiteral("Vuze");
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("Updater"));
    updater->moveToThread(thread);
    m_updateThread = thread;
    connect(thread, &QThread::started, updater, &UpdaterSupport::check);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The updater goes with its thread's last events, then the thread ends.
    connect(thread, &QThread::finished, updater, &QObject::deleteLater);
    auto release = [thread] { thread->quit(); };
    connect(updater, &UpdaterSupport::noUpdate, this, release);
    connect(updater, &UpdaterSupport::networkError, this, [release](const QString &reason) {
        qCWarning(lcMsg).noquote() << "Updater network error:" << reason;
        release();
    });
    // The label is changed and its link connected only here, so the version text is not clickable
    // before an update is found. The "#" target is never opened, as QLabel just emits
    // linkActivated and the handler opens the page.
    connect(updater, &UpdaterSupport::existUpdate, this, [this, release] {
        m_versionLabel->setText(m_versionLabel->text() + QStringLiteral(" <a href=\"#\">UPDATE AVAILABLE</a>"));
        connect(m_versionLabel, &QLabel::linkActivated, this,
                [this] { openMakerPage(QString::fromLatin1(UpdaterSupport::downloadPageKey)); });
        release();
    });
}

void MainWindow::createProjectAndServices(const QString &agentKey, bool disableRestore)
{
    m_project = new Project(m_context, agentKey);
    m_context->setProject(m_project);
    m_project->setRestoreDisabled(disableRestore);
    // An agent key overrides a start file passed to the constructor. Without a key, a given start
    // file wins, and AUTOLOAD counts only when that is empty.
    if (!agentKey.isEmpty()) {
        // An agent always works on its own project file.
        m_startFile = agentProjectPath();
    } else if (m_startFile.isEmpty() && m_context->startParameters().contains(QStringLiteral("AUTOLOAD"))) {
        m_startFile = m_context->startParameters().value(QStringLiteral("AUTOLOAD"));
    }

    m_outputButton = new ButtonWidget(nullptr, QString());
    m_outputButton->setFixedSize(188, 20);
    m_outputButton->adjustFontSize(true);
    m_outputButton->setStatusTip(QStringLiteral("Output settings, shortcut CTRL+O"));
    connect(m_outputButton, &ButtonWidget::clicked, this, [this] { ui->actionOutSettings->activate(QAction::Trigger); });
    initOutputInfo();
    connect(m_project, &Project::targetSizeChanged, this, &MainWindow::initOutputInfo);
    connect(m_project, &Project::newProjectLoaded, this, &MainWindow::initOutputInfo);
    // The cast holds because buildStatusBar() gave the row a QHBoxLayout. Adding the output button
    // also gives it the parent it was created without.
    auto *statusLayout = static_cast<QHBoxLayout *>(m_statusRow->layout());
    statusLayout->addWidget(m_controlButton);
    statusLayout->addWidget(m_outputButton);
    statusLayout->addWidget(m_fpsButton);
    ui->statusBar->addPermanentWidget(m_statusRow, 0);

    // A stored value that is no port number (1..65535) counts as missing.
    const quint16 storedPort = OperateSystemController::validOscPort(
        SettingsStore::instance()->value(QStringLiteral("OSCINPUTPORT"), DefaultOscPort), "settings");
    // A zero from validOscPort() means no usable value and selects port 7555.
    m_oscPort = new OSCPort(QHostAddress::Any, QHostAddress::Any, storedPort ? storedPort : quint16(DefaultOscPort));
    m_context->setOscInputPort(m_oscPort);

    m_sourcesFactory = new SourcesFactory(m_context, this);
    m_context->setSourcesFactory(m_sourcesFactory);
    ProjectFileSources::attach(m_project, m_sourcesFactory);

    // An agent works alone; the editor keeps its project in step with the
    // network's master or slaves.
    if (agentKey.isEmpty()) {
        ProjectSync *sync = ProjectSync::createAndWire(m_context, KorboNetworkController::instance(), this);
        m_context->setProjectSync(sync);
        QPointer<WorkContext> context(m_context);
        // No receiver object is given, so this connection outlives the window. The QPointer keeps
        // the handler from touching a context that was deleted before the sync object.
        connect(sync, &QObject::destroyed, [context] {
            if (context)
                context->setProjectSync(nullptr);
        });
    }
}

void MainWindow::connectProject()
{
    connect(m_project, &Project::currentPrimitiveChanged, this, &MainWindow::currentAreaChangeApply);
    connect(m_project, &Project::newProjectLoaded, this, &MainWindow::projectLoadingComplete);
    connect(m_project, &Project::startedLoadingNewProject, this, &MainWindow::startedLoadingNewProject);
    connect(m_project, &Project::projectChanged, this, &MainWindow::fetchProjectStates);
    connect(m_project, &Project::liveModeChanged, this, &MainWindow::fetchProjectStates);
    connect(m_project, &Project::captionChanged, this, &MainWindow::refreshWindowTitle);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::focusWindowChanged);
}

void MainWindow::clearInstance()
{
    // The comparison keeps a window from clearing the pointer when it already refers to another
    // one.
    if (g_instance == this)
        g_instance = nullptr;
}

bool MainWindow::isAgentMode() const
{
    return m_project && !m_project->instanceName().isEmpty();
}

QString MainWindow::agentProjectPath() const
{
    // The leading :: picks the free function; without it the member of the same name would hide
    // it.
    return ::agentProjectPath(m_context->agentKey());
}

void MainWindow::initOutputInfo()
{
    // Signals and direct calls both lead here, so missing parts are tolerated. A target of 1920 by
    // 1080 gives "Output: 1920 x 1080".
    if (!m_outputButton || !m_project)
        return;
    const QSize size = m_project->targetSize();
    m_outputButton->setText(QStringLiteral("Output: %1 x %2").arg(size.width()).arg(size.height()));
}

void MainWindow::initOutputQuickPositioning()
{
    qDebug() << "initOutputQuickPositioning";
}

void MainWindow::focusWindowChanged(QWindow *)
{
}

void MainWindow::addSingleDeckAndAttach()
{
}

void MainWindow::addMixerAndAttach()
{
}

void MainWindow::currentAreaChangeApply()
{
    // With no current primitive nothing is applied, and the actions keep the lock state they last
    // had.
    if (MapPrimitive *current = m_project->currentPrimitive())
        applyLockState(current->isLocked());
}

// A guide event only requests an update and still goes on to QMainWindow. A status tip ends here,
// so the base class does not also write it to the status bar; an empty tip brings back the default
// text.
bool MainWindow::event(QEvent *event)
{
    // A widget was tagged for the guide overlay.
    if (event->type() == QEvent::Type(Canvas::GuideElementEventType) && m_guide)
        m_guide->layer()->requestUpdate();
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        if (tip.isEmpty()) {
            m_quickTipLabel->setText(QuickTipText);
        } else {
            // The tip is shown as rich text, where a plain line feed would count as a space. It is
            // inserted by the last arg(), so a "%1" inside the tip itself is not replaced.
            QString html = tip;
            html.replace(QLatin1String("\n"), QLatin1String("<br>"));
            m_quickTipLabel->setText(QStringLiteral("<p style=\"line-height:%1%\">%2<p>").arg(80).arg(html));
        }
        m_quickTipLabel->repaint();
        event->accept();
        return true;
    }
    return QMainWindow::event(event);
}

/*
 * Builds the canvas page of the main window and connects it to the project, the outputs and the
 * operator's controls. buildPanels drives the work, and its order matters: the canvas is made
 * first because the outputs and the canvas frame both use it, and the control panel comes before
 * the canvas frame because the frame places a layout the panel creates. The tool buttons are made
 * once both areas stand, and the actions and addresses are connected last. Agent mode takes a
 * separate path through the outputs, with one destination and a scene that reads the canvas, and
 * gets no menu of existing sources.
 */
#include "ui/MainWindow.h"

#include "app/UiFonts.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "editor/guide/GuideOverlay.h"
#include "editor/tools/ToolsController.h"
#include "model/Project.h"
#include "network/NetworkStartup.h"
#include "render/DisplayDestination.h"
#include "render/NDIDestination.h"
#include "render/ProjectOutputLink.h"
#include "render/SpoutDestination.h"
#include "render/agent/AgentDestination.h"
#include "render/agent/ProjectAgentScene.h"
#include "sources/MixerControl.h"
#include "sources/FactoryAgentBindings.h"
#include "widgets/HelpLabel.h"
#include "ui/MainWindowForm.h"
#include "widgets/ParametersView.h"
#include "ui/ProjectExplorer.h"
#include "ui/RectQuickSetView.h"
#include "ui/SnapshotSelector.h"
#include "widgets/AreaIconEngine.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/ToolsPanelWidget.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

struct TabEntry
{
    const char *icon;
    const char *toolTip;
};

// The position in this table is the tab index, and buildControlPanel uses the same order for its
// scroll areas: 0 is input, 1 is output, 2 is other. Reordering one without the other puts an icon
// on the wrong page.
constexpr TabEntry SettingsTabs[3] = {
    {":/img/input_icon.png", "Input settings of the current element."},
    {":/img/output_icon.png", "Output settings of the current element."},
    {":/img/effects_icon.png", "Other settings of the current element."},
};

// Pixels. Only the third view is fixed to this width.
constexpr int OtherViewWidth = 218;

// The scroll bar policies keep the viewport width steady: the vertical bar holds its place even
// when the content is short, so a page doesn't shift sideways as parameters come and go.
QScrollArea *makeScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    // Lets the area resize the view it holds to fit the viewport; without this the view would stay
    // at its own size.
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

} // namespace

// The canvas, the outputs and the two work areas of the canvas page: the
// left control panel and the canvas frame; then the form's actions are
// wired to their handlers.
void MainWindow::buildPanels()
{
    const QFont applicationFont = QApplication::font();
    setFont(applicationFont);

    m_canvas = new Canvas(m_context, this);
    m_context->setCanvas(m_canvas);
    // Queued, so initializeGLContext runs from the event loop and not inside the canvas's own
    // emit.
    connect(m_canvas, &Canvas::initializeOpenGLContext, this, &MainWindow::initializeGLContext,
            Qt::QueuedConnection);

    // Must follow the creation of the canvas: the agent scene's callbacks take a copy of m_canvas
    // as it is at this moment.
    createDestinations();

    m_context->setIconEngine(new AreaIconEngine(m_context, this));

    QFont statusFont = applicationFont;
    statusFont.setPixelSize(12);
    ui->statusBar->setFont(statusFont);

    buildControlPanel();
    buildCanvasFrame();
    // The controller is handed to the context in buildControlPanel, and its settings layout gets
    // its place in buildCanvasFrame, so this call has to come after both.
    m_context->toolsController()->createTools();
    wireActions();
    registerPanelAddresses();

    if (!isAgentMode()) {
        m_existingSourcesMenu = new QMenu(QStringLiteral("Existing sources"));
        m_existingSourcesMenu->setObjectName(QStringLiteral("existingSourcesMenu"));
        const QList<QAction *> entries = ui->menuSources->actions();
        // Goes to the top of the Source menu. In an empty menu there is no first entry, and a null
        // position makes Qt append instead.
        ui->menuSources->insertMenu(entries.isEmpty() ? nullptr : entries.first(), m_existingSourcesMenu);
    }
}

// The two modes fill different members. The agent branch returns early, so in that mode the output
// link and the display, NDI and Spout destinations are not set here; code that runs in both modes
// must allow for that.
void MainWindow::createDestinations()
{
    if (isAgentMode()) {
        // The only output of an agent: the plug-in draws its scene.
        auto *scene = new ProjectAgentScene(m_project, m_context, this);
        // The plug-in's crosshair and vertex outline follow the canvas: its
        // pointer, and a corner drag while it is in progress.
        QPointer<Canvas> canvas = m_canvas;
        // Both callbacks hold a guarded pointer, so they may be called after the canvas is
        // destroyed: this one then gives the point (0, 0), and the next returns false and leaves
        // the corners untouched.
        scene->canvasMousePosition = [canvas] { return canvas ? canvas->mousePos() : QPointF(); };
        scene->canvasCorners = [canvas](QVector<QPointF> *corners) {
            return canvas && canvas->currentCornersShown(corners);
        };
        m_agentScene = scene;
        // Made between the scene it needs and the destination that receives it. The window keeps
        // ownership and passes on a bare pointer.
        m_agentBindings = std::make_unique<FactoryAgentBindings>(m_sourcesFactory, m_context, m_agentScene);
        m_agentDestination = new AgentDestination(m_context, m_agentScene, m_agentBindings.get());
        m_context->setAgentDestination(m_agentDestination);
        m_context->setCurrentDestination(m_agentDestination);
        return;
    }
    // Normal mode starts with no current destination; the three made below are not selected here.
    m_context->setCurrentDestination(nullptr);
    // Comes first because the NDI and Spout destinations share this one link, again as a bare
    // pointer. The display destination doesn't take it.
    m_outputLink = std::make_unique<ProjectOutputLink>(m_project);
    NetworkStartup::followNetworkState(m_outputLink.get());
    m_displayDestination = new DisplayDestination(m_context);
    m_ndiDestination = new NDIDestination(m_context, m_outputLink.get());
    m_spoutDestination = new SpoutDestination(m_context, m_outputLink.get());
}

void MainWindow::buildControlPanel()
{
    m_settingsTabs = new QTabWidget(this);
    m_settingsTabs->setContentsMargins(0, 0, 0, 0);
    QScrollArea *areas[3];
    // The reference to the pointer matters: the loop writes into the array, where a plain copy
    // would leave its elements uninitialised.
    for (QScrollArea *&area : areas)
        area = makeScrollArea(m_settingsTabs);
    m_inputView = new ParametersView(areas[0]);
    m_outputView = new ParametersView(areas[1]);
    m_otherView = new ParametersView(areas[2]);
    m_otherView->setFixedWidth(OtherViewWidth);
    for (QScrollArea *area : areas)
        m_settingsTabs->addTab(area, QString());
    m_settingsTabs->setFocusPolicy(Qt::NoFocus);
    m_settingsTabs->setIconSize(QSize(24, 38));
    // Runs after the tabs are added, since icons and tooltips are set by index on existing tabs.
    // The titles are empty, so the icon and tooltip are what tell the tabs apart.
    for (int i = 0; i < 3; ++i) {
        m_settingsTabs->setTabIcon(i, IconStylizer::get(QString::fromLatin1(SettingsTabs[i].icon), 1)->icon);
        m_settingsTabs->setTabToolTip(i, tr(SettingsTabs[i].toolTip));
    }
    m_settingsTabs->setCurrentIndex(2);
    m_settingsTabs->setFont(UiFonts::normalFont());
    m_settingsTabs->tabBar()->setUsesScrollButtons(false);
    m_settingsTabs->tabBar()->setStatusTip(tr("Input/Output/Other settings of the current element."));

    // Made without a parent and shown elsewhere: buildCanvasFrame puts it in the row above the
    // canvas, while the tools controller below keeps filling it.
    m_toolSettingsLayout = new QHBoxLayout;
    m_toolsPanel = new ToolsPanelWidget(this, m_project);
    // The tools fill the three views; their buttons are made once the
    // settings bar is in the window (buildPanels).
    m_context->setToolsController(new ToolsController(m_context, m_toolsPanel, m_toolSettingsLayout, m_otherView,
                                                      m_inputView, m_outputView));
    areas[2]->setWidget(m_otherView);

    m_inputQuickSet = new RectQuickSetView(m_context, m_inputView);
    // The last argument of both project calls picks the side: false here for the input rectangle,
    // true for the output view further down. Otherwise the two set-ups are the same.
    connect(m_inputQuickSet, &RectQuickSetView::initRect, this,
            [this](const QRectF &rect) { m_project->fitSelectionToRect(rect, false); });
    connect(m_inputQuickSet, &RectQuickSetView::orientationRect, this,
            [this](int steps) { m_project->rotateSelectionCorners(steps, false); });
    m_inputView->setQuickSetView(m_inputQuickSet);
    areas[0]->setWidget(m_inputView);
    m_outputQuickSet = new RectQuickSetView(m_context, m_outputView);
    connect(m_outputQuickSet, &RectQuickSetView::initRect, this,
            [this](const QRectF &rect) { m_project->fitSelectionToRect(rect, true); });
    connect(m_outputQuickSet, &RectQuickSetView::orientationRect, this,
            [this](int steps) { m_project->rotateSelectionCorners(steps, true); });
    m_outputView->setQuickSetView(m_outputQuickSet);
    areas[1]->setWidget(m_outputView);

    // Giving the frame to the constructor installs the layout on it, so the widgets added below
    // become children of the frame although they were created with the window as parent.
    auto *layout = new QVBoxLayout(ui->frameControls);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(2);
    layout->addWidget(m_toolsPanel);
    layout->addWidget(m_settingsTabs);
    // Hidden only until wireActions applies m_controlPanelVisible.
    ui->frameControls->hide();
}

// Nests the layouts from the outside in: the explorer on the left, then a column with the tool row
// and snapshots side by side, the canvas label, and the canvas beneath. The explicit stretch
// factors give the spare room to the canvas.
void MainWindow::buildCanvasFrame()
{
    m_explorer = new ProjectExplorer(m_context, this);
    auto *toolbarLabel = new HelpLabel(QStringLiteral("TOOLBAR"));
    auto *snapshotsLabel = new HelpLabel(QStringLiteral("SNAPSHOTS"));
    auto *canvasLabel = new HelpLabel(QStringLiteral("CANVAS"));
    toolbarLabel->setObjectName(QStringLiteral("helpToolbar"));
    snapshotsLabel->setObjectName(QStringLiteral("helpSnapshots"));
    canvasLabel->setObjectName(QStringLiteral("helpCanvas"));
    // The network state relabels it "NET CLIENTS" (MainWindow_View.cpp).
    m_snapshotsLabel = snapshotsLabel;

    m_snapshotSelector = new SnapshotSelector(m_context, this);

    auto *frameLayout = new QHBoxLayout(ui->frameCanvas);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(m_explorer);
    frameLayout->addSpacing(8);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(2);
    left->addWidget(toolbarLabel);
    auto *toolRow = new QHBoxLayout;
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->addLayout(m_toolSettingsLayout);
    auto *filler = new ButtonWidget(this, QString());
    filler->setObjectName(QStringLiteral("toolRowFiller"));
    filler->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    filler->setEnabled(false);
    filler->setMaximumWidth(65535);
    filler->iconAlignment = Qt::AlignRight | Qt::AlignVCenter;
    // A disabled button without text serves as padding; its stretch of 20 against the default 0 of
    // the tool settings favours it when spare width is shared out.
    toolRow->addWidget(filler, 20);
    left->addLayout(toolRow);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(2);
    right->addWidget(snapshotsLabel);
    right->addWidget(m_snapshotSelector);

    row->addLayout(left);
    row->addLayout(right);
    column->addLayout(row);
    column->addWidget(canvasLabel);
    column->addWidget(m_canvas, 1);
    // The inner layouts and the labels were made without parents; adding the finished column to
    // the frame's layout brings them under the frame.
    frameLayout->addLayout(column, 1);
}

// The form's actions that this window handles itself; the others are
// connected by the commands that own them.
void MainWindow::wireActions()
{
    ui->actionWith_one_quad->setStatusTip(tr("Empty project. One slice."));
    ui->actionWith_1x2->setStatusTip(tr("Initialization of 2x1 grid."));
    ui->actionWith_1x3->setStatusTip(tr("Initialization of 3x1 grid."));
    ui->actionWith_2x2->setStatusTip(tr("Initialization of 2x2 grid."));
    ui->actionWith_custom_grid->setStatusTip(tr("Initialization of custom size grid."));
    ui->actionWith_radial_grid->setStatusTip(tr("Initialization of custom size radial grid."));
    ui->actionLock->setStatusTip(tr("Lock/Unlock the slices, shortcut 'L'."));
    ui->actionShow_Tools_panel->setStatusTip(tr("Hide/show the left panel of controls."));

    connect(ui->actionShow_Tools_panel, &QAction::triggered, this, &MainWindow::hideShowControls);
    // setChecked does not emit triggered, so hideShowControls isn't called here and the frame's
    // visibility has to be set separately on the next line.
    ui->actionShow_Tools_panel->setChecked(m_controlPanelVisible);
    ui->frameControls->setVisible(m_controlPanelVisible);
    ui->menuRotate->menuAction()->setVisible(false);
    ui->actionShowInfo->setChecked(true);
    ui->actionLaunchObserver->setVisible(false);

    connect(ui->actionSelect_All, &QAction::triggered, this, [this] {
        if (m_canvas) {
            const int before = m_canvas->selectedPoints().size();
            m_canvas->selectAllPoints();
            // Solo editing without a current item, or a map with nothing shown.
            if (m_canvas->selectedPoints().size() == before)
                explainNoAction(tr("Select All: there are no points to select."));
        }
        m_context->updateCanvas();
    });
    connect(ui->actionExit, &QAction::triggered, this, [this] {
        activateWindow();
        close();
    });

    // Qt menus show the text after the tab in the shortcut column. It is only a label and
    // registers no key.
    ui->actionPause_all_media->setText(QStringLiteral("Pause all Media\tCtrl+Enter"));
    ui->actionResume_all_media->setText(QStringLiteral("Play all Media\tAlt+Enter"));

    wireStyleActions();
}

// Receives the action's new checked state from triggered and stores it, so that the member and the
// frame stay in step.
void MainWindow::hideShowControls(bool show)
{
    m_controlPanelVisible = show;
    ui->frameControls->setVisible(show);
}

// Each handler ignores the arguments sent with its address, so any message to it acts as a
// trigger. The media addresses call the same methods as the two menu actions connected at the end;
// "stopall" therefore pauses through pauseAllMedia.
void MainWindow::registerPanelAddresses()
{
    addOperatedItem(QStringLiteral("/korbo/media/startall"), {}, [this](const QVariantList &) { resumeAllMedia(); },
                    QStringLiteral("%ADDR% - trigger to start all decks."));
    addOperatedItem(QStringLiteral("/korbo/media/stopall"), {}, [this](const QVariantList &) { pauseAllMedia(); },
                    QStringLiteral("%ADDR% - trigger to stop all decks."));
    // m_guide is read when the message arrives, not now, so it has to exist by then.
    addOperatedItem(QStringLiteral("/korbo/view/guide"), {}, [this](const QVariantList &) { m_guide->toggle(); },
                    QStringLiteral("%ADDR% - trigger to show or hide the guide overlay."));
    // The video mixers' console addresses (/korbo/mixerN/...), following the
    // factory's mixers.
    new MixerControl(m_context, m_sourcesFactory, this);
    connect(ui->actionResume_all_media, &QAction::triggered, this, &MainWindow::resumeAllMedia);
    connect(ui->actionPause_all_media, &QAction::triggered, this, &MainWindow::pauseAllMedia);
}

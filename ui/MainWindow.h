#pragma once

#include "control/OperateModule.h"
#include "platform/ObserverBlock.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class AgentDestination;
class Area;
class AreaDestination;
class AreaSource;
class AgentSceneView;
class ButtonWidget;
class Canvas;
class DisplayDestination;
class Element;
class FactoryAgentBindings;
class MapPrimitive;
class NDIDestination;
class OSCPort;
class ParametersView;
class Project;
class ProjectExplorer;
class ProjectOutputLink;
class QActionGroup;
namespace SelectedSlices {
class MenuKept;
}
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QMenu;
class QDataStream;
class QOpenGLContext;
class QSharedMemory;
class QTabWidget;
class QThread;
class QWindow;
class RectQuickSetView;
class GuideOverlay;
class SnapshotSelector;
class SourcesFactory;
class SpoutDestination;
class ToolsPanelWidget;
class WorkContext;

namespace Ui {
class MainWindow;
}

// The editor's one top-level window and the owner of the program's
// long-lived services: the project, the OSC input port, the source factory,
// the canvas with its compositor, the output render loop's destinations and
// (in agent mode) the agent stream. The constructor builds everything that
// needs no OpenGL (MainWindow.cpp, MainWindow_Panels.cpp); the canvas's first
// GL pass continues the start-up (MainWindow_Startup.cpp). The hooks that the
// lower layers leave to the running program are installed in one place
// (MainWindow_Hooks.cpp). GUI thread only.
class MainWindow : public QMainWindow, public OperateModule
{
    Q_OBJECT
public:
    static constexpr int ActivityIntervalMs = 500;
    static constexpr int StartDelayMs = 300;
    static constexpr quint16 DefaultOscPort = 7555;

    MainWindow(WorkContext *context, QWidget *parent, const QString &agentKey, const QString &startFile,
               bool disableRestore, bool openDisplay, bool secondFlag, int displayNumber);
    ~MainWindow() override;

    // The one main window of the process (set by the constructor).
    static MainWindow *instance();

    // "<app data>/project_<key>": the project file of an agent.
    QString agentProjectPath() const;

    // A key press that no shortcut and no user key assignment took; scope is
    // the focused window's key scope (1 or 2 main and output window, 4 pixel
    // mapping, 5 QML editor, 1000 other). True when it was consumed.
    bool handleShortcutKey(QKeyEvent *event, int scope);
    bool refuseHistoryKey(QKeyEvent *event);
    // Opens the user manual beside the program in the system's viewer.
    void openUserManual();

    Ui::MainWindow *form() const { return ui; }
    WorkContext *workContext() const { return m_context; }
    Project *project() const { return m_project; }
    Canvas *canvas() const { return m_canvas; }
    bool isAgentMode() const;
    bool isInitComplete() const { return m_initComplete; }
    // The output loop runs again after the newest load: its sources are
    // loaded and the pause the load began has ended.
    bool isStarted() const { return m_started; }
    QString startFile() const { return m_startFile; }
    bool controlPanelVisible() const { return m_controlPanelVisible; }
    QLabel *quickTipLabel() const { return m_quickTipLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    ButtonWidget *outputButton() const { return m_outputButton; }
    ButtonWidget *fpsButton() const { return m_fpsButton; }
    ButtonWidget *controlButton() const { return m_controlButton; }
    QTabWidget *settingsTabs() const { return m_settingsTabs; }
    QMenu *existingSourcesMenu() const { return m_existingSourcesMenu; }
    // The slices the menu chosen in was opened for (null in agent mode).
    SelectedSlices::MenuKept *menuKept() const { return m_menuKept; }
    // The items an Edit menu entry acts on: those selected (and the current
    // one) when the menu opened, found again by id, or those of the moment
    // for an entry chosen by its key. False, with the reason in the status
    // bar, when items were kept and none of them is left.
    bool itemsForEntry(const QString &command, QList<MapPrimitive *> *items, MapPrimitive **current = nullptr);
    ProjectExplorer *explorer() const { return m_explorer; }
    GuideOverlay *guideOverlay() const { return m_guide; }
    QTimer *activityTimer() { return &m_activityTimer; }
    DisplayDestination *displayDestination() const { return m_displayDestination; }
    NDIDestination *ndiDestination() const { return m_ndiDestination; }
    SpoutDestination *spoutDestination() const { return m_spoutDestination; }
    AgentDestination *agentDestination() const { return m_agentDestination; }

    // --- closing (MainWindow_Close.cpp)
    // Whether the window may close: the save question, or the warning while
    // an output is live; an agent saves its project silently.
    bool confirmExit();

    // --- observer link and activity (MainWindow_Activity.cpp)
    // (Re)creates the observer's segment for the open project and writes a
    // fresh block into it.
    void createObserverMemory();
    const ObserverBlock &observerBlock() const { return m_observerBlock; }
    QSharedMemory *observerMemory() const { return m_observerMemory; }
    // Ticks of the keep-awake count since the timer started (process-wide).
    static int keepAwakeTicks();

    // --- project files and outputs (MainWindow_Files.cpp, MainWindow_Outputs.cpp)
    void updateWindowTitle(const QString &path);
    void setCurrentDestination(AreaDestination *destination, bool raise);
    void setSecondaryDestination(bool on, AreaDestination *destination, bool raise);
    // "SLAVEDST": an int32 count and one int32 type number per extra output.
    static QByteArray encodeDestinationTypes(const QList<int> &types);
    static QList<int> decodeDestinationTypes(const QByteArray &bytes);
    // True between the start of a project load and its end (or its failure).
    bool isLoadQuiet() const { return m_loadQuiet; }

    // --- Source menu (MainWindow_Sources.cpp)
    // Gives the slices an entry is for a source; each submenu entry holds a
    // copy.
    using AttachSource = std::function<void(AreaSource *, const QList<Area *> &)>;
    void fillExistingSourcesMenu();
    static void fillSpoutSendersMenu(MainWindow *window, QMenu *menu, const AttachSource &attachSource);
    static void fillNdiSendersMenu(MainWindow *window, QMenu *menu, const AttachSource &attachSource);
    static void fillQmlSketchMenu(MainWindow *window, QMenu *menu, const AttachSource &attachSource);
    static void fillCaptureMenuOnShow(MainWindow *window, QMenu *menu, QWidget *parent,
                                      const AttachSource &attachSource);
    static void fillCaptureDeviceMenu(MainWindow *window, QMenu *menu, QWidget *parent,
                                      const AttachSource &attachSource);

public slots:
    void ActivityTimerCallback();
    void launchObserver(const QString &param);
    void on_actionLoad_triggered();
    void on_actionSave_triggered();
    void on_actionSave_As_triggered();
    void newEmpty();
    // The New menu's grids (MainWindow_Dialogs.cpp).
    void newGrid1x2();
    void newGrid1x3();
    void newGrid2x2();
    void newCustomGrid();
    void newCustomRadGrid();
    // Help > Feedback...: the message form, modal.
    void on_actionSend_report_triggered();
    // Help > About...: one window, made on first use and shown again.
    void on_actionAbout_triggered();
    // Project > 3D Import... and Project > Export... (MainWindow_Import.cpp).
    void import3dAction();
    void importSVGAction();
    void autoStart();

    void initOutputInfo();
    void initOutputQuickPositioning();
    void initializeGLContext(QOpenGLContext *context);
    void initComplete();
    void initInputsOutputs();
    void fetchProjectStates();
    void hideShowControls(bool show);
    // Colour scheme 0 to 4, or -1 for the stored one: applied, checked in the
    // menu, icons re-coloured, and kept in the settings.
    void setStyle(int style);
    void currentAreaChangeApply();
    void projectLoadingComplete();
    void startedLoadingNewProject();
    void focusWindowChanged(QWindow *window);
    void addSingleDeckAndAttach();
    void addMixerAndAttach();
    void pauseAllMedia();
    void resumeAllMedia();

    // --- clipboard (MainWindow_Clipboard.cpp)
    // Slices and groups in slice mode, fully selected masks in mask mode;
    // an empty copy leaves the clipboard alone.
    void copyToClipboard();
    // Slices (when both formats are there) into the current item's group,
    // else masks onto the current slice, 50 screen pixels off.
    void pasteFromClipboard();

    // --- element commands (MainWindow_Elements.cpp)
    void copyAreaTo();
    void hideChecked();
    void rotateAreaC();
    void rotateAreaCC();
    void on_actionInto_group_triggered();
    void lockChecked(bool check);
    void undoAction();
    void redoAction();
    void on_actionHelp_triggered();
    void backgroundImageClick(bool checked);
    void allowOutSideChecked(bool check);
    void areaMoveUp();
    void areaMoveDown();
    void areaChangedByCanvas(QVector<Element *> changing);
    void areaSelectByCanvas(int areaIndex);

    // --- view flags and option commands (MainWindow_View.cpp)
    void part2RulesChecked(bool check);
    void part3RulesChecked(bool check);
    void part4RulesChecked(bool check);
    void soloEditChecked(bool check);
    Q_INVOKABLE void readonlyChecked(bool check);
    void lockAspectRatioToggle(bool b);
    void zoomIn();
    void zoomOut();
    void zoomNormal();
    void flipHorizontal();
    void flipVertical();
    void openOutputSettings();

public:
    // Says in the status bar (and the log) why a command chosen by the
    // operator could not act, instead of leaving it silent.
    void explainNoAction(const QString &reason);
    // Reads one clipboard element record (and its children) into the
    // project; null when the record gives none.
    MapPrimitive *pasteElement(QDataStream &stream, int version, MapPrimitive *parent);
    void writeClipboardElement(QDataStream &stream, MapPrimitive *element);
    // The explorer's remove button and, with a current item, the rotate,
    // flip and "Make equal IO" actions follow the lock state.
    void applyLockState(bool locked);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // --- closing (MainWindow_Close.cpp)
    // A close that asked nothing leaves the backup of unsaved work in place.
    void keepBackupOfUnsavedWork();
    // The display went away: the render threads stop and the backup is
    // settled and kept; the process ends when this returns.
    void endForLostDisplay();
    // --- construction (MainWindow.cpp)
    void buildStatusBar();
    void startUpdateCheck();
    void createProjectAndServices(const QString &agentKey, bool disableRestore);
    void connectProject();
    // --- panels (MainWindow_Panels.cpp)
    void buildPanels();
    void createDestinations();
    void buildControlPanel();
    void buildCanvasFrame();
    void wireActions();
    void registerPanelAddresses();
    // --- start-up (MainWindow_Startup.cpp)
    void createCanvasRender(QOpenGLContext *context);
    void createOutputLoop();
    void loadStartProject();
    void registerControlAddresses();
    void requestFirstFrame();
    void shutDownOutputs();
    // --- Source menu (MainWindow_Sources.cpp)
    void wireSourceMenu();
    void setNoSource();
    void attachImageFromFile();
    void attachMovieFromFile(int type);
    void attachColorSource();
    // --- window state and look (MainWindow_Style.cpp)
    void restoreWindowState();
    void saveWindowState();
    void installToolTipFilter();
    void wireStyleActions();
    // --- element commands (MainWindow_Elements.cpp)
    void wireElementCommands();
    // False, with the reason shown, when nothing is selected; true otherwise,
    // saying so when every selected item is locked.
    bool haveSelectionFor(const QString &command, const QList<MapPrimitive *> &items);
    void stepHistory(bool forward);
    void moveCurrent(bool up);
    // --- view flags, option commands, reactions (MainWindow_View.cpp)
    void wireViewCommands();
    void showPattern(int pattern);
    void flipSelection(bool vertical);
    // The window's system, canvas, view and project addresses
    // (MainWindow_Addresses.cpp).
    void registerWindowAddresses();
    // --- hooks (MainWindow_Hooks.cpp)
    void installRunningHooks();
    void removeRunningHooks();
    // --- project files and outputs (MainWindow_Files.cpp)
    void wireFileAndOutputCommands();
    // The grid, performance and web-page entries (MainWindow_Dialogs.cpp).
    void wireDialogCommands();
    void resetCanvasAfterGrid();
    // Opens the maker's page stored under the setting key; says in the status
    // bar when none is configured.
    void openMakerPage(const QString &settingKey);
    bool writeProject(const QString &path);
    void endLoadQuiet();
    void checkLoadEnded();
    // The start after its project (MainWindow_Startup.cpp): outputs, OSC,
    // the agent stream, the control addresses, the activity timer.
    void finishStart();
    // The start's project when the start loads none: a new one.
    void startLoadRefused();
    void clearInstance();
    void restoreProjectOutputs();
    void refreshWindowTitle();
    void restoreExtraOutputs();

    Ui::MainWindow *ui;
    QString m_startFile;
    QTabWidget *m_settingsTabs = nullptr;
    ToolsPanelWidget *m_toolsPanel = nullptr;
    ParametersView *m_otherView = nullptr;
    ParametersView *m_inputView = nullptr;
    ParametersView *m_outputView = nullptr;
    QHBoxLayout *m_toolSettingsLayout = nullptr;
    QMenu *m_existingSourcesMenu = nullptr; // no parent; owned
    // The slices the menu chosen in was opened for.
    SelectedSlices::MenuKept *m_menuKept = nullptr;
    RectQuickSetView *m_inputQuickSet = nullptr;
    RectQuickSetView *m_outputQuickSet = nullptr;
    GuideOverlay *m_guide = nullptr; // a child; deleted first in the destructor
    QLabel *m_quickTipLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    ButtonWidget *m_outputButton = nullptr;
    ButtonWidget *m_fpsButton = nullptr;
    ButtonWidget *m_controlButton = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_snapshotsLabel = nullptr;
    ProjectExplorer *m_explorer = nullptr;
    SnapshotSelector *m_snapshotSelector = nullptr;
    QTimer m_activityTimer;
    WorkContext *m_context;
    bool m_controlPanelVisible = true;
    QSharedMemory *m_observerMemory = nullptr;
    bool m_openDisplayOnLoad = false;
    bool m_secondFlag = false;
    int m_displayNumber = 0;

    // Owned services (the WorkContext only points to them).
    Project *m_project = nullptr;
    SourcesFactory *m_sourcesFactory = nullptr;
    OSCPort *m_oscPort = nullptr;
    Canvas *m_canvas = nullptr;
    QPointer<QWidget> m_aboutWindow;
    std::unique_ptr<ProjectOutputLink> m_outputLink;
    DisplayDestination *m_displayDestination = nullptr;
    NDIDestination *m_ndiDestination = nullptr;
    SpoutDestination *m_spoutDestination = nullptr;
    AgentDestination *m_agentDestination = nullptr;
    AgentSceneView *m_agentScene = nullptr;
    std::unique_ptr<FactoryAgentBindings> m_agentBindings;
    QActionGroup *m_outputGroup = nullptr;
    QActionGroup *m_styleGroup = nullptr;
    QPointer<QThread> m_updateThread;

    bool m_glInitialised = false;
    bool m_initComplete = false;
    bool m_inputsOutputsReady = false;

    ObserverBlock m_observerBlock;
    bool m_loadQuiet = false;
    bool m_autoStartWaiting = false;
    bool m_started = false;
};

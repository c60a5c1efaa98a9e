// The main window in-process under Xvfb: its form against the table of the
// editor's commands, the status bar and panels, start-up in normal and agent
// mode, OSC input and the animator's clock (the key handler's effects are
// checked with the menus they stand for).
#include "ui/MainWindow.h"
#include "ui/OutputSettingsDialog.h"

#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/StartParameters.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "editor/Canvas.h"
#include "model/Animator.h"
#include "model/AutosaveFiles.h"
#include "widgets/ProjectRestoreForm.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "render/VSyncBasedClockController.h"
#include "render/agent/AgentDestination.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"
#include "ui/OutputLoopTicks.h"
#include "widgets/ParametersView.h"
#include "widgets/ButtonWidget.h"

#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QUdpSocket>

#include <memory>


namespace {

// The window's NDI and texture outputs take names that other test runs
// on the machine use too.
const ShareScope scope;

// One main window on its own hub, destroyed before the hub.
using Window = EditorWindow;

// A backup of an unsaved project from an earlier run, removed again.
struct BackupFile
{
    // Serialises a default project in memory and writes it through AutosaveFiles, as the editor's
    // own copies are read back by format version. The outcome goes into written and is not checked
    // here, because a failed QVERIFY would leave just this constructor and the test would run on
    // without a backup.
    BackupFile()
    {
        // The project takes the address of this context, so the context is declared first and
        // destroyed last. Both are gone when the constructor returns, before the test builds a
        // window with its own hub.
        WorkContext context;
        Project project(&context);
        project.newDefault();
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        // Fixes how the stream encodes Qt's own types, whatever Qt release the test is built with.
        // It has to come before store(), since it affects just what is written after it.
        out.setVersion(QDataStream::Qt_5_9);
        project.store(out, Project::StoreFull);
        // Stamped with an earlier time, as a copy of an earlier run is: the
        // windows of this test name their own copies after the current second.
        path = AutosaveFiles::fileNameFor(QString(), true, QDateTime::currentDateTime().addSecs(-3600));
        // The stream writes straight into body without a buffer of its own, so the array is
        // complete here although the stream is still open.
        written = AutosaveFiles::write(path, body, Project::FormatVersion);
    }
    // QFile::remove merely returns false when there is no such file, so this also suits a write
    // that failed. The test declares the backup before its windows, so the file goes after they
    // are destroyed.
    ~BackupFile() { QFile::remove(path); }
    QString path;
    // Starts as false, so a value of true can come from nothing but the result of
    // AutosaveFiles::write.
    bool written = false;
};

// PortableText gives the same spelling on every platform and in every language, such as
// "Ctrl+Shift+PgUp", so the table can hold plain strings. An action without a shortcut gives an
// empty string, which matches the "" in its row. shortcut() returns the primary key alone.
QString keysOf(QAction *action)
{
    return action->shortcut().toString(QKeySequence::PortableText);
}

} // namespace

// Two kinds of test share this class. Those that read the form alone take the common window from
// form(), which is never started; those that start a window, change its state or depend on how it
// was constructed build a Window of their own on the stack. Stored settings outlive both kinds, so
// init() resets the entries that steer start-up.
class TstMainWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // Lives from init() to cleanup(), so there is one for each test function and each data row.
    // The window in m_form outlives many of them.
    MessageBoxAnswerer *m_boxes = nullptr;
    // The hook that was installed before init() put in its own; cleanup() hands it back.
    FileDialogExecHook m_previousDialogs;
    // One window serves the checks of the form alone.
    std::unique_ptr<Window> m_form;
    // Built on first use instead of in initTestCase(), so that init() has already stored a port
    // and removed the start parameters. It then stays until cleanupTestCase(). A test that uses it
    // must leave it unchanged, because later rows read the same menus and actions.
    Window &form()
    {
        if (!m_form)
            m_form = std::make_unique<Window>();
        return *m_form;
    }

private slots:
    // The order matters: m_xdg is set up before the editor application is initialised, so that
    // nothing the application looks up at its start precedes it.
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
    }
    // Qt Test calls this before every test function and again before every data row, so it has to
    // stay cheap and must leave the common window alone.
    void init()
    {
        m_boxes = new MessageBoxAnswerer;
        // File dialogs (Save, Save As from the keys) are cancelled at once.
        m_previousDialogs = setFileDialogExecHook([](QFileDialog &) { return int(QDialog::Rejected); });
        // startFileByMode() stores an AUTOLOAD path under this key. Left in place, it would name a
        // start file for the windows of later tests, and normalStartUp() expects a new default
        // project.
        SettingsStore::instance()->remove(QStringLiteral("parameters"));
        // A window is given its port through this entry, so it is stored before a test builds one.
        // A test that has to know the number, as the OSC one does, overwrites it with its own.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
    }
    // Qt Test runs this after a failed test function too, so neither the answerer nor the dialog
    // hook leaks into the next test.
    void cleanup()
    {
        delete m_boxes;
        m_boxes = nullptr;
        setFileDialogExecHook(m_previousDialogs);
    }
    // The window goes first, while what m_xdg set up is still there for anything it does on
    // closing.
    void cleanupTestCase()
    {
        m_form.reset();
        m_xdg.reset();
    }

    // Every entry of the menus in menu order: object name, text, keys,
    // checkable and status tip ("-" is a separator, "menu:" a submenu).
    void menuTree_data()
    {
        // Columns are declared before the first row, and their types must be exactly those that
        // menuTree() fetches, or Qt Test aborts. A row holds the menu's object name, its title and
        // its entries in order; keys and tips are left to actions_data().
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        // Read against the code in menuTree(), this row says that menuProject begins with the
        // submenu menu_New and has separators at the fifth and eighth places. An entry moved
        // across a separator fails just as a missing one does.
        QTest::newRow("project") << "menuProject" << "Project"
                                 << QStringList{"menu:menu_New", "actionLoad", "actionSave", "actionSave_As", "-",
                                                "action3dImport", "actionImgExport", "-", "actionExit"};
        QTest::newRow("new") << "menu_New" << "&New"
                             << QStringList{"actionWith_one_quad", "actionWith_1x2", "actionWith_1x3",
                                            "actionWith_2x2", "actionWith_custom_grid", "actionWith_radial_grid"};
        QTest::newRow("edit") << "menuEdit" << "Edit"
                              << QStringList{"actionUndo", "actionRedo", "-", "actionCopy", "actionPaste",
                                             "actionSelect_All", "-", "actionSolo_edit", "actionSync_IO_edit",
                                             "actionAllow_to_drag_outside", "-", "actionLock", "actionInto_group",
                                             "menu:menuReorder", "menu:menuRotate", "actionMake_equal_IO"};
        QTest::newRow("reorder") << "menuReorder" << "Reorder" << QStringList{"actionMove_up", "actionMove_down"};
        QTest::newRow("rotate") << "menuRotate" << "Rotate the Input"
                                << QStringList{"actionRotate_CC", "actionRotate_CCW", "-", "actionFlip_Horizontal",
                                               "actionFlip_Vertical"};
        // Hidden entries are listed too, because QMenu::actions() returns them as well:
        // actionVideoSystem stands here although shortcutContextsRolesAndStartStates() requires it
        // to be invisible.
        QTest::newRow("source") << "menuSources" << "Source"
                                << QStringList{"menu:existingSourcesMenu", "actionInputNone", "actionInputFFGL",
                                               "actionInputImage", "actionInputMovie", "actionVideoSystem",
                                               "actionSourceColor", "actionInputKinect", "menu:menuSyphon",
                                               "menu:menuSpout", "menu:menuNDI", "menu:menuQMLsketchMenu",
                                               "menu:menuCaptureDevices", "menu:menuAdjustment_patterns", "-",
                                               "actionResume_all_media", "actionPause_all_media"};
        // The trailing separator with nothing behind it is the state of a window that was never
        // started, which is what form() supplies. The same goes for the capture devices in the
        // next row.
        QTest::newRow("qml") << "menuQMLsketchMenu" << "QML" << QStringList{"actionOpenQMLsketch", "-"};
        QTest::newRow("capture") << "menuCaptureDevices" << "Capture devices" << QStringList{"-"};
        QTest::newRow("patterns") << "menuAdjustment_patterns" << "Adjustment patterns"
                                  << QStringList{"actionPattern_0", "actionPattern_1", "actionPattern_2",
                                                 "actionPattern_3", "actionPattern_4"};
        QTest::newRow("destination") << "menuDestinations" << "Destination"
                                     << QStringList{"actionOutputFFGL", "actionOutputNone", "actionOutputDisplay",
                                                    "actionOutputMultiDisplay", "actionOutputSyphon",
                                                    "actionDestPixelDevices", "-", "actionNDIDest",
                                                    "actionSpoutDst", "-", "actionOutSettings"};
        QTest::newRow("settings") << "menuSettings_2" << "Settings"
                                  << QStringList{"actionLiveMode", "menu:menuAutostart_options",
                                                 "menu:menuColor_scheme", "actionPerformance",
                                                 "actionPerformanceStatistics"};
        QTest::newRow("autostart") << "menuAutostart_options" << "Auto-start options"
                                   << QStringList{"actionSetAutoLoading", "actionResetAutoLoad", "actionStartMedia",
                                                  "actionLaunchObserver"};
        QTest::newRow("schemes") << "menuColor_scheme" << "Color scheme"
                                 << QStringList{"actionStyle0", "actionStyle1", "actionStyle2", "actionStyle3",
                                                "actionStyle4"};
        QTest::newRow("view") << "menuView" << "View"
                              << QStringList{"actionZoom_In", "actionZoom_Out", "actionZoomReset", "-",
                                             "menu:menuOutput_overlay", "actionShowLabels", "actionShowSliceContent",
                                             "menu:menuGuides", "actionShow_Tools_panel", "-",
                                             "actionImage_background", "actionLock_aspect_ration"};
        QTest::newRow("overlay") << "menuOutput_overlay" << "Output overlay"
                                 << QStringList{"actionContrast_edge_mode", "actionShow_mouse_cursor",
                                                "actionShow_vertices", "actionShow_grid", "actionShowInfo"};
        QTest::newRow("guides") << "menuGuides" << "Show guide lines"
                                << QStringList{"actionGuide1_2", "actionGuide1_3", "actionGuide1_4"};
        QTest::newRow("help") << "menuHelp" << "Help"
                              << QStringList{"actionHelp", "actionSite", "actionOpenYouTube", "actionSend_report",
                                             "-", "actionAbout"};
    }
    // Turns the live menu into a list of strings in the notation of the table and compares the two
    // lists whole, so order, separators and nesting are checked at once. Submenus are not
    // followed; each has a row of its own.
    void menuTree()
    {
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        Window &w = form();
        // findChild() searches the whole object tree under the window, so a nested menu such as
        // menuReorder is found in the same way as one on the menu bar.
        auto *found = w.window->findChild<QMenu *>(menu);
        QVERIFY2(found, qPrintable(menu));
        QCOMPARE(found->title(), title);
        QStringList names;
        // A submenu is represented by the action that Qt makes for it, which has no object name by
        // itself. The name is therefore taken from the menu behind the action.
        for (QAction *action : found->actions()) {
            if (action->isSeparator())
                names << "-";
            else if (action->menu())
                names << "menu:" + action->menu()->objectName();
            else
                names << action->objectName();
        }
        QCOMPARE(names, entries);
    }

    // The text of a menu's action is the menu's title, so these strings are the same as the titles
    // in the rows of menuTree_data() for the seven top menus.
    void menuBarOrder()
    {
        Window &w = form();
        QStringList titles;
        for (QAction *action : w.ui().menuBar->actions())
            titles << action->text();
        // The extra parentheses keep the commas inside the braces from being read as separators
        // between the macro's arguments.
        QCOMPARE(titles, (QStringList{"Project", "Edit", "Source", "Destination", "Settings", "View", "Help"}));
    }

    // Object name, text, keys, checkable, status tip, tool tip (empty: the text).
    void actions_data()
    {
        // The values of a row are streamed in the order of these five columns. Tool tips have no
        // column; three of them are checked in shortcutContextsRolesAndStartStates().
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<QString>("statusTip");
        // The object name serves twice, as the row's tag and as the first value, so a failure
        // names its action and a single action can be run from the command line by its tag.
        const auto row = [](const char *name, const char *text, const char *keys, bool checkable,
                            const char *statusTip) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text)
                                << QString::fromLatin1(keys) << checkable << QString::fromLatin1(statusTip);
        };
        row("actionWith_one_quad", "With one quad", "Ctrl+Shift+N", false, "Empty project. One slice.");
        row("actionWith_1x2", "With 1x2", "", false, "Initialization of 2x1 grid.");
        row("actionWith_1x3", "With 1x3", "", false, "Initialization of 3x1 grid.");
        row("actionWith_2x2", "With 2x2", "", false, "Initialization of 2x2 grid.");
        row("actionWith_custom_grid", "With custom grid...", "", false, "Initialization of custom size grid.");
        row("actionWith_radial_grid", "With radial grid...", "", false,
            "Initialization of custom size radial grid.");
        row("actionLoad", "&Load...", "", false, "Load KORBO 2 project.");
        row("actionSave", "Save", "Ctrl+S", false, "Save KORBO 2 project.");
        row("actionSave_As", "Save As...", "Ctrl+Shift+S", false, "Save KORBO 2 project under new name.");
        row("action3dImport", "3D Import...", "", false, "Import 3d files. It supports only low-poly model.");
        // The doubled backslash is an escape in C++: the status tip compared here holds one
        // backslash between "PNG" and "SVG".
        row("actionImgExport", "Export...", "", false, "Export to a PNG \\ SVG file.");
        row("actionExit", "Exit", "", false, "");
        row("actionUndo", "Undo", "Ctrl+Z", false, "");
        row("actionRedo", "Redo", "Ctrl+Shift+Z", false, "");
        row("actionCopy", "Copy", "Ctrl+C", false, "Copy a current slice.");
        row("actionPaste", "Paste", "Ctrl+V", false, "Paste.");
        row("actionSelect_All", "Select All", "Ctrl+A", false, "");
        row("actionSolo_edit", "Only the current", "Ctrl+E", true,
            "The current element editing only, shortcut 'CTRL+E'.");
        // The text ends with a space. The comparison is exact, so the space belongs to the
        // expected value and must not be trimmed.
        row("actionSync_IO_edit", "Sync IO edit ", "", true, "Synchronized editing of Input and Output maps.");
        row("actionAllow_to_drag_outside", "Allow to drag outside", "", true,
            "Allow dragging the points outside of work area.");
        row("actionLock", "Lock/Unlock", "L", false, "Lock/Unlock the slices, shortcut 'L'.");
        row("actionInto_group", "Group", "Ctrl+G", false, "");
        row("actionMove_up", "Move up", "Ctrl+Shift+PgUp", false,
            "Move the selected slice in front of another slice - slice number will change.");
        row("actionMove_down", "Move down", "Ctrl+Shift+PgDown", false,
            "Move the selected slice behind another slice - slice number will change.");
        row("actionRotate_CC", "Rotate CW", "Ctrl+[", false, "Rotate Clockwise the video within the selected slice.");
        row("actionRotate_CCW", "Rotate CCW", "Ctrl+]", false,
            "Rotate CounterClockwise the video within the selected slice.");
        row("actionFlip_Horizontal", "Flip Horizontal", "Ctrl+Shift+H", false, "");
        row("actionFlip_Vertical", "Flip Vertical", "Ctrl+Shift+V", false, "");
        row("actionMake_equal_IO", "Make equal IO", "Ctrl+/", false,
            "Reset the selected slice like in the opposite mode");
        row("actionInputNone", "None", "Ctrl+N", false, "");
        row("actionInputFFGL", "External", "", true, "");
        row("actionInputImage", "Image", "F2", false, "");
        row("actionInputMovie", "Video", "F3", false, "");
        row("actionVideoSystem", "Video (system)", "Shift+F3", false, "");
        row("actionSourceColor", "Color", "", false, "");
        row("actionOpenQMLsketch", "Open file...", "", false, "");
        row("actionPattern_0", "Disable pattern", "Ctrl+0", false, "Disable a pattern");
        row("actionPattern_1", "Pattern 1", "Ctrl+1", false, "Enable pattern 1.");
        row("actionPattern_2", "Pattern 2", "Ctrl+2", false, "Enable pattern 2.");
        row("actionPattern_3", "Pattern 3", "Ctrl+3", false, "Enable pattern 3.");
        row("actionPattern_4", "Pattern 4", "Ctrl+4", false, "Enable pattern 4.");
        // Qt menus show what follows a tab in the column for shortcuts, but it is just part of the
        // text. The action has no key sequence of its own, so keysOf() returns an empty string and
        // the keys column is empty, here and in the next row.
        row("actionResume_all_media", "Play all Media\tAlt+Enter", "", false, "");
        row("actionPause_all_media", "Pause all Media\tCtrl+Enter", "", false, "");
        row("actionOutputFFGL", "External", "", true, "");
        row("actionOutputNone", "None", "Shift+F5", true, "");
        row("actionOutputDisplay", "Display", "F5", true, "");
        row("actionNDIDest", "NDI", "", true, "");
        // This is the text before start-up. After start() the same action reads "Spout2 BETA [DX"
        // and more, as normalStartUp() checks, so this row holds just for a window that was not
        // started.
        row("actionSpoutDst", "Spout2 (BETA)", "", true, "");
        row("actionOutSettings", "Output settings...", "Ctrl+O", false, "");
        row("actionLiveMode", "Show mode", "Ctrl+B", true,
            "Enable show mode of KORBO. In the show mode, all auxiliary overlay elements will be hidden and the "
            "mapping editor will be disabled to reach better performance.");
        row("actionSetAutoLoading", "Auto load current project", "", true, "");
        row("actionResetAutoLoad", "Reset auto-load project", "", false, "");
        row("actionStartMedia", "Start all media after loading", "", true, "");
        row("actionStyle0", "Original", "", true, "");
        row("actionStyle1", "Low saturated", "", true, "");
        row("actionStyle2", "Dark", "", true, "");
        row("actionStyle3", "B/W", "", true, "");
        row("actionStyle4", "Brown", "", true, "");
        row("actionPerformance", "Performance...", "", false, "");
        row("actionPerformanceStatistics", "Performance statistics", "", false, "");
        row("actionZoom_In", "Zoom In", "+", false, "Zoom in of the workspace, shortcut '+' and mouse wheel.");
        row("actionZoom_Out", "Zoom Out", "-", false, "Zoom out of the workspace, shortcut '-' and mouse wheel.");
        row("actionZoomReset", "Zoom Reset", "N", false, "Return to full view the workspace.");
        row("actionContrast_edge_mode", "Highlight slice mode", "K", true, "Enable high contrast mode.");
        row("actionShow_mouse_cursor", "Show mouse", "C", true, "");
        row("actionShow_vertices", "Show vertices", "V", true, "");
        row("actionShow_grid", "Show grid", "G", true, "");
        row("actionShowInfo", "Show info", "H", true, "");
        row("actionShowLabels", "Show labels", "W", true, "");
        row("actionShowSliceContent", "Show content of slice", "F", true, "");
        row("actionGuide1_2", "1/2", "", true, "Show vertical and horizontal guide lines.");
        row("actionGuide1_3", "1/3", "", true, "Show vertical and horizontal guide lines.");
        row("actionGuide1_4", "1/4", "", true, "Show vertical and horizontal guide lines.");
        row("actionShow_Tools_panel", "Show Tools panel", "Ctrl+P", true, "Hide/show the left panel of controls.");
        row("actionImage_background", "Background image...", "", true, "Load a image for the canvas background.");
        row("actionLock_aspect_ration", "Lock aspect ratio", "", true, "Lock apect ratio.");
        row("actionHelp", "Open user manual", "", false, "");
        row("actionOpenYouTube", "Open YouTube channel...", "", false, "");
        row("actionSend_report", "Feedback...", "", false, "");
        row("actionAbout", "About...", "", false, "");
    }
    // Runs once for each row of actions_data() on the common window. The lookup is checked first,
    // because a missing action would otherwise be dereferenced in the comparisons; after that the
    // first difference ends the row.
    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, keys);
        QFETCH(bool, checkable);
        QFETCH(QString, statusTip);
        Window &w = form();
        auto *action = w.window->findChild<QAction *>(name);
        QVERIFY2(action, qPrintable(name));
        QCOMPARE(action->text(), text);
        QCOMPARE(keysOf(action), keys);
        QCOMPARE(action->isCheckable(), checkable);
        QCOMPARE(action->statusTip(), statusTip);
    }

    void shortcutContextsRolesAndStartStates()
    {
        Window &w = form();
        // An application shortcut also works while another window of the program is active, a
        // window shortcut just in its own window. Twelve actions belong to the first kind, and an
        // action moved between the kinds must be moved in this list too.
        const QStringList application{"actionLoad", "actionSave", "actionSave_As", "actionAbout", "actionUndo",
                                      "actionRedo", "actionCopy", "actionPaste", "actionSelect_All", "actionLock",
                                      "actionContrast_edge_mode", "actionLiveMode"};
        for (QAction *action : w.window->findChildren<QAction *>()) {
            // The prefix leaves out submenu actions, separators and other unnamed ones. Any named
            // action that is not in the list must have the window context, so a new action with an
            // application-wide key fails here until it is added.
            if (action->objectName().startsWith(QLatin1String("action")))
                QCOMPARE(action->shortcutContext(),
                         application.contains(action->objectName()) ? Qt::ApplicationShortcut : Qt::WindowShortcut);
        }
        // On macOS, Qt moves entries with the About and Quit roles into the application menu.
        // NoRole keeps an entry where the form puts it, whatever its text resembles.
        QCOMPARE(w.ui().actionAbout->menuRole(), QAction::AboutRole);
        QCOMPARE(w.ui().actionExit->menuRole(), QAction::QuitRole);
        QCOMPARE(w.ui().actionSave->menuRole(), QAction::NoRole);
        // Without a tool tip of its own an action derives one from its text, less the dots:
        // "Output settings..." gives this very string. The next two differ from their texts, "Show
        // vertices" and "Open user manual", so they must have been set explicitly.
        QCOMPARE(w.ui().actionOutSettings->toolTip(), QStringLiteral("Output settings"));
        QCOMPARE(w.ui().actionShow_vertices->toolTip(), QStringLiteral("Show vertices of slices"));
        QCOMPARE(w.ui().actionHelp->toolTip(), QStringLiteral("Shortcut keys"));
        // Three entries stay hidden in every mode; the rotate submenu's entry too.
        QVERIFY(!w.ui().actionVideoSystem->isVisible());
        QVERIFY(!w.ui().actionLock_aspect_ration->isVisible());
        QVERIFY(!w.ui().actionLaunchObserver->isVisible());
        QVERIFY(!w.ui().menuRotate->menuAction()->isVisible());
        QVERIFY(w.ui().actionShowSliceContent->isChecked());
        QVERIFY(w.ui().actionShowInfo->isChecked());
        QCOMPARE(w.ui().stackedWidget->currentIndex(), 1);
    }

    // Checks what the constructor alone sets up, without start(). Comparing it with
    // normalStartUp() shows what belongs to which stage: the activity timer, for one, exists here
    // but is idle, and runs there.
    void constructionFillsTheHubAndStatusBar()
    {
        Window w;
        MainWindow *win = w.window;
        // The common window of form() may still exist at this point, so this also requires the
        // newest window to become the instance.
        QCOMPARE(MainWindow::instance(), win);
        QCOMPARE(win->windowTitle(), QStringLiteral("KORBO 2"));
        QCOMPARE(w.context.mainWindow(), win);
        QCOMPARE(w.context.project(), win->project());
        QVERIFY(w.context.oscInputPort());
        QVERIFY(w.context.sourcesFactory());
        // QCOMPARE takes two values of the same type, hence the casts to QWidget in this line and
        // the next.
        QCOMPARE(w.context.canvas(), static_cast<QWidget *>(win->canvas()));
        QCOMPARE(w.context.fpsLabel(), static_cast<QWidget *>(win->fpsButton()));
        QVERIFY(!w.context.currentDestination()); // no output yet outside agent mode
        QVERIFY(!w.context.isGuiSuspended());
        QVERIFY(!win->activityTimer()->isActive());
        QCOMPARE(win->activityTimer()->interval(), 500);

        // Left to right: version, "Control", output settings, FPS.
        QCOMPARE(win->versionLabel()->text(), QStringLiteral("v.2.3.0.2790 "));
        // The loop below compares this list with positions 0 to 3 of the layout, so a widget
        // inserted between or before these four fails the test even if the four keep their order.
        const QList<QWidget *> row{win->versionLabel(), win->controlButton(), win->outputButton(), win->fpsButton()};
        QWidget *container = win->versionLabel()->parentWidget();
        for (int i = 0; i < row.size(); ++i)
            QCOMPARE(container->layout()->itemAt(i)->widget(), row[i]);
        QCOMPARE(win->controlButton()->text(), QStringLiteral("Control"));
        QCOMPARE(win->controlButton()->size(), QSize(100, 20));
        QCOMPARE(win->outputButton()->maximumSize(), QSize(188, 20));
        QCOMPARE(win->fpsButton()->text(), QStringLiteral("FPS: ---"));
        QVERIFY(win->fpsButton()->isChecked());
        QVERIFY(!win->fpsButton()->isEnabled());

        // The output button follows the target size and every loaded project.
        win->project()->setTargetSize(QSize(1920, 1080));
        // No event loop runs between the two lines, so the button has to take the new size during
        // setTargetSize() itself.
        QCOMPARE(win->outputButton()->text(), QStringLiteral("Output: 1920 x 1080"));
        QSignalSpy outSettings(w.ui().actionOutSettings, &QAction::triggered);
        // The button opens the modal output settings; it is closed unchanged.
        bool shown = false;
        // click() does not return while the modal dialog is open, so the dialog must be closed
        // from inside its own event loop. A timer started beforehand does this, as its timeouts
        // are delivered there too.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            // The cast gives null while no modal widget is active or another kind of dialog is,
            // and the next timeout, 20 ms later, tries again.
            if (auto *form = qobject_cast<OutputSettingsForm *>(QApplication::activeModalWidget())) {
                shown = true;
                form->reject();
            }
        });
        closer.start(20);
        win->outputButton()->click();
        closer.stop();
        // The click must go through the menu's action and trigger it exactly once. That the dialog
        // really appeared is known from shown, which just the timer sets.
        QCOMPARE(outSettings.count(), 1);
        QVERIFY(shown);
        QCOMPARE(win->project()->targetSize(), QSize(1920, 1080));
    }

    // A tip's line breaks become <br> inside a paragraph with tightened lines: "first\nsecond" is
    // shown as "first<br>second". An empty tip, which Qt sends when the pointer leaves an entry,
    // brings the standing text back.
    void statusTipsShowInTheQuickTip()
    {
        Window w;
        QStatusTipEvent tip(QStringLiteral("first\nsecond"));
        // sendEvent() delivers at once, so the label can be read in the next line. Its result must
        // be true, which means that the window handled the event itself.
        QVERIFY(QCoreApplication::sendEvent(w.window, &tip));
        QCOMPARE(w.window->quickTipLabel()->text(), QStringLiteral("<p style=\"line-height:80%\">first<br>second<p>"));
        // The braces are needed: with round brackets this line would declare a function named
        // empty instead of an event.
        QStatusTipEvent empty{QString()};
        QCoreApplication::sendEvent(w.window, &empty);
        QCOMPARE(w.window->quickTipLabel()->text(), QStringLiteral("The quick tip"));
    }

    // Shows the order of precedence: a stored AUTOLOAD path is used if nothing else is given, a
    // path given to the window beats it, and an agent's key beats both. The windows are not
    // started, so none of these files has to exist.
    void startFileByMode()
    {
        const QString autoload = QStringLiteral("/projects/auto.kbo");
        // Stored before the first window and kept for all three, so that the second and third
        // cases really have a competing entry. The init() of the next test removes it.
        SettingsStore::instance()->setValue(QStringLiteral("parameters"),
                                            StartParameters::write({{QStringLiteral("AUTOLOAD"), autoload}}));
        {
            Window plain;
            QCOMPARE(plain.window->startFile(), autoload);
        }
        {
            Window given(QString(), QStringLiteral("/projects/given.kbo"));
            QCOMPARE(given.window->startFile(), QStringLiteral("/projects/given.kbo"));
        }
        {
            Window agent(QStringLiteral("agentA"), QStringLiteral("/projects/given.kbo"));
            QCOMPARE(agent.window->startFile(), agent.window->agentProjectPath());
            QVERIFY(agent.window->startFile().endsWith(QStringLiteral("/project_agentA")));
        }
    }

    // Covers the three settings tabs, switching the tools panel on and off, and the stored state
    // of the panel. That state is set explicitly at the start, so the result does not depend on
    // what an earlier window saved.
    void panels()
    {
        SettingsStore::instance()->setValue(QStringLiteral("controlPanelHide"), false);
        Window w;
        QTabWidget *tabs = w.window->settingsTabs();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->currentIndex(), 2);
        QCOMPARE(tabs->tabToolTip(0), QStringLiteral("Input settings of the current element."));
        QCOMPARE(tabs->tabToolTip(1), QStringLiteral("Output settings of the current element."));
        QCOMPARE(tabs->tabToolTip(2), QStringLiteral("Other settings of the current element."));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!tabs->tabIcon(i).isNull());
        auto *other = qobject_cast<QScrollArea *>(tabs->widget(2))->widget();
        // Equal minimum and maximum make the width fixed at 218, so the panel's contents cannot be
        // squeezed or stretched sideways.
        QCOMPARE(other->minimumWidth(), 218);
        QCOMPARE(other->maximumWidth(), 218);
        // The quick positioning views sit above the input and output lists.
        for (int i = 0; i < 2; ++i) {
            auto *view = qobject_cast<ParametersView *>(qobject_cast<QScrollArea *>(tabs->widget(i))->widget());
            QVERIFY(view && view->quickSetView());
        }

        // isVisible() is true for a child just when all its parents are shown, so the window has
        // to be on screen before the checks of frameControls mean anything.
        w.window->show();
        QVERIFY(ProgressWait::waitForWindowExposed(w.window));
        QVERIFY(w.ui().frameControls->isVisible());
        QVERIFY(w.ui().actionShow_Tools_panel->isChecked());
        w.ui().actionShow_Tools_panel->trigger();
        QVERIFY(!w.ui().frameControls->isVisible());
        w.ui().actionShow_Tools_panel->trigger();
        QVERIFY(w.ui().frameControls->isVisible());
        QVERIFY(w.window->existingSourcesMenu());
        QCOMPARE(w.ui().menuSources->actions().first()->menu(), w.window->existingSourcesMenu());

        // The stored panel state hides it from the start.
        SettingsStore::instance()->setValue(QStringLiteral("controlPanelHide"), true);
        Window hidden;
        QVERIFY(!hidden.ui().actionShow_Tools_panel->isChecked());
        // This window is never shown, so isVisible() would be false in any case. isHidden() tells
        // whether the frame itself was hidden, which is what the stored setting should cause.
        QVERIFY(hidden.ui().frameControls->isHidden());
        // init() does not reset this entry, so it is put back here for the windows of the tests
        // that follow.
        SettingsStore::instance()->setValue(QStringLiteral("controlPanelHide"), false);
    }

    // Start-up without an agent key: the output loop and the three destinations exist, but none is
    // selected, which the Destination menu shows by its checked "None". agentStartUp() checks the
    // opposite of many of these points.
    void normalStartUp()
    {
        Window w;
        QVERIFY(w.start());
        Project *project = w.window->project();
        QCOMPARE(project->areas().size(), 1); // a new default project
        QVERIFY(w.context.isGlReady());
        QVERIFY(w.context.canvasRender());
        QVERIFY(VSyncBasedClockController::instance()); // the output loop
        QVERIFY(w.window->activityTimer()->isActive());
        QVERIFY(w.window->displayDestination() && w.window->ndiDestination() && w.window->spoutDestination());
        QVERIFY(!w.context.currentDestination());

        Ui::MainWindow &ui = w.ui();
        QVERIFY(!ui.actionOutputFFGL->isVisible());
        QVERIFY(!ui.actionInputFFGL->isVisible());
        QVERIFY(ui.actionOutputNone->isVisible() && ui.actionOutputNone->isChecked());
        QVERIFY(!ui.actionOutputDisplay->isChecked());
        // Being in one exclusive group is what makes choosing "Display" clear "None", without
        // further code at the menu.
        QVERIFY(ui.actionOutputNone->actionGroup() && ui.actionOutputNone->actionGroup()->isExclusive());
        QCOMPARE(ui.actionOutputNone->actionGroup(), ui.actionOutputDisplay->actionGroup());
        // Just the beginning is compared, because the text goes on after "DX".
        QVERIFY(ui.actionSpoutDst->text().startsWith(QStringLiteral("Spout2 BETA [DX")));
        QVERIFY(ui.actionUndo->isEnabled() && ui.actionRedo->isEnabled());
        // A new project has no file of its own: it cannot be the auto-load
        // project, and reading the entry made an empty one.
        QVERIFY(!ui.actionSetAutoLoading->isEnabled());
        QVERIFY(w.context.startParameters().contains(QStringLiteral("AUTOLOAD")));

        // The view actions follow the project.
        project->setOption(Project::ShowGrid, true);
        project->setOption(Project::LiveMode, true);
        // The options above were set on the project directly and not through the menu. This call
        // carries them over to the actions, and with show mode on it also has to disable starting
        // the media.
        w.window->fetchProjectStates();
        QVERIFY(ui.actionShow_grid->isChecked());
        QVERIFY(ui.actionLiveMode->isChecked());
        QVERIFY(!ui.actionResume_all_media->isEnabled());
        QVERIFY(ui.actionUndo->isEnabled() && ui.actionRedo->isEnabled()); // also in show mode
    }

    // With an agent key there is a single destination, the agent's, and it is selected from the
    // start. The menus shrink to what makes sense there, and neither the output loop nor the list
    // of existing sources is created.
    void agentStartUp()
    {
        // The process number makes the key differ between test runs on the same machine at the
        // same time, so they do not share an agent's project.
        const QString key = QStringLiteral("win%1").arg(QCoreApplication::applicationPid());
        Window w(key);
        QVERIFY(w.start());
        QVERIFY(w.window->agentDestination());
        QCOMPARE(w.context.currentDestination(), static_cast<AreaDestination *>(w.window->agentDestination()));
        QVERIFY(!w.window->displayDestination() && !w.window->ndiDestination() && !w.window->spoutDestination());
        QVERIFY(!VSyncBasedClockController::instance()); // the plug-in shows the scene
        QVERIFY(!w.window->existingSourcesMenu());
        // The new project was saved where the agent finds it next time.
        QVERIFY(QFileInfo(w.window->agentProjectPath()).isFile());

        Ui::MainWindow &ui = w.ui();
        QStringList shown;
        // Filters by visibility, unlike menuTree(), which lists every entry. The entries hidden
        // for the agent are still in the menu; they are just not shown.
        for (QAction *action : ui.menuDestinations->actions()) {
            if (action->isVisible() && !action->isSeparator())
                shown << action->objectName();
        }
        QCOMPARE(shown, (QStringList{"actionOutputFFGL", "actionOutSettings"}));
        // Checked but disabled: the entry shows where the output goes, and the user cannot switch
        // it off.
        QVERIFY(ui.actionOutputFFGL->isChecked() && !ui.actionOutputFFGL->isEnabled());
        shown.clear();
        for (QAction *action : ui.menuSources->actions()) {
            if (action->isVisible() && !action->isSeparator())
                shown << (action->menu() ? action->menu()->objectName() : action->objectName());
        }
        QCOMPARE(shown, (QStringList{"actionInputFFGL", "menuAdjustment_patterns", "actionResume_all_media",
                                     "actionPause_all_media"}));
        QVERIFY(!ui.actionShowInfo->isVisible());
        QVERIFY(!ui.menuAutostart_options->menuAction()->isEnabled());
        QVERIFY(!ui.actionPause_all_media->isEnabled());
    }

    // Starts two windows one after the other with the same backup on disk. The first must not ask,
    // the second must ask once, so the second also proves that the first left the backup alone.
    void autosaveOfferFollowsDisableRestore()
    {
        // A backup of an unsaved project from an earlier run.
        BackupFile backup;
        QVERIFY(backup.written);
        // Counts the backup lists shown and skips each.
        int offered = 0;
        // start() may stop in the modal list of backups until somebody closes it, so the closing
        // is left to a timer that runs in the list's own event loop. The timer is declared after
        // offered and so is destroyed before the counter it refers to.
        QTimer skipper;
        skipper.setInterval(20);
        connect(&skipper, &QTimer::timeout, this, [&offered] {
            auto *form = qobject_cast<ProjectRestoreForm *>(QApplication::activeModalWidget());
            if (form && form->isVisible()) {
                // The click closes the list, so one that was shown is counted once and not again
                // at the next timeout.
                ++offered;
                form->closeBtn->click();
            }
        });
        skipper.start();
        {
            Window restoring(QString(), QString(), true);
            QVERIFY(restoring.start());
            QCOMPARE(offered, 0); // --disablerestore: a new project at once
        }
        {
            Window asking(QString(), QString(), false);
            QVERIFY(asking.start());
            QCOMPARE(offered, 1);
            // Skipping the list must end in a default project with one slice, as without a backup,
            // and must not delete the copy, so that it can still be restored at a later start.
            QCOMPARE(asking.window->project()->areas().size(), 1);
            QVERIFY(QFile::exists(backup.path));
        }
    }

    // OSC reaches a registered address over the real port and changes the
    // project's item; while a project loads, every message is declined.
    void oscReachesTheProjectUnlessLoading()
    {
        // The messages come from a separate program, so the test goes over a real UDP socket and
        // not through a shortcut inside the process.
        const QString oscsend = QStandardPaths::findExecutable(QStringLiteral("oscsend"));
        QVERIFY2(!oscsend.isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        const quint16 port = freeUdpPort();
        // The entry has to be stored before the window is built, and it replaces the port from
        // init(), whose number this test does not know.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), port);
        Window w;
        QVERIFY(w.start());
        Project *project = w.window->project();
        AreaSource *colour = w.context.sourcesFactory()->createAndLoadSource(SourceKinds::Color, QString(), QString(), {});
        QVERIFY(colour);
        // Places the source on the project's first slice, so that the message has to reach an item
        // the project really uses.
        project->areas().first()->setSource(colour);
        Parameter *hue = nullptr;
        for (Parameter *parameter : colour->parameters()) {
            if (parameter->name() == QLatin1String("Hue"))
                hue = parameter;
        }
        QVERIFY(hue);
        // The address is put together from the source's key and the parameter's own OSC name, in
        // the form /korbo/sources/<key>/<name>, and is the same string by which the operated item
        // is looked up below.
        const QString address = QStringLiteral("/korbo/sources/") + colour->oscKey() + QLatin1Char('/') + hue->oscName();
        // execute() waits until oscsend has ended, so the message has been sent when this returns.
        // It is handled later, when the test lets the event loop run. "f" marks the value as a
        // float.
        const auto send = [&](const QString &value) {
            QProcess::execute(oscsend, {QStringLiteral("127.0.0.1"), QString::number(port), address,
                                        QStringLiteral("f"), value});
        };
        // The source's addresses are registered from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(colour->operateModule() && colour->operateModule()->operatedItem(address), 10000);
        QVERIFY(w.context.oscInputPort()->isRunning());
        const double start = hue->toDouble();

        // From here until setBusy(false) the project counts as loading.
        project->setBusy(true);
        send(QStringLiteral("0.375"));
        // The wait lets the event loop receive the message while the project is still busy.
        // Without it the value would be unchanged merely because nothing had been read yet, and
        // the message might be accepted after the busy state ends.
        QTest::qWait(500);
        QCOMPARE(hue->toDouble(), start);
        project->setBusy(false);

        // The same value as before: had the first message been let through, it would already have
        // moved the parameter. The check asks just for a change from the start value, within ten
        // seconds.
        send(QStringLiteral("0.375"));
        QTRY_VERIFY_WITH_TIMEOUT(hue->toDouble() != start, 10000);
    }

    // Looks the two addresses up on a window that was not started, so they must be registered by
    // construction alone. No message is sent and no media are played here.
    void panelAddressesStartAndStopAllMedia()
    {
        Window w;
        QVERIFY(w.window->operatedItem(QStringLiteral("/korbo/media/startall")));
        QVERIFY(w.window->operatedItem(QStringLiteral("/korbo/media/stopall")));
    }

    // The animator runs on the output loop's ticks when the loop exists and
    // on its own timer otherwise.
    void animatorClock()
    {
        {
            // Runs before this test starts a window, so there is no output loop to take ticks
            // from. The common window does not change that, since it is never started.
            Animator alone(&outputLoopFrameTicks);
            QVERIFY(alone.usesOwnTimer());
        }
        Window w;
        QVERIFY(w.start());
        // Created after start(), when the loop exists, and with the same function as above, so the
        // loop's presence alone makes the difference. Declared after the window, it is also
        // destroyed before it.
        Animator animator(&outputLoopFrameTicks);
        QVERIFY(!animator.usesOwnTimer());
        Parameter value(QStringLiteral("Ramp"), Parameter::TYPE_DOUBLE, true, QVariant(0.0), {});
        QVERIFY(animator.animate(&value, 0.2, QVariant(1.0)));
        // The animator works on a pointer to value, which is declared later and so is destroyed
        // first. Waiting until nothing runs keeps the animation from outliving its parameter.
        QTRY_COMPARE_WITH_TIMEOUT(animator.runningCount(), 0, 10000);
        // The end value must be hit exactly and not just approached: the last step has to set 1.0
        // itself, however the ticks happen to divide the run from 0.0.
        QCOMPARE(value.toDouble(), 1.0);
        QVERIFY(!animator.isTimerActive());
    }
};

// Supplies the program's entry point for the class above. The moc file is included after it
// because a class with Q_OBJECT that is declared in a .cpp needs its generated code in the same
// translation unit.
KORBO_TEST_GL_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"

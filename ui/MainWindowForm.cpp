/*
 * Builds the fixed skeleton of the main window: its actions, menu tree, central pages and status
 * bar, without any command logic. setupUi() goes through stages that rely on each other: actions,
 * widgets, menus, menu entries in display order, texts, and finally the connection of slots by
 * object name. The helpers at the top give each action and menu the object name, and the names of
 * the actions are what that last stage matches. retranslateUi() creates nothing and only writes
 * texts, tips and shortcuts, so it needs every action and menu to exist already.
 */
#include "ui/MainWindowForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>

namespace {

// The window as parent owns the action and makes it one of the children that connectSlotsByName()
// searches. The name is therefore part of the wiring: "actionLoad" has to match the slot
// on_actionLoad_triggered. An action made here appears nowhere until a menu adds it.
QAction *makeAction(QMainWindow *window, const char *name, bool checkable = false)
{
    auto *action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    // By default Qt guesses a role from the text, and on macOS an entry such as "About..." could
    // then move to the application menu. NoRole turns the guess off; setupUi() assigns the quit
    // and about roles itself.
    action->setMenuRole(QAction::NoRole);
    return action;
}

// The parent only settles ownership. A submenu shows up in its parent menu once its menuAction()
// is added there, which setupUi() does in a later stage.
QMenu *makeMenu(QWidget *parent, const char *name)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// Looks the text up under the context "MainWindow", which a translation catalogue must use as
// well. Without a matching entry Qt returns the source text, so an untranslated program shows the
// English strings.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Text, tool tip, status tip and shortcut of one action; a null entry is
// left alone.
void setTexts(QAction *action, const char *text, const char *keys = nullptr, const char *statusTip = nullptr,
              const char *toolTip = nullptr)
{
    // When no tool tip is passed and none was set before, Qt derives it from this text.
    action->setText(tr(text));
    if (toolTip)
        action->setToolTip(tr(toolTip));
    // While the pointer is over the entry, Qt sends this text as a status tip event, which the
    // window's event() shows in the quick tip label. An action without one sends an empty tip, and
    // the label returns to its default text.
    if (statusTip)
        action->setStatusTip(tr(statusTip));
    // The key text is translated too, so a catalogue can assign other keys for a language. A null
    // entry keeps the shortcut the action already has; it does not remove one.
    if (keys)
        action->setShortcut(QKeySequence(tr(keys)));
}

} // namespace

namespace Ui {

// Call it once per window, from the constructor body of the final class: the slot connection at
// the end uses the window's meta-object, and during a base class constructor that would still be
// the base's. A second call would create a second set of actions and widgets.
void MainWindow::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(800, 600);
    window->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // The pointers made in this block are used by the shortcut loop, the menu entries and
    // retranslateUi(), so a new action has to be created here before any of them mentions it.
    actionLoad = makeAction(window, "actionLoad");
    actionSave = makeAction(window, "actionSave");
    actionSave_As = makeAction(window, "actionSave_As");
    action3dImport = makeAction(window, "action3dImport");
    actionImgExport = makeAction(window, "actionImgExport");
    actionExit = makeAction(window, "actionExit");
    actionExit->setMenuRole(QAction::QuitRole);
    actionWith_one_quad = makeAction(window, "actionWith_one_quad");
    actionWith_1x2 = makeAction(window, "actionWith_1x2");
    actionWith_1x3 = makeAction(window, "actionWith_1x3");
    actionWith_2x2 = makeAction(window, "actionWith_2x2");
    actionWith_custom_grid = makeAction(window, "actionWith_custom_grid");
    actionWith_radial_grid = makeAction(window, "actionWith_radial_grid");

    actionUndo = makeAction(window, "actionUndo");
    actionRedo = makeAction(window, "actionRedo");
    actionCopy = makeAction(window, "actionCopy");
    actionPaste = makeAction(window, "actionPaste");
    actionSelect_All = makeAction(window, "actionSelect_All");
    actionSolo_edit = makeAction(window, "actionSolo_edit", true);
    actionSync_IO_edit = makeAction(window, "actionSync_IO_edit", true);
    actionAllow_to_drag_outside = makeAction(window, "actionAllow_to_drag_outside", true);
    actionLock = makeAction(window, "actionLock");
    actionInto_group = makeAction(window, "actionInto_group");
    actionMove_up = makeAction(window, "actionMove_up");
    actionMove_down = makeAction(window, "actionMove_down");
    actionRotate_CC = makeAction(window, "actionRotate_CC");
    actionRotate_CCW = makeAction(window, "actionRotate_CCW");
    actionFlip_Horizontal = makeAction(window, "actionFlip_Horizontal");
    actionFlip_Vertical = makeAction(window, "actionFlip_Vertical");
    actionMake_equal_IO = makeAction(window, "actionMake_equal_IO");
    actionNormalize_coords = makeAction(window, "actionNormalize_coords");
    // Hidden and not added to any menu below; only its text is set.
    actionNormalize_coords->setVisible(false);

    actionInputNone = makeAction(window, "actionInputNone");
    actionInputFFGL = makeAction(window, "actionInputFFGL", true);
    actionInputImage = makeAction(window, "actionInputImage");
    actionInputMovie = makeAction(window, "actionInputMovie");
    actionVideoSystem = makeAction(window, "actionVideoSystem");
    // Hiding an action also disables it in Qt, so the Shift+F3 that retranslateUi() assigns has no
    // effect while the entry is hidden. The other hidden entries work the same way.
    actionVideoSystem->setVisible(false);
    actionSourceColor = makeAction(window, "actionSourceColor");
    actionInputKinect = makeAction(window, "actionInputKinect");
    actionInputKinect->setVisible(false);
    actionOpenQMLsketch = makeAction(window, "actionOpenQMLsketch");
    actionPattern_0 = makeAction(window, "actionPattern_0");
    actionPattern_1 = makeAction(window, "actionPattern_1");
    actionPattern_2 = makeAction(window, "actionPattern_2");
    actionPattern_3 = makeAction(window, "actionPattern_3");
    actionPattern_4 = makeAction(window, "actionPattern_4");
    actionResume_all_media = makeAction(window, "actionResume_all_media");
    actionPause_all_media = makeAction(window, "actionPause_all_media");

    // The outputs can be checked to show their state, but no QActionGroup is made in this form.
    // Nothing here stops two of them from being checked at once; the same holds for the color
    // schemes below.
    actionOutputFFGL = makeAction(window, "actionOutputFFGL", true);
    actionOutputNone = makeAction(window, "actionOutputNone", true);
    actionOutputDisplay = makeAction(window, "actionOutputDisplay", true);
    actionOutputMultiDisplay = makeAction(window, "actionOutputMultiDisplay", true);
    actionOutputMultiDisplay->setVisible(false);
    actionOutputSyphon = makeAction(window, "actionOutputSyphon", true);
    actionOutputSyphon->setVisible(false);
    actionDestPixelDevices = makeAction(window, "actionDestPixelDevices");
    actionDestPixelDevices->setVisible(false);
    actionNDIDest = makeAction(window, "actionNDIDest", true);
    actionSpoutDst = makeAction(window, "actionSpoutDst", true);
    actionOutSettings = makeAction(window, "actionOutSettings");

    actionLiveMode = makeAction(window, "actionLiveMode", true);
    actionSetAutoLoading = makeAction(window, "actionSetAutoLoading", true);
    actionResetAutoLoad = makeAction(window, "actionResetAutoLoad");
    actionStartMedia = makeAction(window, "actionStartMedia", true);
    actionLaunchObserver = makeAction(window, "actionLaunchObserver");
    actionStyle0 = makeAction(window, "actionStyle0", true);
    actionStyle1 = makeAction(window, "actionStyle1", true);
    actionStyle2 = makeAction(window, "actionStyle2", true);
    actionStyle3 = makeAction(window, "actionStyle3", true);
    actionStyle4 = makeAction(window, "actionStyle4", true);
    actionPerformance = makeAction(window, "actionPerformance");
    actionPerformanceStatistics = makeAction(window, "actionPerformanceStatistics");

    actionZoom_In = makeAction(window, "actionZoom_In");
    actionZoom_Out = makeAction(window, "actionZoom_Out");
    actionZoomReset = makeAction(window, "actionZoomReset");
    actionContrast_edge_mode = makeAction(window, "actionContrast_edge_mode", true);
    actionShow_mouse_cursor = makeAction(window, "actionShow_mouse_cursor", true);
    actionShow_vertices = makeAction(window, "actionShow_vertices", true);
    actionShow_grid = makeAction(window, "actionShow_grid", true);
    actionShowInfo = makeAction(window, "actionShowInfo", true);
    actionShowLabels = makeAction(window, "actionShowLabels", true);
    actionShowSliceContent = makeAction(window, "actionShowSliceContent", true);
    // The one toggle that is set to checked here; the others start off. This happens before any
    // slot is connected, so it changes the state without running a command.
    actionShowSliceContent->setChecked(true);
    actionGuide1_2 = makeAction(window, "actionGuide1_2", true);
    actionGuide1_3 = makeAction(window, "actionGuide1_3", true);
    actionGuide1_4 = makeAction(window, "actionGuide1_4", true);
    actionShow_Tools_panel = makeAction(window, "actionShow_Tools_panel", true);
    actionImage_background = makeAction(window, "actionImage_background", true);
    actionLock_aspect_ration = makeAction(window, "actionLock_aspect_ration", true);
    actionLock_aspect_ration->setVisible(false);

    actionHelp = makeAction(window, "actionHelp");
    actionSite = makeAction(window, "actionSite");
    actionOpenYouTube = makeAction(window, "actionOpenYouTube");
    actionSend_report = makeAction(window, "actionSend_report");
    actionAbout = makeAction(window, "actionAbout");
    actionAbout->setMenuRole(QAction::AboutRole);

    // Their keys work in the output and tool windows as well.
    for (QAction *action : {actionLoad, actionSave, actionSave_As, actionAbout, actionUndo, actionRedo, actionCopy,
                            actionPaste, actionSelect_All, actionLock, actionContrast_edge_mode, actionLiveMode})
        action->setShortcutContext(Qt::ApplicationShortcut);

    // --- central widget tree
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    horizontalLayout_2 = new QHBoxLayout(centralWidget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 2, 0, 0);
    stackedWidget = new QStackedWidget(centralWidget);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // Made without a parent because addWidget() takes ownership. The order of the two addWidget()
    // calls decides the page numbers: page_console becomes 0 and page_canvas 1, which the
    // setCurrentIndex(1) at the end relies on.
    page_console = new QWidget();
    page_console->setObjectName(QStringLiteral("page_console"));
    stackedWidget->addWidget(page_console);
    page_canvas = new QWidget();
    page_canvas->setObjectName(QStringLiteral("page_canvas"));
    horizontalLayout = new QHBoxLayout(page_canvas);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    frameControls = new QFrame(page_canvas);
    frameControls->setObjectName(QStringLiteral("frameControls"));
    // Equal minimum and maximum widths fix the control column at 242 pixels, so the canvas frame
    // beside it takes all further width. The maximum height is Qt's limit for widgets, which
    // leaves the height free.
    frameControls->setMinimumSize(242, 0);
    frameControls->setMaximumSize(242, 16777215);
    frameControls->setFrameShape(QFrame::NoFrame);
    frameControls->setFrameShadow(QFrame::Plain);
    frameControls->setLineWidth(1);
    horizontalLayout->addWidget(frameControls);
    frameCanvas = new QFrame(page_canvas);
    frameCanvas->setObjectName(QStringLiteral("frameCanvas"));
    // With this policy the frame makes no context menu of its own and leaves the request to its
    // parent.
    frameCanvas->setContextMenuPolicy(Qt::NoContextMenu);
    frameCanvas->setFrameShadow(QFrame::Plain);
    horizontalLayout->addWidget(frameCanvas);
    stackedWidget->addWidget(page_canvas);
    horizontalLayout_2->addWidget(stackedWidget);
    window->setCentralWidget(centralWidget);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    statusBar->setContextMenuPolicy(Qt::NoContextMenu);
    window->setStatusBar(statusBar);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    // The bar has to stay a widget inside the window instead of moving to a system-wide menu bar,
    // because buildStatusBar() later places it in one row with the quick tip label.
    menuBar->setNativeMenuBar(false);
    // Just a starting geometry: the layout positions the bar, and buildStatusBar() fixes its
    // height at 46.
    menuBar->setGeometry(0, 0, 800, 17);
    menuProject = makeMenu(menuBar, "menuProject");
    menu_New = makeMenu(menuProject, "menu_New");
    menuEdit = makeMenu(menuBar, "menuEdit");
    menuReorder = makeMenu(menuEdit, "menuReorder");
    menuRotate = makeMenu(menuEdit, "menuRotate");
    menuSources = makeMenu(menuBar, "menuSources");
    menuSyphon = makeMenu(menuSources, "menuSyphon");
    menuSpout = makeMenu(menuSources, "menuSpout");
    menuNDI = makeMenu(menuSources, "menuNDI");
    menuQMLsketchMenu = makeMenu(menuSources, "menuQMLsketchMenu");
    menuCaptureDevices = makeMenu(menuSources, "menuCaptureDevices");
    menuAdjustment_patterns = makeMenu(menuSources, "menuAdjustment_patterns");
    menuDestinations = makeMenu(menuBar, "menuDestinations");
    menuSettings_2 = makeMenu(menuBar, "menuSettings_2");
    menuAutostart_options = makeMenu(menuSettings_2, "menuAutostart_options");
    menuColor_scheme = makeMenu(menuSettings_2, "menuColor_scheme");
    menuView = makeMenu(menuBar, "menuView");
    menuOutput_overlay = makeMenu(menuView, "menuOutput_overlay");
    menuGuides = makeMenu(menuView, "menuGuides");
    menuHelp = makeMenu(menuBar, "menuHelp");
    window->setMenuBar(menuBar);

    // --- menu entries, in menu order
    menuBar->addAction(menuProject->menuAction());
    // The order of the calls in this part is the order on screen, in the bar as in each menu.
    menuBar->addAction(menuEdit->menuAction());
    menuBar->addAction(menuSources->menuAction());
    menuBar->addAction(menuDestinations->menuAction());
    menuBar->addAction(menuSettings_2->menuAction());
    menuBar->addAction(menuView->menuAction());
    menuBar->addAction(menuHelp->menuAction());

    // A submenu is entered through its menuAction(), so it can stand between ordinary entries.
    // Here "New" comes first, above Load and Save.
    menuProject->addAction(menu_New->menuAction());
    menuProject->addAction(actionLoad);
    menuProject->addAction(actionSave);
    menuProject->addAction(actionSave_As);
    menuProject->addSeparator();
    menuProject->addAction(action3dImport);
    menuProject->addAction(actionImgExport);
    menuProject->addSeparator();
    menuProject->addAction(actionExit);
    menu_New->addAction(actionWith_one_quad);
    menu_New->addAction(actionWith_1x2);
    menu_New->addAction(actionWith_1x3);
    menu_New->addAction(actionWith_2x2);
    menu_New->addAction(actionWith_custom_grid);
    menu_New->addAction(actionWith_radial_grid);

    menuEdit->addAction(actionUndo);
    menuEdit->addAction(actionRedo);
    menuEdit->addSeparator();
    menuEdit->addAction(actionCopy);
    menuEdit->addAction(actionPaste);
    menuEdit->addAction(actionSelect_All);
    menuEdit->addSeparator();
    menuEdit->addAction(actionSolo_edit);
    menuEdit->addAction(actionSync_IO_edit);
    menuEdit->addAction(actionAllow_to_drag_outside);
    menuEdit->addSeparator();
    menuEdit->addAction(actionLock);
    menuEdit->addAction(actionInto_group);
    menuEdit->addAction(menuReorder->menuAction());
    // This submenu holds the two flips as well as the rotations, divided by a separator.
    menuEdit->addAction(menuRotate->menuAction());
    menuEdit->addAction(actionMake_equal_IO);
    menuReorder->addAction(actionMove_up);
    menuReorder->addAction(actionMove_down);
    menuRotate->addAction(actionRotate_CC);
    menuRotate->addAction(actionRotate_CCW);
    menuRotate->addSeparator();
    menuRotate->addAction(actionFlip_Horizontal);
    menuRotate->addAction(actionFlip_Vertical);

    menuSources->addAction(actionInputNone);
    menuSources->addAction(actionInputFFGL);
    menuSources->addAction(actionInputImage);
    menuSources->addAction(actionInputMovie);
    // Hidden entries are added at their proper place all the same. Making one available then takes
    // only setVisible(true), with no change to the menu's order.
    menuSources->addAction(actionVideoSystem);
    menuSources->addAction(actionSourceColor);
    menuSources->addAction(actionInputKinect);
    menuSources->addAction(menuSyphon->menuAction());
    menuSources->addAction(menuSpout->menuAction());
    menuSources->addAction(menuNDI->menuAction());
    menuSources->addAction(menuQMLsketchMenu->menuAction());
    menuSources->addAction(menuCaptureDevices->menuAction());
    menuSources->addAction(menuAdjustment_patterns->menuAction());
    menuSources->addSeparator();
    menuSources->addAction(actionResume_all_media);
    menuSources->addAction(actionPause_all_media);
    // The entry in the parent menu belongs to menuAction(), so that is what has to be hidden;
    // hiding the QMenu itself would only close an open popup.
    menuSyphon->menuAction()->setVisible(false);
    menuQMLsketchMenu->addAction(actionOpenQMLsketch);
    // Qt collapses separators at the start or end of a menu by default, so this line shows only
    // when further entries are added after it.
    menuQMLsketchMenu->addSeparator();
    // Apart from this separator the menu is empty when setupUi() returns, and the Spout and NDI
    // menus get no entries here at all. Their contents have to be added from outside the form.
    menuCaptureDevices->addSeparator();
    menuAdjustment_patterns->addAction(actionPattern_0);
    menuAdjustment_patterns->addAction(actionPattern_1);
    menuAdjustment_patterns->addAction(actionPattern_2);
    menuAdjustment_patterns->addAction(actionPattern_3);
    menuAdjustment_patterns->addAction(actionPattern_4);

    menuDestinations->addAction(actionOutputFFGL);
    menuDestinations->addAction(actionOutputNone);
    menuDestinations->addAction(actionOutputDisplay);
    // This entry and the next two are hidden above, so the first block shows just External, None
    // and Display. The second block holds NDI and Spout2, and the last one the settings.
    menuDestinations->addAction(actionOutputMultiDisplay);
    menuDestinations->addAction(actionOutputSyphon);
    menuDestinations->addAction(actionDestPixelDevices);
    menuDestinations->addSeparator();
    menuDestinations->addAction(actionNDIDest);
    menuDestinations->addAction(actionSpoutDst);
    menuDestinations->addSeparator();
    // The output button in the status row activates this same action, so the menu entry, its
    // shortcut and the button share one path.
    menuDestinations->addAction(actionOutSettings);

    menuSettings_2->addAction(actionLiveMode);
    menuSettings_2->addAction(menuAutostart_options->menuAction());
    menuSettings_2->addAction(menuColor_scheme->menuAction());
    menuSettings_2->addAction(actionPerformance);
    menuSettings_2->addAction(actionPerformanceStatistics);
    menuAutostart_options->addAction(actionSetAutoLoading);
    menuAutostart_options->addAction(actionResetAutoLoad);
    menuAutostart_options->addAction(actionStartMedia);
    menuAutostart_options->addAction(actionLaunchObserver);
    menuColor_scheme->addAction(actionStyle0);
    menuColor_scheme->addAction(actionStyle1);
    menuColor_scheme->addAction(actionStyle2);
    menuColor_scheme->addAction(actionStyle3);
    menuColor_scheme->addAction(actionStyle4);

    menuView->addAction(actionZoom_In);
    menuView->addAction(actionZoom_Out);
    menuView->addAction(actionZoomReset);
    menuView->addSeparator();
    menuView->addAction(menuOutput_overlay->menuAction());
    menuView->addAction(actionShowLabels);
    menuView->addAction(actionShowSliceContent);
    menuView->addAction(menuGuides->menuAction());
    menuView->addAction(actionShow_Tools_panel);
    menuView->addSeparator();
    menuView->addAction(actionImage_background);
    // Hidden as well, which leaves the background image as the only visible entry after the last
    // separator.
    menuView->addAction(actionLock_aspect_ration);
    menuOutput_overlay->addAction(actionContrast_edge_mode);
    menuOutput_overlay->addAction(actionShow_mouse_cursor);
    menuOutput_overlay->addAction(actionShow_vertices);
    menuOutput_overlay->addAction(actionShow_grid);
    menuOutput_overlay->addAction(actionShowInfo);
    menuGuides->addAction(actionGuide1_2);
    menuGuides->addAction(actionGuide1_3);
    menuGuides->addAction(actionGuide1_4);

    menuHelp->addAction(actionHelp);
    menuHelp->addAction(actionSite);
    menuHelp->addAction(actionOpenYouTube);
    menuHelp->addAction(actionSend_report);
    menuHelp->addSeparator();
    menuHelp->addAction(actionAbout);

    // Has to follow the creation of all actions and menus, since it uses each of their pointers
    // without checking for null.
    retranslateUi(window);
    // The first widget added to a stack becomes the current one, so without this call the window
    // would open on page_console.
    stackedWidget->setCurrentIndex(1);
    // Searches the window's children for objects that fit slots named on_<object>_<signal>, so it
    // must come after the names are set. Renaming an action or its slot alone still compiles, but
    // the command stops responding. Slots without such a name, such as newEmpty(), need an
    // explicit connect, and a second run would connect the matching slots twice.
    QMetaObject::connectSlotsByName(window);
}

// Every string goes through the "MainWindow" context again, so the function can be repeated after
// a language change. Such a run also blanks the window title, which the caller then has to set
// anew.
void MainWindow::retranslateUi(QMainWindow *window)
{
    // The constructor sets the real title afterwards.
    window->setWindowTitle(QString());

    // The arguments are text, keys, status tip and tool tip; those left out at the end stay null
    // and change nothing.
    setTexts(actionWith_one_quad, "With one quad", "Ctrl+Shift+N");
    setTexts(actionWith_1x2, "With 1x2");
    setTexts(actionWith_1x3, "With 1x3");
    setTexts(actionWith_2x2, "With 2x2");
    setTexts(actionWith_custom_grid, "With custom grid...");
    setTexts(actionWith_radial_grid, "With radial grid...");
    // The ampersand makes L the key that picks this entry in the open menu. The nullptr fills the
    // place of the shortcut, so the third string becomes the status tip and not a key sequence.
    setTexts(actionLoad, "&Load...", nullptr, "Load KORBO 2 project.");
    setTexts(actionSave, "Save", "Ctrl+S", "Save KORBO 2 project.");
    setTexts(actionSave_As, "Save As...", "Ctrl+Shift+S", "Save KORBO 2 project under new name.");
    setTexts(action3dImport, "3D Import...", nullptr, "Import 3d files. It supports only low-poly model.");
    setTexts(actionImgExport, "Export...", nullptr, "Export to a PNG \\ SVG file.");
    setTexts(actionExit, "Exit");

    setTexts(actionUndo, "Undo", "Ctrl+Z");
    setTexts(actionRedo, "Redo", "Ctrl+Shift+Z");
    setTexts(actionCopy, "Copy", "Ctrl+C", "Copy a current slice.");
    setTexts(actionPaste, "Paste", "Ctrl+V", "Paste.");
    setTexts(actionSelect_All, "Select All", "Ctrl+A");
    setTexts(actionSolo_edit, "Only the current", "Ctrl+E", "The current element editing only, shortcut 'CTRL+E'.");
    setTexts(actionSync_IO_edit, "Sync IO edit ", nullptr, "Synchronized editing of Input and Output maps.");
    setTexts(actionAllow_to_drag_outside, "Allow to drag outside", nullptr,
             "Allow dragging the points outside of work area.");
    // A shortcut without a modifier, like the letters and signs in the View menu below. A focused
    // text field can claim such a key first, so typing an "l" there does not toggle the lock.
    setTexts(actionLock, "Lock/Unlock", "L");
    setTexts(actionInto_group, "Group", "Ctrl+G");
    setTexts(actionMove_up, "Move up", "Ctrl+Shift+PgUp",
             "Move the selected slice in front of another slice - slice number will change.");
    setTexts(actionMove_down, "Move down", "Ctrl+Shift+PgDown",
             "Move the selected slice behind another slice - slice number will change.");
    setTexts(actionRotate_CC, "Rotate CW", "Ctrl+[", "Rotate Clockwise the video within the selected slice.");
    setTexts(actionRotate_CCW, "Rotate CCW", "Ctrl+]",
             "Rotate CounterClockwise the video within the selected slice.");
    setTexts(actionFlip_Horizontal, "Flip Horizontal", "Ctrl+Shift+H");
    setTexts(actionFlip_Vertical, "Flip Vertical", "Ctrl+Shift+V");
    setTexts(actionMake_equal_IO, "Make equal IO", "Ctrl+/", "Reset the selected slice like in the opposite mode");
    setTexts(actionNormalize_coords, "Normalize coords");

    // Ctrl+N clears the source, while a new project with one quad has Ctrl+Shift+N. The keys in
    // this function are all different and have to remain so: when two enabled actions share a key
    // in the same window, Qt reports it as ambiguous and triggers neither.
    setTexts(actionInputNone, "None", "Ctrl+N");
    setTexts(actionInputFFGL, "External");
    setTexts(actionInputImage, "Image", "F2");
    setTexts(actionInputMovie, "Video", "F3");
    setTexts(actionVideoSystem, "Video (system)", "Shift+F3");
    setTexts(actionSourceColor, "Color");
    setTexts(actionInputKinect, "Kinect");
    setTexts(actionOpenQMLsketch, "Open file...");
    // The digit of the key follows the number in the action's name, with 0 for switching the
    // pattern off.
    setTexts(actionPattern_0, "Disable pattern", "Ctrl+0", "Disable a pattern");
    setTexts(actionPattern_1, "Pattern 1", "Ctrl+1", "Enable pattern 1.");
    setTexts(actionPattern_2, "Pattern 2", "Ctrl+2", "Enable pattern 2.");
    setTexts(actionPattern_3, "Pattern 3", "Ctrl+3", "Enable pattern 3.");
    setTexts(actionPattern_4, "Pattern 4", "Ctrl+4", "Enable pattern 4.");
    setTexts(actionResume_all_media, "Play all media");
    setTexts(actionPause_all_media, "Pause all media");

    setTexts(actionOutputFFGL, "External");
    setTexts(actionOutputNone, "None", "Shift+F5");
    setTexts(actionOutputDisplay, "Display", "F5");
    setTexts(actionOutputMultiDisplay, "Multi display");
    setTexts(actionOutputSyphon, "Syphon");
    setTexts(actionDestPixelDevices, "Pixel devices");
    setTexts(actionNDIDest, "NDI");
    setTexts(actionSpoutDst, "Spout2 (BETA)");
    // The status tip is left null and the last string is the tool tip. Hovering over this menu
    // entry therefore brings back the default quick tip, whereas the output button carries a
    // status tip of its own.
    setTexts(actionOutSettings, "Output settings...", "Ctrl+O", nullptr, "Output settings");

    setTexts(actionLiveMode, "Show mode", "Ctrl+B",
             "Enable show mode of KORBO. In the show mode, all auxiliary overlay elements will be hidden and the "
             "mapping editor will be disabled to reach better performance.");
    setTexts(actionSetAutoLoading, "Auto load current project");
    setTexts(actionResetAutoLoad, "Reset auto-load project");
    setTexts(actionStartMedia, "Start all media after loading", nullptr, nullptr, "Start all media after loading");
    setTexts(actionLaunchObserver, "Launch observer");
    setTexts(actionStyle0, "Original");
    setTexts(actionStyle1, "Low saturated");
    setTexts(actionStyle2, "Dark");
    setTexts(actionStyle3, "B/W");
    setTexts(actionStyle4, "Brown");
    setTexts(actionPerformance, "Performance...");
    setTexts(actionPerformanceStatistics, "Performance statistics");

    setTexts(actionZoom_In, "Zoom In", "+", "Zoom in of the workspace, shortcut '+' and mouse wheel.");
    setTexts(actionZoom_Out, "Zoom Out", "-", "Zoom out of the workspace, shortcut '-' and mouse wheel.");
    setTexts(actionZoomReset, "Zoom Reset", "N", "Return to full view the workspace.");
    setTexts(actionContrast_edge_mode, "Highlight slice mode", "K", "Enable high contrast mode.");
    setTexts(actionShow_mouse_cursor, "Show mouse", "C");
    setTexts(actionShow_vertices, "Show vertices", "V", nullptr, "Show vertices of slices");
    setTexts(actionShow_grid, "Show grid", "G");
    setTexts(actionShowInfo, "Show info", "H");
    setTexts(actionShowLabels, "Show labels", "W");
    setTexts(actionShowSliceContent, "Show content of slice", "F");
    // One source string for all three guides; setTexts() translates it on each call, so it needs a
    // single catalogue entry.
    const char *guideTip = "Show vertical and horizontal guide lines.";
    setTexts(actionGuide1_2, "1/2", nullptr, guideTip);
    setTexts(actionGuide1_3, "1/3", nullptr, guideTip);
    setTexts(actionGuide1_4, "1/4", nullptr, guideTip);
    setTexts(actionShow_Tools_panel, "Show Tools panel", "Ctrl+P");
    setTexts(actionImage_background, "Background image...", nullptr, "Load a image for the canvas background.");
    setTexts(actionLock_aspect_ration, "Lock aspect ratio", nullptr, "Lock apect ratio.");

    setTexts(actionHelp, "Open user manual", nullptr, nullptr, "Shortcut keys");
    setTexts(actionSite, "Open KORBO web site...");
    setTexts(actionOpenYouTube, "Open YouTube channel...");
    setTexts(actionSend_report, "Feedback...");
    setTexts(actionAbout, "About...", nullptr, nullptr, "About");

    // The call resolves to the helper at the top of the file, which keeps the menu titles in the
    // same translation context as the actions. Menus get only a title here, without tips or keys.
    menuProject->setTitle(tr("Project"));
    menu_New->setTitle(tr("&New"));
    menuEdit->setTitle(tr("Edit"));
    menuReorder->setTitle(tr("Reorder"));
    menuRotate->setTitle(tr("Rotate the Input"));
    // The form's title of the source menu is not translated.
    menuSources->setTitle(QStringLiteral("Source"));
    // Titled although its entry is hidden, so the text is right whenever the entry is shown.
    menuSyphon->setTitle(tr("Syphon"));
    menuSpout->setTitle(tr("Spout2 (BETA)"));
    menuNDI->setTitle(tr("NDI"));
    menuQMLsketchMenu->setTitle(tr("QML"));
    menuCaptureDevices->setTitle(tr("Capture devices"));
    menuAdjustment_patterns->setTitle(tr("Adjustment patterns"));
    menuDestinations->setTitle(tr("Destination"));
    menuSettings_2->setTitle(tr("Settings"));
    menuAutostart_options->setTitle(tr("Auto-start options"));
    menuColor_scheme->setTitle(tr("Color scheme"));
    menuView->setTitle(tr("View"));
    menuOutput_overlay->setTitle(tr("Output overlay"));
    menuGuides->setTitle(tr("Show guide lines"));
    menuHelp->setTitle(tr("Help"));
}

} // namespace Ui

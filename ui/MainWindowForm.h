#pragma once

#include <QtCore/QObject>

class QAction;
class QFrame;
class QHBoxLayout;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QStatusBar;
class QWidget;

namespace Ui {

// The main window's form: every action with its object name, checkable
// state, shortcut context and menu role, the central widget tree (a stacked
// widget whose canvas page holds the left control panel and the canvas
// frame), the status bar and the menu tree. setupUi builds it in that order
// and ends with retranslateUi, the canvas page made current and the
// by-name slot connections; retranslateUi sets every visible text (context
// "MainWindow").
class MainWindow
{
public:
    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);

    // Project
    QAction *actionLoad;
    QAction *actionSave;
    QAction *actionSave_As;
    QAction *action3dImport;
    QAction *actionImgExport;
    QAction *actionExit;
    QAction *actionWith_one_quad;
    QAction *actionWith_1x2;
    QAction *actionWith_1x3;
    QAction *actionWith_2x2;
    QAction *actionWith_custom_grid;
    QAction *actionWith_radial_grid;
    // Edit
    QAction *actionUndo;
    QAction *actionRedo;
    QAction *actionCopy;
    QAction *actionPaste;
    QAction *actionSelect_All;
    QAction *actionSolo_edit;
    QAction *actionSync_IO_edit;
    QAction *actionAllow_to_drag_outside;
    QAction *actionLock;
    QAction *actionInto_group;
    QAction *actionMove_up;
    QAction *actionMove_down;
    QAction *actionRotate_CC;
    QAction *actionRotate_CCW;
    QAction *actionFlip_Horizontal;
    QAction *actionFlip_Vertical;
    QAction *actionMake_equal_IO;
    QAction *actionNormalize_coords;
    // Source
    QAction *actionInputNone;
    QAction *actionInputFFGL;
    QAction *actionInputImage;
    QAction *actionInputMovie;
    QAction *actionVideoSystem;
    QAction *actionSourceColor;
    QAction *actionInputKinect;
    QAction *actionOpenQMLsketch;
    QAction *actionPattern_0;
    QAction *actionPattern_1;
    QAction *actionPattern_2;
    QAction *actionPattern_3;
    QAction *actionPattern_4;
    QAction *actionResume_all_media;
    QAction *actionPause_all_media;
    // Destination
    QAction *actionOutputFFGL;
    QAction *actionOutputNone;
    QAction *actionOutputDisplay;
    QAction *actionOutputMultiDisplay;
    QAction *actionOutputSyphon;
    QAction *actionDestPixelDevices;
    QAction *actionNDIDest;
    QAction *actionSpoutDst;
    QAction *actionOutSettings;
    // Settings
    QAction *actionLiveMode;
    QAction *actionSetAutoLoading;
    QAction *actionResetAutoLoad;
    QAction *actionStartMedia;
    QAction *actionLaunchObserver;
    QAction *actionStyle0;
    QAction *actionStyle1;
    QAction *actionStyle2;
    QAction *actionStyle3;
    QAction *actionStyle4;
    QAction *actionPerformance;
    QAction *actionPerformanceStatistics;
    // View
    QAction *actionZoom_In;
    QAction *actionZoom_Out;
    QAction *actionZoomReset;
    QAction *actionContrast_edge_mode;
    QAction *actionShow_mouse_cursor;
    QAction *actionShow_vertices;
    QAction *actionShow_grid;
    QAction *actionShowInfo;
    QAction *actionShowLabels;
    QAction *actionShowSliceContent;
    QAction *actionGuide1_2;
    QAction *actionGuide1_3;
    QAction *actionGuide1_4;
    QAction *actionShow_Tools_panel;
    QAction *actionImage_background;
    QAction *actionLock_aspect_ration;
    // Help
    QAction *actionHelp;
    QAction *actionSite;
    QAction *actionOpenYouTube;
    QAction *actionSend_report;
    QAction *actionAbout;

    QWidget *centralWidget;
    QHBoxLayout *horizontalLayout_2;
    QStackedWidget *stackedWidget;
    QWidget *page_console;
    QWidget *page_canvas;
    QHBoxLayout *horizontalLayout;
    QFrame *frameControls;
    QFrame *frameCanvas;
    QStatusBar *statusBar;
    QMenuBar *menuBar;

    QMenu *menuProject;
    QMenu *menu_New;
    QMenu *menuEdit;
    QMenu *menuReorder;
    QMenu *menuRotate;
    QMenu *menuSources;
    QMenu *menuSyphon;
    QMenu *menuSpout;
    QMenu *menuNDI;
    QMenu *menuQMLsketchMenu;
    QMenu *menuCaptureDevices;
    QMenu *menuAdjustment_patterns;
    QMenu *menuDestinations;
    QMenu *menuSettings_2;
    QMenu *menuAutostart_options;
    QMenu *menuColor_scheme;
    QMenu *menuView;
    QMenu *menuOutput_overlay;
    QMenu *menuGuides;
    QMenu *menuHelp;
};

} // namespace Ui

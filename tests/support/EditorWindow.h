#pragma once

#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "render/VSyncBasedClockController.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowForm.h"
#include "ui/StartupWiring.h"
#include "tests/support/ProgressWait.h"

#include <QCoreApplication>
#include <QString>
#include <QtTest/QtTest>

void korboInitResources();

// What the program's start-up gives every editor test: its organisation and
// application names (the settings' place), the resources and the shared
// mesh index buffers.
inline void initEditorApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("SAFFRELL"));
    QCoreApplication::setApplicationName(QStringLiteral("Korbo2Vuze"));
    korboInitResources();
    if (!MapPrimitive::glReady())
        MapPrimitive::initMeshIndexBuffers(nullptr);
}

// The real main window over a work context of its own, as the program makes
// it: through the program's own start-up wiring (every start-up hook, the
// window modes' preparation, the network hooks, the live control); the
// output loop's controller ends with it.
struct EditorWindow
{
    explicit EditorWindow(const QString &agentKey = QString(), const QString &startFile = QString(),
                          bool disableRestore = true, bool openDisplay = false)
    {
        // In main's order: the hooks, the keyboard filter, the window modes'
        // preparation, then the window through the installed hook.
        StartupWiring::install(false);
        const StartupHooks &hooks = startupHooks();
        if (hooks.installKeyboardFilter)
            hooks.installKeyboardFilter(*QCoreApplication::instance());
        StartupWiring::prepareWindowModes();
        MainWindowArgs args;
        args.agentKey = agentKey;
        args.projectFile = startFile;
        args.disableRestore = disableRestore;
        args.openDisplay = openDisplay;
        window = qobject_cast<MainWindow *>(hooks.createMainWindow(&context, args));
    }
    ~EditorWindow()
    {
        delete window;
        StartupWiring::detachLiveControl(&context);
        destroyClockController();
    }
    // Shown at 1280 x 800; true once its start-up is complete.
    bool start()
    {
        window->resize(1280, 800);
        window->show();
        return ProgressWait::waitFor([this] { return window->isInitComplete(); }, 30000);
    }
    Ui::MainWindow &ui() { return *window->form(); }
    Project *project() { return window->project(); }

    WorkContext context;
    MainWindow *window = nullptr;
};

#pragma once

#include <QString>

#include <functional>

class QCoreApplication;
class QWidget;
class WorkContext;

// What main asks of the layers above the core while it starts and stops the
// program. StartupWiring::install (ui/StartupWiring.h) installs them; a hook
// left empty is skipped.
struct MainWindowArgs
{
    QString agentKey;
    QString projectFile;
    bool disableRestore = false;
    bool openDisplay = false;
    int displayIndex = 0;
};

struct StartupHooks
{
    // Keyboard control as the application's event filter.
    std::function<void(QCoreApplication &)> installKeyboardFilter;
    // Host-application registration; returns the FFGL plug-in folder. silent
    // registers without asking (--init).
    std::function<QString()> registerFfglAppPaths;
    std::function<void(const QString &ffglFolder, bool silent)> registerFfglInHostConfigs;
    // Builds the project for one plug-in key without a window and sends it once.
    std::function<void(const QString &agentKey)> silentAgentLoad;
    // Style, colour scheme (the "STYLE" index), native-dialog choice, fonts.
    std::function<void(int colorScheme, bool dontUseNativeDialogs)> installStyle;
    std::function<void()> registerProcessorPrototypes;
    std::function<void()> initWebEngine;
    std::function<void()> initBezierBasisTable;
    std::function<QWidget *(WorkContext *, const MainWindowArgs &)> createMainWindow;
    std::function<void()> clearIconCache;
    // True while this instance is a network slave (networking on and this node
    // not the master); installed by the network layer, asked when a one-time
    // notice is about to be shown. Empty counts as no slave.
    std::function<bool()> isNetworkSlave;
};

StartupHooks &startupHooks();

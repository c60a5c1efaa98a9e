/*
 * Declares the command-line options, turns a parsed command line into a StartOptions value and
 * holds the process-wide decoder thread count. The option names in addCommandLineOptions and
 * readStartOptions must match, since the parser looks values up by name. readStartOptions only
 * fills its own field for the thread count; setVideoDecoderThreads must be called with that value
 * before applyStoredDecoderThreads for the command line to win.
 */
#include "app/StartOptions.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <atomic>

namespace {

// -1 means no count has been chosen yet; applyStoredDecoderThreads tests for exactly this value.
std::atomic<int> g_videoDecoderThreads{-1};

} // namespace

void addCommandLineOptions(QCommandLineParser &parser)
{
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("To load this project file."),
                                 QStringLiteral("[file]"));
    parser.addOption(QCommandLineOption(QStringLiteral("init"),
                                        QStringLiteral("Deploy and initialize KORBO 2 to the system.")));
    parser.addOption(QCommandLineOption(QStringLiteral("disablerestore"),
                                        QStringLiteral("Disable the system of restoring.")));
    // Options with a value name, here agentKeyString, take an argument; those without one are
    // plain switches.
    parser.addOption(QCommandLineOption(QStringLiteral("agent"),
                                        QStringLiteral("Connect to a external agent (FFGL plugin)."),
                                        QStringLiteral("agentKeyString"), QString()));
    parser.addOption(QCommandLineOption(QStringLiteral("agent-load"),
                                        QStringLiteral("Initialize a external agent (FFGL plugin) and exit."),
                                        QStringLiteral("agentKeyString"), QString()));
    parser.addOption(QCommandLineOption(QStringLiteral("opendisplay"),
                                        QStringLiteral("To open a display window after loading the project.")));
    // The default 1 is the first display, so opendisplay alone yields index 0.
    parser.addOption(QCommandLineOption(QStringLiteral("displaynumber"),
                                        QStringLiteral("Number of the desktop/screen for '--opendisplay' option."),
                                        QStringLiteral("DisplayNumber"), QStringLiteral("1")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("vcodecThreads"),
        QStringLiteral("Number of threads for video decoder by each movie files. When you set a value "
                       "here, in value from 'Settings/Performance' window will be ignored."),
        QStringLiteral("VCodec Threads"), QStringLiteral("-1")));
    parser.addOption(QCommandLineOption(QStringLiteral("debug"),
                                        QStringLiteral("To enable debug mode for log output.")));
    parser.addOption(QCommandLineOption(QStringLiteral("minimized"),
                                        QStringLiteral("Start minimized window.")));
    parser.addOption(QCommandLineOption(QStringLiteral("noQuitConfirm"),
                                        QStringLiteral("Do not ask for confirmation when KORBO exiting.")));
}

StartOptions readStartOptions(const QCommandLineParser &parser)
{
    StartOptions o;
    o.init = parser.isSet(QStringLiteral("init"));
    o.agentKey = parser.value(QStringLiteral("agent"));
    // Checked after agent, so with both options present the key of agent-load replaces the other
    // one.
    if (parser.isSet(QStringLiteral("agent-load"))) {
        o.agentKey = parser.value(QStringLiteral("agent-load"));
        o.agentLoad = true;
    }
    if (parser.isSet(QStringLiteral("vcodecThreads")))
        o.videoDecoderThreads = parser.value(QStringLiteral("vcodecThreads")).toInt();
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        o.projectFile = positional.first();
    o.disableRestore = parser.isSet(QStringLiteral("disablerestore"));
    o.openDisplay = parser.isSet(QStringLiteral("opendisplay"));
    // displaynumber is read only together with opendisplay; otherwise displayIndex stays 0.
    if (o.openDisplay) {
        bool ok = false;
        // The text 3 gives index 2, while 0, -2 or abc give index 0 with a warning.
        const int n = parser.value(QStringLiteral("displaynumber")).toInt(&ok);
        // Display numbers are 1-based; a negative number is as meaningless as 0.
        if (!ok || n <= 0) {
            qCWarning(lcMsg) << "displaynumber: Display number is not valid";
            o.displayIndex = 0;
        } else {
            o.displayIndex = n - 1;
        }
    }
    o.debug = parser.isSet(QStringLiteral("debug"));
    o.minimized = parser.isSet(QStringLiteral("minimized"));
    o.noQuitConfirm = parser.isSet(QStringLiteral("noQuitConfirm"));
    return o;
}

// Relaxed order is enough because the count is a lone value and no other data is published through
// it.
int videoDecoderThreads()
{
    return g_videoDecoderThreads.load(std::memory_order_relaxed);
}

void setVideoDecoderThreads(int threads)
{
    g_videoDecoderThreads.store(threads, std::memory_order_relaxed);
}

// The contains test keeps an absent setting from storing the default 0 over -1. Once the count is
// anything but -1, later calls change nothing: with 4 already set and 8 stored, 4 stays.
void applyStoredDecoderThreads(SettingsStore &store)
{
    if (store.contains(QStringLiteral("VTHREADS")) && videoDecoderThreads() == -1)
        setVideoDecoderThreads(store.value(QStringLiteral("VTHREADS"), 0).toInt());
}

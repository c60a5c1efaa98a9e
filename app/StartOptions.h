#pragma once

#include <QString>

class QCommandLineParser;
class SettingsStore;

// What the command line asks of this run.
struct StartOptions
{
    bool init = false;
    QString agentKey;          // empty: editor mode
    bool agentLoad = false;    // headless load for agentKey
    int videoDecoderThreads = -1;
    QString projectFile;       // first positional argument
    bool disableRestore = false;
    bool openDisplay = false;
    int displayIndex = 0;      // 0-based
    bool debug = false;
    bool minimized = false;
    bool noQuitConfirm = false;
};

// Declares the program's options on the parser, in their fixed order.
void addCommandLineOptions(QCommandLineParser &parser);
// Reads the options from a parser that has already parsed the arguments.
StartOptions readStartOptions(const QCommandLineParser &parser);

// Decoder threads per movie file: the command line's value, else "VTHREADS"
// when stored, else -1. Any thread may read it.
int videoDecoderThreads();
void setVideoDecoderThreads(int threads);
// Takes the stored "VTHREADS" when the command line did not give a count.
void applyStoredDecoderThreads(SettingsStore &store);

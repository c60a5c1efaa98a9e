#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class CapDeviceInfo;

// Where the Source menu's machine-dependent submenus get their lists: the
// texture-sharing and NDI senders, the capture devices, the DeckLink inputs
// and the cameras. The program uses the sources' own enumerations; tests put
// lists of their own in their place. GUI thread only.
struct SourceMenuLists
{
    std::function<QStringList()> spoutSenders;
    std::function<QStringList()> ndiSenders;
    std::function<QMap<QString, CapDeviceInfo>()> captureDevices;
    std::function<QMap<QString, CapDeviceInfo>()> deckLinkInputs;
    std::function<QMap<QString, QByteArray>()> cameras;

    // The lists in use (the system's unless a test replaced them).
    static SourceMenuLists &current();
    // The system's own enumerations.
    static SourceMenuLists system();
};

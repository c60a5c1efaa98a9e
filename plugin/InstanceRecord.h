#pragma once

#include <QString>

#include <atomic>

class AgentDescriptionServer;
class EditorInstance;
class FFGLRender;

// The core's record of one registered plug-in instance. Made and destroyed
// on the core thread (KorboCore owns it); between a blocking registration
// and the blocking unregistration the instance reads it on the host thread.
struct InstanceRecord
{
    // Set by the instance on its first frame and after a rename; editor
    // starts are ignored while it is clear.
    std::atomic<bool> ready{false};
    const void *instance = nullptr; // the plug-in instance: the registry key
    QString projectName;
    QString positionName; // "Korbo %1"
    AgentDescriptionServer *descriptionServer = nullptr; // owned; core thread only
    FFGLRender *renderer = nullptr;                      // owned; host thread draws
    bool glReady = false;                                // host thread only
    EditorInstance *editor = nullptr;                    // the project's, shared
    std::atomic<bool> blackBackground{false};
    std::atomic<bool> showInput{false};
    // The id under which the slot was last claimed (the table may have asked
    // for another than the instance's own); the renderer picks slices by it.
    std::atomic<qint32> agentId{0};
};

#pragma once

#include "plugin/Invoker.h"
#include "render/agent/AgentDescription.h"

#include <QHash>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>

class EditorInstance;
class SharedGLContext;
struct InstanceRecord;

// The plug-in's core: one per host process, on a detached thread of its own
// that the first plug-in instance starts and that runs until the process
// ends. It owns the registry of instance records and of one editor link per
// project name, the editor processes, the stream receivers' results and the
// OpenGL context shared with the host's.
//
// Threads: the registries change only on the core thread. The host thread
// hands work over as Invoker callables: blocking for registration,
// unregistration and a record's GL set-up, queued for editor starts and
// description pushes. Renderers are driven on the host thread directly.
//
// The core makes its own QCoreApplication only when the host process has
// none; inside a Qt host it runs its own event loop on its thread instead of
// making a second application object.
class KorboCore : public QObject
{
    Q_OBJECT
public:
    // The process's core; null before startCoreThread.
    static KorboCore *instance();
    // Host thread: starts the core thread once per process and returns when
    // its loop runs. Later calls return at once.
    static KorboCore *startCoreThread();

    // Host thread, blocking: a new record for the instance under the project
    // name (never null).
    InstanceRecord *registerInstance(const QString &projectName, const void *instance);
    // Host thread, blocking: the record, its agents-table slot and renderer
    // go; the project's editor is closed with its last record.
    void unregisterInstance(InstanceRecord *record);
    // Queued: starts the record's editor ("--agent-load" when load, else
    // "--agent") or brings it forward. Nothing while the record is not ready.
    void requestEditorStart(InstanceRecord *record, bool load);
    // Queued copy of the description to the record's agents-table slot.
    void pushDescription(InstanceRecord *record, const AgentDescription &description);
    // Host thread with the host's context current: the shared context (made
    // once per process), current on the core thread, and the record's
    // renderer set up. Nothing for a record already set up.
    void initSharedContext(InstanceRecord *record, const QRect &viewport);

    void invokeQueued(Invoker invoker);
    void invokeBlocking(Invoker invoker);
    Q_INVOKABLE void invokeSlot(Invoker invoker);

    QString editorPath() const { return m_editorPath; }
    QString editorApplicationName() const { return m_editorApplicationName; }

    // Which editor a folder offers: the first of the executables beside it,
    // else the "editor" settings of the editions. False when none is found.
    static bool findEditorIn(const QString &folder, QString *path, QString *applicationName);

    // Core thread (or a blocking invoke): the project's editor link, or null.
    EditorInstance *editorFor(const QString &projectName) const { return m_editorsByProject.value(projectName); }
    // The host thread's own records; a copy under a blocking invoke.
    int recordCount();
    bool hasSharedContext() const { return m_sharedContext != nullptr; }
    // Whether the core made its own application object (false inside a Qt host).
    bool ownsApplication() const { return m_ownsApplication; }

private:
    explicit KorboCore(bool ownsApplication, QObject *parent = nullptr);
    ~KorboCore() override;

    static void coreThreadMain();
    void findEditor();
    void runLoop();
    bool onCoreThread() const;

    // Core thread only.
    QHash<QString, EditorInstance *> m_editorsByProject;
    QHash<const void *, InstanceRecord *> m_recordsByInstance;
    // Made on the host thread at the first set-up, made current on the core thread.
    std::unique_ptr<SharedGLContext> m_sharedContext;
    bool m_sharedContextTried = false; // host thread
    QString m_editorPath;              // fixed once the core runs
    QString m_editorApplicationName;
    std::atomic<qint64> m_coreThreadId{0};
    bool m_ownsApplication = false;
};

#pragma once

#include <QHash>
#include <QRectF>
#include <QRecursiveMutex>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>

class AreaSource;
class QObject;
class WorkContext;

// What a source needs of the program around it: the registry that owns it
// (implemented by the source factory) and a few services of the application
// hub, reached through narrow hooks that the hub installs at start-up and
// tests replace. Every hook may be empty; a source then does without.
class SourceHost
{
public:
    virtual ~SourceHost();

    // Registry side (GUI thread).
    virtual void registerSource(AreaSource *source) = 0;
    virtual void removeSource(AreaSource *source) = 0;
    // Blocks or unblocks the registry's change signals (used around an id change).
    virtual bool blockRegistrySignals(bool block) = 0;
    // While set, every source whose last reference goes becomes a ghost.
    virtual bool keepGhosts() const = 0;
    // The shared default source; its count is pinned each time it is handed out.
    virtual AreaSource *defaultSource() = 0;
    virtual AreaSource *createAndLoadSource(int type, const QString &path, const QString &id,
                                            const QHash<QString, QVariant> &options) = 0;
    // The registered source whose key, id or stored reference matches a
    // reference written into a slice record; null when none does.
    virtual AreaSource *findByReference(qint32 reference) const;
    // Whether s is the shared default source, without creating it.
    virtual bool isDefaultSource(const AreaSource *s) const;
    // The registered source of that id, or null.
    virtual AreaSource *sourceById(const QString &id) const;

    // The hub's recursive render lock: held by the render loop for each frame
    // and by anything that changes what it reads of a source. A host has a
    // lock of its own until the hub hands it its own (setRenderLock).
    QRecursiveMutex &renderLock() { return *m_renderLockInUse; }
    void setRenderLock(QRecursiveMutex *lock) { m_renderLockInUse = lock ? lock : &m_renderLock; }

    // The host of a WorkContext's sources: the factory installs itself for
    // its context; slices of that context find their default source and
    // references through it. GUI thread.
    static void install(WorkContext *context, SourceHost *host);
    // The hub the sources of this host serve; null in tests without one.
    // Sources register their control addresses with the hub's control system.
    WorkContext *workContext() const { return m_workContext; }
    void setWorkContext(WorkContext *context) { m_workContext = context; }
    static void uninstall(WorkContext *context, SourceHost *host);
    static SourceHost *of(WorkContext *context);

    // The undo history's current position (0 without one).
    std::function<int()> historyPosition;
    // Monotonic milliseconds for the ghost age; the default is the system's
    // monotonic clock, tests install their own.
    std::function<qint64()> nowMs;
    std::function<void()> updateCanvas;
    // The project's adjustment pattern number (0 none).
    std::function<int()> adjustmentPattern;
    std::function<QSize()> targetSize;
    // The canvas compositor's pattern texture for that size.
    std::function<unsigned(const QSize &)> patternTexture;
    // The project's agent key (empty in editor mode).
    std::function<QString()> agentKey;
    // The hub is closing: sources build no control items any more.
    std::function<bool()> closing;
    // The output loop's frame hook: the loop calls the object's
    // beginMasterRender() at the start of every frame. Absent while no loop exists.
    std::function<bool(QObject *)> addFrameHook;
    std::function<void(QObject *)> removeFrameHook;
    // Draws the texture over rect in the current GL context.
    std::function<void(unsigned target, unsigned texture, const QRectF &rect)> drawTextureRect;
    // Gives the project's current slice this source (null: the default
    // source); false when the current item is not a slice.
    std::function<bool(AreaSource *)> setSourceOfCurrentSlice;
    // The tools' focus changed (the parameters view refreshes).
    std::function<void()> toolsFocusChanged;

    qint64 currentMs() const;

private:
    QRecursiveMutex m_renderLock;
    QRecursiveMutex *m_renderLockInUse = &m_renderLock;
    WorkContext *m_workContext = nullptr;
};

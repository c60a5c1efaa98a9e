#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

class QOpenGLContext;
class QPainter;
class QRecursiveMutex;

// A user-interface picture that the cache paints once per key and keeps as a
// GL texture.
class UIGraphic
{
public:
    virtual ~UIGraphic() = default;
    // Equal keys mean the same picture. The key is the picture's whole
    // description, so two different pictures never share a texture.
    virtual QString key() const = 0;
    virtual QSize size() const = 0;
    // Paints into a transparent device of size().
    virtual void paint(QPainter *painter) = 0;
};

// Process-wide cache of GL textures of small painted user-interface pictures
// (the canvas's name labels). A picture is painted once with QPainter into an
// image of its size, uploaded as a plain texture, and that texture is handed
// out for every later request of its key. A check every minute drops the
// textures not asked for during three minutes.
//
// The textures live in the share group of the canvas context, which is
// current whenever texture() is called; the output loop draws in the same
// group on its own thread. The pictures are therefore painted off the GPU: a
// texture filled by drawing into framebuffers of the canvas context (made
// and deleted for each picture) and then drawn by the canvas while the loop
// draws brought the loop down inside the software driver. The texture names
// are made, filled and deleted under the lock given to setLock (the render
// lock of the program), so that no shared object changes in a frame.
// The periodic check runs from the event loop, usually with no context
// current: the names it drops are then deleted on the next texture() call,
// when the canvas context is current again. GUI thread only.
class UIGraphicsCache : public QObject
{
    Q_OBJECT
public:
    static constexpr int CleanupIntervalMs = 60000;
    // Kept while unused for at most this long.
    static constexpr qint64 KeepUnusedMs = 180000;

    // Created on first use, never deleted.
    static UIGraphicsCache *instance();

    // The picture's texture (row 0 of the picture at t = 1), made on first
    // sight of its key; 0 without a current context.
    unsigned texture(UIGraphic &graphic);
    int count() const { return m_entries.size(); }
    // Texture names dropped but not yet deleted (no context was current).
    int pendingDeletes() const { return m_pendingDelete.size(); }

    // Milliseconds since the epoch; tests replace it (an empty function
    // restores the wall clock).
    void setClock(std::function<qint64()> clock);
    // The lock held while texture names are made, filled or deleted (none:
    // no lock). The canvas gives the program's render lock.
    void setLock(QRecursiveMutex *lock) { m_lock = lock; }
    QRecursiveMutex *lock() const { return m_lock; }
    const QTimer &timer() const { return m_timer; }

public slots:
    // Drops every entry unused for more than three minutes, or every entry.
    void cleanup(bool all);
    void cleanup() { cleanup(false); }

private:
    UIGraphicsCache();
    qint64 now() const;
    unsigned paintTexture(UIGraphic &graphic);
    // Deletes the dropped names when the current context shares them.
    void deletePending();

    struct Entry
    {
        unsigned texture = 0;
        qint64 lastUse = 0;
    };
    QHash<QString, Entry> m_entries;
    QVector<unsigned> m_pendingDelete;
    QTimer m_timer;
    std::function<qint64()> m_clock;
    QRecursiveMutex *m_lock = nullptr;
    // The context current when the first texture was made; its share group
    // owns every name.
    QPointer<QOpenGLContext> m_owner;
};

#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSize>
#include <QString>

class QPainter;

// A user-interface picture that the cache paints once per key and keeps as a
// GL texture.
class UIGraphic
{
public:
    virtual ~UIGraphic() = default;
    virtual QString key() const = 0;
    virtual QSize size() const = 0;
    // Paints onto a transparent image of size().
    virtual void paint(QPainter *painter) = 0;
};

// Process-wide cache of GL textures of user-interface graphics, keyed by the
// graphic's key. The textures live in the share group of the context that is
// current when texture() first sees a key. Textures not used for a while are
// dropped on a later call, with a context current.
//
// GUI thread only.
class UIGraphicsCache
{
public:
    static constexpr qint64 IdleDropMs = 30000;
    static constexpr qint64 CleanupIntervalMs = 5000;

    static UIGraphicsCache *instance();

    // The graphic's texture (image row 0 at texture row t = 1, as the
    // rectangle routines draw it upright), painted and uploaded on first
    // sight of its key; 0 without a current context.
    unsigned texture(UIGraphic &graphic);
    int count() const { return m_items.size(); }
    // Deletes the textures not used for maxIdleMs (a context must be current).
    void dropIdle(qint64 maxIdleMs);

private:
    UIGraphicsCache();

    struct Item
    {
        unsigned texture = 0;
        qint64 lastUse = 0;
    };
    QHash<QString, Item> m_items;
    QElapsedTimer m_clock;
    qint64 m_lastCleanup = 0;
};

#pragma once

#include <QList>
#include <QVector>

#include <cstdint>
#include <functional>

class Element;

// Collects the ids of edited items so that a burst of edits is announced once.
// A new id (re)starts the delay; an id already pending does not. When the delay
// has run out the pending ids that still have an item are handed out in order;
// when none of them has an item they all stay pending.
// The caller supplies the time, so the timing can be driven by any clock.
class DeferredChangeList
{
public:
    static constexpr std::int64_t delayMs = 100;

    using Lookup = std::function<Element *(int id)>;

    // Returns true when the id was new, i.e. the delay restarts at nowMs.
    bool add(int id, std::int64_t nowMs);
    bool isEmpty() const { return m_ids.isEmpty(); }
    QList<int> pendingIds() const { return m_ids; }
    // Time at which the pending ids are due; meaningless while empty.
    std::int64_t dueMs() const { return m_lastNewIdMs + delayMs; }
    bool isDue(std::int64_t nowMs) const { return !m_ids.isEmpty() && nowMs >= dueMs(); }

    // Looks every pending id up; when at least one item exists, clears the
    // list and returns the items found (in id order). Otherwise returns an
    // empty vector and keeps the ids.
    QVector<Element *> take(const Lookup &lookup);

private:
    QList<int> m_ids;
    std::int64_t m_lastNewIdMs = 0;
};

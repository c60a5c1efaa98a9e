#pragma once

#include <QHash>
#include <QtGlobal>

#include <iterator>
#include <list>
#include <utility>

// A line of work that waits, in the order it came, and the one rule by
// which a newer value stands for an older one. Every place that keeps the
// desk's work waiting (the queue of control work, the calls a question
// holds, a slave's updates from its master) keeps it in one of these, so a
// change to the rule reaches them all.
//
// The rule:
// - A value (a plain setting: a fader, a number) takes the place of the
//   waiting value of its key, where that one stands, when no command came
//   between the two: the older one would be overwritten anyway, and the
//   values of other keys between them set other things.
// - A command (a trigger, a toggle, a switch, an update, anything that acts
//   on the state it meets) is never folded, and no value folds across one:
//   what was asked before it stays before it.
// - At the cap, what goes first is a value that a newer one of its key
//   follows (superseded), never the newest of a key; when there is none, a
//   new command is refused, while a new value is taken all the same (there
//   is at most one newest per key, so the excess is bounded by the keys).
//
// A key may name different targets over time (the same address naming
// another slice): the caller tells whether the waiting entry of the key is
// the same target as the new one; when it is not, the new one takes the
// key's place and the older one becomes nobody's older value.
//
// Not thread-safe: the owner guards it.
template <class Entry, class Key>
class FoldingLine
{
public:
    struct Node
    {
        Entry entry;
        Key key{};
        // Indexed as the newest waiting entry of its key.
        bool keyed = false;
        // A plain value setting; false for a command.
        bool value = false;
        // May take the place of its key's waiting value, and give its own.
        bool folds = false;
        // A value that a newer entry of its key follows: the first to go
        // at the cap.
        bool superseded = false;
        // Order of asking.
        quint64 serial = 0;
    };
    using List = std::list<Node>;
    using iterator = typename List::iterator;
    using const_iterator = typename List::const_iterator;

    enum class Added {
        Queued, // a new entry at the end
        Folded, // took the place of the waiting value of its key
        Dropped, // a command at the cap
    };

    // How an entry is asked.
    struct Ask
    {
        // The key it belongs to; null for an entry of no key (which never
        // folds nor supersedes).
        const Key *key = nullptr;
        bool value = false;
        bool folds = false;
        // Subject to the cap.
        bool capped = true;
    };

    // Adds entry by the rule.
    // same(const Entry &older, const Entry &newer): the newest waiting
    //   entry of the key names the same target as the new one.
    // fold(Entry &older, Entry &newer): makes the older entry stand for the
    //   new one.
    // full(): no room is left for a capped entry.
    // evicted(const Node &node): a superseded value went to make room (it
    //   is gone once this returns).
    template <class Same, class Fold, class Full, class Evicted>
    Added add(const Ask &ask, Entry &&entry, Same &&same, Fold &&fold, Full &&full, Evicted &&evicted)
    {
        auto older = ask.key ? m_newest.find(*ask.key) : m_newest.end();
        const bool sameTarget =
            older != m_newest.end() && same(std::as_const(older.value()->entry), std::as_const(entry));
        if (ask.folds && sameTarget) {
            Node &waiting = *older.value();
            if (waiting.folds && waiting.serial > m_lastCommand) {
                fold(waiting.entry, entry);
                return Added::Folded;
            }
        }
        if (ask.capped && full()) {
            while (m_superseded > 0 && full()) {
                for (auto it = m_list.begin(); it != m_list.end(); ++it) {
                    if (!it->superseded)
                        continue;
                    evicted(std::as_const(*it));
                    // The newest of its key is never superseded, so older
                    // (the index) stays valid.
                    erase(it);
                    break;
                }
            }
            if (full() && !ask.value)
                return Added::Dropped;
        }
        Node node;
        node.entry = std::move(entry);
        node.value = ask.value;
        node.folds = ask.folds;
        node.serial = ++m_serial;
        if (ask.key)
            node.key = *ask.key;
        m_list.push_back(std::move(node));
        if (!ask.value)
            m_lastCommand = m_serial;
        const iterator added = std::prev(m_list.end());
        if (!ask.key)
            return Added::Queued;
        added->keyed = true;
        if (older != m_newest.end()) {
            Node &before = *older.value();
            before.keyed = false;
            if (sameTarget && before.folds && !before.superseded) {
                before.superseded = true;
                ++m_superseded;
            }
            older.value() = added;
        } else {
            m_newest.insert(*ask.key, added);
        }
        return Added::Queued;
    }

    // A command came between, outside this line (it is kept elsewhere): no
    // value waiting now takes a newer value's place.
    void commandBetween() { m_lastCommand = m_serial; }
    // A value of key was set outside this line after the key's waiting
    // value: with no command between, the waiting value would be
    // overwritten anyway and goes (gone(const Node &) is told first), and a
    // newer value of the key then waits behind what was set elsewhere.
    // True when it went.
    template <class Gone>
    bool dropOverwritten(const Key &key, Gone &&gone)
    {
        const auto newest = m_newest.find(key);
        if (newest == m_newest.end())
            return false;
        const iterator waiting = newest.value();
        if (!waiting->folds || waiting->serial <= m_lastCommand)
            return false;
        gone(std::as_const(*waiting));
        erase(waiting);
        return true;
    }
    // The newest waiting entry of key, or null.
    const Entry *newestOf(const Key &key) const
    {
        const auto newest = m_newest.constFind(key);
        return newest != m_newest.cend() ? &newest.value()->entry : nullptr;
    }

    // The entry leaves the line (run or dropped).
    void erase(iterator it)
    {
        if (it->superseded)
            --m_superseded;
        if (it->keyed) {
            const auto newest = m_newest.find(it->key);
            if (newest != m_newest.end() && newest.value() == it)
                m_newest.erase(newest);
        }
        m_list.erase(it);
        if (m_list.empty())
            resetNotes();
    }
    Entry takeFirst()
    {
        Entry first = std::move(m_list.front().entry);
        erase(m_list.begin());
        return first;
    }
    // Drops the entries that pred holds true for, in order; returns how many.
    template <class Pred>
    int eraseIf(Pred &&pred)
    {
        int count = 0;
        for (auto it = m_list.begin(); it != m_list.end();) {
            const auto next = std::next(it);
            if (pred(std::as_const(it->entry))) {
                erase(it);
                ++count;
            }
            it = next;
        }
        return count;
    }
    void clear()
    {
        m_list.clear();
        m_newest.clear();
        m_superseded = 0;
        resetNotes();
    }

    bool isEmpty() const { return m_list.empty(); }
    int size() const { return int(m_list.size()); }
    iterator begin() { return m_list.begin(); }
    iterator end() { return m_list.end(); }
    const_iterator begin() const { return m_list.cbegin(); }
    const_iterator end() const { return m_list.cend(); }
    Entry &first() { return m_list.front().entry; }
    Entry &last() { return m_list.back().entry; }
    // The serial of the newest entry asked.
    quint64 lastSerial() const { return m_serial; }

    // Once per flood: true the first time it is asked since the line was
    // last empty (or resetNotes), so that a flood says so in one line.
    bool firstEvictionNote() { return !std::exchange(m_evictionNoted, true); }
    bool firstDropNote() { return !std::exchange(m_dropNoted, true); }
    void resetNotes()
    {
        m_evictionNoted = false;
        m_dropNoted = false;
    }

private:
    List m_list;
    QHash<Key, iterator> m_newest;
    quint64 m_serial = 0;
    // The serial of the newest command: no value folds across it.
    quint64 m_lastCommand = 0;
    int m_superseded = 0;
    bool m_evictionNoted = false;
    bool m_dropNoted = false;
};

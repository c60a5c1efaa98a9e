#pragma once

#include <QString>

#include <functional>

class WorkContext;

// What a message from outside (OSC, MIDI, the key map) means to the undo
// history, told just before its work runs on the GUI thread. The history
// lives above this layer: the program's start-up installs the hook, which
// finds the history through the context of the module the message is for.
//
// A value setting belongs to the stream of its address (a fader moved from
// a desk is a run of messages to one address, and one step); a command (a
// trigger, a toggle, undo, redo) ends the stream under way.
//
// GUI thread only.
class ControlSteps
{
public:
    using Hook = std::function<void(WorkContext *context, const QString &address, bool setsValue)>;

    // Installs the hook (an empty one removes it); returns the one before.
    static Hook setHook(Hook hook);
    // The hook told right after the work has run (what the message changed
    // is in the project now).
    static Hook setAfterHook(Hook hook);
    // Called by the operated items before and after their work.
    static void beforeWork(WorkContext *context, const QString &address, bool setsValue);
    static void afterWork(WorkContext *context, const QString &address, bool setsValue);

    // Held by the key map while a key runs its addresses: their work is the
    // key's own, whereas OSC and MIDI that arrive while a key is down are not.
    class KeyMapWork
    {
    public:
        KeyMapWork();
        ~KeyMapWork();
        KeyMapWork(const KeyMapWork &) = delete;
        KeyMapWork &operator=(const KeyMapWork &) = delete;
    };
    // True while the key map runs a key's addresses, and while a work that
    // the key map asked runs (AskedWork).
    static bool fromKeyMap();

    // Held while an item's work runs: that work was asked by the key map or
    // not, whoever runs it (a key that runs what waits before it, a rebuild,
    // the answer to a question).
    class AskedWork
    {
    public:
        explicit AskedWork(bool fromKeyMap);
        ~AskedWork();
        AskedWork(const AskedWork &) = delete;
        AskedWork &operator=(const AskedWork &) = delete;

    private:
        int m_outer;
    };
};

#pragma once

#include <QString>
#include <QVariantList>

#include <memory>

class OperateModule;

// The one queue of the work that OSC, MIDI and the key map asked of operated
// items and that waits for the GUI thread, in the order it was asked, across
// items and modules.
//
// What waits names its item by the module and the item's address, never by
// the item object: modules rebuild their items at any time (the project's
// addresses 200 ms after every change of the project, a mixer's when the
// sources change), and the work then runs on the item that holds the address
// when it runs. Work whose address no longer exists, or whose module is
// gone, is dropped and the log says so.
//
// Each call asked posts one run to the GUI thread's event loop, which runs
// the oldest waiting work; runWaiting runs everything asked so far at once
// (a rebuild about to replace the items, a key that must act before the
// next key). Either way the work runs in the order it was asked.
class ControlWorkQueue
{
public:
    // Names a module for work that waits: cleared by the module's destructor
    // (GUI thread) and read only on the GUI thread.
    struct ModuleToken
    {
        OperateModule *module = nullptr;
    };

    // Any thread. The work of the item under address (the item's registered
    // address, not an alias) in the module, with its arguments. fromKeyMap:
    // asked by a key of the key map, whose work belongs to the key's step.
    static void ask(const std::shared_ptr<ModuleToken> &module, const QString &address, const QVariantList &args,
                    bool fromKeyMap);
    // GUI thread: runs the work asked so far, oldest first.
    static void runWaiting();
    // Work asked and not yet run.
    static int waitingCount();

private:
    // GUI thread: runs the oldest waiting work; false when none waits.
    static bool runNext();
};

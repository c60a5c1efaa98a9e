/*
 * Decides whether a key binding acts in an event's window scope, and when two bindings count as
 * the same.
 */
#include "control/keys/KeyAssignment.h"

bool KeyAssignment::matchesScope(int assignmentScope, int eventScope)
{
    // Tested first, so that even a global assignment does nothing in other windows.
    if (eventScope == ScopeNone)
        return false;
    if (assignmentScope == ScopeGlobal)
        return true;
    if (assignmentScope == eventScope)
        return true;
    // "Canvas and Console" covers both and every scope below them.
    return assignmentScope == ScopeCanvasAndConsole && eventScope < ScopeCanvasAndConsole;
}

bool KeyAssignment::operator==(const KeyAssignment &other) const
{
    return key == other.key && address == other.address && value == other.value && scope == other.scope;
}

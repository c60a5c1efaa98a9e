#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QVariant>

// One binding of a key combination to a control address: pressing the key
// (in a window of the right scope) executes the address with the value as its
// one argument.
struct KeyAssignment
{
    // Where a key acts; the numbers are stored in key maps.
    enum Scope : int {
        ScopeGlobal = 0,
        ScopeCanvas = 1,
        ScopeConsole = 2,
        ScopeCanvasAndConsole = 3,
        ScopePixelMapping = 4,
        ScopeQmlWindow = 5,
        // The scope of an event in any other window; never an assignment's.
        ScopeNone = 1000,
    };

    // One combination: the Qt key code ORed with the cleaned modifier bits.
    QKeySequence key;
    QString address;
    // The argument sent with the address; may be invalid (none chosen).
    QVariant value;
    int scope = ScopeGlobal;

    // Whether this assignment acts on a key event of the given event scope.
    bool matchesScope(int eventScope) const { return matchesScope(scope, eventScope); }
    static bool matchesScope(int assignmentScope, int eventScope);

    bool operator==(const KeyAssignment &other) const;
    bool operator!=(const KeyAssignment &other) const { return !(*this == other); }
};

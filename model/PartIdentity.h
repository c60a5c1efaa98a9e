#pragma once

#include <QtGlobal>

// The identity of a part of a project item (a vector or an image mask, a
// processor of its chain): new for every part made, kept while the part
// lives, and given back to the part an undo or a redo rebuilds in its place
// (the history's states carry it). What names a part by it (a parameter's
// place) finds that part again, never another one that took its position in
// the list. It lives in memory and in the undo history only, never in a
// project file or on the clipboard: a load or a paste makes new parts.
//
// Any thread may make one; parts are made on the GUI thread.
namespace PartIdentity {

// A number no part of this process had before; never 0.
quint64 next();

} // namespace PartIdentity

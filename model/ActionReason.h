#pragma once

#include <QMetaType>

// Why a source starts, stops or returns to its start. The reason travels with
// the started/stopped signals; Internal is never echoed to the sync item.
namespace ActionReason {
enum Type {
    Internal = 0, // an item's end, a deck's own crossfade
    Operator = 1, // the main window's media commands, the movie editor's play button
    Control = 2,  // the control system, the last release, a duration's end on a master
    Network = 3,  // a command that arrived as a sync packet
};
} // namespace ActionReason

Q_DECLARE_METATYPE(ActionReason::Type)

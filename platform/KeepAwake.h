#pragma once

// Stands in for the Windows call that keeps the machine and its display awake
// during a show (a "continuous" execution state). Here the desktop is asked
// through its D-Bus inhibit interfaces: the session's screen saver (display
// and idle) and logind's idle/sleep inhibitor. The inhibits are held until
// the process ends; asking again while they are held does nothing. Where no
// bus is reachable the request is logged once and nothing else happens.
// Never blocks: the bus calls are asynchronous. GUI thread.
namespace KeepAwake {

void request();

// Whether an inhibit is held at the moment (after the bus answered).
bool held();

} // namespace KeepAwake

#pragma once

#include <cstdint>

// Stands in for asking Windows whether a key is down at this moment
// (GetAsyncKeyState). Here the X server's own key state is asked, through a
// connection of this layer's own to the display the program shows on.
//
// Why it is needed: the X server repeats a held key as a release and a
// press with one time stamp, and Qt marks the pair as a repeat only when
// both have reached it together; on a busy machine the press often comes a
// moment later, and the release looks like the hand letting go. The
// server's key state knows better: a repeat never takes the key up.
//
// No display (another Qt platform, or none at all), a scan code of 0 (an
// event the program made itself) or a server that does not answer: the key
// counts as up, and the event's own repeat mark is all there is.
// GUI thread only.
namespace KeyboardState {

// Whether the key with this native scan code (an X key code) is held down
// now. The answer for one key event (its scan code and time stamp) is kept:
// every caller that asks about the same event gets the same answer, however
// the key has moved since the first one asked.
bool isHeldDown(std::uint32_t nativeScanCode, std::uint64_t eventTime);

} // namespace KeyboardState

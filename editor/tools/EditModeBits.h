#pragma once

// The project's two switches, the map being edited (input or output) and the
// edit mode (slice or mask), as one of four bits; a tool's mode mask is a set
// of them and decides in which modes its button shows.
namespace EditModeBits {

enum Bit : int {
    InputSlice = 1,
    OutputSlice = 2,
    OutputMask = 4,
    InputMask = 8,
    Every = -1,
};

// editMode: 0 slice mode, 1 mask mode.
constexpr int bitFor(bool inputMode, int editMode)
{
    if (editMode == 1)
        return inputMode ? InputMask : OutputMask;
    return inputMode ? InputSlice : OutputSlice;
}

} // namespace EditModeBits

#pragma once

#include <atomic>
#include <cstdint>

// Stands in for the D3DKMT, DXGI and desktop-compositor vertical-blank waits.
// Linux has no portable "wait for the next vertical blank" call, so this layer
// keeps a timer grid paced at the output screen's refresh rate: a wait sleeps
// until the next line of that grid. Where the driver paces buffer swaps itself
// (swap interval 1 on a real display), afterSwap() sees that the swap already
// took a refresh period and adds nothing. Left out: reading the display mode
// from the driver (the caller gives the screen's rate) and choosing a
// hardware output per adapter.
class VBlankWait
{
public:
    static constexpr double fallbackRateHz = 60.0;

    // The rate the timer is paced at: a rate outside 2..300 Hz (or not a
    // number) counts as 60.
    static double usableRate(double hz);

    VBlankWait();

    // Any thread; takes effect at the next wait and restarts the grid.
    void setRefreshRate(double hz);
    double refreshRate() const;
    std::int64_t periodNs() const;

    // Sleeps until the next vertical blank of the timer grid. Loop thread.
    void waitForVBlank();

    // Call right after a buffer swap made with swap interval 1. When the swap
    // came back sooner than a driver pacing it would allow (a software
    // rasteriser, a hidden or unmapped window) - less than a period after the
    // previous frame was let go - holds the frame until one period after
    // that, so that the loop never runs unpaced; frames on time are thus let
    // go one period apart without drift, whatever each took to render. A
    // swap a period or more after the previous frame (the driver held it, or
    // the frame was late) is let go at once, and the next period counts from
    // it. Loop thread.
    void afterSwap();

    // True when the last swap seen by afterSwap() came a period or more
    // after the previous frame, as a swap paced by the driver does.
    bool lastSwapDriverPaced() const { return m_lastSwapPaced; }

    // How early a swap may come back and still count as paced: a display's
    // blank wobbles a little against the monotonic clock.
    static constexpr std::int64_t pacedToleranceNs = 200000;

private:
    std::atomic<std::int64_t> m_periodNs;
    std::atomic<bool> m_restartGrid{true};
    // Loop thread only.
    std::int64_t m_gridOriginNs = 0;
    std::int64_t m_lastReleaseNs = 0; // when afterSwap() last let a frame go
    bool m_lastSwapPaced = false;
};

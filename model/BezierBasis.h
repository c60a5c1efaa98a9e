#pragma once

// Cubic Bernstein weights for every step count up to 64, computed once at
// start-up so that polygonising a figure never evaluates powers.
namespace BezierBasis {

inline constexpr int maxSteps = 64;

// Fills the table; cheap and idempotent. Start-up and the headless agent load
// call it before any figure is polygonised.
void initBezierBasisTable();

// Weight j (0..3) at step d of s steps (t = d / s), 0 <= d <= s <= 64.
double weight(int j, int d, int s);

} // namespace BezierBasis

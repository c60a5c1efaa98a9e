/*
 * Tabulates the four cubic Bernstein weights for each step count, so that weight is a plain lookup
 * without range checks; initBezierBasisTable must run first.
 */
#include "model/BezierBasis.h"

#include <cmath>

namespace BezierBasis {

namespace {

double table[4][maxSteps + 1][maxSteps + 1];

double factorial(int n)
{
    double f = 1.0;
    for (int i = 2; i <= n; ++i)
        f *= i;
    return f;
}

double bernstein(int j, double t)
{
    return factorial(3) / (factorial(j) * factorial(3 - j)) * std::pow(t, j) * std::pow(1.0 - t, 3 - j);
}

} // namespace

void initBezierBasisTable()
{
    // Zero steps would divide by zero below, so that entry is set by hand to the curve's start.
    for (int j = 0; j < 4; ++j)
        table[j][0][0] = j == 0 ? 1.0 : 0.0;
    for (int s = 1; s <= maxSteps; ++s) {
        const double step = 1.0 / s;
        // The extra half step lets t reach 1 despite accumulated rounding.
        for (double t = 0.0; t < 1.0 + 0.5 / s; t += step) {
            const double tc = t > 1.0 ? 1.0 : t;
            const int d = int(std::floor(tc * s + 0.5));
            if (d > s)
                break;
            for (int j = 0; j < 4; ++j)
                table[j][d][s] = bernstein(j, tc);
        }
    }
}

double weight(int j, int d, int s)
{
    return table[j][d][s];
}

} // namespace BezierBasis

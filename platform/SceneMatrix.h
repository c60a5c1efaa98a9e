#pragma once

#include <array>
#include <cmath>

using SceneVector = std::array<double, 3>;

// A 4 x 4 matrix of doubles in OpenGL's column-major order (element (row r,
// column c) at m[c * 4 + r]), applied to column vectors: the scene layer's
// transforms and the loader's camera matrices.
struct SceneMatrix
{
    std::array<double, 16> m{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

    double at(int row, int column) const { return m[column * 4 + row]; }
    double &at(int row, int column) { return m[column * 4 + row]; }

    static SceneMatrix identity() { return SceneMatrix(); }
    static SceneMatrix translation(double x, double y, double z)
    {
        SceneMatrix t;
        t.at(0, 3) = x;
        t.at(1, 3) = y;
        t.at(2, 3) = z;
        return t;
    }
    static SceneMatrix scaling(double x, double y, double z)
    {
        SceneMatrix s;
        s.at(0, 0) = x;
        s.at(1, 1) = y;
        s.at(2, 2) = z;
        return s;
    }

    SceneMatrix operator*(const SceneMatrix &o) const
    {
        SceneMatrix r;
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += at(row, k) * o.at(k, col);
                r.at(row, col) = sum;
            }
        }
        return r;
    }

    // (x, y, z, 1) through the matrix, divided by the result's w.
    SceneVector map(const SceneVector &p) const
    {
        double out[4];
        for (int row = 0; row < 4; ++row)
            out[row] = at(row, 0) * p[0] + at(row, 1) * p[1] + at(row, 2) * p[2] + at(row, 3);
        return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    }

    // The upper 3 x 3 part only (no translation, no division).
    SceneVector mapDirection(const SceneVector &d) const
    {
        return {at(0, 0) * d[0] + at(0, 1) * d[1] + at(0, 2) * d[2],
                at(1, 0) * d[0] + at(1, 1) * d[1] + at(1, 2) * d[2],
                at(2, 0) * d[0] + at(2, 1) * d[1] + at(2, 2) * d[2]};
    }

    SceneVector translationPart() const { return {at(0, 3), at(1, 3), at(2, 3)}; }

    double determinant3() const
    {
        return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1))
             - at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0))
             + at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    }

    // The scale of a translation * rotation * scaling decomposition: the
    // lengths of the first three columns, z negative when the matrix
    // mirrors.
    SceneVector scalePart() const
    {
        SceneVector s;
        for (int c = 0; c < 3; ++c)
            s[c] = std::sqrt(at(0, c) * at(0, c) + at(1, c) * at(1, c) + at(2, c) * at(2, c));
        if (determinant3() < 0)
            s[2] = -s[2];
        return s;
    }

    // The rotation of that decomposition (the columns divided by the scale).
    SceneMatrix rotationPart() const
    {
        const SceneVector s = scalePart();
        SceneMatrix r;
        for (int c = 0; c < 3; ++c) {
            for (int row = 0; row < 3; ++row)
                r.at(row, c) = s[c] != 0 ? at(row, c) / s[c] : (row == c ? 1 : 0);
        }
        return r;
    }
};

#pragma once
// The product of two affine transforms, the one the per-frame posing and placing paths use.

#include "renderer/matrix_maths.h"

#include <cstring>

namespace Renderer
{
    // Whether a matrix's first three rows end in 0 and its last column is (0, 0, 0, 1), as every
    // transform built from scalings, rotations and translations does.
    inline bool IsAffine(const Matrix4& m) { return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f; }

    // a x b for a whose first three rows end in 0 and an affine b, with the terms that are zero left
    // out: the sums keep Multiply's order, so a finite result is Multiply's but for the sign of a
    // zero. The result may be a or b.
    inline void MultiplyKnownAffine(const Matrix4& a, const Matrix4& b, Matrix4& result)
    {
        // Row r of the product is b's rows weighted by row r of a, summed four lanes at a time.
        using Row = float __attribute__((vector_size(16)));
        Row rows[4];
        std::memcpy(rows, b.data(), sizeof rows);
        Row out[4];
        for (int r = 0; r < 3; ++r)
            out[r] = rows[0] * a[std::size_t(r * 4)] + rows[1] * a[std::size_t(r * 4 + 1)] + rows[2] * a[std::size_t(r * 4 + 2)];
        out[3] = rows[0] * a[12] + rows[1] * a[13] + rows[2] * a[14] + rows[3] * a[15];
        std::memcpy(result.data(), out, sizeof out);
    }

    // The same, checked: any other pair goes through Multiply.
    inline void MultiplyAffine(const Matrix4& a, const Matrix4& b, Matrix4& result)
    {
        if (a[3] != 0.0f || a[7] != 0.0f || a[11] != 0.0f || !IsAffine(b))
            result = Multiply(a, b);
        else
            MultiplyKnownAffine(a, b, result);
    }
    inline Matrix4 MultiplyAffine(const Matrix4& a, const Matrix4& b)
    {
        Matrix4 out;
        MultiplyAffine(a, b, out);
        return out;
    }
}

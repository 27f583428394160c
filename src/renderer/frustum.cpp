/*
 * Turns a view-projection matrix into six normalised planes and eight corner points, and
 * classifies boxes against the planes. FromMatrix must run first: it fills the corner masks and
 * the finite flag that TestBox relies on, and a default-constructed frustum rejects every box.
 * TestBox writes the rejecting plane back through hint, so a caller that keeps the variable gets a
 * quicker rejection next time.
 */
#include "renderer/frustum.h"

#include <cmath>
#include <limits>

namespace Renderer
{
    BoundingBox BoundingBox::Empty()
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {inf, inf, inf, -inf, -inf, -inf};
    }

    void BoundingBox::Merge(const BoundingBox& o)
    {
        // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
        // spread into the union.
        minX = std::fmin(minX, o.minX);
        minY = std::fmin(minY, o.minY);
        minZ = std::fmin(minZ, o.minZ);
        maxX = std::fmax(maxX, o.maxX);
        maxY = std::fmax(maxY, o.maxY);
        maxZ = std::fmax(maxZ, o.maxZ);
    }

    void Frustum::FromMatrix(const Matrix4& m, Frustum& out)
    {
        // Points are row vectors, so clip coordinate k of a point is its dot product with column
        // k. Plane 0 is therefore w - x >= 0.
        const auto column = [&](int k, int row) { return m[std::size_t(row * 4 + k)]; };
        // (plane index) -> (column, sign)
        static constexpr int kColumn[6] = {0, 0, 1, 1, 2, 2};
        static constexpr float kSign[6] = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
        out.m_finite = true;
        for (int p = 0; p < 6; ++p)
        {
            auto& plane = out.planes[std::size_t(p)];
            for (int row = 0; row < 4; ++row)
                plane[std::size_t(row)] = column(3, row) + kSign[p] * column(kColumn[p], row);
            const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            for (float& v : plane)
            {
                // d is scaled along with the normal, so plane results are true distances. A
                // zero-length normal gives NaN here and clears the flag.
                v /= length;
                if (!std::isfinite(v))
                    out.m_finite = false;
            }
            out.cornerMasks[std::size_t(p)] = std::uint8_t((plane[0] < 0.0f) | ((plane[1] < 0.0f) << 1) | ((plane[2] < 0.0f) << 2));
        }
        for (int i = 0; i < 8; ++i)
        {
            // Corner 0 is left, top, near; corner 7 is right, bottom, far.
            const auto& pa = out.planes[(i & 4) ? 0 : 1];
            const auto& pb = out.planes[(i & 2) ? 3 : 2];
            const auto& pc = out.planes[(i & 1) ? 4 : 5];
            const Vector3 a{pa[0], pa[1], pa[2]}, b{pb[0], pb[1], pb[2]}, c{pc[0], pc[1], pc[2]};
            const Vector3 bc = Cross(b, c), ca = Cross(c, a), ab = Cross(a, b);
            const float denominator = Dot(a, bc);
            Vector3& corner = out.corners[std::size_t(i)];
            // The point shared by three planes, by Cramer's rule.
            for (int k = 0; k < 3; ++k)
                corner[std::size_t(k)] = -(pa[3] * bc[std::size_t(k)] + pb[3] * ca[std::size_t(k)] + pc[3] * ab[std::size_t(k)]) / denominator;
        }
    }

    void Frustum::GetBounds(BoundingBox& out) const
    {
        out = BoundingBox::Empty();
        for (const Vector3& c : corners)
            out.Merge({c[0], c[1], c[2], c[0], c[1], c[2]});
    }

    int Frustum::TestBox(const BoundingBox& box, std::uint8_t& hint) const
    {
        if (!m_finite)
            return 0;
        // With a normal pointing down x, bit 0 is set and the far corner takes minX. A negative
        // far corner puts the whole box outside; a negative near corner alone means the plane cuts
        // it.
        const auto distance = [&](int p, bool farCorner) {
            const auto& plane = planes[std::size_t(p)];
            const std::uint8_t mask = cornerMasks[std::size_t(p)];
            // The far corner takes the minimum where the normal points down an axis.
            const float x = ((mask & 1) != 0) == farCorner ? box.minX : box.maxX;
            const float y = ((mask & 2) != 0) == farCorner ? box.minY : box.maxY;
            const float z = ((mask & 4) != 0) == farCorner ? box.minZ : box.maxZ;
            return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
        };
        const int first = hint < 6 ? hint : 0;
        if (distance(first, true) < 0.0f)
            return 0;
        bool across = distance(first, false) < 0.0f;
        for (int p = 0; p < 6; ++p)
        {
            if (p == first)
                continue;
            if (distance(p, true) < 0.0f)
            {
                hint = std::uint8_t(p);
                return 0;
            }
            if (distance(p, false) < 0.0f)
                across = true;
        }
        // Planes are tested one by one, so a box just beyond a frustum edge can still give 2; 1
        // does mean fully inside.
        return across ? 2 : 1;
    }
}

#pragma once
// Culling volumes: the axis-aligned box everything drawable is filed by, and the six planes of a
// view-projection matrix with the corner of a box that lies farthest along each plane's normal,
// so a box is rejected by one corner test per plane.

#include "renderer/matrix_maths.h"

#include <array>
#include <cstdint>

namespace Renderer
{
    struct BoundingBox
    {
        float minX = 0.0f, minY = 0.0f, minZ = 0.0f, maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;

        // Minimum at +infinity, maximum at -infinity: any union with it yields the other box.
        static BoundingBox Empty();
        void Merge(const BoundingBox& other);
        Vector3 Centre() const { return {(minX + maxX) * 0.5f, (minY + maxY) * 0.5f, (minZ + maxZ) * 0.5f}; }
    };

    class Frustum
    {
    public:
        // Planes in the order right, left, top, bottom, far, near; a point is inside a plane when
        // a x + b y + c z + d >= 0. A matrix whose planes are not finite (a degenerate view) makes
        // a frustum that holds nothing.
        static void FromMatrix(const Matrix4& matrix, Frustum& out);
        void GetBounds(BoundingBox& out) const;
        // 0 outside, 1 inside, 2 across. hint: the plane tried first, replaced by the plane that
        // rejects the box when another one does.
        int TestBox(const BoundingBox& box, std::uint8_t& hint) const;
        bool IsFinite() const { return m_finite; }

        std::array<Vector3, 8> corners{};
        std::array<std::array<float, 4>, 6> planes{};
        std::array<std::uint8_t, 6> cornerMasks{};

    private:
        bool m_finite = false;
    };
}

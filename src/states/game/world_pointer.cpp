/*
 * Works out what the pointer's ray meets in the world. The ground search starts from a flat-plane
 * estimate and refines it by intersecting the ray with small triangles built from terrain heights.
 * The hover picker is separate: it takes candidates one at a time and keeps the best so far, by
 * rules that differ between towns and other areas. Distances from the ray are squared, which
 * preserves their order without a square root.
 */
#include "states/game/world_pointer.h"

#include <cmath>
#include <limits>

namespace States
{
    namespace
    {
        Renderer::Vector3 Sub(const Renderer::Vector3& a, const Renderer::Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
        Renderer::Vector3 Cross(const Renderer::Vector3& a, const Renderer::Vector3& b)
        {
            return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        }
        float Dot(const Renderer::Vector3& a, const Renderer::Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    }

    // The Möller-Trumbore test: it solves for the distance along the ray and the weights u of p1
    // and v of p2 without building the plane. The distance counts in lengths of direction, which
    // need not be normalized.
    std::optional<TriangleHit> IntersectTriangle(const Renderer::Vector3& origin, const Renderer::Vector3& direction, const Renderer::Vector3& p0,
                                                 const Renderer::Vector3& p1, const Renderer::Vector3& p2)
    {
        const Renderer::Vector3 e1 = Sub(p1, p0);
        const Renderer::Vector3 e2 = Sub(p2, p0);
        const Renderer::Vector3 p = Cross(direction, e2);
        const float determinant = Dot(e1, p);
        // Near zero the ray runs parallel to the triangle or the triangle has no area, and the
        // division below would blow up. Taking the absolute value lets both faces be hit.
        if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-12f)
            return std::nullopt;
        const float inverse = 1.0f / determinant;
        const Renderer::Vector3 s = Sub(origin, p0);
        const float u = Dot(s, p) * inverse;
        // Written as a negated range so that NaN is rejected too.
        if (!(u >= 0.0f && u <= 1.0f))
            return std::nullopt;
        const Renderer::Vector3 q = Cross(s, e1);
        const float v = Dot(direction, q) * inverse;
        if (!(v >= 0.0f && u + v <= 1.0f))
            return std::nullopt;
        const float distance = Dot(e2, q) * inverse;
        if (!(distance >= 0.0f))
            return std::nullopt;
        return TriangleHit{distance, u, v};
    }

    std::optional<Utility::FloatPoint> FindGroundPoint(const Renderer::Ray& ray, float playerHeight,
                                                       const std::function<float(float x, float y)>& terrainHeight)
    {
        // Heights are negated to give z, so this is where the ray crosses the level plane at the
        // player's height. A horizontal ray divides by zero, and the finite test below then
        // returns nothing.
        const float t = (-playerHeight - ray.origin[2]) / ray.direction[2];
        const Utility::FloatPoint estimate{ray.origin[0] + t * ray.direction[0], ray.origin[1] + t * ray.direction[1]};
        if (!std::isfinite(estimate.x) || !std::isfinite(estimate.y))
            return std::nullopt;
        for (int ring = 0; ring <= 2; ++ring)
            for (int k = -ring; k <= ring; ++k)
                for (int l = -ring; l <= ring; ++l)
                {
                    // Only the border of each ring is new, since smaller rings covered the inside:
                    // 1, 8 and 16 cells, 25 in all, reaching 500 units from the estimate along
                    // each axis. The first hit in this order wins, not the one nearest the ray's
                    // origin.
                    if (l != -ring && l != ring && k != -ring && k != ring)
                        continue;
                    const float cx = estimate.x + 200.0f * static_cast<float>(l);
                    const float cy = estimate.y + 200.0f * static_cast<float>(k);
                    auto corner = [&](float dx, float dy) {
                        const float x = cx + dx, y = cy + dy;
                        return Renderer::Vector3{x, y, -terrainHeight(x, y)};
                    };
                    const Renderer::Vector3 p0 = corner(-100.0f, -100.0f);
                    const Renderer::Vector3 p1 = corner(100.0f, -100.0f);
                    const Renderer::Vector3 p2 = corner(100.0f, 100.0f);
                    const Renderer::Vector3 p3 = corner(-100.0f, 100.0f);
                    // Two triangles sharing the p0-p2 diagonal cover the cell. The weights rebuild
                    // x and y of the hit from its corners.
                    for (const auto& [a, b] : {std::pair{p1, p2}, std::pair{p2, p3}})
                        if (const auto hit = IntersectTriangle(ray.origin, ray.direction, p0, a, b))
                            return Utility::FloatPoint{p0[0] + hit->u * (a[0] - p0[0]) + hit->v * (b[0] - p0[0]),
                                                       p0[1] + hit->u * (a[1] - p0[1]) + hit->v * (b[1] - p0[1])};
                }
        return estimate;
    }

    // Returns whether the candidate became the best. The first one is accepted whatever it is; on
    // equal distances the earlier one is not displaced for being closer. In towns a player never
    // displaces a best, while anything else displaces a player at any distance.
    bool HoverPicker::Offer(const Candidate& candidate)
    {
        bool take = false;
        const bool closer = candidate.distanceSquared < (hasBest_ ? best_.distanceSquared : std::numeric_limits<float>::infinity());
        if (!hasBest_)
            take = true;
        else if (town_)
            take = !candidate.player && (best_.player || closer);
        else
        {
            bool favoured = false;
            // Life beats a best with neither life nor a portal at any distance; against another
            // with life it must be closer.
            if (candidate.hasLife && ((!best_.hasLife && !best_.portal) || closer))
                favoured = true;
            if (itemsPreferred_ && candidate.worldItem && ((!best_.worldItem && !best_.portal) || closer))
                favoured = true;
            // A portal best is kept against anything but a closer portal, however close the other.
            take = candidate.portal ? (!best_.portal || closer) : (favoured && !best_.portal);
        }
        if (take)
        {
            best_ = candidate;
            hasBest_ = true;
        }
        return take;
    }

    // Measures to the infinite line, so points behind the origin count as well. Dividing by the
    // squared length allows any nonzero direction: from the origin along (0, 0, 2), point (3, 4,
    // 10) gives s = 5, foot (0, 0, 10) and result 25.
    float RayDistanceSquared(const Renderer::Ray& ray, const Renderer::Vector3& point)
    {
        const Renderer::Vector3 offset = Sub(point, ray.origin);
        const float s = Dot(offset, ray.direction) / Dot(ray.direction, ray.direction);
        const Renderer::Vector3 foot{ray.origin[0] + s * ray.direction[0], ray.origin[1] + s * ray.direction[1], ray.origin[2] + s * ray.direction[2]};
        const Renderer::Vector3 d = Sub(point, foot);
        return Dot(d, d);
    }
}

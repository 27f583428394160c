#pragma once
// What the mouse points at in the world: the ground point found by casting the mouse ray against the
// terrain, and the priority among the objects the ray passes near. Kept apart from the in-game state
// so that the geometry and the priority rules can be checked without a running session.

#include <functional>
#include <optional>

#include "renderer/camera.h"
#include "utility/geometry.h"

namespace States
{
    struct TriangleHit
    {
        float distance = 0.0f;
        // Barycentric weights of the second (u) and third (v) corners.
        float u = 0.0f;
        float v = 0.0f;
    };

    // Two-sided ray-triangle test; hits behind the origin do not count.
    std::optional<TriangleHit> IntersectTriangle(const Renderer::Vector3& origin, const Renderer::Vector3& direction, const Renderer::Vector3& p0,
                                                 const Renderer::Vector3& p1, const Renderer::Vector3& p2);

    // The ground point under a ray: the ray meets the plane of the player's terrain height, then the
    // 25 squares of 200 units around that estimate are tried ring by ring (the inner square, then the
    // eight around it, then the sixteen beyond), each as two triangles on the terrain heights at their
    // corners; the first hit wins, else the estimate stays. terrainHeight gives the height at a world
    // point (the world's z is its negative). A ray parallel to the plane, or any value that is not
    // finite, gives no point.
    std::optional<Utility::FloatPoint> FindGroundPoint(const Renderer::Ray& ray, float playerHeight,
                                                       const std::function<float(float x, float y)>& terrainHeight);

    // The choice of the hover target among the candidates the ray hits, offered in tile order.
    class HoverPicker
    {
    public:
        struct Candidate
        {
            bool hasLife = false;
            bool player = false;
            bool portal = false;
            bool worldItem = false;
            float distanceSquared = 0.0f;
        };

        HoverPicker(bool town, bool itemsPreferred) : town_(town), itemsPreferred_(itemsPreferred) {}

        // True when the candidate becomes the best so far.
        bool Offer(const Candidate& candidate);
        bool HasBest() const { return hasBest_; }

    private:
        bool town_;
        bool itemsPreferred_;
        bool hasBest_ = false;
        Candidate best_;
    };

    // The squared distance from a point to the line of a ray.
    float RayDistanceSquared(const Renderer::Ray& ray, const Renderer::Vector3& point);
}

#pragma once
// What the client world and the in-game state ask of a game object's "Render" component: attach
// and detach as the object wakes or sleeps while the world is the scene's content, and the box the
// mouse ray is tested against. The client object library's Render implements it; this interface
// keeps the states below that library.

#include <array>
#include <cstdint>

namespace Renderer
{
    class Scene;
    class SceneGrid;
}

namespace Animation
{
    class DecalTarget;
}

namespace Animation::Components
{
    class RenderComponent
    {
    public:
        virtual ~RenderComponent() = default;
        // decals: where the object's decal events lay their decals (none without an area grid).
        virtual void AttachToScene(Renderer::SceneGrid* grid, Renderer::Scene* scene, Animation::DecalTarget* decals) = 0;
        virtual void DetachFromScene() = 0;
        // Turns the object by a quaternion (x, y, z, w) from now on, in place of its facing: doodads
        // placed on slopes and walls carry their full orientation.
        virtual void SetOrientation(const std::array<float, 4>& quaternion) { (void)quaternion; }
        // The world bounding box (centre, half extents) the mouse ray is tested against; false when
        // the object has none yet.
        virtual bool GetBounds(std::array<float, 3>& centre, std::array<float, 3>& halfExtents) const
        {
            (void)centre;
            (void)halfExtents;
            return false;
        }
    };
}

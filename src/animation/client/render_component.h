#pragma once
// STAND-IN for the game object's "Render" component of the animated-object client layer, which is
// not built yet: only the attach and detach that the client world calls when an object wakes or
// sleeps while the world is the scene's content. The work that builds the "Render" component
// replaces this interface with the component itself.

#include <array>
#include <cstdint>

namespace Renderer
{
    class Scene;
    class SceneGrid;
}

namespace Animation::Components
{
    class RenderComponent
    {
    public:
        virtual ~RenderComponent() = default;
        // areaValue: what the area grid provides for objects it holds (0 until it says more).
        virtual void AttachToScene(Renderer::SceneGrid& grid, Renderer::Scene& scene, std::int32_t areaValue) = 0;
        virtual void DetachFromScene() = 0;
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

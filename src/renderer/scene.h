#pragma once
// Stand-in for the scene until the scene issue builds it: only the scene-wide parameter bindings
// that every program switch applies, with the objects the scene binds at construction and their
// first values. Content, camera, lights, grids and the environment come with the scene issue.

#include "renderer/fragment_chain.h"
#include "renderer/graphics_object.h"

#include <vector>

namespace Renderer
{
    class Scene
    {
    public:
        // Binds, in this order: 107, 108, 91, 112, 115, 133, 134, 135, 136.
        Scene();
        Scene(const Scene&) = delete;
        Scene& operator=(const Scene&) = delete;

        // Lists accept duplicates; removal takes out the first pair equal in id and object.
        void AddBinding(std::int32_t parameterId, const GraphicsObject& object) { bindings.push_back({parameterId, &object}); }
        void RemoveBinding(std::int32_t parameterId, const GraphicsObject& object);

        std::vector<Binding> bindings;
        BoolObject diffuseCubeEnabled{false};
        BoolObject specularCubeEnabled{false};
        FloatObject time{0.0f};
        BoolObject fogEnable{false};
        FloatObject groundScale{0.005f};
        VectorObject waterColour;
        FloatObject waterSpec{0.3f};
        VectorObject waterScale;
        VectorObject waterMovement;
    };
}

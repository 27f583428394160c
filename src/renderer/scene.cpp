#include "renderer/scene.h"

#include <algorithm>
#include <cmath>

namespace Renderer
{
    Scene::Scene()
    {
        waterColour.value = {0.0f, 0.0f, 0.0f, 0.3f};
        waterScale.value = {0.007f, 0.007f, 0.009f, 0.009f};
        waterMovement.value = {std::sin(0.5f) * 0.44f, std::cos(0.5f) * 0.44f, std::sin(1.0f) * 0.36f, std::cos(1.0f) * 0.36f};
        AddBinding(107, diffuseCubeEnabled);
        AddBinding(108, specularCubeEnabled);
        AddBinding(91, time);
        AddBinding(112, fogEnable);
        AddBinding(115, groundScale);
        AddBinding(133, waterColour);
        AddBinding(134, waterSpec);
        AddBinding(135, waterScale);
        AddBinding(136, waterMovement);
    }

    void Scene::RemoveBinding(std::int32_t parameterId, const GraphicsObject& object)
    {
        const auto found = std::find(bindings.begin(), bindings.end(), Binding{parameterId, &object});
        if (found != bindings.end())
            bindings.erase(found);
    }
}

/*
 * Feeds a light's values to the draw state and links the light with the draw calls its view
 * reaches. OnItemVisible counts a draw call, tells it about a local light and registers it in the
 * shadow queue; OnItemHidden undoes those three steps. DetachView leaves the view null, so a
 * repeated call has no view left to destroy.
 */
#include "renderer/light.h"

#include "renderer/draw_call.h"

namespace Renderer
{
    Light::Light(LightKind kind, bool casts, const FragmentChain& chain) : castsShadows(casts), m_chain(&chain), m_kind(kind)
    {
        gridEntry.owner = this;
        shadowMap.sampler = {0, 2, 3, 3};
        if (castsShadows)
            shadowQueue = std::make_unique<RenderQueue>();
    }

    Light::~Light()
    {
        // The derived destructors have already detached, so view is null by now. The queue goes
        // after the view because OnItemHidden still uses it.
        DetachView();
        shadowQueue.reset();
        gridEntry.Remove();
    }

    void Light::Apply(DrawState& state, std::uint32_t id) const
    {
        positionData.Apply(state, id + 1);
        directionData.Apply(state, id + 2);
        colourData.Apply(state, id + 3);
        matrices.Apply(state, id + 4);
        shadowMap.Apply(state, id + 5);
    }

    void Light::OnItemVisible(SceneGridView&, SceneGridEntry& entry)
    {
        auto& drawCall = *static_cast<DrawCall*>(entry.owner);
        ++visibleDrawCalls;
        if (Kind() != kDirectional)
            drawCall.AddLight(*this);
        if (shadowQueue)
            drawCall.Register(*shadowQueue);
    }

    void Light::OnItemHidden(SceneGridView&, SceneGridEntry& entry)
    {
        auto& drawCall = *static_cast<DrawCall*>(entry.owner);
        if (shadowQueue)
            drawCall.RemoveFromQueue(*shadowQueue);
        --visibleDrawCalls;
        if (Kind() != kDirectional)
            drawCall.RemoveLight(*this);
    }

    void Light::DetachView()
    {
        if (shadowQueue)
            shadowQueue->Clear();
        view.reset();
    }
}

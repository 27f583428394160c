#pragma once
// The base of the scene's lights: a graphics object that feeds one LIGHTn block (position,
// direction, colour, shadow matrices, shadow map under the five ids after n), an entry in the
// scene's light grid, and, while a camera sees it, the owner of its own view over the draw calls
// it reaches. A light that casts shadows keeps a render queue of its shadow casters. The three
// kinds (spot, point, directional) derive from it.

#include "renderer/fragment_chain.h"
#include "renderer/graphics_object.h"
#include "renderer/render_queue.h"
#include "renderer/scene_grid.h"

#include <memory>

namespace Renderer
{
    class Light : public GraphicsObject, public SceneGridListener
    {
    public:
        enum LightKind
        {
            kSpot = 0,
            kPoint = 1,
            kDirectional = 2,
        };

        // chain: the light's fragment chain ("d", "sd", "s", "ss" or "p"). The kind is fixed here so
        // that the base's destructor can still tell draw calls the light is gone.
        Light(LightKind kind, bool castsShadows, const FragmentChain& chain);
        ~Light() override;

        // positionData as id + 1, directionData + 2, colourData + 3, matrices + 4, shadowMap + 5.
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        // Creates the light's own view over the draw-call grid.
        virtual void AttachToGrid(SceneGrid& drawCallGrid) = 0;
        virtual float Influence(const BoundingBox& box) const = 0;
        LightKind Kind() const { return m_kind; }

        // Local lights tell the draw calls they reach about themselves; every shadow caster enters
        // the shadow queue.
        void OnItemVisible(SceneGridView& view, SceneGridEntry& entry) override;
        void OnItemHidden(SceneGridView& view, SceneGridEntry& entry) override;

        // The camera stopped seeing the light: its queue is emptied and its view destroyed.
        void DetachView();

        bool CastsShadows() const { return castsShadows; }
        // The fragments a lit program adds for a light of this kind in one of its slots.
        const FragmentChain& Chain() const { return *m_chain; }

        SceneGridEntry gridEntry;
        int visibleDrawCalls = 0;
        std::unique_ptr<RenderQueue> shadowQueue;
        VectorObject positionData;
        VectorObject directionData;
        VectorObject colourData;
        MatrixObject matrices;
        bool castsShadows;
        RawTextureObject shadowMap;
        std::unique_ptr<SceneGridView> view;

    private:
        const FragmentChain* m_chain;
        LightKind m_kind;
    };
}

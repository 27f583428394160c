#pragma once
// Draw calls: one piece of geometry with its shader described as a fragment chain, a list of
// parameter bindings sorted by id, a box filed in the scene grid, up to four lights and the effect
// lists attached to it. Cameras and lights that see a draw call register it in their render
// queues; every change of a registered draw call's keys or bindings is bracketed by Disable and
// Enable, so the queues re-sort it and rebuild its state changes. Its lights are not part of that
// filing: they reach and leave a draw call as often as lights move, so they are data the queues'
// records carry (which lights, and so which lit program) and a light change only rewrites those
// records. Also here: the ten passes' fixed render states, the variant effect lists, and the
// draw-call side of a material's render object.

#include "renderer/fragment_chain.h"
#include "renderer/graphics_object.h"
#include "renderer/render_queue.h"
#include "renderer/scene_grid.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Renderer
{
    class DrawCallEffectList;
    class DrawCallTarget;
    class Light;

    // A binding record: {parameter id, per-instance flag, owner, next, bound object}. The bound
    // object is a pointer (links) or embedded in the record.
    class GraphicsObjectProvider
    {
    public:
        virtual ~GraphicsObjectProvider() = default;
        virtual const GraphicsObject* Object() const = 0;

        std::int32_t parameterId = 0;
        bool perInstance = false;
        DrawCallTarget* owner = nullptr;
        GraphicsObjectProvider* next = nullptr;
    };

    class GraphicsObjectLink : public GraphicsObjectProvider
    {
    public:
        GraphicsObjectLink() = default;
        GraphicsObjectLink(std::int32_t id, bool instance) { parameterId = id, perInstance = instance; }
        const GraphicsObject* Object() const override { return object; }
        const GraphicsObject* object = nullptr;
    };
    // The link kinds differ only in the instance elements they would add, which nothing uses while
    // instancing is off.
    class WorldTransformLink final : public GraphicsObjectLink { using GraphicsObjectLink::GraphicsObjectLink; };
    class ColourLink final : public GraphicsObjectLink { using GraphicsObjectLink::GraphicsObjectLink; };
    class Float4Link final : public GraphicsObjectLink { using GraphicsObjectLink::GraphicsObjectLink; };

    // A record that embeds its object.
    template <typename T>
    class EmbeddedGraphicsObject final : public GraphicsObjectProvider
    {
    public:
        EmbeddedGraphicsObject() = default;
        EmbeddedGraphicsObject(std::int32_t id, bool instance) { parameterId = id, perInstance = instance; }
        const GraphicsObject* Object() const override { return &object; }
        T object;
    };
    using InstancedGraphicsObjectProvider = EmbeddedGraphicsObject<VectorObject>;

    // Links the record after every record whose id is less than or equal to its own.
    void InsertBinding(GraphicsObjectProvider*& head, GraphicsObjectProvider& record, DrawCallTarget* owner);
    // Unlinks the record if present.
    bool UnlinkBinding(GraphicsObjectProvider*& head, GraphicsObjectProvider& record);

    // What a material or an effect list is attached to: a draw call, or a list standing for many.
    class DrawCallTarget
    {
    public:
        virtual ~DrawCallTarget() = default;
        virtual void Disable(int reason) = 0;
        virtual void Enable(int reason) = 0;
        virtual void AddEffects(DrawCallEffectList& list) = 0;
        virtual void RemoveEffects(DrawCallEffectList& list) = 0;
    };

    // The passes, in drawing order.
    enum BlendMode : std::uint8_t
    {
        kShadowOnlyAlphaTest = 0,
        kOpaque = 1,
        kAlphaTestWithShadow = 2,
        kAlphaTest = 3,
        kPremultipliedAlphaBlend = 4,
        kAlphaBlend = 5,
        kMultiplicitiveBlend = 6,
        kAdditive = 7,
        kSubtractive = 8,
        kShimmer = 9,
    };

    struct BlendModeStates
    {
        bool zWrite;
        bool alphaBlend;
        bool blendSet;  // source, destination (and operation when blending) are set
        std::uint32_t source, destination, operation;
        bool alphaTest;
        std::uint32_t alphaReference;
    };
    // The rows of the ten passes; row 10 is the frame's default state set.
    const std::array<BlendModeStates, 11>& BlendModeRenderStates();
    inline constexpr int kDefaultStateSet = 10;
    // Sets the row's states on the device.
    void ApplyBlendModeRenderStates(Platform::GraphicsDevice& device, int row);

    // The list attached to every draw call in the variant: "AlphaTestShadow" for 0 and 2.
    DrawCallEffectList* VariantEffectList(int variant);

    // Local lights a draw call may hold: 3 while the scene has a directional light, else 4.
    extern unsigned MaxLightsPerDrawCall;

    class DrawCall : public DrawCallTarget
    {
    public:
        explicit DrawCall(const FragmentChain& chain);
        ~DrawCall() override;
        DrawCall(const DrawCall&) = delete;
        DrawCall& operator=(const DrawCall&) = delete;

        void Disable(int reason) override;
        void Enable(int reason) override;
        void AddEffects(DrawCallEffectList& list) override;
        void RemoveEffects(DrawCallEffectList& list) override;

        void SetVariant(std::uint8_t variant);
        // A light takes a slot (kind ascending, shadow casters first within a kind; past the limit
        // the weakest influence goes) or leaves it; the queues holding the draw call are told, the
        // draw call is not filed again.
        void AddLight(Light& light);
        void RemoveLight(Light& light);
        // The chain of its lit program: its own, the attached lists' in attach order, then its
        // lights' in slot order (a light's fragment takes the light block of its place).
        FragmentChain ComposeFragmentChain() const;

        // Inserts into the queue (unless disabled) and records the registration; the reverse.
        void Register(RenderQueue& queue);
        void RemoveFromQueue(RenderQueue& queue);

        std::uint16_t SortKey() const { return std::uint16_t((m_variant << 8) | m_drawOrder); }
        // The filing key: the chain and the attached lists, without the lights.
        std::uint32_t ShaderKey() const { return m_shaderKey; }
        // The hash of ComposeFragmentChain: the shader key with the lights' chains after it.
        std::uint32_t LitShaderKey() const;
        std::uint8_t Variant() const { return m_variant; }
        std::uint8_t PendingVariant() const { return m_pendingVariant; }
        std::uint8_t DrawOrder() const { return m_drawOrder; }
        int DisableCount() const { return m_disableCount; }
        const FragmentChain& BaseChain() const { return *m_chain; }
        const std::vector<DrawCallEffectList*>& AttachedLists() const { return m_attached; }
        unsigned LightCount() const { return m_lightCount; }
        Light* LightInSlot(unsigned slot) const { return slot < m_lightCount ? m_lights[slot] : nullptr; }
        // Where the light blocks are set among the bindings (BoundObjects): before the first own
        // binding whose id is not below slot 0's, where their links would lie.
        std::uint32_t LightBindingsAt() const { return m_lightBindingsAt; }
        // The light block ids of the four slots.
        static constexpr std::array<std::int32_t, 4> kLightIds = {55, 61, 67, 73};
        const GraphicsObjectProvider* Bindings() const { return m_bindings; }
        // The sentinel's key is set by the frame to find where a pass ends.
        void SetSortKeyForSearch(std::uint16_t key) { m_variant = std::uint8_t(key >> 8), m_drawOrder = std::uint8_t(key); }

        struct Registration
        {
            RenderQueue* queue;
            RenderQueue::Position position;
        };
        const std::vector<Registration>& Registrations() const { return m_registrations; }

        SceneGridEntry gridEntry;

        // Visits the own bindings, then each attached list's, in attach order.
        class BindingCursor
        {
        public:
            explicit BindingCursor(const DrawCall& drawCall);
            const GraphicsObjectProvider* Current() const { return m_record; }
            void Next();

        private:
            void SkipEmpty();
            const DrawCall* m_drawCall;
            std::size_t m_list = 0;
            const GraphicsObjectProvider* m_record;
        };

        // The bindings as a queue orders and diffs them: every record the cursor visits, in its
        // order, taken when the draw call enters a queue. A queue compares and diffs items many
        // times per insertion; one array each is cheaper to read than records spread over the draw
        // call and its lists.
        using BoundObject = DrawCallBoundObject;
        const std::vector<BoundObject>& BoundObjects() const { return m_boundObjects; }

    protected:
        void LinkBinding(GraphicsObjectProvider& record) { InsertBinding(m_bindings, record, this); }

    private:
        friend class RenderQueue;
        void ChangeVariant(std::uint8_t variant);
        void RecomputeKeys();
        // Takes the light in the slot out and moves the later ones down, keeping their order.
        void RemoveSlot(unsigned slot);
        // Tells the queues holding the draw call its lights changed.
        void LightsChanged();
        void TakeBindings();

        GraphicsObjectProvider* m_bindings = nullptr;
        std::vector<BoundObject> m_boundObjects;
        const FragmentChain* m_chain;
        std::vector<Registration> m_registrations;
        std::vector<DrawCallEffectList*> m_attached;
        std::uint32_t m_shaderKey;
        std::uint8_t m_drawOrder;
        std::uint8_t m_variant = kOpaque;
        bool m_reason1 = false;
        std::uint8_t m_pendingVariant = kOpaque;
        std::uint8_t m_disableCount = 0;
        std::uint8_t m_lightCount = 0;
        std::uint32_t m_lightBindingsAt = 0;
        std::array<Light*, 4> m_lights{};
        struct Suppressed
        {
            GraphicsObjectProvider* record;
            int count;
        };
        std::vector<Suppressed> m_suppressed;
    };

    // The part of a material every draw call using it binds under a base id (0 for meshes, 11, 22,
    // 33, 44 for ground layers): its samplers and constants, its blend mode and effect lists.
    class RenderObject final : public GraphicsObject
    {
    public:
        // Colour sampler k under base + 1 + k, normal sampler k under base + 6 + k (k < 3), then
        // gloss map enabled (+5), normal mapping enabled (+4), specular exponent (+9), tiled (+10).
        void Apply(DrawState& state, std::uint32_t baseId) const override;

        void AddDrawCall(GraphicsObjectProvider& binding);
        void RemoveDrawCall(GraphicsObjectProvider& binding);
        int GetVariant() const;

        std::vector<TextureSamplerObject> colourSamplers;
        std::vector<TextureSamplerObject> normalSamplers;
        BoolObject glossMapEnabled{false};
        BoolObject normalMappingEnabled{false};
        FloatObject specularExponent{0.0f};
        BoolObject tiled{false};
        std::vector<GraphicsObjectProvider*> drawCallBindings;
        std::int32_t variant = kOpaque;
        std::vector<DrawCallEffectList*> effectLists;
    };
}

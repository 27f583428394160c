/*
 * Tests effects, which are lists of shader constant bindings that can also pass calls on to member
 * draw calls. Two small effect types supply parameter tables for the tests of reading and writing
 * text; each table entry finds its value through an accessor that casts the effect to its own
 * type. Other tests cover the order of bindings, the forwarding to members, and a registry that
 * finds effect types by the name of their fragment chain. Parameter text follows the order of the
 * table, not that of the bindings.
 */
#include "scene_test_support.h"

#include "renderer/device_resource_manager.h"
#include "renderer/texture_resource.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Renderer;
using namespace SceneTest;

namespace
{
    // A type with (texture, float) parameters, and one with a two-component vector.
    class TextureAndFloatEffect final : public DrawCallEffectList
    {
    public:
        TextureAndFloatEffect() : DrawCallEffectList(TheChain())
        {
            // Linked in the opposite order to their ids, 119 before 118. The list sorts bindings
            // by id, so the order of these calls does not matter.
            LinkBinding(scale);
            LinkBinding(texture);
        }
        static const FragmentChain& TheChain()
        {
            // One object for the whole program, so that effects of this type share a chain and can
            // be compared by its address.
            static const FragmentChain chain("TestTextureAndFloat");
            return chain;
        }
        const EffectParameter* const* ParametersBegin() const override { return std::begin(kParameters); }
        const EffectParameter* const* ParametersEnd() const override { return std::end(kParameters); }

        EmbeddedGraphicsObject<TextureSamplerObject> texture{118, false};
        EmbeddedGraphicsObject<FloatObject> scale{119, true};

    private:
        // The table holds plain functions that receive the base type. The cast is valid because a
        // table is reached only through the virtual ParametersBegin of the type that owns it.
        static GraphicsObjectProvider& Texture(DrawCallEffectList& e) { return static_cast<TextureAndFloatEffect&>(e).texture; }
        static GraphicsObjectProvider& Scale(DrawCallEffectList& e) { return static_cast<TextureAndFloatEffect&>(e).scale; }
        static inline const TextureEffectParameter kTexture{&Texture};
        static inline const FloatEffectParameter kScale{&Scale, L"Scale", 0.0f, 10.0f};
        // This order is the text format: first the quoted texture name, then the number.
        // Reordering the entries changes what existing text means.
        static inline const EffectParameter* const kParameters[] = {&kTexture, &kScale};
    };

    class VectorEffect final : public DrawCallEffectList
    {
    public:
        VectorEffect() : DrawCallEffectList(TheChain()) { LinkBinding(offset); }
        static const FragmentChain& TheChain()
        {
            static const FragmentChain chain("TestVector");
            return chain;
        }
        const EffectParameter* const* ParametersBegin() const override { return std::begin(kParameters); }
        const EffectParameter* const* ParametersEnd() const override { return std::end(kParameters); }
        InstancedGraphicsObjectProvider offset{141, true};

    private:
        static GraphicsObjectProvider& Offset(DrawCallEffectList& e) { return static_cast<VectorEffect&>(e).offset; }
        static inline const VectorEffectParameter kOffset{&Offset, {{L"X", -1, 1}, {L"Y", -1, 1}}};
        static inline const EffectParameter* const kParameters[] = {&kOffset};
    };

    // Returns an empty string when reading succeeds, so successes and failures can go through the
    // same comparison.
    std::string ErrorOf(DrawCallEffectList& effect, const std::string& text)
    {
        try
        {
            ReadEffectParameters(effect, text);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    }
}

TEST(DrawCallEffect, RecordsOfEqualIdKeepInsertionOrder)
{
    DrawCallEffectList list(Kept("effect_records"));
    GraphicsObjectLink a(50, false), b(50, false), c(10, false), d(60, false);
    // Linked with ids 50, 50, 10 and 60. The list becomes 10, 50, 50, 60, and a stays ahead of b
    // because it was linked first.
    for (GraphicsObjectLink* r : {&a, &b, &c, &d})
        list.LinkBinding(*r);
    std::vector<const GraphicsObjectProvider*> order;
    for (const GraphicsObjectProvider* r = list.bindings; r; r = r->next)
        order.push_back(r);
    EXPECT_EQ(order, (std::vector<const GraphicsObjectProvider*>{&c, &a, &b, &d}));
    EXPECT_EQ(a.owner, &list);
}

TEST(DrawCallEffect, ParametersReadAndWriteTheirText)
{
    VectorEffect vector;
    // Starts from values that differ from the result, so the zeros expected below prove that
    // reading clears the components the text does not supply.
    vector.offset.object.value = {9, 9, 9, 9};
    ReadEffectParameters(vector, "2 3");
    EXPECT_EQ(vector.offset.object.value, (std::array<float, 4>{2, 3, 0, 0}));
    // Each value is followed by a space, the last one included. Also, 2 and 3 lie outside the -1
    // and 1 given for X and Y, and reading keeps them as they are.
    EXPECT_EQ(WriteEffectParameters(vector), "2 3 ");
    EXPECT_EQ(ErrorOf(vector, "2"), "Failed to read float draw data");

    // Declared before the effect and therefore destroyed after it, so it outlives the texture that
    // the effect holds.
    Resource::DeviceResourceManager manager;
    TextureAndFloatEffect effect;
    EXPECT_EQ(ErrorOf(effect, "'Art/flame.dds' 2.5"), "");
    ASSERT_TRUE(effect.texture.object.texture);
    EXPECT_EQ(effect.texture.object.texture->FileName(), L"Art/flame.dds");
    EXPECT_EQ(effect.scale.object.value, 2.5f);
    EXPECT_EQ(WriteEffectParameters(effect), "'Art/flame.dds' 2.5 ");
    ReadEffectParameters(effect, WriteEffectParameters(effect));
    EXPECT_EQ(effect.scale.object.value, 2.5f) << "written text reads back";

    const struct
    {
        const char* text;
        const char* error;
    } failures[] = {
        {"Art/flame.dds 2.5", "Expected single quote at start of texture name string."},
        {"", "Expected single quote at start of texture name string."},
        {"'", "Unable to get texture name string."},
        {"'Art/never_closed.dds", "Unable to get texture name string."},
        {"'Art/flame.dds'", "Failed to read float draw data"},
        {"'Art/flame.dds' x", "Failed to read float draw data"},
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.text);
        // The first four texts fail at the texture and the last two get past it and fail at the
        // number, so the message shows how far reading went.
        EXPECT_EQ(ErrorOf(effect, f.text), f.error);
    }
    // A failure leaves what was read before it and an effect that still works.
    effect.scale.object.value = 1.0f;
    // Parameters are stored one by one and not rolled back: the new texture is already in place
    // when the number fails, and the scale keeps its 1.
    EXPECT_EQ(ErrorOf(effect, "'Art/other.dds' nope"), "Failed to read float draw data");
    EXPECT_EQ(effect.texture.object.texture->FileName(), L"Art/other.dds");
    EXPECT_EQ(effect.scale.object.value, 1.0f);
    EXPECT_EQ(ErrorOf(effect, "'Art/flame.dds' 4"), "");
    EXPECT_EQ(effect.scale.object.value, 4.0f);
}

TEST(DrawCallEffect, ListsForwardToTheirMembersInOrder)
{
    DrawCallEffectList group(Kept("effect_group")), empty(Kept("effect_empty"));
    const FragmentChain plain = Chain("dc_plain");
    TestDrawCall a(plain), b(plain), c(plain);
    // Deliberately not the order in which the draw calls are declared or registered.
    group.members = {&b, &a, &c};
    RenderQueue queue;
    for (TestDrawCall* d : {&a, &b, &c})
        d->Register(queue);
    std::vector<const DrawCall*> order;
    // Records the order of Disable calls; the queue checks below show only whether draw calls are
    // present. The journal pointer and the id have no defaults and must be set before the first
    // call.
    struct Watch : DrawCallTarget
    {
        std::vector<int>* journal;
        int id;
        void Disable(int) override { journal->push_back(id); }
        void Enable(int) override {}
        void AddEffects(DrawCallEffectList&) override {}
        void RemoveEffects(DrawCallEffectList&) override {}
    };
    std::vector<int> journal;
    Watch w1, w2, w3;
    w1.journal = w2.journal = w3.journal = &journal;
    w1.id = 1, w2.id = 2, w3.id = 3;
    DrawCallEffectList watched(Kept("effect_watched"));
    watched.members = {&w2, &w1, &w3};
    watched.Disable(0);
    EXPECT_EQ(journal, (std::vector<int>{2, 1, 3}));
    group.Disable(0);
    // Disabling the group takes all three members out of the queue, and enabling it brings them
    // back.
    EXPECT_TRUE(queue.Empty());
    group.Enable(0);
    EXPECT_EQ(queue.Items().size(), 3u);
    // A list without members has nothing to forward to, and the call has to be harmless.
    empty.Disable(0);
    group.AddEffects(empty);
    // Attaching a list to the group attaches it to the members themselves, so the effect can be
    // seen on a single draw call.
    EXPECT_EQ(a.AttachedLists(), (std::vector<DrawCallEffectList*>{&empty}));
    group.RemoveEffects(empty);
    EXPECT_TRUE(c.AttachedLists().empty());
    // The queue is declared after the draw calls and so is destroyed before them. Removing them
    // here leaves none registered with a queue that no longer exists.
    for (TestDrawCall* d : {&a, &b, &c})
        d->RemoveFromQueue(queue);
}

TEST(DrawCallEffect, RegistryMakesTypesByTheirChainName)
{
    EffectRegistry registry;
    // No name is passed in, because the registry takes it from the chain of the effect that the
    // factory makes. Naming the base pointer type gives both lambdas the same return type.
    registry.Register([] { return std::unique_ptr<DrawCallEffectList>(new VectorEffect); });
    registry.Register([] { return std::unique_ptr<DrawCallEffectList>(new TextureAndFloatEffect); });
    const auto made = CreateEffect(registry, "TestVector");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->chain, &VectorEffect::TheChain());
    // An unknown name gives null rather than an exception, so callers have to check the result.
    EXPECT_EQ(CreateEffect(registry, "NoSuchEffect"), nullptr);
    EXPECT_EQ(CreateEffect(registry, "testvector"), nullptr) << "names compare exactly";
}

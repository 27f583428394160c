/*
 * Drives draw calls through registration, variant changes, effect lists, disabling and light
 * slots, and checks the keys, lists, bindings and queue entries that result. A draw call starts
 * from a fragment chain, and the expected shader keys are rebuilt here by combining the same
 * hashes in the same order. Lights take a separate path: they change the lit shader key but not
 * the plain one. The light limit is a global, so the test that lowers it has to put it back. The
 * blend mode test needs no draw call and reads the states straight from a null device.
 */
#include "scene_test_support.h"

#include "platform/device/null_device.h"
#include "renderer/mesh_draw_calls.h"
#include "renderer/standard_chains.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Renderer;
using namespace SceneTest;

namespace
{
    // Folds the hashes into the base hash from left to right, so the chains must be listed in the
    // order the draw call is expected to add them.
    std::uint32_t KeyWith(const FragmentChain& base, std::initializer_list<const FragmentChain*> chains)
    {
        std::uint32_t key = base.hash;
        for (const FragmentChain* c : chains)
            key = CombineChainHashes(key, c->hash);
        return key;
    }

    struct RestoreLightLimit
    {
        // Writes the fixed value 4, not one saved on entry. As a destructor it also runs when a
        // failed ASSERT returns early, so later tests do not meet the limit of 3.
        ~RestoreLightLimit() { MaxLightsPerDrawCall = 4; }
    };
}

TEST(DrawCall, StartsOpaqueAndFollowsTheAlphaTestShadowListThroughVariants)
{
    const FragmentChain unset = Chain("dc_plain"), ordered = Chain("dc_ordered", 2);
    TestDrawCall d(unset), o(ordered);
    // The low byte follows the second argument of Chain: 2 gives 0x0102, and leaving it out gives
    // 4. The 0x0100 part is gone once the variant is 0, which is why the queue entry reads 0x0004
    // further down.
    EXPECT_EQ(d.SortKey(), 0x0104);
    EXPECT_EQ(o.SortKey(), 0x0102);
    RenderQueue queue;
    d.Register(queue);
    d.SetVariant(2);
    EXPECT_EQ(d.AttachedLists(), (std::vector<DrawCallEffectList*>{VariantEffectList(2)}));
    EXPECT_EQ(d.ShaderKey(), KeyWith(unset, {&AlphaTestShadowChain()}));
    d.SetVariant(1);
    EXPECT_TRUE(d.AttachedLists().empty());
    EXPECT_EQ(d.ShaderKey(), unset.hash);
    d.SetVariant(0);
    EXPECT_EQ(d.ShaderKey(), KeyWith(unset, {&AlphaTestShadowChain()}));
    EXPECT_EQ(queue.Items().begin()->drawCall->SortKey(), 0x0004) << "the queue holds it under its new key";
    // The queue is declared after the draw call and so is destroyed before it; the draw call has
    // to leave while the queue still exists.
    d.RemoveFromQueue(queue);
}

TEST(DrawCall, OverridingListsHoldTheVariantAndSuppressedBindingsComeBackLast)
{
    const FragmentChain base = Chain("dc_plain");
    FragmentChain overriding("dc_force_additive");
    // While a list with this chain is attached the draw call reports variant 7. The 3 requested
    // meanwhile is remembered and shows as soon as the list is removed.
    overriding.variantOverride = 1;
    overriding.overrideVariant = 7;
    DrawCallEffectList force(overriding);
    TestDrawCall d(base);
    d.AddEffects(force);
    EXPECT_EQ(d.Variant(), 7);
    d.SetVariant(3);
    EXPECT_EQ(d.Variant(), 7) << "nothing visible changes";
    d.RemoveEffects(force);
    EXPECT_EQ(d.Variant(), 3);

    FragmentChain suppressA("dc_suppress_a"), suppressB("dc_suppress_b");
    // Both chains name the same id on purpose: a simple on/off flag would bring the texture back
    // when the first list goes, while suppression has to last as long as either list is attached.
    suppressA.suppressedBindingIds = {1};
    suppressB.suppressedBindingIds = {1};
    DrawCallEffectList a(suppressA), b(suppressB);
    // Compares addresses rather than ids, so another provider with the same parameter id would not
    // pass for the draw call's own texture.
    const auto hasTexture = [&] {
        for (const GraphicsObjectProvider* r = d.Bindings(); r; r = r->next)
            if (r == &d.texture)
                return true;
        return false;
    };
    d.AddEffects(a);
    d.AddEffects(b);
    EXPECT_FALSE(hasTexture());
    d.RemoveEffects(a);
    EXPECT_FALSE(hasTexture()) << "the second list still suppresses it";
    d.RemoveEffects(b);
    EXPECT_TRUE(hasTexture());
    // Back in its sorted place: ids ascend.
    int last = -1;
    // Equal neighbouring ids are allowed. The comma keeps the comparison and the update of last in
    // one loop body.
    for (const GraphicsObjectProvider* r = d.Bindings(); r; r = r->next)
        EXPECT_LE(last, r->parameterId), last = r->parameterId;
}

TEST(DrawCall, DisableCountsOnlyReasonZeroOnOrdinaryDrawCalls)
{
    const FragmentChain plain = Chain("dc_plain");
    TestDrawCall d(plain);
    RenderQueue queue;
    d.Register(queue);
    // Reason 1 leaves the queue entry alone. Reason 0 is counted: two disables and one enable
    // leave a count of 1, so the entry stays out until the second enable brings it to 0.
    d.Disable(1);
    EXPECT_EQ(queue.Items().size(), 1u);
    d.Disable(0);
    d.Disable(0);
    d.Enable(0);
    EXPECT_TRUE(queue.Empty());
    // The registration survives disabling, which is how the last Enable can file the draw call
    // again without another Register.
    EXPECT_EQ(d.Registrations().size(), 1u) << "still registered";
    d.Enable(0);
    EXPECT_EQ(queue.Items().size(), 1u);
    d.RemoveFromQueue(queue);
}

TEST(DrawCall, LightsTakeSlotsByKindAndShadowAndTheWeakestGoes)
{
    RestoreLightLimit restore;
    // Lights outlive the draw calls here: in the scene they leave a draw call through their view.
    TestLight point(Light::kPoint, false, 10), shadowPoint(Light::kPoint, true, 20), spot(Light::kSpot, false, 30), shadowSpot(Light::kSpot, true, 40);
    TestLight weak(Light::kSpot, false, 10), strong(Light::kSpot, false, 50), weaker(Light::kPoint, false, 5);
    const FragmentChain plain = Chain("dc_plain");
    TestDrawCall d(plain);
    RenderQueue queue;
    d.Register(queue);
    for (TestLight* l : {&point, &shadowPoint, &spot, &shadowSpot})
        d.AddLight(*l);
    ASSERT_EQ(d.LightCount(), 4u);
    // Slots go by kind and shadow, not by strength: shadowed spot, spot, shadowed point, point.
    // The strengths happen to fall in the same order here; adding the strong light below tells the
    // two rules apart.
    EXPECT_EQ(d.LightInSlot(0), &shadowSpot);
    EXPECT_EQ(d.LightInSlot(1), &spot);
    EXPECT_EQ(d.LightInSlot(2), &shadowPoint);
    EXPECT_EQ(d.LightInSlot(3), &point);

    // A fifth light no stronger than the weakest leaves the draw call untouched.
    const int disables = d.disables;
    const auto key = d.ShaderKey();
    // Both weak and the point light have strength 10. A tie keeps the light already held, even
    // though a spot would sort ahead of a point.
    d.AddLight(weak);
    EXPECT_EQ(d.disables, disables) << "not even re-registered";
    EXPECT_EQ(d.ShaderKey(), key);
    EXPECT_EQ(d.LightInSlot(3), &point);
    // Strength decides who stays, kind decides where: 50 pushes out the point light with 10, yet
    // lands in slot 2, behind the other unshadowed spot with 30.
    d.AddLight(strong);
    EXPECT_EQ(d.LightCount(), 4u);
    EXPECT_EQ(d.LightInSlot(0), &shadowSpot);
    EXPECT_EQ(d.LightInSlot(1), &spot);
    EXPECT_EQ(d.LightInSlot(2), &strong);
    EXPECT_EQ(d.LightInSlot(3), &shadowPoint);
    EXPECT_EQ(d.disables, disables) << "lights are not filed: the draw call stays where it lies";
    EXPECT_TRUE(d.AttachedLists().empty());
    EXPECT_EQ(d.ShaderKey(), key);
    EXPECT_EQ(d.LitShaderKey(), d.ComposeFragmentChain().hash);
    const FragmentChain& light = TestLight::DefaultChain();
    EXPECT_EQ(d.LitShaderKey(), KeyWith(plain, {&light, &light, &light, &light})) << "the lights' chains after the draw call's";

    d.RemoveLight(spot);
    EXPECT_EQ(d.LightInSlot(1), &strong);
    EXPECT_EQ(d.LightCount(), 3u);
    d.RemoveLight(point);  // not in a slot
    EXPECT_EQ(d.LightCount(), 3u);

    // With a directional light set, three local lights at most.
    MaxLightsPerDrawCall = 3;
    TestDrawCall e(plain);
    for (TestLight* l : {&point, &spot, &shadowPoint})
        e.AddLight(*l);
    // The three slots hold 30, 20 and 10, so a light of 5 is turned away. The strong one then
    // replaces the 10 and follows the earlier spot into slot 1.
    e.AddLight(weaker);
    EXPECT_EQ(e.LightCount(), 3u);
    e.AddLight(strong);
    EXPECT_EQ(e.LightCount(), 3u);
    EXPECT_EQ(e.LightInSlot(0), &spot);
    EXPECT_EQ(e.LightInSlot(1), &strong);
    d.RemoveFromQueue(queue);
}

// Draw calls come and go every frame (effects, projectiles): a new one takes the binding list of one
// gone instead of allocating its own.
TEST(DrawCall, ANewDrawCallReusesTheBindingListOfOneGone)
{
    const FragmentChain chain = Chain("dc_reuse");
    FloatObject texture(1.0f);
    RenderQueue queue;
    auto first = std::make_unique<TestDrawCall>(chain);
    first->texture.object = &texture;
    first->Register(queue);
    // Only the address is kept. After the reset it is compared but never read through, since the
    // list then has another owner.
    const DrawCall::BoundObject* list = first->BoundObjects().data();
    ASSERT_NE(list, nullptr);
    // Destroying a registered draw call takes it out of its queue and gives up its binding list
    // for reuse.
    first.reset();
    EXPECT_TRUE(queue.Empty());
    TestDrawCall second(chain);
    second.texture.object = &texture;
    second.Register(queue);
    EXPECT_EQ(second.BoundObjects().data(), list);
    ASSERT_EQ(queue.Items().size(), 1u);
    EXPECT_EQ(queue.Items().front().bindings[0].object, &texture);
    second.RemoveFromQueue(queue);
}

TEST(DrawCall, ADrawCallOutlivingItsThreadsSpareListsKeepsItsListToItself)
{
    // A thread-local made before the thread's spare lists is destroyed after them: its draw call
    // must not hand its list to the lists already gone.
    const FragmentChain chain = Chain("dc_outlive");
    FloatObject texture(1.0f);
    // The thread's own exit destroys its thread-locals, and join returns only after that, so the
    // destruction order under test is played out here. The chain and texture live in the test body
    // and outlast the thread.
    std::thread([&] {
        thread_local std::unique_ptr<TestDrawCall> keeper;
        keeper = std::make_unique<TestDrawCall>(chain);
        RenderQueue queue;
        TestDrawCall other(chain);
        other.texture.object = &texture;
        other.Register(queue);
        other.RemoveFromQueue(queue);
        keeper->texture.object = &texture;
        RenderQueue keeperQueue;
        keeper->Register(keeperQueue);
        keeper->RemoveFromQueue(keeperQueue);
        // The keeper must own a list when the thread ends, otherwise its late destruction would
        // have nothing to hand back.
        EXPECT_NE(keeper->BoundObjects().data(), nullptr);
    }).join();
}

TEST(DrawCall, RepointingAMaterialSwapsItsListsOnce)
{
    const FragmentChain la = Chain("dc_material_a"), lb = Chain("dc_material_b");
    DrawCallEffectList a(la), b(lb);
    RenderObject first, second;
    first.effectLists = {&a};
    second.effectLists = {&b};
    second.variant = 5;
    // Declared after the materials and lists, so it is destroyed first, while the material it
    // still points to exists.
    DrawCalls::FixedMeshDrawCall mesh(FixedChain());
    DrawCalls::SetMaterial(mesh, mesh.material, &first);
    EXPECT_EQ(mesh.AttachedLists(), (std::vector<DrawCallEffectList*>{&a}));
    DrawCalls::SetMaterial(mesh, mesh.material, &second);
    EXPECT_EQ(mesh.AttachedLists(), (std::vector<DrawCallEffectList*>{&b}));
    EXPECT_EQ(mesh.Variant(), 5);
    EXPECT_TRUE(first.drawCallBindings.empty());
    EXPECT_EQ(second.drawCallBindings, (std::vector<GraphicsObjectProvider*>{&mesh.material}));

    const FragmentChain plain = Chain("dc_plain");
    TestDrawCall counted(plain);
    // A hand-made link drives the material directly. Clearing added after the first attachment
    // leaves just the swap on record: a removed once, b added once.
    GraphicsObjectLink record(0, false);
    record.owner = &counted;
    record.object = &first;
    first.AddDrawCall(record);
    counted.added.clear();
    first.RemoveDrawCall(record);
    record.object = &second;
    second.AddDrawCall(record);
    EXPECT_EQ(counted.removed, (std::vector<DrawCallEffectList*>{&a}));
    EXPECT_EQ(counted.added, (std::vector<DrawCallEffectList*>{&b}));
    // The material holds a pointer to the record, which is destroyed before it, so the link has to
    // be undone here.
    second.RemoveDrawCall(record);
}

// The ten passes' rows, and the default set, as they reach the device.
TEST(DrawCall, BlendModeRowsSetTheirStates)
{
    using namespace Platform;
    struct Row
    {
        int mode;
        std::uint32_t zWrite, blend, source, destination, operation, alphaTest, reference;
    };
    // 0 in a blend column: not set by the row (the value set before stays).
    const Row rows[] = {
        {0, 1, 0, 0, 0, 0, 0, 0},
        {1, 1, 0, 0, 0, 0, 0, 0},
        {2, 1, 0, kBlendOne, kBlendInvSrcAlpha, 0, 1, 128},
        {3, 1, 0, kBlendOne, kBlendInvSrcAlpha, 0, 1, 128},
        {4, 1, 1, kBlendOne, kBlendInvSrcAlpha, kBlendOpAdd, 1, 1},
        {5, 1, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 1, 1},
        {6, 0, 1, kBlendZero, kBlendSrcColour, kBlendOpAdd, 0, 0},
        {7, 0, 1, kBlendSrcAlpha, kBlendOne, kBlendOpAdd, 1, 1},
        {8, 0, 1, kBlendSrcAlpha, kBlendOne, kBlendOpRevSubtract, 1, 1},
        {9, 0, 1, kBlendOne, kBlendOne, kBlendOpAdd, 0, 0},
        {kDefaultStateSet, 1, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 1, 1},
    };
    // One device serves all rows, so states carry over. Mode 6 follows mode 5 and must itself turn
    // the alpha test and depth writes off.
    NullDevice device{{64, 64, PixelFormat::A8R8G8B8, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        // A marker value the rows do not use shows which states were left alone: mode 2 sets
        // source and destination, so only the blend operation still reads 99.
        device.SetRenderState(kRsSrcBlend, 99);
        device.SetRenderState(kRsDestBlend, 99);
        device.SetRenderState(kRsBlendOp, 99);
        ApplyBlendModeRenderStates(device, row.mode);
        const auto& rs = device.State().renderStates;
        EXPECT_EQ(rs[kRsZWriteEnable], row.zWrite);
        EXPECT_EQ(rs[kRsAlphaBlendEnable], row.blend);
        EXPECT_EQ(rs[kRsSrcBlend], row.source ? row.source : 99u);
        EXPECT_EQ(rs[kRsDestBlend], row.destination ? row.destination : 99u);
        EXPECT_EQ(rs[kRsBlendOp], row.operation ? row.operation : 99u);
        EXPECT_EQ(rs[kRsAlphaTestEnable], row.alphaTest);
        // With the alpha test off, reference and function have no effect, so the row makes no
        // promise about them.
        if (row.alphaTest)
        {
            EXPECT_EQ(rs[kRsAlphaRef], row.reference);
            EXPECT_EQ(rs[kRsAlphaFunc], kCmpGreaterEqual);
        }
    }
}

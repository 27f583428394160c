/*
 * Pins down the registry of named effects against a hand-written table and then tries the effects
 * on draw calls. Expected() holds one row per type, and the first test creates each effect and
 * compares its chain, its linked list of bindings and its parameters with that row. The later
 * tests cover what a table cannot show: shared render states, reading and writing parameter text,
 * and how attached effects change a draw call's fragments, variant, bindings and shader key. Those
 * tests detach each effect they attach before the effect and the draw call go out of scope.
 */
#include "renderer/named_effects.h"
#include "renderer/standard_chains.h"
#include "scene_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Renderer;

namespace
{
    struct RecordExpectation
    {
        std::int32_t id;
        // Part of the comparison for each record: "RoofFade" has a float record with this false,
        // while the other float and vector records in the table have it true.
        bool perInstance;
        std::vector<float> value;  // one float for a float object, four for a vector, none otherwise
    };

    struct ParameterExpectation
    {
        char kind;  // 'f' float, 'v' vector, 't' texture, 'm' material
        // Label, minimum and maximum: one entry for a float, one per named component for a vector,
        // none for a texture or material.
        std::vector<std::tuple<std::wstring, float, float>> ranges;
    };

    struct TypeExpectation
    {
        std::string name;
        std::vector<std::pair<int, std::string>> fragments;
        // Stands for two fields of the chain: when variantOverride is off the test compares -1 and
        // does not look at overrideVariant.
        int overrideVariant;  // -1 for none
        int drawOrder;
        std::uint8_t flags;
        std::vector<std::string> macros;
        std::vector<std::string> removed;
        std::vector<RecordExpectation> records;  // in ascending id, as the list holds them
        std::vector<ParameterExpectation> parameters;
    };

    const std::vector<TypeExpectation>& Expected()
    {
        using P = ParameterExpectation;
        // Rows stand in registry order, because the list of names is compared as a whole; a new
        // type needs its row in the right place. To read one, take "BeamGeometry": one fragment in
        // stage 2, no override, draw order 4, flags 0, no macros or removed fragments,
        // per-instance record 116 starting at 25, and one float parameter "W" from 0.1 to 150.
        // Records and parameters are separate lists: "RoofFade" has a record but no parameter.
        static const std::vector<TypeExpectation> types = {
            {"NoLighting", {}, -1, 4, 1, {}, {}, {}, {}},
            {"BeamGeometry", {{2, "beam_geometry"}}, -1, 4, 0, {}, {}, {{116, true, {25.0f}}}, {P{'f', {{L"W", 0.1f, 150.0f}}}}},
            {"LightningUV", {{2, "lightning_uv"}}, -1, 4, 0, {}, {}, {}, {}},
            {"Shimmer", {{6, "colour_to_shimmer"}}, 9, 4, 1, {}, {}, {}, {}},
            {"OmniLight", {}, -1, 4, 0, {"PARTICLE"}, {}, {}, {}},
            {"movetoback", {}, -1, 2, 0, {}, {}, {}, {}},
            {"basic_water", {{2, "create_projected_water_coords"}, {6, "swamp_water"}}, 5, 1, 0, {}, {"output_uv"}, {}, {}},
            {"fadeedges", {{9, "fade_edges"}}, -1, 4, 0, {}, {}, {}, {}},
            {"elemental_water", {{2, "elemental_water_coords"}, {6, "elemental_water"}}, -1, 1, 0, {}, {}, {}, {}},
            {"Expand", {{2, "expand_model"}}, -1, 4, 0, {}, {}, {{117, true, {0.0f}}}, {P{'f', {{L"Size", -10.0f, 10.0f}}}}},
            {"ChangeMat", {}, -1, 4, 0, {}, {}, {{0, false, {}}}, {P{'m', {}}}},
            {"ForceAlpha", {}, 5, 4, 0, {}, {}, {}, {}},
            {"MultiplyTex", {{6, "multiply_texture"}}, -1, 4, 0, {}, {}, {{118, false, {}}, {119, true, {1.0f}}},
             {P{'t', {}}, P{'f', {{L"S", 0.0f, 5.0f}}}}},
            {"ScreenTex", {{6, "screen_texture"}}, -1, 4, 0, {}, {}, {{120, false, {}}, {121, true, {1.0f}}},
             {P{'t', {}}, P{'f', {{L"S", 0.0f, 5.0f}}}}},
            {"DarkenTex", {{6, "darken_texture"}}, -1, 4, 0, {}, {}, {{122, true, {1.0f}}}, {P{'f', {{L"S", 0.0f, 10.0f}}}}},
            {"atow", {}, -1, 4, 0, {}, {}, {}, {}},
            {"ScaleUV", {{2, "scale_uv"}}, -1, 4, 0, {}, {}, {{123, true, {0, 0, 0, 0}}}, {P{'v', {{L"Us", 0, 5}, {L"Vs", 0, 5}}}}},
            {"ScaleMoveUV", {{2, "scale_move_uv"}}, -1, 4, 0, {}, {}, {{123, true, {0, 0, 0, 0}}},
             {P{'v', {{L"Us", 0, 10}, {L"Vs", 0, 10}, {L"Um", -10, 10}, {L"Vm", -10, 10}}}}},
            {"Muddle", {{4, "muddle_uv"}}, -1, 4, 0, {}, {}, {{124, true, {0, 0, 0, 0}}},
             {P{'v', {{L"Us", 0, 80}, {L"Vs", 0, 80}, {L"Msc", 0, 480}, {L"Amp", 0, 0.9f}}}}},
            {"ForceAdditive", {}, 7, 4, 0, {}, {}, {}, {}},
            {"ForceMultiply", {}, 6, 4, 0, {}, {}, {}, {}},
            {"ForceAlphaTest", {}, 3, 4, 0, {}, {}, {}, {}},
            {"HeightFade", {{1, "height_fade"}, {6, "modulate_by_fade"}}, -1, 4, 0, {}, {}, {{125, true, {0, 0, 0, 0}}},
             {P{'v', {{L"Hght", -200, 200}, {L"Dist", -200, 200}}}}},
            {"SurfaceWater", {{7, "surface_water"}}, -1, 4, 0, {}, {},
             {{2, false, {}}, {126, true, {0.05f, 0.05f, 2.0f, 2.0f}}, {127, true, {0.01f, 0.01f, 1.0f, 0.5f}}},
             {P{'t', {}}, P{'v', {{L"Wglss", 0, 0.5f}, {L"glss", 0, 0.5f}, {L"WExp", 0, 8}, {L"Exp", 1, 8}}},
              P{'v', {{L"Tx", 0, 0.1f}, {L"Ty", 0, 0.1f}, {L"Spd", 0, 2}, {L"Cut", 0, 1}}}}},
            {"ForceSubtractive", {}, 8, 4, 0, {}, {}, {}, {}},
            {"Flipbook", {{4, "flipbook"}}, -1, 4, 0, {}, {}, {{137, true, {4.0f}}, {138, true, {2.0f}}},
             {P{'f', {{L"num", 2, 8}}}, P{'f', {{L"speed", 1, 30}}}}},
            {"BeamUvFix", {{1, "beam_uv_fix"}}, -1, 4, 0, {}, {}, {}, {}},
            {"ambient", {{8, "add_ambient_lighting"}}, -1, 4, 0, {}, {}, {{139, true, {0, 0, 0, 0}}},
             {P{'v', {{L"red", 0, 1}, {L"green", 0, 1}, {L"blue", 0, 1}}}}},
            {"fadecenter", {{9, "fade_center"}}, -1, 4, 0, {}, {}, {}, {}},
            {"fesnelfade", {{9, "fresnel_fade"}}, -1, 4, 0, {}, {}, {{140, true, {0.03f}}}, {P{'f', {{L"scale", 0, 0.4f}}}}},
            {"AlphaTestNoScaling", {}, -1, 4, 0, {}, {}, {}, {}},
            {"ExtraSpec", {{7, "extra_irradience_values"}}, -1, 4, 0, {}, {}, {{142, true, {0.0f}}}, {P{'f', {{L"amnt", 0, 2}}}}},
            {"RoofFade", {{9, "fade_roof"}}, 5, 4, 0, {}, {}, {{143, false, {1.0f}}}, {}},
            {"BloodWater", {{2, "create_projected_water_coords"}, {6, "blood_water"}}, 1, 1, 0, {}, {"output_uv"}, {}, {}},
            {"NoTerrainEffects", {}, -1, 4, 8, {}, {}, {}, {}},
            {"NoOutline", {}, -1, 4, 0, {"REMOVE_OUTLINE"}, {}, {}, {}},
        };
        return types;
    }

    std::vector<float> ValueOf(const GraphicsObject* object)
    {
        // A null object fails both casts as well and so gives an empty list, just like a texture
        // or material object.
        if (const auto* f = dynamic_cast<const FloatObject*>(object))
            return {f->value};
        if (const auto* v = dynamic_cast<const VectorObject*>(object))
            return {v->value.begin(), v->value.end()};
        return {};
    }
}

TEST(NamedEffects, TheRegistryHoldsTheTypesWithTheirChainsBindingsAndParameters)
{
    const auto& expected = Expected();
    // Stops the test if a row is lost or added by mistake, before the longer comparisons; the
    // number has to change along with the table and the registry.
    ASSERT_EQ(expected.size(), 36u);
    std::vector<std::string> names;
    for (const auto& e : expected)
        names.push_back(e.name);
    EXPECT_EQ(NamedEffectTypeNames(), names);
    EXPECT_EQ(GetEffectRegistry().Types().size(), 36u);
    EXPECT_EQ(CreateEffect(GetEffectRegistry(), "noOutline"), nullptr) << "names compare exactly";

    for (const TypeExpectation& e : expected)
    {
        SCOPED_TRACE(e.name);
        const auto effect = CreateEffect(GetEffectRegistry(), e.name);
        ASSERT_TRUE(effect);
        const FragmentChain& c = *effect->chain;
        EXPECT_EQ(c.name, e.name);
        std::vector<std::pair<int, std::string>> fragments;
        for (const FragmentEntry& f : c.fragments)
            fragments.emplace_back(f.stage, f.name);
        EXPECT_EQ(fragments, e.fragments);
        EXPECT_EQ(c.variantOverride ? c.overrideVariant : -1, e.overrideVariant);
        EXPECT_EQ(c.drawOrder, e.drawOrder);
        EXPECT_EQ(c.flags, e.flags);
        EXPECT_EQ(std::vector<std::string>(c.macros.begin(), c.macros.end()), e.macros);
        EXPECT_EQ(std::vector<std::string>(c.removedFragments.begin(), c.removedFragments.end()), e.removed);
        // The flag belongs to the effect and is separate from the chain's flags compared above.
        EXPECT_EQ(effect->flag, e.name == "RoofFade" ? 1 : 0);

        std::vector<const GraphicsObjectProvider*> records;
        // The bindings form a linked list through next. Copying the pointers out lets them be
        // matched by index with the table, which also checks their ascending order.
        for (const GraphicsObjectProvider* r = effect->bindings; r; r = r->next)
            records.push_back(r);
        // Has to stop the test on a mismatch, since the loop indexes both lists with the same i.
        ASSERT_EQ(records.size(), e.records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(records[i]->parameterId, e.records[i].id);
            EXPECT_EQ(records[i]->perInstance, e.records[i].perInstance) << e.records[i].id;
            // Each record points back to the very effect it was created with, not to a prototype
            // shared by the type.
            EXPECT_EQ(records[i]->owner, effect.get());
            // Compared exactly, without tolerance, so the table must use the same float literals
            // as the defaults, such as 0.05f.
            EXPECT_EQ(ValueOf(records[i]->Object()), e.records[i].value) << e.records[i].id;
        }

        const auto begin = effect->ParametersBegin(), end = effect->ParametersEnd();
        ASSERT_EQ(std::size_t(end - begin), e.parameters.size());
        for (std::size_t i = 0; i < e.parameters.size(); ++i)
        {
            const ParameterExpectation& p = e.parameters[i];
            std::vector<std::tuple<std::wstring, float, float>> ranges;
            // The dynamic type decides which kind is expected. A parameter of none of the four
            // classes yields '?', which no row uses, so it fails rather than slipping through.
            if (const auto* f = dynamic_cast<const FloatEffectParameter*>(begin[i]))
            {
                EXPECT_EQ(p.kind, 'f');
                ranges.emplace_back(f->label, f->minimum, f->maximum);
            }
            else if (const auto* v = dynamic_cast<const VectorEffectParameter*>(begin[i]))
            {
                EXPECT_EQ(p.kind, 'v');
                // Only named components are listed, so "ScaleUV" gives two ranges although its
                // vector holds four floats.
                for (const auto& component : v->components)
                    ranges.emplace_back(component.label, component.minimum, component.maximum);
            }
            else if (dynamic_cast<const TextureEffectParameter*>(begin[i]))
                EXPECT_EQ(p.kind, 't');
            else
                EXPECT_EQ(p.kind, dynamic_cast<const MaterialEffectParameter*>(begin[i]) ? 'm' : '?');
            EXPECT_EQ(ranges, p.ranges);
        }
    }
}

TEST(NamedEffects, ChainDetailsOfTheRenderStateAndSuppressingTypes)
{
    const auto states = CreateEffect(GetEffectRegistry(), "AlphaTestNoScaling");
    // Guards the two index accesses that follow; the order of the states is part of what is
    // checked.
    ASSERT_EQ(states->chain->renderStates.size(), 2u);
    const auto* first = dynamic_cast<const SavingRenderState*>(states->chain->renderStates[0]);
    const auto* second = dynamic_cast<const SavingRenderState*>(states->chain->renderStates[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::make_pair(first->state, first->value), std::make_pair(24u, 128u));
    EXPECT_EQ(std::make_pair(second->state, second->value), std::make_pair(19u, 2u));
    // Shared by every instance.
    EXPECT_EQ(CreateEffect(GetEffectRegistry(), "AlphaTestNoScaling")->chain->renderStates[0], first);
    // The suppressed id is the same 0 that the type's own record carries in Expected().
    EXPECT_EQ(CreateEffect(GetEffectRegistry(), "ChangeMat")->chain->suppressedBindingIds, std::vector<std::int32_t>{0});
}

TEST(NamedEffects, FlipbookReadsWritesAndBindsPerInstance)
{
    const auto effect = CreateEffect(GetEffectRegistry(), "Flipbook");
    // Leading blanks, a tab between values and a trailing blank are all accepted. Writing
    // normalises this to one space after each value, including the last.
    ReadEffectParameters(*effect, " 6\t12.5 ");
    EXPECT_EQ(WriteEffectParameters(*effect), "6 12.5 ");
    DrawCall call(SceneTest::Kept("flipbook_base"));
    call.AddEffects(*effect);
    const FragmentChain composed = call.ComposeFragmentChain();
    // The base adds no fragment of its own, so the single one left must come from the effect.
    ASSERT_EQ(composed.fragments.size(), 1u);
    EXPECT_STREQ(composed.fragments[0].name, "flipbook");
    std::vector<std::pair<int, float>> bound;
    for (DrawCall::BindingCursor cursor(call); cursor.Current(); cursor.Next())
        if (cursor.Current()->parameterId > 130)
            bound.emplace_back(cursor.Current()->parameterId, ValueOf(cursor.Current()->Object()).at(0));
    EXPECT_EQ(bound, (std::vector<std::pair<int, float>>{{137, 6.0f}, {138, 12.5f}}));
    // The type has two parameters, so a lone "3" runs out of text at the second and is refused.
    EXPECT_THROW(ReadEffectParameters(*effect, "3"), std::runtime_error);
    call.RemoveEffects(*effect);
}

TEST(NamedEffects, EdgeCasesOfAttachingAndReading)
{
    const auto alpha = CreateEffect(GetEffectRegistry(), "ForceAlpha");
    const auto additive = CreateEffect(GetEffectRegistry(), "ForceAdditive");
    DrawCall forced(SceneTest::Kept("forced"));
    // The table gives "ForceAlpha" override 5 and "ForceAdditive" 7; attaching them in this order
    // must leave 7.
    forced.AddEffects(*alpha);
    forced.AddEffects(*additive);
    EXPECT_EQ(forced.Variant(), kAdditive) << "the later override wins";
    forced.RemoveEffects(*additive);
    forced.RemoveEffects(*alpha);

    const auto water = CreateEffect(GetEffectRegistry(), "basic_water");
    // "fixed" has output_uv in stage 3.
    DrawCall waterCall(*FindStandardChain("fixed"));
    waterCall.AddEffects(*water);
    // The effect brings fragments for stages 2 and 6 and names output_uv for removal, so the
    // composed chain must lack it even though the base supplies it.
    for (const FragmentEntry& f : waterCall.ComposeFragmentChain().fragments)
        EXPECT_STRNE(f.name, "output_uv");
    EXPECT_EQ(waterCall.Variant(), kAlphaBlend);
    waterCall.RemoveEffects(*water);

    const auto scale = CreateEffect(GetEffectRegistry(), "ScaleUV");
    auto& vector = static_cast<BoundEffect&>(*scale).Value<VectorObject>(0);
    // Filled with nines first so that the zeros afterwards prove that reading clears the
    // components the text does not set. Value() returns a reference into the effect, so the change
    // is visible through it.
    vector.value = {9, 9, 9, 9};
    ReadEffectParameters(*scale, "2 3");
    EXPECT_EQ(vector.value, (std::array<float, 4>{2, 3, 0, 0})) << "no movement";
    // Only the two named components are written; the cleared third and fourth stay out of the
    // text.
    EXPECT_EQ(WriteEffectParameters(*scale), "2 3 ");

    const auto atow = CreateEffect(GetEffectRegistry(), "atow");
    DrawCall plain(SceneTest::Kept("atow_base")), marked(SceneTest::Kept("atow_base"));
    // Equal keys on the same base are the starting point; without this the later inequality would
    // prove nothing.
    ASSERT_EQ(plain.ShaderKey(), marked.ShaderKey());
    marked.AddEffects(*atow);
    EXPECT_NE(plain.ShaderKey(), marked.ShaderKey());
    // The effect adds no fragment, yet the key has changed, so the key must depend on more than
    // the composed fragments.
    EXPECT_TRUE(marked.ComposeFragmentChain().fragments.empty());
    marked.RemoveEffects(*atow);

    const auto roof = CreateEffect(GetEffectRegistry(), "RoofFade");
    // With no parameters there is nothing to parse, so even text with stray quotes is accepted and
    // the record keeps its starting value of 1.
    EXPECT_NO_THROW(ReadEffectParameters(*roof, "'not' read at all"));
    EXPECT_FLOAT_EQ(static_cast<BoundEffect&>(*roof).Value<FloatObject>(0).value, 1.0f);
    EXPECT_EQ(WriteEffectParameters(*roof), "");
    EXPECT_EQ(CreateRoofFadeEffect()->flag, 1);
    // Both ways of creating the effect give the same chain object, not merely an equal one.
    EXPECT_EQ(CreateRoofFadeEffect()->chain, roof->chain);

    const auto multiply = CreateEffect(GetEffectRegistry(), "MultiplyTex");
    // Caught by hand because the message itself is checked. The texture comes first and its name
    // must be quoted, so reading already fails at the "A"; if nothing is thrown, ADD_FAILURE
    // reports it.
    try
    {
        ReadEffectParameters(*multiply, "Art/x.dds 2");
        ADD_FAILURE() << "read";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Expected single quote at start of texture name string.");
    }
}

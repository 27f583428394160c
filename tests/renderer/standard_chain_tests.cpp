/*
 * Checks the standard fragment chains against literal tables and then the draw calls built on
 * them. The chain tests turn fragments and bindings into strings, so that one comparison covers
 * names, stages, values and order together. The draw call tests look at the linked binding
 * records, at the key and order an effect changes, at the link between a draw call and its
 * material, and at the commands a render queue makes. The chains are shared objects reached
 * through lookup functions, which is why several checks compare addresses.
 */
#include "scene_test_support.h"

#include "platform/device/null_device.h"
#include "renderer/mesh_draw_calls.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"

#include <gtest/gtest.h>

#include <bit>
#include <sstream>

using namespace Renderer;
using namespace SceneTest;

namespace
{
    // Joins the fragments in list order, with a space after each one, so an expected string ends
    // in a space and a chain without fragments gives an empty string.
    std::string Fragments(const FragmentChain& c)
    {
        std::ostringstream out;
        for (const FragmentEntry& f : c.fragments)
            out << f.name << "(" << f.stage << ") ";
        return out.str();
    }

    // Each binding as "state=value" for render states, "id:value" for the boolean constant.
    std::string States(const std::vector<Binding>& bindings)
    {
        std::ostringstream out;
        for (const Binding& b : bindings)
        {
            // The binding holds a base pointer, so the cast finds its kind. An object of another
            // kind adds nothing to the string, and a comparison of two such strings says nothing
            // about it. State 22 with value 3 gives "22=3 ", and a false flag under id 102 gives
            // "102:0 ".
            if (const auto* rs = dynamic_cast<const RenderStateObject*>(b.object))
                out << rs->state << "=" << rs->value << " ";
            else if (const auto* flag = dynamic_cast<const BoolObject*>(b.object))
                out << b.parameterId << ":" << flag->value << " ";
        }
        return out.str();
    }

    // The trailing space belongs to the value: it lets these constants equal a whole result of
    // States.
    constexpr const char* kCullNone = "22=1 ";
    constexpr const char* kCullCcw = "22=3 ";
}

// Every base chain against the tables: fragments with stages in order, vertex size, entry and
// exit bindings, render states, flags and draw order.
TEST(StandardChains, BaseChainsMatchTheTables)
{
    // Shared by "fixed" and "doodad", which differ in vertex size alone, 48 against 60. "terrain"
    // has the same fragment names but runs create_binormal in stage 3 instead of 2, so it needs
    // its own string.
    const std::string fixedFragments = "input_vectors(0) input_uv(0) perform_tangent_flip(0) transform_vectors_to_world(2) create_binormal(2) "
                                       "output_uv(3) input_uv1(4) basic_texture(6) get_normal_gloss(6) ";
    struct Row
    {
        const char* name;
        // Zero stands for a chain that has no vertex declaration.
        std::uint32_t vertexSize;
        std::string fragments, entry, exit;
        // The first number after the exit string is the flags and the second the draw order.
        // "trail" therefore has flags 3 and the default order 4, while "water" has to spell out
        // flags 0 to reach its order 1.
        int flags = 0, drawOrder = 4;
    };
    // Render state values are 32-bit integers, so the decal's bias of -5e-06 is expected as the
    // bit pattern of that float. Its exit bindings put state 195 back to 0 and the culling back to
    // counter-clockwise.
    const Row rows[] = {
        {"d", 0, "directional_light(8) ", "", ""},
        {"sd", 0, "directional_light_shadowed(8) ", "", ""},
        {"s", 0, "spot_light(8) ", "", ""},
        {"ss", 0, "spot_light_shadowed(8) ", "", ""},
        {"p", 0, "point_light(8) ", "", ""},
        {"trail", 24, "input_world_position(2) pass_through_texture_uvs(3) pass_through_time(3) input_uv1(4) trail_texture(6) modulate_by_colour(6) ",
         kCullNone, kCullCcw, 3},
        {"animated", 64,
         "input_vectors(0) input_uv(0) perform_tangent_flip(0) skin_vectors(1) transform_vectors_to_world(2) create_binormal(3) output_uv(3) "
         "input_uv1(4) basic_texture(6) get_normal_gloss(6) ",
         "", kCullCcw},
        {"animateduvalpha", 64,
         "input_vectors(0) perform_tangent_flip(0) skin_vectors_and_uvalpha(1) transform_vectors_to_world(2) create_binormal(3) output_uv(3) "
         "input_uv1(4) basic_texture(6) modulate_by_colour(6) get_normal_gloss(6) ",
         "", kCullCcw},
        {"fixed", 48, fixedFragments, "", kCullCcw},
        {"doodad", 60, fixedFragments, "", kCullCcw},
        {"terrain", 48,
         "input_vectors(0) input_uv(0) perform_tangent_flip(0) transform_vectors_to_world(2) create_binormal(3) output_uv(3) input_uv1(4) "
         "basic_texture(6) get_normal_gloss(6) ",
         "", kCullCcw, 4},
        {"ground", 0, "ground_vectors(0) create_projected_coords(3) create_binormal(3) input_uv1(4) ", "", kCullCcw},
        {"1a1b", 0, "ground_sample_first_to_col1(6) ground_sample_second_to_col2(6) blend_col1_and_col2_with_user_to_colour(6) ", "102:0 ", ""},
        {"water", 48,
         "input_position(0) generate_upward_normal_tangent(0) transform_position_only_to_world(2) create_projected_water_coords(2) create_binormal(3) ",
         "", kCullCcw, 0, 1},
        {"normal", 36, "", "", ""},
        {"rotation_locked", 48, "", "", ""},
        {"particle", 0,
         "input_position(0) transform_position_only_to_world(2) create_binormal(3) pass_through_texture_uvs(3) pass_through_colour(3) input_uv1(4) "
         "basic_texture(6) modulate_by_colour(6) get_normal_gloss(6) ",
         "", ""},
        {"decal", 60,
         "input_world_position(2) input_world_tangent(2) generate_upward_normal(2) create_binormal(3) pass_through_texture_uvs(3) "
         "pass_through_uvclamp(3) pass_through_timevals(3) input_uv1(4) clip_uvclamp(4) basic_texture(6) get_normal_gloss(6) apply_fade(6) ",
         "195=" + std::to_string(std::bit_cast<std::uint32_t>(-5e-06f)) + " 22=1 ", "195=0 22=3 ", 0, 0},
        {"AlphaTestShadow", 0, "kill_on_alpha_test(5) ", "", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const FragmentChain* c = FindStandardChain(row.name);
        // Stops here when the lookup finds nothing, since the lines below read through the
        // pointer.
        ASSERT_TRUE(c);
        EXPECT_EQ(c->hash, HashChainName(row.name));
        EXPECT_EQ(Fragments(*c), row.fragments);
        // The size is that of stream 0. A null declaration is not read and counts as 0.
        EXPECT_EQ(c->vertexDeclaration ? GetDeclVertexSize(*c->vertexDeclaration, 0) : 0u, row.vertexSize);
        EXPECT_EQ(States(c->entryBindings), row.entry);
        EXPECT_EQ(States(c->exitBindings), row.exit);
        EXPECT_EQ(c->flags, row.flags);
        EXPECT_EQ(c->drawOrder, row.drawOrder);
    }
    // The rows above name 19 chains; this total also notices a chain that is added or dropped
    // without having a row.
    EXPECT_EQ(StandardChains().size(), 42u) << "the table's rows, the face chains twice";
    // The formats' element types where the backends must agree.
    const auto& animated = *FindStandardChain("animated")->vertexDeclaration;
    // Elements are picked by their position, so reordering a vertex declaration breaks these lines
    // even when its size stays the same.
    EXPECT_EQ(animated[4].type, Platform::DeclType::UByte4);
    EXPECT_EQ(animated[4].usage, Platform::DeclUsage::BlendIndices);
    EXPECT_EQ((*FindStandardChain("trail")->vertexDeclaration)[2].type, Platform::DeclType::Float1);
    EXPECT_EQ((*FindStandardChain("normal")->vertexDeclaration)[3].type, Platform::DeclType::Colour);
    EXPECT_EQ(FindStandardChain("decal")->renderStates.size(), 1u);
    // A fatal check, because the next line reads the first macro.
    ASSERT_EQ(FindStandardChain("particle")->macros.size(), 1u);
    EXPECT_STREQ(FindStandardChain("particle")->macros[0], "PARTICLE");
}

TEST(StandardChains, CombinedChainsListTheirPiecesInOrder)
{
    // Name and hash are both built from the pieces from left to right: "onemask" with "ground"
    // first, then that result with "1a1b". The hash check repeats this nesting, so combining the
    // last two pieces first would not be the same calculation.
    const FragmentChain& ground = *GroundChain("1a1b");
    EXPECT_EQ(ground.name, "onemask_ground_1a1b");
    EXPECT_EQ(ground.hash, CombineChainHashes(CombineChainHashes(HashChainName("onemask"), HashChainName("ground")), HashChainName("1a1b")));
    EXPECT_EQ(std::string(ground.fragments.front().name), "output_user_blend_uvs");
    // The first fragment of the "ground" chain, which shows that it follows the mask's fragment
    // directly.
    EXPECT_EQ(std::string(ground.fragments[1].name), "ground_vectors");
    EXPECT_EQ(GroundChains().size(), 12u);
    // The mask piece depends on the ground: "1a1b" gets one mask, "1a1b1c" two, and "3a1c" none,
    // so its name starts with "ground".
    EXPECT_EQ(GroundChain("1a1b1c")->name, "twomask_ground_1a1b1c");
    EXPECT_EQ(GroundChain("3a1c")->name, "ground_3a1c");
    EXPECT_EQ(OceanWaterChain().name, "water_ocean");

    // A locked particle starts from the "rotation_locked" vertex of 48 bytes and an unlocked one
    // from the "normal" vertex of 36. The fragments of the lock and the sprite alignment come
    // last, after those of the particle chain.
    const FragmentChain& zLocked = ParticleChain(2, true);
    EXPECT_EQ(zLocked.name, "rotation_locked_particle_zlocked");
    EXPECT_EQ(GetDeclVertexSize(*zLocked.vertexDeclaration, 0), 48u);
    // Without two fragments the unsigned size() - 2 below would wrap to a huge index.
    ASSERT_GE(zLocked.fragments.size(), 2u);
    EXPECT_EQ(std::string(zLocked.fragments[zLocked.fragments.size() - 2].name), "zlock_rotation_lock_basis");
    EXPECT_EQ(std::string(zLocked.fragments.back().name), "align_point_sprite");
    EXPECT_EQ(GetDeclVertexSize(*ParticleChain(0, false).vertexDeclaration, 0), 36u);
}

// The particle chain's z write goes off only while a blended pass's program is current.
TEST(StandardChains, ParticleZWriteIsOffOnlyAbovePassThree)
{
    Platform::NullDevice device{{64, 64, Platform::PixelFormat::A8R8G8B8, true}};
    const ChainRenderState& zWriteOff = *FindStandardChain("particle")->renderStates.at(0);
    // The limit lies between variants 3 and 4: Apply leaves the state at 1 for 3 and sets it to 0
    // for 4. Restore has to end at 1 on both sides of the limit.
    for (int variant = 0; variant < 10; ++variant)
    {
        ShaderProgramEntry entry(FixedChain());
        entry.variant = variant;
        DrawState state;
        state.device = &device;
        // Apply has only the draw state to learn the variant from, so the current entry is set
        // before the call.
        state.currentEntry = &entry;
        // Set again for each variant, so that a value left by the round before cannot decide the
        // result.
        device.SetRenderState(Platform::kRsZWriteEnable, 1);
        zWriteOff.Apply(state, 97);
        EXPECT_EQ(device.State().renderStates[Platform::kRsZWriteEnable], variant > 3 ? 0u : 1u) << variant;
        zWriteOff.Restore(state);
        EXPECT_EQ(device.State().renderStates[Platform::kRsZWriteEnable], 1u);
    }
}

// ------------------------------------------------------------------------------------------
// Mesh, trail and outline draw calls

TEST(MeshDrawCalls, RecordsAndVertexSizes)
{
    // Follows the linked list from the head that Bindings() returns, so the expected lists fix the
    // order of the records as well as their ids.
    const auto ids = [](const DrawCall& d) {
        std::vector<std::int32_t> out;
        for (const GraphicsObjectProvider* r = d.Bindings(); r; r = r->next)
            out.push_back(r->parameterId);
        return out;
    };
    DrawCalls::AnimatedMeshDrawCall animated;
    DrawCalls::AnimatedUVAlphaDrawCall uvAlpha;
    DrawCalls::FixedMeshDrawCall fixed(FixedChain()), doodad(DoodadChain());
    DrawCalls::TrailDrawCall trail;
    // The lists differ where the meshes do: the animated mesh has 92 beyond the fixed mesh's ids,
    // and the UV alpha mesh has 93 and 94 in its place. The trail starts with 1 instead of 0 and
    // carries its colour as 84 and its fade time as 111.
    EXPECT_EQ(ids(animated), (std::vector<std::int32_t>{0, 80, 81, 82, 92, 97, 100}));
    EXPECT_EQ(ids(uvAlpha), (std::vector<std::int32_t>{0, 80, 81, 82, 93, 94, 97, 100}));
    EXPECT_EQ(ids(fixed), (std::vector<std::int32_t>{0, 80, 81, 82, 97, 100}));
    EXPECT_EQ(ids(trail), (std::vector<std::int32_t>{1, 80, 81, 84, 111}));
    EXPECT_TRUE(animated.worldTransform.perInstance && trail.fadeTime.perInstance && trail.objectColour.perInstance);
    EXPECT_NE(fixed.renderStateChange.object, nullptr) << "cull counter-clockwise from the start";
    EXPECT_EQ(animated.renderStateChange.object, nullptr);
    EXPECT_EQ(GetDeclVertexSize(*animated.BaseChain().vertexDeclaration, 0), 64u);
    EXPECT_EQ(GetDeclVertexSize(*fixed.BaseChain().vertexDeclaration, 0), 48u);
    EXPECT_EQ(GetDeclVertexSize(*doodad.BaseChain().vertexDeclaration, 0), 60u);
    EXPECT_EQ(GetDeclVertexSize(*trail.BaseChain().vertexDeclaration, 0), 24u);
}

// Adding the effect combines its chain's hash into the shader key and raises the draw order from 4
// to 5; removing it brings the order back.
TEST(MeshDrawCalls, OutlineChangesKeyAndOrderAndItsChainsAreShared)
{
    DrawCalls::AnimatedMeshDrawCall mesh;
    EXPECT_EQ(mesh.SortKey(), 0x0104);
    OutlineEffect outline;
    mesh.AddEffects(outline);
    EXPECT_EQ(mesh.ShaderKey(), CombineChainHashes(AnimatedChain().hash, HashChainName("Outline")));
    EXPECT_EQ(mesh.DrawOrder(), 5);
    mesh.RemoveEffects(outline);
    EXPECT_EQ(mesh.DrawOrder(), 4) << "the order goes with the list";
    // Compares addresses, not contents: the function has to return the same chain on every call,
    // and separate OutlineEffect objects have to point at it.
    EXPECT_EQ(&GetOutlineChain(), &GetOutlineChain());
    EXPECT_EQ(outline.chain, &GetOutlineChain());
    EXPECT_EQ(OutlineEffect().chain, outline.chain);
    // The two chains set the same five states and differ in the values of 55, 54 and 56. The
    // outlined chain also puts 52 back to 0 on exit.
    EXPECT_EQ(States(GetOutlineChain().entryBindings), "52=1 57=1 55=1 54=1 56=6 ");
    EXPECT_EQ(States(GetOutlinedChain().entryBindings), "52=1 57=1 55=3 54=3 56=8 ");
    EXPECT_EQ(States(GetOutlinedChain().exitBindings), "52=0 ");
    ASSERT_EQ(GetNoOutlineChain().macros.size(), 1u);
    EXPECT_STREQ(GetNoOutlineChain().macros[0], "REMOVE_OUTLINE");
    // The effect's binding list starts at its own colour member, so the effect has to stay in
    // place while something follows that list.
    EXPECT_EQ(outline.bindings, &outline.colour);
    EXPECT_TRUE(outline.colour.perInstance);
}

// SetMaterial enters the draw call in the material's bindings, and the draw call's destructor has
// to take it out again. The second draw call has no material, so the count stays at 1 and its
// destruction has no entry to remove. The material is declared outside the block and so outlives
// both.
TEST(MeshDrawCalls, DestroyingWithoutAMaterialTouchesNoRenderObject)
{
    RenderObject material;
    DrawCallEffectList list(Kept("mesh_material_list"));
    material.effectLists = {&list};
    {
        DrawCalls::FixedMeshDrawCall withMaterial(FixedChain());
        DrawCalls::SetMaterial(withMaterial, withMaterial.material, &material);
        DrawCalls::FixedMeshDrawCall without(FixedChain());
        EXPECT_EQ(material.drawCallBindings.size(), 1u);
    }
    EXPECT_TRUE(material.drawCallBindings.empty());
}

// Registers two trails with a fixed mesh between them and expects the queue to bring the trails
// together. Both use the same texture object and differ in the two per-instance values, colour and
// fade time, which must not keep them apart.
TEST(MeshDrawCalls, TrailsDifferingInColourAndFadeSitTogetherAndGetTheirOwnValues)
{
    ColourObject red(0xFFFF0000u), blue(0xFF0000FFu);
    FloatObject early(0.5f), late(2.0f), texture(1.0f);
    DrawCalls::TrailDrawCall a, b;
    DrawCalls::FixedMeshDrawCall between(FixedChain());
    a.objectColour.object = &red, a.fadeTime.object = &late, a.basicTextureMap.object = &texture;
    b.objectColour.object = &blue, b.fadeTime.object = &early, b.basicTextureMap.object = &texture;
    RenderQueue queue;
    a.Register(queue);
    between.Register(queue);
    b.Register(queue);
    std::vector<const DrawCall*> order;
    for (const QueueItem& item : queue.Items())
        order.push_back(item.drawCall);
    // The absolute distance accepts either order of the two trails.
    EXPECT_EQ(std::abs(std::find(order.begin(), order.end(), &a) - std::find(order.begin(), order.end(), &b)), 1);
    // Each trail's colour and fade time come before its draw.
    std::vector<std::pair<std::int32_t, const GraphicsObject*>> trailCommands;
    // Leaves out commands such as the texture's, which the queue may place where it likes. The
    // fixed mesh's draw passes this filter too, so the expected run is searched for within the
    // list instead of being compared with the whole of it.
    for (const QueueCommand& c : queue.Commands())
        if (c.parameterId == 84 || c.parameterId == 111 || c.parameterId == kPerformDraw)
            trailCommands.emplace_back(c.parameterId, c.object);
    // Trail a comes first because it was registered first, although its fade time of 2.0 is later
    // than b's 0.5.
    const std::vector<std::pair<std::int32_t, const GraphicsObject*>> expected = {
        {84, &red}, {111, &late}, {kPerformDraw, &DrawCommand::Instance()}, {84, &blue}, {111, &early}, {kPerformDraw, &DrawCommand::Instance()}};
    ASSERT_GE(trailCommands.size(), expected.size());
    EXPECT_TRUE(std::search(trailCommands.begin(), trailCommands.end(), expected.begin(), expected.end()) != trailCommands.end());
    // The queue is declared after the draw calls and is therefore destroyed before them, so they
    // leave it here while it still exists. The casts give the list one common pointer type.
    for (DrawCall* d : {static_cast<DrawCall*>(&a), static_cast<DrawCall*>(&b), static_cast<DrawCall*>(&between)})
        d->RemoveFromQueue(queue);
}

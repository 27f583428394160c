/*
 * Checks the world draw calls against fixed expectations. The first test reads what construction
 * leaves behind: chain names, vertex sizes, draw order and the linked list of parameter bindings.
 * The second wraps composed fragment chains in program entries, selects and deselects them on a
 * null device and reads the render states back. The device keeps its states between steps, so
 * starting values are set before a program is selected.
 */
#include "platform/device/null_device.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "renderer/world_draw_calls.h"

#include <gtest/gtest.h>

#include <bit>

using namespace Renderer;
using namespace Renderer::DrawCalls;

namespace
{
    // Follows the linked list and keeps its order, so callers check sequence as well as content.
    // The filter is the whole range 55 to 73, ends included: 61 is dropped, 80 stays.
    std::vector<int> OwnIds(const DrawCall& call)
    {
        std::vector<int> ids;
        // The light slots every draw call has (55, 61, 67, 73) are left out.
        for (const GraphicsObjectProvider* r = call.Bindings(); r; r = r->next)
            if (r->parameterId < 55 || r->parameterId > 73)
                ids.push_back(r->parameterId);
        return ids;
    }

    std::uint32_t State(const Platform::NullDevice& device, std::uint32_t state) { return device.State().renderStates[state]; }
}

TEST(WorldDrawCalls, RecordsChainsAndVertexFormats)
{
    const WaterDrawCall ocean(false), deep(true);
    EXPECT_EQ(ocean.BaseChain().name, "water_ocean");
    EXPECT_EQ(deep.BaseChain().name, "water_deep_ocean");
    EXPECT_EQ(OwnIds(ocean), (std::vector<int>{0, 80, 81, 82, 97}));
    EXPECT_EQ(GetDeclVertexSize(*ocean.BaseChain().vertexDeclaration, 0), 48u);
    EXPECT_EQ(ocean.DrawOrder(), 1);

    const TileMeshDrawCall tile;
    EXPECT_EQ(tile.BaseChain().name, "terrain");
    EXPECT_EQ(OwnIds(tile), (std::vector<int>{0, 80, 81, 82, 97, 100}));

    // An ASSERT, because with fewer than six chains the loop below would index past the end.
    ASSERT_EQ(ParticleChains().size(), 6u);
    const char* names[] = {"normal_particle_camera_facing", "rotation_locked_particle_camera_facing", "normal_particle_xylocked",
                           "rotation_locked_particle_xylocked", "normal_particle_zlocked", "rotation_locked_particle_zlocked"};
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(ParticleChains()[i]->name, names[i]);
        // Odd indices are the rotation locked chains, whose vertices take 12 bytes more: index 2
        // expects 36, index 3 expects 48.
        EXPECT_EQ(GetDeclVertexSize(*ParticleChains()[i]->vertexDeclaration, 0), i % 2 ? 48u : 36u);
    }
    const ParticleDrawCall particle(*ParticleChains()[3]);
    EXPECT_EQ(OwnIds(particle), (std::vector<int>{0, 80, 81, 82, 141}));
    for (const GraphicsObjectProvider* r = particle.Bindings(); r; r = r->next)
    {
        // The id comparison above has already shown that both records are in the list; without it
        // this loop would pass with neither present.
        if (r->parameterId == 141 || r->parameterId == 82)
        {
            EXPECT_TRUE(r->perInstance) << r->parameterId;
        }
    }

    const DecalDrawCall decal;
    EXPECT_EQ(OwnIds(decal), (std::vector<int>{0, 80, 81}));
    EXPECT_EQ(GetDeclVertexSize(*decal.BaseChain().vertexDeclaration, 0), 60u);
    EXPECT_EQ(decal.DrawOrder(), 0) << "decals come first in their pass";

    GrassDisturbanceEffect grass;
    EXPECT_EQ(grass.chain->name, "grass");
    std::vector<std::pair<int, bool>> records;
    for (const GraphicsObjectProvider* r = grass.bindings; r; r = r->next)
        records.emplace_back(r->parameterId, r->perInstance);
    EXPECT_EQ(records, (std::vector<std::pair<int, bool>>{{129, false}, {130, false}, {131, false}, {132, false}}));
}

// What the queue does when it switches to a draw call's program and away from it.
TEST(WorldDrawCalls, ParticleDepthWritesAndDecalStatesAcrossProgramSwitches)
{
    Platform::NullDevice device{{64, 64, Platform::PixelFormat::A8R8G8B8, true}};
    const ParticleDrawCall particle(*ParticleChains()[0]);
    for (const int variant : {1, 5})
    {
        ShaderProgramEntry entry(particle.ComposeFragmentChain());
        entry.variant = variant;
        DrawState state;
        state.device = &device;
        device.SetRenderState(Platform::kRsZWriteEnable, 1);
        DrawContext::SelectProgram(state, entry);
        // Depth writes start at 1, so variant 1 must leave them alone while variant 5 must turn
        // them off.
        EXPECT_EQ(State(device, Platform::kRsZWriteEnable), variant == 1 ? 1u : 0u) << "variant " << variant;
        DrawContext::DeselectProgram(state);
        EXPECT_EQ(State(device, Platform::kRsZWriteEnable), 1u);
    }

    const DecalDrawCall decal;
    ShaderProgramEntry entry(decal.ComposeFragmentChain());
    entry.variant = 5;
    DrawState state;
    state.device = &device;
    device.SetRenderState(Platform::kRsZWriteEnable, 1);
    // Clockwise differs from both values expected later, none while selected and counter-clockwise
    // afterwards, so neither check can pass on a leftover value.
    device.SetRenderState(Platform::kRsCullMode, Platform::kCullClockwise);
    DrawContext::SelectProgram(state, entry);
    EXPECT_EQ(State(device, Platform::kRsZWriteEnable), 0u);
    EXPECT_EQ(State(device, Platform::kRsCullMode), Platform::kCullNone);
    // Render states are read as 32-bit integers, so the float bias is compared by its bit pattern.
    EXPECT_EQ(State(device, Platform::kRsDepthBias), std::bit_cast<std::uint32_t>(-5e-06f));
    DrawContext::DeselectProgram(state);
    // Cull mode goes to a fixed value, not back to the clockwise one set before; depth writes do
    // return to their earlier value.
    EXPECT_EQ(State(device, Platform::kRsCullMode), Platform::kCullCounterClockwise);
    EXPECT_EQ(State(device, Platform::kRsDepthBias), 0u);
    EXPECT_EQ(State(device, Platform::kRsZWriteEnable), 1u) << "z writing as it was";
    // Runs again with depth writes off beforehand: a deselect that simply wrote 1 would pass the
    // check above but fail here.
    device.SetRenderState(Platform::kRsZWriteEnable, 0);
    DrawState next;
    next.device = &device;
    DrawContext::SelectProgram(next, entry);
    DrawContext::DeselectProgram(next);
    EXPECT_EQ(State(device, Platform::kRsZWriteEnable), 0u);
}

/*
 * Checks how live particles become quads: their draw order, the bytes written to the shared vertex
 * ring, the draw call chosen for a template, and the view edges a particle camera reports. The
 * early tests build particle arrays by hand and pass them, with an order list, straight to the
 * geometry or the sort. The later ones create a whole effect set from template text, step it with
 * Update and then apply the emitter's vertex source to fill the buffer. Geometry is shared by
 * name, so what one test leaves in it can reach the next.
 */
#include "animation/particles/particle_effect.h"
#include "animation/particles/particle_camera.h"
#include "particle_test_support.h"
#include "renderer/camera.h"
#include "renderer/draw_call.h"
#include "tests/fixtures/allocations/allocation_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using Animation::Particle;
using Animation::ParticleGeometry;
using ParticleTests::TemplateText;

namespace
{
    // Each particle gets its own x and colour, so written bytes can be traced back to it. The
    // index only touches the low 16 bits of the colour for counts up to 65536, leaving alpha and
    // red alone. Clearing free matters, because a default-constructed particle counts as a free
    // slot and would be skipped.
    std::vector<Particle> LiveParticles(std::size_t count)
    {
        std::vector<Particle> particles(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            particles[i].free = 0;
            particles[i].position = {float(i), 0, 0};
            particles[i].size = 2.0f;
            particles[i].rotation = 0.5f;
            particles[i].stretch = 3.0f;
            particles[i].velocity = {1, 2, 3};
            particles[i].colour = 0x80FF0000u + std::uint32_t(i);
        }
        return particles;
    }

    std::vector<std::uint16_t> Order(std::size_t count)
    {
        std::vector<std::uint16_t> order(count);
        for (std::size_t i = 0; i < count; ++i)
            order[i] = std::uint16_t(i);
        return order;
    }

    // Copies the bytes out, since reading byte storage through a float pointer would break the
    // aliasing rules. The caller must keep offset + 4 inside the buffer.
    float FloatAt(const std::uint8_t* bytes, std::size_t offset)
    {
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    }

    // Members are destroyed in reverse order, so the device is built first and goes last. A test's
    // local geometry and effect sets are released before either member, while the device still
    // exists.
    struct GeometryTest : testing::Test
    {
        ParticleTests::DeviceScope device;
        ParticleTests::TextFiles files;
    };
}

TEST_F(GeometryTest, SharedBuffersAreSizedForAThousandQuads)
{
    const auto plain = ParticleGeometry::Acquire(ParticleGeometry::kPlainName);
    const auto locked = ParticleGeometry::Acquire(ParticleGeometry::kRotationLockedName);
    EXPECT_EQ(ParticleGeometry::Acquire(ParticleGeometry::kPlainName).Get(), plain.Get()) << "one geometry per name";
    ASSERT_TRUE(plain->IndexBuffer() && plain->VertexBuffer());
    // 1024 quads of 6 two-byte indices make 12288 bytes. At 4 vertices a quad, 4096 vertices of 36
    // bytes make 147456, and the rotation-locked layout's 48 bytes make 196608. The 12 extra bytes
    // match the size of a velocity of three floats.
    EXPECT_EQ(plain->IndexBuffer()->GetLength(), 12288u);
    EXPECT_EQ(plain->IndexBuffer(), ParticleGeometry::Acquire(ParticleGeometry::kPlainName)->IndexBuffer());
    EXPECT_EQ(plain->VertexBuffer()->GetLength(), 147456u);
    EXPECT_EQ(locked->VertexBuffer()->GetLength(), 196608u);
    EXPECT_NE(plain->VertexBuffer()->GetUsage() & Platform::kUsageDynamic, 0u);
    const std::uint8_t* indices = plain->IndexBuffer()->Data();
    // Samples the first two quads and the last. Quad 1023 starts at vertex 4092 and reaches 4095,
    // the last vertex in the buffer; its triangles are 4092, 4093, 4094 and 4093, 4095, 4094.
    for (std::uint32_t quad : {0u, 1u, 1023u})
    {
        const std::uint16_t a = std::uint16_t(quad * 4);
        const std::uint16_t expected[6] = {a, std::uint16_t(a + 1), std::uint16_t(a + 2), std::uint16_t(a + 1), std::uint16_t(a + 3), std::uint16_t(a + 2)};
        EXPECT_EQ(std::memcmp(indices + quad * 12, expected, 12), 0) << "quad " << quad;
    }

    // A device reset makes a new vertex buffer and keeps the index buffer.
    const auto oldVertices = plain->VertexBuffer();
    const auto oldIndices = plain->IndexBuffer();
    Resource::GetDeviceResourceManager().OnDeviceLost();
    EXPECT_FALSE(plain->VertexBuffer());
    Resource::GetDeviceResourceManager().OnDeviceReset(device.device);
    EXPECT_TRUE(plain->VertexBuffer());
    EXPECT_NE(plain->VertexBuffer(), oldVertices);
    EXPECT_EQ(plain->IndexBuffer(), oldIndices);
}

TEST_F(GeometryTest, EmittersAppendToTheRingAndStartOverWhenFull)
{
    auto geometry = ParticleGeometry::Acquire(ParticleGeometry::kPlainName);
    const auto particles = LiveParticles(400);
    auto order = Order(400);
    struct Expected
    {
        std::uint32_t offsetQuads, flags;
    };
    // Each fill takes 400 of the 1024 quads. The second starts at quad 400, byte 57600, and
    // promises not to overwrite what is already there. A third would end at quad 1200, so it
    // starts over at 0, and discarding lets the driver supply fresh memory while earlier draws may
    // still read the old.
    for (const Expected& e : {Expected{0, Platform::kLockDiscard}, Expected{400, Platform::kLockNoOverwrite}, Expected{0, Platform::kLockDiscard}})
    {
        const auto fill = geometry->FillVertices(particles, order, {0, 0, 0}, false, Renderer::Identity());
        EXPECT_EQ(fill.vertexCount, 1600u);
        EXPECT_EQ(fill.byteOffset, e.offsetQuads * 4 * 36);
        EXPECT_EQ(geometry->LastLock().offset, e.offsetQuads * 4 * 36);
        EXPECT_EQ(geometry->LastLock().length, 400u * 4 * 36);
        EXPECT_EQ(geometry->LastLock().flags, e.flags);
    }

    // The vertices: position, corner, size, rotation, stretch, colour.
    const std::uint8_t* v = geometry->VertexBuffer()->Data() + 4 * 36;
    // The last fill went back to offset 0, so the second particle begins one quad in, at 4 x 36 =
    // 144 bytes. Its x is 1 and its colour ends in 1.
    EXPECT_EQ(FloatAt(v, 0), 1.0f) << "the second particle's first corner";
    EXPECT_EQ(FloatAt(v, 12), 0.0f);
    EXPECT_EQ(FloatAt(v + 36, 12), 1.0f) << "corner (1, 0)";
    EXPECT_EQ(FloatAt(v + 72, 16), 1.0f) << "corner (0, 1)";
    EXPECT_EQ(FloatAt(v, 20), 2.0f);
    EXPECT_EQ(FloatAt(v, 24), 0.5f);
    EXPECT_EQ(FloatAt(v, 28), 3.0f);
    std::uint32_t colour;
    std::memcpy(&colour, v + 32, 4);
    EXPECT_EQ(colour, 0x80FF0001u);

    // No live particle: nothing is locked.
    std::vector<Particle> none(10);
    auto noneOrder = Order(10);
    const std::uint64_t locks = geometry->LockCount();
    EXPECT_EQ(geometry->FillVertices(none, noneOrder, {0, 0, 0}, true, Renderer::Identity()).vertexCount, 0u);
    EXPECT_EQ(geometry->LockCount(), locks);
}

TEST_F(GeometryTest, MoreParticlesThanTheBuffersHoldDrawTheFirstThousand)
{
    auto geometry = ParticleGeometry::Acquire(ParticleGeometry::kRotationLockedName);
    auto particles = LiveParticles(1025);
    auto order = Order(1025);
    const auto fill = geometry->FillVertices(particles, order, {0, 0, 0}, false, Renderer::Translation(5, 5, 5));
    EXPECT_EQ(fill.vertexCount, 4096u);
    // 1024 of the 1025 particles fill the buffer exactly, so the lock must run from 0 to its end.
    // The one left over is dropped; its quad would lie past the end of both buffers.
    EXPECT_EQ(geometry->LastLock().offset + geometry->LastLock().length, geometry->VertexBuffer()->GetLength());
    // The velocity is turned by the draw transform as a direction: no translation.
    const std::uint8_t* v = geometry->VertexBuffer()->Data();
    // The velocity starts at byte 32 in this layout. Turned as a direction, (1, 2, 3) is unchanged
    // by the translation; treated as a point it would read 6 and 8 in these two checks.
    EXPECT_EQ(FloatAt(v, 32), 1.0f);
    EXPECT_EQ(FloatAt(v, 40), 3.0f);
}

TEST_F(GeometryTest, SortingIsBackToFrontAndSkipsFreeSlots)
{
    std::vector<Particle> particles = LiveParticles(5);
    particles[2].free = 1;
    auto order = Order(5);
    Animation::SortBackToFront(particles, order, {10, 0, 0});
    EXPECT_EQ(order, (std::vector<std::uint16_t>{0, 1, 2, 3, 4})) << "the farthest (from x = 10) first; the free entry keeps its place";
    // From x = -10 the distances grow with the index, so the live entries reverse around the free
    // one, which stays in the middle.
    Animation::SortBackToFront(particles, order, {-10, 0, 0});
    EXPECT_EQ(order, (std::vector<std::uint16_t>{4, 3, 2, 1, 0}));
}

// The rule as stated: passes of neighbour swaps over the live entries until one swaps nothing.
// The sort must reach the same order, also with equal distances (kept in order), free slots and
// distances that are not numbers (nothing ever crosses them), from orders far from sorted.
TEST_F(GeometryTest, SortingReachesTheOrderOfNeighbourSwapPasses)
{
    // The slow reference that the real sort is held to. previous is the last live entry met, with
    // order.size() meaning none yet, so live entries are compared across free slots without moving
    // those slots.
    const auto passes = [](const std::vector<Particle>& particles, std::vector<std::uint16_t>& order, const Renderer::Vector3& camera) {
        const auto distance = [&](std::uint16_t i) {
            const auto& p = particles[i].position;
            return (p[0] - camera[0]) * (p[0] - camera[0]) + (p[1] - camera[1]) * (p[1] - camera[1]) + (p[2] - camera[2]) * (p[2] - camera[2]);
        };
        for (bool swapped = true; swapped;)
        {
            swapped = false;
            std::size_t previous = order.size();
            for (std::size_t i = 0; i < order.size(); ++i)
            {
                if (particles[order[i]].free)
                    continue;
                // The comparison is strict for two reasons. Equal distances do not swap, which
                // keeps their order and lets the passes end. A comparison with NaN is false, so
                // such an entry stays put and stops others from passing it.
                if (previous != order.size() && distance(order[i]) > distance(order[previous]))
                {
                    std::swap(order[i], order[previous]);
                    swapped = true;
                }
                previous = i;
            }
        }
    };
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    Animation::DrawOrderScratch scratch;
    for (int round = 0; round < 40; ++round)
    {
        std::vector<Particle> particles = LiveParticles(300);
        for (auto& p : particles)
        {
            // Few distinct places, so that many distances are equal.
            p.position = {float(next() % 7), float(next() % 5), 0.0f};
            p.free = next() % 5 == 0 ? 1 : 0;
        }
        if (round % 4 == 1)
            particles[next() % 300].position[0] = std::nanf("");
        std::vector<std::uint16_t> order = Order(300);
        for (std::size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[next() % i]);
        // Both sorts must start from the same shuffled order, because ties and NaN entries make
        // the result depend on it.
        std::vector<std::uint16_t> expected = order;
        // Coordinates are small whole numbers, so squared distances are exact and ties are true
        // ties: seen from (3, 2, 3), the places (2, 2) and (4, 2) both give 10.
        const Renderer::Vector3 camera{float(next() % 9) - 1.0f, float(next() % 9) - 1.0f, 3.0f};
        passes(particles, expected, camera);
        Animation::SortBackToFront(particles, order, camera, scratch);
        ASSERT_EQ(order, expected) << "round " << round;
    }
}

TEST_F(GeometryTest, DrawCallsFollowTheTemplate)
{
    const std::wstring material = files.Add(L"p.mat", L"Version 3");
    struct Case
    {
        const wchar_t* optional;
        std::uint8_t variant;
        bool sorts;
        const wchar_t* geometry;
        int chain;
    };
    const Case cases[] = {
        {L"blend_type AlphaTest", 3, false, L"pvg", 0},
        {L"", 5, true, L"pvg", 0},
        {L"blend_type AdditiveBlend face_type XYLock", 7, false, L"pvg", 2},
        {L"blend_type Multiplicitive rotation_locked 1 stretch 1 1 1 1 1 1 1 stretch_variance 0 face_type ZLock", 6, false, L"vpvg", 5},
        {L"blend_type Subtractive rotation_locked 1 stretch 1 1 1 1 1 1 1 stretch_variance 0", 8, false, L"vpvg", 1},
    };
    for (const Case& c : cases)
    {
        TemplateText text;
        text.material = material;
        text.optional = c.optional;
        auto set = Animation::ParticleEffectSet::Create(ParticleTests::MakeEffect({text}), {{0, 0, 0}, {0, 0, 1}}, nullptr);
        auto& emitter = *set->Emitters()[0];
        auto drawCall = emitter.CreateDrawCall();
        ASSERT_TRUE(drawCall);
        EXPECT_EQ(drawCall->Variant(), c.variant) << std::string(c.optional, c.optional + std::wcslen(c.optional));
        EXPECT_EQ(emitter.Sorts(), c.sorts);
        EXPECT_EQ(emitter.Geometry()->Path(), c.geometry);
        // Compared by address: the draw call must refer to the shared chain itself, not to an
        // equal copy. The two buffer objects checked next belong to the emitter, so it has to
        // outlive its draw calls.
        EXPECT_EQ(&drawCall->BaseChain(), Renderer::DrawCalls::ParticleChains()[std::size_t(c.chain)]);
        EXPECT_EQ(drawCall->vertexBuffer.object, &emitter.VertexSource());
        EXPECT_EQ(drawCall->indexBuffer.object, &emitter.IndexRange());
    }

    // Without a material an emitter simulates but draws nothing.
    TemplateText bare;
    bare.rate = L"is_infinite 1 particles_per_second 10 10 10 10 10 10 10";
    auto set = Animation::ParticleEffectSet::Create(ParticleTests::MakeEffect({bare}), {{0, 0, 0}, {0, 0, 1}}, nullptr);
    set->Update({{0, 0, 0}, {0, 0, 1}}, Renderer::Identity(), 0.5f);
    EXPECT_GT(set->Emitters()[0]->LiveCount(), 0u);
    EXPECT_FALSE(set->Emitters()[0]->CreateDrawCall());
    std::vector<std::unique_ptr<Renderer::DrawCall>> list;
    set->AddToScene(list, {0, 0, 0, 1, 1, 1}, nullptr);
    EXPECT_TRUE(list.empty());
}

TEST_F(GeometryTest, TheVertexSourceFillsWhenApplied)
{
    TemplateText text;
    text.material = files.Add(L"q.mat", L"Version 3");
    text.rate = L"is_infinite 1 particles_per_second 10 10 10 10 10 10 10";
    auto set = Animation::ParticleEffectSet::Create(ParticleTests::MakeEffect({text}), {{0, 0, 0}, {0, 0, 1}}, nullptr);
    // 0.35 s at 10 a second leaves 3 live particles, hence 3 x 4 = 12 vertices and 3 x 2 = 6
    // triangles.
    set->Update({{0, 0, 0}, {0, 0, 1}}, Renderer::Identity(), 0.35f);
    const auto& emitter = *set->Emitters()[0];
    Renderer::DrawState state;
    state.device = &device.device;
    state.stride = 36;
    emitter.VertexSource().Apply(state, 81);
    EXPECT_EQ(state.vertexCount, 12u);
    emitter.IndexRange().Apply(state, 80);
    EXPECT_EQ(state.primitiveCount, 6u);
}

// A sorted emitter's draws from its first frame to its steady count, the camera circling it: each
// frame's live count is a new high until the pool is full, and none of them may take memory.
TEST_F(GeometryTest, ASortedEmitterDrawsFromEmptyToFullWithoutAllocating)
{
    TemplateText text;
    text.material = files.Add(L"s.mat", L"Version 3");
    // A pool of 12,002, larger than any other test's, so the shared geometry has not already
    // grown its room for it.
    text.rate = L"is_infinite 1 particles_per_second 6000 6000 6000 6000 6000 6000 6000";
    // Two seconds at 6000 a second keep about 12000 particles alive, which the pool just covers.
    // The 75 frames last 2.5 s, half a second beyond the first deaths, so both the growth and the
    // steady state are measured.
    text.life = 2.0f;
    text.cone = 0.5f;
    text.along = L"50 40 30 20 10 5 0";
    // Built once out here, so that the loop does not have to build a list of points for each frame
    // inside the counted region.
    const std::vector<Renderer::Vector3> points{{0, 0, 0}, {0, 0, 1}};
    auto set = Animation::ParticleEffectSet::Create(ParticleTests::MakeEffect({text}), points, nullptr);
    auto& emitter = *set->Emitters()[0];
    ASSERT_TRUE(emitter.CreateDrawCall() && emitter.Sorts());
    ASSERT_EQ(emitter.Particles().size(), 12002u);

    Renderer::DrawState state;
    state.device = &device.device;
    std::uint32_t mostLive = 0, drawnAtMost = 0;
    const std::uint64_t allocations = TestAllocations::CountAllocations([&] {
        for (int frame = 0; frame < 75; ++frame)
        {
            set->Update(points, Renderer::Identity(), 1.0f / 30.0f);
            const float angle = float(frame) * 0.3f;
            state.cameraPosition = {500.0f * std::cos(angle), 500.0f * std::sin(angle), 300.0f};
            emitter.VertexSource().Apply(state, 81);
            mostLive = std::max(mostLive, emitter.LiveCount());
            drawnAtMost = std::max(drawnAtMost, state.vertexCount);
        }
    });
    EXPECT_GT(mostLive, 11000u) << "the run reaches the pool's steady count";
    EXPECT_EQ(drawnAtMost, 4096u) << "the buffers' 1,024 quads are drawn";
    if (TestAllocations::CanCountAllocations())
    {
        EXPECT_EQ(allocations, 0u);
    }
}

TEST(CameraParticleView, GivesTwoOppositeEdgesFromNearToFar)
{
    Renderer::Camera camera({0, 0, 0});
    camera.SetViewport(600, 800);
    camera.Update({100, 200, 0}, {0, 500, -800}, 0.0f);
    const auto points = Animation::CameraParticleView(camera).FrustumPlanePoints();
    const Renderer::Vector3 eye = camera.Eye();
    const auto distance = [&](const Renderer::Vector3& p) {
        const float x = p[0] - eye[0], y = p[1] - eye[1], z = p[2] - eye[2];
        return std::sqrt(x * x + y * y + z * z);
    };
    EXPECT_LT(distance(points[0]), distance(points[1])) << "A on the near plane, B on the far one";
    EXPECT_LT(distance(points[2]), distance(points[3])) << "C near, D far";
    EXPECT_NEAR(distance(points[0]), distance(points[2]), 1e-2f * distance(points[0])) << "the two edges mirror each other";
    // Without this check, two copies of a single edge would pass the three checks above.
    EXPECT_GT(std::fabs(points[0][0] - points[2][0]) + std::fabs(points[0][1] - points[2][1]), 1.0f) << "on opposite sides of the view";
}

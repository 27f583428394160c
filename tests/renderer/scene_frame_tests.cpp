/*
 * Checks one rendered frame against a null device by watching it from inside. Each box draw call
 * carries a probe among its bindings, and the probe copies the device's render states into a
 * shared list when the frame applies it. One frame is repeated until its shader programs are
 * ready, then run once more with a command log attached, so the log and the list describe a single
 * settled frame. The list gives the order and states of the draws, and the log gives the hook,
 * clear and draw records around them.
 */
#include "scene_test_support.h"

#include "platform/device/null_device.h"
#include "renderer/camera.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "shader_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Renderer;
using namespace SceneTest;

namespace
{
    // The states a draw is made with, read when its binding is applied just before the draw.
    struct Snapshot
    {
        const DrawCall* drawCall;
        std::uint32_t zWrite, blend, source, destination, operation, alphaTest, reference, srgb;
    };

    // A binding that sets nothing: applying it only takes a snapshot. Both members are references,
    // so the output list and the owner pointer must outlive it.
    class Probe final : public GraphicsObject
    {
    public:
        Probe(std::vector<Snapshot>& out, const DrawCall*& owner) : m_out(out), m_owner(owner) {}
        void Apply(DrawState& state, std::uint32_t) const override
        {
            using namespace Platform;
            const auto& rs = state.device->State().renderStates;
            // The values fill Snapshot by position, so this order must match its field order.
            m_out.push_back({m_owner, rs[kRsZWriteEnable], rs[kRsAlphaBlendEnable], rs[kRsSrcBlend], rs[kRsDestBlend], rs[kRsBlendOp],
                             rs[kRsAlphaTestEnable], rs[kRsAlphaRef], rs[kRsSrgbWriteEnable]});
        }

    private:
        std::vector<Snapshot>& m_out;
        const DrawCall*& m_owner;
    };

    class BoxDrawCall final : public DrawCall
    {
    public:
        // The probe is bound to the pointer self, not to its value, so it sees the address the
        // body stores there. Declaring self before probe means it is already initialised when the
        // reference is taken.
        BoxDrawCall(std::vector<Snapshot>& out, Platform::GraphicsDevice& device) : DrawCall(FixedChain()), probe(out, self)
        {
            self = this;
            // Room for 36 two-byte indices, 72 bytes, and below for 8 vertices of 48 bytes.
            // Neither buffer is filled, as the test looks at states and not at pixels.
            device.CreateIndexBuffer(36 * 2, 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indices.buffer);
            device.CreateVertexBuffer(8 * 48, 0, 0, Platform::Pool::Managed, vertices.buffer);
            indices.indexCount = 36;
            indices.primitiveCount = 12;
            vertices.vertexCount = 8;
            indexRecord.object = &indices;
            vertexRecord.object = &vertices;
            probeRecord.object = &probe;
            world.value = Identity();
            worldRecord.object = &world;
            LinkBinding(worldRecord);
            LinkBinding(indexRecord);
            LinkBinding(vertexRecord);
            LinkBinding(probeRecord);
        }
        // The grid lists entries by address, so the entry has to leave it before this object's
        // memory goes.
        ~BoxDrawCall() override { gridEntry.Remove(); }
        const DrawCall* self = nullptr;
        Probe probe;
        IndexBufferObject indices;
        StreamSourceObject vertices;
        MatrixObject world;
        WorldTransformLink worldRecord{82, true};
        GraphicsObjectLink indexRecord{80, false}, vertexRecord{81, false}, probeRecord{84, true};
    };

    // As the frame callback runs it: inside a scene.
    void Frame(RenderSystem& rs, Platform::GraphicsDevice& device)
    {
        device.BeginScene();
        rs.RenderFrame(0.016f);
        device.EndScene();
    }

    // The frame with a shadow-map step that only marks where it runs (the lights fill it).
    class MarkedFrame final : public SceneFrame
    {
    public:
        // Null while the programs are still compiling, so only the frame under test leaves a mark.
        std::vector<Platform::CommandRecord>* log = nullptr;
        void DrawShadowMaps(Platform::GraphicsDevice& device, const DisplaySettings&) override
        {
            if (log)
                log->push_back({"shadow-map hook"});
            // Leaves sRGB writes off on purpose: the later check for 1 at every draw then passes
            // only if the frame turns them on after this step.
            device.SetRenderState(Platform::kRsSrgbWriteEnable, 0);
        }
    };
}

// The frame on the null device: the shadow-map hook, the clear, sRGB writes on, then passes 1 to
// 8 with their render states, never pass 0 or (without post-processing) pass 9, then the default
// state set.
TEST(SceneFrame, DrawsTheCamerasPassesInOrderWithTheirStates)
{
    Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
    auto reader = pack.Open();
    ShaderLibrary::Options options = ShaderTest::WithPack(reader.get());
    auto parts = std::make_unique<MarkedFrame>();
    // Taken before the pointer is moved into the render system, which then owns the object; moving
    // a unique_ptr does not move what it points to.
    MarkedFrame& frame = *parts;
    RenderSystem rs(std::move(parts), std::make_unique<ShaderLibrary>(std::move(options)));
    rs.GetShaderLibrary().LoadFragmentFiles();
    Platform::NullDevice device{{320, 240, Platform::PixelFormat::A8R8G8B8, true}};
    ASSERT_EQ(rs.OnDeviceCreated(device), Platform::kOk);
    ASSERT_EQ(rs.OnDeviceReset(device), Platform::kOk);

    std::vector<Snapshot> draws;
    TestContent content;
    std::vector<std::unique_ptr<BoxDrawCall>> boxes;
    // Deliberately out of order, so the ascending order expected below cannot come from the order
    // of insertion.
    const std::uint8_t variants[] = {8, 0, 3, 9, 1, 5};
    for (const std::uint8_t variant : variants)
    {
        boxes.push_back(std::make_unique<BoxDrawCall>(draws, device));
        boxes.back()->SetVariant(variant);
        // The size already counts the new box, so x runs from 110 to 160 and the boxes, 5 wide, do
        // not overlap.
        const float x = 100.0f + 10.0f * float(boxes.size());
        boxes.back()->gridEntry.bounds = {x, 100, 0, x + 5, 105, 5};
        content.drawCalls.push_back(boxes.back().get());
    }
    Camera camera({120, 100, 0});
    camera.SetViewport(240, 320);
    camera.Update({120, 100, 0}, {0, -400, 600}, 0.0f);
    Scene& scene = rs.GetScene();
    scene.SetContent(&content);
    scene.SetCamera(&camera);
    // All six are queued, passes 0 and 9 included, so their absence from the draws is the frame's
    // choice and not a result of culling.
    ASSERT_EQ(camera.queue.Items().size(), 6u);

    // Programs are made on first use and compile in the background.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends at four draws, at the time limit, or once nothing is pending and something was drawn. A
    // program that never becomes usable therefore fails the count below instead of hanging the
    // test.
    do
    {
        draws.clear();
        Frame(rs, device);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (rs.FrameDrawCount() < 4 && (rs.GetShaderLibrary().PendingCount() > 0 || rs.FrameDrawCount() == 0) &&
             std::chrono::steady_clock::now() < until);

    std::vector<Platform::CommandRecord> log;
    device.SetCommandLog(&log);
    // Hook and device write to the same list, which is what makes their relative order visible.
    frame.log = &log;
    draws.clear();
    Frame(rs, device);
    device.SetCommandLog(nullptr);
    EXPECT_EQ(rs.FrameDrawCount(), 4u) << "passes 1, 3, 5 and 8; not 0 or 9";
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].text, "shadow-map hook");
    EXPECT_EQ(log[1].text.rfind("clear 7 00000000 1 0", 0), 0u) << log[1].text;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const Platform::CommandRecord& r) { return r.text.rfind("draw", 0) == 0; }), 4);

    using namespace Platform;
    ASSERT_EQ(draws.size(), 4u);
    // A zero source or operation means that value is not compared. Pass 3 has blending off yet
    // still names its factors, so those are checked too.
    const struct
    {
        std::uint8_t variant;
        std::uint32_t zWrite, blend, source, destination, operation, alphaTest, reference;
    } expected[] = {
        {1, 1, 0, 0, 0, 0, 0, 0},
        {3, 1, 0, kBlendOne, kBlendInvSrcAlpha, 0, 1, 128},
        {5, 1, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 1, 1},
        {8, 0, 1, kBlendSrcAlpha, kBlendOne, kBlendOpRevSubtract, 1, 1},
    };
    for (std::size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const Snapshot& s = draws[i];
        EXPECT_EQ(s.drawCall->Variant(), expected[i].variant);
        EXPECT_EQ(s.srgb, 1u);
        EXPECT_EQ(s.zWrite, expected[i].zWrite);
        EXPECT_EQ(s.blend, expected[i].blend);
        EXPECT_EQ(s.alphaTest, expected[i].alphaTest);
        if (expected[i].source)
        {
            EXPECT_EQ(s.source, expected[i].source);
            EXPECT_EQ(s.destination, expected[i].destination);
        }
        if (expected[i].operation)
        {
            EXPECT_EQ(s.operation, expected[i].operation);
        }
        // The reference is compared only where the alpha test is on; pass 1 leaves it unchecked.
        if (expected[i].alphaTest)
        {
            EXPECT_EQ(s.reference, expected[i].reference);
        }
    }
    // Pass 8 drew last with depth writes 0, destination kBlendOne and kBlendOpRevSubtract, so the
    // values below can only hold if the states were set again after it.
    const auto& after = device.State().renderStates;
    EXPECT_EQ(after[kRsZWriteEnable], 1u);
    EXPECT_EQ(after[kRsAlphaBlendEnable], 1u);
    EXPECT_EQ(after[kRsSrcBlend], kBlendSrcAlpha);
    EXPECT_EQ(after[kRsDestBlend], kBlendInvSrcAlpha);
    EXPECT_EQ(after[kRsBlendOp], kBlendOpAdd);
    EXPECT_EQ(after[kRsAlphaRef], 1u) << "the default state set closes the frame";

    // Without a camera the frame stops after the shaders are delivered.
    scene.SetCamera(nullptr);
    // The hook still points at this log, so an empty log rules out the shadow-map step as well as
    // the clear and the draws.
    log.clear();
    device.SetCommandLog(&log);
    Frame(rs, device);
    device.SetCommandLog(nullptr);
    EXPECT_TRUE(log.empty());
    // The content is a local declared after the render system and is destroyed before it, so the
    // scene must let go of it first. The device goes before the render system too, hence the two
    // calls that follow.
    scene.SetContent(nullptr);
    rs.OnDeviceLost();
    rs.OnDeviceDestroyed();
}

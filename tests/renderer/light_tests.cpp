// The three kinds of light (projections, influence, views, descriptions) and the lit frame on the
// null device: shadow maps first, the scene captured, shimmer and composition after, the lights'
// shadow maps taken back; device life and the settings switched at run time.

#include "post_processing_test_support.h"
#include "scene_test_support.h"

#include "platform/device/null_device.h"
#include "renderer/camera.h"
#include "renderer/light_kinds.h"
#include "platform/shader/shader_compiler.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/scene.h"
#include "renderer/shader_library.h"
#include "renderer/standard_chains.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <thread>

using namespace Renderer;
using namespace SceneTest;

namespace
{
    std::array<float, 3> Clip(const Vector3& p, const Matrix4& m)
    {
        const auto h = Transform(p, 1.0f, m);
        return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    }

    bool Inside(const std::array<float, 3>& c, float slack = 1e-4f)
    {
        return c[0] >= -1 - slack && c[0] <= 1 + slack && c[1] >= -1 - slack && c[1] <= 1 + slack && c[2] >= -slack && c[2] <= 1 + slack;
    }
}

TEST(Lights, SpotConeFromItsHalfAngleAndRange)
{
    const float half = 0.4f;
    SpotLight spot({100, 50, -200}, {0, 0, 2}, {1, 0.5f, 0.25f}, 300.0f, 0.3f, half, false);
    EXPECT_FALSE(spot.shadowQueue) << "no shadows, no queue";
    EXPECT_EQ(spot.Kind(), Light::kSpot);
    EXPECT_FLOAT_EQ(spot.positionData.value[3], std::cos(0.3f));
    EXPECT_FLOAT_EQ(spot.directionData.value[2], 1.0f) << "the direction is normalised";
    EXPECT_FLOAT_EQ(spot.directionData.value[3], std::cos(half));
    EXPECT_FLOAT_EQ(spot.colourData.value[3], 300.0f);
    // On the axis: the centre of the map, depth 0 at the near plane (1) and 1 at the range.
    const auto nearPoint = Clip({100, 50, -199}, spot.matrices.value), farPoint = Clip({100, 50, 100}, spot.matrices.value);
    EXPECT_NEAR(nearPoint[0], 0.0f, 1e-5f);
    EXPECT_NEAR(nearPoint[2], 0.0f, 1e-4f);
    EXPECT_NEAR(farPoint[2], 1.0f, 1e-5f);
    // The cone's edge: a point at the half angle off the axis lies on the circle the square map's
    // sides touch (aspect 1), whichever way the up vector turned the map about the axis.
    const float d = 150.0f, off = d * std::tan(half);
    for (const Vector3 p : {Vector3{100 + off, 50, -200 + d}, Vector3{100, 50 - off, -200 + d}})
    {
        const auto edge = Clip(p, spot.matrices.value);
        EXPECT_NEAR(std::hypot(edge[0], edge[1]), 1.0f, 1e-4f);
    }
    EXPECT_GT(std::hypot(Clip({100 + off * 1.1f, 50, -200 + d}, spot.matrices.value)[0], Clip({100 + off * 1.1f, 50, -200 + d}, spot.matrices.value)[1]), 1.05f);
    // Its bounds are the frustum's box: the range ahead; across, the far square, whose up vector
    // ((1, 1, 0) x d) x d turns it by 45 degrees about the z axis.
    EXPECT_NEAR(spot.gridEntry.bounds.maxZ, 100.0f, 1e-2f);
    EXPECT_NEAR(spot.gridEntry.bounds.maxX - spot.gridEntry.bounds.minX, 2 * 300.0f * std::tan(half) * std::sqrt(2.0f), 0.5f);

    // Moved while filed in no grid: matrices and bounds follow, no grid is touched.
    spot.UpdateProjection({0, 0, 0}, {1, 0, 0}, {1, 1, 1}, 100.0f, 0.1f, 0.2f);
    EXPECT_EQ(spot.gridEntry.grid, nullptr);
    EXPECT_NEAR(spot.gridEntry.bounds.maxX, 100.0f, 1e-2f);
    EXPECT_NEAR(Clip({50, 0, 0}, spot.matrices.value)[0], 0.0f, 1e-5f);
    // A direction along (1, 1, 0) takes the other reference for its up vector and stays finite.
    spot.UpdateProjection({0, 0, 0}, {1, 1, 0}, {1, 1, 1}, 100.0f, 0.1f, 0.2f);
    EXPECT_TRUE(IsFinite(spot.matrices.value));
    // Influence: range minus the distance to the box's centre.
    EXPECT_FLOAT_EQ(spot.Influence({29, 39, -1, 31, 41, 1}), 100.0f - 50.0f);
}

TEST(Lights, PointInfluenceFallsBelowZeroBeyondTheRadius)
{
    PointLight point({10, 20, 30}, {1, 1, 1}, 50.0f, false);
    EXPECT_EQ(point.Kind(), Light::kPoint);
    EXPECT_EQ(point.positionData.value, (std::array<float, 4>{10, 20, 30, -1}));
    EXPECT_EQ(point.directionData.value, (std::array<float, 4>{0, 0, 1, -1}));
    EXPECT_FLOAT_EQ(point.Influence({10, 20, 60, 10, 20, 60}), 20.0f);
    EXPECT_LT(point.Influence({10, 20, 90, 10, 20, 90}), 0.0f);
    point.Update({0, 0, 0}, 5.0f);
    EXPECT_FLOAT_EQ(point.gridEntry.bounds.maxX, 5.0f);
    EXPECT_FLOAT_EQ(point.colourData.value[3], 5.0f);
    DirectionalLight sun(false, {1, 1, 1}, {0, 1, 1}, 1, 0, 100);
    EXPECT_TRUE(std::isinf(sun.Influence({0, 0, 0, 1, 1, 1})));
}

TEST(Lights, DirectionalProjectionFitsTheCameraSliceAndReachesBackToTheLight)
{
    Camera camera({0, 0, 0});
    camera.SetViewport(600, 800);
    camera.Update({0, 0, 0}, {0, -400, -600}, 0.0f);
    Frustum frustum;
    Frustum::FromMatrix(Multiply(camera.view, camera.projection), frustum);
    ASSERT_TRUE(frustum.IsFinite());
    const float extension = 500.0f;
    for (const Vector3 direction : {Vector3{0.3f, 0.4f, 0.8f}, Vector3{0, 0, 1}, Vector3{0, 0, -1}, Vector3{1, 0, 0}})
    {
        SCOPED_TRACE(direction[0] * 100 + direction[1] * 10 + direction[2]);
        DirectionalLight sun(true, {1, 1, 1}, direction, 0.9f, 0.2f, extension);
        sun.UpdateShadowProjection(frustum);
        const Matrix4& m = sun.matrices.value;
        ASSERT_TRUE(IsFinite(m));
        // The eight slice points land inside the map.
        float nearestZ = 1.0f;
        for (int edge = 0; edge < 4; ++edge)
            for (const float f : {0.9f, 0.2f})
            {
                const Vector3& n = frustum.corners[std::size_t(edge * 2)];
                const Vector3& fa = frustum.corners[std::size_t(edge * 2 + 1)];
                const Vector3 p{fa[0] + (n[0] - fa[0]) * f, fa[1] + (n[1] - fa[1]) * f, fa[2] + (n[2] - fa[2]) * f};
                const auto c = Clip(p, m);
                EXPECT_TRUE(Inside(c, 1e-3f)) << c[0] << " " << c[1] << " " << c[2];
                nearestZ = std::fmin(nearestZ, c[2]);
            }
        // Casters up to the extension towards the light still fall in front of the slice.
        const Vector3 d = Normalize(direction);
        const Vector3& n0 = frustum.corners[0];
        const Vector3& f0 = frustum.corners[1];
        const Vector3 p{f0[0] + (n0[0] - f0[0]) * 0.9f, f0[1] + (n0[1] - f0[1]) * 0.9f, f0[2] + (n0[2] - f0[2]) * 0.9f};
        const auto c = Clip(p, m);
        const auto caster = Clip({p[0] - d[0] * (extension * 0.9f), p[1] - d[1] * (extension * 0.9f), p[2] - d[2] * (extension * 0.9f)}, m);
        EXPECT_GE(caster[2], -1e-4f);
        EXPECT_LT(caster[2], c[2]) << "closer to the light, smaller depth";
        EXPECT_GT(nearestZ, 0.0f) << "the extension lies before the slice";
    }
    // No finite point: the unit box (extended towards the light) is used instead.
    Frustum broken = frustum;
    for (Vector3& corner : broken.corners)
        corner = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f};
    DirectionalLight sun(true, {1, 1, 1}, {0, 0, 1}, 0.9f, 0.2f, 4.0f);
    sun.UpdateShadowProjection(broken);
    ASSERT_TRUE(IsFinite(sun.matrices.value));
    const auto lo = Clip({0, 0, -4}, sun.matrices.value), hi = Clip({1, 1, 1}, sun.matrices.value);
    EXPECT_NEAR(lo[0], -1.0f, 1e-5f);
    EXPECT_NEAR(lo[1], -1.0f, 1e-5f);
    EXPECT_NEAR(lo[2], 0.0f, 1e-5f);
    EXPECT_NEAR(hi[0], 1.0f, 1e-5f);
    EXPECT_NEAR(hi[1], 1.0f, 1e-5f);
    EXPECT_NEAR(hi[2], 1.0f, 1e-5f);
}

TEST(Lights, DescriptionsMakeAndMoveSpotAndPointLights)
{
    const Matrix4 world = Multiply(Scaling(2, 2, 2), Translation(10, 0, 0));
    LightDescription spotDescription;
    spotDescription.spot = true;
    spotDescription.position = {1, 2, 3};
    spotDescription.direction = {0, 1, 0};
    spotDescription.colour = {0.5f, 0.25f, 1.0f};
    spotDescription.range = 80.0f;
    spotDescription.angleA = 0.2f;
    spotDescription.halfAngle = 0.5f;
    spotDescription.castsShadows = true;
    auto light = CreateLightFromDescription(spotDescription, world);
    auto* spot = dynamic_cast<SpotLight*>(light.get());
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->position, (Vector3{12, 4, 6}));
    EXPECT_FLOAT_EQ(spot->directionData.value[1], 1.0f);
    EXPECT_TRUE(spot->shadowQueue);
    EXPECT_EQ(&spot->Chain(), &ShadowedSpotLightChain());
    spotDescription.position = {0, 0, 0};
    UpdateLightFromDescription(spotDescription, world, *spot);
    EXPECT_EQ(spot->position, (Vector3{10, 0, 0}));

    LightDescription pointDescription;
    pointDescription.range = 30.0f;
    auto made = CreateLightFromDescription(pointDescription, world);
    auto* point = dynamic_cast<PointLight*>(made.get());
    ASSERT_TRUE(point);
    EXPECT_EQ(&point->Chain(), &PointLightChain());
    EXPECT_FLOAT_EQ(point->radius, 30.0f);
    pointDescription.range = 40.0f;
    pointDescription.colour = {0, 1, 0};
    UpdateLightFromDescription(pointDescription, world, *point);
    EXPECT_FLOAT_EQ(point->colourData.value[3], 40.0f);
    EXPECT_FLOAT_EQ(point->colourData.value[1], 1.0f);
}

namespace
{
    class Box final : public DrawCall
    {
    public:
        Box(Platform::GraphicsDevice& device, const BoundingBox& bounds, std::uint8_t variant) : DrawCall(FixedChain())
        {
            device.CreateIndexBuffer(36 * 2, 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indices.buffer);
            device.CreateVertexBuffer(8 * 48, 0, 0, Platform::Pool::Managed, vertices.buffer);
            indices.indexCount = 36;
            indices.primitiveCount = 12;
            vertices.vertexCount = 8;
            indexRecord.object = &indices;
            vertexRecord.object = &vertices;
            world.value = Identity();
            worldRecord.object = &world;
            LinkBinding(worldRecord);
            LinkBinding(indexRecord);
            LinkBinding(vertexRecord);
            gridEntry.bounds = bounds;
            SetVariant(variant);
        }
        ~Box() override { gridEntry.Remove(); }
        // Before the box is filed anywhere.
        void Link(GraphicsObjectLink& record) { LinkBinding(record); }
        IndexBufferObject indices;
        StreamSourceObject vertices;
        MatrixObject world;
        WorldTransformLink worldRecord{82, true};
        GraphicsObjectLink indexRecord{80, false}, vertexRecord{81, false};
    };

    struct LitScene
    {
        PostProcessingTest::CurrentContent content;
        Platform::NullDevice device{{320, 240, Platform::PixelFormat::A8R8G8B8, true}};
        std::unique_ptr<RenderSystem> rs;
        LitSceneFrame* frame = nullptr;
        TestContent sceneContent;
        std::vector<std::unique_ptr<Box>> boxes;
        Camera camera{{500, 500, 0}};

        explicit LitScene(const DisplaySettings& settings, std::vector<Fixtures::PackEntry> entries = PostProcessingTest::ContentEntries(),
                          std::unique_ptr<ShaderCompilerBackend> compiler = nullptr)
            : content(std::move(entries))
        {
            ShaderLibrary::Options options;
            options.pack = content.reader.get();
            // Another compiler's code must not come back from the cache the fake one filled.
            if (compiler)
                options.cacheFolder = "";
            options.compiler = compiler ? std::move(compiler) : std::make_unique<ShaderTest::FakeCompiler>();
            auto parts = std::make_unique<LitSceneFrame>();
            frame = parts.get();
            rs = std::make_unique<RenderSystem>(std::move(parts), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            rs->ApplyDisplaySettings(settings);
            camera.SetViewport(240, 320);
            camera.Update({500, 500, 0}, {0, -400, -600}, 0.0f);
        }
        ~LitScene()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetDirectionalLight(nullptr);
            rs->GetScene().SetContent(nullptr);
            boxes.clear();
            if (rs->GetDevice())
            {
                rs->OnDeviceLost();
                rs->OnDeviceDestroyed();
            }
        }
        void Add(float x, float y, std::uint8_t variant)
        {
            boxes.push_back(std::make_unique<Box>(device, BoundingBox{x - 10, y - 10, -20, x + 10, y + 10, 0}, variant));
            sceneContent.drawCalls.push_back(boxes.back().get());
        }
        void Frame()
        {
            device.BeginScene();
            rs->RenderFrame(0.016f);
            device.EndScene();
        }
        // Frames until the programs the scene needs have compiled.
        void WarmUp(std::uint64_t draws)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            do
            {
                Frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } while ((rs->FrameDrawCount() < draws || rs->GetShaderLibrary().PendingCount() > 0) && std::chrono::steady_clock::now() < until);
        }
    };

    // The frame's log reduced to its steps: clears with their area, draws with their target and
    // whether they are screen quads; repeats of a step merged.
    std::vector<std::string> Steps(const std::vector<Platform::CommandRecord>& log)
    {
        std::vector<std::string> steps;
        std::string target = "?", fvf;
        for (const auto& record : log)
        {
            const std::string& t = record.text;
            std::string step;
            if (t.rfind("clear", 0) == 0)
            {
                const std::size_t open = t.find('[');
                step = "clear " + t.substr(6, 1) + " " + t.substr(open);
            }
            else if (t.rfind("draw", 0) == 0)
            {
                const std::size_t at = t.find(" target=");
                if (at != std::string::npos)
                    target = t.substr(at + 8, t.find(' ', at + 8) - at - 8);
                const std::size_t f = t.find(" fvf=");
                if (f != std::string::npos)
                    fvf = t.substr(f + 5, t.find(' ', f + 5) - f - 5);
                step = "draw " + target + (fvf == "104" ? " quad" : " mesh");
            }
            else if (t.rfind("stretch", 0) == 0)
                step = "stretch";
            else
                continue;
            if (steps.empty() || steps.back() != step)
                steps.push_back(step);
        }
        return steps;
    }
}

// With variance shadows, blur and post-processing: the shadow map is drawn and blurred first, then
// the scene into its capture, the shimmer pass into its own, and the composition (bright pass and
// bloom blur at a quarter size, composite into the back buffer); the light holds its shadow map
// only during the frame.
TEST(LitFrame, ShadowsCapturesAndCompositionInTheFramesOrder)
{
    DisplaySettings settings;
    settings.shadowType = 2;
    settings.blurShadows = true;
    settings.postProcessing = true;
    DirectionalLight sun(true, {1, 1, 1}, {0.2f, 0.3f, 0.9f}, 1.0f, 0.0f, 300.0f);
    LitScene s(settings);
    ASSERT_EQ(s.rs->OnDeviceCreated(s.device), Platform::kOk);
    ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
    ASSERT_TRUE(s.frame->HasPostProcessing());
    ASSERT_TRUE(s.frame->shadowMaps.Texture(3));
    EXPECT_EQ(s.frame->shadowMaps.Texture(3)->GetFormat(), Platform::PixelFormat::G32R32F);
    EXPECT_EQ(s.rs->TileMappingBinding().texture, s.frame->tileMapping.GetTexture());
    for (int i = 0; i < 3; ++i)
        s.Add(480.0f + 20.0f * float(i), 500.0f, kOpaque);
    s.Add(520.0f, 520.0f, kShimmer);
    Scene& scene = s.rs->GetScene();
    scene.SetContent(&s.sceneContent);
    scene.SetCamera(&s.camera);
    scene.SetDirectionalLight(&sun);
    s.WarmUp(4);
    EXPECT_GT(sun.shadowQueue->Items().size(), 0u) << "the boxes cast shadows";

    // Step 1 fits the projection before anything is drawn: a moved camera moves it.
    const Matrix4 before = sun.matrices.value;
    s.camera.Update({600, 500, 0}, {0, -400, -600}, 0.0f);
    std::vector<Platform::CommandRecord> log;
    s.device.SetCommandLog(&log);
    s.Frame();
    s.device.SetCommandLog(nullptr);
    EXPECT_NE(sun.matrices.value, before);
    const std::vector<std::string> expected = {
        "clear 3 [0 0 1024 1024]",  // shadow map 3
        "draw 1024x1024/115 mesh",  // its casters
        "draw 1024x1024/115 quad",  // blurred at the end of the maps
        "clear 7 [0 0 320 240]",    // the scene capture
        "draw 320x240/21 mesh",     // passes 1 to 8, then pass 9 into the shimmer capture
        "clear 1 [0 0 320 240]",
        "draw 320x240/21 mesh",
        "draw 80x60/21 quad",       // bright pass and bloom blur
        "draw 320x240/21 quad",     // the composite into the back buffer
    };
    EXPECT_EQ(Steps(log), expected);
    EXPECT_EQ(s.device.State().renderTargets[0], s.device.GetBackBuffer());
    EXPECT_FALSE(sun.shadowMap.texture) << "taken back after the frame";
    EXPECT_EQ(sun.shadowMap.sampler.filter, 2) << "linear for variance maps";

    // Run-time switches: basic shadows make R32F maps without a blur; post-processing off draws
    // into the cleared back buffer and skips the shimmer pass.
    settings.shadowType = 1;
    settings.postProcessing = false;
    s.rs->ApplyDisplaySettings(settings);
    EXPECT_EQ(s.frame->shadowMaps.Texture(3)->GetFormat(), Platform::PixelFormat::R32F);
    EXPECT_FALSE(s.frame->shadowMaps.blur.Loaded());
    EXPECT_FALSE(s.frame->HasPostProcessing());
    s.WarmUp(3);
    // The camera moves on, and the sun's map with it (a map in which nothing moved is kept).
    s.camera.Update({600, 505, 0}, {0, -400, -600}, 0.0f);
    log.clear();
    s.device.SetCommandLog(&log);
    s.Frame();
    s.device.SetCommandLog(nullptr);
    const std::vector<std::string> plain = {"clear 3 [0 0 1024 1024]", "draw 1024x1024/114 mesh", "clear 7 [0 0 320 240]", "draw 320x240/21 mesh"};
    EXPECT_EQ(Steps(log), plain);
    EXPECT_EQ(s.rs->FrameDrawCount(), 6u) << "three casters and three boxes; no shimmer without post-processing";

    // And back: variance with blur, post-processing on.
    settings.shadowType = 2;
    settings.postProcessing = true;
    s.rs->ApplyDisplaySettings(settings);
    EXPECT_TRUE(s.frame->shadowMaps.blur.Ready());
    EXPECT_TRUE(s.frame->HasPostProcessing());

    // A loss releases the targets and textures; destruction the effects and the devices.
    s.rs->OnDeviceLost();
    EXPECT_FALSE(s.frame->HasPostProcessing());
    EXPECT_FALSE(s.frame->shadowMaps.Texture(0));
    EXPECT_TRUE(s.frame->postProcessing.GetEffect()) << "the effect outlives a loss";
    ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
    EXPECT_TRUE(s.frame->HasPostProcessing());
    s.rs->OnDeviceLost();
    s.rs->OnDeviceDestroyed();
    EXPECT_FALSE(s.frame->postProcessing.GetEffect());
    EXPECT_FALSE(s.frame->shadowMaps.blur.Loaded());
    EXPECT_EQ(s.frame->tileMapping.Device(), nullptr);
    EXPECT_FALSE(s.rs->TileMappingBinding().texture);
}

// A directional light and five shadow-casting spot lights: three local lights take slots 0 to 2,
// the directional light slot 3, each with its map and the point filter of basic shadows.
TEST(LitFrame, ThreeLocalShadowsBesideTheDirectionalOne)
{
    DisplaySettings settings;
    settings.shadowType = 1;
    settings.postProcessing = false;
    DirectionalLight sun(true, {1, 1, 1}, {0, 0, 1}, 1.0f, 0.0f, 300.0f);
    std::vector<std::unique_ptr<SpotLight>> spots;
    for (int i = 0; i < 5; ++i)
        spots.push_back(std::make_unique<SpotLight>(Vector3{490.0f + 5.0f * float(i), 500, -200}, Vector3{0, 0, 1}, Colour3{1, 1, 1}, 400.0f, 0.2f,
                                                    0.5f, true));
    PointLight unshadowed({500, 500, -50}, {1, 1, 1}, 100.0f, false);
    LitScene s(settings);
    ASSERT_EQ(s.rs->OnDeviceCreated(s.device), Platform::kOk);
    ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
    s.Add(500, 500, kOpaque);
    Scene& scene = s.rs->GetScene();
    scene.SetContent(&s.sceneContent);
    for (auto& spot : spots)
        scene.AddLight(*spot);
    scene.AddLight(unshadowed);
    scene.SetCamera(&s.camera);
    scene.SetDirectionalLight(&sun);
    s.WarmUp(1);
    s.device.BeginScene();
    s.frame->DrawShadowMaps(s.device, s.rs->GetSettings());
    const auto lights = s.frame->ShadowLights();
    ASSERT_EQ(lights.size(), 4u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(lights[std::size_t(i)].second, i);
        EXPECT_NE(dynamic_cast<SpotLight*>(lights[std::size_t(i)].first), nullptr);
    }
    EXPECT_EQ(lights[3], std::make_pair(static_cast<Light*>(&sun), 3));
    for (const auto& [light, slot] : lights)
    {
        EXPECT_EQ(light->shadowMap.texture, s.frame->shadowMaps.Texture(slot));
        EXPECT_EQ(light->shadowMap.sampler.filter, 1);
        EXPECT_NE(light, &unshadowed);
    }
    EXPECT_FALSE(unshadowed.shadowQueue);
    s.device.EndScene();
    scene.SetCamera(nullptr);
    for (auto& spot : spots)
        scene.RemoveLight(*spot);
    scene.RemoveLight(unshadowed);
}

namespace
{
    // Counts its applications in shadow-map passes and in the camera's passes.
    class CountingObject final : public GraphicsObject
    {
    public:
        void Apply(DrawState& state, std::uint32_t) const override { ++(state.shadowPass ? shadow : lit); }
        mutable int shadow = 0;
        mutable int lit = 0;
    };
}

// Shadow casters are drawn depth only. Half the boxes are lit by a point light and half not, so
// their lit programs differ (two runs in every queue) while their shadow-map program is one: that
// program is selected once for the sun's map, and a binding every box shares is set once; a
// binding the shadow program does not read (the texture) is never set while the map is drawn.
TEST(LitFrame, ShadowCastersSetOnlyWhatTheShadowProgramReadsAndChanges)
{
    DisplaySettings settings;
    settings.shadowType = 1;
    settings.postProcessing = false;
    DirectionalLight sun(true, {1, 1, 1}, {0.2f, 0.3f, 0.9f}, 1.0f, 0.0f, 300.0f);
    PointLight lamp({440, 500, -30}, {1, 1, 1}, 60.0f, false);
    LitScene s(settings);
    ASSERT_EQ(s.rs->OnDeviceCreated(s.device), Platform::kOk);
    ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
    CountingObject sceneWide, shared, texture;
    std::vector<std::unique_ptr<GraphicsObjectLink>> records;
    for (int i = 0; i < 6; ++i)
    {
        s.Add(440.0f + 25.0f * float(i), 500.0f, kOpaque);
        for (const auto& [id, object] : {std::pair{144, &shared}, std::pair{1, &texture}})
        {
            records.push_back(std::make_unique<GraphicsObjectLink>(id, false));
            records.back()->object = object;
            s.boxes.back()->Link(*records.back());
        }
    }
    Scene& scene = s.rs->GetScene();
    scene.AddBinding(97, sceneWide);
    scene.SetContent(&s.sceneContent);
    scene.AddLight(lamp);
    scene.SetCamera(&s.camera);
    scene.SetDirectionalLight(&sun);
    s.WarmUp(12);
    ASSERT_EQ(s.rs->FrameDrawCount(), 12u) << "six casters and six boxes";
    std::set<std::uint32_t> litPrograms;
    for (const QueueItem& item : s.camera.queue.Items())
        litPrograms.insert(item.litKey);
    ASSERT_EQ(litPrograms.size(), 2u) << "lit by the lamp or not";
    ASSERT_GT(lamp.visibleDrawCalls, 0);

    for (CountingObject* o : {&sceneWide, &shared, &texture})
        o->shadow = o->lit = 0;
    s.Frame();
    EXPECT_EQ(sceneWide.shadow, 1) << "one program selected for the map";
    EXPECT_EQ(shared.shadow, 1) << "set once, then the same for every caster";
    EXPECT_EQ(texture.shadow, 0) << "not read by the shadow program";
    EXPECT_EQ(sceneWide.lit, 2) << "the camera's passes select each lit program";
    EXPECT_GT(texture.lit, 0);
    scene.SetCamera(nullptr);
    scene.RemoveLight(lamp);
    scene.RemoveBinding(97, sceneWide);
}

namespace
{
    // Draws into targets of the given size in a command log.
    std::size_t DrawsInto(const std::vector<Platform::CommandRecord>& log, const std::string& size)
    {
        std::size_t draws = 0;
        std::string target;
        for (const auto& record : log)
        {
            const std::string& t = record.text;
            if (t.rfind("draw", 0) != 0)
                continue;
            const std::size_t at = t.find(" target=");
            if (at != std::string::npos)
                target = t.substr(at + 8, t.find(' ', at + 8) - at - 8);
            draws += target.rfind(size + "/", 0) == 0 ? 1 : 0;
        }
        return draws;
    }
}

// Video memory runs out while the shadow maps are made again for a new setting: slots 0 and 1 get
// their maps, slot 2 and the directional light's slot 3 none. Those two lights draw nothing (their
// casters would land in slot 1's map) and read the open map, which passes every shadow test.
TEST(LitFrame, ALightWithoutItsShadowMapDrawsNothingAndCastsNoShadow)
{
    DisplaySettings settings;
    settings.shadowType = 2;
    settings.blurShadows = false;
    settings.postProcessing = false;
    DirectionalLight sun(true, {1, 1, 1}, {0, 0, 1}, 1.0f, 0.0f, 300.0f);
    std::vector<std::unique_ptr<SpotLight>> spots;
    for (int i = 0; i < 3; ++i)
        spots.push_back(std::make_unique<SpotLight>(Vector3{490.0f + 5.0f * float(i), 500, -200}, Vector3{0, 0, 1}, Colour3{1, 1, 1}, 400.0f, 0.2f,
                                                    0.5f, true));
    LitScene s(settings);
    ASSERT_EQ(s.rs->OnDeviceCreated(s.device), Platform::kOk);
    ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
    s.Add(500, 500, kOpaque);
    Scene& scene = s.rs->GetScene();
    scene.SetContent(&s.sceneContent);
    for (auto& spot : spots)
        scene.AddLight(*spot);
    scene.SetCamera(&s.camera);
    scene.SetDirectionalLight(&sun);
    s.WarmUp(1);
    // The box's vertices are written, so that every map holding it is drawn again (a map in which
    // nothing moved is kept).
    void* vertices = nullptr;
    ASSERT_EQ(s.boxes[0]->vertices.buffer->Lock(0, 0, &vertices, 0), Platform::kOk);
    s.boxes[0]->vertices.buffer->Unlock();
    std::vector<Platform::CommandRecord> log;
    s.device.SetCommandLog(&log);
    s.Frame();
    s.device.SetCommandLog(nullptr);
    EXPECT_EQ(DrawsInto(log, "1024x1024"), 4u) << "each light's map has the box";

    // Blurred maps are asked for; two maps, each a texture and a depth surface, are made, then video
    // memory is full (and the blur's target is not made either).
    settings.blurShadows = true;
    Platform::LimitDefaultPoolCreations(s.device, 4);
    s.rs->ApplyDisplaySettings(settings);
    Platform::LimitDefaultPoolCreations(s.device, std::nullopt);
    ASSERT_TRUE(s.frame->shadowMaps.Texture(1));
    ASSERT_FALSE(s.frame->shadowMaps.Texture(2));
    ASSERT_FALSE(s.frame->shadowMaps.Texture(3));
    ASSERT_TRUE(s.frame->shadowMaps.OpenMap());
    Platform::Image open;
    ASSERT_EQ(s.device.ReadSurface(s.frame->shadowMaps.OpenMap()->GetSurfaceLevel(0), open), Platform::kOk);
    EXPECT_EQ(open.pixels.at(0), 0xFFFFFFFFu) << "depth 1 and its square: nothing stands in front";

    log.clear();
    s.device.SetCommandLog(&log);
    s.Frame();
    s.device.SetCommandLog(nullptr);
    EXPECT_EQ(DrawsInto(log, "1024x1024"), 2u) << "only the two lights with maps draw casters";

    s.device.BeginScene();
    s.frame->DrawShadowMaps(s.device, s.rs->GetSettings());
    const auto lights = s.frame->ShadowLights();
    ASSERT_EQ(lights.size(), 4u);
    for (const auto& [light, slot] : lights)
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(light->shadowMap.texture, slot < 2 ? s.frame->shadowMaps.Texture(slot) : s.frame->shadowMaps.OpenMap());
    }
    EXPECT_EQ(s.device.State().renderTargets[0], s.device.GetBackBuffer()) << "the frame's target is back";
    s.device.EndScene();
    scene.SetCamera(nullptr);
    for (auto& spot : spots)
        scene.RemoveLight(*spot);
}

namespace
{
    // Shaders with real constant tables, shared by every request: the shadow-map programs (told
    // apart by the fragment they end on) read the world and shadow view-projection matrices, the
    // lit ones the world and view-projection matrices.
    class ReadingCompiler final : public ShaderCompilerBackend
    {
    public:
        ReadingCompiler()
        {
            const std::string lit =
                "float4x4 world_transform; float4x4 view_projection_transform;\n"
                "void V(float3 p : POSITION, out float4 o : POSITION, out float2 d : TEXCOORD7) {\n"
                "  o = mul(mul(float4(p, 1), world_transform), view_projection_transform); d = o.zw; }\n"
                "void P(float2 d : TEXCOORD7, out float4 c : COLOR0) { c = float4(d.x, d.y, 1, 1); }\n";
            const std::string shadow =
                "float4x4 world_transform; float4x4 shadow_map_view_projection;\n"
                "void V(float3 p : POSITION, out float4 o : POSITION, out float2 d : TEXCOORD7) {\n"
                "  o = mul(mul(float4(p, 1), world_transform), shadow_map_view_projection); d = o.zw; }\n"
                "void P(float2 d : TEXCOORD7, out float4 c : COLOR0) { float z = d.x / d.y; c = float4(z, z * z, 0, 1); }\n";
            for (const auto& [source, shaders] : {std::pair{&lit, &m_lit}, std::pair{&shadow, &m_shadow}})
            {
                std::string errors;
                if (Platform::CompileShader(*source, "V", "vs_3_0", shaders->first, errors) < 0 ||
                    Platform::CompileShader(*source, "P", "ps_3_0", shaders->second, errors) < 0)
                    error += errors;
            }
        }
        Platform::HResult Compile(const std::string& source, const std::string&, const ShaderMacros&, const std::string& profile,
                                  std::vector<std::uint8_t>& code, std::string&) override
        {
            code.assign(profile.begin(), profile.end());
            const bool shadowProgram = source.find("shadow_map_projection") != std::string::npos || source.find("shadow_map_output") != std::string::npos;
            code.push_back(shadowProgram ? 's' : 'l');
            return Platform::kOk;
        }
        bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) override
        {
            if (code.empty())
                return false;
            const auto& shaders = code.back() == 's' ? m_shadow : m_lit;
            out = code[0] == 'p' ? shaders.second : shaders.first;
            return true;
        }
        std::string error;

    private:
        std::pair<Platform::CompiledShader, Platform::CompiledShader> m_lit, m_shadow;
    };
}

// A map in which nothing moved is kept: not cleared, drawn or blurred again, and still given to its
// light. Anything that changes what the map would hold draws it anew: a caster moved in place (no
// queue sees that), a caster gone from the light's view, the light's projection following the
// camera, the targets made again after a loss.
TEST(LitFrame, AStillShadowMapIsKeptAndDrawnAgainWhenAnythingInItMoves)
{
    DisplaySettings settings;
    settings.shadowType = 2;
    settings.blurShadows = true;
    settings.postProcessing = false;
    DirectionalLight sun(true, {1, 1, 1}, {0.2f, 0.3f, 0.9f}, 1.0f, 0.0f, 300.0f);
    auto compiler = std::make_unique<ReadingCompiler>();
    ASSERT_EQ(compiler->error, "");
    LitScene s(settings, PostProcessingTest::ContentEntries(), std::move(compiler));
    ASSERT_EQ(s.rs->OnDeviceCreated(s.device), Platform::kOk);
    ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
    for (int i = 0; i < 3; ++i)
        s.Add(470.0f + 30.0f * float(i), 500.0f, kOpaque);
    Scene& scene = s.rs->GetScene();
    scene.SetContent(&s.sceneContent);
    scene.SetCamera(&s.camera);
    scene.SetDirectionalLight(&sun);
    s.WarmUp(3);
    // The frame that first finds the programs ready draws the map and learns its casters.
    s.Frame();
    s.Frame();
    ASSERT_EQ(s.rs->FrameDrawCount(), 3u) << "the boxes; the map is kept already";
    ASSERT_EQ(s.frame->MapsDrawn(), 0);

    // Draws into the maps (casters and blur) and clears of them in one frame.
    const auto frame = [&] {
        std::vector<Platform::CommandRecord> log;
        s.device.SetCommandLog(&log);
        s.Frame();
        s.device.SetCommandLog(nullptr);
        std::size_t clears = 0;
        for (const auto& record : log)
            clears += record.text.rfind("clear", 0) == 0 && record.text.find("1024 1024]") != std::string::npos ? 1 : 0;
        return std::pair{DrawsInto(log, "1024x1024"), clears};
    };
    frame();
    const struct
    {
        const char* change;
        std::function<void()> make;
        bool drawn;
    } steps[] = {
        {"nothing", [] {}, false},
        {"a caster moved in place", [&] { s.boxes[1]->world.value[12] += 4.0f; }, true},
        {"nothing again", [] {}, false},
        {"a caster's vertices written", [&] {
             void* data = nullptr;
             ASSERT_EQ(s.boxes[2]->vertices.buffer->Lock(0, 0, &data, 0), Platform::kOk);
             s.boxes[2]->vertices.buffer->Unlock();
         }, true},
        {"still", [] {}, false},
        {"a caster out of the scene", [&] { s.boxes[0]->gridEntry.Remove(); }, true},
        {"still after the removal", [] {}, false},
        // A moved projection draws the map without walking its casters (a moving light would pay
        // for the walk every frame), so the frame after it walks them and draws once more; from
        // then on the map is kept.
        {"the camera moved", [&] { s.camera.Update({520, 500, 0}, {0, -400, -600}, 0.0f); }, true},
        {"the casters learnt again", [] {}, true},
        {"still after the move", [] {}, false},
        {"the map given to its light while kept", [&] {
             s.device.BeginScene();
             s.frame->DrawShadowMaps(s.device, s.rs->GetSettings());
             EXPECT_EQ(s.frame->MapsDrawn(), 0);
             EXPECT_EQ(sun.shadowMap.texture, s.frame->shadowMaps.Texture(3));
             s.device.EndScene();
         }, false},
        {"a loss and a reset", [&] {
             s.rs->OnDeviceLost();
             ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
         }, true},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.change);
        step.make();
        const auto [draws, clears] = frame();
        EXPECT_EQ(s.frame->MapsDrawn(), step.drawn ? 1 : 0);
        EXPECT_EQ(clears, step.drawn ? 1u : 0u);
        if (step.drawn)
            EXPECT_GE(draws, 2u) << "the casters, then the blur";
        else
            EXPECT_EQ(draws, 0u);
    }
}

// What a kept map compares its casters by: a caster's picture (its alpha test cuts the shadow) counts
// by its pixels as well as by which texture it is, so one rewritten in place draws the map again.
TEST(LitFrame, ACastersPictureRewrittenInPlaceChangesWhatTheMapIsKeptBy)
{
    Platform::NullDevice device{{64, 64, Platform::PixelFormat::A8R8G8B8, true}};
    std::shared_ptr<Platform::Texture> texture;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, texture), Platform::kOk);
    RawTextureObject picture;
    picture.texture = texture;
    const auto fingerprint = [&] {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        EXPECT_TRUE(RenderSystem::Fingerprint(picture, hash));
        return hash;
    };
    const std::uint64_t before = fingerprint();
    EXPECT_EQ(fingerprint(), before) << "nothing written";
    Platform::LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Platform::kOk);
    static_cast<std::uint8_t*>(locked.bits)[3] = 0;
    ASSERT_EQ(texture->UnlockRect(0), Platform::kOk);
    const std::uint64_t written = fingerprint();
    EXPECT_NE(written, before);
    EXPECT_EQ(fingerprint(), written);
}

// A composite whose pass the device refuses (its pixel shader reads the quad's texture coordinate
// as four components where the vertex shader writes two) leaves the frame's target untouched: the
// captured scene is shown as it is, and the failure is one warning however many frames it lasts.
TEST(LitFrame, AFailedCompositeShowsTheSceneUncomposedAndWarnsOnce)
{
    std::vector<Fixtures::PackEntry> entries = PostProcessingTest::ContentEntries();
    bool replaced = false;
    for (auto& entry : entries)
        if (entry.path == L"Shaders/PostProcessing.fx")
        {
            std::string text(entry.bytes.begin(), entry.bytes.end());
            const std::string from = "float4 PostProcessPS(float2 uv : TEXCOORD0) : COLOR0\n{\n    return float4(Composite(uv), 1);";
            const std::string to = "float4 PostProcessPS(float4 uv : TEXCOORD0) : COLOR0\n{\n    return float4(Composite(uv.xy), 1);";
            const std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, from.size(), to);
            entry.bytes.assign(text.begin(), text.end());
            replaced = true;
        }
    ASSERT_TRUE(replaced);
    DisplaySettings settings;
    settings.postProcessing = true;
    LitScene s(settings, std::move(entries));
    ASSERT_EQ(s.rs->OnDeviceCreated(s.device), Platform::kOk);
    ASSERT_EQ(s.rs->OnDeviceReset(s.device), Platform::kOk);
    ASSERT_TRUE(s.frame->HasPostProcessing());
    s.frame->postProcessing.sceneClearColour = 0xFF336699u;
    s.Add(500, 500, kOpaque);
    Scene& scene = s.rs->GetScene();
    scene.SetContent(&s.sceneContent);
    scene.SetCamera(&s.camera);
    Fixtures::CapturedLog log;
    s.WarmUp(1);
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_EQ(s.device.SetRenderTarget(0, s.device.GetBackBuffer()), Platform::kOk);
        s.device.BeginScene();
        s.device.Clear(Platform::kClearTarget, 0xFF000000u, 1.0f, 0);
        s.device.EndScene();
        s.Frame();
        Platform::Image shown;
        ASSERT_EQ(s.device.ReadBackBuffer(shown), Platform::kOk);
        EXPECT_EQ(shown.pixels.at(shown.pixels.size() / 2), 0xFF336699u) << "the captured scene, not a black frame";
    }
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find(L"Post-processing failed"), std::wstring::npos);
    scene.SetCamera(nullptr);
}

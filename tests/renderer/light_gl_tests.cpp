// Lights on the GL backend (headless, software rasteriser): a white ground with a box on it, lit
// by one light of each kind, and for the directional and spot lights each shadow mode. Ambient
// light is 0 and the surfaces are white, so a lit pixel is the light's diffuse term
//     N . L x colour (x saturate(1 - d / range) x cone for local lights)
// encoded to sRGB, and a pixel in shadow is black (variance maps leave Chebyshev's bound, small
// deep inside a shadow). Where the box's shadow and the spot's cone fall is computed from the
// light's own matrices. Each scene is also compared with a golden image.

#include "gl_scene_shapes.h"
#include "gl_golden.h"
#include "post_processing_test_support.h"

#include "platform/device/gl/gl_device.h"
#include "folder/test_folder.h"
#include "renderer/camera.h"
#include "renderer/draw_call.h"
#include "renderer/environment_settings.h"
#include "renderer/light_kinds.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/scene.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "resource/manager.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace Renderer;
using namespace GlSceneShapes;
using namespace GlGolden;

namespace
{

    constexpr std::uint32_t kW = 200, kH = 150;

    struct LitGlScene
    {
        PostProcessingTest::CurrentContent content;
        std::unique_ptr<Platform::GraphicsDevice> device;
        TestFolder folder;
        std::unique_ptr<RenderSystem> rs;
        LitSceneFrame* frame = nullptr;
        Content sceneContent;
        Camera camera{{0, 0, 0}};
        std::vector<std::unique_ptr<Shape>> shapes;

        LitGlScene(int shadowType, bool blur, bool postProcessing = false, std::unique_ptr<LitSceneFrame> withParts = nullptr)
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
                throw std::runtime_error(error);
            device = Platform::GlDevice::Create(std::move(context), {kW, kH, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!device)
                throw std::runtime_error(error);
            ShaderLibrary::Options options;
            options.pack = content.reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            std::unique_ptr<LitSceneFrame> parts = withParts ? std::move(withParts) : std::make_unique<LitSceneFrame>();
            frame = parts.get();
            rs = std::make_unique<RenderSystem>(std::move(parts), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            DisplaySettings settings;
            settings.reflections = 1;
            settings.shadowType = shadowType;
            settings.blurShadows = blur;
            settings.postProcessing = postProcessing;
            rs->ApplyDisplaySettings(settings);
            if (rs->OnDeviceCreated(*device) < 0 || rs->OnDeviceReset(*device) < 0)
                throw std::runtime_error("the device did not start");
            camera.SetViewport(kH, kW);
            camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
            // A white ground (facing the camera, +z) and a white box standing on it.
            Add(Box({-200, -200, -2}, {200, 200, 0}), {-200, -200, -2, 200, 200, 0});
            Add(Box({-20, -20, 0}, {20, 20, 60}), {-20, -20, 0, 20, 20, 60});
            rs->GetScene().SetContent(&sceneContent);
        }
        ~LitGlScene()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetDirectionalLight(nullptr);
            for (Light* light : std::vector<Light*>(rs->GetScene().Lights().begin(), rs->GetScene().Lights().end()))
                rs->GetScene().RemoveLight(*light);
            rs->GetScene().SetContent(nullptr);
            shapes.clear();
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }
        void Add(const std::pair<std::vector<Vertex>, std::vector<std::uint16_t>>& mesh, const BoundingBox& bounds)
        {
            shapes.push_back(std::make_unique<Shape>(*device, mesh.first, mesh.second, 0xFFFFFFFFu));
            shapes.back()->SetVariant(kOpaque);
            shapes.back()->gridEntry.bounds = bounds;
            sceneContent.drawCalls.push_back(shapes.back().get());
        }
        // Frames until both shapes are drawn with their compiled programs.
        Platform::Image Draw()
        {
            rs->GetScene().SetCamera(&camera);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
            int settled = 0;
            for (;;)
            {
                device->BeginScene();
                rs->RenderFrame(0.016f);
                device->EndScene();
                // A few frames more once everything compiled: shadow programs come after the lit ones.
                if (rs->FrameDrawCount() >= 2 && rs->GetShaderLibrary().PendingCount() == 0)
                    ++settled;
                if (settled >= 3 || std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Platform::Image image;
            device->ReadBackBuffer(image);
            return image;
        }
        std::uint32_t At(const Platform::Image& image, const Vector3& world) const
        {
            const Vector3 p = camera.WorldToScreen(world);
            return image.At(std::uint32_t(p[0]), std::uint32_t(p[1]));
        }
    };

    // A point of the ground (z = 0) straight down the light's map from a point: the shadow-map
    // coordinates (x, y) of the box's top centre, found on the ground by bisection along the
    // light's direction.
    Vector3 GroundUnder(const Vector3& from, const Vector3& direction)
    {
        const float t = -from[2] / direction[2];
        return {from[0] + direction[0] * t, from[1] + direction[1] * t, 0.0f};
    }

    // The far fraction that ends the directional light's slice 900 units past the camera's near
    // plane, so that the map's texels are fine enough for the scene's box.
    float SliceFarFraction()
    {
        Camera camera{{0, 0, 0}};
        camera.SetViewport(kH, kW);
        camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
        Frustum frustum;
        Frustum::FromMatrix(Multiply(camera.view, camera.projection), frustum);
        const Vector3 e{frustum.corners[1][0] - frustum.corners[0][0], frustum.corners[1][1] - frustum.corners[0][1],
                        frustum.corners[1][2] - frustum.corners[0][2]};
        return 1.0f - 900.0f / std::sqrt(Dot(e, e));
    }

    // The lit frame that can also draw its shadow maps as they were drawn before casters had a
    // walk of their own: every caster through the queue walk of the camera's passes, pass by pass.
    class LitPathShadowFrame final : public LitSceneFrame
    {
    public:
        bool litPath = false;
        void DrawShadowMaps(Platform::GraphicsDevice& device, const DisplaySettings& settings) override
        {
            if (!litPath)
            {
                LitSceneFrame::DrawShadowMaps(device, settings);
                return;
            }
            Scene& scene = m_renderSystem->GetScene();
            std::vector<std::pair<Light*, int>> lights;
            scene.CollectShadowLights(lights);
            const CameraBase& camera = *scene.GetCamera();
            const std::array<float, 3> eye{camera.position.value[0], camera.position.value[1], camera.position.value[2]};
            DrawCall& sentinel = SentinelDrawCall();
            ApplyBlendModeRenderStates(device, kOpaque);
            for (const auto& [light, slot] : lights)
            {
                if (!shadowMaps.BeginMap(slot))
                    continue;
                scene.AddBinding(98, light->matrices);
                scene.AddBinding(99, light->positionData);
                std::size_t start = 0;
                for (const int pass : {kShadowOnlyAlphaTest, kOpaque, kAlphaTestWithShadow})
                {
                    sentinel.SetSortKeyForSearch(std::uint16_t((pass << 8) | 0xFF));
                    const std::size_t end = light->shadowQueue->UpperBound(sentinel);
                    if (start != end)
                        m_renderSystem->DrawQueueRange(*light->shadowQueue, start, end, true, eye);
                    start = end;
                }
                scene.RemoveBinding(98, light->matrices);
                scene.RemoveBinding(99, light->positionData);
                light->shadowMap.texture = shadowMaps.Texture(slot);
                light->shadowMap.sampler.filter = settings.shadowType == 2 ? 2 : 1;
            }
            shadowMaps.EndMaps();
        }
    };

    std::string ModeName(int shadowType, bool blur)
    {
        return shadowType == 0 ? "NoShadows" : shadowType == 1 ? "Basic" : blur ? "VarianceBlurred" : "Variance";
    }
}

// The directional light in each shadow mode: the ground in the open is lit by N . L, the ground
// the box hides from the light (by the light's own projection) is dark.
TEST(LightsOnGl, DirectionalLightInEachShadowMode)
{
    // Towards the camera (-y), so that the box's shadow lies in front of it.
    const Vector3 direction = Normalize({0.5f, -0.7f, -1.0f});
    const float farFraction = SliceFarFraction();
    const float nDotL = -direction[2];
    const struct
    {
        int type;
        bool blur;
    } modes[] = {{0, false}, {1, false}, {2, false}, {2, true}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(ModeName(mode.type, mode.blur));
        DirectionalLight sun(mode.type != 0, {1.0f, 0.9f, 0.8f}, direction, 1.0f, farFraction, 200.0f);
        LitGlScene s(mode.type, mode.blur);
        s.rs->GetScene().SetDirectionalLight(&sun);
        const Platform::Image image = s.Draw();
        // The shadow falls where the light's matrices project the box onto the ground: take the
        // box's top centre and the ground point sharing its map coordinates.
        const Vector3 top{0, 0, 60};
        const Vector3 shadowed = GroundUnder({top[0] + direction[0] * 10, top[1] + direction[1] * 10, top[2] + direction[2] * 10}, direction);
        const auto a = Transform(top, 1.0f, sun.matrices.value), b = Transform(shadowed, 1.0f, sun.matrices.value);
        EXPECT_NEAR(a[0] / a[3], b[0] / b[3], 1e-3f) << "the same map texel";
        EXPECT_NEAR(a[1] / a[3], b[1] / b[3], 1e-3f);
        EXPECT_LT(a[2] / a[3], b[2] / b[3]) << "the box's top is nearer the light";
        const Vector3 open{-shadowed[0], -shadowed[1], 0.0f};  // on the lit side of the box
        const std::uint32_t lit = ToArgb(nDotL * 1.0f, nDotL * 0.9f, nDotL * 0.8f);
        EXPECT_TRUE(Near(s.At(image, open), lit, 3)) << "open ground";
        if (mode.type == 0)
        {
            EXPECT_TRUE(Near(s.At(image, shadowed), lit, 3)) << "no shadows";
        }
        else
        {
            EXPECT_LT(s.At(image, shadowed) & 0xFF, 60u) << "in the box's shadow";
        }
        GoldenImage::Expect("LightDirectional" + ModeName(mode.type, mode.blur), image);
    }
}

// The front end's switch from the ship's deck to its hold, with the sample content's settings: the
// one directional light is kept and turned to the hold's sun, so the box's face towards the camera
// (-y) is shaded by the hold's sun (N . L x colour), not the deck's.
TEST(LightsOnGl, TheHoldsSunShadesTheKeptLightAfterTheDecksSun)
{
    const auto load = [](const char* name) {
        const std::string path = std::string(KESTRUNE_CONTENT_DIR) + "/Metadata/EnvironmentSettings/" + name;
        return std::make_unique<EnvironmentSettings>(Utility::ToWideString(path), Resource::Manager::GetGlobal());
    };
    const auto deck = load("login_deck.env"), hold = load("login_hold.env");
    ASSERT_TRUE(deck->directionalLightPresent && hold->directionalLightPresent);
    // The face's expected colour under each sun: the settings' direction and colour x intensity.
    const auto shaded = [](const DirectionalLightSettings& sun) {
        const float a = sun.polarAngle, b = sun.azimuth;
        const Vector3 towardsLight{std::cos(b) * std::sin(a), std::sin(b) * std::sin(a), std::cos(a)};
        const float nDotL = std::fmax(0.0f, -towardsLight[1]);
        return ToArgb(nDotL * sun.red * sun.intensity, nDotL * sun.green * sun.intensity, nDotL * sun.blue * sun.intensity);
    };
    const std::uint32_t onDeck = shaded(deck->directionalLight), inHold = shaded(hold->directionalLight);
    ASSERT_FALSE(Near(onDeck, inHold, 10)) << "the two suns shade the face differently";

    LitGlScene s(0, false);
    Scene& scene = s.rs->GetScene();
    std::unique_ptr<DirectionalLight> sun;
    const Vector3 face{0, -20, 30};
    ApplyDirectionalLight(deck.get(), scene, sun);
    const DirectionalLight* kept = sun.get();
    EXPECT_TRUE(Near(s.At(s.Draw(), face), onDeck, 3)) << "on the deck";
    ApplyDirectionalLight(hold.get(), scene, sun);
    ASSERT_EQ(sun.get(), kept) << "the light is kept and turned";
    EXPECT_TRUE(Near(s.At(s.Draw(), face), inHold, 3)) << "in the hold";
    scene.SetDirectionalLight(nullptr);
}

// The spot light's cone: on its axis the ground gets the full term, outside the half angle nothing;
// with shadows the box darkens the ground behind it as seen from the light.
TEST(LightsOnGl, SpotLightConeAndShadows)
{
    // Behind the box and above, shining towards the camera's side.
    const Vector3 position{40, 140, 260};
    const Vector3 direction = Normalize({-0.1f, -0.6f, -1.0f});
    const float range = 600.0f, inner = 0.25f, half = 0.45f;
    std::uint32_t unshadowed = 0;
    const struct
    {
        int type;
        bool blur;
    } modes[] = {{0, false}, {1, false}, {2, false}, {2, true}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(ModeName(mode.type, mode.blur));
        SpotLight spot(position, direction, {1.0f, 1.0f, 1.0f}, range, inner, half, mode.type != 0);
        LitGlScene s(mode.type, mode.blur);
        s.rs->GetScene().AddLight(spot);
        const Platform::Image image = s.Draw();
        // On the axis, hitting the ground.
        const Vector3 centre = GroundUnder(position, direction);
        const Vector3 toLight{position[0] - centre[0], position[1] - centre[1], position[2] - centre[2]};
        const float d = std::sqrt(Dot(toLight, toLight));
        const float expected = (toLight[2] / d) * (1.0f - d / range);
        if (std::fabs(centre[0]) > 30.0f)
        {
            EXPECT_TRUE(Near(s.At(image, centre), ToArgb(expected, expected, expected), 3)) << "on the axis";
        }
        // A ground point well outside the cone: its map coordinates lie outside the frustum.
        const Vector3 outside{centre[0], centre[1] + 260.0f, 0.0f};
        const auto o = Transform(outside, 1.0f, spot.matrices.value);
        EXPECT_GT(std::hypot(o[0] / o[3], o[1] / o[3]), 1.0f);
        EXPECT_EQ(s.At(image, outside) & 0xFFFFFF, 0u) << "outside the cone";
        // Behind the box from the light: the ground point sharing the box's top's map texel.
        const Vector3 top{0, 0, 60};
        const Vector3 ray = Normalize({top[0] - position[0], top[1] - position[1], top[2] - position[2]});
        const Vector3 behind = GroundUnder({top[0] + ray[0] * 10, top[1] + ray[1] * 10, top[2] + ray[2] * 10}, ray);
        const auto a = Transform(top, 1.0f, spot.matrices.value), b = Transform(behind, 1.0f, spot.matrices.value);
        EXPECT_NEAR(a[0] / a[3], b[0] / b[3], 1e-3f);
        EXPECT_NEAR(a[1] / a[3], b[1] / b[3], 1e-3f);
        // Unshadowed, the point gets the spot's full term there; basic shadows leave it black,
        // variance shadows (whose moments of a perspective depth near 1 keep little precision) at
        // most half of it.
        const std::uint32_t open = s.At(image, behind) & 0xFF;
        if (mode.type == 0)
        {
            unshadowed = open;
            EXPECT_GT(open, 60u) << "no shadows: lit";
        }
        else if (mode.type == 1)
        {
            EXPECT_LT(open, 8u) << "in the box's shadow";
        }
        else
        {
            EXPECT_LT(Decode(float(open) / 255.0f), 0.5f * Decode(float(unshadowed) / 255.0f)) << "in the box's shadow";
        }
        GoldenImage::Expect("LightSpot" + ModeName(mode.type, mode.blur), image);
        s.rs->GetScene().RemoveLight(spot);
    }
}

// A point light falls off to nothing at its radius.
TEST(LightsOnGl, PointLightFallsOffToItsRadius)
{
    const Vector3 position{80, -40, 100};
    const float radius = 250.0f;
    PointLight point(position, {0.9f, 0.7f, 1.0f}, radius, false);
    LitGlScene s(0, false);
    s.rs->GetScene().AddLight(point);
    const Platform::Image image = s.Draw();
    for (const Vector3 p : {Vector3{80, -40, 0}, Vector3{150, -40, 0}, Vector3{80, 60, 0}})
    {
        const Vector3 toLight{position[0] - p[0], position[1] - p[1], position[2] - p[2]};
        const float d = std::sqrt(Dot(toLight, toLight));
        const float term = (toLight[2] / d) * std::fmax(0.0f, 1.0f - d / radius);
        EXPECT_TRUE(Near(s.At(image, p), ToArgb(0.9f * term, 0.7f * term, term), 3)) << p[0] << "," << p[1];
    }
    const Vector3 beyond{80 - 240, -40, 0};
    EXPECT_EQ(s.At(image, beyond) & 0xFFFFFF, 0u) << "beyond the radius";
    GoldenImage::Expect("LightPoint", image);
    s.rs->GetScene().RemoveLight(point);
}

namespace
{
    // The frame's log reduced to its steps, as the null device's frame test reduces it: clears
    // with their area, draws with their target and whether they are screen quads, repeats merged.
    std::vector<std::string> Steps(const std::vector<Platform::CommandRecord>& log)
    {
        std::vector<std::string> steps;
        std::string target = "?", fvf;
        for (const auto& record : log)
        {
            const std::string& t = record.text;
            std::string step;
            if (t.rfind("clear", 0) == 0)
                step = "clear " + t.substr(6, 1) + " " + t.substr(t.find('['));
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
            else
                continue;
            if (steps.empty() || steps.back() != step)
                steps.push_back(step);
        }
        return steps;
    }
}

// The whole lit frame on GL (variance shadows with blur, post-processing) reaches the device in the
// order the null device records: shadow map, its blur, the scene capture, the main passes, the
// bright pass and bloom blur, the composite.
TEST(LightsOnGl, TheGlFrameFollowsTheFramesOrder)
{
    DirectionalLight sun(true, {1, 1, 1}, Normalize({0.5f, -0.7f, -1.0f}), 1.0f, SliceFarFraction(), 200.0f);
    LitGlScene s(2, true, true);
    ASSERT_TRUE(s.frame->HasPostProcessing());
    s.rs->GetScene().SetDirectionalLight(&sun);
    s.Draw();
    // The camera moves on, and the sun's map with it (a map in which nothing moved is kept).
    s.camera.Update({5, 0, 0}, {0, -300, 400}, 0.0f);
    std::vector<Platform::CommandRecord> log;
    s.device->SetCommandLog(&log);
    s.device->BeginScene();
    s.rs->RenderFrame(0.016f);
    s.device->EndScene();
    s.device->SetCommandLog(nullptr);
    const std::vector<std::string> expected = {
        "clear 3 [0 0 1024 1024]", "draw 1024x1024/115 mesh", "draw 1024x1024/115 quad", "clear 7 [0 0 200 150]",
        // The bright pass into the bloom texture (the back buffer's X8R8G8B8), the blur's
        // horizontal pass into its A8R8G8B8 temporary and back, then the composite.
        "draw 200x150/22 mesh",    "draw 50x37/22 quad",      "draw 50x37/21 quad",      "draw 50x37/22 quad", "draw 200x150/22 quad",
    };
    EXPECT_EQ(Steps(log), expected);
}

// The same picture whichever way the shadow maps came to be: drawn through the camera's queue walk
// (as before casters had a depth-only walk), drawn depth only, or kept from an earlier frame
// because nothing in them moved; in each shadow mode, with a shadowed spot light beside the sun.
TEST(LightsOnGl, ShadowMapsDrawnDepthOnlyOrKeptGiveThePictureTheLitPathGives)
{
    const struct
    {
        int type;
        bool blur;
    } modes[] = {{1, false}, {2, false}, {2, true}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(ModeName(mode.type, mode.blur));
        auto parts = std::make_unique<LitPathShadowFrame>();
        LitPathShadowFrame& frame = *parts;
        LitGlScene s(mode.type, mode.blur, false, std::move(parts));
        DirectionalLight sun(true, {0.6f, 0.6f, 0.6f}, Normalize({0.3f, 0.5f, -1.0f}), 1.0f, SliceFarFraction(), 400.0f);
        SpotLight spot({40, 140, 260}, Normalize({-0.1f, -0.6f, -1.0f}), {1.0f, 1.0f, 1.0f}, 600.0f, 0.25f, 0.45f, true);
        s.rs->GetScene().SetDirectionalLight(&sun);
        s.rs->GetScene().AddLight(spot);
        const Platform::Image kept = s.Draw();
        EXPECT_EQ(frame.MapsDrawn(), 0) << "settled: both maps kept";

        const auto one = [&] {
            s.device->BeginScene();
            s.rs->RenderFrame(0.016f);
            s.device->EndScene();
            Platform::Image image;
            s.device->ReadBackBuffer(image);
            return image;
        };
        frame.litPath = true;
        const Platform::Image litPath = one();
        frame.litPath = false;
        // The targets made again hold nothing: both maps are drawn depth only.
        frame.ShadowMapsLost();
        ASSERT_EQ(frame.ResetShadowMaps(*s.device), Platform::kOk);
        const Platform::Image depthOnly = one();
        EXPECT_EQ(frame.MapsDrawn(), 2);
        ASSERT_EQ(litPath.pixels.size(), kept.pixels.size());
        EXPECT_TRUE(litPath.pixels == depthOnly.pixels) << "depth only against the lit path";
        EXPECT_TRUE(litPath.pixels == kept.pixels) << "kept against the lit path";
        s.rs->GetScene().RemoveLight(spot);
        s.rs->GetScene().SetDirectionalLight(nullptr);
    }
}

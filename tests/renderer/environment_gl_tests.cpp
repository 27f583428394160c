// An area's environment settings applied to the scene as the client world applies them (fog, the
// irradiance cubes and their brightness), drawn on the GL backend: a near quad is lit by the
// diffuse cube (no ambient, no lights: colour x cube x brightness, in linear space), a far one lies
// beyond the fog's end and shows the fog colour. Compared with a golden image as the scene's GL
// tests are.

#include "gl_scene_shapes.h"
#include "dds_writer.h"
#include "folder/test_folder.h"
#include "pack/pack_builder.h"
#include "platform/device/gl/gl_device.h"
#include "platform/device/null_device.h"
#include "renderer/camera.h"
#include "renderer/device_resource_manager.h"
#include "renderer/environment_settings.h"
#include "renderer/mesh_draw_calls.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "renderer/texture_resource.h"
#include "shader_test_support.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Renderer;
using namespace GlSceneShapes;

namespace
{
    constexpr std::uint32_t kWidth = 200, kHeight = 150;

    float Decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
    float Encode(float c)
    {
        c = std::clamp(c, 0.0f, 1.0f);
        return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    }
    std::array<float, 3> Linear(std::uint32_t argb)
    {
        return {Decode(float((argb >> 16) & 0xFF) / 255.0f), Decode(float((argb >> 8) & 0xFF) / 255.0f), Decode(float(argb & 0xFF) / 255.0f)};
    }
    std::uint32_t ToArgb(const std::array<float, 3>& linear)
    {
        std::uint32_t out = 0xFF000000u;
        for (int i = 0; i < 3; ++i)
            out |= std::uint32_t(std::lround(Encode(linear[std::size_t(i)]) * 255.0f)) << (16 - 8 * i);
        return out;
    }

    ::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
                return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
        return ::testing::AssertionSuccess();
    }


    struct GlScene
    {
        std::unique_ptr<Platform::GraphicsDevice> device;
        TestFolder folder;
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        std::unique_ptr<RenderSystem> rs;
        Content content;
        Camera camera{{0, 0, 0}};
        std::vector<std::unique_ptr<Shape>> shapes;

        // On the GL device, or on the null device that records the same calls.
        explicit GlScene(bool gl = true, std::int32_t maxAnisotropy = 4, std::int32_t reflections = 0)
        {
            const Platform::PresentParameters parameters{kWidth, kHeight, Platform::PixelFormat::X8R8G8B8, true};
            if (gl)
            {
                std::string error;
                auto context = Platform::CreateHeadlessGlContext(error);
                if (!context)
                    throw std::runtime_error(error);
                device = Platform::GlDevice::Create(std::move(context), parameters, error);
                if (!device)
                    throw std::runtime_error(error);
            }
            else
                device = std::make_unique<Platform::NullDevice>(parameters);
            ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            rs = std::make_unique<RenderSystem>(std::make_unique<SceneFrame>(), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            DisplaySettings settings;
            settings.reflections = reflections;
            settings.shadowType = 0;
            settings.postProcessing = false;
            settings.maxAnisotropy = maxAnisotropy;
            rs->ApplyDisplaySettings(settings);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
            camera.SetViewport(kHeight, kWidth);
            camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
        }
        ~GlScene()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
            shapes.clear();
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }

        Shape& Add(const std::pair<std::vector<Vertex>, std::vector<std::uint16_t>>& mesh, std::uint32_t texel, std::uint8_t variant,
                   const BoundingBox& bounds)
        {
            shapes.push_back(std::make_unique<Shape>(*device, mesh.first, mesh.second, texel));
            shapes.back()->SetVariant(variant);
            shapes.back()->gridEntry.bounds = bounds;
            content.drawCalls.push_back(shapes.back().get());
            return *shapes.back();
        }

        void Start()
        {
            rs->GetScene().SetContent(&content);
            rs->GetScene().SetCamera(&camera);
        }

        // Frames until every visible draw call is drawn (programs compile in the background).
        Platform::Image Draw(std::uint64_t expectedDraws)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (;;)
            {
                device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0, 1.0f, 0);
                device->BeginScene();
                rs->RenderFrame(0.016f);
                device->EndScene();
                if (rs->FrameDrawCount() >= expectedDraws || std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Platform::Image image;
            device->ReadBackBuffer(image);
            return image;
        }
    };

    void ExpectGolden(const std::string& name, const Platform::Image& image)
    {
        const std::filesystem::path folder(KESTRUNE_GOLDEN_FOLDER);
        const std::string expectedPath = (folder / (name + ".png")).string();
        const std::string actualPath = (folder / (name + "-Actual.png")).string();
        if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && std::string(update) == "1")
        {
            ASSERT_TRUE(Platform::SavePng(expectedPath, image));
            return;
        }
        Platform::Image expected;
        ASSERT_TRUE(Platform::LoadPng(expectedPath, expected)) << "no golden image " << expectedPath;
        std::size_t differing = expected.width == image.width && expected.height == image.height ? 0 : image.pixels.size();
        if (differing == 0)
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                differing += !Near(image.pixels[i], expected.pixels[i]);
        if (differing > 0)
        {
            Platform::SavePng(actualPath, image);
            ADD_FAILURE() << name << " differs from its golden image in " << differing << " pixels; the actual image is " << actualPath;
        }
        else
            std::filesystem::remove(actualPath);
    }
}


TEST(EnvironmentOnGl, FogAndIrradianceCubesFromASettingsFile)
{
    GlScene s(true, 4, 1);
    auto& manager = Resource::GetDeviceResourceManager();
    // Device resources other tests let go of (their files gone with them) must not be created here.
    Resource::Manager::CollectGarbage(0);
    manager.OnDeviceCreated(*s.device);
    manager.OnDeviceReset(*s.device);
    {
        Fixtures::TemporaryFolder folder;
        const std::wstring cube = folder.File(L"irradiance.dds");
        const auto bytes = DdsWriter::Chain(4, 4, 1, 0xFF808080u, 6);
        std::ofstream(std::filesystem::path(cube), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::wstring env = folder.File(L"area.env");
        const auto text = Fixtures::Utf16Text(L"false false { 0.5 3.0 0.3 } { \"" + cube +
                                              L"\" 2.0 \"\" 1.0 } true { 500 600 0.2 0.4 0.6 } 0.005 \"\" 0 false none none none none");
        std::ofstream(std::filesystem::path(env), std::ios::binary).write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));
        const EnvironmentSettings settings(env, Resource::Manager::GetGlobal());
        ASSERT_TRUE(settings.irradiance.diffuseCube);
        ASSERT_TRUE(settings.irradiance.diffuseCube->GetCubeTexture()) << "loaded as a cube on the device";
        // What the client world does with them.
        ApplyEnvironmentSettings(settings, s.rs->GetScene());
    }
    const auto quad = [](float x0, float y0, float x1, float y1) {
        std::vector<Vertex> v(4);
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        for (int k = 0; k < 4; ++k)
            v[std::size_t(k)] = Vertex{{xs[k], ys[k], 0.0f}, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}};
        return std::make_pair(v, std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3});
    };
    const std::uint32_t texel = 0xFFC08040u;
    // The camera looks from (0, -300, 400) at the origin: view depth (y + 300) x 0.6 + 400 x 0.8.
    s.Add(quad(-60, -120, 60, -80), texel, kOpaque, {-60, -120, -1, 60, -80, 1});  // depth about 440
    s.Add(quad(-60, 280, 60, 320), texel, kOpaque, {-60, 280, -1, 60, 320, 1});    // depth about 680
    s.Start();
    const Platform::Image image = s.Draw(2);
    const auto t = Linear(texel);
    const float cube = Linear(0xFF808080u)[0] * 2.0f;
    const Vector3 nearPoint = s.camera.WorldToScreen({0, -100, 0});
    const Vector3 farPoint = s.camera.WorldToScreen({0, 300, 0});
    EXPECT_TRUE(Near(image.At(std::uint32_t(nearPoint[0]), std::uint32_t(nearPoint[1])), ToArgb({t[0] * cube, t[1] * cube, t[2] * cube}), 3))
        << "lit by the diffuse cube, before the fog starts";
    EXPECT_TRUE(Near(image.At(std::uint32_t(farPoint[0]), std::uint32_t(farPoint[1])), ToArgb({0.2f, 0.4f, 0.6f}), 3)) << "beyond the fog's end";
    ExpectGolden("EnvironmentFogAndIrradiance", image);
    s.rs->GetScene().SetEnvironmentTextures({}, {});
    manager.OnDeviceLost();
    manager.OnDeviceDestroyed();
}

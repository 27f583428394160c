// An area's environment settings applied to the scene as the client world applies them (fog, the
// irradiance cubes and their brightness), drawn on the GL backend: a near quad is lit by the
// diffuse cube (no ambient, no lights: colour x cube x brightness, in linear space), a far one lies
// beyond the fog's end and shows the fog colour. Compared with a golden image as the scene's GL
// tests are.

#include "gl_golden.h"
#include "gl_scene.h"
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
    using GlGolden::Decode;
    using GlGolden::Linear;
    using GlGolden::Near;
    using GlGolden::ToArgb;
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
    GoldenImage::Expect("EnvironmentFogAndIrradiance", image);
    s.rs->GetScene().SetEnvironmentTextures({}, {});
    manager.OnDeviceLost();
    manager.OnDeviceDestroyed();
}

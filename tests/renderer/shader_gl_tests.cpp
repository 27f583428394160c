// A program built from the sample fragment files, compiled by the real compiler, draws on the GL
// backend (headless, on the software rasteriser).

#include "folder/test_folder.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/scene.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "shader_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace Renderer;

TEST(ShaderProgramsOnGl, TheFixedMeshLitByAmbientAndTheDirectionalLightDrawsTheExpectedColour)
{
    std::string error;
    auto context = Platform::CreateHeadlessGlContext(error);
    ASSERT_TRUE(context) << error;
    auto device = Platform::GlDevice::Create(std::move(context), {32, 32, Platform::PixelFormat::X8R8G8B8, true}, error);
    ASSERT_TRUE(device) << error;

    TestFolder folder;
    Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
    auto reader = pack.Open();
    // The library is handed a plain pointer to the pack reader, so the reader is declared first
    // and outlives it. No compiler is set in the options, which leaves the real one in use, and
    // the cache folder lies inside the test folder.
    ShaderLibrary::Options options;
    options.pack = reader.get();
    options.cacheFolder = (folder.Path() / "ShaderCache").string();
    ShaderLibrary library(std::move(options));
    library.LoadFragmentFiles();

    DisplaySettings settings;
    settings.shadowType = 0;
    settings.reflections = 1;
    {
        ShaderProgramSet set(settings, library);
        set.AddGlobalChain(DirectionalLightChain(), false);
        MatrixObject world, viewProjection;
        world.value = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        viewProjection.value = world.value;
        // Binding 82 gives the entry its world transform input fragment. The matrix value itself
        // is applied by hand further down.
        const std::vector<Binding> bindings = {{82, &world}};
        ShaderProgramEntry& entry = set.GetEntry(FixedChain(), 1, bindings);
        set.BuildAll(*device, nullptr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The wait ends when the lit program is ready, when nothing is pending, or after 60
        // seconds. A failed compile therefore reaches the assertion below instead of hanging the
        // test.
        while (!(entry.lit->IsReady()) && library.PendingCount() > 0 && std::chrono::steady_clock::now() < end)
        {
            library.DeliverFinishedShaders();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(entry.lit->IsReady());

        // Ambient 0.5 and a white light of 0.25 straight at the surface: 0.75 of the texture.
        VectorObject ambient, lightDirection, lightColour;
        ambient.value = {0.5f, 0.5f, 0.5f, 1.0f};
        lightDirection.value = {0.0f, 0.0f, 1.0f, 0.0f};
        lightColour.value = {0.25f, 0.25f, 0.25f, 1.0f};
        Scene scene;
        scene.AddBinding(83, viewProjection);
        scene.AddBinding(139, ambient);
        scene.AddBinding(75, lightDirection);
        scene.AddBinding(76, lightColour);

        std::shared_ptr<Platform::Texture> texture;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, texture), Platform::kOk);
        Platform::LockedRect rect;
        ASSERT_EQ(texture->LockRect(0, rect, nullptr, 0), Platform::kOk);
        *static_cast<std::uint32_t*>(rect.bits) = 0xFF8040C0u;
        texture->UnlockRect(0);

        struct Vertex
        {
            float position[3], normal[3], tangent[4], uv[2];
        };
        // Both matrices are identity, so these positions are already clip coordinates and the
        // strip covers the whole 32 x 32 target. The normal (0, 0, -1) points against the light
        // direction (0, 0, 1), which makes the diffuse factor 1.
        const Vertex quad[4] = {{{-1, 1, 0.5f}, {0, 0, -1}, {1, 0, 0, 1}, {0, 0}},
                                {{1, 1, 0.5f}, {0, 0, -1}, {1, 0, 0, 1}, {1, 0}},
                                {{-1, -1, 0.5f}, {0, 0, -1}, {1, 0, 0, 1}, {0, 1}},
                                {{1, -1, 0.5f}, {0, 0, -1}, {1, 0, 0, 1}, {1, 1}}};
        // 3 + 3 + 4 + 2 floats are 12 x 4 = 48 bytes. The draw walks the array with the stride
        // taken from the program's declaration, so the two must agree.
        static_assert(sizeof(Vertex) == 48);

        ASSERT_EQ(device->Clear(Platform::kClearTarget | Platform::kClearZBuffer, 0xFF000000u, 1.0f, 0), Platform::kOk);
        ASSERT_EQ(device->BeginScene(), Platform::kOk);
        device->SetRenderState(Platform::kRsCullMode, 1);
        DrawState state;
        state.device = device.get();
        state.scene = &scene;
        DrawContext::SelectProgram(state, entry);
        ASSERT_TRUE(state.ready);
        EXPECT_EQ(state.stride, 48u);
        // This comes after SelectProgram because the constant is written through the program that
        // is current in the state.
        world.Apply(state, 82);
        const ProgramConstants& constants = entry.lit->Constants();
        // A negative index would mean the compiled shader has no such sampler, and the cast below
        // would turn it into a huge slot number.
        const int sampler = constants.pixelTable.GetSamplerIndex(constants.pixelHandles[1]);
        ASSERT_GE(sampler, 0);
        ASSERT_EQ(device->SetTexture(std::uint32_t(sampler), texture), Platform::kOk);
        ASSERT_EQ(device->DrawPrimitiveUP(Platform::PrimitiveType::TriangleStrip, 2, quad, state.stride), Platform::kOk);
        DrawContext::DeselectProgram(state);
        ASSERT_EQ(device->EndScene(), Platform::kOk);
        EXPECT_EQ(device->LastProgramError(), "");

        Platform::Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
        // 0.75 x (0x80, 0x40, 0xC0).
        const std::uint32_t expected = 0xFF603090u;
        // The channels are 128 x 0.75 = 96 (0x60), 64 x 0.75 = 48 (0x30) and 192 x 0.75 = 144
        // (0x90). Pixel (1, 1) lies in the first triangle of the strip and (30, 30) in the second,
        // so losing either one fails.
        for (const auto& [x, y] : {std::pair{16u, 16u}, std::pair{1u, 1u}, std::pair{30u, 30u}})
        {
            const std::uint32_t actual = image.At(x, y);
            // Shifts 0, 8 and 16 cover blue, green and red. Alpha is left out because an X8 back
            // buffer does not store it.
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int((actual >> shift) & 0xFF), int((expected >> shift) & 0xFF), 2) << std::hex << actual << " at " << x << "," << y;
        }
        set.OnDeviceDestroyed();
    }
}

// The post-processing chain and the Gaussian blur drawn on the GL backend (headless, on the software
// rasteriser), checked at pixels computed from the formulas written beside the effects and
// against golden images. The scene is drawn into the capture with pre-transformed diffuse quads:
// a vertex colour c is the linear value c / 255, stored sRGB-encoded and read back decoded.

#include "dds_writer.h"
#include "gl_golden.h"
#include "post_processing_test_support.h"

#include "platform/device/gl/gl_device.h"
#include "renderer/device_resource_manager.h"
#include "renderer/post_processing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Renderer;
using namespace GlGolden;

namespace
{
    constexpr std::uint32_t kW = 128, kH = 96;

    struct Quad
    {
        float left, top, right, bottom;
        std::uint32_t colour;
    };

    void DrawQuads(Platform::GraphicsDevice& device, const std::vector<Quad>& quads)
    {
        device.SetVertexShader(nullptr);
        device.SetPixelShader(nullptr);
        device.SetTexture(0, nullptr);
        device.SetFVF(Platform::kFvfXyzRhw | Platform::kFvfDiffuse);
        device.SetTextureStageState(0, Platform::kTssColourOp, Platform::kTopSelectArg1);
        device.SetTextureStageState(0, Platform::kTssColourArg1, Platform::kTaDiffuse);
        device.SetTextureStageState(0, Platform::kTssAlphaOp, Platform::kTopSelectArg1);
        device.SetTextureStageState(0, Platform::kTssAlphaArg1, Platform::kTaDiffuse);
        for (const Quad& q : quads)
        {
            struct V
            {
                float x, y, z, rhw;
                std::uint32_t c;
            };
            const V v[4] = {{q.left - 0.5f, q.top - 0.5f, 0.5f, 1, q.colour},
                            {q.right - 0.5f, q.top - 0.5f, 0.5f, 1, q.colour},
                            {q.left - 0.5f, q.bottom - 0.5f, 0.5f, 1, q.colour},
                            {q.right - 0.5f, q.bottom - 0.5f, 0.5f, 1, q.colour}};
            EXPECT_EQ(device.DrawPrimitiveUP(Platform::PrimitiveType::TriangleStrip, 2, v, sizeof(V)), Platform::kOk);
        }
    }

    struct GlPost
    {
        PostProcessingTest::CurrentContent content;
        std::unique_ptr<Platform::GlDevice> device;
        DisplaySettings settings;
        PostProcessing chain;

        GlPost()
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
                throw std::runtime_error(error);
            device = Platform::GlDevice::Create(std::move(context), {kW, kH, Platform::PixelFormat::A8R8G8B8, true}, error);
            if (!device)
                throw std::runtime_error(error);
            chain.SetSettings(&settings);
            if (chain.LoadEffect(*device) < 0 || chain.OnDeviceReset(*device, device->GetBackBufferDescription()) < 0)
                throw std::runtime_error("post-processing did not start");
        }
        ~GlPost() { chain.ReleaseEffects(); }

        // A frame as the render system draws it: the scene into the capture (sRGB writes on), the
        // shimmer quads into theirs (sRGB writes off), then the composition.
        Platform::Image Frame(const std::vector<Quad>& scene, const std::vector<Quad>& shimmer = {})
        {
            device->BeginScene();
            chain.BeginSceneCapture(*device);
            device->SetRenderState(Platform::kRsSrgbWriteEnable, 1);
            DrawQuads(*device, scene);
            chain.EndSceneCapture(*device);
            if (!shimmer.empty())
            {
                device->SetRenderState(Platform::kRsSrgbWriteEnable, 0);
                chain.BeginShimmerCapture(*device);
                DrawQuads(*device, shimmer);
                chain.EndShimmerCapture(*device);
            }
            EXPECT_EQ(chain.Compose(*device), Platform::kOk);
            device->EndScene();
            Platform::Image image;
            device->ReadBackBuffer(image);
            return image;
        }
    };

    std::uint32_t Grey(std::uint32_t v) { return 0xFF000000u | v * 0x010101u; }
}

// A bright square (1.0, above the 0.3 threshold) glows beyond its edge; a dim one (0.25) does not.
TEST(PostProcessingOnGl, BloomOfABrightSquareOnly)
{
    GlPost p;
    const Platform::Image image = p.Frame({{16, 32, 48, 64, Grey(255)}, {80, 32, 112, 64, Grey(64)}});
    EXPECT_TRUE(Near(image.At(32, 48), 0xFFFFFFFFu)) << "the square itself";
    EXPECT_TRUE(Near(image.At(96, 48), ToArgb(64 / 255.0f, 64 / 255.0f, 64 / 255.0f))) << "the dim square unchanged";
    const std::uint32_t halo = image.At(50, 48) & 0xFF, dimHalo = image.At(114, 48) & 0xFF;
    EXPECT_GT(halo, 40u) << "bloom spills past the bright square's edge";
    EXPECT_EQ(dimHalo, 0u) << "below the threshold nothing blooms";
    EXPECT_EQ(image.At(8, 8) & 0xFFFFFF, 0u) << "far from both";
    // The glow fades with distance.
    EXPECT_GT(halo, image.At(56, 48) & 0xFF);
    GoldenImage::Expect("PostProcessingBloom", image);
}

// With no bloom (everything under the threshold) the composite is the scene; fading in or out at
// half the duration halves it in linear light.
TEST(PostProcessingOnGl, FadesHalveThePictureHalfway)
{
    GlPost p;
    const std::vector<Quad> scene = {{0, 0, 64, 96, 0xFF402010u}, {64, 0, 128, 96, Grey(60)}};
    const Platform::Image plain = p.Frame(scene);
    const float r = 0x40 / 255.0f, g = 0x20 / 255.0f, b = 0x10 / 255.0f, grey = 60 / 255.0f;
    EXPECT_TRUE(Near(plain.At(10, 10), ToArgb(r, g, b)));
    EXPECT_TRUE(Near(plain.At(100, 10), ToArgb(grey, grey, grey)));
    for (const bool in : {true, false})
    {
        p.chain.StartFade(2.0f, in);
        p.chain.AdvanceFade(1.0f);
        const Platform::Image faded = p.Frame(scene);
        EXPECT_TRUE(Near(faded.At(10, 10), ToArgb(r * 0.5f, g * 0.5f, b * 0.5f))) << (in ? "in" : "out");
        EXPECT_TRUE(Near(faded.At(100, 10), ToArgb(grey * 0.5f, grey * 0.5f, grey * 0.5f))) << (in ? "in" : "out");
        if (in)
            GoldenImage::Expect("PostProcessingFadeHalf", faded);
    }
    p.chain.AdvanceFade(1.0f);
    const Platform::Image black = p.Frame(scene);
    EXPECT_EQ(black.At(10, 10) & 0xFFFFFF, 0u) << "a finished fade-out leaves black";
}

// The shimmer capture moves the scene's lookup by (rg x 2 - 1) x a x 0.05 of the screen; without a
// capture the picture is untouched.
TEST(PostProcessingOnGl, ShimmerDistortsOnlyWhereCaptured)
{
    GlPost p;
    p.chain.brightPassThreshold = 1.0f;  // no bloom
    const std::vector<Quad> scene = {{0, 0, 64, 96, 0xFF800000u}, {64, 0, 128, 96, 0xFF000080u}};
    const Platform::Image still = p.Frame(scene);
    // A shift of +0.05 of the width (6.4 pixels) to the right in the lookup, over the middle rows.
    const Platform::Image shimmered = p.Frame(scene, {{0, 32, 128, 64, 0xFFFFFF80u}});
    const std::uint32_t red = ToArgb(128 / 255.0f, 0, 0), blue = ToArgb(0, 0, 128 / 255.0f);
    EXPECT_TRUE(Near(still.At(60, 48), red));
    EXPECT_TRUE(Near(shimmered.At(60, 48), blue)) << "4 pixels left of the edge reads 6.4 pixels to the right";
    EXPECT_TRUE(Near(shimmered.At(60, 10), red)) << "outside the shimmer quads";
    EXPECT_TRUE(Near(shimmered.At(50, 48), red));
    const Platform::Image after = p.Frame(scene);
    EXPECT_TRUE(Near(after.At(60, 48), red)) << "the capture counts for one frame only";
    GoldenImage::Expect("PostProcessingShimmer", shimmered);
}

// A 16 x 16 x 16 colour table: the identity leaves the picture as it is, one that swaps red and
// blue swaps them.
TEST(PostProcessingOnGl, PostTransformIdentityAndChannelSwap)
{
    GlPost p;
    const auto table = [](bool swap) {
        std::vector<std::uint8_t> file = DdsWriter::Header(Platform::PixelFormat::A8R8G8B8, 16, 16, 1, false, 16);
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    const auto level = [](int i) { return std::uint8_t(std::lround(i * 255.0 / 15.0)); };
                    const std::uint8_t red = level(swap ? z : x), green = level(y), blue = level(swap ? x : z);
                    file.insert(file.end(), {blue, green, red, 0xFF});
                }
        return file;
    };
    Fixtures::TestPack pack({{L"Art/Transforms/Identity.dds", table(false)}, {L"Art/Transforms/Swap.dds", table(true)}});
    auto reader = pack.Open();
    File::PackFile* previous = File::CurrentPack;
    File::CurrentPack = reader.get();
    auto& manager = ::Resource::GetDeviceResourceManager();
    manager.OnDeviceCreated(*p.device);

    const std::vector<Quad> scene = {{0, 0, 64, 48, 0xFFC04020u}, {64, 0, 128, 48, 0xFF20A0E0u}, {0, 48, 128, 96, Grey(128)}};
    p.chain.brightPassThreshold = 1.0f;  // no bloom
    const Platform::Image plain = p.Frame(scene);
    for (const bool swap : {false, true})
    {
        PostTransformSettings transform;
        transform.enabled = true;
        transform.texture = GetPostTransformTexture(swap ? L"Art/Transforms/Swap.dds" : L"Art/Transforms/Identity.dds");
        ASSERT_TRUE(transform.texture->GetTexture());
        p.chain.ApplyEnvironment({0.5f, 3.0f, 1.0f}, transform);
        const Platform::Image image = p.Frame(scene);
        for (const auto& [x, y] : {std::pair{20u, 20u}, {100u, 20u}, {60u, 70u}})
        {
            const std::uint32_t before = plain.At(x, y);
            const std::uint32_t expected = swap ? (before & 0xFF00FF00u) | (before & 0xFF) << 16 | (before >> 16 & 0xFF) : before;
            EXPECT_TRUE(Near(image.At(x, y), expected, 3)) << (swap ? "swap " : "identity ") << x << "," << y;
        }
        if (swap)
            GoldenImage::Expect("PostProcessingChannelSwap", image);
    }
    p.chain.ApplyEnvironment({}, {});
    manager.OnDeviceDestroyed();
    File::CurrentPack = previous;
}

// One white texel blurred: the bloom blur (sRGB, 9 taps) leaves w_i x w_j around it in linear
// light; the shadow blur (box, 3 taps, raw floats) leaves 1/9 over 3 x 3.
TEST(GaussianBlurOnGl, OneTexelSpreadsByTheWeights)
{
    PostProcessingTest::CurrentContent content;
    std::string error;
    auto context = Platform::CreateHeadlessGlContext(error);
    ASSERT_TRUE(context) << error;
    auto device = Platform::GlDevice::Create(std::move(context), {64, 64, Platform::PixelFormat::A8R8G8B8, true}, error);
    ASSERT_TRUE(device) << error;
    const struct
    {
        float scale, deviation;
        std::int32_t samples;
        bool box, srgb;
        Platform::PixelFormat format;
    } cases[] = {{0.5f, 3.0f, 9, false, true, Platform::PixelFormat::A8R8G8B8}, {0.4f, 0.8f, 3, true, false, Platform::PixelFormat::G32R32F}};
    for (const auto& c : cases)
    {
        GaussianBlur blur(c.scale, 0.0f, c.deviation, c.samples, c.box, c.srgb);
        SCOPED_TRACE(blur.sampleCount);
        ASSERT_EQ(blur.Load(*device), Platform::kOk);
        ASSERT_EQ(blur.Reset(32, 32, *device, c.format), Platform::kOk);
        std::shared_ptr<Platform::Texture> texture;
        ASSERT_EQ(device->CreateTexture(32, 32, 1, Platform::kUsageRenderTarget, c.format, Platform::Pool::Default, texture), Platform::kOk);
        device->BeginScene();
        device->SetRenderTarget(0, texture->GetSurfaceLevel(0));
        device->Clear(Platform::kClearTarget, 0, 1.0f, 0);
        device->SetRenderState(Platform::kRsSrgbWriteEnable, 0);
        device->SetRenderState(Platform::kRsZEnable, 0);
        DrawQuads(*device, {{16, 16, 17, 17, 0xFFFFFFFFu}});
        device->SetRenderTarget(0, device->GetBackBuffer());
        ASSERT_EQ(blur.Blur(*device, texture), Platform::kOk);
        device->EndScene();
        Platform::Image image;
        ASSERT_EQ(device->ReadSurface(texture->GetSurfaceLevel(0), image), Platform::kOk);
        const auto w = blur.Weights();
        const int m = blur.sampleCount / 2;
        for (int y = 16 - m - 1; y <= 16 + m + 1; ++y)
            for (int x = 16 - m - 1; x <= 16 + m + 1; ++x)
            {
                const bool inside = std::abs(x - 16) <= m && std::abs(y - 16) <= m;
                const float value = inside ? w[std::size_t(x - 16 + m)] * w[std::size_t(y - 16 + m)] : 0.0f;
                const std::uint32_t expected = blur.srgb ? EncodeByte(value) : std::uint32_t(std::lround(value * 255.0f));
                EXPECT_NEAR(int(image.At(std::uint32_t(x), std::uint32_t(y)) >> 16 & 0xFF), int(expected), 2) << x << "," << y;
            }
        blur.Release();
    }
}

// With multisampling asked for, the captures copy the back buffer instead of drawing into their
// textures; the GL device makes no multisampled surfaces, so the picture is the same.
TEST(PostProcessingOnGl, TheMultisampleBranchDrawsTheSamePicture)
{
    GlPost p;
    const std::vector<Quad> scene = {{0, 0, 64, 96, 0xFF800000u}, {64, 0, 128, 96, 0xFF0000FFu}};
    const std::vector<Quad> shimmer = {{0, 32, 128, 64, 0xFFFFFF80u}};
    const Platform::Image direct = p.Frame(scene, shimmer);
    p.settings.multisampleType = 1;
    ASSERT_TRUE(p.chain.Multisampled());
    const Platform::Image copied = p.Frame(scene, shimmer);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < direct.pixels.size(); ++i)
        differing += !Near(direct.pixels[i], copied.pixels[i]);
    EXPECT_EQ(differing, 0u);
}

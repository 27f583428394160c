// The post-processing chain, the Gaussian blur, the shadow-map set, the tile mapping and the two
// environment blocks on the null device, with the sample content's effect files.

#include "post_processing_test_support.h"

#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/post_processing.h"
#include "renderer/shader_library.h"
#include "renderer/tile_mapping_texture.h"
#include "resource/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

using namespace Renderer;
using namespace PostProcessingTest;

namespace
{
    // The default 800 x 600 divides evenly by four, which gives the 200 x 150 bloom size expected
    // in the first test.
    Platform::PresentParameters Screen(std::uint32_t w = 800, std::uint32_t h = 600)
    {
        return {w, h, Platform::PixelFormat::A8R8G8B8, true};
    }
}

// Takes the chain through settings, effect load, reset, loss and a second reset. LoadEffect runs
// once, so the loaded effect has to survive OnDeviceLost for the last reset to succeed.
TEST(PostProcessing, QuarterSizeBloomAndItsDownsampleOffsets)
{
    // Declared first because LoadEffect finds the effect files through the current pack. It is
    // also destroyed last, after the chain and the device.
    CurrentContent content;
    Platform::NullDevice device{Screen()};
    DisplaySettings settings;
    PostProcessing chain;
    // The chain keeps this pointer and reads later changes through it, so the settings must
    // outlive the chain.
    chain.SetSettings(&settings);
    ASSERT_EQ(chain.LoadEffect(device), Platform::kOk);
    ASSERT_EQ(chain.OnDeviceReset(device, device.GetBackBufferDescription()), Platform::kOk);
    EXPECT_TRUE(chain.Ready());
    EXPECT_EQ(chain.BloomWidth(), 200);
    EXPECT_EQ(chain.BloomHeight(), 150);
    EXPECT_EQ(chain.BloomTexture()->GetWidth(), 200u);
    EXPECT_EQ(chain.BloomTexture()->GetHeight(), 150u);
    EXPECT_EQ(chain.SceneTexture()->GetWidth(), 800u);
    EXPECT_EQ(chain.ShimmerTexture()->GetFormat(), Platform::PixelFormat::A8R8G8B8);
    // Rows -2 to 1, columns -2 and 0; each vector a pair one step apart on both axes.
    const auto offsets = PostProcessing::DownsampleOffsets(200, 150);
    // Four rows by two columns make eight vectors. The first holds (-1.5 / 200, -1.5 / 150) in its
    // first two floats and (-0.5 / 200, -0.5 / 150) in its last two.
    std::size_t k = 0;
    for (int i = -2; i <= 1; ++i)
        for (const int j : {-2, 0})
        {
            SCOPED_TRACE(k);
            EXPECT_FLOAT_EQ(offsets[k][0], (float(j) + 0.5f) / 200.0f);
            EXPECT_FLOAT_EQ(offsets[k][1], (float(i) + 0.5f) / 150.0f);
            EXPECT_FLOAT_EQ(offsets[k][2] - offsets[k][0], 1.0f / 200.0f);
            EXPECT_FLOAT_EQ(offsets[k][3] - offsets[k][1], 1.0f / 150.0f);
            ++k;
        }
    // The bloom blur works at the quarter size.
    ASSERT_TRUE(chain.bloomBlur.Ready());
    EXPECT_EQ(chain.bloomBlur.Temporary()->GetWidth(), 200u);
    const auto horizontal = chain.bloomBlur.HorizontalOffsets(), vertical = chain.bloomBlur.VerticalOffsets();
    ASSERT_EQ(horizontal.size(), 9u);
    // Nine taps are centred on the texel, one texel apart, so index 0 is c = -4 and lies at -4 /
    // 200 = -0.02 across. The horizontal pass steps by the width and the vertical one by the
    // height.
    for (int c = -4; c <= 4; ++c)
    {
        EXPECT_FLOAT_EQ(horizontal[std::size_t(c + 4)], float(c) / 200.0f);
        EXPECT_FLOAT_EQ(vertical[std::size_t(c + 4)], float(c) / 150.0f);
    }
    // Losing the device drops every target; a reset makes them again.
    chain.OnDeviceLost();
    EXPECT_FALSE(chain.Ready());
    EXPECT_FALSE(chain.SceneTexture());
    ASSERT_EQ(chain.OnDeviceReset(device, device.GetBackBufferDescription()), Platform::kOk);
    EXPECT_TRUE(chain.Ready());
}

TEST(GaussianBlur, WeightsFollowTheGaussianOrTheBoxFilter)
{
    // Deviation 3, nine taps, Gaussian rather than box, with sRGB on. The 0.5 scales each weight.
    GaussianBlur bloom(0.5f, 0.0f, 3.0f, 9, false, true);
    const auto weights = bloom.Weights();
    ASSERT_EQ(weights.size(), 9u);
    for (int c = -4; c <= 4; ++c)
    {
        // The taps are mapped onto -1 to 1 before the Gaussian is taken, so the deviation is not
        // in texels. With deviation 3 the curve is almost flat: about 0.0665 at the centre and
        // 0.0629 at the ends. The nine weights add up to about 0.585, not 1, so this blur also
        // dims.
        const double x = c / 4.0;
        const double expected = 0.5 * std::exp(-x * x / 18.0) / (3.0 * std::sqrt(2.0 * std::numbers::pi));
        EXPECT_NEAR(weights[std::size_t(c + 4)], expected, 1e-7) << c;
    }
    // With the box filter on, the scale 0.4 and the deviation 0.8 have no effect: three taps of
    // 1/3 add up to 1 and keep the overall level.
    GaussianBlur shadows(0.4f, 0.0f, 0.8f, 3, true, false);
    for (const float w : shadows.Weights())
        EXPECT_FLOAT_EQ(w, 1.0f / 3.0f);
    EXPECT_EQ(shadows.Weights().size(), 3u);
}

TEST(PostProcessing, TheCompositeTechniqueFollowsTheFade)
{
    CurrentContent content;
    Platform::NullDevice device{Screen(64, 48)};
    DisplaySettings settings;
    PostProcessing chain;
    chain.SetSettings(&settings);
    ASSERT_EQ(chain.LoadEffect(device), Platform::kOk);
    ASSERT_EQ(chain.OnDeviceReset(device, device.GetBackBufferDescription()), Platform::kOk);
    Platform::Effect& effect = *chain.GetEffect();
    // Draws one composite and returns the technique it left current on the effect, which shows the
    // path Compose chose.
    const auto compose = [&] {
        device.BeginScene();
        EXPECT_EQ(chain.Compose(device), Platform::kOk);
        device.EndScene();
        return effect.GetCurrentTechnique();
    };
    const Platform::EffectHandle plain = effect.GetTechniqueByName("PostProcessTechnique"), faded = effect.GetTechniqueByName("PostProcessWithFade");
    EXPECT_EQ(compose(), plain) << "no fade";
    chain.StartFade(2.0f, false);
    chain.AdvanceFade(0.5f);
    // Fading out, the amount is what remains: 1 - 0.5 / 2.0 = 0.75. Fading in, it is the elapsed
    // share, as in 0.25 / 1.0 further down.
    EXPECT_FLOAT_EQ(chain.FadeAmount(), 0.75f);
    EXPECT_EQ(compose(), faded);
    // 0.5 + 1.5 reaches the duration of 2.0 exactly, and reaching it is enough to end the fade.
    chain.AdvanceFade(1.5f);
    EXPECT_EQ(chain.fadeDuration, 0.0f) << "the fade ends once its time is reached";
    // The duration is 0 here, just as before any fade, so the technique cannot be chosen from the
    // duration alone. The amount left at 0 is what keeps the picture black.
    EXPECT_EQ(compose(), faded) << "after a fade-out the picture stays black";
    EXPECT_EQ(chain.FadeAmount(), 0.0f);
    chain.StartFade(1.0f, true);
    chain.AdvanceFade(0.25f);
    EXPECT_FLOAT_EQ(chain.FadeAmount(), 0.25f);
    // The step overshoots, 1.25 against a duration of 1.0, and still ends the fade with the full
    // picture.
    chain.AdvanceFade(1.0f);
    EXPECT_EQ(compose(), plain) << "a finished fade-in needs no fade";
    // The composite leaves z as it was and takes the render targets back off the samplers.
    EXPECT_EQ(device.State().renderStates[Platform::kRsZEnable], 1u);
    // A target left on a sampler would be read and written at once when the next frame draws into
    // it.
    for (std::uint32_t s = 0; s < 4; ++s)
        EXPECT_FALSE(device.State().textures[s]) << s;
    EXPECT_EQ(device.State().renderTargets[0], device.GetBackBuffer());
}

TEST(PostProcessing, AMissingEffectFileFailsDeviceCreation)
{
    // Only the two effect files are left out. The fragment files stay in the pack, so the shader
    // library still has its sources.
    CurrentContent content(false);
    Platform::NullDevice device{Screen()};
    ShaderLibrary::Options options = ShaderTest::WithPack(content.reader.get());
    RenderSystem rs(std::make_unique<LitSceneFrame>(), std::make_unique<ShaderLibrary>(std::move(options)));
    DisplaySettings settings;
    // Keeps the shadow blur out of the way, so that the first effect to fail is the
    // post-processing one.
    settings.shadowType = 0;
    rs.ApplyDisplaySettings(settings);
    EXPECT_LT(rs.OnDeviceCreated(device), 0);
    // One failure gives two boxes in a fixed order: the effect loader names the file under "Fatal
    // Error", then the failed creation reports it again.
    ASSERT_EQ(content.boxes.size(), 2u);
    EXPECT_EQ(content.boxes[0], std::make_pair(std::string("Fatal Error"), std::string("Error loading shader: Shaders/PostProcessing.fx")));
    EXPECT_EQ(content.boxes[1].second, "Failed to load Shaders/PostProcessing.fx");
    // The blur of variance shadows fails the same way, before post-processing is tried.
    content.boxes.clear();
    RenderSystem shadows(std::make_unique<LitSceneFrame>(), nullptr);
    // Type 2 together with blurShadows makes device creation load the blur effect, which is
    // missing from the pack too.
    settings.shadowType = 2;
    settings.blurShadows = true;
    shadows.ApplyDisplaySettings(settings);
    Platform::NullDevice second{Screen()};
    EXPECT_LT(shadows.OnDeviceCreated(second), 0);
    ASSERT_EQ(content.boxes.size(), 2u);
    EXPECT_EQ(content.boxes[0].second, "Error loading shader: Shaders/GaussianBlur.fx");
    EXPECT_EQ(content.boxes[1].second, "Failed to load Shaders/GaussianBlur.fx");
    // Both systems are torn down after a creation that failed partway, so OnDeviceDestroyed has to
    // cope with a half-made state. The second device is declared after its render system and would
    // be destroyed before it, so the call must come while that device still exists.
    rs.OnDeviceDestroyed();
    shadows.OnDeviceDestroyed();
}

TEST(PostProcessingSettings, ReadsTheBlockOrSaysWhatIsWrong)
{
    {
        std::wistringstream in(L"{ 0.5 3.0 0.3 } next");
        PostProcessingSettings read;
        // The block holds the default values, so one field is spoiled first. Without this the
        // comparison would pass even if nothing had been read.
        read.bloomWeightScale = 9.0f;
        ReadPostProcessingSettings(in, read);
        const PostProcessingSettings defaults;
        EXPECT_EQ(read.bloomWeightScale, defaults.bloomWeightScale);
        EXPECT_EQ(read.bloomDeviation, defaults.bloomDeviation);
        EXPECT_EQ(read.brightPassThreshold, defaults.brightPassThreshold);
        std::wstring next;
        in >> next;
        EXPECT_EQ(next, L"next") << "nothing past the block is read";
    }
    // A missing opening brace, which includes an empty stream, has its own message. A bad number,
    // too few or too many numbers and a missing closing brace share the other one.
    const struct
    {
        const wchar_t* text;
        const wchar_t* message;
    } cases[] = {
        {L"0.5 3.0 0.3 }", L"Expected { to open PostProcessingSettings"},
        {L"", L"Expected { to open PostProcessingSettings"},
        {L"{ 0.5 x 0.3 }", L"Failed to read PostProcessingSettings"},
        {L"{ 0.5 3.0 }", L"Failed to read PostProcessingSettings"},
        {L"{ 0.5 3.0 0.3 0.4 }", L"Failed to read PostProcessingSettings"},
        {L"{ 0.5 3.0 0.3", L"Failed to read PostProcessingSettings"},
    };
    for (const auto& c : cases)
    {
        std::wistringstream in(c.text);
        PostProcessingSettings read;
        // A value that none of the texts contains. In "{ 0.5 3.0 }" the deviation parses before
        // the error is found, so finding 7 afterwards shows that results are stored only once the
        // whole block has been accepted.
        read.bloomDeviation = 7.0f;
        try
        {
            ReadPostProcessingSettings(in, read);
            ADD_FAILURE() << "no error for " << Utility::ToNarrowString(c.text);
        }
        catch (const ::Resource::Exception& error)
        {
            EXPECT_EQ(error.Message(), c.message) << Utility::ToNarrowString(c.text);
        }
        EXPECT_EQ(read.bloomDeviation, 7.0f) << "left as it was";
    }
}

TEST(PostTransformSettings, AbsentEmptyDisabledAndBrokenBlocks)
{
    {
        // A first word that is not a brace means the block is absent. That gives a disabled
        // default and no exception, unlike the bloom settings, but the word is consumed.
        std::wistringstream in(L"camera 350");
        const PostTransformSettings s = ReadPostTransformSettings(in);
        EXPECT_FALSE(s.enabled);
        EXPECT_FALSE(s.texture);
        std::wstring next;
        in >> next;
        EXPECT_EQ(next, L"350") << "the word read is not given back";
    }
    {
        std::wistringstream in(L"{ true \"\" }");
        const PostTransformSettings s = ReadPostTransformSettings(in);
        EXPECT_TRUE(s.enabled);
        EXPECT_FALSE(s.texture) << "an empty path gives no texture";
    }
    const std::wstring path = L"Art/PostTransforms/Disabled.dds";
    {
        // Not enabled, yet the texture is taken (and would load with a device).
        std::wistringstream in(L"{ false \"" + path + L"\" } after");
        const PostTransformSettings s = ReadPostTransformSettings(in);
        EXPECT_FALSE(s.enabled);
        ASSERT_TRUE(s.texture);
        EXPECT_EQ(s.texture->Path(), path);
        EXPECT_EQ(::Resource::GetDeviceResourceManager().GroupOf(*s.texture), 0) << "filed, waiting for a device";
        // Compares pointers: asking again for the same path returns the resource already held and
        // makes no second one.
        EXPECT_EQ(GetPostTransformTexture(path), s.texture) << "one resource per path";

        // A disabled block clears the transform an earlier environment set.
        PostProcessing chain;
        PostTransformSettings earlier;
        earlier.enabled = true;
        earlier.texture = s.texture;
        // The three numbers are the bloom weight scale, the bloom deviation and the bright-pass
        // threshold, in that order. The first two go to the blur and the third stays in the chain.
        // No device is needed to apply them.
        chain.ApplyEnvironment({0.7f, 2.0f, 0.4f}, earlier);
        EXPECT_EQ(chain.postTransform, s.texture);
        EXPECT_EQ(chain.bloomBlur.weightScale, 0.7f);
        EXPECT_EQ(chain.bloomBlur.deviation, 2.0f);
        EXPECT_EQ(chain.brightPassThreshold, 0.4f);
        // These settings still carry a texture, so it is the enabled flag, not a null texture,
        // that clears the transform.
        chain.ApplyEnvironment({}, s);
        EXPECT_FALSE(chain.postTransform);
    }
    // In turn: a path without quotes, a quote never closed, no closing brace, an extra word before
    // the brace, and an end right after the flag. All five share one message.
    for (const wchar_t* text : {L"{ true Art/x.dds }", L"{ true \"Art/x.dds }", L"{ true \"Art/x.dds\"", L"{ true \"Art/x.dds\" x }", L"{ true"})
    {
        std::wistringstream in(text);
        try
        {
            ReadPostTransformSettings(in);
            ADD_FAILURE() << "no error for " << Utility::ToNarrowString(text);
        }
        catch (const ::Resource::Exception& error)
        {
            EXPECT_EQ(error.Message(), L"Failed to read PostTransform settings") << Utility::ToNarrowString(text);
        }
    }
}

// Edges are numbered 0 top, 1 right, 2 bottom, 3 left, as the neighbour checks below use them.
// Generate needs no device; only CreateTexture does.
TEST(TileMappingTexture, NeighboursMatchAcrossTheWrapAndInteriorCellsVary)
{
    TileMappingTexture mapping;
    ASSERT_EQ(mapping.Generate(), Platform::kOk);
    const int n = TileMappingTexture::kSize;
    int matched = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const MappingTile* t = mapping.At(x, y);
            ASSERT_TRUE(t);
            // The modulo pairs the last column with column 0, and the next line does the same for
            // rows, so the mapping can repeat in both directions without a seam.
            const MappingTile* right = mapping.At((x + 1) % n, y);
            const MappingTile* down = mapping.At(x, (y + 1) % n);
            ASSERT_EQ(t->edges[1], right->edges[3]) << x << "," << y << " and its right neighbour";
            ASSERT_EQ(t->edges[2], down->edges[0]) << x << "," << y << " and its lower neighbour";
            // Inside the grid (not across the wrap, not in the last row or column) no cell
            // repeats the tile above it or to its left.
            if (x < n - 1 && y < n - 1)
            {
                // The first row and the first column have no neighbour inside the grid on that
                // side, so each direction is checked separately.
                if (y > 0)
                {
                    ASSERT_NE(t, mapping.At(x, y - 1)) << x << "," << y << " repeats its upper neighbour";
                }
                if (x > 0)
                {
                    ASSERT_NE(t, mapping.At(x - 1, y)) << x << "," << y << " repeats its left neighbour";
                }
            }
            // Two matched edges for each cell, right and lower. Each shared edge is therefore
            // counted once, which gives the 2 x n x n below.
            matched += 2;
        }
    EXPECT_EQ(matched, 2 * n * n);
    // A private generator with a fixed seed: the C library's rand() has no say.
    std::srand(12345);
    TileMappingTexture again;
    again.Generate();
    std::vector<const MappingTile*> first, second;
    for (int i = 0; i < n * n; ++i)
    {
        first.push_back(mapping.At(i % n, i / n));
        second.push_back(again.At(i % n, i / n));
    }
    // Pointers are compared, not contents. This works because both mappings point into one shared
    // set of tiles, and it shows that the second run made the same choices in the same order.
    EXPECT_EQ(first, second);

    // The texture holds v x 256 in red and u x 256 in green, red first in memory.
    Platform::NullDevice device{Screen()};
    // The device has to be set before CreateTexture, which turns the tiles generated above into
    // texels.
    mapping.SetDevice(&device);
    ASSERT_EQ(mapping.CreateTexture(), Platform::kOk);
    const auto& texture = mapping.GetTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetFormat(), Platform::PixelFormat::G16R16);
    EXPECT_EQ(texture->GetPool(), Platform::Pool::Managed);
    const auto& bytes = texture->Image(0, 0).bytes;
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 9}, {127, 127}, {64, 3}})
    {
        const MappingTile* t = mapping.At(x, y);
        // Four bytes a texel and 128 texels a row with no padding: cell (5, 9) starts at (9 x 128
        // + 5) x 4 = 4628.
        const std::size_t at = (std::size_t(y) * 128 + std::size_t(x)) * 4;
        // Each channel is 16 bits with the low byte first. Multiplying by 256 puts the tile
        // coordinate in the high byte, so v = 3 is stored as the bytes 0, 3.
        EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, t->v * 256) << x << "," << y;
        EXPECT_EQ(bytes[at + 2] | bytes[at + 3] << 8, t->u * 256) << x << "," << y;
    }
}

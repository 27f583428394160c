/*
 * Draws images, borders, discs, arcs and rectangles through a sprite batch on a recording device
 * and compares the recorded vertices with values worked out by hand. The fixture makes a texture
 * pack current, creates and resets the device-dependent objects and leaves a batch begun, so a
 * test can draw at once. Reading the vertices back ends that batch, so a test with a second round
 * begins it again and clears the recorded draws. Expected positions lie on half pixels because
 * drawing snaps them. The helpers for colour, size and border rectangles are checked by their
 * return values alone.
 */
#include "../renderer/dds_writer.h"
#include "pack/pack_builder.h"
#include "recording_device.h"
#include "ui/controls/border_definition.h"
#include "ui/drawing.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

using namespace UI;
using Fixtures::PackEntry;
using Fixtures::Utf16Text;

namespace
{
    // A batch on a recording device, a pack with a 10 x 10 texture, a 64 x 64 sheet and eight
    // 8-pixel border pieces, and the images named after them.
    class DrawingTest : public ::testing::Test
    {
    protected:
        // The pack has to be current before the images are looked up by path, and the scene and
        // batch have to be open before a test draws. A fatal assertion here skips the test body,
        // but TearDown still runs.
        void SetUp() override
        {
            pack = std::make_unique<Fixtures::TestPack>(std::vector<PackEntry>{
                {L"Art/tile.dds", DdsWriter::Chain(10, 10, 1, 0xFFFF0000u)},
                {L"Art/sheet.dds", DdsWriter::Chain(64, 64, 1, 0xFF00FF00u)},
                {L"Art/edge.dds", DdsWriter::Chain(8, 8, 1, 0xFF0000FFu)},
            });
            reader = pack->Open();
            File::CurrentPack = reader.get();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = 800;
            renderer.referenceHeight = 600;
            ASSERT_EQ(renderer.OnCreateDevice(device), Platform::kOk);
            ASSERT_EQ(renderer.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
            ASSERT_EQ(device.BeginScene(), Platform::kOk);
            ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
            tile = ImageLibrary::Get().FindTextureImage(L"Art/tile.dds");
            sheet = ImageLibrary::Get().FindTextureImage(L"Art/sheet.dds");
            edge = ImageLibrary::Get().FindTextureImage(L"Art/edge.dds");
            ASSERT_TRUE(tile && tile->texture);
        }
        void TearDown() override
        {
            // The fixture's own image references go before the library and the device objects.
            // File::CurrentPack is a bare pointer into reader, which is destroyed after TearDown,
            // so it is cleared while reader still exists.
            tile.reset();
            sheet.reset();
            edge.reset();
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
            ImageLibrary::Get().Clear();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            File::CurrentPack = nullptr;
            UITest::CollectUnusedResources();
        }
        // The vertices drawn so far.
        std::vector<SpriteVertex> Drawn()
        {
            // End sends what is still queued to the device, so it comes before the copy. Draws of
            // an earlier round stay in device.draws until a test clears them, and more drawing
            // needs a new Begin.
            renderer.batch.End();
            std::vector<SpriteVertex> all;
            for (const auto& draw : device.draws)
                all.insert(all.end(), draw.vertices.begin(), draw.vertices.end());
            return all;
        }
        DrawContext Context(FloatPoint origin = {}, FloatPoint scale = {1, 1}) { return {origin, scale, &renderer.batch}; }

        // Members are destroyed in reverse order: the renderer goes before the device it was
        // created on, and the reader before the pack it was opened from.
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        UITest::RecordingDevice device;
        Renderer2D renderer;
        std::shared_ptr<Image> tile, sheet, edge;
    };

    struct Bounds
    {
        // Starts inside out, so the first vertex replaces all four sides. With no vertices the box
        // stays inverted, and right - left is negative.
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    };
    Bounds BoundsOf(const std::vector<SpriteVertex>& vertices)
    {
        Bounds b;
        for (const SpriteVertex& v : vertices)
        {
            b.left = std::min(b.left, v.x);
            b.top = std::min(b.top, v.y);
            b.right = std::max(b.right, v.x);
            b.bottom = std::max(b.bottom, v.y);
        }
        return b;
    }
}

TEST(Drawing, PixelSnappingAndColourHelpers)
{
    // The snapping helpers need just the origin and scale, so the batch may be null. Snapping adds
    // 0.5, drops the fraction and takes 0.5 off: 10.2 becomes 10 and then 9.5, while 10.6 becomes
    // 11 and then 10.5.
    const DrawContext context{{0.0f, 0.0f}, {1.0f, 1.0f}, nullptr};
    EXPECT_EQ(SnapX(10.2f, context), 9.5f);
    EXPECT_EQ(SnapX(10.6f, context), 10.5f);
    const DrawContext scaled{{4.0f, 1.0f}, {2.0f, 0.5f}, nullptr};
    EXPECT_EQ(SnapX(1.1f, scaled), 9.5f) << "(1.1 + 4) x 2 = 10.2";
    EXPECT_EQ(SnapY(20.0f, scaled), 10.5f) << "(20 + 1) x 0.5 = 10.5 rounds up";
    // The factor applies to red, green and blue but not to alpha: 0x40, 0x20 and 0x10 double while
    // 0x80 stays. In the next case 0xC0 x 2 is 384, which would spill into the neighbouring byte
    // if it were not capped.
    EXPECT_EQ(ScaleColour(0x80402010u, 2.0f), 0x80804020u);
    EXPECT_EQ(ScaleColour(0x80C02010u, 2.0f), 0x80FF4020u) << "held at 255";
    // 7 x 1.5 is 10.5, and the fraction is dropped.
    EXPECT_EQ(ScaleSize({10, 7}, 1.5f), (IntSize{15, 10}));
    EXPECT_EQ(GetZeroSize(), IntSize{});
}

TEST_F(DrawingTest, TilingCutsTheLastColumnAndRow)
{
    // With 10-pixel tiles the columns are 10, 10 and 5 wide and the rows 10 and 2 high. The last
    // ones show part of the texture at full scale instead of squeezing a whole tile in.
    DrawImageRepeated(tile, Context(), {0, 0}, {25, 12});
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 36u) << "3 columns x 2 rows, two triangles each";
    // Quads in row order; each quad's vertices: top-left, bottom-left, top-right, bottom-left, bottom-right, top-right.
    const SpriteVertex& lastColumnTopRight = v[2 * 6 + 2];
    EXPECT_EQ(lastColumnTopRight.x, 24.5f);
    EXPECT_FLOAT_EQ(lastColumnTopRight.u, 0.5f) << "5 of 10 pixels: half the region";
    const SpriteVertex& lastRowBottom = v[3 * 6 + 1];
    EXPECT_EQ(lastRowBottom.y, 11.5f);
    EXPECT_FLOAT_EQ(lastRowBottom.v, 0.2f) << "2 of 10 pixels";
    EXPECT_FLOAT_EQ(v[0 * 6 + 2].u, 1.0f) << "whole tiles keep their coordinates";

    // Nothing for an empty area or an empty image.
    ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
    device.draws.clear();
    DrawImageRepeated(tile, Context(), {0, 0}, {25, 0});
    DrawImageRepeated(nullptr, Context(), {0, 0}, {25, 12});
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(DrawingTest, EightPieceBorderOutsideCoversTheRectanglePlusItsEdges)
{
    Controls::BorderDefinition border;
    border.topLeft = border.top = border.topRight = border.left = border.right = border.bottomLeft = border.bottom = border.bottomRight = edge;
    // Away from the screen's edge: snapping truncates towards zero, which would pull a negative
    // edge in by a pixel.
    DrawBorder(border, {0, 0, 100, 50}, Context({20, 20}), true);
    const Bounds b = BoundsOf(Drawn());
    // The 8-pixel pieces lie outside on both sides: 100 + 8 + 8 across and 50 + 8 + 8 down. The
    // left edge is 20 - 8 = 12, snapped to 11.5.
    EXPECT_EQ(b.right - b.left, 116.0f);
    EXPECT_EQ(b.bottom - b.top, 66.0f);
    EXPECT_EQ(b.left, 11.5f);

    // A border of empty pieces is only its offset.
    const Controls::BorderDefinition empty;
    EXPECT_EQ(Controls::AdjustRectForBorder({0, 0, 100, 50}, Controls::kBorderOutside, empty, false, 2.0f), (FloatRect{-2, -2, 102, 52}));
    // An inside border that is excluded leaves the area within its pieces, so each side moves in
    // by 8. An outside border that is included moves each side out by 8 instead.
    EXPECT_EQ(Controls::AdjustRectForBorder({0, 0, 100, 50}, Controls::kBorderInside, border, true, 0.0f), (FloatRect{8, 8, 92, 42}));
    EXPECT_EQ(Controls::AdjustRectForBorder({0, 0, 100, 50}, Controls::kBorderOutside, border, true, 1.0f), (FloatRect{-1, -1, 101, 51}))
        << "excluding an outside border changes nothing but the offset";
    EXPECT_EQ(Controls::AdjustRectForBorder({0, 0, 100, 50}, Controls::kBorderOutside, border, false, 0.0f), (FloatRect{-8, -8, 108, 58}));
    Controls::BorderDefinition swapped;
    swapped.colour = 0xFF112233;
    // Swap exchanges the pieces as well as the colour, so border ends up with the null pieces of
    // the fresh definition.
    swapped.Swap(border);
    EXPECT_EQ(border.colour, 0xFF112233u);
    EXPECT_EQ(border.left, nullptr);
    EXPECT_EQ(swapped.left, edge);
}

TEST_F(DrawingTest, RotatedFlippedAndCutImages)
{
    const DrawContext context = Context();
    // The second argument is the point of the image that lands on the position and about which it
    // turns. Unrotated, the top-left corner is at (100 - 16, 100 - 8) = (84, 92).
    DrawImage({}, {16, 8}, context, sheet, {100, 100}, {1, 1}, -0.5f, false, false);
    DrawImage({}, {16, 8}, context, sheet, {100, 100}, {1, 1}, std::numbers::pi_v<float> / 2, false, false);
    DrawImage({}, {0, 0}, context, sheet, {0, 0}, {1, 1}, 0.0f, true, false);
    // The source runs to x = 200 on a sheet 64 wide. Without the cut, u would reach 200 / 64 and
    // sample past the region.
    DrawImage({8, 8, 200, 16}, {0, 0}, context, sheet, {0, 0}, {1, 1}, 0.0f, false, false);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v[0].x, SnapX(84, context)) << "a negative rotation draws unrotated";
    EXPECT_EQ(v[0].y, SnapY(92, context));
    // A quarter turn about the position: the corner (-16, -8) goes to (8, -16).
    EXPECT_EQ(v[6].x, SnapX(108, context));
    EXPECT_EQ(v[6].y, SnapY(84, context));
    EXPECT_EQ(v[12].x, 63.5f) << "a horizontal flip starts at the right edge";
    EXPECT_EQ(v[12].u, 0.0f) << "with the left of the texture";
    EXPECT_FLOAT_EQ(v[18].u, 8.0f / 64.0f) << "source rectangle relative to the region";
    EXPECT_FLOAT_EQ(v[18 + 2].u, 1.0f) << "cut to the region";

    ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
    device.draws.clear();
    // The direction (-1, -1) could also be written as the angle -3 pi / 4, but DrawImage draws a
    // negative rotation unrotated, so the sign of the angle matters.
    DrawImageBetween(tile, context, {0, 0}, {-1, -1}, 0);
    const auto between = Drawn();
    ASSERT_EQ(between.size(), 6u);
    // Angle 5 pi / 4: the corner (0, -5) turns to (-3.54, 3.54).
    EXPECT_EQ(between[0].x, -3.5f);
    EXPECT_EQ(between[0].y, 3.5f);
}

TEST_F(DrawingTest, DiscsArcsAndShapes)
{
    const DrawContext context = Context({10, 10});
    DrawTexturedDisc({20, 20}, {5, 5}, context, tile, 5, 8);
    // Half a circle takes 32 of the 64 steps of a full one, and each step is a quad of six
    // vertices. The next arc starts and ends at the same angle, so it adds nothing to the count.
    DrawTexturedArc({20, 20}, {5, 5}, context, tile, 2, 5, 4, 8, 0.0f, std::numbers::pi_v<float>, false, false);
    DrawTexturedArc({20, 20}, {5, 5}, context, tile, 2, 5, 4, 8, 1.0f, 1.0f, false, false);
    auto v = Drawn();
    ASSERT_EQ(v.size(), 64u * 3 + 32u * 6) << "a fan of 64 triangles, and half a ring in 32 steps";
    EXPECT_EQ(v[0].x, 29.5f) << "the centre, snapped";
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    // The index is the second vertex of the last triangle. Angle 0 points down the screen, so the
    // closing point is the radius of 8 below the centre.
    EXPECT_FLOAT_EQ(v[64 * 3 - 2].y, v[0].y + 8.0f) << "the fan closes at angle 2 pi, straight below";

    ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
    device.draws.clear();
    DrawFilledRectangle(0, {0, 0, 10, 10}, context);
    // Flush submits the queue but leaves the batch open, so the same round can go on to the tinted
    // rectangle.
    renderer.batch.Flush();
    EXPECT_TRUE(device.draws.empty()) << "colour 0 draws nothing";
    PushTintColour(context, 0x80FFFFFF);
    DrawFilledRectangle(0xFFFFFFFF, {0, 0, 10, 10}, context);
    // The tint is popped before the flush, so the rectangle must have taken it when it was drawn,
    // not when it is submitted. Alpha 0xFF under a tint of 0x80 gives 0x80.
    PopTintColour(context);
    renderer.batch.Flush();
    ASSERT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.draws[0].fills.size(), 1u);
    ASSERT_EQ(device.draws[0].fills[0].colours.size(), 4u);
    EXPECT_EQ(device.draws[0].fills[0].colours[0] >> 24, 0x80u) << "half as opaque under a 50 % tint";
    renderer.batch.End();
}

/*
 * Checks a line graph at three stages: the range Rescale derives from the samples, the pixel
 * positions PlacePoints computes from that range, and the draws that Draw issues for its parts.
 * The graph takes a pointer and a count, so the sample vectors outlive it in each test. Rescale
 * runs before points or draws are asked for, because both rest on the range. The first two tests
 * need no device; the last counts draws on a device subclass and needs a system font.
 */
#include "platform/device/null_device.h"
#include "renderer/line_graph.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Renderer;

TEST(LineGraph, RescaleFromTheSamples)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        float minRange;
        bool symmetric;
        float expectedMin, expectedMax;
    };
    // The 250 sample also lies above the 200 passed as the graph's fourth argument, yet it becomes
    // the top of the range, so that argument does not cap Rescale.
    const Case cases[] = {
        {"all zero: the smallest range", std::vector<float>(80, 0.0f), 100.0f, false, 0.0f, 100.0f},
        {"a negative sample in a symmetric graph", {3.0f, -50.0f, 7.0f}, 10.0f, true, -50.0f, 50.0f},
        {"a large sample widens the range", {3.0f, 250.0f}, 100.0f, false, 0.0f, 250.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LineGraph graph(L"FPS", c.samples.data(), c.minRange, 200.0f, int(c.samples.size()));
        // Has to be set before Rescale, which mirrors the largest magnitude when the flag is on:
        // -50 gives -50 to 50.
        graph.symmetric = c.symmetric;
        graph.Rescale();
        EXPECT_EQ(graph.rangeMin, c.expectedMin);
        EXPECT_EQ(graph.rangeMax, c.expectedMax);
        EXPECT_EQ(graph.halfRange, (c.expectedMax - c.expectedMin) * 0.5f);
    }
}

TEST(LineGraph, PointsSpanThePlot)
{
    const std::vector<float> samples = {0.0f, 50.0f, 100.0f};
    LineGraph graph(L"Latency (ms)", samples.data(), 100.0f, 100.0f, 3);
    graph.x = 10;
    graph.y = 20;
    graph.Rescale();
    const auto points = graph.PlacePoints();
    ASSERT_EQ(points.size(), 3u);
    // Without a threshold the plot is width + 10 - 45 = 65 pixels wide.
    EXPECT_FLOAT_EQ(points[0].x, 45.0f);
    EXPECT_FLOAT_EQ(points[2].x, 110.0f);
    // The plot is 85 pixels high, from 35 (y + 15) down to 120 (y + 100), so 50 of 100 lands
    // halfway, at 120 - 42.5 = 77.5.
    EXPECT_FLOAT_EQ(points[0].y, 120.0f) << "zero lies on the bottom";
    EXPECT_FLOAT_EQ(points[1].y, 77.5f);
    EXPECT_FLOAT_EQ(points[2].y, 35.0f) << "the top of the range on the top";
    // The graph keeps a pointer, so this local has to live as long as the graph uses it.
    const float threshold = 5.0f;
    graph.threshold = &threshold;
    EXPECT_FLOAT_EQ(graph.PlacePoints()[2].x, 100.0f) << "a threshold bar takes 10 pixels";
}

namespace
{
    // Counts the draws of lines (untextured) and of text (textured glyph quads) apart.
    class CountingDevice : public Platform::NullDevice
    {
    public:
        CountingDevice() : NullDevice({256, 256, Platform::PixelFormat::X8R8G8B8, true}) {}
        std::uint64_t lines = 0, texts = 0;

    protected:
        void BackendDraw(const Platform::DeviceState& state, const Platform::DirtyState& dirty, const Platform::DrawCommand& command) override
        {
            NullDevice::BackendDraw(state, dirty, command);
            ++((state.fvf & Platform::kFvfTex1) ? texts : lines);
        }
    };

    // DejaVu Sans from the system's fonts (a dependency of the build), added once.
    bool AddFont()
    {
        // A static initialiser runs once, so later calls return the first result without adding
        // the font again.
        static const bool added = [] {
            std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::uint32_t faces = 0;
            return Platform::FontFiles::Add(bytes, faces) != 0;
        }();
        return added;
    }
}

TEST(LineGraph, DrawsItsPartsOnlyWhenTheyApply)
{
    ASSERT_TRUE(AddFont());
    CountingDevice device;
    Platform::Line line(device);
    std::unique_ptr<Platform::TextFont> font;
    ASSERT_EQ(Platform::TextFont::Create(&device, 14, 400, false, L"DejaVu Sans", font), Platform::kOk);
    const std::vector<float> samples = {10.0f, 20.0f, 30.0f};
    // Both counters restart before each drawing, so a reading covers one Draw; the text count
    // stays in the device for the caller.
    auto draws = [&](LineGraph& graph) {
        device.lines = device.texts = 0;
        device.BeginScene();
        graph.Draw(line, *font);
        device.EndScene();
        return device.lines;
    };
    LineGraph compact(L"Frame Time (ms)", samples.data(), 50.0f, 50.0f, 3);
    compact.Rescale();
    EXPECT_EQ(draws(compact), 2u) << "border and samples";
    EXPECT_EQ(device.texts, 4u) << "title, range top and bottom, and the latest sample when compact";

    LineGraph full(L"FPS", samples.data(), 50.0f, 50.0f, 3);
    full.compact = false;
    full.referenceValue = 25.0f;
    full.Rescale();
    // Reference line, border, samples, three squares; no range bar while both ranges are equal.
    EXPECT_EQ(draws(full), 6u);
    // Now differs from the minimum range of 50, which adds two line draws to the six.
    full.maxRange = 200.0f;
    EXPECT_EQ(draws(full), 8u) << "the range bar and its square";
    EXPECT_EQ(device.texts, 3u) << "no latest sample when full";
    std::uint32_t blend = 0;
    device.GetRenderState(Platform::kRsAlphaBlendEnable, blend);
    EXPECT_EQ(blend, 0u) << "line drawing restores the states it set";
}

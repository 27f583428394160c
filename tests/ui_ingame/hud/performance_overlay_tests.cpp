// The performance overlay: its three graphs' places and ranges, the sample series and the frame
// rate made from a frame time, and drawing only once the device objects exist.

#include <limits>

#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "ui/ingame/hud/performance_overlay.h"

namespace
{
    using Client::PerformanceOverlay;

    class PerformanceOverlayTest : public ::testing::Test, public HudTest::HudScreen
    {
    protected:
        // Draws the overlay in a scene and answers the number of device draws it made.
        std::size_t Drawn()
        {
            device.draws.clear();
            device.BeginScene();
            overlay.Draw();
            device.EndScene();
            return device.draws.size();
        }

        PerformanceOverlay overlay;
    };

    TEST_F(PerformanceOverlayTest, ThreeGraphsInTheirPlaces)
    {
        struct Case
        {
            const Renderer::LineGraph& graph;
            const wchar_t* title;
            int x, y;
            float minRange, maxRange;
        };
        const Case cases[] = {
            {overlay.LatencyGraph(), L"Latency (ms)", 730, 70, 100.0f, 15000.0f},
            {overlay.FrameTimeGraph(), L"Frame Time (ms)", 50, 70, 0.0f, 10000.0f},
            {overlay.FramesPerSecondGraph(), L"FPS", 390, 70, 0.0f, 10000.0f},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::PrintToString(std::wstring(c.title)));
            EXPECT_EQ(c.graph.title, c.title);
            EXPECT_EQ(c.graph.x, c.x);
            EXPECT_EQ(c.graph.y, c.y);
            EXPECT_EQ(c.graph.width, 250);
            EXPECT_EQ(c.graph.height, 150);
            EXPECT_EQ(c.graph.minRange, c.minRange);
            EXPECT_EQ(c.graph.maxRange, c.maxRange);
            EXPECT_EQ(c.graph.sampleCount, PerformanceOverlay::kSamples);
        }
        EXPECT_EQ(overlay.LatencyGraph().samples, overlay.Latency().data());
        EXPECT_EQ(overlay.FrameTimeGraph().samples, overlay.FrameTime().data());
        EXPECT_EQ(overlay.FramesPerSecondGraph().samples, overlay.FramesPerSecond().data());
    }

    TEST_F(PerformanceOverlayTest, SamplesScrollTowardsTheOldestEnd)
    {
        overlay.AddFrameSample(16.0f);
        overlay.AddFrameSample(33.0f);
        overlay.AddLatencySample(42.0f);
        const auto& fps = overlay.FramesPerSecond();
        EXPECT_EQ(fps[79], 30.0f);
        EXPECT_EQ(fps[78], 63.0f) << "1000 / 16 + 0.5 truncated";
        EXPECT_EQ(fps[77], 0.0f) << "older samples start at 0";
        EXPECT_EQ(overlay.FrameTime()[79], 33.0f);
        EXPECT_EQ(overlay.FrameTime()[78], 16.0f);
        EXPECT_EQ(overlay.Latency()[79], 42.0f);
        EXPECT_EQ(overlay.Latency()[78], 0.0f);

        // Eighty more: the first two have left the window.
        for (int i = 1; i <= 80; ++i)
            overlay.AddFrameSample(static_cast<float>(i));
        EXPECT_EQ(overlay.FrameTime()[0], 1.0f);
        EXPECT_EQ(overlay.FrameTime()[79], 80.0f);
        EXPECT_EQ(overlay.FramesPerSecond()[0], 1000.0f);

        // A zero or broken frame time gives no infinite rate.
        overlay.AddFrameSample(0.0f);
        overlay.AddFrameSample(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(overlay.FramesPerSecond()[78], 0.0f);
        EXPECT_EQ(overlay.FramesPerSecond()[79], 0.0f);
    }

    TEST_F(PerformanceOverlayTest, DrawsOnceItHasADeviceAndRescalesFirst)
    {
        overlay.AddLatencySample(40.0f);
        overlay.AddFrameSample(250.0f);
        EXPECT_EQ(Drawn(), 0u) << "no line or font yet";

        overlay.OnDeviceCreated(device);
        EXPECT_GT(Drawn(), 0u);
        // A latency graph whose samples stay below 100 still spans 100 ms.
        EXPECT_EQ(overlay.LatencyGraph().rangeMax, 100.0f);
        EXPECT_EQ(overlay.FrameTimeGraph().rangeMax, 250.0f);
        EXPECT_EQ(overlay.FramesPerSecondGraph().rangeMax, 4.0f);

        overlay.AddLatencySample(320.0f);
        const std::size_t draws = Drawn();
        EXPECT_EQ(overlay.LatencyGraph().rangeMax, 320.0f);
        // A second device replaces the objects; drawing goes on the same way.
        overlay.OnDeviceCreated(device);
        EXPECT_EQ(Drawn(), draws);
    }
}

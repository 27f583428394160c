// F1 in the world: the in-game state draws its performance overlay's three graphs (latency, frame
// time, frames per second) over the area the render system draws, at 1280 x 800 on the GL backend
// (headless, software rasteriser): the picture changes inside the three graphs' boxes and nowhere
// else, the graphs' lines are white whatever the world's draws left bound, and the whole screen is
// compared with a golden image.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "area_run_support.h"
#include "font_fixture.h"
#include "gl_golden.h"
#include "gl_view.h"
#include "states/game/in_game_state.h"

namespace
{
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    constexpr std::uint32_t WmKeyDown = 0x100, VkF1 = 0x70;

    struct OverlayData : RendererTest::GlView, StatesTest::AreaData
    {
        OverlayData() : RendererTest::GlView(kWidth, kHeight) {}
    };

    class PerformanceOverlayGlTest : public ::testing::Test, protected OverlayData
    {
    protected:
        PerformanceOverlayGlTest()
        {
            // The graphs' titles and the in-game UI's labels take their fonts from the test fonts.
            EXPECT_TRUE(UITest::AddTestFonts());
            run = std::make_unique<StatesTest::AreaRun>(static_cast<StatesTest::AreaData&>(*this),
                                                        [this](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                                                            return std::make_shared<States::InGameState>(rs.get(), stack, std::move(clock));
                                                        });
        }
        ~PerformanceOverlayGlTest() override
        {
            if (run && run->game)
                run->game->OnDeviceDestroyed();
            run.reset();
            w.world.registry.DestroyAll();
        }

        // Whole frames as the client's frame callback draws them (the world, then the state's
        // screen), until they settle; then the picture.
        Platform::Image DrawSettled()
        {
            return RendererTest::GlView::DrawSettled([this] { run->game->FrameRender(*device, 0.0, 0.0); });
        }

        std::unique_ptr<StatesTest::AreaRun> run;
    };

    TEST_F(PerformanceOverlayGlTest, F1ShowsTheThreeGraphsOverTheWorld)
    {
        // Unanswered keep-alives leave the round trip at 0: the latency graph is the same on every run.
        run->server.SetAnswerKeepAlives(false);
        ASSERT_NO_THROW(run->Enter());
        Platform::SurfaceDescription surface;
        surface.width = kWidth;
        surface.height = kHeight;
        ASSERT_EQ(run->game->OnDeviceCreated(*device, surface), Platform::kOk);
        run->game->GetCamera().SetViewport(kHeight, kWidth);
        ASSERT_TRUE(run->game->GetPerformanceOverlay().HasDeviceObjects());
        // Frames of 20 to 80 milliseconds in a fixed scatter on the run's clock, a sample every 250:
        // the 80 samples of each graph fill up with differing frame times.
        for (std::uint32_t i = 0; i < 500; ++i)
            run->Frame(20 + i * 37 % 61);
        const auto& frameTimes = run->game->GetPerformanceOverlay().FrameTime();
        EXPECT_GT(frameTimes.front(), 0.0f) << "the oldest sample is a frame's";

        const Platform::Image without = DrawSettled();
        run->game->HandleWindowMessage(nullptr, WmKeyDown, VkF1, 0);
        ASSERT_TRUE(run->game->IsPerformanceOverlayShown());
        const Platform::Image with = DrawSettled();
        // The graphs are drawn over the world: the picture differs inside the three graphs' boxes
        // (frame time at 50, frames per second at 390, latency at 730; all from y = 70, 250 x 150).
        // Each graph's border and samples are white lines (the border alone is some 450 pixels at full white).
        const auto white = [](std::uint32_t pixel) {
            for (int shift = 0; shift < 24; shift += 8)
                if (((pixel >> shift) & 0xFF) < 0xF0)
                    return false;
            return true;
        };
        for (const std::uint32_t left : {50u, 390u, 730u})
        {
            std::size_t changed = 0, whiteNow = 0, whiteBefore = 0;
            for (std::uint32_t y = 70; y < 220; ++y)
                for (std::uint32_t x = left; x < left + 250; ++x)
                {
                    changed += with.At(x, y) != without.At(x, y) ? 1 : 0;
                    whiteNow += white(with.At(x, y)) ? 1 : 0;
                    whiteBefore += white(without.At(x, y)) ? 1 : 0;
                }
            EXPECT_GT(changed, 100u) << "graph at " << left;
            EXPECT_GT(whiteNow, whiteBefore + 300u) << "the lines of the graph at " << left << " are white";
        }
        GoldenImage::Expect("PerformanceOverlayOverTheWorld", with);
        std::size_t outside = 0;
        for (std::uint32_t y = 300; y < kHeight; y += 2)
            for (std::uint32_t x = 0; x < kWidth; x += 2)
                outside += with.At(x, y) != without.At(x, y) ? 1 : 0;
        EXPECT_EQ(outside, 0u) << "below the graphs the world is drawn as without them";
        // F1 again hides it.
        run->game->HandleWindowMessage(nullptr, WmKeyDown, VkF1, 0);
        EXPECT_FALSE(run->game->IsPerformanceOverlayShown());
    }
}

/*
 * Drives a colour grid and a timer directly, without real input or a running clock. The grid tests
 * build a palette, read positions and sizes from the child swatches, then send presses to one
 * swatch and watch the grid's event and chosen colour. The timer tests pass the current time to
 * Update by hand and count firings through Elapsed. Start takes its base from the root's
 * totalTime, which Update called this way does not advance, so the tests set that clock
 * themselves.
 */
#include "control_screen.h"
#include "ui/controls/standard/colour_swatch_grid.h"
#include "ui/controls/standard/timer.h"

#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        using SwatchTest = UITest::ScreenTest;
        using TimerTest = UITest::ScreenTest;

        // Gives opaque colours numbered from 1, so that no two entries match at these small counts
        // and a colour found in a swatch shows which index it came from.
        std::vector<std::uint32_t> Palette(std::size_t count)
        {
            std::vector<std::uint32_t> colours;
            for (std::size_t i = 0; i < count; ++i)
                colours.push_back(0xFF000000u | static_cast<std::uint32_t>(i + 1));
            return colours;
        }
    }

    TEST_F(SwatchTest, WholeRowsOfNineAreLaidOutOnTheCellPitch)
    {
        const auto colours = Palette(20);
        auto* grid = Add(new ColourSwatchGrid(colours.data(), colours.size(), 20));
        ASSERT_EQ(grid->children.Size(), 18u) << "the last two colours are not shown";
        // Row 1, column 2 is child 1 x 9 + 2 = 11. At a pitch of 20 it sits at x = 2 x 20 and y =
        // 1 x 20, and the gap of 2 leaves a square of 18.
        Element* swatch = grid->children[1 * 9 + 2];
        EXPECT_EQ(swatch->GetPosition().x, 40.0f);
        EXPECT_EQ(swatch->GetPosition().y, 20.0f);
        EXPECT_EQ(swatch->GetWidth(), 18.0f);
        EXPECT_EQ(swatch->GetHeight(), 18.0f);
        EXPECT_EQ(swatch->GetAppearance()->GetBackgroundColour(), colours[11]);
        EXPECT_EQ(swatch->GetAppearance()->GetPixelBorderColour(), 0xFF000000u);
        EXPECT_TRUE(swatch->mouseEnabled);
        // Auto-sized at once to the swatches: the last one ends at 8 x 20 + 18 and 20 + 18.
        EXPECT_EQ(grid->GetWidth(), 178.0f);
        EXPECT_EQ(grid->GetHeight(), 38.0f);

        // Eight colours do not fill a row of nine, so there are no swatches and the auto-sized
        // width falls to 0.
        const auto few = Palette(8);
        auto* empty = Add(new ColourSwatchGrid(few.data(), few.size(), 20));
        EXPECT_EQ(empty->children.Size(), 0u);
        EXPECT_EQ(empty->GetWidth(), 0.0f);

        // A pitch below the 2-unit gap gives empty squares, not wrapped-around sizes.
        auto* tiny = Add(new ColourSwatchGrid(colours.data(), 9, 1));
        EXPECT_EQ(tiny->children[0]->GetWidth(), 0.0f);
    }

    TEST_F(SwatchTest, LeftPressChoosesTheSwatchColour)
    {
        const auto colours = Palette(9);
        auto* grid = Add(new ColourSwatchGrid(colours.data(), colours.size(), 16));
        std::vector<std::uint32_t> chosen;
        grid->ColourChosen.SubscribeFunctor([&chosen](std::uint32_t c) { chosen.push_back(c); });
        auto right = Mouse(1, 1, 2);
        grid->children[4]->OnMouseDown(right);
        EXPECT_TRUE(chosen.empty());
        // The chosen colour reads as 0 until a left press has picked one. Palette entries are
        // never 0, so the two cannot be confused here.
        EXPECT_EQ(grid->GetChosenColour(), 0u);
        auto left = Mouse(1, 1, 1);
        grid->children[4]->OnMouseDown(left);
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0], colours[4]);
        EXPECT_EQ(grid->GetChosenColour(), colours[4]);
        // Choosing a colour leaves the press unhandled, so callers must not take the handled flag
        // as a sign that a swatch was hit.
        EXPECT_FALSE(left.handled);
    }

    TEST_F(TimerTest, FiresOnTheFirstFrameAtOrAfterItsTimeThenAsCounted)
    {
        auto* timer = Add(new Timer());
        int fired = 0;
        timer->Elapsed.SubscribeFunctor([&fired] { ++fired; });
        timer->Update(5.0f, 0.1f);
        EXPECT_EQ(fired, 0) << "stopped until started";

        root.totalTime = 0.0f;
        // Started at clock 0 the timer is due at 0.5: the frame at 0.4 is too early and the one at
        // 0.6 fires. A count of 1 is then used up, so the frame at 2.0 adds nothing.
        timer->Start(0.5f, 1);
        timer->Update(0.4f, 0.4f);
        EXPECT_EQ(fired, 0);
        timer->Update(0.6f, 0.2f);
        EXPECT_EQ(fired, 1);
        EXPECT_TRUE(timer->IsStopped());
        timer->Update(2.0f, 1.4f);
        EXPECT_EQ(fired, 1);

        struct Case
        {
            std::int32_t count;
            int expectedFirings;
        };
        // Ten frames, each at the next firing time: -1 and 0 run for ever, 3 stops after three.
        for (const Case c : {Case{-1, 10}, Case{0, 10}, Case{3, 3}})
        {
            root.totalTime = 0.0f;
            fired = 0;
            timer->Start(0.5f, c.count);
            timer->Update(0.6f, 0.6f);
            // The late frame moves the schedule: 0.6 + 0.5 = 1.1, where counting from the due time
            // would give 1.0.
            EXPECT_EQ(timer->GetNextFiringTime(), 1.1f) << "counted from the frame that fired";
            // Nine more frames follow the one above, making ten. With a count of 3 the later ones
            // reach a timer that has already stopped and must not raise the event.
            for (int frame = 1; frame < 10; ++frame)
                timer->Update(timer->GetNextFiringTime(), 0.5f);
            EXPECT_EQ(fired, c.expectedFirings) << "count " << c.count;
        }
    }

    TEST_F(TimerTest, HandlerMayRestartOrRemoveTheTimer)
    {
        auto* timer = Add(new Timer());
        root.totalTime = 1.0f;
        timer->Start(1.0f, 1);
        EXPECT_EQ(timer->GetNextFiringTime(), 2.0f) << "from the root's clock";
        int fired = 0;
        // Restarting only on the first firing leaves the second one free to end the run.
        timer->Elapsed.SubscribeFunctor([&fired, timer] {
            if (++fired == 1)
                timer->Start(0.5f, 1);
        });
        timer->Update(2.0f, 1.0f);
        EXPECT_FALSE(timer->IsStopped()) << "the restart from the handler holds";
        // The restart reads the root's clock, still 1.0, and not the 2.0 passed to Update, hence
        // 1.0 + 0.5 = 1.5.
        EXPECT_EQ(timer->GetNextFiringTime(), 1.5f);

        // Removing (and so deleting) the timer from its own event leaves nothing behind to touch.
        Element& parent = top;
        // The earlier handler is still subscribed, so the frame at 3.0 runs both and fired reaches
        // 2. After that the timer pointer dangles; the checks below use only the counter and the
        // parent.
        timer->Elapsed.SubscribeFunctor([&parent, timer] { parent.children.Remove(timer); });
        timer->Update(3.0f, 1.0f);
        EXPECT_EQ(fired, 2);
        EXPECT_EQ(top.children.Size(), 0u);
    }
}

/*
 * Tests the scrollbar control: where its buttons, track and thumb lie, and how presses, drags and
 * held arrows become positions. Input goes straight to the handlers of the bar or of its buttons,
 * and time comes from a clock that the fixture replaces, so repeats follow chosen times. Each move
 * is reported through ScrollChanged as old position minus new, which the fixture gathers in
 * deltas. The last test uses its own plain fixture, with track art but no arrow images.
 */
#include "control_screen.h"
#include "platform/input/input_queue.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/controls/style_variables.h"
#include "ui/framework_clock.h"

#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        // Arrow buttons 16 x 16, a track 16 wide, thumb caps 4 high: the least thumb is
        // ceil(768 x 0.02) = 16. A bar 232 high has a 200-unit track from 16 to 216.
        class ScrollbarTest : public UITest::ScreenTest
        {
        protected:
            // Images and increment come before the bar, which reads them while it is built. The
            // increment of 1.9 is truncated to 1, so one arrow step is one position.
            ScrollbarTest()
            {
                DefineScrollbarImages();
                ClearStyleTables();
                AddStyleNumber(L"$defaultScrollIncrement", 1.9f);
                SetFrameworkClock([this] { return now; });
                bar = Add(new Scrollbar());
                bar->SetStyle(Scrollbar::kVertical);
                bar->SetSizeXY(16, 232);
                bar->ScrollChanged.SubscribeFunctor([this](Scrollbar*, ScrollEventArgs* a) { deltas.push_back(a->delta); });
            }
            // Clock, style tables and keyboard state are global. The clock's function captures
            // this fixture, so it must be taken out before the fixture is gone.
            ~ScrollbarTest() override
            {
                SetFrameworkClock({});
                ClearStyleTables();
                Platform::GetKeyboardState().Set({});
            }
            // The position is set last because it is clamped to the range and page, and the deltas
            // are cleared after it so that a test sees only its own moves.
            void Model(std::int32_t maximum, std::int32_t page, std::int32_t position, std::int32_t extent = 0)
            {
                bar->SetRange(0, maximum);
                bar->SetPageSize(page, extent);
                bar->SetScrollPosition(position);
                deltas.clear();
            }
            static void HoldLeftButton(bool held)
            {
                Platform::KeyboardState::Keys keys{};
                // 0x01 is the Windows virtual-key code of the left mouse button, and the high bit
                // 0x80 marks a key as down.
                keys[0x01] = held ? 0x80 : 0;
                Platform::GetKeyboardState().Set(keys);
            }
            // The time that the framework clock returns; tests set it by hand.
            double now = 100.0;
            Scrollbar* bar = nullptr;
            std::vector<std::int32_t> deltas;
        };
    }

    TEST_F(ScrollbarTest, NewBarFitsEverythingAndStillReports)
    {
        Scrollbar fresh;
        EXPECT_EQ(fresh.model.increment, 1) << "the style variable, truncated";
        EXPECT_EQ(fresh.model.maximum, 1);
        EXPECT_EQ(fresh.GetWidth(), 16.0f);
        std::vector<std::int32_t> seen;
        fresh.ScrollChanged.SubscribeFunctor([&seen](Scrollbar*, ScrollEventArgs* a) { seen.push_back(a->delta); });
        fresh.UpdateThumb();
        EXPECT_FALSE(fresh.thumbVisible);
        // Nothing can move, yet the call still raises ScrollChanged, with a delta of 0.
        fresh.ScrollBy(1);
        EXPECT_EQ(fresh.model.position, 0);
        EXPECT_EQ(seen, std::vector<std::int32_t>{0});

        ClearStyleTables();
        EXPECT_EQ(Scrollbar().model.increment, 0) << "no variable: arrows move nothing";
    }

    TEST_F(ScrollbarTest, LayoutAndThumbFollowTheModel)
    {
        EXPECT_EQ(bar->GetTrackRect(), (ScrollRect{0, 16, 16, 216}));
        EXPECT_EQ(bar->downButton->GetPosition().y, 216.0f);
        EXPECT_EQ(bar->GetMinThumbLength(), 16);
        Model(1000, 10, 0);
        EXPECT_TRUE(bar->thumbVisible);
        EXPECT_EQ(bar->GetThumbRect(), (ScrollRect{0, 16, 16, 32})) << "10 x 200 / 1000 = 2, raised to the least length";
        Model(100, 10, 90);
        // The thumb is 10 x 200 / 100 = 20 long, which leaves 180 free units for 90 positions.
        // Position 90 puts its top at 16 + 180 = 196.
        EXPECT_EQ(bar->GetThumbRect(), (ScrollRect{0, 196, 16, 216})) << "the last position puts the thumb at the track's end";
        bar->ScrollIntoView(5);
        EXPECT_EQ(deltas, std::vector<std::int32_t>{85});
        // Position 5 lies 5 x 180 / 90 = 10 units into the track, so the top is 16 + 10 = 26.
        EXPECT_EQ(bar->GetThumbRect().top, 26);

        Scrollbar horizontal;
        horizontal.SetStyle(Scrollbar::kHorizontal);
        horizontal.SetSizeXY(300, 50);
        EXPECT_EQ(horizontal.GetHeight(), 16.0f) << "held at the thickness whatever the size asked";
        EXPECT_EQ(horizontal.downButton->anchorMode, kAnchorInsideRight);
        EXPECT_EQ(horizontal.GetTrackRect().left, 16);
        EXPECT_EQ(horizontal.GetTrackRect().right, 300 - 16);
    }

    TEST_F(ScrollbarTest, TrackPressMovesAPageLessOne)
    {
        // A page of 8 moves by 7, so one row stays in view: 50 - 7 = 43. The thumb is 16 long with
        // its top at 116, so a press at 20 is above it and one at 210 below.
        Model(100, 8, 50);
        auto above = Mouse(8, 20);
        bar->OnMouseDown(above);
        EXPECT_TRUE(above.handled);
        EXPECT_EQ(bar->model.position, 43);
        EXPECT_EQ(root.GetCapturedControl(), bar);
        auto up = Mouse(8, 20);
        bar->OnMouseUp(up);
        EXPECT_EQ(root.GetCapturedControl(), nullptr);
        auto below = Mouse(8, 210);
        bar->OnMouseDown(below);
        EXPECT_EQ(bar->model.position, 50);
        EXPECT_EQ(deltas, (std::vector<std::int32_t>{7, -7}));
    }

    TEST_F(ScrollbarTest, DraggingRoundsToTheNearestPosition)
    {
        // Thumb 20 of a 200 track: 180 free units for 90 positions.
        Model(100, 10, 0);
        // Five units into the thumb, so that the press starts a drag and not a page move.
        const std::int32_t grab = bar->GetThumbRect().top + 5;
        auto press = Mouse(8, static_cast<float>(grab));
        bar->OnMouseDown(press);
        ASSERT_TRUE(bar->IsDragging());
        struct Case
        {
            std::int32_t moved, position;
        };
        // Two units make one position: 1 unit is half a position and rounds up to 1, and 3 units
        // are 1.5 and give 2. Moves are measured from the point of the press, not from the move
        // before, so the case order does not matter; -50 and 400 are held at the ends, 0 and 90.
        for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{100, 50}, Case{-50, 0}, Case{400, 90}})
        {
            auto move = Mouse(8, static_cast<float>(grab + c.moved));
            bar->OnMouseMove(move);
            EXPECT_EQ(bar->model.position, c.position) << "moved " << c.moved;
            EXPECT_TRUE(move.handled);
        }
        EXPECT_EQ(bar->GetThumbRect().bottom, 216) << "held inside the track";
        auto release = Mouse(8, 0);
        bar->OnMouseUp(release);
        EXPECT_FALSE(bar->IsDragging());

        // Page extent equal to the span leaves nothing to choose: the drag keeps the position.
        Model(10, 5, 0, 10);
        auto grabAgain = Mouse(8, static_cast<float>(bar->GetThumbRect().top + 1));
        bar->OnMouseDown(grabAgain);
        auto move = Mouse(8, 150);
        bar->OnMouseMove(move);
        EXPECT_EQ(bar->model.position, 0);
        // The move is reported even though the position stayed the same.
        EXPECT_EQ(deltas.back(), 0);
    }

    TEST_F(ScrollbarTest, HeldArrowRepeatsAfterTheFirstDelayThenFast)
    {
        Model(100, 10, 0);
        HoldLeftButton(true);
        // This point lies outside the down button, which starts at 216; the handler is called
        // directly and still starts the repeat. A press within the button's rectangle is tested at
        // the end.
        auto press = Mouse(4, 4);
        bar->downButton->OnMouseDown(press);
        EXPECT_EQ(bar->model.position, 1) << "one step at the press";
        // The capture goes to the arrow button, not to the bar as with a track press.
        EXPECT_EQ(root.GetCapturedControl(), bar->downButton);
        struct Step
        {
            double at;
            std::int32_t position;
        };
        // At 0.33 after the press nothing has moved, and at 0.331 the second step comes. From then
        // on a gap of 0.019 is too short and one of 0.021 is enough, counted from the last step.
        for (const Step s : {Step{100.33, 1}, Step{100.331, 2}, Step{100.35, 2}, Step{100.352, 3}, Step{100.373, 4}})
        {
            now = s.at;
            bar->Update(0.0f, 0.0f);
            EXPECT_EQ(bar->model.position, s.position) << "at " << s.at - 100.0;
        }
        // Leaving the held button pauses; coming back resumes at the fast rate.
        const FloatRect r = bar->downButton->GetScreenRect();
        auto outside = Mouse(r.left - 50, r.top);
        bar->downButton->OnMouseMove(outside);
        EXPECT_EQ(bar->GetRepeatState(), Scrollbar::kDownOutside);
        // The time spent outside is not made up for: the update at 101.0 moves nothing, long as
        // the pause was.
        now = 101.0;
        bar->Update(0.0f, 0.0f);
        EXPECT_EQ(bar->model.position, 4);
        auto inside = Mouse(r.left + 1, r.top + 1);
        bar->downButton->OnMouseMove(inside);
        EXPECT_EQ(bar->GetRepeatState(), Scrollbar::kDownRepeating);
        // A gap of 0.021 is enough after coming back, so the first long delay is not waited for
        // again.
        now = 101.021;
        bar->Update(0.0f, 0.0f);
        EXPECT_EQ(bar->model.position, 5);
        auto release = Mouse(4, 4);
        bar->downButton->OnMouseUp(release);
        EXPECT_EQ(bar->GetRepeatState(), Scrollbar::kIdle);
        EXPECT_EQ(root.GetCapturedControl(), nullptr);
        now = 102.0;
        bar->Update(0.0f, 0.0f);
        EXPECT_EQ(bar->model.position, 5);

        // A press inside the button: the button is pressed, and is not left pressed by the release.
        auto* down = static_cast<ImageButton*>(bar->downButton);
        auto inPress = Mouse(r.left + 2, r.top + 2);
        down->OnMouseDown(inPress);
        ASSERT_EQ(down->GetState(), ButtonBase::kPressed);
        auto inRelease = Mouse(r.left + 2, r.top + 2);
        down->OnMouseUp(inRelease);
        // Only the pressed state is ruled out, because the pointer is still over the button and
        // the state need not be the idle one.
        EXPECT_NE(down->GetState(), ButtonBase::kPressed);
        EXPECT_EQ(root.GetCapturedControl(), nullptr);
        EXPECT_EQ(bar->GetRepeatState(), Scrollbar::kIdle);
    }

    TEST_F(ScrollbarTest, CompactBarStacksItsButtonsAndEndsAtTheLast)
    {
        bar->SetStyle(Scrollbar::kCompact);
        // Three buttons of 16 stacked give the least height of 48.
        EXPECT_EQ(bar->GetMinHeight(), 48.0f);
        EXPECT_EQ(bar->upButton->GetPosition().y, 0.0f);
        EXPECT_EQ(bar->downButton->GetPosition().y, 16.0f);
        EXPECT_EQ(bar->endButton->GetPosition().y, 32.0f);
        EXPECT_TRUE(bar->endButton->IsVisible());
        Model(50, 10, 0);
        auto press = Mouse(2, 2);
        bar->endButton->OnMouseDown(press);
        // The end button goes to the last position, 50 - 10 = 40.
        EXPECT_EQ(bar->model.position, 40);
        EXPECT_EQ(bar->GetThumbRect().top, bar->GetThumbRect().bottom) << "no thumb";
    }

    TEST_F(ScrollbarTest, CloneHasItsOwnButtonsAndReports)
    {
        Model(100, 10, 30);
        std::unique_ptr<Scrollbar> copy(static_cast<Scrollbar*>(bar->Clone()));
        ASSERT_NE(copy->downButton, nullptr);
        EXPECT_NE(copy->downButton, bar->downButton);
        EXPECT_EQ(copy->model.position, 30);
        std::vector<std::int32_t> copied;
        copy->ScrollChanged.SubscribeFunctor([&copied](Scrollbar*, ScrollEventArgs* a) { copied.push_back(a->delta); });
        auto press = Mouse(4, 4);
        // The copy's button must be wired to the copy: a handler still bound to the source would
        // move that bar and fill deltas, which Model left empty.
        copy->downButton->OnMouseDown(press);
        EXPECT_EQ(copy->model.position, 31);
        EXPECT_EQ(copied, std::vector<std::int32_t>{-1});
        EXPECT_TRUE(deltas.empty()) << "the source bar heard nothing";
    }
}

namespace UI::Controls::Standard
{
    using ScrollbarArtTest = UITest::ScreenTest;

    TEST_F(ScrollbarArtTest, TrackArtWithoutArrowsLaysOutOnce)
    {
        // The limits come from the arrows (0 wide here) while the layout asks for the track's width:
        // the refused width must not lay the bar out again and again.
        DefineImage(L"Art/2DArt/UIImages/ScrollbarTrack", 16, 8);
        // Only the track image is defined, and it is defined before the bar is built, so the
        // arrows add no width.
        Scrollbar bar;
        bar.SetStyle(Scrollbar::kVertical);
        bar.SetSizeXY(30, 120);
        // The 30 asked for is limited to the arrows' width of 0, while the height of 120 is kept.
        // That the call returns at all shows that the layout did not repeat without end.
        EXPECT_EQ(bar.GetWidth(), 0.0f);
        EXPECT_EQ(bar.GetHeight(), 120.0f);
    }
}

/*
 * Drives one slider, 200 units wide, through direct calls and through key, mouse and wheel events
 * made by hand, then checks its value, the thumb's place and the number of notifications. The
 * fixture gives the images fixed sizes, and the expected coordinates follow from them. Its
 * ValueChanged handler adds to a shared counter, which Range sets back to zero, so a count starts
 * from the last call of Range. The event handlers are called with arguments the test keeps, so the
 * handled flag can be read afterwards.
 */
#include "control_screen.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/slider.h"

namespace UI::Controls::Standard
{
    namespace
    {
        namespace Key = Platform::Key;

        class SliderTest : public UITest::ScreenTest
        {
        protected:
            SliderTest()
            {
                // The two end buttons take 10 units each from the width of 200, leaving a track of
                // 180; the thumb's own 10 leave 170 for its centre to travel. Changing a width
                // here shifts the coordinates expected below.
                DefineImage(L"Art/2DArt/UIImages/SliderLeftButton", 10, 20);
                DefineImage(L"Art/2DArt/UIImages/SliderRightButton", 10, 20);
                DefineImage(L"Art/2DArt/UIImages/SliderTrack", 4, 20);
                DefineImage(L"Art/2DArt/UIImages/SliderButton", 10, 20);
                slider = Add(new Slider());
                slider->SetSizeXY(200, 40);  // kept to the track's 20 units high
                slider->ValueChanged.SubscribeFunctor([this](Slider*) { ++notified; });
            }
            // Track from 10 to 190, thumb 10 wide: centre 15 + value / range x 170.
            void Range(std::int32_t minimum, std::int32_t maximum)
            {
                slider->SetRange(minimum, maximum);
                // Cleared after SetRange, so nothing that happens while the range is set up counts
                // towards a test's total.
                notified = 0;
            }
            bool Press(std::uint32_t key)
            {
                // Plain Key is found as a member inherited from the base class before the
                // namespace alias is reached. Key:: elsewhere still finds the alias, because
                // lookup before :: passes over functions and variables.
                auto args = Key(key);
                slider->OnKeyDown(args);
                return args.handled;
            }
            Slider* slider = nullptr;
            int notified = 0;
        };
    }

    TEST_F(SliderTest, ValueIsClampedAndNotifiesOnlyWhenAskedAndChanged)
    {
        EXPECT_EQ(slider->GetHeight(), 20.0f);
        EXPECT_EQ(slider->GetValue(), 50);
        slider->SetRange(20, 100);
        EXPECT_EQ(slider->GetValue(), 50);
        EXPECT_EQ(notified, 0);
        slider->SetValue(25, true);
        EXPECT_EQ(notified, 1);
        slider->SetValue(25, true);
        slider->SetValue(30, false);
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(slider->GetValue(), 30);
        slider->SetValue(1000, true);
        EXPECT_EQ(slider->GetValue(), 100);
        // No value satisfies crossed bounds. The expected 10 is what comes of applying the
        // maximum, 5, first and the minimum, 10, last.
        slider->SetRange(10, 5);
        EXPECT_EQ(slider->GetValue(), 10) << "the minimum wins over the maximum";
    }

    TEST_F(SliderTest, GeometryPlacesTheThumbAndEmptyRangesStayDefined)
    {
        // Before any range (0..0) the thumb sits at the start of the track rather than dividing by zero.
        slider->OnAnchorApplied();
        EXPECT_EQ(slider->GetThumbCentre(), 15);
        Range(0, 100);
        EXPECT_EQ(slider->GetThumbCentre(), 15) << "an unchanged value leaves the thumb until the next geometry update";
        // The value is already 50, so setting 50 alone would change nothing. Going by way of 49
        // makes a real change, which moves the thumb to 15 + 0.5 x 170 = 100.
        slider->SetValue(49, false);
        slider->SetValue(50, false);
        EXPECT_EQ(slider->GetTrackLength(), 180.0f);
        EXPECT_EQ(slider->GetThumbCentre(), 100);
        EXPECT_EQ(slider->GetThumbRect().left, 95.0f);
        EXPECT_EQ(slider->GetThumbRect().right, 105.0f);
        EXPECT_EQ(slider->ValueAt(100.0f), 50);
        EXPECT_EQ(slider->ValueAt(15.0f), 0);
        EXPECT_EQ(slider->ValueAt(185.0f), 100);
        // A track no longer than the thumb has one place: the minimum.
        slider->SetSizeXY(30, 20);
        // 30 less two buttons of 10 leaves 10, all of it taken by the thumb, so there is no travel
        // left to divide by.
        EXPECT_EQ(slider->GetTrackLength(), 10.0f);
        EXPECT_EQ(slider->ValueAt(25.0f), 0);
    }

    TEST_F(SliderTest, KeysMoveByOneByAPageAndToTheBounds)
    {
        struct Case
        {
            std::int32_t maximum, start;
            std::uint32_t key;
            std::int32_t expected;
        };
        // The page is 100 in a range of 1000, and 10 in a range of 50, where a tenth would be only
        // 5. No key starts at the bound it moves towards, so each case makes exactly one change.
        const Case cases[] = {
            {50, 20, Key::kPrior, 30},  // a page is at least 10
            {1000, 500, Key::kPrior, 600},
            {1000, 500, Key::kNext, 400},
            {1000, 500, Key::kHome, 0},
            {1000, 500, Key::kEnd, 1000},
            {100, 7, Key::kLeft, 6},
            {100, 7, Key::kDown, 6},
            {100, 7, Key::kRight, 8},
            {100, 7, Key::kUp, 8},
        };
        for (const Case& c : cases)
        {
            Range(0, c.maximum);
            slider->SetValue(c.start, false);
            EXPECT_TRUE(Press(c.key));
            EXPECT_EQ(slider->GetValue(), c.expected) << "key " << c.key;
            EXPECT_EQ(notified, 1);
        }
        Range(0, 100);
        slider->SetValue(0, false);
        int keyEvents = 0;
        // Subscribed after the table, so it counts only the two presses below.
        slider->KeyDown.SubscribeFunctor([&keyEvents](Element*, KeyEventArgs*) { ++keyEvents; });
        EXPECT_TRUE(Press(Key::kLeft)) << "at the minimum: consumed";
        EXPECT_EQ(notified, 0);
        EXPECT_FALSE(Press(Key::kReturn));
        EXPECT_EQ(keyEvents, 1) << "only the unhandled key reaches the event";
    }

    TEST_F(SliderTest, DraggingKeepsTheGrabPoint)
    {
        Range(0, 170);  // one value per unit
        slider->SetValue(85, false);
        ASSERT_EQ(slider->GetThumbCentre(), 100);
        auto down = Mouse(103, 5);
        slider->OnMouseDown(down);
        EXPECT_TRUE(down.handled);
        EXPECT_TRUE(slider->IsDragging());
        EXPECT_EQ(root.GetCapturedControl(), slider);
        // The press at 103 is 3 to the right of the centre, and that offset is kept: 133 puts the
        // centre at 130, and 63 puts it at 60. These two moves are the two notifications counted
        // at the end.
        for (float x : {133.0f, 63.0f})
        {
            auto move = Mouse(x, 5);
            slider->OnMouseMove(move);
            EXPECT_EQ(slider->GetThumbCentre(), static_cast<std::int32_t>(x) - 3) << "pointer at " << x;
        }
        auto up = Mouse(63, 5);
        slider->OnMouseUp(up);
        EXPECT_FALSE(slider->IsDragging());
        EXPECT_EQ(root.GetCapturedControl(), nullptr);
        EXPECT_EQ(notified, 2);
    }

    TEST_F(SliderTest, TrackPressesJumpOrStep)
    {
        Range(0, 170);
        slider->SetValue(85, false);
        auto jump = Mouse(185, 5);  // in the last units of the drawn track
        slider->OnMouseDown(jump);
        EXPECT_TRUE(jump.handled);
        EXPECT_EQ(slider->GetValue(), 170);
        EXPECT_TRUE(slider->IsDragging());
        auto release = Mouse(185, 5);
        // Ends the drag that the jump began, so that the presses below start from a slider at
        // rest.
        slider->OnMouseUp(release);

        slider->clickStep = 1;
        slider->SetValue(85, false);
        int downEvents = 0;
        slider->MouseDown.SubscribeFunctor([&downEvents](Element*, MouseEventArgs*) { ++downEvents; });
        // With a clickStep of 1 a press moves the value one towards the pointer. The thumb covers
        // 95 to 105, so two presses at 150 give 86 and 87, and one at 20 goes back to 86.
        for (int i = 0; i < 2; ++i)
        {
            auto right = Mouse(150, 5);
            slider->OnMouseDown(right);
            EXPECT_TRUE(right.handled);
        }
        EXPECT_EQ(slider->GetValue(), 87);
        auto left = Mouse(20, 5);
        slider->OnMouseDown(left);
        EXPECT_EQ(slider->GetValue(), 86);
        EXPECT_EQ(downEvents, 3);
        auto onThumb = Mouse(static_cast<float>(slider->GetThumbCentre()), 5);
        slider->OnMouseDown(onThumb);
        EXPECT_TRUE(slider->IsDragging());
        EXPECT_EQ(downEvents, 3) << "a thumb press raises no mouse-down event";
        auto rightButton = Mouse(150, 5, 2);
        slider->OnMouseUp(rightButton);
        EXPECT_TRUE(slider->IsDragging()) << "only the left button ends a drag";
    }

    TEST_F(SliderTest, WheelAndInputWhileDisabledOrHidden)
    {
        Range(0, 100);
        slider->SetValue(50, false);
        auto wheel = Mouse(0, 0);
        // The sign is turned round: -3 lines raise the value by 3, from 50 to 53.
        wheel.wheelLines = -3;  // away from the user
        slider->OnMouseWheel(wheel);
        EXPECT_EQ(slider->GetValue(), 53);
        EXPECT_TRUE(wheel.handled);

        // Pass 0 is disabled but visible and pass 1 enabled but hidden, so each condition is
        // tested alone. The counter stays at the 1 left by the wheel above.
        for (int state = 0; state < 2; ++state)
        {
            slider->SetEnabled(state != 0);
            slider->SetVisible(state == 0);
            EXPECT_FALSE(Press(Key::kEnd));
            auto press = Mouse(150, 5);
            slider->OnMouseDown(press);
            auto turn = Mouse(0, 0);
            turn.wheelLines = -3;
            slider->OnMouseWheel(turn);
            EXPECT_EQ(slider->GetValue(), 53);
            EXPECT_FALSE(press.handled || turn.handled);
        }
        EXPECT_EQ(notified, 1);
    }
}

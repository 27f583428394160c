// Controls given what a program does not expect: sizes far off any screen, NaN positions, mouse
// capture lost in the middle of a gesture, parents that move under a list, tables of thousands of
// rows. Input goes through the UI root as the window delivers it.
#include "control_fixture.h"
#include "platform/input/window_messages.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/list_box.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/controls/standard/slider.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/table.h"
#include "ui/controls/standard/text_box.h"
#include "ui/float_to_int.h"
#include "ui/framework_clock.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace UI::Controls::Standard
{
    namespace
    {
        namespace Message = Platform::Message;

        // SetUp puts the scroll increment and the images in place before a test makes its
        // controls. Deactivate and Activate post the same message with 0 or 1, and a test that
        // deactivates activates again before its next gesture.
        class ControlLimitsTest : public UITest::ControlTest
        {
        protected:
            void SetUp() override
            {
                UITest::ControlTest::SetUp();
                AddStyleNumber(L"$defaultScrollIncrement", 1.0f);
                auto& library = ImageLibrary::Get();
                for (const wchar_t* name : {L"ScrollbarUp", L"ScrollbarDown", L"CompactScrollbarUp", L"CompactScrollbarDown",
                                            L"CompactScrollbarEnd", L"ScrollbarTrack", L"ScrollbarThumbTop", L"ScrollbarThumbBottom",
                                            L"ScrollbarThumbMiddle"})
                    library.AddDefinition(std::wstring(L"Art/2DArt/UIImages/") + name, {L"Art/b.dds", 0, 0, 16, 16});
                for (const wchar_t* name : {L"SliderLeftButton", L"SliderRightButton", L"SliderButton"})
                    library.AddDefinition(std::wstring(L"Art/2DArt/UIImages/") + name, {L"Art/b.dds", 0, 0, 10, 20});
                library.AddDefinition(L"Art/2DArt/UIImages/SliderTrack", {L"Art/b.dds", 0, 0, 4, 20});
            }
            // The window was left: the system takes the capture away mid-gesture.
            void Deactivate() { Post(Message::kActivateApp, 0, 0); }
            void Activate() { Post(Message::kActivateApp, 1, 0); }
            // The half pixel is cut off: 0 to 5 gives 2. The result is in the coordinates of the
            // rectangle passed in, so for a rectangle relative to its control the caller adds the
            // control's position.
            static int Centre(float low, float high) { return int((low + high) * 0.5f); }
        };

        // Each row gives one value and its three results. Clamping stops at the 32-bit limits and
        // the pixel form at plus or minus kPixelLimit. Wrapping keeps the truncated value modulo
        // 2^32: 4294967301 leaves 5, and -2.7 becomes -2 and so 0xFFFFFFFE. Infinity clamps to a
        // limit but wraps to 0, and NaN gives 0 in all three.
        TEST(FloatToInt, EveryBehaviourStaysDefinedOutsideTheRange)
        {
            constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
            struct Case
            {
                double value;
                std::int32_t clamped, pixel;
                std::uint32_t wrapped;
            };
            for (const Case& c : {Case{-2.7, -2, -2, 0xFFFFFFFEu}, Case{300.9, 300, 300, 300u}, Case{1e10, INT32_MAX, kPixelLimit, 1410065408u},
                                  Case{-1e10, INT32_MIN, -kPixelLimit, 2884901888u}, Case{4294967301.0, INT32_MAX, kPixelLimit, 5u},
                                  Case{nan, 0, 0, 0u}, Case{inf, INT32_MAX, kPixelLimit, 0u}, Case{-inf, INT32_MIN, -kPixelLimit, 0u}})
            {
                EXPECT_EQ(TruncateClamped(c.value), c.clamped) << c.value;
                EXPECT_EQ(TruncatePixel(c.value), c.pixel) << c.value;
                EXPECT_EQ(TruncateWrapped(c.value), c.wrapped) << c.value;
            }
            // With explicit bounds the result stops at the upper one: 70000.5 is above 65535, so
            // 65535 comes back.
            EXPECT_EQ(TruncateClamped(70000.5, 0, 0xFFFF), 0xFFFF);
        }

        // Under the undefined-behaviour sanitizer any unguarded conversion of these sizes stops the run.
        TEST_F(ControlLimitsTest, SizesAndPositionsFarOffTheScreenDrawAndTakeInput)
        {
            auto* label = new Label();
            Top().children.Append(label);
            label->SetFont(font);
            static_cast<TextSource*>(label)->SetText(L"far and wide");
            auto* box = new TextBox();
            Top().children.Append(box);
            box->SetFont(font);
            box->SetText(L"typed text");
            auto* rich = new AdvancedTextBox();
            Top().children.Append(rich);
            rich->SetFont(font);
            static_cast<TextSource*>(rich)->SetText(L"rich text");
            auto* check = new CheckBox();
            Top().children.Append(check);
            // Both finite sizes lie outside a 32-bit integer, which ends near 2.1e9. The loop
            // expects no particular picture or text; it passes when drawing and input run through
            // for each size.
            for (const float size : {1e10f, -1e10f, std::numeric_limits<float>::infinity()})
            {
                for (Control* control : std::initializer_list<Control*>{label, box, rich, check})
                    control->SetSizeXY(size, size);
                BeginDraws();
                for (Element* control : std::initializer_list<Element*>{label, box, rich, check})
                    ui->DrawTopLevelControl(*control);
                EndDraws();
                for (Element* target : std::initializer_list<Element*>{box, rich})
                {
                    // Focus is set by call because none of these controls has been given a
                    // position of its own, so a click at (40, 10) cannot be relied on to pick the
                    // box meant to get the keys.
                    ui->SetFocus(target);
                    Click(40, 10);
                    Key(Message::kKeyDown, Platform::Key::kEnd);
                    Key(Message::kChar, 'x');
                }
            }
            // A position of NaN (0/0 in a layout expression) reaches the check box's box.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            // The loop left the check box with an infinite size. A finite one is set again so that
            // NaN is the only odd input in the draw that follows.
            check->SetSizeXY(20.0f, 20.0f);
            check->SetPosition(nan, nan);
            check->SetHorizontalAnchor(kAnchorInsideLeft, nan);
            BeginDraws();
            ui->DrawTopLevelControl(*check);
            EndDraws();
            EXPECT_EQ(check->GetBoxRect().left, 0);
        }

        TEST_F(ControlLimitsTest, CaptureLostMidGestureEndsEveryDragAndRepeat)
        {
            double now = 100.0;
            // The clock reads the local variable by reference, so adding to now moves framework
            // time without waiting.
            SetFrameworkClock([&now] { return now; });
            // A slider's thumb drag: moves after the loss change nothing.
            auto* slider = new Slider();
            Top().children.Append(slider);
            slider->SetPosition(100.0f, 300.0f);
            slider->SetSizeXY(200.0f, 20.0f);
            // The thumb's rectangle is relative to the slider, so the slider's x of 100 is added
            // to get a window position. The y of 310 is the middle of a slider 20 high placed at
            // 300.
            const FloatRect thumb = slider->GetThumbRect();
            MoveTo(100 + Centre(thumb.left, thumb.right), 310);
            LeftDown(100 + Centre(thumb.left, thumb.right), 310);
            // The drag has to be running here, or the check after the deactivation would pass
            // without showing anything.
            ASSERT_TRUE(slider->IsDragging());
            Deactivate();
            EXPECT_FALSE(slider->IsDragging());
            const std::int32_t value = slider->GetValue();
            // The slider spans x 100 to 300, so 280 is far from where the thumb was taken and a
            // drag still alive would change the value.
            MoveTo(280, 310);
            EXPECT_EQ(slider->GetValue(), value) << "no button is held: the thumb stays";
            Activate();

            // A held scroll bar arrow repeats until the capture goes, then never again.
            auto* bar = new Scrollbar();
            Top().children.Append(bar);
            bar->SetPosition(500.0f, 100.0f);
            bar->SetSizeXY(16.0f, 200.0f);
            bar->SetRange(0, 1000);
            bar->SetPageSize(10, 10);
            // This rectangle is already in screen coordinates, unlike the thumb rectangles, so the
            // bar's position is not added.
            const FloatRect down = bar->downButton->GetScreenRect();
            MoveTo(Centre(down.left, down.right), Centre(down.top, down.bottom));
            LeftDown(Centre(down.left, down.right), Centre(down.top, down.bottom));
            ASSERT_EQ(ui->GetCapturedControl(), bar->downButton);
            // Twenty frames of 50 ms make one second. The framework clock goes forward by the same
            // 0.05 s as each frame, so the two times stay in step.
            for (int frame = 0; frame < 20; ++frame, now += 0.05)
                RunFrame(50);
            const std::int32_t repeated = bar->model.position;
            ASSERT_GT(repeated, 1) << "the held arrow repeats";
            Deactivate();
            // Another second passes with no button release ever sent, so the lost capture is the
            // one thing that can have stopped the repeat.
            for (int frame = 0; frame < 20; ++frame, now += 0.05)
                RunFrame(50);
            EXPECT_EQ(bar->model.position, repeated);
            EXPECT_EQ(bar->GetRepeatState(), Scrollbar::kIdle);
            Activate();

            // The thumb drag of the same bar.
            bar->SetScrollPosition(0);
            const ScrollRect grip = bar->GetThumbRect();
            const int gripX = 500 + Centre(float(grip.left), float(grip.right)), gripY = 100 + Centre(float(grip.top), float(grip.bottom));
            MoveTo(gripX, gripY);
            LeftDown(gripX, gripY);
            ASSERT_TRUE(bar->IsDragging());
            Deactivate();
            EXPECT_FALSE(bar->IsDragging());
            // A move of 80 pixels along a bar 200 high would scroll well away from 0 if the thumb
            // were still held.
            MoveTo(gripX, gripY + 80);
            EXPECT_EQ(bar->model.position, 0);
            Activate();

            // A list box's selection drag.
            auto* list = new ListBox();
            Top().children.Append(list);
            list->SetFont(font);
            list->SetPosition(0.0f, 400.0f);
            list->SetSizeXY(200.0f, 112.0f);
            for (int i = 0; i < 5; ++i)
                list->AddItem(L"row " + std::to_wstring(i), i);
            list->Update(0.0f, 0.0f);
            // The first row starts 6 below the list's top and rows are 16 high, so 400 + 6 + 8 =
            // 414 is the middle of row 0. The later move to 400 + 6 + 48 + 8 = 462 is the middle
            // of row 3, which a live drag would select.
            MoveTo(50, 400 + 6 + 8);
            LeftDown(50, 400 + 6 + 8);
            ASSERT_EQ(list->cursor, 0);
            Deactivate();
            MoveTo(50, 400 + 6 + 16 * 3 + 8);
            EXPECT_EQ(list->cursor, 0) << "the drag ended with the capture";
            // The clock function refers to a local of this test, so it must be taken out before
            // that variable goes.
            SetFrameworkClock({});
        }

        TEST_F(ControlLimitsTest, ListRowsFollowAParentThatMoves)
        {
            auto* panel = new Frame();
            Top().children.Append(panel);
            panel->SetSizeXY(300.0f, 300.0f);
            auto* list = new ListBox();
            panel->children.Append(list);
            list->SetFont(font);
            list->SetSizeXY(200.0f, 112.0f);
            for (int i = 0; i < 5; ++i)
                list->AddItem(L"row " + std::to_wstring(i), i);
            list->Update(0.0f, 0.0f);
            // The panel moves after the list's update, and no update follows before the click. The
            // click lands at y 250 + 6 + 32 + 8 = 296, below the 112 pixels the list covered at
            // its old place, so rows left behind there would not be hit.
            panel->SetPosition(150.0f, 250.0f);
            // Row 2 of the view starts 6 + 16 x 2 below the list's top.
            Click(150 + 50, 250 + 6 + 32 + 8);
            EXPECT_EQ(list->cursor, 2);
            // Rows are drawn inside the list where it now is.
            BeginDraws();
            ui->DrawTopLevelControl(*panel);
            const UITest::Box drawn = Bounds();
            EndDraws();
            // Half a pixel for the centres of the edge pixels.
            EXPECT_GE(drawn.top, 249.5f);
            EXPECT_GE(drawn.left, 149.5f);
        }

        TEST_F(ControlLimitsTest, TabListKeepsTheSelectedTabWhenAnEarlierOneGoes)
        {
            auto* tabs = new TabContainer();
            Top().children.Append(tabs);
            tabs->SetSizeXY(400.0f, 300.0f);
            for (const wchar_t* name : {L"one", L"two", L"three", L"four"})
                tabs->AddTab(name);
            tabs->SelectTab(2);
            ASSERT_EQ(tabs->tabList->GetSelected(), 2);
            // Tab "three" was selected at index 2. With "one" gone it is at index 1, and both the
            // container and its list have to shift their number to stay on it.
            tabs->RemoveTab(0);
            EXPECT_EQ(tabs->selectedIndex, 1);
            EXPECT_EQ(tabs->tabList->GetSelected(), 1) << "the list names the same tab as the container";
            // This removes the selected tab itself. Which tab is selected next is left open;
            // container and list just have to agree.
            tabs->RemoveTab(1);
            EXPECT_EQ(tabs->selectedIndex, tabs->tabList->GetSelected());
            // Two tabs are left, so index 5 names none, and the two selections must still agree
            // after the call.
            tabs->RemoveTab(5);
            EXPECT_EQ(tabs->selectedIndex, tabs->tabList->GetSelected());
        }

        // The best of three timings, to keep other work on the machine out of the figure.
        template <typename F>
        double Seconds(F&& work)
        {
            double best = 1e9;
            // The work runs three times, and whatever it builds stays: a caller that fills a table
            // ends up with three of them in the tree.
            for (int run = 0; run < 3; ++run)
            {
                const auto start = std::chrono::steady_clock::now();
                work();
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            return best;
        }

        TEST_F(ControlLimitsTest, FillingATableIsLinearAndStacksTheRows)
        {
            auto fill = [this](int count) {
                auto* table = new Table();
                Top().children.Append(table);
                table->SetSizeXY(400.0f, 300.0f);
                table->AddColumn(L"name", 100.0f);
                for (int i = 0; i < count; ++i)
                {
                    Table::Row* row = table->AddRow();
                    // Row 2 is hidden when row 3 already stands below it and rows 4 onwards are
                    // still to come. Both the rows already placed and those added later must close
                    // the gap.
                    if (i == 3)
                        table->HideRow(2);
                    (void)row;
                }
                return table;
            };
            Table* table = fill(10);
            // The expected top is the sum of the heights of the visible rows before. With equal
            // heights h, row 3 belongs at 2h, not 3h, because row 2 is skipped.
            float y = 0.0f;
            for (std::size_t i = 0; i < 10; ++i)
            {
                const Table::Row& row = *table->rows[i];
                if (!row.IsVisible())
                    continue;
                EXPECT_EQ(row.GetPosition().y, y) << "row " << i;
                y += row.GetHeight();
            }
            // The checked table must not be in the tree during the timings. From here on the table
            // pointer is not used again.
            Top().children.Clear();
            // Filling alone is timed; the tables go afterwards.
            const auto timeFill = [&](int count) {
                const double seconds = Seconds([&] {
                    fill(count);
                });
                // Emptying the tree here lets the run of 8,000 rows start without the tables of
                // the 1,000-row run.
                Top().children.Clear();
                return seconds;
            };
            // Eight times the rows: eight times the time when linear, 64 when quadratic; the margin is for a busy machine.
            const double small = timeFill(1000), large = timeFill(8000);
            // The limit of 32 lies between 8 and 64. If 1,000 rows take 2 ms, linear filling needs
            // about 16 ms and passes under the limit of 64 ms, while quadratic filling needs about
            // 128 ms and fails.
            EXPECT_LT(large, small * 32.0) << small << " s for 1,000 rows, " << large << " s for 8,000";
        }
    }
}

/*
 * Drives a ListBox by calling its mouse, wheel and key handlers directly, then checks its cursor,
 * selected rows, scroll position and two events. Each test starts with an empty list under a fresh
 * root. Fill adds rows, lays the list out and zeroes the event counters, so it has to run before
 * the actions being counted. Presses, moves and releases take a y from RowY, while modifier keys
 * come from a keyboard state shared by the whole process.
 */
#include "control_fixture.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/list_box.h"

#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        // A list 200 x 112 at the origin in a 16-unit font: the item area runs from y 6 to 106, the
        // text area from x 11 to 171, six rows to a page; row r of the view starts at 6 + 16 r.
        class ListBoxTest : public UITest::ControlTest
        {
        protected:
            void SetUp() override
            {
                UITest::ControlTest::SetUp();
                // Set before the list is constructed, so that its construction already sees the
                // value.
                AddStyleNumber(L"$defaultScrollIncrement", 1.0f);
                list = new ListBox();
                Top().children.Append(list);
                list->SetFont(font);
                list->SetSizeXY(200, 112);
                list->SelectionChanged.SubscribeFunctor([this](ListBox*) { ++changed; });
                list->SelectionFinished.SubscribeFunctor([this](ListBox*) { ++finished; });
            }
            void TearDown() override
            {
                // The keyboard state outlives the fixture: without this reset, the Shift that the
                // multiple selection test leaves held would reach the next test.
                Platform::GetKeyboardState().Set({});
                UITest::ControlTest::TearDown();
            }
            void Fill(int count)
            {
                for (int i = 0; i < count; ++i)
                    list->AddItem(L"row " + std::to_wstring(i), i * 10);
                // Lays out the new rows; the counters are zeroed after it, so that events raised
                // while filling are not counted.
                list->Update(0.0f, 0.0f);
                changed = finished = 0;
            }
            // The middle of a view row: row 1 gives 6 + 16 + 8 = 30. Rows outside the page are
            // allowed and give points beyond the item area, such as -18 for row -2 and 126 for row
            // 7.
            static float RowY(int viewRow) { return 6.0f + 16.0f * static_cast<float>(viewRow) + 8.0f; }
            static MouseEventArgs At(float y, std::int32_t button = 1)
            {
                MouseEventArgs args;
                // Screen and local positions agree because the list stands at the origin; x 50
                // falls inside the text area.
                args.screenX = args.localX = 50.0f;
                args.screenY = args.localY = y;
                args.button = button;
                return args;
            }
            bool Down(float y)
            {
                auto args = At(y);
                list->OnMouseDown(args);
                return args.handled;
            }
            void Move(float y)
            {
                auto args = At(y);
                list->OnMouseMove(args);
            }
            void Up(float y)
            {
                auto args = At(y);
                list->OnMouseUp(args);
            }
            // Replaces the whole keyboard state, so at most one key is down; 0 releases
            // everything. The state stays until the next call or TearDown.
            static void Hold(std::uint32_t key)
            {
                Platform::KeyboardState::Keys keys{};
                if (key != 0)
                    keys[key] = 0x80;
                Platform::GetKeyboardState().Set(keys);
            }
            std::vector<int> Selected() const
            {
                std::vector<int> rows;
                // Each row found is the start of the next search; -1 both starts the walk and ends
                // it.
                for (std::int32_t i = list->GetNextSelected(-1); i != -1; i = list->GetNextSelected(i))
                    rows.push_back(i);
                return rows;
            }
            bool Key(std::uint32_t key)
            {
                return UITest::KeyTo(*list, key);
            }
            ListBox* list = nullptr;
            int changed = 0, finished = 0;
        };
    }

    TEST_F(ListBoxTest, EmptyListIgnoresPressesAndCursorRequests)
    {
        std::unique_ptr<Element> made(ControlFactory::Create(L"ListBox"));
        ASSERT_NE(dynamic_cast<ListBox*>(made.get()), nullptr);
        EXPECT_EQ(list->GetScrollbarWidth(), 600 >> 5);
        // 600 >> 5 is 18, which puts the right edge at 176; the text area lies 5 further in on
        // both sides, from 11 to 171.
        EXPECT_EQ(list->GetItemArea(), (IntRect{6, 6, 200 - 18 - 6, 106}));
        EXPECT_EQ(list->GetTextArea(), (IntRect{11, 6, 171, 106}));
        EXPECT_FALSE(Down(RowY(0)));
        list->SetCursorIndex(0);
        EXPECT_EQ(list->cursor, -1);
        EXPECT_EQ(changed, 0);
        BeginDraws();
        list->Draw(Context());
        EndDraws();
        EXPECT_EQ(list->GetRowsDrawn(), 0u);
    }

    TEST_F(ListBoxTest, CursorIsClampedAndAlwaysReported)
    {
        Fill(3);
        list->SetCursorIndex(1000);
        EXPECT_EQ(list->cursor, 2);
        // The repeated request leaves the cursor on row 2 but still raises the event, hence two
        // changes. The Down key on the last row raises none.
        list->SetCursorIndex(1000);
        EXPECT_EQ(list->cursor, 2);
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(list->GetNextSelected(-1), 2) << "single selection: the cursor";
        EXPECT_TRUE(Key(Platform::Key::kDown)) << "the last row: handled, no move";
        EXPECT_EQ(changed, 2);
        list->SetCursorIndex(-5);
        EXPECT_TRUE(Key(Platform::Key::kUp));
        EXPECT_EQ(list->cursor, 0);
        EXPECT_FALSE(Key(Platform::Key::kLeft));
    }

    TEST_F(ListBoxTest, SingleSelectionPressAndRelease)
    {
        Fill(3);
        EXPECT_EQ(list->GetRowHeight(), 16);
        EXPECT_TRUE(Down(RowY(1)));
        EXPECT_EQ(list->cursor, 1);
        EXPECT_EQ(ui->GetCapturedControl(), list);
        EXPECT_EQ(ui->GetFocusedControl(), list);
        Up(RowY(1));
        EXPECT_EQ(changed, 1) << "anchor and cursor agree: no second change";
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);
        // y is 6 + 64 + 8 = 78, inside the item area but past row 2, so the press is handled
        // without moving the cursor.
        EXPECT_TRUE(Down(RowY(4))) << "below the last row of a short list";
        EXPECT_EQ(list->cursor, 1);
        EXPECT_EQ(changed, 1);
        EXPECT_FALSE(Down(200.0f)) << "outside the item area";
    }

    TEST_F(ListBoxTest, MultipleSelectionDragsARangeAndCtrlDeselectsIt)
    {
        Fill(10);
        list->selectionFlags = ListBox::kMultipleSelection;
        Down(RowY(2));
        Move(RowY(5));
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(list->IsHighlighted(i), i >= 2 && i <= 5) << "drawn during the drag, row " << i;
        Up(RowY(5));
        EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5}));
        EXPECT_EQ(finished, 1);

        // Selected outside the dragged range, to show that the Ctrl drag clears only rows 2 to 5.
        list->items[8].selected = true;
        Hold(0x11);  // Ctrl
        Down(RowY(2));
        // Ctrl is let go before the move: the press on the selected row 2 has already decided that
        // this drag deselects.
        Hold(0);
        Move(RowY(5));
        Up(RowY(5));
        EXPECT_EQ(Selected(), (std::vector<int>{8}));

        // This plain press is not released; it sets the anchor at row 1, from which the Shift
        // press extends to row 3. Row 8 is no longer selected afterwards.
        Down(RowY(1));
        Hold(0x10);  // Shift
        Down(RowY(3));
        Up(RowY(3));
        EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
    }

    TEST_F(ListBoxTest, DraggingPastTheEdgesScrollsOneRowPerMove)
    {
        Fill(20);
        // The item area is 100 high, which holds six whole rows of 16.
        EXPECT_EQ(list->scrollbar->model.page, 6);
        Down(RowY(4));
        // y 126 is below the area, so the view scrolls by one and the cursor takes the last
        // visible row, 1 + 5 = 6. Repeating the move at the same point scrolls again.
        Move(RowY(7));
        EXPECT_EQ(list->scrollbar->model.position, 1);
        EXPECT_EQ(list->cursor, 6);
        Move(RowY(7));
        EXPECT_EQ(list->scrollbar->model.position, 2);
        EXPECT_EQ(list->cursor, 7);
        // (-18 - 6) / 16 is -1.5, cut to -1; from position 2 that gives row 1, where rounding down
        // would give row 0.
        Move(RowY(-2));  // a whole row above: rows count toward zero
        EXPECT_EQ(list->scrollbar->model.position, 1);
        EXPECT_EQ(list->cursor, 1);
        Up(RowY(0));

        auto wheel = At(RowY(0));
        wheel.wheelLines = 3;
        list->OnMouseWheel(wheel);
        EXPECT_TRUE(wheel.handled);
        // The drag left the view at position 1, and three wheel lines add 3.
        EXPECT_EQ(list->scrollbar->model.position, 4);
    }

    TEST_F(ListBoxTest, DrawsOnlyThePageInView)
    {
        Fill(1000);
        list->scrollbar->SetScrollPosition(500);
        BeginDraws();
        list->Draw(Context());
        EndDraws();
        // One page of rows, however many items the list holds.
        EXPECT_EQ(list->GetRowsDrawn(), 6u);
    }

    TEST_F(ListBoxTest, CopyTakesItemsAndTheFirstSelectedRow)
    {
        Fill(5);
        list->selectionFlags = ListBox::kMultipleSelection;
        // Written straight to the items, so the source's cursor is not moved to row 3; the copy's
        // cursor comes from the first selected row.
        list->items[3].selected = true;
        list->items[4].selected = true;
        list->SetSelectionColour(0xFF00FF00u);
        std::unique_ptr<ListBox> copy(static_cast<ListBox*>(list->Clone()));
        ASSERT_EQ(copy->items.size(), 5u);
        EXPECT_EQ(copy->items[2].value, 20);
        EXPECT_EQ(copy->cursor, 3);
        EXPECT_EQ(copy->GetSelectionColour(), 0xFF00FF00u);
        EXPECT_NE(copy->scrollbar, list->scrollbar);
        EXPECT_EQ(copy->GetNextSelected(-1), 3) << "the cursor's row only: selections are not copied";
        EXPECT_EQ(copy->GetNextSelected(3), -1);
    }
}

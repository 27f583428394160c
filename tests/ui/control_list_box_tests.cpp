/*
 * Checks how a list box made of controls stacks, scrolls, selects, activates, clears and copies
 * its items. The fixture puts one list in the screen's tree and records its three item events as
 * text in a log, so tests compare whole sequences of events, their order included. Gestures mostly
 * call the list's own mouse and key handlers, without hit testing by the root. Tests that change
 * the layout run frames before reading what depends on them, and tests of events empty the log
 * after their preparation.
 */
#include "control_screen.h"
#include "platform/input/window_messages.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/style_variables.h"

#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        // A list 200 x 100 at the origin; items are frames 100 wide.
        class ControlListBoxTest : public UITest::ScreenTest
        {
        protected:
            // The images are defined before the list is made because scroll bars take their sizes
            // from them. The style tables are cleared here and again in the destructor, so style
            // variables do not pass from one test to the next.
            ControlListBoxTest()
            {
                DefineScrollbarImages();
                ClearStyleTables();
                list = Add(new ControlListBox());
                list->SetSizeXY(200, 100);
                list->ItemActivated.SubscribeFunctor([this](ControlListBox*, ControlListBox::Item* i) { log.push_back("activated " + std::to_string(i->value)); });
                list->ItemSelected.SubscribeFunctor([this](ControlListBox*, ControlListBox::Item* i) { log.push_back("selected " + std::to_string(i->value)); });
                list->ItemDeselected.SubscribeFunctor([this](ControlListBox*, ControlListBox::Item* i) { log.push_back("deselected " + std::to_string(i->value)); });
            }
            ~ControlListBoxTest() override { ClearStyleTables(); }
            // The value is the item count before the insertion, so it numbers items by creation,
            // not by place: a fourth item inserted at index 0 gets value 3. SIZE_MAX stands for
            // the end of the list.
            Frame* Item(float height, std::size_t at = SIZE_MAX)
            {
                auto* control = new Frame();
                control->SetSizeXY(100, height);
                const std::int32_t value = static_cast<std::int32_t>(list->GetItemCount());
                list->InsertItem(at == SIZE_MAX ? list->GetItemCount() : at, control, value);
                return control;
            }
            // One frame of the whole tree (main_frame sizes itself in its own update).
            void Frame_() { root.Update(0); }
            // A negative releaseY means the release happens where the press did. The x of 10 lies
            // inside the items, which are 100 wide.
            void Press(float y, bool release = true, float releaseY = -1.0f)
            {
                auto down = Mouse(10, y);
                list->OnMouseDown(down);
                if (release)
                {
                    auto up = Mouse(10, releaseY < 0 ? y : releaseY);
                    list->OnMouseUp(up);
                }
            }
            void DoubleClick(float y)
            {
                auto args = Mouse(10, y);
                list->OnMouseDoubleClick(args);
            }
            void Hover(float y)
            {
                auto args = Mouse(10, y);
                list->OnMouseMove(args);
            }
            // The base class is named because this method hides its Key, which builds the event.
            // The result tells whether the list marked the key as handled.
            bool Key(std::uint32_t key)
            {
                auto args = UITest::ScreenTest::Key(key);
                list->OnKeyDown(args);
                return args.handled;
            }
            ControlListBox* list = nullptr;
            std::vector<std::string> log;
        };
        using Log = std::vector<std::string>;
    }

    TEST_F(ControlListBoxTest, ItemsStackAndHiddenOnesTakeNoRoom)
    {
        std::unique_ptr<Element> made(ControlFactory::Create(L"ControlListBox"));
        ASSERT_NE(dynamic_cast<ControlListBox*>(made.get()), nullptr);
        ASSERT_EQ(list->mainFrame->GetName(), L"main_frame");

        Frame* a = Item(20);
        Frame* b = Item(30);
        Frame* c = Item(25);
        EXPECT_EQ(a->GetPosition().y, 0.0f);
        EXPECT_EQ(b->GetPosition().y, 20.0f);
        EXPECT_EQ(c->GetPosition().y, 50.0f);
        // Hiding an item marks the arrangement as out of date, and the next frame closes the gap:
        // c moves from 50 to 20, right below a. Rectangles are kept for visible items, so cell 1
        // is then c, although c is item 2.
        b->SetVisible(false);
        EXPECT_TRUE(list->IsArrangementDirty());
        Frame_();
        EXPECT_EQ(c->GetPosition().y, 20.0f);
        EXPECT_EQ(list->GetItemRects().size(), 2u);
        EXPECT_EQ(list->activeLayout->GetCellRect(0, 1).top, 20.0f);
        EXPECT_EQ(list->activeLayout->GetCellRect(0, 2), FloatRect{}) << "past the rectangles: empty";

        // The new item is at 0 as soon as it is inserted. The item it pushes down is checked after
        // a frame, when a has moved from 0 to 10.
        Frame* first = Item(10, 0);
        EXPECT_EQ(first->GetPosition().y, 0.0f) << "takes the first item's place";
        Frame_();
        EXPECT_EQ(a->GetPosition().y, 10.0f);
        EXPECT_EQ(list->items[0].control, first);
    }

    TEST_F(ControlListBoxTest, ScrollsByWholeItems)
    {
        // The heights add up to 30 + 9 x 20 = 210 in a list 100 high, so the vertical bar has to
        // appear. The taller first item tells scrolling by items from scrolling by a fixed
        // distance.
        for (int i = 0; i < 10; ++i)
            Item(i == 0 ? 30.0f : 20.0f);
        Frame_();
        Frame_();  // the bars see main_frame's size from the frame before
        ASSERT_TRUE(list->verticalBar->IsVisible());
        EXPECT_EQ(list->verticalBar->model.maximum, 10);
        EXPECT_EQ(list->verticalBar->model.increment, 1);
        list->verticalBar->ScrollBy(1);
        EXPECT_EQ(list->GetContentOffset().y, -30.0f) << "one item, whatever its height";
        // The bar counts items, not pixels. It now stands at 3, and the offset is the height of
        // the three items passed: 30 + 20 + 20 = 70.
        list->verticalBar->ScrollBy(2);
        EXPECT_EQ(list->GetContentOffset().y, -70.0f);
    }

    TEST_F(ControlListBoxTest, SelectionEventsPairUp)
    {
        Item(20);
        Item(20);
        Item(20);
        list->SelectIndex(1);
        list->SelectIndex(1);
        list->SelectIndex(2);
        // An index of -1 leaves the selection alone: no event is logged here, and item 2 is
        // reported as deselected later, when index 0 is selected.
        list->SelectIndex(-1);
        EXPECT_EQ(log, (Log{"selected 1", "deselected 1", "selected 2"}));
        log.clear();
        // An item that is not selectable still becomes the selected index and can be activated
        // with Return, but no selected event is raised for it.
        list->items[0].selectable = false;
        list->SelectIndex(0);
        EXPECT_EQ(list->selectedIndex, 0);
        EXPECT_TRUE(Key(Platform::Key::kReturn));
        EXPECT_EQ(log, (Log{"deselected 2", "activated 0"}));
        log.clear();
        EXPECT_TRUE(Key(Platform::Key::kUp)) << "the first item: handled, nothing moves";
        list->SelectIndex(2);
        log.clear();
        // Item 2 is the last one, so Down is handled and neither moves the selection nor raises an
        // event. Left is not handled at all.
        EXPECT_TRUE(Key(Platform::Key::kDown));
        EXPECT_EQ(list->selectedIndex, 2);
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(Key(Platform::Key::kLeft));
    }

    TEST_F(ControlListBoxTest, ActivationModes)
    {
        Item(20);
        Item(20);
        Frame_();
        struct Case
        {
            std::int32_t mode;
            Log hover, click, pressThenReleaseElsewhere, doubleClick;
        };
        // Item 0 covers y 0 to 20 and item 1 covers 20 to 40, so 5 hits the first and 25 the
        // second. Mode 0 selects and activates on the press, mode 1 waits for a release on the
        // same item, mode 2 selects on the press and activates on a double click, and mode 3 does
        // both on a double click.
        const Case cases[] = {
            {0, {"selected 1"}, {"selected 0", "activated 0"}, {"selected 0", "activated 0"}, {}},
            {1, {"selected 1"}, {"selected 0", "activated 0"}, {}, {}},
            {2, {}, {"selected 0"}, {"selected 0"}, {"selected 0", "activated 0"}},
            {3, {}, {}, {}, {"selected 0", "activated 0"}},
        };
        for (const Case& c : cases)
        {
            list->activationMode = c.mode;
            auto gesture = [&](const Log& expected, const char* what, auto&& run) {
                // The selection is cleared before the log, so a deselected event from the gesture
                // before does not show up in this one.
                list->ClearSelection();
                log.clear();
                run();
                EXPECT_EQ(log, expected) << what << ", mode " << c.mode;
            };
            gesture(c.hover, "hover", [&] { Hover(25); });
            gesture(c.click, "click", [&] { Press(5); });
            gesture(c.pressThenReleaseElsewhere, "press, release on the other item", [&] { Press(5, true, 25); });
            gesture(c.doubleClick, "double click", [&] { DoubleClick(5); });
        }
    }

    TEST_F(ControlListBoxTest, PressesOnAnItemReachTheList)
    {
        Frame* a = Item(20);
        a->mouseEnabled = true;
        auto down = Mouse(10, 5);
        // The press goes to the item, not to the list, so the selection shows that the list
        // listens to its items.
        a->OnMouseDown(down);
        EXPECT_EQ(list->selectedIndex, 0);
    }

    TEST_F(ControlListBoxTest, ClearDeletesOwnedItemsOnly)
    {
        Item(20);
        Frame* kept = Item(20);
        kept->ownedByParent = false;
        list->SelectIndex(0);
        log.clear();
        // Clearing resets the selection to -1 without a deselected event. The item not owned by
        // its parent stays a child of main_frame, though the list no longer counts it.
        list->Clear();
        EXPECT_EQ(list->GetItemCount(), 0u);
        EXPECT_EQ(list->selectedIndex, -1);
        EXPECT_TRUE(log.empty());
        ASSERT_EQ(list->mainFrame->children.Size(), 1u);
        EXPECT_EQ(list->mainFrame->children[0], kept);
        auto down = Mouse(10, 5);
        kept->OnMouseDown(down);  // no longer an item: the list hears nothing
        EXPECT_TRUE(log.empty());
        // The test has to delete this frame itself, and it detaches it first so that main_frame
        // does not keep a pointer to a deleted child.
        list->mainFrame->children.Detach(kept);
        delete kept;
    }

    TEST_F(ControlListBoxTest, CopyHoldsEachItemOnce)
    {
        Item(20)->SetName(L"a");
        Item(30)->SetName(L"b");
        // This child of main_frame is not an item. The copy must take it over once without
        // counting it as one.
        auto* other = new Frame();
        other->SetName(L"decoration");
        list->mainFrame->children.Append(other);
        list->SelectIndex(1);
        std::unique_ptr<ControlListBox> copy(static_cast<ControlListBox*>(list->Clone()));
        ASSERT_EQ(copy->GetItemCount(), 2u);
        EXPECT_EQ(copy->mainFrame->children.Size(), 3u) << "two items and the decoration";
        EXPECT_NE(copy->items[0].control, list->items[0].control);
        EXPECT_EQ(copy->items[1].control->GetName(), L"b");
        EXPECT_EQ(copy->items[1].value, 1);
        EXPECT_EQ(copy->selectedIndex, 1);
        // The copy has had no frame yet, and its second item is already placed below the first,
        // which is 20 high.
        EXPECT_EQ(copy->items[1].control->GetPosition().y, 20.0f);
    }
}

/*
 * Exercises a tab container as a whole: a strip of tab buttons, the pages they show, the scroll
 * buttons for a strip that is too long, and the pop-up list of tabs. The fixture builds one
 * container, gives its tabs fixed widths and records each SelectionChanged index, so tests can
 * check both the state and the events raised on the way. Input is imitated by calling the mouse
 * handlers or raising events directly. Dragging also needs a call to Update, which reads the mouse
 * position from the UI object.
 */
#include "control_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        // Strip buttons 10 x 10; tabs sized through their labels (tab width = label + 50).
        class TabContainerTest : public UITest::ControlTest
        {
        protected:
            void SetUp() override
            {
                UITest::ControlTest::SetUp();
                for (const wchar_t* name : {L"Art/2DArt/UIImages/Buttons/ExpandButtonNormal", L"Art/2DArt/UIImages/Buttons/TriangleButtonNormal"})
                    ImageLibrary::Get().AddDefinition(name, {L"Art/b.dds", 0, 0, 10, 10});
                tabs = new TabContainer();
                Top().children.Append(tabs);
                tabs->SetSizeXY(250, 200);
                // Subscribed before a test adds its tabs, so selections made while adding them are
                // recorded too; tests that count events clear the record first.
                tabs->SelectionChanged.SubscribeFunctor([this](std::int32_t i) { selections.push_back(i); });
            }
            // Takes the full tab width and gives the label 50 less, since the tab adds that back:
            // 100 asks for a label of 50. Auto-sizing is switched off first so that the text
            // cannot change the result. The record is emptied last, leaving only the events a test
            // causes itself.
            void AddTabs(int count, float width)
            {
                for (int i = 0; i < count; ++i)
                {
                    tabs->AddTab(L"Tab " + std::to_wstring(i));
                    AdvancedLabel& label = tabs->tabs.back().button->GetLabel();
                    label.SetAutoSize(false, false);
                    label.SetSizeXY(width - 50.0f, 10);
                }
                selections.clear();
            }
            // Positions come in the order of the tabs array, so after a reorder they show whether
            // the strip was laid out again to match it.
            std::vector<float> ButtonXs() const
            {
                std::vector<float> xs;
                for (const auto& tab : tabs->tabs)
                    xs.push_back(tab.button->GetPosition().x);
                return xs;
            }
            // Screen and local x get the same value, while y keeps its default; a test that
            // depends on the height must set it afterwards.
            MouseEventArgs Press(std::int32_t button, float screenX = 0.0f)
            {
                MouseEventArgs args;
                args.button = button;
                args.screenX = args.localX = screenX;
                return args;
            }
            TabContainer* tabs = nullptr;
            std::vector<std::int32_t> selections;
        };
    }

    TEST_F(TabContainerTest, FirstTabIsSelectedAndTheOthersWait)
    {
        // The factory returns a base pointer, and the cast confirms that the name leads to a real
        // TabContainer. It is separate from the fixture's container and is freed by the
        // unique_ptr.
        std::unique_ptr<Element> made(ControlFactory::Create(L"TabContainer"));
        ASSERT_NE(dynamic_cast<TabContainer*>(made.get()), nullptr);
        Frame* first = tabs->AddTab(L"One");
        Frame* second = tabs->AddTab(L"Two");
        EXPECT_EQ(tabs->selectedIndex, 0);
        EXPECT_TRUE(first->IsVisible());
        EXPECT_FALSE(second->IsVisible());
        EXPECT_FALSE(second->IsEnabled());
        EXPECT_TRUE(tabs->tabs[0].button->IsSelected());
        selections.clear();
        // Three requests that must raise nothing: the tab already selected, a negative index, and
        // 2, which is one past the end of two tabs.
        for (std::int32_t index : {0, -1, 2})
            tabs->SelectTab(index);
        EXPECT_TRUE(selections.empty());
        tabs->SelectNextTab();
        tabs->SelectNextTab();
        EXPECT_EQ(selections, std::vector<std::int32_t>{1}) << "nothing after the last";
        EXPECT_TRUE(second->IsVisible());
        EXPECT_FALSE(first->IsVisible());
        // The second call is already at the first tab and adds no event, so stepping does not wrap
        // round at this end either.
        tabs->SelectPreviousTab();
        tabs->SelectPreviousTab();
        EXPECT_EQ(selections, (std::vector<std::int32_t>{1, 0}));
    }

    TEST_F(TabContainerTest, OverflowShowsTheStripButtons)
    {
        AddTabs(3, 100);
        ASSERT_EQ(tabs->tabs[0].button->GetWidth(), 100.0f);
        // Three tabs of 100 need 300 and the container has 250. The three strip buttons then take
        // 10 each, leaving 220, and the tabs begin at x = 10, after the left scroll button.
        EXPECT_TRUE(tabs->Overflows());
        EXPECT_TRUE(tabs->tabListButton->IsVisible());
        EXPECT_TRUE(tabs->scrollLeftButton->IsVisible());
        EXPECT_TRUE(tabs->scrollRightButton->IsVisible());
        EXPECT_EQ(tabs->buttonsContainer->GetWidth(), 250.0f - 30.0f);
        EXPECT_EQ(tabs->buttonsContainer->GetPosition().x, 10.0f);
        EXPECT_EQ(ButtonXs(), (std::vector<float>{0, 100, 200}));
        // At offset 0 nothing is hidden on the left, so that button is disabled until the strip
        // has been scrolled.
        EXPECT_FALSE(tabs->scrollLeftButton->IsEnabled());
        EXPECT_TRUE(tabs->scrollRightButton->IsEnabled());

        // The wheel over the strip scrolls the cut tab into view.
        MouseEventArgs wheel;
        wheel.wheelSteps = 1;
        tabs->buttonsContainer->OnMouseWheel(wheel);
        // A negative offset moves the tabs left. At -81 the last tab ends at 300 - 81 = 219, one
        // unit inside the visible 220.
        EXPECT_EQ(tabs->buttonsContainer->GetContentOffset().x, 220.0f - 300.0f - 1.0f);
        EXPECT_TRUE(tabs->scrollLeftButton->IsEnabled());

        // 300 is exactly what the tabs need, and an exact fit does not count as overflow. The
        // offset must return to 0 as well, or the tabs would stay shifted with no scroll buttons
        // to bring them back.
        tabs->SetSizeXY(300, 200);
        EXPECT_FALSE(tabs->tabListButton->IsVisible());
        EXPECT_FALSE(tabs->scrollLeftButton->IsVisible());
        EXPECT_EQ(tabs->buttonsContainer->GetContentOffset().x, 0.0f);
        EXPECT_EQ(tabs->buttonsContainer->GetWidth(), 300.0f);
    }

    TEST_F(TabContainerTest, StripAlignment)
    {
        tabs->SetSizeXY(400, 200);
        tabs->stripAlignment = TabContainer::kStripCentre;
        AddTabs(2, 80);
        // The alignment is a plain field, so a change to it shows only after the strip is laid out
        // again. Two tabs of 80 leave 400 - 160 = 240 free: centring puts half of it, 120, in
        // front, and right alignment puts all of it there.
        tabs->UpdateTabStrip();
        EXPECT_EQ(ButtonXs(), (std::vector<float>{120, 200}));
        tabs->stripAlignment = TabContainer::kStripRight;
        tabs->UpdateTabStrip();
        EXPECT_EQ(ButtonXs(), (std::vector<float>{240, 320}));
        EXPECT_EQ(tabs->pagesContainer->GetPosition().y, tabs->buttonsContainer->GetHeight());
    }

    TEST_F(TabContainerTest, RemovalKeepsTheSelectionOnItsTab)
    {
        AddTabs(4, 60);
        tabs->SelectTab(3);
        tabs->RemoveTab(3);
        EXPECT_EQ(tabs->selectedIndex, 2) << "the new last tab";
        EXPECT_TRUE(tabs->tabs[2].page->IsVisible());
        tabs->RemoveTab(0);
        EXPECT_EQ(tabs->selectedIndex, 1) << "still the same tab, one place earlier";
        // Tabs 1 and 2 remain at this point. The name proves that the index dropped from 2 to 1
        // because the tab moved, not because another was selected.
        EXPECT_EQ(tabs->tabs[1].name, L"Tab 2");
        tabs->SelectTab(0);
        // The index stays 0 while the tab behind it changes from Tab 1 to Tab 2. Comparing indices
        // alone would miss that, so the new tab's page has to be checked for being visible.
        tabs->RemoveTab(0);
        EXPECT_EQ(tabs->selectedIndex, 0);
        EXPECT_TRUE(tabs->tabs[0].page->IsVisible()) << "the tab moved into the place is shown";
        tabs->RemoveTab(0);
        // An empty container has -1 as its selection, so code that indexes the tabs array with it
        // must check first.
        EXPECT_EQ(tabs->selectedIndex, -1);
        EXPECT_EQ(tabs->GetTabCount(), 0u);
    }

    TEST_F(TabContainerTest, PressesAndDraggingReorderTabs)
    {
        tabs->SetSizeXY(400, 200);
        AddTabs(3, 100);
        using Pair = std::pair<std::int32_t, std::int32_t>;
        std::vector<Pair> pressed, moved;
        tabs->TabPressed.SubscribeFunctor([&pressed](std::int32_t i, std::int32_t button) { pressed.emplace_back(i, button); });
        tabs->TabMoved.SubscribeFunctor([&moved](std::int32_t from, std::int32_t to) { moved.emplace_back(from, to); });
        TabButton* second = tabs->tabs[1].button;
        auto right = Press(2);
        second->OnMouseDown(right);
        // TabPressed reports presses of the right button too, although they leave the selection
        // alone.
        EXPECT_EQ(pressed, (std::vector<Pair>{{1, 2}})) << "the tab and the button";
        EXPECT_EQ(tabs->selectedIndex, 0) << "a right press neither selects nor drags";
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);

        tabs->tabsDraggable = true;
        TabButton* first = tabs->tabs[0].button;
        auto left = Press(1, 10);
        first->OnMouseDown(left);
        EXPECT_TRUE(left.handled);
        // The pressed button holds the mouse capture for the length of the drag.
        EXPECT_EQ(ui->GetCapturedControl(), first);
        // The mouse is moved by setting the UI's own position; no move event is sent, and the swap
        // happens in the Update that follows.
        ui->mouseX = 160;  // past the second tab's middle (150)
        tabs->Update(1.0f, 0.016f);
        EXPECT_EQ(tabs->tabs[1].button, first);
        EXPECT_EQ(tabs->selectedIndex, 1) << "the selection follows the dragged tab";
        EXPECT_EQ(moved, (std::vector<Pair>{{0, 1}})) << "from and to";
        // The buttons are placed again after the swap, so the dragged one now sits at 100 and does
        // not stay under the mouse.
        EXPECT_EQ(ButtonXs(), (std::vector<float>{0, 100, 200}));
        auto release = Press(1, 160);
        first->OnMouseUp(release);
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);
        // 260 lies beyond the third tab's middle at 250, so a drag still in progress would swap
        // once more and add a second entry.
        ui->mouseX = 260;
        tabs->Update(2.0f, 0.016f);
        EXPECT_EQ(moved.size(), 1u) << "no drag after the release";
    }

    TEST_F(TabContainerTest, TabListOpensAndClosesOnAPressOutside)
    {
        AddTabs(3, 100);
        tabs->tabListButton->Click.Raise(tabs->tabListButton);
        ASSERT_TRUE(tabs->tabList->IsVisible());
        EXPECT_EQ(tabs->tabListTooltip->GetText(), L"Click to hide the tab list");
        auto outside = Press(1, 5);
        outside.screenY = 150;
        // The press is handed to the open list itself, which closes on finding the position
        // outside its bounds. The tooltip has to change back with it, whichever way the list was
        // closed.
        tabs->tabList->OnMouseDown(outside);
        EXPECT_FALSE(tabs->tabList->IsVisible());
        EXPECT_EQ(tabs->tabListTooltip->GetText(), L"Click to show the tab list");
        // Raised by hand with the list already hidden, which tests just the link from a chosen
        // entry to the tab of the same index.
        tabs->tabList->ItemChosen.Raise(2);
        EXPECT_EQ(tabs->selectedIndex, 2);
    }
}

/*
 * Exercises a frame that folds to zero height and a context menu shown as its owner's tooltip. The
 * frame tests follow the stored height, the events and the layout request passed to an outer
 * frame. The menu tests follow entries, headings and embedded controls from being added to being
 * removed, and check that a click hides the menu before its handlers run. The menu fixture sets
 * the button styles before it builds the menu, then attaches it to an owner frame.
 */
#include "control_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/collapsable_frame.h"
#include "ui/controls/standard/context_menu.h"
#include "ui/controls/standard/label.h"

#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        using CollapsableFrameTest = UITest::ControlTest;

        class ContextMenuTest : public UITest::ControlTest
        {
        protected:
            void SetUp() override
            {
                // The base fixture has to be set up first, since the style calls and Top() below
                // belong to it.
                UITest::ControlTest::SetUp();
                // The 24 returns as the height of an entry in EntriesTakeTheWidestWidth.
                AddStyleNumber(L"$buttonHeight", 24.0f);
                AddStyleString(L"$buttonFontName", L"DejaVu Sans");
                AddStyleNumber(L"$buttonFontSize", 14.0f);
                owner = new Frame();
                owner->mouseEnabled = true;
                owner->SetSizeXY(100, 40);
                Top().children.Append(owner);
                menu = new ContextMenu(L"Player");
                owner->SetTooltip(menu);
                owner->tooltipButtonMask = 2;
            }
            // Opens the menu directly, without going through a mouse event or tooltipButtonMask.
            void Show() { owner->ShowTooltipAt({20.0f, 20.0f}, true); }
            Frame* owner = nullptr;
            ContextMenu* menu = nullptr;
        };
    }

    TEST_F(CollapsableFrameTest, FoldsAndRestoresItsHeight)
    {
        auto* frame = new CollapsableFrame();
        Top().children.Append(frame);
        frame->SetSizeXY(100, 60);
        EXPECT_TRUE(frame->IsClipping());
        std::vector<std::string> log;
        frame->Collapsed.SubscribeFunctor([&log](CollapsableFrame*) { log.push_back("collapsed"); });
        frame->Expanded.SubscribeFunctor([&log](CollapsableFrame*) { log.push_back("expanded"); });
        // Setting the state the frame already has raises no event. The doubled SetCollapsed(true)
        // below tests the same rule in the other direction, so the final log holds one
        // "collapsed".
        frame->SetCollapsed(false);
        EXPECT_TRUE(log.empty()) << "already expanded";
        frame->SetCollapsed(true);
        frame->SetCollapsed(true);
        EXPECT_EQ(frame->GetHeight(), 0.0f);
        // While folded, a new height is only remembered. The 80 set further down replaces this 50,
        // and expanding then restores 80.
        frame->SetHeight(50);
        EXPECT_EQ(frame->GetHeight(), 0.0f) << "stored for the next expand";
        int sized = 0;
        frame->SizeChanged.SubscribeFunctor([&sized](Element*) { ++sized; });
        // Width takes effect at once even when folded; only the height is held back.
        frame->SetSizeXY(120, 80);
        EXPECT_EQ(frame->GetWidth(), 120.0f);
        EXPECT_EQ(frame->GetHeight(), 0.0f);
        frame->SetSizeXY(120, 80);
        EXPECT_EQ(sized, 2) << "notified even without a change";
        frame->SetCollapsed(false);
        EXPECT_EQ(frame->GetHeight(), 80.0f);
        EXPECT_EQ(log, (std::vector<std::string>{"collapsed", "expanded"}));

        // A visible background gives the frame something to paint, so an empty draw list is down
        // to the fold.
        frame->SetBackgroundColour(0xFF00FF00u);
        frame->SetCollapsed(true);
        BeginDraws();
        frame->DrawBackground(Context());
        frame->Draw(Context());
        EndDraws();
        EXPECT_TRUE(device.draws.empty()) << "a folded frame draws nothing";
    }

    TEST_F(CollapsableFrameTest, InnerFoldRelaysTheOuterFrameAndCopiesStartAfresh)
    {
        auto* outer = new CollapsableFrame();
        Top().children.Append(outer);
        outer->SetAutoSize(true, true);
        // Clears the pending flags that SetAutoSize raised. The second call does the same after
        // the inner frame is added and sized, so the flags seen after the fold can only come from
        // the fold itself.
        outer->UpdatePendingLayout();
        auto* inner = new CollapsableFrame();
        outer->children.Append(inner);
        inner->SetSizeXY(50, 40);
        outer->UpdatePendingLayout();
        ASSERT_EQ(outer->GetAutoSizePending(), (BoolPair{false, false}));
        inner->SetCollapsed(true);
        // Both axes are requested again, although folding changes only the height.
        EXPECT_EQ(outer->GetAutoSizePending(), (BoolPair{true, true}));

        // Gives the source a child, a width of 50 and a folded state, so the checks below show
        // that none of the three reaches the clone.
        inner->children.Append(new Frame());
        std::unique_ptr<Element> copy(inner->Clone());
        auto* fresh = dynamic_cast<CollapsableFrame*>(copy.get());
        ASSERT_NE(fresh, nullptr);
        EXPECT_FALSE(fresh->IsCollapsed());
        EXPECT_EQ(fresh->children.Size(), 0u);
        EXPECT_EQ(fresh->GetWidth(), 0.0f);
        std::unique_ptr<Element> made(ControlFactory::Create(L"CollapsableFrame"));
        EXPECT_NE(made->GetCollapseProperties(), nullptr);
    }

    TEST_F(ContextMenuTest, EntriesTakeTheWidestWidth)
    {
        std::unique_ptr<Element> made(ControlFactory::Create(L"ContextMenu"));
        auto* empty = dynamic_cast<ContextMenu*>(made.get());
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->GetTitleLabel()->GetText(), L"");
        // A new menu's layout already holds one child, so counts in these tests are one higher
        // than what was added: two entries make three items, and the first entry is at index 1.
        EXPECT_EQ(empty->GetLayout()->children.Size(), 1u);

        menu->AddEntry(L"Trade");
        menu->AddEntry(L"Invite to Party");
        const auto& items = menu->GetLayout()->children.Items();
        ASSERT_EQ(items.size(), 3u);
        // Index 2 is the longer text, "Invite to Party". Adding it must also widen the items that
        // were there before, including the one at index 0.
        const float widest = items[2]->GetWidth();
        EXPECT_GT(widest, 34.0f);
        for (const Element* item : items)
            EXPECT_EQ(item->GetWidth(), widest);
        EXPECT_EQ(items[1]->GetHeight(), 24.0f);
        EXPECT_GE(menu->GetWidth(), widest) << "the menu fits its items";
        // AddHeading returns a zero-based position among the headings alone, so the two existing
        // entries do not count.
        EXPECT_EQ(menu->AddHeading(L"Moderator Options"), 0);
        EXPECT_EQ(menu->AddHeading(L"More"), 1);
        menu->ClearHeadings();
        EXPECT_EQ(menu->AddHeading(L"Again"), 0);
        // One initial child, two entries and the new heading make 4. The two cleared headings have
        // left the layout too.
        EXPECT_EQ(menu->GetLayout()->children.Size(), 4u);
    }

    TEST_F(ContextMenuTest, ChoosingHidesFirstAndSurvivesAClearFromItsHandler)
    {
        auto trade = menu->AddEntry(L"Trade");
        menu->AddEntry(L"Invite to Party");
        Show();
        ASSERT_EQ(ui->tooltipOwner, owner);
        // Observes the entry without keeping it alive, so expiry shows that the menu has dropped
        // its own reference.
        std::weak_ptr<ContextMenu::Entry> watched = trade;
        int chosen = 0;
        // Clearing the menu here removes the entry whose event is still being raised. The entry
        // has to survive until the raise returns, while its remaining handlers must no longer run.
        trade->Chosen.SubscribeFunctor([this, &chosen] {
            ++chosen;
            EXPECT_EQ(ui->tooltipOwner, nullptr) << "hidden before the handlers run";
            menu->Clear();
        });
        trade->Chosen.SubscribeFunctor([&chosen] { ++chosen; });
        // Fetched before the reset, because afterwards the test has no handle to the entry. The
        // pointer is not used again after the click, which empties the menu.
        Button* button = trade->button;
        trade.reset();
        button->OnClick();
        EXPECT_EQ(chosen, 1) << "the clear dropped the second handler";
        EXPECT_TRUE(watched.expired()) << "released once the raise ended";
        EXPECT_TRUE(menu->GetEntries().empty());
        EXPECT_EQ(menu->GetLayout()->children.Size(), 1u);
    }

    TEST_F(ContextMenuTest, RemovingAndClosing)
    {
        // An entry of a different menu must be refused and leave this menu's list untouched.
        ContextMenu other(L"Other");
        auto foreign = other.AddEntry(L"Elsewhere");
        auto mine = menu->AddEntry(L"Trade");
        EXPECT_FALSE(menu->RemoveEntry(foreign));
        EXPECT_EQ(menu->GetEntries().size(), 1u);
        int heard = 0;
        mine->Chosen.SubscribeFunctor([&heard] { ++heard; });
        EXPECT_TRUE(menu->RemoveEntry(mine));
        // The test's own handle keeps the removed entry alive, so its event can still be raised,
        // but with no handlers left.
        mine->Chosen.Raise();
        EXPECT_EQ(heard, 0) << "its handlers went with it";
        EXPECT_FALSE(menu->RemoveEntry(mine));

        auto* extra = new Frame();
        extra->SetSizeXY(10, 10);
        auto control = menu->AddControl(extra);
        EXPECT_EQ(control->GetControl(), extra);
        EXPECT_TRUE(menu->RemoveControl(control));
        EXPECT_FALSE(menu->RemoveControl(control));

        // The menu has not been shown yet, so closing it must simply change nothing. The second
        // round closes one that is open.
        menu->GetCloseButton()->OnClick();
        EXPECT_EQ(ui->tooltipOwner, nullptr);
        Show();
        ASSERT_EQ(ui->tooltipOwner, owner);
        menu->GetCloseButton()->OnClick();
        EXPECT_EQ(ui->tooltipOwner, nullptr);
    }
}

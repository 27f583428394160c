// The in-game dialog windows on their frame, built and fed by the in-game UI through the instance
// session: the frame itself, the confirmation box, the quit timer's countdown and the instance
// manager with its live countdowns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "in_game_ui_fixture.h"
#include "tests/fixtures/allocations/allocation_hooks.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "session/instance_session.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/standard/table.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/common/in_game_window.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/dialogs/map_device_window.h"
#include "ui/ingame/dialogs/matchmaking_window.h"
#include "items/inventory.h"
#include "ui/ingame/dialogs/skull_window.h"

namespace
{
    using UI::Controls::Element;
    using UI::Controls::KeyEventArgs;
    using UI::Controls::InGame::InGameUI;
    using UI::Controls::InGame::ConfirmationWindow;
    using UI::Controls::InGame::CountdownWindow;
    using UI::Controls::InGame::InstanceManagerWindow;
    using UI::Controls::InGame::Window;
    namespace Standard = UI::Controls::Standard;

    // Fixture for the window tests. Attach gives a UI bound to the loopback session; tests that
    // need no server call Make alone. Click skips hit testing by raising the button's event, while
    // PressAt and Key send real input through the UI.
    struct DialogTest : InGameUiTest
    {
        // The world is entered before the session is bound, and the closing Requests call throws
        // away whatever that start-up sent. Requests empties its list as it returns it, so a test
        // that later expects one request counts just what its own clicks caused.
        void Attach()
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        // Advances the UI clock and walks the update as a frame does.
        void Frame(std::uint32_t milliseconds) { ui->Update(milliseconds); }
        // Raises the event with no regard to visibility, position or enabled state, which lets
        // tests press buttons of hidden windows. The cast is unchecked, so the element passed in
        // must really be a ButtonBase.
        void Click(Element& button) { static_cast<Standard::ButtonBase&>(button).Click.Raise(&button); }
        // Returns whether the press was handled, not the release. The release is still sent at the
        // same point so that no button is left held down for the next step. Coordinates lose their
        // fraction on the way to whole pixels.
        bool PressAt(float x, float y)
        {
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            const bool handled = ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
            return handled;
        }
    };

    // ---- the frame

    // The frame's art at sizes of the test's own; the title bar's strips, centrepiece and the map
    // device's icon are the sample content's (strips 64 high, the centrepiece 300 x 128).
    void DefineFrameArt()
    {
        // The background and the eight border pieces need some size to be laid out, but no test
        // here depends on 16 x 16.
        for (const wchar_t* name : {L"Art/2DArt/UIImages/Background1", L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                    L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                    L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                    L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"})
            HudTest::HudScreen::DefineImage(name, 16, 16);
        // These sizes do matter: the close button takes its 40 x 42 from them, and the position
        // expected in the width test below subtracts that 40.
        HudTest::HudScreen::DefineImage(L"Art/2DArt/UIImages/Buttons/CloseButtonNormal", 40, 42);
        HudTest::HudScreen::DefineImage(L"Art/2DArt/UIImages/Buttons/CloseButtonDown", 40, 42);
        HudTest::HudScreen::DefineImage(L"Art/2DArt/UIImages/Buttons/CloseButtonHover", 40, 42);
    }

    TEST_F(DialogTest, FramePartsFollowTheFlags)
    {
        ui_ = Make();
        DefineFrameArt();
        struct Case
        {
            const char* what;
            bool titleBar, closeButton, border, background;
            const wchar_t* icon;
        };
        // The third case separates the icon from the title bar: a title bar with an empty icon
        // path must come up without one, while "all" names an image and gets it.
        for (const Case& c : {Case{"none", false, false, false, false, L""}, Case{"all", true, true, true, true, L"Art/2DArt/UIImages/IconMapDeviceWindow"},
                              Case{"title bar without icon", true, false, false, false, L""}})
        {
            SCOPED_TRACE(c.what);
            Window window(L"Stash", c.icon, c.titleBar, c.closeButton, c.border, c.background);
            EXPECT_TRUE(window.mouseEnabled);
            EXPECT_FALSE(window.propagateProperties);
            EXPECT_EQ(window.GetBackground() != nullptr, c.background);
            if (c.background)
            {
                EXPECT_EQ(window.GetBackgroundDisplayType(), UI::Controls::kBackgroundTile);
            }
            EXPECT_EQ(window.HasBorder(), c.border);
            if (c.border)
            {
                EXPECT_EQ(window.GetBorderPosition(), UI::Controls::kBorderOutside);
            }
            ASSERT_EQ(window.GetTitleBar() != nullptr, c.titleBar);
            ASSERT_EQ(window.GetCentrepiece() != nullptr, c.titleBar);
            EXPECT_EQ(window.GetCloseButton() != nullptr, c.closeButton);
            // An icon needs both a title bar to sit on and a path that isn't empty; the test on
            // the first character is the check for an empty string.
            EXPECT_EQ(window.GetIcon() != nullptr, c.titleBar && *c.icon != 0);
            if (c.titleBar)
            {
                const Standard::Picture& centrepiece = *window.GetCentrepiece();
                EXPECT_EQ(centrepiece.anchorMode, UI::Controls::kAnchorCentre);
                // Half of the 128 high piece stands above the window: it runs from -64 to 64 and
                // so ends level with the bottom of the 64 high title bar.
                EXPECT_EQ(centrepiece.GetPosition().y, -64.0f);
                const Standard::AdvancedLabel& title = *window.GetTitleLabel();
                EXPECT_EQ(title.GetParent(), &centrepiece);
                // Relative to the centrepiece, not the window. With the piece at -64, a y of 74
                // puts the title 10 units below the window's top, and its 42 units of height end
                // at 52, inside the bar. Across, 29 + 243 = 272 of the piece's 300.
                EXPECT_EQ(title.GetPosition(), (UI::FloatPoint{29.0f, 74.0f}));
                EXPECT_EQ(title.GetSize(), (UI::FloatSize{243.0f, 42.0f}));
                EXPECT_EQ(title.GetForegroundColour(), 0xFF000000u);
                EXPECT_EQ(title.GetText(), L"Stash");
                // trunc(trunc(20) x 0.88) = 17 (the suite's large size) for a title that fits.
                EXPECT_EQ(title.GetFont().GetSize(), 17);
                EXPECT_EQ(title.GetFont().GetFace(), L"DejaVu Sans");
                // The count is the same for the case with icon and close button and the case with
                // neither, so those two add nothing to the bar's children.
                EXPECT_EQ(window.GetTitleBar()->children.Size(), 3u);
                EXPECT_EQ(window.GetTitleBar()->GetHeight(), 64.0f) << "the strips' height";
                EXPECT_EQ(centrepiece.GetSize(), (UI::FloatSize{300.0f, 128.0f}));
                if (window.GetIcon() != nullptr)
                {
                    EXPECT_EQ(window.GetIcon()->GetPosition(), (UI::FloatPoint{92.0f, 10.0f}));
                }
            }
            if (c.closeButton)
            {
                const Standard::ImageButton& close = *window.GetCloseButton();
                EXPECT_EQ(close.GetPosition().y, 11.0f);
                EXPECT_EQ(close.GetSize(), (UI::FloatSize{40.0f, 42.0f}));
                EXPECT_EQ(close.anchorMode, UI::Controls::kAnchorInsideRight);
                EXPECT_EQ(close.anchorOffset, 15.0f);
            }

            // Escape hides and is handled, after the key-down event; other keys pass.
            int keyEvents = 0;
            // Counts both keys. Escape has to reach subscribers as well, although the window
            // handles it itself, so the total at the end is 2 and not 1.
            window.KeyDown.SubscribeFunctor([&keyEvents](Element*, KeyEventArgs*) { ++keyEvents; });
            KeyEventArgs other;
            other.key = 'A';
            window.OnKeyDown(other);
            EXPECT_FALSE(other.handled);
            EXPECT_TRUE(window.IsVisible());
            KeyEventArgs escape;
            escape.key = 27;
            window.OnKeyDown(escape);
            EXPECT_TRUE(escape.handled);
            EXPECT_FALSE(window.IsVisible());
            EXPECT_EQ(keyEvents, 2);
        }
    }

    TEST_F(DialogTest, AClickOnAPlainWindowsCloseButtonDoesNothingAndTheCentrepieceFollowsTheWidth)
    {
        ui_ = Make();
        DefineFrameArt();
        auto* window = new Window(L"Plain", L"", true, true, true, true);
        // The window has to hang in the UI tree for Frame to reach it, unlike the windows on the
        // stack in the test above. It is taken out again at the end of the test.
        Top().children.Append(window);
        window->SetSizeXY(800.0f, 400.0f);
        Click(*window->GetCloseButton());
        EXPECT_TRUE(window->IsVisible());
        const Standard::Picture& centrepiece = *window->GetCentrepiece();
        // With the 300 wide centrepiece this is (800 - 300) / 2 = 250, and 450 after the window
        // grows to 1200. Anchored parts move as soon as the width is set; no frame runs before
        // these checks.
        EXPECT_EQ(centrepiece.GetPosition().x, (800.0f - centrepiece.GetWidth()) / 2.0f);
        window->SetWidth(1200.0f);
        EXPECT_EQ(centrepiece.GetPosition().x, (1200.0f - centrepiece.GetWidth()) / 2.0f);
        // Anchored to the inside right: 1200 less its own width of 40 and the offset of 15 gives
        // 1145.
        EXPECT_EQ(window->GetCloseButton()->GetPosition().x, 1200.0f - 40.0f - 15.0f);
        Frame(16);
        EXPECT_EQ(window->GetTitleBar()->GetWidth(), 1200.0f) << "the title bar spans the window";
        Top().children.Remove(window);
    }

    TEST_F(DialogTest, ALongTitleShrinksButNeverBelowTenPoints)
    {
        ui_ = Make();
        Window shortTitle(L"Map", L"", true, false, false, false);
        Window longTitle(std::wstring(24, L'W'), L"", true, false, false, false);
        // The three lengths pick three outcomes: a title that fits, one that must shrink, and one
        // so long that no permitted size fits. The middle one is checked as a range, because the
        // exact size depends on how wide the font measures its letters.
        Window endless(std::wstring(400, L'W'), L"", true, false, false, false);
        // The suite's large size is 20: trunc(20 x 0.88) = 17 for a title that fits.
        EXPECT_EQ(shortTitle.GetTitleLabel()->GetFont().GetSize(), 17);
        const auto shrunk = longTitle.GetTitleLabel()->GetFont().GetSize();
        EXPECT_LT(shrunk, 17);
        EXPECT_GE(shrunk, 10);
        EXPECT_EQ(endless.GetTitleLabel()->GetFont().GetSize(), 10);
    }

    // ---- the confirmation box

    TEST_F(DialogTest, ConfirmationSizesItselfToItsTextsAndShowsOverTheDimmer)
    {
        Attach();
        InGameUI& u = *ui_;
        ConfirmationWindow& box = *u.GetConfirmationWindow();
        // The values are title, message, action caption, cancel caption, swap flag and action. The
        // action does nothing here, as the test is about sizes and the dimmer.
        u.ShowConfirmation({L"Destroy", L"You can't drop items in town. Destroy it instead?", L"Destroy", L"Cancel", false, [] {}});
        ASSERT_TRUE(box.IsVisible());
        EXPECT_EQ(u.GetCurrentModalWindow(), &box);
        EXPECT_TRUE(u.GetDimmer()->IsVisible());
        const Standard::AdvancedLabel& title = box.GetTitleTextLabel();
        const Standard::AdvancedLabel& message = box.GetMessageLabel();
        EXPECT_EQ(box.GetMessage(), L"You can't drop items in town. Destroy it instead?");
        EXPECT_EQ(message.GetPosition().y, title.GetPosition().y + title.GetHeight() + 4.0f);
        // The wider text plus 84 decides, with 700 as the floor. A message 650 wide would give
        // 734; one 600 wide would give 684 and so stay at 700.
        EXPECT_EQ(box.GetFrame().GetWidth(), std::max({title.GetWidth() + 84.0f, message.GetWidth() + 84.0f, 700.0f}));
        const Standard::Button& action = box.GetActionButton();
        const Standard::Button& cancel = box.GetCancelButton();
        // The layout is a chain from top to bottom: title, 4 units, message, 25 units, buttons, 27
        // units, end of the frame. A message that wraps to more lines pushes the buttons down and
        // makes the frame taller.
        EXPECT_EQ(action.GetPosition().y, message.GetPosition().y + message.GetHeight() + 25.0f);
        EXPECT_EQ(cancel.GetPosition().y, action.GetPosition().y);
        EXPECT_EQ(box.GetFrame().GetHeight(), cancel.GetPosition().y + cancel.GetHeight() + 27.0f);
        EXPECT_GT(action.GetPosition().x, cancel.GetPosition().x) << "the action on the right without swap";
        Frame(16);
        EXPECT_GE(box.GetWidth(), box.GetFrame().GetWidth()) << "the window wraps its frame";

        // A short text keeps the 700 minimum; a long one widens the frame.
        u.ShowConfirmation({L"", L"Ok?", L"", L"OK", false, {}});
        // The box is still open from the call before, so this also shows that a second request
        // replaces the texts and works the width out afresh.
        EXPECT_EQ(box.GetFrame().GetWidth(), 700.0f);
        u.ShowConfirmation({L"", std::wstring(200, L'W'), L"", L"OK", false, {}});
        EXPECT_EQ(box.GetFrame().GetWidth(), box.GetMessageLabel().GetWidth() + 84.0f);
        EXPECT_GT(box.GetFrame().GetWidth(), 700.0f);

        // A button clears both the box and the dimmer.
        Click(box.GetCancelButton());
        // The dimmer belongs to the in-game UI and not to the box, so it is checked on its own:
        // left behind, it would go on covering the screen.
        EXPECT_FALSE(box.IsVisible());
        EXPECT_FALSE(u.GetDimmer()->IsVisible());
    }

    TEST_F(DialogTest, ConfirmationButtonsSwapAndHideByCaption)
    {
        Attach();
        ConfirmationWindow& box = *ui_->GetConfirmationWindow();
        Standard::Button& action = box.GetActionButton();
        Standard::Button& cancel = box.GetCancelButton();
        struct Case
        {
            float actionX, cancelX;
            bool swap;
            bool actionLeft;
        };
        // The two places are put in both orders for each flag, so each flag meets one arrangement
        // that is already right and one that must be exchanged. With 100 and 400 and no swap, the
        // action has to move from 100 to 400.
        for (const Case& c : {Case{100, 400, false, false}, Case{400, 100, false, false}, Case{100, 400, true, true}, Case{400, 100, true, true}})
        {
            action.SetX(c.actionX);
            cancel.SetX(c.cancelX);
            box.Show(L"T", L"M", L"Yes", L"No", c.swap, {});
            EXPECT_EQ(action.GetPosition().x < cancel.GetPosition().x, c.actionLeft) << c.actionX << " " << c.swap;
            // Show exchanges the places the buttons already have and doesn't work out new ones, so
            // the leftmost is still at 100 in all four cases.
            EXPECT_EQ(std::min(action.GetPosition().x, cancel.GetPosition().x), 100.0f);
        }
        // An empty caption hides its button. The last pair leaves the box with no button at all,
        // which is allowed.
        for (auto [actionCaption, cancelCaption] : {std::pair{L"", L"OK"}, {L"Yes", L""}, {L"", L""}})
        {
            box.Show(L"T", L"M", actionCaption, cancelCaption, false, {});
            EXPECT_EQ(action.IsVisible(), *actionCaption != 0);
            EXPECT_EQ(cancel.IsVisible(), *cancelCaption != 0);
        }
    }

    TEST_F(DialogTest, ConfirmationRunsTheActionOnceThenHidesAndDropsIt)
    {
        Attach();
        ConfirmationWindow& box = *ui_->GetConfirmationWindow();
        // Shared so that its use count reveals the lifetime of an action: each lambda below holds
        // a copy, and a count of 1 means that the window has let go of the lambda.
        auto counted = std::make_shared<int>(0);
        std::vector<std::string> order;

        // "OK" alone runs nothing, even with an action.
        box.Show(L"", L"Note", L"", L"OK", false, [counted] { ++*counted; });
        Click(box.GetCancelButton());
        EXPECT_EQ(*counted, 0);
        EXPECT_FALSE(box.HasAction());
        EXPECT_EQ(counted.use_count(), 1) << "hiding drops what the action captured";

        // The action runs first, then the window hides.
        box.Show(L"", L"Sure?", L"Yes", L"No", false, [&, counted] {
            ++*counted;
            order.push_back(box.IsVisible() ? "ran while shown" : "ran while hidden");
        });
        // This subscription stays for the rest of the test and adds another "hidden" on each later
        // hide, so the order list has to be compared before Escape is pressed below.
        box.VisibilityChanged.SubscribeFunctor([&order](Element* e) {
            if (!e->IsVisible())
                order.push_back("hidden");
        });
        Click(box.GetActionButton());
        EXPECT_EQ(*counted, 1);
        EXPECT_EQ(order, (std::vector<std::string>{"ran while shown", "hidden"}));
        EXPECT_EQ(counted.use_count(), 1);
        // The box is hidden by now, but Click raises the event all the same. That makes this a
        // check that the action itself is gone and not merely out of reach.
        Click(box.GetActionButton());
        EXPECT_EQ(*counted, 1) << "nothing left to run";

        // Escape through the in-game screen drops it unrun.
        box.Show(L"", L"Sure?", L"Yes", L"No", false, [counted] { ++*counted; });
        Key(27);
        EXPECT_FALSE(box.IsVisible());
        EXPECT_EQ(counted.use_count(), 1);
        EXPECT_EQ(*counted, 1);
    }

    TEST_F(DialogTest, AShowFromTheRunningActionAppearsOnceItReturns)
    {
        Attach();
        ConfirmationWindow& box = *ui_->GetConfirmationWindow();
        int second = 0;
        // The inner Show hands the box new texts and a new action while the outer action is still
        // running, and the click normally hides the box when its action returns. The second
        // message must survive that hide, and the outer action must stay alive until it has
        // finished.
        box.Show(L"First", L"One", L"Next", L"No", false, [&] { box.Show(L"Second", L"Two", L"Run", L"", false, [&second] { ++second; }); });
        Click(box.GetActionButton());
        EXPECT_TRUE(box.IsVisible());
        EXPECT_EQ(box.GetTitle(), L"Second");
        EXPECT_EQ(box.GetMessage(), L"Two");
        EXPECT_FALSE(box.GetCancelButton().IsVisible());
        Click(box.GetActionButton());
        EXPECT_EQ(second, 1);
        // The second action shows nothing further, so the ordinary hide after an action applies
        // again.
        EXPECT_FALSE(box.IsVisible());
    }

    TEST_F(DialogTest, ConfirmationClosesAttachedPopUps)
    {
        Attach();
        Element* button = ui_->GetHudButton(L"availablePointsButton");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->GetAttachedControl(1), nullptr);
        button->SetVisible(true);
        button->ShowAttachedControls(true);
        // Confirms that a pop-up is really open first; without this the null check after the
        // confirmation would pass even if nothing had been closed.
        ASSERT_EQ(ui->attachedPopupOwner, button);
        ui_->ShowConfirmation({L"", L"Sure?", L"Yes", L"No", false, {}});
        EXPECT_EQ(ui->attachedPopupOwner, nullptr);
    }

    // ---- the quit timer

    TEST_F(DialogTest, CountdownShowsWholeSecondsRoundedUpAndRunsOutOnce)
    {
        Attach();
        InGameUI& u = *ui_;
        CountdownWindow& timer = *u.GetLogoutSkullWindow();
        int closes = 0;
        // Stands in for the request to close the program, so that the test can count how often it
        // is made.
        u.postCloseRequest = [&closes] { ++closes; };
        u.exitAfterLogout = true;
        session->LogoutCountdownStarted.Raise(5);
        ASSERT_TRUE(timer.IsVisible());
        EXPECT_EQ(timer.GetTitleLabel().GetText(), L"Quit Timer");
        EXPECT_TRUE(timer.GetCancelButton().IsEnabled());
        std::vector<std::wstring> shown;
        // Twelve frames: the first at 0 ms, then eleven of 500 ms, 5.5 seconds in all. The
        // countdown ends on the frame at 5.0, and the one after it shows that the close isn't
        // asked for again.
        for (int frame = 0; frame < 12; ++frame)
        {
            Frame(frame == 0 ? 0 : 500);
            // Text is noted when it changes. Rounding up keeps "5 seconds" at 4.5 left and turns
            // to "4 seconds" at exactly 4.0, so each number covers two frames.
            if (shown.empty() || shown.back() != timer.GetSecondsLabel().GetText())
                shown.push_back(timer.GetSecondsLabel().GetText());
        }
        EXPECT_EQ(shown, (std::vector<std::wstring>{L"5 seconds", L"4 seconds", L"3 seconds", L"2 seconds", L"1 seconds", L"0 seconds"}));
        EXPECT_EQ(closes, 1) << "the close is asked for once";
        EXPECT_FALSE(timer.IsVisible());
        EXPECT_FALSE(timer.GetCancelButton().IsEnabled());

        // A second close while counting adds nothing; 2.3 s left shows 3.
        session->LogoutCountdownStarted.Raise(5);
        // 2.7 of the 5 seconds pass before the second start. Had that start begun the count again,
        // the label would read "5 seconds".
        Frame(2700);
        session->LogoutCountdownStarted.Raise(5);
        Frame(0);
        EXPECT_EQ(timer.GetSecondsLabel().GetText(), L"3 seconds");
        // "Exit to login" (no exit asked for) counts down and hides without closing.
        Frame(3000);
        EXPECT_FALSE(timer.IsVisible());
        // The exit flag was set once, before the first countdown. That the count stays at 1 here
        // shows that the first run-out used the flag up.
        EXPECT_EQ(closes, 1);
    }

    TEST_F(DialogTest, CountdownEscapeCancelsWithRequestSixAndHidingStopsSilently)
    {
        Attach();
        InGameUI& u = *ui_;
        CountdownWindow& timer = *u.GetLogoutSkullWindow();
        int closes = 0;
        u.postCloseRequest = [&closes] { ++closes; };
        u.exitAfterLogout = true;
        session->LogoutCountdownStarted.Raise(5);
        Frame(1000);
        Key(27);
        EXPECT_FALSE(timer.IsVisible());
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        // Cancelling tells the server too: request 6 carrying the value 1. A countdown hidden
        // without Escape, as further down, doesn't go through this path.
        EXPECT_EQ(sent[0].id, 6);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{1}));
        // Far past the original five seconds: a cancelled countdown must not go on in the
        // background and close the program.
        Frame(10000);
        EXPECT_EQ(closes, 0);

        // Hidden by a caller: no callback, the old text stays when shown again without a start.
        session->LogoutCountdownStarted.Raise(3);
        // The label is written by the update and not by the start, so this frame of no length is
        // needed to put "3 seconds" there before the window is hidden.
        Frame(0);
        timer.SetVisible(false);
        Frame(10000);
        timer.SetVisible(true);
        Frame(16);
        EXPECT_EQ(timer.GetSecondsLabel().GetText(), L"3 seconds");
        EXPECT_EQ(closes, 0);
        // Hiding ends the count for good. Showing the window again doesn't resume it, which is why
        // the ten seconds in between neither changed the text nor ran the callback.
        EXPECT_FALSE(timer.IsCounting());
    }

    TEST_F(DialogTest, CountdownOfNothingRunsOutOnTheFirstFrameEvenAtClockZero)
    {
        ui_ = Make();
        CountdownWindow& timer = *ui_->GetSkullWindow();
        int elapsed = 0;
        // The clock must be at zero for this test to mean anything: a start time of 0 is a valid
        // one and can't double as a mark for "not counting".
        ASSERT_EQ(ui->totalTime, 0.0f);
        timer.Start(0, [&elapsed] { ++elapsed; }, L"Now", [] {});
        Frame(0);
        EXPECT_EQ(elapsed, 1);
        EXPECT_EQ(timer.GetSecondsLabel().GetText(), L"0 seconds");
        EXPECT_FALSE(timer.GetCancelButton().IsEnabled());
        // The frame before ran the callback; this one shows that a finished countdown doesn't run
        // it again.
        Frame(16);
        EXPECT_EQ(elapsed, 1);
        // Cancel without anything to do on cancel warns and does nothing.
        timer.Start(5, {}, L"Now", {});
        // With an empty cancel callback the window stays open, whereas the Escape test above has
        // one bound and sees it close.
        timer.Cancel();
        EXPECT_TRUE(timer.IsVisible());
    }

    // ---- the instance manager

    struct InstanceManagerTest : DialogTest
    {
        // Created times are written in local time, so the zone is fixed before the first test of
        // the suite. tzset makes the C library read the changed variable.
        static void SetUpTestSuite()
        {
            ::setenv("TZ", "UTC", 1);
            ::tzset();
        }
        // 2026-03-14 14:03:05 UTC, a Saturday.
        static constexpr std::int64_t kNow = 1773496985;

        // The clock is a static hook that reads this fixture's member at each call, so a test
        // moves wall time by adding to now. The destructor must clear it, or the hook would hold a
        // pointer to a fixture that no longer exists. Frame moves the UI clock and leaves this one
        // alone.
        InstanceManagerTest() { InstanceManagerWindow::wallClock = [this] { return now; }; }
        ~InstanceManagerTest() override { InstanceManagerWindow::wallClock = nullptr; }

        // One instance as the server lists it: creation time in seconds since 1970, seconds until
        // it closes, an index into the realm names, and who is inside.
        struct Entry
        {
            std::int64_t created;
            std::int32_t secondsLeft;
            std::uint8_t realm;
            std::vector<std::wstring> players;
        };
        // Builds message 68: area, a zero byte, the number of entries, then the entries. The
        // number is sent as one byte, so a list can hold at most 255; 256 would wrap to 0.
        void SendList(std::uint32_t areaHash, const std::vector<Entry>& entries)
        {
            Peers::InstanceWriter message(68);
            message.U32(areaHash).U8(0).U8(static_cast<std::uint8_t>(entries.size()));
            for (const Entry& e : entries)
            {
                // The 64-bit time is written by hand, lowest byte first: 0x0102 would go out as
                // 02, 01 and six zeros. The cast to unsigned keeps the shifts well defined for
                // negative times.
                std::array<std::uint8_t, 8> created{};
                for (std::size_t i = 0; i < 8; ++i)
                    created[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(e.created) >> (8 * i));
                message.Raw(created).U32(static_cast<std::uint32_t>(e.secondsLeft)).U8(e.realm).U8(static_cast<std::uint8_t>(e.players.size()));
                for (const std::wstring& player : e.players)
                    message.String(player);
            }
            Deliver(message);
        }
        InstanceManagerWindow& Manager() { return *ui_->GetInstanceManager(); }
        Standard::Table& Rows() { return Manager().GetTable(); }
        // The text of the first label found in a cell, searched in depth.
        static std::wstring CellText(Standard::Table::Row& row, std::size_t column)
        {
            // A stack serves as the search, so later children are looked at before earlier ones.
            // That matters just for a cell with more than one label.
            std::vector<Element*> todo{row.cells[column]};
            while (!todo.empty())
            {
                Element* e = todo.back();
                todo.pop_back();
                // A label directly inside a button is passed over, so a caption isn't mistaken for
                // the cell's text.
                if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(e); label != nullptr && dynamic_cast<Standard::Button*>(label->GetParent()) == nullptr)
                    return label->GetText();
                for (Element* child : e->children.Items())
                    todo.push_back(child);
            }
            // A cell without a label gives this marker, which keeps it apart from a cell whose
            // label is empty.
            return L"<none>";
        }
        // Relies on the first child of column 0 being the button, in the instance rows and in the
        // New row alike. Anything else there would dereference a null pointer.
        static Standard::Button& RowButton(Standard::Table::Row& row) { return *dynamic_cast<Standard::Button*>(row.cells[0]->children[0]); }

        // Starts afresh for each test, since each gets its own fixture.
        std::int64_t now = kNow;
    };

    TEST_F(InstanceManagerTest, AListOpensTheWindowWithItsRowsAndTheNewRow)
    {
        Attach();
        ui_->GetChatWindow()->ActivateInput();
        // Three different rows: an empty instance with 90 seconds left, an occupied one, and an
        // empty one whose realm index of 9 has no name.
        SendList(0x1111u, {{kNow - 60, 90, 1, {}}, {kNow - 3600, 0, 2, {L"Ada", L"Brann"}}, {kNow, 45, 9, {}}});
        InstanceManagerWindow& m = Manager();
        ASSERT_TRUE(m.IsVisible());
        EXPECT_FALSE(ui_->GetChatWindow()->IsInputOpen());
        EXPECT_EQ(Top().children[Top().children.Size() - 1], &m);
        EXPECT_EQ(m.GetTitleLabel()->GetText(), L"Instance Manager");
        EXPECT_EQ(m.GetSize(), (UI::FloatSize{1690.0f, 1200.0f}));
        EXPECT_EQ(m.GetMessageLabel().GetText(), L"You are about to enter area \"The Grey Coast\"\nChoose an instance to enter below.");

        Standard::Table& table = Rows();
        std::vector<float> widths;
        for (const auto& column : table.columns)
            widths.push_back(column.width);
        EXPECT_EQ(widths, (std::vector<float>{190, 500, 300, 350, 190}));
        std::vector<float> captions;
        for (Element* caption : m.GetHeaderFrame().children.Items())
            captions.push_back(caption->GetPosition().x);
        // Each caption starts 20 units into its column: the columns begin at 190, 690, 990 and
        // 1340, the running sums of the widths. The button column has no caption, hence four and
        // not five.
        EXPECT_EQ(captions, (std::vector<float>{210, 710, 1010, 1360}));
        EXPECT_EQ(m.GetHeaderFrame().GetPosition().y + m.GetHeaderFrame().GetHeight(), table.GetPosition().y);
        EXPECT_EQ(table.GetPosition().x, 30.0f);
        EXPECT_EQ(table.GetWidth(), 1690.0f - 60.0f);

        ASSERT_EQ(table.rows.size(), 4u);
        std::vector<std::uint32_t> colours;
        for (auto* row : table.rows)
        {
            colours.push_back(row->GetBackgroundColour());
            EXPECT_EQ(row->GetHeight(), 140.0f);
        }
        // Instance rows alternate between two shades, starting with the darker; the New row has a
        // colour of its own wherever the alternation stands.
        EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x64090909u, 0x64181818u, 0x64090909u, 0x50F2AB0Au}));
        EXPECT_EQ(CellText(*table.rows[0], 1), L"None");
        EXPECT_EQ(CellText(*table.rows[1], 1), L"Ada, Brann");
        EXPECT_NE(dynamic_cast<Standard::ScrollableFrame*>(table.rows[1]->cells[1]->children[0]), nullptr);
        EXPECT_EQ(CellText(*table.rows[1], 2), L"-");
        EXPECT_EQ(m.GetCountdowns().size(), 2u) << "only empty instances count down";
        // Created 60 seconds before 14:03:05.
        EXPECT_EQ(CellText(*table.rows[0], 3), L"Today at 14:02:05");
        EXPECT_EQ(CellText(*table.rows[0], 4), L"Europe");
        EXPECT_EQ(CellText(*table.rows[1], 4), L"America");
        EXPECT_EQ(CellText(*table.rows[2], 4), L"-") << "a realm past the table";
        EXPECT_EQ(RowButton(*table.rows[0]).GetText(), L"enter");
        Standard::Table::Row& fresh = *table.rows[3];
        EXPECT_EQ(RowButton(fresh).GetText(), L"new");
        EXPECT_EQ(CellText(fresh, 1), L"This option will put you in a new instance of The Grey Coast");
        EXPECT_EQ(CellText(fresh, 2), L"Instances stay open for 8-15 minutes");
        EXPECT_EQ(CellText(fresh, 3), L"-");
        EXPECT_EQ(CellText(fresh, 4), L"-");

        // The countdowns fill at the next frame.
        Frame(16);
        EXPECT_EQ(CellText(*table.rows[0], 2), L"1\u00A0minute 30\u00A0seconds");
        EXPECT_EQ(CellText(*table.rows[2], 2), L"45\u00A0seconds");
        // Wall time drives the countdown: the UI clock moves by 16 ms, but 100 seconds have gone
        // by on the wall clock, more than the 90 the first row had.
        now += 100;
        Frame(16);
        EXPECT_EQ(CellText(*table.rows[0], 2), L"Closed");
    }

    TEST_F(InstanceManagerTest, ChoicesSendTheirIndexAndClosingSendsNothing)
    {
        Attach();
        SendList(0x1111u, {{kNow, 90, 1, {}}, {kNow, 90, 1, {}}});
        // The second of two instances, so its index of 1 can't be confused with a default of 0.
        Click(RowButton(*Rows().rows[1]));
        EXPECT_FALSE(Manager().IsVisible());
        EXPECT_EQ(Rows().rows.size(), 3u) << "a choice keeps the rows";
        auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 69);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{1}));

        SendList(0x1111u, {{kNow, 90, 1, {}}});
        // With one instance in the list, row 1 is the New row. It answers 255 and not its place in
        // the table.
        Click(RowButton(*Rows().rows[1]));
        sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{255}));

        // Close button, Escape (handled), Enter (passed on) and a press on the bare window close it
        // and stop its countdowns, sending nothing; its rows stay built for the next list.
        struct Close
        {
            const char* what;
            std::function<void()> run;
        };
        for (const Close& c : {Close{"close button", [&] { Click(*Manager().GetCloseButton()); }},
                               Close{"Escape", [&] { Key(27); }},
                               Close{"Enter", [&] {
                                         // The key goes straight to the window here, because the
                                         // test needs to look at the handled flag afterwards.
                                         KeyEventArgs enter;
                                         enter.key = 13;
                                         Manager().OnKeyDown(enter);
                                         EXPECT_FALSE(enter.handled);
                                     }},
                               Close{"press on the window", [&] {
                                         // The frame runs the layout, without which the screen
                                         // rectangle read next could be out of date.
                                         Frame(16);
                                         const UI::FloatRect rect = Manager().GetScreenRect();
                                         EXPECT_TRUE(PressAt(rect.left + 5.0f, rect.bottom - 5.0f));
                                     }}})
        {
            SCOPED_TRACE(c.what);
            // Each way of closing starts from an open window, so the list is sent again every time
            // round.
            SendList(0x1111u, {{kNow, 90, 1, {}}});
            ASSERT_TRUE(Manager().IsVisible());
            c.run();
            EXPECT_FALSE(Manager().IsVisible());
            EXPECT_EQ(Rows().rows.size(), 2u);
            // This is where closing differs from choosing: a choice hides the window but keeps its
            // countdowns, as the test of hidden countdowns relies on.
            EXPECT_TRUE(Manager().GetCountdowns().empty());
            EXPECT_TRUE(Requests().empty());
        }
    }

    TEST_F(InstanceManagerTest, ATownHasNoNewRowAndTheLargestListIndexesUpTo254)
    {
        Attach();
        // An area that counts as a town, with no instances: the window still opens, with nothing
        // in it to choose.
        SendList(0x2222u, {});
        EXPECT_TRUE(Manager().IsVisible());
        EXPECT_TRUE(Rows().rows.empty());
        std::vector<Entry> many(255, Entry{kNow, 600, 1, {}});
        SendList(0x1111u, many);
        // 255 instances and the New row. The last instance has index 254, which leaves 255 free to
        // mean a new instance, so the two answers can't collide.
        ASSERT_EQ(Rows().rows.size(), 256u);
        Click(RowButton(*Rows().rows[254]));
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{254}));
        // An area the table lacks shows an empty name and still offers New.
        SendList(0x7777u, {});
        EXPECT_EQ(Manager().GetMessageLabel().GetText(), L"You are about to enter area \"\"\nChoose an instance to enter below.");
        EXPECT_EQ(Rows().rows.size(), 1u);
    }

    // A later list refills the rows it finds in place: a row keeps its controls when it holds the
    // same kind of cell as before and is made again when not, and nothing of the earlier list
    // shows; rows the list does not need go, and a close keeps them for the next list.
    TEST_F(InstanceManagerTest, ANewListRefillsTheRowsInPlace)
    {
        Attach();
        SendList(0x1111u, {{kNow - 60, 90, 1, {}}, {kNow - 3600, 0, 2, {L"Ada", L"Brann"}}, {kNow, 45, 1, {}}});
        Frame(16);
        // Kept to compare identities with the rows after the refill, in the order of the first
        // list.
        const std::vector<Standard::Table::Row*> before = Rows().rows;
        Standard::Button* firstButton = &RowButton(*before[0]);
        Standard::Button* secondButton = &RowButton(*before[1]);

        // The rows change kind: players where a countdown was, a countdown where players were.
        now += 3600 * 24 * 40;
        // Row 0 goes from countdown to players, row 1 the other way, row 2 stays a countdown, and
        // row 3, the New row before, becomes an instance. The clock has moved on 40 days to 23
        // April, so the creation times carry a date and no longer "Today".
        SendList(0x1111u, {{kNow - 7200, 0, 2, {L"Cora"}}, {kNow - 120, 30, 9, {}}, {kNow - 30, 600, 2, {}}, {kNow, 0, 1, {L"Dag"}}});
        ASSERT_EQ(Rows().rows.size(), 5u);
        // The row objects survive even where their contents are made again; replacement happens at
        // the level of the cells.
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(Rows().rows[i], before[i]) << "row " << i << " is the same row";
        EXPECT_EQ(&RowButton(*Rows().rows[2]), &RowButton(*before[2])) << "a row of the same kind keeps its controls";
        EXPECT_NE(&RowButton(*Rows().rows[0]), firstButton) << "a row of another kind is made again";
        EXPECT_NE(&RowButton(*Rows().rows[1]), secondButton);
        std::vector<std::uint32_t> colours;
        for (auto* row : Rows().rows)
            colours.push_back(row->GetBackgroundColour());
        // Row 3 had the New row's colour in the first list and must now take its turn in the
        // alternation, so colours have to be set on reused rows as well.
        EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x64090909u, 0x64181818u, 0x64090909u, 0x64181818u, 0x50F2AB0Au}));
        Frame(16);
        const std::vector<std::vector<std::wstring>> expected = {
            {L"Cora", L"-", L"14 March, 12:03:05", L"America"},
            {L"None", L"30\u00A0seconds", L"14 March, 14:01:05", L"-"},
            {L"None", L"10\u00A0minutes 0\u00A0seconds", L"14 March, 14:02:35", L"America"},
            {L"Dag", L"-", L"14 March, 14:03:05", L"Europe"},
            {L"This option will put you in a new instance of The Grey Coast", L"Instances stay open for 8-15 minutes", L"-", L"-"},
        };
        // Column 0 holds the button, so the four expected texts belong to columns 1 to 4.
        for (std::size_t r = 0; r < expected.size(); ++r)
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_EQ(CellText(*Rows().rows[r], c + 1), expected[r][c]) << "row " << r << ", column " << c + 1;
        ASSERT_EQ(Manager().GetCountdowns().size(), 2u);
        // The first list also had two countdowns, so the number alone wouldn't show that the old
        // ones are gone. The first must now be row 1's, with 30 seconds.
        EXPECT_EQ(Manager().GetCountdowns()[0].label->GetText(), L"30\u00A0seconds");
        EXPECT_EQ(RowButton(*Rows().rows[3]).GetText(), L"enter");
        EXPECT_EQ(RowButton(*Rows().rows[4]).GetText(), L"new");

        // Each button sends its row's place in the new list.
        Click(RowButton(*Rows().rows[3]));
        auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        // Row 3 sent 255 when it was the New row. Getting 3 shows that its answer was renewed
        // together with its caption.
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{3}));

        // A shorter list in a town: the surplus rows go; after a close the next list finds its rows.
        SendList(0x2222u, {{kNow, 60, 1, {}}});
        // Down from five rows to one: the single instance, with no New row in a town.
        ASSERT_EQ(Rows().rows.size(), 1u);
        EXPECT_EQ(Rows().rows[0], before[0]);
        Key(27);
        EXPECT_FALSE(Manager().IsVisible());
        SendList(0x1111u, {{kNow, 60, 1, {}}});
        // The New row is back, although the list before had none to reuse.
        ASSERT_EQ(Rows().rows.size(), 2u);
        EXPECT_EQ(Rows().rows[0], before[0]);
        EXPECT_EQ(CellText(*Rows().rows[1], 1), L"This option will put you in a new instance of The Grey Coast");
        Click(RowButton(*Rows().rows[1]));
        sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{255}));
    }

    // Nobody sees a hidden window's countdowns: they make no texts (nor take anything from the
    // heap) while it is hidden, and its first shown frame brings them up to date.
    TEST_F(InstanceManagerTest, HiddenCountdownsMakeNoTextsUntilTheWindowIsShown)
    {
        Attach();
        SendList(0x1111u, {{kNow, 200, 1, {}}});
        // Choosing an instance hides the window while its countdown stays registered, which is the
        // state this test needs.
        Click(RowButton(*Rows().rows[0]));
        // The reference stays good to the end of the test because no further list arrives to
        // rebuild the row.
        Standard::AdvancedLabel& label = *Manager().GetCountdowns()[0].label;
        int changes = 0;
        label.TextChanged.SubscribeFunctor([&changes](Standard::AdvancedLabel*) { ++changes; });
        for (int frame = 0; frame < 40; ++frame)
        {
            ++now;
            Frame(10);
        }
        EXPECT_EQ(changes, 0) << "a second of wall time each 10 ms frame";
        // Allocation counting isn't available in every build, so the clock is moved by the same 60
        // seconds in the other branch to keep the final text the same.
        if (TestAllocations::CanCountAllocations())
        {
            const std::uint64_t allocations = TestAllocations::CountAllocations([&] {
                for (int frame = 0; frame < 60; ++frame)
                {
                    ++now;
                    // Called directly and not through Frame, so that allocations elsewhere in the
                    // UI don't count against this window.
                    Manager().Update(0.0f, 0.01f);
                }
            });
            EXPECT_EQ(allocations, 0u) << "the hidden window's update, 0.6 seconds of it";
        }
        else
            now += 60;
        // 40 seconds went by in the first loop and 60 in the branch above, so 100 of the 200
        // remain: 1 minute 40. The label changes once, straight to the current value, without
        // catching up on the steps it missed.
        Manager().SetVisible(true);
        Frame(10);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(label.GetText(), L"1\u00A0minute 40\u00A0seconds");
    }

    TEST(InstanceManagerTexts, CountdownAndCreatedTexts)
    {
        // At most two units are written, the largest first. 3725 is 1 hour, 2 minutes and 5
        // seconds, and the 5 are dropped; a zero in between is skipped, so 86405 gives a day and 5
        // seconds. Exactly 60 still counts as seconds. The space after a final "minutes" or
        // "hours" is part of the text.
        for (auto [seconds, text] : {std::pair{45.0, L"45\u00A0seconds"}, {90.0, L"1\u00A0minute 30\u00A0seconds"}, {3725.0, L"1\u00A0hour 2\u00A0minutes "},
                                     {60.0, L"60\u00A0seconds"}, {86405.0, L"1\u00A0day 5\u00A0seconds"}, {1.0, L"1\u00A0second"}, {0.0, L"0\u00A0seconds"},
                                     {2.0 * 86400 + 7200 + 1, L"2\u00A0days 2\u00A0hours "}})
            EXPECT_EQ(InstanceManagerWindow::CountdownText(seconds), text) << seconds;

        ::setenv("TZ", "UTC", 1);
        ::tzset();
        constexpr std::int64_t now = 1773496985; // Saturday 14 March 2026, 14:03:05
        // The form depends on the distance: the time alone for today, a weekday two days back, day
        // and month at 40 days, and the year as well once it differs. 40 days before 14 March is 2
        // February; 400 days before is 7 February 2025.
        for (auto [created, text] : {std::pair{now, L"Today at 14:03:05"}, {now - 14 * 3600, L"Today at 00:03:05"},
                                     {now - 2 * 86400, L"Thu at 14:03:05"}, {now - 40 * 86400, L"02 February, 14:03:05"},
                                     {now - 400 * 86400, L"07 February 2025, 14:03:05"}})
            EXPECT_EQ(InstanceManagerWindow::CreatedText(created, now), text) << created;
        // Times the C library cannot put in local time.
        EXPECT_EQ(InstanceManagerWindow::CreatedText(INT64_MAX, now), L"");
        EXPECT_EQ(InstanceManagerWindow::CreatedText(INT64_MIN, now), L"");
    }
}

namespace
{
    // ---- the map device

    TEST_F(DialogTest, MapDeviceOpensOnTheServersAskAndActivatesOnce)
    {
        Attach();
        InGameUI& u = *ui_;
        UI::Controls::InGame::MapDeviceWindow& device = *u.GetMapDeviceWindow();
        // The session has no inventory for slot 13 yet, so the window exists without a grid.
        EXPECT_EQ(device.GetReceptacleGrid(), nullptr) << "no receptacle in the set yet";
        session->GetOwnInventories().AddInventory(31, std::make_shared<Items::Inventory>(13, 13, 4, 2, false, false, false), false, false);
        // Checks the link the window depends on: it looks for slot 13 and must get back the id the
        // inventory was added under, 31.
        ASSERT_EQ(session->GetOwnInventories().GetSlotId(13), 31u);

        Deliver(Peers::InstanceWriter(39).U32(4));
        ASSERT_TRUE(device.IsVisible());
        EXPECT_EQ(device.GetTitleLabel()->GetText(), L"Map Receptacle");
        EXPECT_EQ(device.GetSize(), (UI::FloatSize{582.0f, 662.0f}));
        EXPECT_FALSE(device.HasBorder());
        EXPECT_EQ(device.GetBackgroundDisplayType(), UI::Controls::kBackgroundCentre);
        const Standard::Button& activate = device.GetActivateButton();
        EXPECT_EQ(activate.GetPosition(), (UI::FloatPoint{197.0f, 526.0f}));
        EXPECT_EQ(activate.GetSize(), (UI::FloatSize{190.0f, 48.0f}));
        ASSERT_NE(device.GetReceptacleGrid(), nullptr) << "made once the set names the receptacle";
        EXPECT_EQ(device.GetReceptacleGrid()->GetInventoryId(), 31u);
        EXPECT_EQ(device.GetReceptacleGrid()->GetPosition(), (UI::FloatPoint{214.0f, 297.0f}));

        // Activating hides the window at once, without waiting for an answer, and sends a single
        // request.
        Click(device.GetActivateButton());
        EXPECT_FALSE(device.IsVisible());
        auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 95);

        // The close button and Escape hide it and send nothing.
        for (auto close : {std::function<void()>([&] { Click(*device.GetCloseButton()); }), std::function<void()>([&] { Key(27); })})
        {
            Deliver(Peers::InstanceWriter(39).U32(4));
            ASSERT_TRUE(device.IsVisible());
            close();
            EXPECT_FALSE(device.IsVisible());
            EXPECT_TRUE(Requests().empty());
        }

        // A new session replaces the grid; none leaves none.
        const Element* first = device.GetReceptacleGrid();
        // Even the same session passed in again counts as a new one, so the grid is rebuilt.
        device.SetSession(session.get());
        ASSERT_NE(device.GetReceptacleGrid(), nullptr);
        EXPECT_NE(device.GetReceptacleGrid(), first);
        // A distance of 1 from the end means the last child. It also proves that the grid is among
        // the children, since a failed search would give 0.
        EXPECT_EQ(device.children.Items().end() - std::find(device.children.Items().begin(), device.children.Items().end(), device.GetReceptacleGrid()), 1)
            << "the new grid is the last child, the old one gone";
        u.SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(device.GetReceptacleGrid(), nullptr);
        // The getter returning null doesn't show that the old grid has left the window, so the
        // children are searched by type as well.
        std::size_t grids = 0;
        for (Element* child : device.children.Items())
            grids += dynamic_cast<UI::Controls::ItemControls::InventoryGrid*>(child) != nullptr ? 1 : 0;
        EXPECT_EQ(grids, 0u);
    }
}

namespace
{
    // ---- matchmaking

    TEST(ColourTextTest, WritesTheColoursBytesInDecimal)
    {
        using UI::Controls::InGame::ColourText;
        // From the top byte down: FF, E6, D2 and A0 become 255, 230, 210 and 160, with alpha
        // first.
        EXPECT_EQ(ColourText(L"Arena", 0xFFE6D2A0u), L"<colour:argb(255,230,210,160)>{Arena}");
        // Numbers are accepted as well as text, and an alpha of 0 is written out, not taken as no
        // colour.
        EXPECT_EQ(ColourText(3u, 0x00010203u), L"<colour:argb(0,1,2,3)>{3}");
    }

    TEST_F(DialogTest, MatchmakingShowsTheQueueAndCancelAsksOnceUntilTheServerAnswers)
    {
        Attach();
        UI::Controls::InGame::MatchmakingWindow& window = *ui_->GetMatchmakingWindow();
        const std::wstring gold = L"<colour:argb(255,230,210,160)>{";
        struct Case
        {
            std::uint8_t others;
            std::wstring ending;
        };
        // One other player has its own wording, without "in party."; 0 takes the plural like 3.
        // From the second case on the window is already open, so its text is replaced in place.
        for (const Case& c : {Case{1, L" other player"}, Case{0, L" other players in party."}, Case{3, L" other players in party."}})
        {
            Deliver(Peers::InstanceWriter(102).U8(c.others).String(L"Arena"));
            ASSERT_TRUE(window.IsVisible());
            EXPECT_EQ(window.GetStatusLabel().GetText(),
                      L"Finding match for " + gold + L"Arena}...\n" + gold + std::to_wstring(c.others) + L"}" + c.ending);
        }
        const Standard::AdvancedLabel& status = window.GetStatusLabel();
        // Each part is placed below the one before it: status, 10 units, divider, 10 units,
        // Cancel, and 15 units to the window's end. A status text of more lines makes the window
        // taller.
        EXPECT_EQ(window.GetDivider().GetPosition().y, status.GetPosition().y + status.GetHeight() + 10.0f);
        const Standard::Button& cancel = window.GetCancelButton();
        EXPECT_EQ(cancel.GetPosition().y, window.GetDivider().GetPosition().y + window.GetDivider().GetHeight() + 10.0f);
        Frame(16);
        EXPECT_EQ(window.GetHeight(), cancel.GetPosition().y + cancel.GetHeight() + 15.0f) << "its height follows Cancel and the padding";

        Click(window.GetCancelButton());
        EXPECT_TRUE(window.IsVisible()) << "it waits for the server";
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        // Cancel is a request and not a decision: the player stays in the queue as far as the
        // window shows until message 103 arrives.
        EXPECT_EQ(sent[0].id, 104);
        Deliver(Peers::InstanceWriter(103));
        EXPECT_FALSE(window.IsVisible());

        // Entering an area hides it; without a session it shows nothing and sends nothing.
        Deliver(Peers::InstanceWriter(102).U8(1).String(L"Arena"));
        ui_->ShowAreaEntering(L"Coast");
        EXPECT_FALSE(window.IsVisible());
        ui_->SetSession(nullptr, nullptr, nullptr);
        window.ShowQueueStatus(L"Arena", 1);
        EXPECT_FALSE(window.IsVisible());
        // Clicked while hidden and with no session bound, so the handler has to cope with having
        // nobody to send to.
        Click(window.GetCancelButton());
        EXPECT_TRUE(Requests().empty());
    }
}

/*
 * Checks the open beta countdown and the agreement window on a test screen. Controls are put under
 * the screen's top control, the tests change the clock value or the agreement text, and a call to
 * Frame lets the controls react before labels, visibility and button states are read. The
 * countdown reads the time through a function bound to the fixture, so a test moves time by
 * assigning one number. The last test covers the overlay around the window, including its life
 * after the controls are gone.
 */
#include "states/front_end/terms_of_use.h"

#include "front_end_screen.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "utility/utc_time.h"

namespace
{
    using namespace UI::Controls;

    class TermsTest : public FrontEndTest::ScreenTest
    {
    protected:
        // The pictures are registered by size alone, before a control is made, because controls
        // measure themselves from these definitions. The countdown test relies on the width of
        // 1100 given here.
        TermsTest()
        {
            UI::ImageLibrary::Get().AddDefinition(PreGame::OpenBetaTimer::kImage, {L"Art/Missing/openbetatimer.dds", 0, 0, 1100, 150});
            // The window frame's close button takes its size from its picture.
            for (const wchar_t* close : {L"Art/2DArt/UIImages/Buttons/CloseButtonNormal", L"Art/2DArt/UIImages/Buttons/CloseButtonDown",
                                         L"Art/2DArt/UIImages/Buttons/CloseButtonHover"})
                UI::ImageLibrary::Get().AddDefinition(close, {L"Art/Missing/close.dds", 0, 0, 44, 44});
            // The answer buttons lie on their frame, which sizes the control, and take their height
            // from the standard button art (the sample's sizes).
            UI::ImageLibrary::Get().AddDefinition(UI::Controls::InGame::AcceptDeclineControl::kBackgroundImage, {L"Art/Missing/frame.dds", 0, 0, 584, 40});
            for (const wchar_t* state : {L"Normal", L"Hover", L"Pressed"})
                UI::ImageLibrary::Get().AddDefinition(std::wstring(L"Art/2DArt/UIImages/Buttons/GenericButton") + state + L"Middle", {L"Art/Missing/button.dds", 0, 0, 16, 32});
        }
        // The function captures the fixture, not the current value, so a later assignment to now
        // is seen by timers that already exist. It must not be called after the fixture is gone.
        PreGame::WallClock Clock() { return [this] { return now; }; }
        std::vector<std::wstring> Labels(const PreGame::OpenBetaTimer& timer)
        {
            std::vector<std::wstring> texts;
            // The four labels run from days through hours and minutes to seconds.
            for (std::size_t i = 0; i < 4; ++i)
                texts.push_back(timer.GetLabel(i)->GetText());
            return texts;
        }
        // The text needs enough lines to overflow the frame, since the scroll bar must be visible
        // for the agreement to be scrolled to its end.
        std::wstring LongAgreement()
        {
            std::wstring text;
            for (int i = 0; i < 200; ++i)
                text += L"Clause " + std::to_wstring(i) + L": the player reads this line.\n";
            return text;
        }
        // Both answers must agree, so a mismatch fails here and callers can test the one value
        // returned.
        bool ButtonsEnabled(const PreGame::TermsOfUseFrame& frame)
        {
            const bool accept = frame.GetButtons()->GetAcceptButton()->IsEnabled();
            EXPECT_EQ(accept, frame.GetButtons()->GetDeclineButton()->IsEnabled());
            return accept;
        }
        std::int64_t now = 0;
    };
}

TEST_F(TermsTest, CountdownShowsTwoDigitFieldsAndHidesForGoodAtZero)
{
    const std::int64_t start = PreGame::OpenBetaStart();
    EXPECT_EQ(start, Utility::MakeUtcTime(-3, 24));
    auto* timer = new PreGame::OpenBetaTimer(Clock());
    Top().children.Append(timer);
    EXPECT_EQ(timer->GetWidth(), 1100.0f) << "sized to its image";

    // 90061 is 86400 + 3600 + 60 + 1, one of each unit, which shows a field that is swapped or not
    // padded to two digits.
    now = start - 90061;
    Frame();
    EXPECT_EQ(Labels(*timer), (std::vector<std::wstring>{L"01", L"01", L"01", L"01"}));
    // A hundred days need three digits, so two is the least width of a field and not a limit. The
    // remaining 59 seconds leave hours and minutes at zero.
    now = start - 100 * 86400 - 59;
    Frame();
    EXPECT_EQ(Labels(*timer), (std::vector<std::wstring>{L"100", L"00", L"00", L"59"}));
    now = start;
    Frame();
    EXPECT_FALSE(timer->IsVisible());
    // The clock goes back to ten seconds before the start, where a timer that only compared times
    // would show itself again.
    now = start - 10;
    Frame();
    EXPECT_FALSE(timer->IsVisible()) << "once hidden it stays hidden";
}

TEST_F(TermsTest, TheLoginScreensCountdownShowsOnlyUpToTheCutOff)
{
    auto* logo = new Standard::Frame();
    Top().children.Append(logo);
    logo->SetPosition(0.0f, 100.0f);
    logo->SetSizeXY(400.0f, 200.0f);
    // Offsets are seconds from the cut-off: the cut-off itself still shows the timer, one second
    // later does not.
    for (const auto& [offset, shown] : {std::pair{0, true}, std::pair{-3600, true}, std::pair{1, false}})
    {
        now = PreGame::OpenBetaCountdownCutoff() + offset;
        PreGame::OpenBetaTimer* timer = States::AddOpenBetaTimer(Top(), logo, Clock());
        EXPECT_EQ(timer->GetName(), L"ob_timer");
        // The logo ends at 100 + 200 = 300, so the timer is expected 14 below its lower edge.
        EXPECT_EQ(timer->GetPosition().y, 314.0f);
        EXPECT_EQ(timer->IsVisible(), shown) << offset;
        delete timer;
    }
}

TEST_F(TermsTest, TheAnswersEnableOnlyOnceTheAgreementIsScrolledToItsEnd)
{
    auto* window = new PreGame::TermsOfUseWindow();
    Top().children.Append(window);
    PreGame::TermsOfUseFrame& frame = *window->GetTermsFrame();
    EXPECT_FALSE(ButtonsEnabled(frame));

    frame.SetText(L"A short agreement.");
    // Several frames pass so that buttons enabled late by layout would be noticed too.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FALSE(ButtonsEnabled(frame)) << "a text that needs no scrolling never enables them";

    frame.SetText(LongAgreement());
    Frame();
    Standard::Scrollbar* bar = frame.GetScrollFrame()->verticalBar;
    ASSERT_TRUE(bar->IsVisible());
    EXPECT_FALSE(ButtonsEnabled(frame));
    bar->ScrollBy(1);
    Frame();
    EXPECT_FALSE(ButtonsEnabled(frame)) << "part way down";
    // -1 asks for the end of the text and 0, used below, for its beginning.
    bar->ScrollIntoView(-1);
    Frame();
    EXPECT_TRUE(ButtonsEnabled(frame));
    bar->ScrollIntoView(0);
    Frame();
    EXPECT_TRUE(ButtonsEnabled(frame)) << "they stay enabled until the text changes";
    frame.SetText(LongAgreement());
    // No frame runs in between: SetText itself has to disable the answers, or a new text could be
    // accepted unread for one frame.
    EXPECT_FALSE(ButtonsEnabled(frame));
}

TEST_F(TermsTest, EitherAnswerOrTheCloseButtonHidesTheOverlay)
{
    auto* area = new Standard::Frame();
    Top().children.Append(area);
    area->SetSizeXY(2560.0f, 1600.0f);
    area->SetScaleMode(kScaleBoth);
    States::TermsOverlay overlay(*area);
    ASSERT_NE(overlay.GetWindow(), nullptr);
    EXPECT_FALSE(overlay.IsShown());
    EXPECT_EQ(overlay.GetOverlay()->GetBackgroundColour(), 0xC8000000u);
    EXPECT_EQ(overlay.GetOverlay()->GetWidth(), 2560.0f);

    int declined = 0;
    // Counts refusals only. Close and Decline each add one and Accept adds none, so the total is 2
    // at the end.
    overlay.GetWindow()->Declined.SubscribeFunctor([&] { ++declined; });
    overlay.Show();
    Click(*overlay.GetWindow()->GetCloseButton());
    EXPECT_EQ(declined, 1) << "closing is disagreeing";
    EXPECT_FALSE(overlay.IsShown());

    PreGame::TermsOfUseFrame& frame = *overlay.GetWindow()->GetTermsFrame();
    // The answers start disabled, so a long text is scrolled to its end before Accept can be
    // clicked.
    frame.SetText(LongAgreement());
    overlay.Show();
    Frame();
    frame.GetScrollFrame()->verticalBar->ScrollIntoView(-1);
    Frame();
    Click(*frame.GetButtons()->GetAcceptButton());
    EXPECT_FALSE(overlay.IsShown());
    // The text has not changed since it was read, so Decline is still enabled and needs no second
    // scroll.
    overlay.Show();
    Click(*frame.GetButtons()->GetDeclineButton());
    EXPECT_FALSE(overlay.IsShown());
    EXPECT_EQ(declined, 2);

    // The login screen's Exit removes the area's children before the overlay object goes.
    area->children.Clear();
    EXPECT_EQ(overlay.GetWindow(), nullptr);
    // With its window gone, Show must do nothing; the test passes if this call returns.
    overlay.Show();
}

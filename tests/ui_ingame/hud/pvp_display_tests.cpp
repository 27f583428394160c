// The PvP round banner and score panel driven as the in-game UI drives them from the server's
// match status: countdown steps and sounds, round and match result sounds, pips and the clock.
#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "ui/ingame/hud/pvp_display.h"

namespace
{
    using UI::Controls::InGame::ApplyPvpStatus;
    using UI::Controls::InGame::PvpRoundBanner;
    using UI::Controls::InGame::PvpScorePanel;

    // Every sound the tests expect is this prefix plus a file name, compared in full, so a sound
    // from another folder fails as well.
    const std::wstring kPvp = L"Audio/Sound Effects/UI/PVP/";

    struct PvpTest : HudTest::HudFixture
    {
        // Runs after the HudFixture base is built, which DefineImage and Show rely on. The art is
        // registered before the two controls are made, so any picture they look up while being
        // constructed is already there.
        PvpTest()
        {
            for (int n = 0; n < 10; ++n)
                DefineImage(L"Art/2DArt/UIImages/HUD/Number" + std::to_wstring(n), 40, 60);
            DefineImage(L"Art/2DArt/UIImages/HUD/PVPRoundX", 500, 100);
            DefineImage(L"Art/2DArt/UIImages/HUD/PVPFight", 300, 100);
            DefineImage(L"Art/2DArt/UIImages/HUD/PVPBackground", 700, 160);
            banner = std::make_unique<PvpRoundBanner>();
            panel = std::make_unique<PvpScorePanel>();
            // Only the panel joins the UI tree. The banner is never shown, and the tests drive it
            // by calling its Update themselves.
            Show(panel);
        }
        // The fixture owns the panel through a unique_ptr while the tree also points at it. A
        // destructor's body runs before the members are destroyed, so the tree lets go of the
        // panel while it still exists.
        ~PvpTest() override { Top().children.Remove(panel.get()); }
        // Frames of the banner from one time to another, 0.1 s apart; the sounds played at each.
        void Run(float from, float to)
        {
            // Time is counted in whole tenths, so repeated addition of 0.1f cannot drift. Both
            // ends are included: Run(0.0f, 4.5f) makes 46 frames, steps 0 to 45.
            const int first = static_cast<int>(std::lround(from * 10.0f)), last = static_cast<int>(std::lround(to * 10.0f));
            for (int step = first; step <= last; ++step)
            {
                const float t = static_cast<float>(step) / 10.0f;
                // Sounds are only ever appended here, so whatever lies past the old size was
                // played by this one Update and gets this frame's time.
                const std::size_t before = sounds.size();
                banner->Update(t, 0.1f);
                for (std::size_t i = before; i < sounds.size(); ++i)
                    heard.emplace_back(std::round(t * 10.0f) / 10.0f, sounds[i]);
            }
        }
        // Times are rounded to a tenth before they are stored, which lets the tests compare them
        // exactly with literals such as 0.8f.
        std::vector<std::pair<float, std::wstring>> heard;
        std::unique_ptr<PvpRoundBanner> banner;
        std::unique_ptr<PvpScorePanel> panel;
    };

    TEST_F(PvpTest, CountdownStepsOnceASecondBeforeTheEnd)
    {
        // The countdown ends at 3.7 s, so 3, 2 and 1 whole seconds remain at 0.7, 1.7 and 2.7 s.
        // Each step sounds on the first 0.1 s frame after its moment: 0.8, 1.8 and 2.8.
        ApplyPvpStatus(*banner, *panel, 2, 3.7f, 0, {}, 0.0f);
        Run(0.0f, 4.5f);
        EXPECT_EQ(heard, (std::vector<std::pair<float, std::wstring>>{
                             {0.8f, kPvp + L"Countdown_03.ogg"}, {1.8f, kPvp + L"Countdown_02.ogg"}, {2.8f, kPvp + L"Countdown_01.ogg"}}))
            << "strictly after 0.7, 1.7 and 2.7 s; nothing at the end time";
        EXPECT_EQ(banner->roundNumber, 1u);
        EXPECT_TRUE(banner->roundCounter->IsVisible());

        // Kind 3: the start sound, then steps without digits.
        sounds.clear();
        heard.clear();
        // Started at 10.0 with 2.5 s to go, this countdown ends at 12.5 and has room for two
        // steps, at 10.5 and 11.5.
        ApplyPvpStatus(*banner, *panel, 3, 2.5f, 0, {}, 10.0f);
        // Checked before any frame has run, so the start sound has to come from applying the
        // status itself and not from the banner's Update.
        EXPECT_EQ(sounds, (std::vector<std::wstring>{kPvp + L"Start_Round.ogg"}));
        // Digits from the first countdown may still be showing. Hiding them by hand means that one
        // visible after the run could only have been shown by the kind 3 steps.
        for (auto* digit : banner->numberPictures)
            digit->SetVisible(false);
        Run(10.0f, 13.0f);
        ASSERT_EQ(heard.size(), 2u);
        for (auto* digit : banner->numberPictures)
            EXPECT_FALSE(digit->IsVisible());

        // A frame seconds late takes one step; the next frame the next.
        sounds.clear();
        // The end time is 25.0 with five steps, so they fall due at 20, 21, 22, 23 and 24. At 24.5
        // all five are overdue, yet one Update plays only step 5 and the next only step 4, leaving
        // three.
        banner->SetCountdown(20.0f + 5.0f, 5, true);
        banner->Update(24.5f, 4.5f);
        EXPECT_EQ(sounds, (std::vector<std::wstring>{kPvp + L"Countdown_05.ogg"}));
        banner->Update(24.6f, 0.1f);
        EXPECT_EQ(sounds.back(), kPvp + L"Countdown_04.ogg");
        EXPECT_TRUE(banner->numberPictures[4]->IsVisible());
        EXPECT_EQ(banner->numberPictures[4]->GetTintColour(), UI::Controls::InGame::kPvpDigitTint) << "the countdown digit in the HUD's orange";
        EXPECT_EQ(banner->countdownRemaining, 3u);
        // A status of kind 5 clears it.
        ApplyPvpStatus(*banner, *panel, 5, 0.0f, 0, {}, 25.0f);
        EXPECT_EQ(banner->countdownRemaining, 0u);
        EXPECT_EQ(panel->clockLabel->GetText(), L"--:--");
    }

    TEST_F(PvpTest, RoundAndMatchSoundsWithThreeRoundsToWin)
    {
        EnterWorld();
        // Round results are team numbers, with -1 for a draw. Putting the player on team 0 makes
        // result 0 a win and 1 a loss; the banner gets the session so that it can tell whose side
        // the player is on.
        hero->team = 0;
        banner->session = session.get();
        banner->StartMatch(3);
        struct Step
        {
            std::int32_t result;
            std::wstring sound;  // empty: silent
        };
        // Red (the player's team) wins, blue wins, red reaches 2: sounds; red reaches 3: silent.
        for (const Step& step : std::vector<Step>{{0, L"End_Win.ogg"}, {1, L"End_Lose.ogg"}, {0, L"End_Win.ogg"}, {-1, L"End_Draw.ogg"}, {0, L""}})
        {
            sounds.clear();
            banner->StartRound();
            banner->EndRound(step.result);
            // The fifth step is silent for two reasons at once: red gets its third win and it is
            // round 5. The block below separates them.
            EXPECT_EQ(sounds, step.sound.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{kPvp + step.sound}) << banner->roundNumber;
        }
        // Round 5 (2 x 3 - 1) is silent whatever its result.
        banner->StartMatch(3);
        // At 1 to 1 followed by a drawn round, neither side reaches three wins, so only the round
        // number can keep round 5 quiet.
        banner->SetScores(1, 1, 0);
        for (int i = 0; i < 5; ++i)
            banner->StartRound();
        sounds.clear();
        banner->EndRound(-1);
        EXPECT_TRUE(sounds.empty());

        sounds.clear();
        banner->EndMatch(0);
        banner->EndMatch(1);
        banner->EndMatch(-1);
        // A drawn match uses the same End_Draw file as a drawn round, while a won or lost match
        // has its own sound.
        EXPECT_EQ(sounds, (std::vector<std::wstring>{kPvp + L"Match_Win.ogg", kPvp + L"Match_Lose.ogg", kPvp + L"End_Draw.ogg"}));
    }

    TEST_F(PvpTest, PipsAndClock)
    {
        panel->StartMatch(3);
        ApplyPvpStatus(*banner, *panel, 0, 0.0f, 1, {2, 0}, 0.0f);
        // Pip positions are measured from the panel's middle. The left row starts at w - 172 and
        // runs outwards to w - 294, the right one from w + 111 to w + 233, both in steps of 61.
        const float w = panel->GetWidth() / 2.0f;
        const auto pips = panel->GetPips();
        ASSERT_EQ(pips.size(), 6u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(pips[i].x, (w - 172.0f) - 61.0f * i);
            EXPECT_FLOAT_EQ(pips[i].y, 84.0f);
            EXPECT_FLOAT_EQ(pips[3 + i].x, (w + 111.0f) + 61.0f * i);
        }
        EXPECT_EQ(pips[0].kind, 1);
        EXPECT_EQ(pips[1].kind, 1);
        EXPECT_EQ(pips[2].kind, 3) << "an odd draw puts the draw pip in each side's last place";
        EXPECT_EQ(pips[3].kind, 0);
        EXPECT_EQ(pips[5].kind, 3);
        // Each pair of draws shortens both rows by one: 2 / 2 = 1 leaves two pips a side, four in
        // all. The single draw above removed none, since 1 / 2 is 0, and only marked the last
        // places.
        panel->SetScores(0, 0, 2);
        EXPECT_EQ(panel->GetPips().size(), 4u) << "two draws take a pip from each side";
        // Half of the largest draw count is far more than the three pips of a row, so the row
        // length has to stop at zero and not wrap to a huge number.
        panel->SetScores(0, 0, 0xFFFFFFFFu);
        EXPECT_TRUE(panel->GetPips().empty());
        {
            HudTest::WarningLog log;
            // StartMatch must also drop the enormous draw count set just above, or the rows would
            // still be empty.
            panel->StartMatch(0xFFFFFFFFu);
            EXPECT_EQ(panel->GetPips().size(), 64u) << "a hostile round count draws a bounded row";
            panel->GetPips();
            panel->GetPips();
            EXPECT_EQ(log.lines.size(), 1u) << "said once for the value, not every frame";
            panel->StartMatch(1000u);
            panel->GetPips();
            EXPECT_EQ(log.lines.size(), 2u) << "a new value is said again";
        }

        EXPECT_EQ(PvpScorePanel::ClockText(65.0f), L"01:05");
        EXPECT_EQ(PvpScorePanel::ClockText(600.0f), L"10:00");
        // Part seconds round up, so the clock reads 00:01 until the time is really over. Negative
        // and NaN times both read 00:00, and minutes may grow past two digits.
        EXPECT_EQ(PvpScorePanel::ClockText(0.2f), L"00:01");
        EXPECT_EQ(PvpScorePanel::ClockText(-3.0f), L"00:00");
        EXPECT_EQ(PvpScorePanel::ClockText(6000.0f), L"100:00");
        EXPECT_EQ(PvpScorePanel::ClockText(std::numeric_limits<float>::quiet_NaN()), L"00:00");

        // SetTime is given no current time, so the UI's own clock is set first. From 100.0, 65 s
        // puts the end at 165.0.
        ui->totalTime = 100.0f;
        panel->SetTime(65.0f);
        panel->Update(100.0f, 0.0f);
        EXPECT_EQ(panel->clockLabel->GetText(), L"01:05");
        ApplyPvpStatus(*banner, *panel, 4, 0.0f, 0, {}, 101.0f);
        EXPECT_EQ(panel->clockLabel->GetForegroundColour(), 0xFFC8C8C8u);
        // A running clock would show 35 s here, 165 - 130, so the unchanged text proves that the
        // pause holds.
        panel->Update(130.0f, 0.0f);
        EXPECT_EQ(panel->clockLabel->GetText(), L"01:05") << "paused keeps the text";
        ApplyPvpStatus(*banner, *panel, 9, 1.0f, 0, {1, 1}, 101.0f);
        EXPECT_EQ(panel->redWins, 1u) << "an unknown kind sets the scores and nothing more";
        // Kind 9 carries 1.0 s, which must not restart the clock that kind 4 stopped.
        EXPECT_TRUE(panel->stopped);
    }

    TEST_F(PvpTest, AnnouncementsGrowInThenFadeOut)
    {
        banner->StartMatch(3);
        banner->StartRound();
        auto& animator = *banner->animator;
        auto& counter = *banner->roundCounter;
        // An update of zero length lets the queued animation start without using up any of its
        // time; the active count is only checked after it.
        animator.Update(0.0f, 0.0f);
        ASSERT_EQ(animator.GetActiveCount(), 1u);
        animator.Update(0.0f, 0.084f);
        EXPECT_NEAR(counter.GetScaleFactor(), 1.0f, 0.01f);
        // Takes the first animation to 0.701 s in total, just past its 0.7 s, so that the zero
        // update after it can start the fade.
        animator.Update(0.0f, 0.7f - 0.084f + 0.001f);
        animator.Update(0.0f, 0.0f);  // template C starts
        // The fade lasts half a second: 0.25 s in, the opacity is 0.5, and another 0.3 s goes past
        // the end.
        animator.Update(0.0f, 0.25f);
        EXPECT_NEAR(counter.GetOpacity(), 0.5f, 0.02f);
        animator.Update(0.0f, 0.3f);
        EXPECT_NEAR(counter.GetOpacity(), 0.0f, 0.01f);
        EXPECT_TRUE(counter.IsVisible()) << "kept visible at opacity 0";

        // A countdown digit plays template B over 1.0 s: three times its size at 0.233 s (opacity
        // 0.75), fully opaque at 0.333 s, hidden when it ends.
        banner->SetCountdown(1.5f, 1, true);
        // The only step of a countdown ending at 1.5 falls due at 0.5, so a frame at 1.0 shows the
        // digit 1.
        banner->Update(1.0f, 0.0f);
        auto& digit = *banner->numberPictures[1];
        ASSERT_TRUE(digit.IsVisible());
        animator.Update(0.0f, 0.0f);
        animator.Update(0.0f, 0.2333f);
        EXPECT_NEAR(digit.GetScaleFactor(), 3.0f, 0.01f);
        EXPECT_NEAR(digit.GetOpacity(), 0.75f, 0.01f);
        animator.Update(0.0f, 0.1f);
        EXPECT_NEAR(digit.GetOpacity(), 1.0f, 0.01f);
        EXPECT_NEAR(digit.GetScaleFactor(), 3.0f, 0.01f);
        // 0.2333 + 0.1 + 0.67 is just over the 1.0 s of the animation. The zero update that
        // follows gives the ending a frame to take effect before the digit is checked.
        animator.Update(0.0f, 0.67f);
        animator.Update(0.0f, 0.0f);
        EXPECT_FALSE(digit.IsVisible());

        // Rounds 0 to 9 show their digit; a later round shows none.
        counter.SetRound(9);
        EXPECT_TRUE(counter.numberPicture->IsVisible());
        counter.SetRound(10);
        EXPECT_FALSE(counter.numberPicture->IsVisible());
    }
}

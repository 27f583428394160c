/*
 * Turns match status messages into what the player sees and hears during PvP rounds.
 * ApplyPvpStatus is the entry for a status: it hands the scores to the banner and the panel, then
 * starts the clock, announcement or countdown that the status kind calls for. From there the two
 * controls run on their own Update calls, which compare the UI time with a stored end time. Banner
 * and panel each keep their own copy of the scores and the rounds to win, so both must be told of
 * a new match.
 */
#include "ui/ingame/hud/pvp_display.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        const std::wstring kSoundFolder = L"Audio/Sound Effects/UI/PVP/";
        // More pips than any match could need is a broken status: drawn as this many at most.
        constexpr std::uint32_t kMostPips = 32;

        std::wstring DigitImage(std::uint32_t n) { return L"Art/2DArt/UIImages/HUD/Number" + std::to_wstring(n); }
    }

    const Animation& PvpAnnounceTemplate()
    {
        // Built on the first call and handed out by reference afterwards, so each announcement
        // plays from the same keys.
        static const Animation a({}, {{0.0f, 0.25f}, {0.6f, 0.75f}, {1.0f, 1.0f}, {5.0f, 1.0f}}, {}, {}, {{0.0f, 0.0f}, {0.6f, 1.0f}, {5.0f, 1.0f}});
        return a;
    }

    const Animation& PvpDigitTemplate()
    {
        static const Animation b({}, {{0.0f, 0.25f}, {0.7f, 0.75f}, {1.0f, 1.0f}, {3.0f, 1.0f}}, {}, {}, {{0.0f, 0.0f}, {0.7f, 3.0f}, {2.0f, 3.0f}});
        return b;
    }

    const Animation& PvpFadeTemplate()
    {
        static const Animation c({}, {{0.0f, 1.0f}, {1.0f, 0.0f}}, {}, {}, {});
        return c;
    }

    PvpRoundCounter::PvpRoundCounter()
    {
        // The ten digit images are looked up once here, so that a change of round only swaps a
        // pointer.
        for (std::uint32_t n = 0; n < 10; ++n)
            digits_[n] = ImageLibrary::Get().Find(DigitImage(n));
        const auto background = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/PVPRoundX");
        SetBackground(background);
        SetSizeXY(ImageWidth(background), ImageHeight(background));
        numberPicture = new Standard::Picture();
        numberPicture->SetX(384.0f);
        numberPicture->SetTintColour(kPvpDigitTint);
        children.Append(numberPicture);
    }

    void PvpRoundCounter::SetRound(std::uint32_t round)
    {
        // The digit array ends at 9. Hiding the picture keeps the previous round's digit from
        // standing in for a number that cannot be shown.
        if (round > 9)
        {
            LOG_WARN(L"PvP round " << round << L" has no digit");
            numberPicture->SetVisible(false);
            return;
        }
        numberPicture->SetVisible(true);
        // The image is set only when it differs from the one shown. The second argument tests the
        // pointer first, because an image that was not found has no texture to ask about.
        if (numberPicture->GetImage() != digits_[round])
            numberPicture->SetImage(digits_[round], digits_[round] && digits_[round]->texture);
        numberPicture->CentreVertically();
    }

    PvpRoundBanner::PvpRoundBanner()
    {
        // The banner covers the whole reference screen so that its children can be centred on it.
        // They start hidden, and Announce or the countdown shows them when their turn comes.
        SetScaleMode(kScaleBoth);
        const Renderer2D& renderer = Renderer2D::Get();
        SetSizeXY(static_cast<float>(renderer.referenceWidth), static_cast<float>(renderer.referenceHeight));
        animator = new Animator();
        animator->SetName(L"animator");
        children.Append(animator);
        roundCounter = new PvpRoundCounter();
        children.Append(roundCounter);
        roundCounter->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        roundCounter->SetVisible(false);
        fightPicture = new Standard::Picture();
        fightPicture->SetSource(L"Art/2DArt/UIImages/HUD/PVPFight", true);
        children.Append(fightPicture);
        fightPicture->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        fightPicture->SetVisible(false);
        for (std::uint32_t n = 0; n < 10; ++n)
        {
            auto* picture = new Standard::Picture();
            picture->SetSource(DigitImage(n), true);
            children.Append(picture);
            picture->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            picture->SetVisible(false);
            numberPictures[n] = picture;
        }
    }

    std::int32_t PvpRoundBanner::LocalTeam() const
    {
        // The team is the low seven bits, so it lies between 0 and 127. With no session or player
        // the answer is -2, which equals neither a team nor the -1 of a draw, so the callers that
        // compare results with it take the losing branch.
        Game::GameObject* player = session != nullptr ? session->GetWorld().GetLocalPlayer() : nullptr;
        return player != nullptr ? player->team & 0x7F : -2;
    }

    void PvpRoundBanner::StartMatch(std::uint32_t rounds)
    {
        // Only the round number starts again here; the win and draw counts keep their values until
        // SetScores replaces them.
        roundsToWin = rounds;
        roundNumber = 0;
    }

    void PvpRoundBanner::SetScores(std::uint32_t red, std::uint32_t blue, std::uint32_t drawn)
    {
        redWins = red;
        blueWins = blue;
        draws = drawn;
    }

    // Shows a control with the announcement animation and chains the fade to its end. The callback
    // holds an ElementRef and not a bare pointer, because the control may be gone by the time it
    // runs; it then finds null and does nothing.
    void PvpRoundBanner::Announce(Element& control)
    {
        control.SetVisible(true);
        control.CentreVertically();
        control.PlayAnimation(*animator, PvpAnnounceTemplate(), 0.7f, [this, target = ElementRef(&control)] {
            if (Element* element = target.Get())
                element->PlayAnimation(*animator, PvpFadeTemplate(), 0.5f, nullptr);
        });
    }

    void PvpRoundBanner::StartRound()
    {
        // Counted up before it is shown, so the first round after StartMatch appears as 1.
        ++roundNumber;
        roundCounter->SetRound(roundNumber);
        Announce(*roundCounter);
    }

    void PvpRoundBanner::StartFight()
    {
        PlayHudSound(kSoundFolder + L"Start_Round.ogg");
        Announce(*fightPicture);
    }

    void PvpRoundBanner::SetCountdown(float endTime, std::uint32_t count, bool numbers)
    {
        countdownEnd = endTime;
        // The count is capped at 5 because Update uses it both as an index into the digit pictures
        // and as part of a sound file's name. A count of 0 cancels a running countdown.
        countdownRemaining = std::min<std::uint32_t>(count, 5);
        showNumbers = numbers;
    }

    void PvpRoundBanner::Update(float now, float elapsed)
    {
        Frame::Update(now, elapsed);
        if (countdownRemaining == 0)
            return;
        const std::uint32_t r = countdownRemaining;
        // Step r is due r seconds before the end: with an end time of 100, the 5 comes just after
        // 95 and the 4 just after 96. One step at most is taken per call, so after a long frame
        // the missed steps follow on the next frames. The negated test also returns when the end
        // time is not a number.
        if (!(now > countdownEnd - static_cast<float>(r)))
            return;
        if (showNumbers)
        {
            // A digit picture is used again in later countdowns, so whatever an earlier animation
            // changed is put back to full before it plays once more.
            Standard::Picture& digit = *numberPictures[r];
            digit.SetOpacity(1.0f);
            digit.SetBrightness(1.0f);
            digit.SetSaturation(1.0f);
            digit.SetScaleFactor(1.0f, true, false);
            digit.SetVisible(true);
            // Places the middle of the digit a quarter of the way down the banner.
            digit.SetY(GetHeight() * 0.25f - digit.GetHeight() * 0.5f);
            digit.SetTintColour(kPvpDigitTint);
            digit.PlayAnimation(*animator, PvpDigitTemplate(), 1.0f, [target = ElementRef(&digit)] {
                if (Element* element = target.Get())
                    element->SetVisible(false);
            });
        }
        // The sound is outside the test for digits, so a countdown with showNumbers off is still
        // heard.
        PlayHudSound(kSoundFolder + L"Countdown_0" + std::to_wstring(r) + L".ogg");
        --countdownRemaining;
    }

    void PvpRoundBanner::EndRound(std::int32_t result)
    {
        // The result is the winning team's number, 0 for red and 1 for blue, which is why it can
        // be compared with LocalTeam below.
        if (result == 0)
            ++redWins;
        else if (result == 1)
            ++blueWins;
        else
            ++draws;
        // Each pair of draws takes one win off the target: with 3 rounds to win and 2 draws, 2
        // wins are enough. GetPips uses the same sum for the number of pips.
        const std::uint32_t half = draws / 2;
        const std::uint32_t needed = roundsToWin > half ? roundsToWin - half : 0;
        // A round that decides the match plays no sound of its own, since EndMatch has one. The
        // other way to end is the last possible round, the 5th when 3 wins are needed. The sum is
        // done in 64 bits so that doubling a large round count cannot wrap round to a small one.
        if (redWins == needed || blueWins == needed || std::uint64_t{roundNumber} == 2 * std::uint64_t{roundsToWin} - 1)
            return;
        if (result == -1)
            PlayHudSound(kSoundFolder + L"End_Draw.ogg");
        else if (result == LocalTeam())
            PlayHudSound(kSoundFolder + L"End_Win.ogg");
        else
            PlayHudSound(kSoundFolder + L"End_Lose.ogg");
    }

    void PvpRoundBanner::EndMatch(std::int32_t result)
    {
        if (result == -1)
            PlayHudSound(kSoundFolder + L"End_Draw.ogg");
        else if (result == LocalTeam())
            PlayHudSound(kSoundFolder + L"Match_Win.ogg");
        else
            PlayHudSound(kSoundFolder + L"Match_Lose.ogg");
    }

    PvpScorePanel::PvpScorePanel()
    {
        auto& images = ImageLibrary::Get();
        background_ = images.Find(L"Art/2DArt/UIImages/HUD/PVPBackground");
        redPip_ = images.Find(L"Art/2DArt/UIImages/HUD/PVPPipRedWin");
        bluePip_ = images.Find(L"Art/2DArt/UIImages/HUD/PVPPipBlueWin");
        drawPip_ = images.Find(L"Art/2DArt/UIImages/HUD/PVPPipDraw");
        emptyPip_ = images.Find(L"Art/2DArt/UIImages/HUD/PVPPipEmpty");
        SetSizeXY(ImageWidth(background_), ImageHeight(background_));
        clockLabel = new Standard::AdvancedLabel();
        clockLabel->SetFont(StyleFont(L"$fontName", L"$globalFontSizeLarge", 11));
        clockLabel->SetForegroundColour(StyleColour(L"$numberColour"));
        clockLabel->SetAutoSize(true, true);
        clockLabel->SetText(L"--:--");
        children.Append(clockLabel);
        clockLabel->SetPosition(328.0f, 79.0f);
        // The label sizes itself to its text, so its height is known only now; this replaces the y
        // given above and puts the label's middle at 110.
        clockLabel->SetY(110.0f - clockLabel->GetHeight() * 0.5f);
        clockLabel->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // Room for both teams' pips at the cap, so refilling the list on each draw needs no new
        // memory.
        pips_.reserve(2 * kMostPips);
    }

    void PvpScorePanel::StartMatch(std::uint32_t rounds)
    {
        roundsToWin = rounds;
        redWins = blueWins = draws = 0;
        // The clock stays still until SetTime gives it an end.
        stopped = true;
        SetVisible(true);
    }

    void PvpScorePanel::SetScores(std::uint32_t red, std::uint32_t blue, std::uint32_t drawn)
    {
        redWins = red;
        blueWins = blue;
        draws = drawn;
    }

    void PvpScorePanel::SetTime(float seconds)
    {
        // The end is kept in the UI root's time, the clock that Update is given. A panel not yet
        // attached to a root counts from 0.
        const float now = GetUIRoot() != nullptr ? GetUIRoot()->totalTime : 0.0f;
        clockEnd = now + seconds;
        stopped = false;
        clockLabel->SetForegroundColour(StyleColour(L"$numberColour"));
    }

    void PvpScorePanel::Stop()
    {
        stopped = true;
        clockLabel->SetText(L"--:--");
        clockLabel->SetForegroundColour(StyleColour(L"$numberColour"));
    }

    // Unlike Stop, this leaves the last time readable and only greys it. SetTime gives the colour
    // back and starts the clock again.
    void PvpScorePanel::Pause()
    {
        stopped = true;
        clockLabel->SetForegroundColour(0xFFC8C8C8u);
    }

    std::wstring PvpScorePanel::ClockText(float secondsLeft)
    {
        // Rounding up keeps the display above zero until the time is really over: 59.2 seconds
        // left reads 01:00, and 0.1 reads 00:01.
        const double r = std::ceil(static_cast<double>(secondsLeft));
        // Written as a negated test so that a value that is not a number also ends up as 00:00.
        if (!(r >= 0.0))
            return L"00:00";
        // The cap keeps an infinite or huge time within what the integer can hold, as converting a
        // larger value would be undefined.
        const auto whole = static_cast<std::uint64_t>(std::min(r, 1.0e15));
        const std::uint64_t minutes = whole / 60, seconds = whole % 60;
        return (minutes < 10 ? L"0" : L"") + std::to_wstring(minutes) + L":" + (seconds < 10 ? L"0" : L"") + std::to_wstring(seconds);
    }

    void PvpScorePanel::Update(float now, float elapsed)
    {
        Frame::Update(now, elapsed);
        if (stopped)
            return;
        const std::wstring text = ClockText(clockEnd - now);
        // The text is set only when it changes, about once a second, and not on each frame.
        if (clockLabel->GetText() != text)
            clockLabel->SetText(text);
    }

    const std::vector<PvpScorePanel::Pip>& PvpScorePanel::GetPips()
    {
        pips_.clear();
        const std::uint32_t half = draws / 2;
        std::uint32_t count = roundsToWin > half ? roundsToWin - half : 0;
        if (count > kMostPips)
        {
            // The exchange stores the new round count and returns the old one, so the warning
            // comes only when the count differs from the last one warned about.
            if (std::exchange(warnedRounds_, roundsToWin) != roundsToWin)
                LOG_WARN(L"PvP match of " << roundsToWin << L" rounds to win: " << kMostPips << L" pips shown");
            count = kMostPips;
        }
        // Pairs of draws have already shortened the rows, so only an odd draw is left to show. It
        // takes the last pip on both sides, unless that pip is already won.
        const bool oddDraws = draws % 2 == 1;
        const float half_width = GetWidth() / 2.0f;
        // At a width of 800 red's pips lie at 228, 167, 106 and blue's at 511, 572, 633. Red's
        // offset of 172 is blue's 111 plus one step of 61, so the 61-wide cells mirror each other
        // about the centre.
        for (std::uint32_t i = 0; i < count; ++i)
            pips_.push_back({(half_width - 172.0f) - 61.0f * static_cast<float>(i), 84.0f,
                             i < redWins ? 1 : (oddDraws && i == count - 1) ? 3 : 0});
        for (std::uint32_t j = 0; j < count; ++j)
            pips_.push_back({(half_width + 111.0f) + 61.0f * static_cast<float>(j), 84.0f,
                             j < blueWins ? 2 : (oddDraws && j == count - 1) ? 3 : 0});
        return pips_;
    }

    void PvpScorePanel::Draw(const DrawContext& context)
    {
        DrawImageAt(background_, context, {0.0f, 0.0f});
        // The order must follow the kind numbers of Pip, which index this array.
        const std::shared_ptr<Image>* images[4] = {&emptyPip_, &redPip_, &bluePip_, &drawPip_};
        for (const Pip& pip : GetPips())
            DrawImageAt(*images[pip.kind], context, {pip.x, pip.y});
        // The base class draws last so that its output lies over the background and the pips.
        Frame::Draw(context);
    }

    void ApplyPvpStatus(PvpRoundBanner& banner, PvpScorePanel& panel, std::uint8_t kind, float seconds, std::uint32_t draws,
                        const std::vector<std::uint16_t>& scores, float now)
    {
        // Both team scores must be there to be used. With fewer than two, everything counts as 0,
        // the draws included, so that the pips never mix old and new figures.
        const std::uint32_t red = scores.size() >= 2 ? scores[0] : 0, blue = scores.size() >= 2 ? scores[1] : 0;
        const std::uint32_t drawn = scores.size() >= 2 ? draws : 0;
        banner.SetScores(red, blue, drawn);
        panel.SetScores(red, blue, drawn);
        const bool finite = std::isfinite(seconds);
        // Only kinds 1 to 3 use the time, so the others go on without a valid one. The scores
        // above have been applied by now and stay.
        if (!finite && kind >= 1 && kind <= 3)
        {
            LOG_WARN(L"PvP status " << kind << L" with a time that is not a number");
            return;
        }
        // Whole seconds still to count, at most 5: with 3.7 seconds left the steps are 3, 2 and 1,
        // the first of them 0.7 seconds from now. The comparisons come before the conversion, so
        // only values between 0 and 5 are converted.
        const std::uint32_t steps = seconds >= 5.0f ? 5u : seconds > 0.0f ? static_cast<std::uint32_t>(seconds) : 0u;
        switch (kind)
        {
        case 0: break;
        case 1: panel.SetTime(seconds); break;
        case 2:
            panel.SetTime(seconds);
            banner.StartRound();
            banner.SetCountdown(now + seconds, steps, true);
            break;
        case 3:
            panel.SetTime(seconds);
            banner.StartFight();
            banner.SetCountdown(now + seconds, steps, false);
            break;
        case 4: panel.Pause(); break;
        case 5:
            panel.Stop();
            // Clears any countdown still running, so that no further digit or sound follows the
            // stop.
            banner.SetCountdown(0.0f, 0, false);
            break;
        default: LOG_WARN(L"PvP status of unknown kind " << kind); break;
        }
    }
}

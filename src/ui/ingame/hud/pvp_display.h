#pragma once
// The PvP round display: the screen-sized round banner (round counter, fight picture, countdown
// digits and the sounds that end rounds and matches) and the score panel (match clock and each
// team's pips).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/animation.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/picture.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    // The three animation templates: A announces, B grows a countdown digit, C fades out.
    const Animation& PvpAnnounceTemplate();
    const Animation& PvpDigitTemplate();
    const Animation& PvpFadeTemplate();

    inline constexpr std::uint32_t kPvpDigitTint = 0xFFFF7F27u;

    class PvpRoundCounter : public Standard::Frame
    {
    public:
        PvpRoundCounter();
        // Rounds 0 to 9 show their digit; a higher round shows none.
        void SetRound(std::uint32_t round);
        Standard::Picture* numberPicture;

    private:
        std::array<std::shared_ptr<Image>, 10> digits_;
    };

    class PvpRoundBanner : public Standard::Frame
    {
    public:
        PvpRoundBanner();
        void StartMatch(std::uint32_t roundsToWin);
        void SetScores(std::uint32_t red, std::uint32_t blue, std::uint32_t draws);
        void StartRound();
        void StartFight();
        void SetCountdown(float endTime, std::uint32_t count, bool showNumbers);
        void EndRound(std::int32_t result);
        void EndMatch(std::int32_t result);
        void Update(float now, float elapsed) override;

        Sessions::InstanceSession* session = nullptr;
        Animator* animator;
        PvpRoundCounter* roundCounter;
        Standard::Picture* fightPicture;
        std::array<Standard::Picture*, 10> numberPictures{};
        std::uint32_t roundsToWin = 0, roundNumber = 0, redWins = 0, blueWins = 0, draws = 0;
        float countdownEnd = 0.0f;
        std::uint32_t countdownRemaining = 0;
        bool showNumbers = false;

    private:
        std::int32_t LocalTeam() const;
        void Announce(Element& control);
    };

    class PvpScorePanel : public Standard::Frame
    {
    public:
        struct Pip
        {
            float x = 0.0f, y = 0.0f;
            // 0 empty, 1 red win, 2 blue win, 3 draw
            int kind = 0;
        };

        PvpScorePanel();
        void StartMatch(std::uint32_t roundsToWin);
        void SetScores(std::uint32_t red, std::uint32_t blue, std::uint32_t draws);
        void SetTime(float seconds);
        void Stop();
        void Pause();
        void Update(float now, float elapsed) override;
        void Draw(const DrawContext& context) override;
        // The pips as drawn: red's leftwards from the centre, then blue's rightwards.
        const std::vector<Pip>& GetPips();
        // MM:SS of the whole seconds left (rounded up); "00:00" once passed.
        static std::wstring ClockText(float secondsLeft);

        Standard::AdvancedLabel* clockLabel;
        std::uint32_t roundsToWin = 0, redWins = 0, blueWins = 0, draws = 0;
        float clockEnd = 0.0f;
        bool stopped = true;

    private:
        std::shared_ptr<Image> background_, redPip_, bluePip_, drawPip_, emptyPip_;
        std::vector<Pip> pips_;
        // The round count last warned about: drawn every frame, said once per value.
        std::uint32_t warnedRounds_ = 0;
    };

    // What the in-game UI does with a match status (kind, seconds x, draws, [red, blue] scores) at
    // the UI root's time: scores on both controls first, then the kind's own calls. A kind above 5
    // does nothing more.
    void ApplyPvpStatus(PvpRoundBanner& banner, PvpScorePanel& panel, std::uint8_t kind, float seconds, std::uint32_t draws,
                        const std::vector<std::uint16_t>& scores, float now);
}

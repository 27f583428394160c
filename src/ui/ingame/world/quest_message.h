#pragma once
// The banner that announces a quest step (and other big announcements) across the lower middle of
// the screen: one line of large text on a banner, shown after a delay with an optional sound, held
// for 5 seconds and faded over 3. Only one announcement waits at a time: a newer one replaces it.

#include <memory>
#include <string>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"

namespace UI::Controls::InGame
{
    class QuestMessage : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kBannerImage = L"Art/2DArt/UIImages/HUD/QuestMessageBackgroundHalf";
        static constexpr std::uint32_t kTextColour = 0xFFFFC784;
        static constexpr float kHeldSeconds = 5.0f;
        static constexpr float kFadeSeconds = 3.0f;
        // The faded banner keeps a trace of opacity until it is cleared.
        static constexpr float kFadeDepth = 0.96f;
        static constexpr float kMaxTextWidth = 930.0f;
        static constexpr std::uint16_t kSmallestTextSize = 20;
        static constexpr float kTextCentreY = 58.0f;

        QuestMessage();
        ~QuestMessage() override;
        QuestMessage(const QuestMessage&) = delete;
        QuestMessage& operator=(const QuestMessage&) = delete;
        Element* Clone() const override { return nullptr; }

        // A text waits `delayMs` and then shows with the sound (a path; empty plays none). An empty
        // text clears the banner and whatever waits.
        void Queue(const std::wstring& text, const std::wstring& sound, float delayMs);
        void Update(float time, float elapsed) override;
        void Draw(const DrawContext& context) override;

        // Screen units; the builder places the banner's middle here.
        void SetVerticalCentre(float y) { verticalCentre_ = y; }
        float GetVerticalCentre() const { return verticalCentre_; }
        float GetFade() const { return fade_; }
        const std::wstring& GetWaitingText() const { return waitingText_; }
        const Standard::AdvancedLabel& GetLabel() const { return *label_; }

    private:
        void StartMessage();
        void PlaceLabel(Standard::AdvancedLabel*);
        void OnLabelSized(Element*) { PlaceLabel(label_); }

        bool justShown_ = false;
        float hideTime_ = 0.0f;
        float verticalCentre_ = 0.0f;
        std::wstring waitingText_;
        std::wstring waitingSound_;
        float waitingDelay_ = 0.0f;
        float showTime_ = 0.0f;
        bool newlyQueued_ = false;
        Standard::AdvancedLabel* label_ = nullptr;
        std::shared_ptr<Image> banner_;
        float fade_ = 1.0f;
    };
}

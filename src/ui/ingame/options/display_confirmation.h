#pragma once
// The full-screen dialog the Graphics tab shows while new display settings are applied ("applying",
// a message for the frame in which the device changes) and then to ask whether to keep them
// ("confirm", two buttons and a 15-second countdown that reverts on its own). It reports through
// its keep and revert events and knows nothing of settings.

#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace UI::Controls::Standard
{
    class Button;
    class Label;
}

namespace UI::Controls::InGame
{
    class DisplaySettingsConfirmDialog : public Standard::Frame
    {
    public:
        static constexpr float kCountdownSeconds = 15.0f;

        // Left visible; the creator hides it.
        DisplaySettingsConfirmDialog();
        ~DisplaySettingsConfirmDialog() override;
        Element* Clone() const override { return nullptr; }

        void ShowApplying();
        // Starts the countdown; the dialog is seen only if ShowApplying showed it before.
        void ShowConfirm();

        void Update(float totalTime, float elapsed) override;
        void OnScreenResized(FloatSize size) override;
        void OnKeyDown(KeyEventArgs& args) override;

        Utility::Event<> Keep;
        Utility::Event<> Revert;

        float GetCountdown() const { return countdown_; }
        Standard::Button& GetKeepButton() const { return *keepButton_; }
        Standard::Button& GetRevertButton() const { return *revertButton_; }
        Standard::Label& GetMessageLabel() const { return *messageLabel_; }
        Standard::Label& GetCountdownLabel() const { return *countdownLabel_; }

    private:
        void OnKeepClicked(Element*);
        void OnRevertClicked(Element*);
        void FinishWithRevert();

        Standard::Frame* inner_ = nullptr;
        Standard::Button* keepButton_ = nullptr;
        Standard::Button* revertButton_ = nullptr;
        Standard::Label* messageLabel_ = nullptr;
        Standard::Label* countdownLabel_ = nullptr;
        float countdown_ = 0.0f;
    };
}

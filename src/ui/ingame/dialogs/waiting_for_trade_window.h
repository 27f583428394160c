#pragma once
// The box shown while the local player's trade request waits for the other player: a message and
// one button. The callback given with the message withdraws the request; it runs once, whether
// the button is pressed or the box is hidden any other way (Escape, the in-game UI), unless it
// was cleared first because the server already answered the request. Its look comes from
// Metadata/UI/InGameState/WaitingForTradeWindow.ui.

#include <functional>
#include <string>

#include "ui/ingame/common/in_game_window.h"

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Button;
}

namespace UI::Controls::InGame
{
    class WaitingForTradeWindow : public Window
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<WaitingForTradeWindow>(); }
        static constexpr const wchar_t* kLayoutPath = L"Metadata/UI/InGameState/WaitingForTradeWindow.ui";
        static constexpr float kMinimumWidth = 700.0f;

        WaitingForTradeWindow();
        ~WaitingForTradeWindow() override;

        // Replaces any earlier callback, lays the box out round the message and shows it.
        void Show(const std::wstring& message, const std::wstring& button, std::function<void()> callback);
        // The next hide withdraws nothing.
        void ClearCallback() { callback_ = nullptr; }
        bool HasCallback() const { return static_cast<bool>(callback_); }

        void OnVisibilityChanged() override;

        Standard::Frame& GetFrame() const { return *frame_; }
        Standard::AdvancedLabel& GetMessageLabel() const { return *message_; }
        Standard::Button& GetButton() const { return *button_; }

    private:
        void OnButtonClicked(Element*);
        // Runs a stored callback once.
        void RunCallback();

        Standard::Frame* frame_ = nullptr;
        Standard::AdvancedLabel* message_ = nullptr;
        Standard::Button* button_ = nullptr;
        std::function<void()> callback_;
    };
}

#pragma once
// The general yes/no (or message-only) box of the game screens: a title, a message, the action
// button that runs the caller's action and the cancel button that only closes. Its look comes from
// Metadata/UI/InGameState/ConfirmationWindow.ui; the window sizes and places the pieces. Hiding it
// by any route drops the action and what it captured.

#include <functional>
#include <optional>
#include <string>

#include "ui/ingame/common/in_game_window.h"

namespace UI::Controls::InGame
{
    class ConfirmationWindow : public Window
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<ConfirmationWindow>(); }
        static constexpr const wchar_t* kLayoutPath = L"Metadata/UI/InGameState/ConfirmationWindow.ui";
        static constexpr float kMinimumWidth = 700.0f;

        ConfirmationWindow();
        ~ConfirmationWindow() override;

        // Fills and shows the box; a button with an empty caption is hidden. Called from inside the
        // running action, the new content is shown once the action has returned.
        void Show(const std::wstring& title, const std::wstring& message, const std::wstring& actionCaption, const std::wstring& cancelCaption,
                  bool swapButtons, std::function<void()> action);

        void OnVisibilityChanged() override;

        Standard::Frame& GetFrame() const { return *frame_; }
        Standard::AdvancedLabel& GetMessageLabel() const { return *messageLabel_; }
        Standard::AdvancedLabel& GetTitleTextLabel() const { return *titleText_; }
        Standard::Button& GetActionButton() const { return *actionButton_; }
        Standard::Button& GetCancelButton() const { return *cancelButton_; }
        std::wstring GetTitle() const { return titleText_->GetText(); }
        std::wstring GetMessage() const { return messageLabel_->GetText(); }
        bool HasAction() const { return static_cast<bool>(action_); }

    private:
        struct Content
        {
            std::wstring title, message, actionCaption, cancelCaption;
            bool swapButtons = false;
            std::function<void()> action;
        };

        void Apply(Content content);
        void OnActionClicked(Element*);
        void OnCancelClicked(Element*);

        Standard::Frame* frame_ = nullptr;
        Standard::AdvancedLabel* titleText_ = nullptr;
        Standard::AdvancedLabel* messageLabel_ = nullptr;
        Standard::Button* cancelButton_ = nullptr;
        Standard::Button* actionButton_ = nullptr;
        std::function<void()> action_;
        bool running_ = false;
        std::optional<Content> pending_;
    };
}

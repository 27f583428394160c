#pragma once
// The password-change screen ("ChangePasswordState"): the old password, the new one and its
// confirmation, a message line, Cancel and Change. Change checks the boxes in a fixed order and
// sends both digests over the shared login session; a refusal shows the server's text and empties
// the boxes, success closes the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "state_stack/state.h"
#include "states/front_end/front_end_sub_state.h"
#include "states/front_end/pre_game_host.h"

namespace UI::Controls
{
    class Element;
    class UIRoot;
    struct KeyEventArgs;
    namespace Standard
    {
        class Button;
        class TextBox;
    }
}

namespace States
{
    class ChangePasswordState : public State, public FrontEndScreen, public FrontEndSubState
    {
    public:
        static constexpr const wchar_t* kLayoutPath = L"Metadata/UI/PreGameState/ChangePasswordScreen.ui";
        static constexpr const wchar_t* kNotConnected = L"Not connected to the login server.";

        explicit ChangePasswordState(StateStack& stack, std::function<std::wstring(std::uint8_t)> errorText = {});
        ~ChangePasswordState() override;

        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void Enter() override;
        void Exit() override;

        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) override;
        void SetUIArea(UI::Controls::UIRoot* root, UI::Controls::Element* area) override;
        // The pre-game state's hand-out of an area; the UI root is the area's, found on Enter.
        void SetScreenArea(PreGameHost* host, UI::Controls::Element* area) override;

        bool IsDone() const { return done_; }
        // Null while the screen is not entered.
        UI::Controls::Standard::TextBox* GetOldPasswordBox() const { return oldPassword_; }
        UI::Controls::Standard::TextBox* GetNewPasswordBox() const { return newPassword_; }
        UI::Controls::Standard::TextBox* GetConfirmPasswordBox() const { return confirmPassword_; }
        UI::Controls::Element* GetMessage() const { return message_; }
        UI::Controls::Standard::Button* GetChangeButton() const { return changeButton_; }
        UI::Controls::Standard::Button* GetCancelButton() const { return cancelButton_; }

    private:
        void OnKeyPressed(UI::Controls::KeyEventArgs* args);
        void OnButtonClicked(UI::Controls::Element* sender);
        void OnChangePasswordResult(std::uint8_t code);
        void FocusOldPassword();
        void ForgetControls();

        StateStack& stack_;
        std::function<std::wstring(std::uint8_t)> errorText_;
        UI::Controls::UIRoot* uiRoot_ = nullptr;
        UI::Controls::Element* area_ = nullptr;
        std::shared_ptr<Sessions::LoginSession> session_;
        bool done_ = false;
        // The UI root whose unhandled keys reach this screen while it is entered.
        UI::Controls::UIRoot* keysRoot_ = nullptr;
        UI::Controls::Element* mainFrame_ = nullptr;
        UI::Controls::Standard::TextBox* oldPassword_ = nullptr;
        UI::Controls::Standard::TextBox* newPassword_ = nullptr;
        UI::Controls::Standard::TextBox* confirmPassword_ = nullptr;
        UI::Controls::Standard::Button* cancelButton_ = nullptr;
        UI::Controls::Standard::Button* changeButton_ = nullptr;
        UI::Controls::Element* message_ = nullptr;
    };
}

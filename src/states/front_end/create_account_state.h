#pragma once
// The account-creation screen ("CreateAccountState"): account name, e-mail address, the password
// twice and a security image. Create checks the passwords, connects the shared login session to the
// login server on this machine and sends the account request right after the key-exchange opening;
// the server's answer either shows its error text or puts the e-mail address into the login screen's
// user-name box and closes the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state_stack/state.h"
#include "states/front_end/front_end_sub_state.h"
#include "ui/controls/element.h"
#include "states/front_end/pre_game_host.h"

namespace UI::Controls
{
    class Element;
    class UIRoot;
    struct KeyEventArgs;
    namespace Standard
    {
        class AdvancedLabel;
        class Button;
        class Frame;
        class TextBox;
    }
}

namespace States
{
    class CreateAccountState : public State, public FrontEndScreen, public FrontEndSubState
    {
    public:
        static constexpr const wchar_t* kLayoutPath = L"Metadata/UI/PreGameState/CreateAccountScreen.ui";

        // errorText gives the text of a backend error code (the game data's, unless a test gives
        // another).
        explicit CreateAccountState(StateStack& stack, std::function<std::wstring(std::uint8_t)> errorText = {});
        ~CreateAccountState() override;

        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void Enter() override;
        void Exit() override;

        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) override;
        void SetUIArea(UI::Controls::UIRoot* root, UI::Controls::Element* area) override;
        // The pre-game state's hand-out of an area; the UI root is the area's, found on Enter.
        void SetScreenArea(PreGameHost* host, UI::Controls::Element* area) override;
        // The login server's port ("20481" unless the command line gives another).
        void SetLoginPort(std::wstring port) { port_ = std::move(port); }

        bool IsDone() const { return done_; }
        // Null while the screen is not entered.
        UI::Controls::Standard::TextBox* GetAccountNameBox() const { return accountName_; }
        UI::Controls::Standard::TextBox* GetEmailBox() const { return email_; }
        UI::Controls::Standard::TextBox* GetPasswordBox() const { return password_; }
        UI::Controls::Standard::TextBox* GetConfirmPasswordBox() const { return confirmPassword_; }
        UI::Controls::Element* GetAccountNameError() const { return accountNameError_; }
        UI::Controls::Element* GetPasswordError() const { return passwordError_; }
        UI::Controls::Standard::Button* GetCreateButton() const { return createButton_; }
        UI::Controls::Standard::Button* GetCancelButton() const { return cancelButton_; }

    private:
        void OnKeyPressed(UI::Controls::KeyEventArgs* args);
        void OnButtonClicked(UI::Controls::Element* sender);
        void CreateAccount();
        void OnCreateAccountResult(std::uint8_t code);
        void ForgetControls();
        void RemoveAdded();

        StateStack& stack_;
        std::function<std::wstring(std::uint8_t)> errorText_;
        UI::Controls::UIRoot* uiRoot_ = nullptr;
        UI::Controls::Element* area_ = nullptr;
        std::shared_ptr<Sessions::LoginSession> session_;
        bool done_ = false;
        // The UI root whose unhandled keys reach this screen while it is entered.
        UI::Controls::UIRoot* keysRoot_ = nullptr;
        // What the layout added to the area, which the login screen shares: only these go on Exit.
        std::vector<UI::Controls::ElementRef> added_;
        UI::Controls::Element* centreFrame_ = nullptr;
        UI::Controls::Standard::Button* createButton_ = nullptr;
        UI::Controls::Standard::Button* cancelButton_ = nullptr;
        UI::Controls::Standard::TextBox* accountName_ = nullptr;
        UI::Controls::Standard::TextBox* email_ = nullptr;
        UI::Controls::Standard::TextBox* password_ = nullptr;
        UI::Controls::Standard::TextBox* confirmPassword_ = nullptr;
        UI::Controls::Standard::TextBox* security_ = nullptr;
        UI::Controls::Element* securityImage_ = nullptr;
        UI::Controls::Element* accountNameError_ = nullptr;
        UI::Controls::Element* emailError_ = nullptr;
        UI::Controls::Element* passwordError_ = nullptr;
        UI::Controls::Element* securityImageError_ = nullptr;
        std::wstring port_;
        // The address of the last request: the login screen receives it even when the answer comes
        // after this screen closed.
        std::wstring requestedEmail_;
    };
}

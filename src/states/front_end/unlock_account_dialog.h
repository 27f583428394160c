#pragma once
// The dialog shown when the login server reports the account locked: the player types the unlock
// code mailed to the account (ten hexadecimal digits; separators and capitals are accepted), asks
// for the mail again, or cancels. It knows nothing of the network; UnlockDialogLink turns its events
// into the login session's requests for the login screen.

#include <string>

#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace Sessions
{
    class LoginSession;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Button;
    class TextBox;
}

namespace UI::Controls::PreGame
{
    class UnlockAccountDialog : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kPlaceholder = L"Enter Unlock Code...";
        static constexpr const wchar_t* kInvalidCode = L"You have typed an invalid activation code.";

        UnlockAccountDialog();
        ~UnlockAccountDialog() override;
        UnlockAccountDialog(const UnlockAccountDialog&) = delete;
        Element* Clone() const override { return nullptr; }

        // The typed code trimmed, lower-cased, with everything but hexadecimal digits removed.
        std::wstring GetEnteredCode() const;

        // Raised with the cleaned code when it has exactly ten digits.
        Utility::Event<const std::wstring&> UnlockEvent;
        // Raised by the resend button, which then stays disabled until the dialog is shown again.
        Utility::Event<> ResendEvent;

        Standard::TextBox* GetCodeBox() const { return codeBox_; }
        Standard::AdvancedLabel* GetErrorLine() const { return errorLine_; }
        Standard::Button* GetUnlockButton() const { return unlockButton_; }
        Standard::Button* GetResendButton() const { return resendButton_; }
        Standard::Button* GetCancelButton() const { return cancelButton_; }

        void OnVisibilityChanged() override;
        void OnUIRootChanged(UIRoot* newRoot, UIRoot* oldRoot) override;

    private:
        void OnButtonClicked(Element* sender);
        void OnCodeFocusGained(Element* sender);
        void OnCodeFocusLost(Element* sender);
        void OnCodeTextChanged(Standard::TextBox* sender);
        void OnKeyPressed(KeyEventArgs* args);

        Standard::AdvancedLabel* errorLine_ = nullptr;
        Standard::TextBox* codeBox_ = nullptr;
        Standard::Button* resendButton_ = nullptr;
        Standard::Button* unlockButton_ = nullptr;
        Standard::Button* cancelButton_ = nullptr;
        // The UI root whose key preview delivers Enter here.
        UIRoot* keyRoot_ = nullptr;
    };
}

namespace States
{
    // The login screen's side of the unlock dialog: creates it, hidden and centred, in the UI root's
    // root control and turns its events into the session's requests. An unlock sends the code
    // (packet 20) and hides the dialog with the connection kept open for the answer; a resend
    // writes packet 21; hiding it any other way ends the connection. Destroying the link removes
    // the dialog unless the UI tree already went.
    // Asks the login server to mail the account's unlock code again (packet 21); nothing without
    // a connection.
    void SendResendUnlockEmail(Sessions::LoginSession& session);

    class UnlockDialogLink
    {
    public:
        explicit UnlockDialogLink(UI::Controls::UIRoot& root);
        ~UnlockDialogLink();
        UnlockDialogLink(const UnlockDialogLink&) = delete;
        UnlockDialogLink& operator=(const UnlockDialogLink&) = delete;

        void SetSession(Sessions::LoginSession* session) { session_ = session; }
        // Null once the UI tree that held the dialog is gone.
        UI::Controls::PreGame::UnlockAccountDialog* GetDialog() const;
        void Show();
        void Hide();

    private:
        void OnUnlockCodeEntered(const std::wstring& code);
        void OnResendUnlockEmail();
        void OnVisibilityChanged(UI::Controls::Element* dialog);

        Sessions::LoginSession* session_ = nullptr;
        UI::Controls::PreGame::UnlockAccountDialog* dialog_ = nullptr;
        UI::Controls::ElementRef alive_;
    };
}

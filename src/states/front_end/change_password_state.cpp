/*
 * Runs the password-change screen from loading its layout to asking for its own removal. Enter
 * binds the controls and key input, a button or key leads to OnButtonClicked, and a valid request
 * goes out through the login session. The reply comes back later through OnChangePasswordResult,
 * which either resets the boxes or sets done_, the flag FrameMove passes on each frame. An area
 * must be supplied before Enter, and a session before a change can be sent.
 */
#include "states/front_end/change_password_state.h"

#include "data/realm_tables.h"
#include "network/login_session.h"
#include "state_stack/state_stack.h"
#include "states/front_end/account_rules.h"
#include "states/front_end/front_end_controls.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"

namespace States
{
    using UI::Controls::Element;
    using UI::Controls::Standard::Button;
    using UI::Controls::Standard::TextBox;

    // An empty errorText falls back to Data::GetBackendErrorText, so errorText_ can be called
    // without a check.
    ChangePasswordState::ChangePasswordState(StateStack& stack, std::function<std::wstring(std::uint8_t)> errorText)
        : State(L"ChangePasswordState", false, false, false),
          stack_(stack),
          errorText_(errorText ? std::move(errorText) : std::function<std::wstring(std::uint8_t)>(&Data::GetBackendErrorText))
    {
    }

    // The session is shared and the UI root is not owned, so either can outlive this object; both
    // subscriptions are removed so that no event calls a destroyed screen.
    ChangePasswordState::~ChangePasswordState()
    {
        if (session_)
            session_->OnChangePasswordResult.Unsubscribe(this, &ChangePasswordState::OnChangePasswordResult);
        if (keysRoot_ != nullptr)
            keysRoot_->unhandledInput.keyDown.Unsubscribe(this, &ChangePasswordState::OnKeyPressed);
    }

    void ChangePasswordState::SetLoginSession(std::shared_ptr<Sessions::LoginSession> session)
    {
        // Leaving the old session first keeps its replies from reaching this screen, and means
        // that setting the same session again still leaves one subscription. A null session just
        // detaches.
        if (session_)
            session_->OnChangePasswordResult.Unsubscribe(this, &ChangePasswordState::OnChangePasswordResult);
        session_ = std::move(session);
        if (session_)
            session_->OnChangePasswordResult.Subscribe(this, &ChangePasswordState::OnChangePasswordResult);
    }

    void ChangePasswordState::SetUIArea(UI::Controls::UIRoot* root, Element* area)
    {
        uiRoot_ = root;
        area_ = area;
    }

    void ChangePasswordState::SetScreenArea(PreGameHost*, Element* area)
    {
        // A root kept from an earlier SetUIArea might not belong to this area, so it is dropped
        // and Enter asks the area for its own.
        uiRoot_ = nullptr;
        area_ = area;
    }

    void ChangePasswordState::FrameMove(std::uint64_t, std::uint32_t) { PopWhenDone(stack_, done_); }

    void ChangePasswordState::Enter()
    {
        if (uiRoot_ == nullptr && area_ != nullptr)
            uiRoot_ = area_->GetUIRoot();
        if (uiRoot_ == nullptr || area_ == nullptr)
            throw std::runtime_error("ChangePasswordState entered without the front end's UI");
        // Cleared on each entry, or a screen that was closed once would count as done as soon as
        // it was entered again.
        done_ = false;
        area_->LoadLayout(kLayoutPath);
        try
        {
            using FrontEndControls::Find;
            const std::wstring layout = kLayoutPath;
            mainFrame_ = Find<Element>(*area_, L"CPMainFrame", layout);
            oldPassword_ = Find<TextBox>(*mainFrame_, L"oldPasswordFrame.TextBox", layout);
            newPassword_ = Find<TextBox>(*mainFrame_, L"newPasswordFrame.TextBox", layout);
            confirmPassword_ = Find<TextBox>(*mainFrame_, L"confirmPasswordFrame.TextBox", layout);
            cancelButton_ = Find<Button>(*mainFrame_, L"cancelButton", layout);
            changeButton_ = Find<Button>(*mainFrame_, L"changeButton", layout);
            message_ = Find<Element>(*mainFrame_, L"message", layout);
        }
        catch (...)
        {
            // If a control can't be found, the partly bound layout is removed and the pointers are
            // reset before the exception goes on. No click or key subscription exists yet at this
            // point, so none has to be undone.
            area_->children.Clear();
            ForgetControls();
            throw;
        }
        for (TextBox* box : {oldPassword_, newPassword_, confirmPassword_})
            box->placeholder.clear();
        FocusOldPassword();
        cancelButton_->Click.Subscribe(this, &ChangePasswordState::OnButtonClicked);
        changeButton_->Click.Subscribe(this, &ChangePasswordState::OnButtonClicked);
        // Remembered apart from uiRoot_, which SetUIArea or SetScreenArea can replace while the
        // screen is entered; Exit must unsubscribe from the root that was actually used.
        keysRoot_ = uiRoot_;
        keysRoot_->unhandledInput.keyDown.Subscribe(this, &ChangePasswordState::OnKeyPressed);
    }

    // Ends key input and drops the controls, but keeps the session subscription, so a reply can
    // still arrive after the screen has been left.
    void ChangePasswordState::Exit()
    {
        if (keysRoot_ != nullptr)
            keysRoot_->unhandledInput.keyDown.Unsubscribe(this, &ChangePasswordState::OnKeyPressed);
        keysRoot_ = nullptr;
        if (area_ != nullptr)
            area_->children.Clear();
        ForgetControls();
    }

    void ChangePasswordState::ForgetControls()
    {
        mainFrame_ = message_ = nullptr;
        oldPassword_ = newPassword_ = confirmPassword_ = nullptr;
        cancelButton_ = changeButton_ = nullptr;
    }

    void ChangePasswordState::FocusOldPassword()
    {
        if (oldPassword_ != nullptr && oldPassword_->GetUIRoot() != nullptr)
            oldPassword_->GetUIRoot()->SetFocus(oldPassword_);
    }

    void ChangePasswordState::OnKeyPressed(UI::Controls::KeyEventArgs* args)
    {
        // Keys 13 and 27 take the same path as clicks on Change and Cancel, so a change started by
        // key passes the same checks.
        if (args->key == 13)
            OnButtonClicked(changeButton_);
        else if (args->key == 27)
            OnButtonClicked(cancelButton_);
    }

    void ChangePasswordState::OnButtonClicked(Element* sender)
    {
        // This must come first: while the screen is not entered cancelButton_ is null too, and a
        // null sender would match it and close the screen.
        if (sender == nullptr)
            return;
        if (sender == cancelButton_)
        {
            done_ = true;
            return;
        }
        if (sender != changeButton_)
            return;
        const std::wstring oldPassword = oldPassword_->GetText();
        const std::wstring newPassword = newPassword_->GetText();
        // The old and new passwords are read once, so the texts checked here are the same ones
        // sent below.
        const std::wstring problem = Account::CheckChangePassword(oldPassword, newPassword, confirmPassword_->GetText());
        if (!problem.empty())
        {
            FrontEndControls::SetText(message_, problem);
            return;
        }
        // The screen is reached only logged in; a connection lost meanwhile must not throw here.
        if (!session_ || session_->GetStream() == nullptr || session_->GetState() != Sessions::LoginSession::State::Secured)
        {
            FrontEndControls::SetText(message_, kNotConnected);
            return;
        }
        // done_ stays false here, so the screen remains open until the reply decides between
        // another try and closing.
        session_->SendChangePassword(oldPassword, newPassword);
    }

    void ChangePasswordState::OnChangePasswordResult(std::uint8_t code)
    {
        // Zero means the change was accepted; any other code is turned into text by errorText_ and
        // leaves the screen open for another attempt.
        if (code != 0)
        {
            FrontEndControls::SetText(message_, errorText_(code));
            for (TextBox* box : {oldPassword_, newPassword_, confirmPassword_})
                if (box != nullptr)
                    box->SetText(std::wstring());
            FocusOldPassword();
            return;
        }
        // Set before the login screen is looked up, so this screen closes even when the early
        // return below is taken.
        done_ = true;
        // The cast gives null both when no such state is found and when the state found does not
        // offer LoginScreenAccess.
        auto* screen = dynamic_cast<LoginScreenAccess*>(stack_.FindState(L"LoginState").get());
        if (screen == nullptr || !screen->HasControls())
            return;
        // The login screen's password entry dates from before the change, so it is cleared, and
        // the hint is refreshed afterwards to follow the cleared state.
        screen->ClearPassword();
        screen->RefreshPasswordHint();
    }
}

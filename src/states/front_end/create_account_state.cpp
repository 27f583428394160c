/*
 * Shows the account form inside an area shared with the login screen and turns its input into a
 * request on the login session. Enter loads the layout, notes which elements it added and wires
 * buttons and keys; the handlers end in CreateAccount or set done_, and FrameMove closes the
 * screen once done_ is set. The answer comes back through OnCreateAccountResult. The session
 * subscription outlasts Exit, where the key subscription ends, so the answer may find the control
 * pointers null. An area must be handed over before Enter.
 */
#include "states/front_end/create_account_state.h"

#include "data/realm_tables.h"
#include "network/login_session.h"
#include "state_stack/state_stack.h"
#include "states/front_end/account_rules.h"
#include "states/front_end/front_end_controls.h"
#include "states/front_end/login_flow.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"

namespace States
{
    using UI::Controls::Element;
    using UI::Controls::Standard::Button;
    using UI::Controls::Standard::TextBox;

    CreateAccountState::CreateAccountState(StateStack& stack, std::function<std::wstring(std::uint8_t)> errorText)
        : State(L"CreateAccountState", false, false, true),
          stack_(stack),
          errorText_(errorText ? std::move(errorText) : std::function<std::wstring(std::uint8_t)>(&Data::GetBackendErrorText)),
          port_(LoginFlow::DefaultLoginPort)
    {
    }

    // The session is shared and may outlive this object, and Exit may not have run; a subscription
    // left behind would call into freed memory.
    CreateAccountState::~CreateAccountState()
    {
        if (session_)
            session_->OnCreateAccountResult.Unsubscribe(this, &CreateAccountState::OnCreateAccountResult);
        if (keysRoot_ != nullptr)
            keysRoot_->unhandledInput.keyDown.Unsubscribe(this, &CreateAccountState::OnKeyPressed);
    }

    // Null detaches the screen; passing the same session again still leaves a single subscription,
    // since the old one is dropped first.
    void CreateAccountState::SetLoginSession(std::shared_ptr<Sessions::LoginSession> session)
    {
        // The answer is handled for as long as the session lives, also after this screen closed.
        if (session_)
            session_->OnCreateAccountResult.Unsubscribe(this, &CreateAccountState::OnCreateAccountResult);
        session_ = std::move(session);
        if (session_)
            session_->OnCreateAccountResult.Subscribe(this, &CreateAccountState::OnCreateAccountResult);
    }

    void CreateAccountState::SetUIArea(UI::Controls::UIRoot* root, Element* area)
    {
        uiRoot_ = root;
        area_ = area;
    }

    void CreateAccountState::SetScreenArea(PreGameHost*, Element* area)
    {
        // Cleared so that Enter asks the new area for its root and does not keep one from an
        // earlier hand-out.
        uiRoot_ = nullptr;
        area_ = area;
    }

    void CreateAccountState::FrameMove(std::uint64_t, std::uint32_t) { PopWhenDone(stack_, done_); }

    void CreateAccountState::Enter()
    {
        if (uiRoot_ == nullptr && area_ != nullptr)
            uiRoot_ = area_->GetUIRoot();
        if (uiRoot_ == nullptr || area_ == nullptr)
            throw std::runtime_error("CreateAccountState entered without the front end's UI");
        // A screen entered again would otherwise close on its first frame.
        done_ = false;
        // The layout's elements are appended behind those already there: with 3 children before
        // and 5 after, indices 3 and 4 are this screen's.
        const std::size_t before = area_->children.Size();
        area_->LoadLayout(kLayoutPath);
        added_.clear();
        for (std::size_t i = before; i < area_->children.Size(); ++i)
            added_.emplace_back(area_->children[i]);
        try
        {
            using FrontEndControls::Find;
            const std::wstring layout = kLayoutPath;
            centreFrame_ = Find<Element>(*area_, L"CACenterFrame", layout);
            createButton_ = Find<Button>(*centreFrame_, L"CA_button_create", layout);
            cancelButton_ = Find<Button>(*centreFrame_, L"CA_button_cancel", layout);
            accountName_ = Find<TextBox>(*centreFrame_, L"CA_textbox_account_name", layout);
            email_ = Find<TextBox>(*centreFrame_, L"CA_textbox_email", layout);
            password_ = Find<TextBox>(*centreFrame_, L"CA_textbox_password", layout);
            confirmPassword_ = Find<TextBox>(*centreFrame_, L"CA_textbox_confirm_password", layout);
            security_ = Find<TextBox>(*centreFrame_, L"CA_textbox_security", layout);
            securityImage_ = Find<Element>(*centreFrame_, L"CA_security_image", layout);
            accountNameError_ = Find<Element>(*centreFrame_, L"CA_label_account_name_error", layout);
            emailError_ = Find<Element>(*centreFrame_, L"CA_label_email_error", layout);
            passwordError_ = Find<Element>(*centreFrame_, L"CA_label_password_error", layout);
            securityImageError_ = Find<Element>(*centreFrame_, L"CA_label_security_image_error", layout);
        }
        catch (...)
        {
            // A broken layout leaves nothing behind.
            RemoveAdded();
            ForgetControls();
            throw;
        }
        centreFrame_->CentreInParent();
        createButton_->Click.Subscribe(this, &CreateAccountState::OnButtonClicked);
        cancelButton_->Click.Subscribe(this, &CreateAccountState::OnButtonClicked);
        // Kept apart from uiRoot_, which a later SetUIArea or SetScreenArea may change;
        // Unsubscribe has to go to the same root.
        keysRoot_ = uiRoot_;
        keysRoot_->unhandledInput.keyDown.Subscribe(this, &CreateAccountState::OnKeyPressed);
    }

    void CreateAccountState::Exit()
    {
        if (keysRoot_ != nullptr)
            keysRoot_->unhandledInput.keyDown.Unsubscribe(this, &CreateAccountState::OnKeyPressed);
        keysRoot_ = nullptr;
        RemoveAdded();
        ForgetControls();
    }

    // A reference whose element is already gone or detached is skipped, so the removal does not
    // depend on the area still being intact.
    void CreateAccountState::RemoveAdded()
    {
        for (const UI::Controls::ElementRef& added : added_)
            if (Element* element = added.Get(); element != nullptr && element->GetParent() != nullptr)
                element->GetParent()->children.Remove(element);
        added_.clear();
    }

    void CreateAccountState::ForgetControls()
    {
        centreFrame_ = nullptr;
        createButton_ = cancelButton_ = nullptr;
        accountName_ = email_ = password_ = confirmPassword_ = security_ = nullptr;
        securityImage_ = accountNameError_ = emailError_ = passwordError_ = securityImageError_ = nullptr;
    }

    void CreateAccountState::OnKeyPressed(UI::Controls::KeyEventArgs* args)
    {
        if (args->key == 13)
            OnButtonClicked(createButton_);
        else if (args->key == 27)
            done_ = true;
    }

    void CreateAccountState::OnButtonClicked(Element* sender)
    {
        // ForgetControls sets both button pointers to null, so a null sender would otherwise match
        // cancelButton_ and close the screen.
        if (sender == nullptr)
            return;
        if (sender == cancelButton_)
            done_ = true;
        else if (sender == createButton_)
            CreateAccount();
    }

    // Checks the passwords, connects and sends, in that order; a problem text means nothing has
    // been sent and the boxes are still enabled.
    void CreateAccountState::CreateAccount()
    {
        const std::wstring accountName = accountName_->GetText();
        const std::wstring email = email_->GetText();
        const std::wstring password = password_->GetText();
        const std::wstring confirmation = confirmPassword_->GetText();
        const std::wstring problem = Account::CheckNewAccountPasswords(password, confirmation);
        if (!problem.empty())
        {
            FrontEndControls::SetText(passwordError_, problem);
            return;
        }
        email_->SetEnabled(false);
        password_->SetEnabled(false);
        if (!session_)
            return;
        // Connects on this thread; a failure is reported through the session's connect result,
        // which the login screen shows.
        session_->Connect(L"localhost", port_);
        // Connect's outcome is read from the session itself, since the call is used here without a
        // result.
        if (session_->GetStream() == nullptr || session_->GetState() == Sessions::LoginSession::State::NotConnected)
            return;
        // Exit sets email_ to null, so the address is saved for an answer that comes later.
        requestedEmail_ = email;
        session_->SendCreateAccount(Sessions::ComputePasswordDigest(password), accountName, email);
    }

    void CreateAccountState::OnCreateAccountResult(std::uint8_t code)
    {
        // Zero is success; other codes become a text at the account name.
        if (code != 0)
        {
            FrontEndControls::SetText(accountNameError_, errorText_(code));
            return;
        }
        done_ = true;
        const std::shared_ptr<State> login = stack_.FindState(L"LoginState");
        auto* screen = dynamic_cast<LoginScreenAccess*>(login.get());
        if (screen == nullptr || !screen->HasControls())
            return;
        // While the form is open its box is read; after Exit the address saved by CreateAccount
        // stands in.
        screen->SetUserNameText(email_ != nullptr ? email_->GetText() : requestedEmail_);
        screen->ClearPassword();
        screen->RefreshPasswordHint();
    }
}

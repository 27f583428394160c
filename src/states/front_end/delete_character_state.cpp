/*
 * Runs the confirmation form for deleting a character. The session and layout area are handed in
 * before Enter, which loads the form and subscribes the keyboard and both buttons. Keys and clicks
 * end in one handler that either raises the close flag or locks the form and sends the request.
 * The answer returns through the session's event and either raises the same flag or unlocks the
 * form with the refusal text. FrameMove acts on the flag, so no handler pops the state from inside
 * an event.
 */
#include "states/front_end/delete_character_state.h"

#include <stdexcept>

#include "data/realm_tables.h"
#include "network/login_session.h"
#include "state_stack/state_stack.h"
#include "states/front_end/front_end_controls.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/ui_root.h"
#include "utility/log.h"

namespace States
{
    using UI::Controls::Element;
    using UI::Controls::Standard::Button;

    DeleteCharacterState::DeleteCharacterState(StateStack& stack, Services services)
        : State(L"DeleteCharacterState", false, false, false), stack_(stack), services_(std::move(services))
    {
        // OnDeleteResult calls errorText without testing it, and calling an empty std::function
        // throws. selectedName may stay empty because SelectedName tests it.
        if (!services_.errorText)
            services_.errorText = &Data::GetBackendErrorText;
    }

    DeleteCharacterState::~DeleteCharacterState()
    {
        // The session is shared and can outlive this state; a subscription left behind would call
        // into a destroyed object.
        if (session_)
            session_->OnDeleteCharacterResult.Unsubscribe(this, &DeleteCharacterState::OnDeleteResult);
        // Still set only when the state is destroyed without Exit, which nulls it.
        if (keysRoot_ != nullptr)
            keysRoot_->unhandledInput.keyDown.Unsubscribe(this, &DeleteCharacterState::OnKeyPressed);
    }

    std::wstring DeleteCharacterState::Warning(const std::wstring& name) { return L"Delete character\n\"" + name + L"\"?"; }

    void DeleteCharacterState::SetLoginSession(std::shared_ptr<Sessions::LoginSession> session)
    {
        // Detaching from the old session first means that setting the same session twice leaves
        // one subscription, and setting null just detaches.
        if (session_)
            session_->OnDeleteCharacterResult.Unsubscribe(this, &DeleteCharacterState::OnDeleteResult);
        session_ = std::move(session);
        if (session_)
            session_->OnDeleteCharacterResult.Subscribe(this, &DeleteCharacterState::OnDeleteResult);
    }

    void DeleteCharacterState::SetUIArea(UI::Controls::UIRoot* root, Element* area)
    {
        uiRoot_ = root;
        area_ = area;
    }

    void DeleteCharacterState::SetScreenArea(PreGameHost*, Element* area)
    {
        // With the root dropped, Enter asks the new area for its own, so a root from an earlier
        // SetUIArea is not paired with a different area.
        uiRoot_ = nullptr;
        area_ = area;
    }

    std::wstring DeleteCharacterState::SelectedName() const
    {
        if (services_.selectedName)
            return services_.selectedName();
        // dynamic_cast of a null pointer gives null, so a missing selection state and one without
        // this interface both end as an empty name.
        const auto* selection = dynamic_cast<const SelectedCharacterAccess*>(stack_.FindState(L"SelectCharacterState").get());
        return selection != nullptr ? selection->GetSelectedCharacterName() : std::wstring();
    }

    void DeleteCharacterState::FrameMove(std::uint64_t, std::uint32_t)
    {
        // Only this screen leaves: a state pushed over it meanwhile is not popped in its place.
        if (cancelRequested_ && stack_.GetTopState().get() == this)
            PopWhenDone(stack_, true);
    }

    void DeleteCharacterState::Enter()
    {
        if (uiRoot_ == nullptr && area_ != nullptr)
            uiRoot_ = area_->GetUIRoot();
        if (uiRoot_ == nullptr || area_ == nullptr)
            throw std::runtime_error("DeleteCharacterState entered without the front end's UI");
        // Remembers the root actually subscribed to. The setters can change uiRoot_ while the
        // screen is entered, and Exit must unsubscribe from the old one.
        keysRoot_ = uiRoot_;
        keysRoot_->unhandledInput.keyDown.Subscribe(this, &DeleteCharacterState::OnKeyPressed);
        try
        {
            area_->LoadLayout(kLayoutPath);
            // A flag left from the previous closing would pop the screen again at its first frame.
            cancelRequested_ = false;
            using FrontEndControls::Find;
            const std::wstring layout = kLayoutPath;
            // Find throws instead of returning null, so past this block all five pointers are
            // valid. The frame comes first because the others are looked up inside it.
            mainFrame_ = Find<Element>(*area_, L"DCMainFrame", layout);
            cancelButton_ = Find<Button>(*mainFrame_, L"cancelButton", layout);
            deleteButton_ = Find<Button>(*mainFrame_, L"deleteButton", layout);
            warning_ = Find<Element>(*mainFrame_, L"warning", layout);
            message_ = Find<Element>(*mainFrame_, L"message", layout);
        }
        catch (...)
        {
            // Undoes the partial entry before rethrowing: no key handler stays behind, and no
            // pointer refers into the cleared layout.
            keysRoot_->unhandledInput.keyDown.Unsubscribe(this, &DeleteCharacterState::OnKeyPressed);
            keysRoot_ = nullptr;
            area_->children.Clear();
            ForgetControls();
            throw;
        }
        // Set only once every control is found, because OnDeleteResult takes it as leave to use
        // them.
        entered_ = true;
        cancelButton_->Click.Subscribe(this, &DeleteCharacterState::OnButton);
        deleteButton_->Click.Subscribe(this, &DeleteCharacterState::OnButton);
        const std::wstring name = SelectedName();
        // Without a name the layout's own text stays.
        if (!name.empty())
            FrontEndControls::SetText(warning_, Warning(name));
    }

    void DeleteCharacterState::Exit()
    {
        entered_ = false;
        if (keysRoot_ != nullptr)
            keysRoot_->unhandledInput.keyDown.Unsubscribe(this, &DeleteCharacterState::OnKeyPressed);
        keysRoot_ = nullptr;
        // The controls live under the area, so the cached pointers must be forgotten together with
        // them.
        if (area_ != nullptr)
            area_->children.Clear();
        ForgetControls();
    }

    void DeleteCharacterState::ForgetControls()
    {
        mainFrame_ = warning_ = message_ = nullptr;
        cancelButton_ = deleteButton_ = nullptr;
    }

    void DeleteCharacterState::OnKeyPressed(UI::Controls::KeyEventArgs* args)
    {
        // 13 is the Enter key and 27 is Escape.
        if (args->key == 13)
            OnButton(deleteButton_);
        else if (args->key == 27)
            OnButton(cancelButton_);
    }

    void DeleteCharacterState::OnButton(Element* button)
    {
        // Acts also while a request is pending: a second Enter sends the request again.
        if (button == nullptr)
            return;
        if (button == cancelButton_)
        {
            // Locks the form until FrameMove pops the state, which waits while another state is on
            // top.
            mainFrame_->SetEnabled(false);
            cancelRequested_ = true;
            return;
        }
        if (button != deleteButton_)
            return;
        FrontEndControls::SetText(message_, L"Awaiting Response...");
        const std::wstring name = SelectedName();
        mainFrame_->SetEnabled(false);
        // The screen is reached only logged in; a connection lost meanwhile must not throw here.
        if (!session_ || session_->GetStream() == nullptr || session_->GetState() != Sessions::LoginSession::State::Secured)
        {
            FrontEndControls::SetText(message_, L"Not connected to the login server.");
            mainFrame_->SetEnabled(true);
            return;
        }
        // The form stays locked from here; a refusal in OnDeleteResult unlocks it.
        session_->SendDeleteCharacter(name);
    }

    void DeleteCharacterState::OnDeleteResult(std::uint8_t result)
    {
        // The subscription outlives the screen: an answer after Exit has no form to show in, and
        // the selection screen learns of the deletion from the server's next character list.
        if (!entered_)
        {
            LOG_INFO(L"Character deletion result " << unsigned(result) << L" arrived after the deletion screen closed; ignored");
            return;
        }
        // Zero means accepted and closes the screen the way cancelling does. Other codes are
        // turned into text, and the form is unlocked for another try.
        if (result == 0)
        {
            cancelRequested_ = true;
            return;
        }
        FrontEndControls::SetText(message_, services_.errorText(result));
        mainFrame_->SetEnabled(true);
    }
}

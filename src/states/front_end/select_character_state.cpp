/*
 * Runs the character list screen between the login session, the account panel and the state stack.
 * Enter builds the panel and asks for the characters. The session's list callbacks only copy their
 * data and set a flag, and FrameMove later hands the data to the panel. Button and key handlers
 * push other states found by name, while a logout is a flag that FrameMove acts on. panel_ and
 * keyRoot_ are set by Enter and cleared by Exit, which is why the handlers test for null.
 */
#include "states/front_end/select_character_state.h"

#include <exception>

#include "network/login_session.h"
#include "network/tcp_stream.h"
#include "states/front_end/account_panel.h"
#include "states/front_end/league_choice.h"
#include "ui/controls/element.h"
#include "ui/controls/ui_root.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace States
{
    namespace
    {
        constexpr std::uint8_t kListCharactersId = 0x0F;
        const std::wstring kWaitingState = L"WaitingState";
        const std::wstring kCreateCharacterState = L"CreateCharacterState";
    }

    SelectCharacterState::SelectCharacterState(StateStack& stack) : State(L"SelectCharacterState", false, false, false), stack_(stack) {}

    // Exit removes the key handler and clears keyRoot_, so the second step matters only when the
    // state is destroyed while still entered. The session's callbacks must go as well, or they
    // would point at a dead object.
    SelectCharacterState::~SelectCharacterState()
    {
        UnsubscribeSession();
        if (keyRoot_ != nullptr)
            keyRoot_->unhandledInput.keyDown.Unsubscribe(this, &SelectCharacterState::OnKey);
    }

    void SelectCharacterState::SubscribeSession()
    {
        if (!session_)
            return;
        session_->OnCharacterList.Subscribe(this, &SelectCharacterState::OnCharacterList);
        session_->OnSelectCharacterResult.Subscribe(this, &SelectCharacterState::OnPlayRefused);
        session_->OnLeagueList.Subscribe(this, &SelectCharacterState::OnLeagueList);
    }

    void SelectCharacterState::UnsubscribeSession()
    {
        if (!session_)
            return;
        session_->OnCharacterList.Unsubscribe(this, &SelectCharacterState::OnCharacterList);
        session_->OnSelectCharacterResult.Unsubscribe(this, &SelectCharacterState::OnPlayRefused);
        session_->OnLeagueList.Unsubscribe(this, &SelectCharacterState::OnLeagueList);
    }

    void SelectCharacterState::SetLoginSession(std::shared_ptr<Sessions::LoginSession> session)
    {
        // The old session's callbacks are removed while session_ still points to it. A null
        // session is accepted and makes the next FrameMove return to the login screen.
        UnsubscribeSession();
        session_ = std::move(session);
        SubscribeSession();
    }

    void SelectCharacterState::SetScreenArea(PreGameHost* host, UI::Controls::Element* area)
    {
        host_ = host;
        area_ = area;
        // The panel lives among the area's children, so its pointer is dropped together with the
        // area.
        if (area_ == nullptr)
            panel_ = nullptr;
    }

    void SelectCharacterState::Enter()
    {
        if (host_ == nullptr || area_ == nullptr)
        {
            LOG_CRIT(L"SelectCharacterState entered without the pre-game state's screen area");
            return;
        }
        keyRoot_ = &host_->GetUIRoot();
        keyRoot_->unhandledInput.keyDown.Subscribe(this, &SelectCharacterState::OnKey);
        try
        {
            area_->LoadLayout(LayoutPath);
        }
        catch (const std::exception& e)
        {
            // The panel is made in code: the screen works without its layout's styles and art.
            LOG_WARN(L"Layout \"" << LayoutPath << L"\" could not be loaded: " << Utility::ToWideStringReplacingInvalid(e.what()));
        }

        // A request left from an earlier visit would otherwise log the user out at the first
        // frame.
        logoutRequested_ = false;
        using Panel = UI::Controls::InGame::AccountPanel;
        panel_ = new Panel();
        area_->children.Append(panel_);
        panel_->SetVisible(true);
        panel_->Play.Subscribe(this, &SelectCharacterState::PlayCharacter);
        panel_->Create.Subscribe(this, &SelectCharacterState::OnCreate);
        panel_->Delete.Subscribe(this, &SelectCharacterState::OnDelete);
        panel_->Logout.Subscribe(this, &SelectCharacterState::OnLogout);
        panel_->Options.Subscribe(this, &SelectCharacterState::OnOptions);
        panel_->Password.Subscribe(this, &SelectCharacterState::OnPassword);

        if (session_ && session_->GetStream() != nullptr)
        {
            try
            {
                session_->GetStream()->Write(&kListCharactersId, 1);
                session_->GetStream()->Flush(false);
            }
            catch (const std::exception& e)
            {
                // A connection that broke shows at the next frame, which returns to the login screen.
                LOG_WARN(L"The character list could not be asked for: " << Utility::ToWideStringReplacingInvalid(e.what()));
            }
        }
        host_->ChangeDeck(true);
        SendStatus(L"AtCharacterSelect", L"");
    }

    void SelectCharacterState::Exit()
    {
        leaguesReceived_ = false;
        if (keyRoot_ != nullptr)
            keyRoot_->unhandledInput.keyDown.Unsubscribe(this, &SelectCharacterState::OnKey);
        keyRoot_ = nullptr;
        // The panel is one of these children, so panel_ is cleared right afterwards and does not
        // outlast its place in the area.
        if (area_ != nullptr)
            area_->children.RemoveIf([](UI::Controls::Element&) { return true; });
        panel_ = nullptr;
        if (host_ != nullptr)
            host_->ChangeDeck(false);
    }

    void SelectCharacterState::Covered()
    {
        if (panel_ != nullptr)
            panel_->SetVisible(false);
    }

    void SelectCharacterState::Uncovered()
    {
        if (panel_ != nullptr)
            panel_->SetVisible(true);
    }

    void SelectCharacterState::FrameMove(std::uint64_t, std::uint32_t)
    {
        // A missing session counts as a lost connection. The flag is cleared before the host is
        // called, and the method then returns, so no pending list is applied once the host has
        // been asked to leave.
        if (logoutRequested_ || !session_ || session_->GetState() == Sessions::LoginSession::State::NotConnected)
        {
            logoutRequested_ = false;
            if (host_ != nullptr)
                host_->ReturnToLogin();
            return;
        }
        // The flag stays set while there is no panel, so a list that arrives before Enter is
        // applied at the first frame after it.
        if (charactersReceived_ && panel_ != nullptr)
        {
            charactersReceived_ = false;
            panel_->SetCharacters(characters_, lastPlayed_);
            if (characters_.empty())
            {
                // An account with no characters goes straight to creation. Returning here leaves
                // leaguesReceived_ set, so a league list that came at the same time waits for a
                // later call.
                PushCreation();
                return;
            }
        }
        if (leaguesReceived_ && panel_ != nullptr)
        {
            leaguesReceived_ = false;
            panel_->SetLeagues(leagues_);
            GiveLeaguesToCreation(leagues_);
        }
    }

    void SelectCharacterState::OnKey(UI::Controls::KeyEventArgs* args)
    {
        // The handler stays subscribed while another state covers this one, so keys are ignored
        // unless this state is on top.
        if (args == nullptr || stack_.GetTopState().get() != this || panel_ == nullptr)
            return;
        UI::Controls::Element* options = host_ != nullptr ? host_->GetOptionsPanel() : nullptr;
        const bool optionsShown = options != nullptr && options->IsVisible();
        if (args->key == 13)
        {
            // With the options panel open key 13 does nothing, so no character is started from
            // behind it.
            if (!optionsShown)
                PlayCharacter(panel_->GetSelectedCharacterName());
        }
        else if (args->key == 27)
        {
            // Key 27 closes the options panel first; pressed again with the panel hidden, it asks
            // for the logout.
            if (optionsShown)
                options->SetVisible(false);
            else
                logoutRequested_ = true;
        }
    }

    std::wstring SelectCharacterState::GetSelectedCharacterName() const
    {
        return panel_ != nullptr ? panel_->GetSelectedCharacterName() : std::wstring();
    }

    void SelectCharacterState::PlayCharacter(const std::wstring& name)
    {
        if (name.empty() || !session_)
            return;
        HideOptionsPanel();
        // The waiting state goes on top before the request is sent, so that a refusal finds it
        // there and can pop it. If no such state is found, the request is still sent.
        if (const std::shared_ptr<State> waiting = stack_.FindState(kWaitingState))
            stack_.PushState(waiting);
        else
            LOG_CRIT(L"No state named WaitingState to wait for the play answer in");
        try
        {
            session_->SendSelectCharacter(name);
        }
        catch (const std::exception& e)
        {
            // Not connected any more: the next frame goes back to the login screen.
            LOG_WARN(L"The play request could not be sent: " << Utility::ToWideStringReplacingInvalid(e.what()));
        }
    }

    void SelectCharacterState::OnPlayRefused(std::uint8_t code)
    {
        // Code 0 is no refusal, so the waiting state stays where it is.
        if (code == 0)
            return;
        // Only the waiting state Play put on top goes; the user may choose again.
        const std::shared_ptr<State> waiting = stack_.FindState(kWaitingState);
        if (waiting && stack_.GetTopState() == waiting)
            stack_.PopStates(1);
    }

    void SelectCharacterState::OnCharacterList(const Sessions::CharacterList& list)
    {
        characters_ = list.characters;
        lastPlayed_ = static_cast<std::int32_t>(list.trailing);
        charactersReceived_ = true;
    }

    void SelectCharacterState::OnLeagueList(const std::vector<Network::LeagueRecord>& leagues)
    {
        leagues_ = leagues;
        leaguesReceived_ = true;
    }

    // The options panel comes from the host and Covered does not hide it, so the handlers for
    // play, create, delete and password call this before they push a state.
    void SelectCharacterState::HideOptionsPanel()
    {
        if (host_ != nullptr)
            if (UI::Controls::Element* options = host_->GetOptionsPanel())
                options->SetVisible(false);
    }

    void SelectCharacterState::GiveLeaguesToCreation(const std::vector<Network::LeagueRecord>& leagues)
    {
        if (panel_ == nullptr)
            return;
        // A missing state, or one that is no LeagueChoice, gives a null pointer here and the
        // leagues are not passed on.
        if (auto* creation = dynamic_cast<LeagueChoice*>(stack_.FindState(kCreateCharacterState).get()))
            creation->SetLeagues(panel_->GetSelectedLeague(), leagues);
    }

    void SelectCharacterState::PushCreation()
    {
        const std::shared_ptr<State> creation = stack_.FindState(kCreateCharacterState);
        if (!creation)
        {
            LOG_WARN(L"No state named CreateCharacterState to create a character in");
            return;
        }
        stack_.PushState(creation);
        // Hands over the leagues the panel already holds; a list applied later reaches creation
        // through FrameMove.
        if (panel_ != nullptr)
            GiveLeaguesToCreation(panel_->GetLeagues());
    }

    void SelectCharacterState::OnCreate()
    {
        HideOptionsPanel();
        PushCreation();
    }

    void SelectCharacterState::OnDelete()
    {
        // Deletion needs a selected character; with none the press is ignored and the options
        // panel stays as it is.
        if (panel_ == nullptr || panel_->GetSelectedCharacterName().empty())
            return;
        HideOptionsPanel();
        if (const std::shared_ptr<State> deletion = stack_.FindState(L"DeleteCharacterState"))
            stack_.PushState(deletion);
        else
            LOG_WARN(L"No state named DeleteCharacterState to delete a character in");
    }

    void SelectCharacterState::OnOptions()
    {
        if (host_ == nullptr)
            return;
        if (UI::Controls::Element* options = host_->GetOptionsPanel())
            options->SetVisible(!options->IsVisible());
    }

    void SelectCharacterState::OnPassword()
    {
        // Hidden even when no password state is found, in which case nothing else happens.
        HideOptionsPanel();
        if (const std::shared_ptr<State> password = stack_.FindState(L"ChangePasswordState"))
            stack_.PushState(password);
    }
}

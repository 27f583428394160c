#pragma once
// The character-selection screen ("SelectCharacterState"): it lays its layout and the account panel
// out in the pre-game state's first area, asks the login server for the characters, applies the
// character and league lists at the next frame, and turns the panel's buttons and keys into state
// changes: play (through "WaitingState"), create, delete, change password, options, log out. It
// takes the ship down to the lower deck while it is on the stack.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/login_messages.h"
#include "state_stack/state.h"
#include "state_stack/state_stack.h"
#include "states/front_end/front_end_sub_state.h"
#include "states/front_end/pre_game_host.h"

namespace UI::Controls
{
    class Element;
    struct KeyEventArgs;
    namespace InGame
    {
        class AccountPanel;
    }
}

namespace States
{
    class SelectCharacterState : public State, public FrontEndScreen, public SelectedCharacterAccess
    {
    public:
        static constexpr const wchar_t* LayoutPath = L"Metadata/UI/PreGameState/CharacterSelectionScreen.ui";

        explicit SelectCharacterState(StateStack& stack);
        ~SelectCharacterState() override;

        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) override;
        void SetScreenArea(PreGameHost* host, UI::Controls::Element* area) override;

        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void Enter() override;
        void Exit() override;
        void Covered() override;
        void Uncovered() override;

        // The name of the selected character, empty when none is selected or it is filtered out.
        std::wstring GetSelectedCharacterName() const override;
        // Asks the server to play the character: the waiting state goes on top until the answer.
        void PlayCharacter(const std::wstring& name);

        // Null outside Enter .. Exit.
        UI::Controls::InGame::AccountPanel* GetAccountPanel() const { return panel_; }

    private:
        void OnKey(UI::Controls::KeyEventArgs* args);
        void OnCharacterList(const Sessions::CharacterList& list);
        void OnLeagueList(const std::vector<Network::LeagueRecord>& leagues);
        void OnPlayRefused(std::uint8_t code);
        void OnCreate();
        void OnDelete();
        void OnLogout() { logoutRequested_ = true; }
        void OnOptions();
        void OnPassword();
        void HideOptionsPanel();
        // Pushes "CreateCharacterState" with the panel's league choice.
        void PushCreation();
        void GiveLeaguesToCreation(const std::vector<Network::LeagueRecord>& leagues);
        void SubscribeSession();
        void UnsubscribeSession();

        StateStack& stack_;
        PreGameHost* host_ = nullptr;
        UI::Controls::Element* area_ = nullptr;
        UI::Controls::UIRoot* keyRoot_ = nullptr;
        std::shared_ptr<Sessions::LoginSession> session_;
        bool logoutRequested_ = false;
        UI::Controls::InGame::AccountPanel* panel_ = nullptr;
        std::vector<Network::LeagueRecord> leagues_;
        std::vector<Network::CharacterRecord> characters_;
        std::int32_t lastPlayed_ = -1;
        bool leaguesReceived_ = false;
        bool charactersReceived_ = false;
    };
}

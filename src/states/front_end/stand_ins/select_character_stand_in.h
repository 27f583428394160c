#pragma once
// Stand-in for "SelectCharacterState" (the character selection screen with the account panel and
// character list, replaced by the second front-end screens' state): after a login it tells the
// player who is logged in and offers the one thing it can do, logging out back to the login screen.

#include <memory>

#include "state_stack/state.h"
#include "states/front_end/pre_game_host.h"

namespace UI::Controls
{
    struct KeyEventArgs;
    namespace Standard
    {
        class Button;
        class Label;
    }
}

namespace States::StandIns
{
    class SelectCharacterState : public State, public FrontEndScreen
    {
    public:
        SelectCharacterState() : State(L"SelectCharacterState", false, false, false) {}
        void SetLoginSession(std::shared_ptr<Sessions::LoginSession>) override {}
        void SetScreenArea(PreGameHost* host, UI::Controls::Element* area) override;
        void Enter() override;
        void Exit() override;
        // Back to the login screen, the connection ended.
        void LogOut(UI::Controls::Element* = nullptr);

    private:
        void OnKey(UI::Controls::KeyEventArgs* args);

        PreGameHost* host_ = nullptr;
        UI::Controls::Element* area_ = nullptr;
        UI::Controls::Standard::Button* logOut_ = nullptr;
    };
}

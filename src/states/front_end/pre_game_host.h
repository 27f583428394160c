#pragma once
// The state at the bottom of the front end ("PreGameState"): it owns the one login session that every
// front-end screen shares, hands it to them on Enter, shows queued lines in its message list, goes
// back to the login screen when the session closes, and hands the session and the instance details
// to "InGameState" when the login server sends them.
//
// Not built here yet: the ship scene and its bone camera, the UI root with its sub-state areas,
// overlay, options panel and confirmation window, the menu music and the ambient loops. The message
// list is a sink until the UI root exists.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/instance_session.h"
#include "state_stack/state_stack.h"
#include "states/game/pre_game_state.h"

namespace Sessions
{
    class LoginSession;
}

namespace States
{
    class InGameState;

    // A front-end screen that works through the shared login session.
    class FrontEndScreen
    {
    public:
        virtual ~FrontEndScreen() = default;
        virtual void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) = 0;
    };

    class PreGameHost : public PreGameState
    {
    public:
        using MessageSink = std::function<void(const std::wstring& line)>;
        using SessionFactory = std::function<std::shared_ptr<Sessions::LoginSession>()>;
        // InGameStateHandOver gives the in-game state the session and the details; the application
        // passes one that calls InGameState, tests one that records.
        using HandOver = std::function<void(const std::shared_ptr<State>& inGame, std::shared_ptr<Sessions::LoginSession> session,
                                            const Sessions::InstanceDetails& details)>;

        PreGameHost(StateStack& stack, HandOver handOver, SessionFactory makeSession = {});
        ~PreGameHost() override;

        void Enter() override;
        void Exit() override;
        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;

        // Ends the session's connection and brings the login screen back on top of this state.
        void ReturnToLogin();

        void SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }
        const std::shared_ptr<Sessions::LoginSession>& GetLoginSession() const { return session_; }

        // The names of the front-end states that share the session, in the order they get it.
        static const std::vector<std::wstring>& ScreenNames();

    private:
        void OnInstanceDetails(const std::vector<Network::SocketAddressRecord>& addresses, std::uint32_t ticket,
                               const std::wstring& characterName, const Data::RowReference& area, const Network::KeyBlock& keyBlock);
        void OnSessionClosed(std::uint8_t code);
        void Unsubscribe();
        void HandOverToGame();

        StateStack& stack_;
        HandOver handOver_;
        SessionFactory makeSession_;
        MessageSink sink_;
        std::shared_ptr<Sessions::LoginSession> session_;
        std::optional<Sessions::InstanceDetails> pendingDetails_;
    };
}

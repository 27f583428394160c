#include "states/front_end/pre_game_host.h"

#include <exception>

#include "data/realm_tables.h"
#include "network/login_session.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace States
{
    namespace
    {
        const std::wstring kLoginState = L"LoginState";
    }

    const std::vector<std::wstring>& PreGameHost::ScreenNames()
    {
        static const std::vector<std::wstring> names{L"LoginState",          L"CreateAccountState", L"SelectCharacterState",
                                                     L"CreateCharacterState", L"DeleteCharacterState", L"ChangePasswordState"};
        return names;
    }

    PreGameHost::PreGameHost(StateStack& stack, HandOver handOver, SessionFactory makeSession)
        : stack_(stack), handOver_(std::move(handOver)), makeSession_(std::move(makeSession))
    {
        if (!makeSession_)
            makeSession_ = [] { return std::make_shared<Sessions::LoginSession>(); };
    }

    PreGameHost::~PreGameHost() { Unsubscribe(); }

    void PreGameHost::Unsubscribe()
    {
        if (!session_)
            return;
        session_->OnInstanceDetails.Unsubscribe(this, &PreGameHost::OnInstanceDetails);
        session_->OnDisconnected.Unsubscribe(this, &PreGameHost::OnSessionClosed);
    }

    void PreGameHost::Enter()
    {
        // A new session each time: the previous one lives on while the in-game state holds it.
        Unsubscribe();
        session_ = makeSession_();
        for (const std::wstring& name : ScreenNames())
            if (auto* screen = dynamic_cast<FrontEndScreen*>(stack_.FindState(name).get()))
                screen->SetLoginSession(session_);
        session_->OnInstanceDetails.Subscribe(this, &PreGameHost::OnInstanceDetails);
        session_->OnDisconnected.Subscribe(this, &PreGameHost::OnSessionClosed);
        if (const std::shared_ptr<State> login = stack_.FindState(kLoginState))
            stack_.PushState(login);
    }

    void PreGameHost::Exit()
    {
        // The session, the queued lines and any pending details outlive Exit: the next Enter makes
        // a new session, and the lines show once the front end is back.
    }

    void PreGameHost::FrameMove(std::uint64_t now, std::uint32_t elapsed)
    {
        (void)now;
        (void)elapsed;
        if (!queuedMessages.empty())
        {
            // Swap first: a sink that queues again must not grow the list being walked.
            std::vector<std::wstring> lines;
            lines.swap(queuedMessages);
            if (sink_)
                for (const std::wstring& line : lines)
                    sink_(L"> " + line);
        }
        if (pendingDetails_)
        {
            HandOverToGame();
            return;
        }
        if (!session_)
            return;
        try
        {
            session_->Update();
        }
        catch (const std::exception& e)
        {
            // A broken or unexpected server message must not end the client: report it and go
            // back to the login screen with a clean connection.
            const std::wstring text = Utility::ToWideStringReplacingInvalid(e.what());
            LOG_CRIT(L"Login session failed: " << text);
            QueueMessage(text);
            ReturnToLogin();
        }
    }

    void PreGameHost::HandOverToGame()
    {
        const Sessions::InstanceDetails details = std::move(*pendingDetails_);
        pendingDetails_.reset();
        stack_.PopStates(stack_.GetStateCount());
        const std::shared_ptr<State> inGame = stack_.FindState(L"InGameState");
        Unsubscribe();
        if (!inGame)
        {
            LOG_CRIT(L"No state named InGameState to enter the game with");
            return;
        }
        stack_.PushState(inGame);
        if (handOver_)
            handOver_(inGame, session_, details);
    }

    void PreGameHost::OnInstanceDetails(const std::vector<Network::SocketAddressRecord>& addresses, std::uint32_t ticket,
                                        const std::wstring& characterName, const Data::RowReference& area,
                                        const Network::KeyBlock& keyBlock)
    {
        // Acted on at the next frame, outside the session's own update; a later record replaces it.
        pendingDetails_ = Sessions::InstanceDetails{addresses, ticket, characterName, area, keyBlock};
    }

    void PreGameHost::OnSessionClosed(std::uint8_t code)
    {
        if (code != 0)
            QueueMessage(Data::GetBackendErrorText(code));
        ReturnToLogin();
    }

    void PreGameHost::ReturnToLogin()
    {
        if (session_ && session_->GetState() != Sessions::LoginSession::State::NotConnected)
            session_->Disconnect();
        const std::shared_ptr<State> login = stack_.FindState(kLoginState);
        if (stack_.GetTopState() == login)
            return;
        if (stack_.GetStateCount() > 0)
            stack_.PopStates(stack_.GetStateCount() - 1);
        if (login)
            stack_.PushState(login);
    }
}

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "network/login_session.h"
#include "data/sample_data.h"
#include "login_server.h"
#include "states/front_end/pre_game_host.h"

namespace
{
    class HostStack : public States::StateStack
    {
    public:
        void PushState(std::shared_ptr<States::State> state) override
        {
            stack.push_back(state);
            state->Enter();
        }
        void PopStates(std::size_t n) override
        {
            for (; n > 0 && !stack.empty(); --n)
            {
                const std::shared_ptr<States::State> top = stack.back();
                stack.pop_back();
                top->Exit();
            }
        }
        std::shared_ptr<States::State> GetTopState() const override { return stack.empty() ? nullptr : stack.back(); }
        std::size_t GetStateCount() const override { return stack.size(); }
        std::shared_ptr<States::State> FindState(const std::wstring& name) const override
        {
            const auto found = registry.find(name);
            return found == registry.end() ? nullptr : found->second;
        }
        void Register(std::shared_ptr<States::State> state) { registry[state->GetName()] = std::move(state); }
        std::vector<std::wstring> Names() const
        {
            std::vector<std::wstring> names;
            for (const auto& state : stack)
                names.push_back(state->GetName());
            return names;
        }
        std::vector<std::shared_ptr<States::State>> stack;
        std::map<std::wstring, std::shared_ptr<States::State>> registry;
    };

    class SessionScreen : public States::State, public States::FrontEndScreen
    {
    public:
        explicit SessionScreen(std::wstring name) : State(std::move(name), true, true, true) {}
        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> given) override { session = std::move(given); }
        std::shared_ptr<Sessions::LoginSession> session;
    };

    struct HandOverRecord
    {
        std::shared_ptr<States::State> state;
        std::shared_ptr<Sessions::LoginSession> session;
        Sessions::InstanceDetails details;
    };

    struct HostFixture
    {
        HostFixture()
        {
            host = std::make_shared<States::PreGameHost>(stack, [this](const std::shared_ptr<States::State>& inGame,
                                                                        std::shared_ptr<Sessions::LoginSession> session,
                                                                        const Sessions::InstanceDetails& details) {
                handOvers.push_back({inGame, std::move(session), details});
            });
            host->SetMessageSink([this](const std::wstring& line) { shown.push_back(line); });
            stack.Register(host);
            for (const std::wstring& name : States::PreGameHost::ScreenNames())
            {
                screens[name] = std::make_shared<SessionScreen>(name);
                stack.Register(screens[name]);
            }
            inGame = std::make_shared<SessionScreen>(L"InGameState");
            stack.Register(inGame);
        }
        HostStack stack;
        std::shared_ptr<States::PreGameHost> host;
        std::map<std::wstring, std::shared_ptr<SessionScreen>> screens;
        std::shared_ptr<SessionScreen> inGame;
        std::vector<std::wstring> shown;
        std::vector<HandOverRecord> handOvers;
    };

    TEST(PreGameHost, EnterGivesEveryScreenOneNewSessionAndPushesTheLoginScreen)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
        const std::shared_ptr<Sessions::LoginSession> first = f.host->GetLoginSession();
        ASSERT_NE(first, nullptr);
        for (const auto& [name, screen] : f.screens)
            EXPECT_EQ(screen->session, first) << std::string(name.begin(), name.end());

        // Coming back after the game: a fresh session replaces the old one everywhere.
        f.stack.PopStates(f.stack.GetStateCount());
        f.stack.PushState(f.host);
        EXPECT_NE(f.host->GetLoginSession(), first);
        for (const auto& [name, screen] : f.screens)
            EXPECT_EQ(screen->session, f.host->GetLoginSession());
    }

    TEST(PreGameHost, QueuedLinesShowPrefixedAtTheNextFrameAndEmptyOnesAreDropped)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        f.host->QueueMessage(L"first");
        f.host->QueueMessage(L"");
        f.host->QueueMessage(L"second");
        EXPECT_TRUE(f.shown.empty());
        f.host->FrameMove(0, 16);
        EXPECT_EQ(f.shown, (std::vector<std::wstring>{L"> first", L"> second"}));
        f.host->FrameMove(16, 16);
        EXPECT_EQ(f.shown.size(), 2u);

        // Lines queued while the front end was away (the game ran) show at its first frame back.
        f.stack.PopStates(f.stack.GetStateCount());
        f.host->QueueMessage(L"Failed to connect to instance");
        f.stack.PushState(f.host);
        f.host->FrameMove(32, 16);
        EXPECT_EQ(f.shown.back(), L"> Failed to connect to instance");
    }

    TEST(PreGameHost, ADisconnectWithCodeZeroQueuesNothingYetReturnsToLogin)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        f.stack.PushState(f.screens[L"ChangePasswordState"]);
        f.host->GetLoginSession()->OnDisconnected.Raise(0);
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
        f.host->FrameMove(0, 16);
        EXPECT_TRUE(f.shown.empty());

        // Already at the login screen: nothing is popped or pushed again.
        f.host->ReturnToLogin();
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
    }

    TEST(PreGameHost, ADisconnectWithACodeQueuesTheServersTextAndReturnsToLogin)
    {
        const Data::Testing::DataPack pack;
        HostFixture f;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        f.host->GetLoginSession()->OnDisconnected.Raise(2);
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
        f.host->FrameMove(0, 16);
        EXPECT_EQ(f.shown, std::vector<std::wstring>{L"> This account is banned."});
    }

    TEST(PreGameHost, OfTwoInstanceDetailsBeforeAFrameOnlyTheLaterIsHandedToTheGameAlone)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        const std::shared_ptr<Sessions::LoginSession> session = f.host->GetLoginSession();
        const Network::KeyBlock keys{};
        session->OnInstanceDetails.Raise({}, 1, L"Early", Data::RowReference{}, keys);
        session->OnInstanceDetails.Raise({}, 2, L"Later", Data::RowReference{}, keys);
        EXPECT_TRUE(f.handOvers.empty()) << "the switch waits for the next frame";
        EXPECT_EQ(f.stack.Names().size(), 3u);

        f.host->FrameMove(0, 16);
        EXPECT_EQ(f.stack.Names(), std::vector<std::wstring>{L"InGameState"});
        ASSERT_EQ(f.handOvers.size(), 1u);
        EXPECT_EQ(f.handOvers[0].state, f.inGame);
        EXPECT_EQ(f.handOvers[0].session, session);
        EXPECT_EQ(f.handOvers[0].details.ticket, 2u);
        EXPECT_EQ(f.handOvers[0].details.characterName, L"Later");

        // The host no longer listens to the session the game now holds.
        session->OnDisconnected.Raise(0);
        EXPECT_EQ(f.stack.Names(), std::vector<std::wstring>{L"InGameState"});
        f.host->FrameMove(16, 16);
        EXPECT_EQ(f.handOvers.size(), 1u);
    }

    TEST(PreGameHost, AnUnreadableServerMessageReturnsToLoginWithItsTextInsteadOfEndingTheClient)
    {
        HostFixture f;
        Peers::LoginServer server;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        Sessions::LoginSession& session = *f.host->GetLoginSession();
        session.Connect(L"127.0.0.1", std::to_wstring(server.Port()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session.GetState() != Sessions::LoginSession::State::Secured && std::chrono::steady_clock::now() < deadline)
        {
            f.host->FrameMove(0, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(session.GetState(), Sessions::LoginSession::State::Secured);
        server.Send({0xEE}); // no login message has this id
        while (f.stack.Names().size() != 2 || f.stack.Names()[1] != L"LoginState")
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the broken message never surfaced";
            EXPECT_NO_THROW(f.host->FrameMove(0, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(session.GetState(), Sessions::LoginSession::State::NotConnected);
        f.host->FrameMove(0, 1);
        ASSERT_EQ(f.shown.size(), 1u);
        EXPECT_EQ(f.shown[0].rfind(L"> ", 0), 0u);
        EXPECT_GT(f.shown[0].size(), 2u) << "the failure's text follows the prefix";
    }
}

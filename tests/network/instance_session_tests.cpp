/*
 * Runs the client's instance session against a peer server in the same process and checks the
 * bytes it sends, the events it raises and the state it leaves behind. A test usually enters the
 * world first, then pushes hand-written server messages in with Deliver or calls a Send method,
 * and compares what Sent, the events list or a local trace has gathered. The fixture joins the
 * game data with a harness that supplies the session, server, world and simulated clock. Order
 * matters throughout: area message 10 comes before player message 12, and the hero object must
 * exist before message 12 names its id. Messages expected to throw or to end the connection go
 * through server.Send and Pump instead of Deliver.
 */
#include <bit>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "session_test_support.h"
#include "data/level_tables.h"
#include "data/monster_world_tables.h"
#include "data/realm_tables.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "instance_server.h"
#include "session/current_area_info.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "utility/log.h"
#include "world_test_support.h"

namespace
{
    using Peers::InstanceWriter;
    using Sessions::InstanceSession;
    using State = InstanceSession::State;
    using Bytes = std::vector<std::uint8_t>;

    using SessionTest::Address;
    using SessionTest::AreaHash;
    using SessionTest::RecordingLog;
    using SessionTest::TestKeyBlock;

    // The game data go first and last: the world of the harness and its objects need them.
    struct SessionData
    {
        explicit SessionData(const Data::Testing::DataFiles& files) : env(4, files)
        {
            // The types are registered while the data are built, before a test can ask MakeObject
            // for one of them by name. The doodad type needs no components, so its text is empty.
            env.AddType(SessionTest::DoodadType, L"");
            env.AddType(L"Metadata/Hero", L"BaseEvents { no_serialise = true }\nStats { }\nLife { }\nPlayer { }");
            env.AddType(L"Metadata/Npc", L"BaseEvents { no_serialise = true }\nNPC { }");
            env.AddType(L"Metadata/Portal", L"BaseEvents { no_serialise = true }\nPortal { }");
        }
        GameTest::WorldEnvironment env;
    };

    // Bases are built in the order listed and destroyed in reverse, so SessionData outlives the
    // Harness. Swapping the two would leave the world of the harness without its data at both ends
    // of the test.
    struct SessionFixture : ::testing::Test, SessionData, SessionTest::Harness
    {
        explicit SessionFixture(const Data::Testing::DataFiles& files = SessionTest::SessionDataFiles()) : SessionData(files) {}

        // Loads the type through the data environment and builds the object in the harness's
        // world, as if the server had already announced it. Tests need the id that this gives,
        // because messages refer to objects by id alone.
        Game::GameObject* MakeObject(const std::wstring& type)
        {
            return world.ConstructGameObject(env.env.Load(type));
        }

        // The usual start of a test. The ASSERT lines in the second helper leave just that helper
        // when they fail, so the test body would still go on, with hero possibly null.
        void EnterWorld()
        {
            Connect();
            EnterWorldWhenConnected();
        }

        // Needs a session that is already connected. Message 10 names the area by hash and carries
        // seed 42, which the crash report test relies on. Its last U16 is a count of stat pairs,
        // here none. The hero is made between the two messages because message 12 looks the local
        // player up by id.
        void EnterWorldWhenConnected()
        {
            Deliver(InstanceWriter(10).U32(AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0));
            hero = MakeObject(L"Metadata/Hero");
            ASSERT_NE(hero, nullptr);
            Deliver(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
            ASSERT_EQ(session->GetState(), State::InWorld);
            // Drops what entering the world made the session send, such as AreaReady, so that a
            // test's first call to Sent returns just its own messages.
            Sent();
        }

        // The local player. It stays null until EnterWorldWhenConnected, or a test that enters the
        // world by hand, sets it.
        Game::GameObject* hero = nullptr;
    };

    // Goes through the states by hand instead of calling EnterWorld, because the checks sit
    // between the steps: Connecting, Connected after the socket opens, and InWorld after message
    // 12.
    TEST_F(SessionFixture, HandshakeChoosesIPv4SendsEnterInstanceInClearThenEnciphersBothWays)
    {
        // The log has to exist before Start, since the line with the address is expected as soon
        // as Start returns.
        RecordingLog log;
        Start(server.Port());
        EXPECT_TRUE(log.Has(L"Connecting to instance server at 127.0.0.1:" + std::to_wstring(server.Port())));
        EXPECT_EQ(session->GetState(), State::Connecting);
        // Waits for the state to leave Connecting rather than to reach Connected, so a failed
        // connection ends the wait at once and shows up in the next assertion.
        ASSERT_TRUE(Pump([&] { return session->GetState() != State::Connecting; }));
        ASSERT_EQ(session->GetState(), State::Connected);

        // The peer reads EnterInstance without a cipher, then deciphers with IV 32-39 and enciphers
        // with IV 48-55: a message each way that both sides understand shows the layout.
        const auto enter = server.NextMessage();
        ASSERT_TRUE(enter);
        EXPECT_EQ(enter->bytes, Bytes(InstanceWriter(1).String(L"Hero").U32(0xCAFE0001)));

        // This is the first message that goes to the client in cipher. If either side had picked
        // the wrong part of the key block, the server would see garbage or the AreaReady reply
        // below would not match.
        Deliver(InstanceWriter(10).U32(AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(Bytes{1, 0, 0, 0}).U16(0).U16(0));
        EXPECT_FALSE(server.SawGarbage());
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(session->GetInstanceText(), L"inst");
        const std::uint32_t tileHash = world.GetTileMap().ComputeTileHash();
        EXPECT_TRUE(log.Has(L"Tile hash: " + std::to_wstring(tileHash)));
        const std::vector<std::wstring> doodads = log.Starting(L"Doodad hash: ");
        ASSERT_EQ(doodads.size(), 1u);
        // The prefix "Doodad hash: " is 13 characters long, so substr(13) leaves the decimal
        // number. The value is taken from the log because the test has no other source for it,
        // while the tile hash is computed again from the map.
        const auto doodadHash = static_cast<std::uint32_t>(std::stoul(doodads[0].substr(13)));
        EXPECT_EQ(sent[0].bytes, Bytes(InstanceWriter(41).U32(tileHash).U32(doodadHash))) << "AreaReady carries the hashes logged";
        EXPECT_EQ(session->GetPendingKeyBlock(), Network::KeyBlock{}) << "the key block is zeroed once installed";

        // The replicated-object receiver stands first now: a removal record of an unknown object is
        // taken (without it, id 0xF2 would fail the connection).
        Deliver(InstanceWriter(0xF2).U32(77));

        hero = MakeObject(L"Metadata/Hero");
        Deliver(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        EXPECT_EQ(session->GetState(), State::InWorld);
        EXPECT_EQ(events, (std::vector<std::string>{"entered"}));
        EXPECT_EQ(world.GetLocalPlayer(), hero);
    }

    TEST_F(SessionFixture, FailedConnectRaisesNothing)
    {
        std::uint16_t port = 0;
        {
            // Creates a server just to obtain a port number and destroys it at the end of the
            // scope. The port is then a real one on which nobody listens, so the connection is
            // refused.
            Peers::InstanceServer closed(TestKeyBlock());
            port = closed.Port();
        }
        Start(port);
        ASSERT_TRUE(Pump([&] { return session->GetState() != State::Connecting; }));
        EXPECT_EQ(session->GetState(), State::Disconnected);
        EXPECT_EQ(session->GetDisconnectText(), L"Failed to connect to instance");
        // One more update after the failure gives a postponed event the chance to appear. The
        // owner learns of a failed connection from the state and the text, not from an event.
        session->Update(clock, 16);
        EXPECT_TRUE(events.empty());
    }

    TEST_F(SessionFixture, KeepAlivesGo500msApartWhenAnsweredAnd2000WhenNot)
    {
        Connect();
        // Never before the world.
        for (int i = 0; i < 30; ++i)
        {
            // Thirty steps of 100 ms make 3000 ms, longer than both the 500 ms and the 2000 ms
            // interval. A keep-alive that did not wait for the world would have gone out by now.
            clock += 100;
            session->Update(clock, 100);
        }
        EXPECT_EQ(server.KeepAliveCount(), 0u);
        EnterWorldWhenConnected();

        // Moves the simulated clock in steps of 50 ms until the given time and notes each change
        // of the last keep-alive time as one send. The step divides both 500 and 2000, so the
        // distances come out exact. With answered set, it waits for the reply after each send, so
        // the next one falls under the short interval.
        auto sendTimes = [&](bool answered, std::uint64_t until) {
            std::vector<std::uint64_t> times;
            // Starting from the current value keeps the keep-alive sent before this call out of
            // the list.
            std::uint64_t last = session->GetLastKeepAliveTime();
            for (; clock < until; clock += 50)
            {
                session->Update(clock, 50);
                if (session->GetLastKeepAliveTime() != last)
                {
                    last = session->GetLastKeepAliveTime();
                    times.push_back(last);
                    if (answered)
                    {
                        EXPECT_TRUE(Pump([&] { return !session->IsKeepAliveOutstanding(); }));
                    }
                }
            }
            return times;
        };
        // The first goes at the first update in the world.
        ASSERT_TRUE(Pump([&] { return server.KeepAliveCount() == 1 && !session->IsKeepAliveOutstanding(); }));
        // At 500 ms apart, a window of 3000 ms has room for at least five sends, which gives the
        // loop below four or more distances to compare.
        std::vector<std::uint64_t> answered = sendTimes(true, clock + 3000);
        ASSERT_GE(answered.size(), 5u);
        for (std::size_t i = 1; i < answered.size(); ++i)
            EXPECT_EQ(answered[i] - answered[i - 1], 500u);

        server.SetAnswerKeepAlives(false);
        // The first silent send comes within 500 ms and the others follow at 2000 ms, for example
        // at 500, 2500, 4500, 6500 and 8500. A window of 9000 ms therefore holds more than the
        // four that are required.
        std::vector<std::uint64_t> silent = sendTimes(false, clock + 9000);
        ASSERT_GE(silent.size(), 4u);
        // The first waits 500 ms after the last answered one; the rest 2000 ms.
        for (std::size_t i = 1; i < silent.size(); ++i)
            EXPECT_EQ(silent[i] - silent[i - 1], 2000u);
        // The extra 1 is the keep-alive sent on entering the world, which neither list contains.
        // Comparing with the server's count proves that each noted time was a real message.
        ASSERT_TRUE(Pump([&] { return server.KeepAliveCount() == 1 + answered.size() + silent.size(); }));
    }

    // With the first update at time t, tab 1 goes out at once. Tab 2 is chosen and still held at
    // t+50, then replaced by tab 3, which is held at t+150 and t+199 and sent at t+200. Tab 2
    // never reaches the server.
    TEST_F(SessionFixture, StashSelectionsAreThrottledAndTheLastWins)
    {
        EnterWorld();
        session->SelectStashTab(1);
        session->Update(clock, 16);
        session->SelectStashTab(2);
        clock += 50;
        session->Update(clock, 50);
        session->SelectStashTab(3);
        clock += 100;
        session->Update(clock, 100);
        clock += 49;
        session->Update(clock, 49);
        // Message 35 has no fields and draws no reply here. Delivering it drives an exchange with
        // the server, so Sent sees whatever the updates before it have written.
        Deliver(InstanceWriter(35));
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, Bytes(InstanceWriter(86).U16(1)));
        clock += 1;  // 200 ms after the first
        session->Update(clock, 1);
        Deliver(InstanceWriter(35));
        sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, Bytes(InstanceWriter(86).U16(3)));
    }

    // Each row calls one Send method and gives the exact bytes expected. The rows share one
    // session and run in order, so state left by one row, such as the status text, is still there
    // for the later ones.
    TEST_F(SessionFixture, ClientMessagesEncodeAsTheirTable)
    {
        EnterWorld();
        using Op = std::function<void(InstanceSession&)>;
        // An empty bytes member means that the call must send nothing. Otherwise exactly one
        // message with these bytes is expected.
        struct Case
        {
            const char* name;
            Op op;
            Bytes bytes;
        };
        // The 29 bytes not listed are zero. The lambda of the report row copies the array, while
        // the expected bytes are written from this one.
        const std::array<std::uint8_t, 32> block{1, 2, 3};
        // Arguments within a row mostly differ, so that swapped fields are noticed:
        // SendPickUpItem(10, 20) must go out as 20 then 10, while SendStackItem(10, 20) keeps its
        // order. Message 44 serves five calls through its last two bytes: the first tells friends
        // (0) from ignored players (1), the second is 0 to add, 1 to remove and 2 to accept.
        const std::vector<Case> cases = {
            {"ChatItemLink", [](auto& s) { s.SendChatItemLink(1, 2, 3, 1); }, InstanceWriter(3).U32(1).U32(2).U32(3).U8(1)},
            {"CancelLogout", [](auto& s) { s.SendCancelLogout(); }, InstanceWriter(6).U8(1)},
            {"PickUpItem item first", [](auto& s) { s.SendPickUpItem(10, 20); }, InstanceWriter(17).U32(20).U32(10)},
            {"DropCursorItem", [](auto& s) { s.SendDropCursorItem(); }, InstanceWriter(18)},
            {"AllocatePassive", [](auto& s) { s.SendAllocatePassive(5); }, InstanceWriter(24).U32(5)},
            {"RefundPassive", [](auto& s) { s.SendRefundPassive(5); }, InstanceWriter(25).U32(5)},
            {"StackItem inventory first", [](auto& s) { s.SendStackItem(10, 20); }, InstanceWriter(28).U32(10).U32(20)},
            {"PlaceItem", [](auto& s) { s.SendPlaceCursorItem(10, 3, 4); }, InstanceWriter(19).U32(10).U32(3).U32(4)},
            {"UnsocketGem", [](auto& s) { s.SendUnsocketGem(10, 20, 5); }, InstanceWriter(20).U32(10).U32(20).U32(5)},
            {"SocketGem", [](auto& s) { s.SendSocketGem(10, 20, 5); }, InstanceWriter(21).U32(10).U32(20).U32(5)},
            {"PlaceHeldItem item first, offer byte last", [](auto& s) { s.SendPlaceOfferItem(20, 10, 3, 4, 2); },
             InstanceWriter(49).U32(20).U32(10).U32(3).U32(4).U8(2)},
            {"SocketHeldItem gem first, offer byte last", [](auto& s) { s.SendSocketOfferGem(30, 10, 20, 5, 2); },
             InstanceWriter(50).U32(30).U32(10).U32(20).U32(5).U8(2)},
            {"PlaceItemInTrade with byte cells", [](auto& s) { s.SendPlaceTradeItem(10, 20, 255, 255); },
             InstanceWriter(72).U32(10).U32(20).U8(255).U8(255)},
            {"MoveStashTab", [](auto& s) { s.SendReorderStashTab(2, 5); }, InstanceWriter(91).U16(2).U16(5)},
            {"SetStashTabColour", [](auto& s) { s.SendStashTabColour(2, 0xFF102030u); }, InstanceWriter(93).U16(2).U32(0xFF102030u)},
            {"CancelBuff", [](auto& s) { s.SendCancelBuff(9); }, InstanceWriter(29).U32(9)},
            {"WaypointTravel", [](auto& s) { s.SendWaypointTravel(1, 2, 1); }, InstanceWriter(31).U32(1).U32(2).U8(1)},
            {"SetSkillBarSlot", [](auto& s) { s.SendSetSkillBarSlot(2, 0x1234); }, InstanceWriter(32).U8(2).U16(0x1234)},
            {"Respawn", [](auto& s) { s.SendRespawn(); }, InstanceWriter(34)},
            {"UseItem inventory first", [](auto& s) { EXPECT_TRUE(s.SendUseItem(10, 20)); }, InstanceWriter(36).U32(10).U32(20)},
            {"UseFlask", [](auto& s) { s.SendUseFlask(3); }, InstanceWriter(37).U32(3)},
            {"UseItemOnItem", [](auto& s) { s.SendUseItemOnItem(1, 2, 3, 4); }, InstanceWriter(38).U32(1).U32(2).U32(3).U32(4)},
            {"SplitStack item, inventory, amount", [](auto& s) { s.SendSplitStack(10, 5, 20); }, InstanceWriter(40).U32(20).U32(10).U32(5)},
            {"AddFriend", [](auto& s) { s.SendAddFriend(L"a"); }, InstanceWriter(44).String(L"a").U8(0).U8(0)},
            {"RemoveFriend", [](auto& s) { s.SendRemoveFriend(L"a"); }, InstanceWriter(44).String(L"a").U8(0).U8(1)},
            {"AcceptFriend", [](auto& s) { s.SendAcceptFriend(L"a"); }, InstanceWriter(44).String(L"a").U8(0).U8(2)},
            {"Ignore", [](auto& s) { s.SendIgnore(L"a"); }, InstanceWriter(44).String(L"a").U8(1).U8(0)},
            {"NpcTalkChoice", [](auto& s) { s.SendNpcTalkChoice(2); }, InstanceWriter(45).U8(2)},
            {"EndInteraction", [](auto& s) { s.SendEndInteraction(); }, InstanceWriter(47)},
            {"PartyInvite", [](auto& s) { s.SendPartyInvite(L"b"); }, InstanceWriter(54).String(L"b")},
            {"PartyKick", [](auto& s) { s.SendPartyKick(L"b"); }, InstanceWriter(55).String(L"b")},
            {"JoinParty", [](auto& s) { s.SendJoinParty(7); }, InstanceWriter(56).U32(7)},
            {"LeaveParty", [](auto& s) { s.SendLeaveParty(7); }, InstanceWriter(57).U32(7)},
            {"PartyDescription", [](auto& s) { s.SendPartyDescription(L"d"); }, InstanceWriter(59).String(L"d")},
            {"PublicPartyRequest", [](auto& s) { s.SendPublicPartyRequest(8); }, InstanceWriter(60).U32(8)},
            {"RequestPublicPartyList", [](auto& s) { s.SendRequestPublicPartyList(); }, InstanceWriter(66)},
            {"ChooseInstance", [](auto& s) { s.SendChooseInstance(255); }, InstanceWriter(69).U8(255)},
            {"AcceptTradeRequest", [](auto& s) { s.SendAcceptTradeRequest(4); }, InstanceWriter(70).U32(4)},
            {"CancelTrade", [](auto& s) { s.SendCancelTrade(0); }, InstanceWriter(71).U32(0)},
            {"PickUpTradeItem", [](auto& s) { s.SendPickUpTradeItem(4); }, InstanceWriter(73).U32(4)},
            {"AcceptTrade", [](auto& s) { s.SendAcceptTrade(4); }, InstanceWriter(74).U32(4)},
            {"CancelTradeAccept", [](auto& s) { s.SendCancelTradeAccept(); }, InstanceWriter(75).U16(0)},
            {"TradeRequest", [](auto& s) { s.SendTradeRequest(4); }, InstanceWriter(78).U32(4)},
            {"Vote", [](auto& s) { s.SendVote(1); }, InstanceWriter(80).U8(1)},
            {"StatusMessage", [](auto& s) { s.SendStatusMessage(L"afk"); }, InstanceWriter(89).String(L"afk")},
            {"RenameStashTab", [](auto& s) { s.SendRenameStashTab(1, std::wstring(31, L'n')); }, InstanceWriter(92).U16(1).String(std::wstring(31, L'n'))},
            {"RenameStashTab of 32 characters sends nothing", [](auto& s) { s.SendRenameStashTab(1, std::wstring(32, L'n')); }, {}},
            {"ActivateMapDevice", [](auto& s) { s.SendActivateMapDevice(); }, InstanceWriter(95)},
            {"SwapWeaponSet from set 0", [](auto& s) { s.SendSwapWeaponSet(); }, InstanceWriter(96).U8(1)},
            {"MoveItemToStash tab first", [](auto& s) { s.SendMoveItemToStash(20, 2); }, InstanceWriter(99).U16(2).U32(20)},
            {"MoveItemFromStash tab first", [](auto& s) { s.SendMoveItemFromStash(20, 2); }, InstanceWriter(100).U16(2).U32(20)},
            {"JoinPvPMatch", [](auto& s) { s.SendJoinPvPMatch(3); }, InstanceWriter(106).U16(3)},
            {"LeavePvPQueue", [](auto& s) { s.SendLeavePvPQueue(); }, InstanceWriter(104)},
            {"AbuseReport", [block](auto& s) { s.SendReport(block, 2, L"t"); }, InstanceWriter(109).Raw(block).U8(2).String(L"t")},
            {"ReclaimCosmeticEffects inventory first", [](auto& s) { s.SendReclaimCosmeticEffects(10, 20); }, InstanceWriter(110).U32(10).U32(20)},
            {"ChatLine with 255 items", [](auto& s) { s.HandleChatCommand(L"x", std::vector<std::uint32_t>(255, 1)); },
             [] {
                 InstanceWriter w(4);
                 // The item count travels in one byte, so 255 is the largest list a chat message
                 // can carry. The row holds that limit, and the check after the loop goes one
                 // beyond it.
                 w.String(L"x").U8(255);
                 for (int i = 0; i < 255; ++i)
                     w.U32(1);
                 return w.bytes;
             }()},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            c.op(*session);
            // The exchange also runs for rows that expect nothing, so that a message sent by
            // mistake would have arrived before Sent is read.
            Deliver(InstanceWriter(35));
            const auto sent = Sent();
            if (c.bytes.empty())
            {
                EXPECT_TRUE(sent.empty());
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes, c.bytes);
        }
        try
        {
            // A count of 256 does not fit the byte and would wrap to 0, leaving 256 ids that the
            // server would read as something else. The call has to throw instead of sending a
            // shortened message.
            session->HandleChatCommand(L"x", std::vector<std::uint32_t>(256, 1));
            ADD_FAILURE() << "256 items were sent";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Unable to send more than 255 items in one chat message");
        }
        // The exception must come before anything is written. Bytes of a half-built message left
        // in the queue would go out ahead of the next one and shift everything after it.
        EXPECT_EQ(session->GetStream()->QueuedBytes(), 0u);
        // Left over from the StatusMessage row: sending a status also stores it in the session.
        EXPECT_EQ(session->GetStatusMessage(), L"afk");
        EXPECT_FALSE(server.SawGarbage());
    }

    TEST_F(SessionFixture, DisconnectMessageRaisesDisconnectedOnceWithItsCode)
    {
        EnterWorld();
        server.Send(InstanceWriter(15).U8(3));
        // Waits for an event other than "entered" rather than for the state, since the order of
        // the two is not what this test is about.
        ASSERT_TRUE(Pump([&] { return !events.empty() && events.back() != "entered"; }));
        // Further updates show that the event is raised once and not again in each update spent
        // disconnected.
        for (int i = 0; i < 5; ++i)
            session->Update(clock, 16);
        EXPECT_EQ(events, (std::vector<std::string>{"entered", "disconnected " + Utility::ToNarrowString(Data::GetBackendErrorText(3))}));
        EXPECT_EQ(session->GetState(), State::Disconnected);
        // A logout on a session that is already disconnected must neither send nor raise anything.
        // The events were compared before this call, so what counts here is that the server sees
        // the socket close.
        session->SendLogout();
        EXPECT_TRUE(server.WaitClosed()) << "nothing more goes out and the socket was shut down";
    }

    // The server closes its end without sending message 15, so the session has to supply a code of
    // its own. The 15 here is an argument to GetBackendErrorText and has nothing to do with the
    // message id 15 used in the test above.
    TEST_F(SessionFixture, DroppedConnectionRaisesDisconnectedWithCode15)
    {
        EnterWorld();
        server.CloseClient();
        ASSERT_TRUE(Pump([&] { return session->GetState() == State::Disconnected; }));
        for (int i = 0; i < 5; ++i)
            session->Update(clock, 16);
        EXPECT_EQ(events, (std::vector<std::string>{"entered", "disconnected " + Utility::ToNarrowString(Data::GetBackendErrorText(15))}));
    }

    TEST_F(SessionFixture, LogoutWithoutCountdownDisconnectsWithoutAnEvent)
    {
        EnterWorld();
        std::vector<std::uint32_t> countdowns;
        session->LogoutCountdownStarted.SubscribeFunctor([&](std::uint32_t seconds) { countdowns.push_back(seconds); });
        session->SendLogout();
        // The state changes inside the call, with no update in between. The owner asked for the
        // logout itself, so neither an event nor a countdown follows.
        EXPECT_EQ(session->GetState(), State::Disconnected);
        session->Update(clock, 16);
        EXPECT_EQ(events, (std::vector<std::string>{"entered"}));
        EXPECT_TRUE(countdowns.empty());
        // The logout message must still reach the server although the session already counts as
        // disconnected, so it has to be written before the socket goes. Message 6 carries 0 to log
        // out and 1 to cancel.
        const auto message = server.NextMessage();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->bytes, Bytes(InstanceWriter(6).U8(0)));
    }

    // A logout while the connection is still being made keeps the session disconnected: the
    // finished connection is closed without EnterInstance.
    TEST_F(SessionFixture, ALogoutWhileConnectingStaysDisconnected)
    {
        // No update runs between Start and the logout, so the connection attempt is certain to be
        // unfinished from the session's point of view.
        Start(server.Port());
        ASSERT_EQ(session->GetState(), State::Connecting);
        session->SendLogout();
        EXPECT_EQ(session->GetState(), State::Disconnected);
        // Updates have to go on for the session to notice the finished connection and close it. Up
        // to 400 rounds of 5 ms allow about two seconds and stop as soon as the server sees the
        // close.
        for (int i = 0; i < 400 && !server.WaitClosed(std::chrono::milliseconds(5)); ++i)
            session->Update(clock, 16);
        EXPECT_TRUE(server.WaitClosed(std::chrono::milliseconds(100))) << "the connection made meanwhile is closed";
        EXPECT_EQ(session->GetState(), State::Disconnected);
        // The server must not have received EnterInstance. Otherwise it would hold a player whose
        // client has already given up.
        EXPECT_FALSE(server.WaitEnteredInstance(std::chrono::milliseconds(50)));
        EXPECT_TRUE(events.empty());
    }

    // A logout made by a subscriber during an update is announced at the end of that update; one
    // the owner makes itself is not.
    TEST_F(SessionFixture, ALogoutFromASubscriberDuringAnUpdateRaisesDisconnectedOnce)
    {
        EnterWorld();
        // Message 35 raises PlayerDiedReceived, so the logout runs inside the session's own
        // handling of a message. The session must stay usable until that handler returns.
        session->PlayerDiedReceived.SubscribeFunctor([this] { session->SendLogout(); });
        server.Send(InstanceWriter(35));
        ASSERT_TRUE(Pump([&] { return session->GetState() == State::Disconnected; }));
        for (int i = 0; i < 3; ++i)
            session->Update(clock, 16);
        // The text after "disconnected " is empty because a logout has no error code. The three
        // updates before this line show that the event does not come again.
        EXPECT_EQ(events, (std::vector<std::string>{"entered", "disconnected "}));
    }

    // The crash report names the area the server last entered, with its seed.
    TEST_F(SessionFixture, EnteringAnAreaKeepsItsIdAndSeedForTheCrashReport)
    {
        // The area info is static and outlives a single test, so it is cleared first. Without
        // this, values left by an earlier test could make the checks pass.
        Client::CurrentAreaInfo::Set(L"", 0);
        EnterWorld();
        const auto row = Data::GetWorldAreasRow(0, Data::GetWorldAreasTable());
        EXPECT_EQ(Client::CurrentAreaInfo::GetAreaId(), std::wstring(row.Get<Data::WorldAreas_Row>()->Id()));
        EXPECT_EQ(Client::CurrentAreaInfo::GetSeed(), 42u);
    }

    // Messages 10, 16 and 112 each carry an area hash that no row matches. The hash goes to the
    // log in decimal (0xBAD is 2989), while the exception text leaves it out. All three cases use
    // one session, so a message that failed must not be handled again before the next.
    TEST_F(SessionFixture, UnknownAreaHashesFailWithTheirTexts)
    {
        EnterWorld();
        struct Case
        {
            Bytes bytes;
            std::wstring log;
            const char* error;
        };
        const Case cases[] = {
            {InstanceWriter(10).U32(0xBAD).String(L"").U32(0).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0),
             L"Instance sent world area that does not exist with hash: 2989", "Instance sent world area that does not exist"},
            {InstanceWriter(16).U32(1).U32(2).U32(0xBAD).U8(0).Raw(std::array<std::uint8_t, 64>{}),
             L"Server sent area hash for area that doesn't exist: 2989", "Server sent area hash for area that doesn't exist"},
            {InstanceWriter(112).U32(0xBAD), L"Instance sent change area notification that does not exist with hash: 2989",
             "Instance sent change area notification that does not exist"},
        };
        for (const Case& c : cases)
        {
            RecordingLog log;
            server.Send(c.bytes);
            try
            {
                // The condition is never true, so the wait ends early just by the exception that
                // leaves the session's update. If Pump returns normally, the expected failure did
                // not happen.
                Pump([] { return false; });
                ADD_FAILURE() << c.error;
            }
            catch (const std::exception& error)
            {
                EXPECT_STREQ(error.what(), c.error);
            }
            EXPECT_TRUE(log.Has(c.log));
        }
    }

    // Message 16 leads the client to another instance. The session does not connect there by
    // itself in this test; it passes the details to subscribers.
    TEST_F(SessionFixture, InstanceTransferCarriesTheNewDetails)
    {
        EnterWorld();
        std::vector<Sessions::InstanceDetails> transfers;
        session->InstanceTransfer.SubscribeFunctor([&](const Sessions::InstanceDetails& d) { transfers.push_back(d); });
        std::array<std::uint8_t, 64> key{};
        // Marking the last of the 64 bytes shows that the whole key was read and that the address
        // list before it, one entry as the U8(1) says, was measured correctly. An error in the
        // address length would move the 0x5A.
        key[63] = 0x5A;
        Deliver(InstanceWriter(16).U32(77).U32(0).U32(AreaHash(1)).U8(1).Raw(Peers::IPv4Address({10, 0, 0, 1}, 20)).Raw(key));
        ASSERT_EQ(transfers.size(), 1u);
        EXPECT_EQ(transfers[0].ticket, 77u);
        EXPECT_EQ(transfers[0].area, Data::GetWorldAreasRow(1, Data::GetWorldAreasTable()));
        EXPECT_EQ(transfers[0].keyBlock[63], 0x5A);
        ASSERT_EQ(transfers[0].addresses.size(), 1u);
        EXPECT_EQ(transfers[0].addresses[0].Port(), 20);
    }

    // Message 46 holds an object id and a byte that chooses the talk. A known object starts a
    // talk, id 0 ends it, and an id the world does not know is answered with message 47 so that
    // the server does not wait on a talk the client cannot show.
    TEST_F(SessionFixture, NpcTalkEndsStartsOrIsAnsweredWithEndInteraction)
    {
        EnterWorld();
        std::vector<std::string> talks;
        session->NpcTalkStarted.SubscribeFunctor([&](Game::GameObject& object, const Data::RowReference& row) {
            talks.push_back("started " + std::to_string(object.GetId()) + (row ? " row" : " none"));
        });
        session->NpcTalkEnded.SubscribeFunctor([&] { talks.push_back("ended"); });
        Game::GameObject* npc = MakeObject(L"Metadata/Npc");
        // With 255 as the choice, the talk still starts, but the row reference handed to
        // subscribers is empty, which the trace shows as "none".
        Deliver(InstanceWriter(46).U32(npc->GetId()).U8(255));
        Deliver(InstanceWriter(46).U32(0).U8(0));
        // Starting and ending a talk send nothing. Checking this here ensures that the single
        // message found below belongs to the unknown object.
        EXPECT_TRUE(Sent().empty());
        Deliver(InstanceWriter(46).U32(12345).U8(0));
        EXPECT_EQ(talks, (std::vector<std::string>{"started " + std::to_string(npc->GetId()) + " none", "ended"}));
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, Bytes(InstanceWriter(47)));
    }

    TEST_F(SessionFixture, OpenPanelCodesAndWorldTextTimers)
    {
        EnterWorld();
        std::vector<std::string> panels;
        session->WorldPanelRequested.SubscribeFunctor([&] { panels.push_back("world"); });
        session->StashPanelRequested.SubscribeFunctor([&] { panels.push_back("stash"); });
        session->PanelRequested2.SubscribeFunctor([&] { panels.push_back("2"); });
        session->SocialPanelRequested.SubscribeFunctor([&] { panels.push_back("social"); });
        session->MapDevicePanelRequested.SubscribeFunctor([&] { panels.push_back("map"); });
        // Six codes go in and five panels come out, in the order of the codes. One code therefore
        // raises none of these events, and it must not fail the connection either.
        for (std::uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u})
            Deliver(InstanceWriter(39).U32(code));
        EXPECT_EQ(panels, (std::vector<std::string>{"world", "stash", "2", "social", "map"}));

        events.clear();
        // A text with delay 0 becomes a chat line inside Raise, without waiting for an update. The
        // one with 1500 ms is kept by the session.
        world.TextEvent.Raise(L"now", L"npc", 0);
        world.TextEvent.Raise(L"later", L"npc", 1500);
        EXPECT_EQ(events, (std::vector<std::string>{"chat [] now 18"}));
        // The clock argument stays the same in both updates, so the timer counts the elapsed
        // milliseconds it is given: 1500 - 1000 leaves 500, and the next update of 500 brings it
        // to exactly zero.
        session->Update(clock, 1000);
        EXPECT_EQ(events.size(), 1u);
        session->Update(clock, 500);  // remaining equals elapsed: runs now
        EXPECT_EQ(events, (std::vector<std::string>{"chat [] now 18", "chat [] later 18"}));
    }

    // Runs typed lines through the command parser. A line that is not a command goes out as chat.
    // Among commands, /friend, /unfriend, /accept, /kick and /party_description send their own
    // message and then the line as chat too, while /ignore, /status, /invite and /leave send just
    // their own.
    TEST_F(SessionFixture, ChatCommands)
    {
        EnterWorld();
        // A second player in the area gives the /trade cases a list that is not empty, so "Player
        // not found" comes from comparing names and not from having nobody to compare.
        ASSERT_NE(MakeObject(L"Metadata/Hero"), nullptr);
        ASSERT_EQ(session->GetOtherPlayers().size(), 1u);
        // The sent member lists whole messages in the order they must leave. The shown member
        // lists the events, here chat lines displayed locally without the server.
        struct Case
        {
            std::wstring line;
            std::vector<Bytes> sent;
            std::vector<std::string> shown;
        };
        auto chat = [](const std::wstring& line) { return Bytes(InstanceWriter(4).String(line).U8(0)); };
        // The edge cases show how names are matched. "/squelchBob" lacks the space and is plain
        // chat, but "/debugging" still counts as a bug report because its beginning matches. An
        // empty name after /invite or /kick sends nothing, as does /leave with text that is not a
        // number, whereas "/status " sends an empty status and so clears it.
        const std::vector<Case> cases = {
            {L"hello", {chat(L"hello")}, {}},
            {L"", {chat(L"")}, {}},
            {L"/friend Bob", {InstanceWriter(44).String(L"Bob").U8(0).U8(0), chat(L"/friend Bob")}, {}},
            {L"/ignore Bob", {InstanceWriter(44).String(L"Bob").U8(1).U8(0)}, {}},
            {L"/squelchBob", {chat(L"/squelchBob")}, {}},
            {L"/unsquelch Bob", {InstanceWriter(44).String(L"Bob").U8(1).U8(1)}, {}},
            {L"/unfriend Bob", {InstanceWriter(44).String(L"Bob").U8(0).U8(1), chat(L"/unfriend Bob")}, {}},
            {L"/accept Bob", {InstanceWriter(44).String(L"Bob").U8(0).U8(2), chat(L"/accept Bob")}, {}},
            {L"/status ", {InstanceWriter(89).String(L"")}, {}},
            {L"/invite ", {}, {}},
            {L"/invite Bob", {InstanceWriter(54).String(L"Bob")}, {}},
            {L"/leave 12", {InstanceWriter(57).U32(12)}, {}},
            {L"/leave x", {}, {}},
            {L"/kick ", {}, {}},
            {L"/kick Bob", {InstanceWriter(55).String(L"Bob"), chat(L"/kick Bob")}, {}},
            {L"/party_description", {}, {}},
            {L"/party_description Come", {InstanceWriter(59).String(L"Come"), chat(L"/party_description Come")}, {}},
            {L"/trade", {}, {}},
            {L"/trade Nobody", {}, {"chat [] Player not found in this area. 2"}},
            {L"/trade  extra", {}, {"chat [] Player not found in this area. 2"}},
            {L"/oos", {chat(L"/oos")}, {}},
            {L"/bug", {chat(L"/bug")}, {"chat [] Submitting bug report. Please take a screenshot (F8) and post in our bug report forum. 2"}},
            {L"/debugging", {chat(L"/debugging")}, {"chat [] Submitting bug report. Please take a screenshot (F8) and post in our bug report forum. 2"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.line));
            // Removes the lines of the previous case, and "entered" before the first one, so that
            // shown can be compared with the full list.
            events.clear();
            session->SendChatCommandLine(c.line);
            Deliver(InstanceWriter(35));
            std::vector<Bytes> sent;
            for (const auto& message : Sent())
                sent.push_back(message.bytes);
            EXPECT_EQ(sent, c.sent);
            EXPECT_EQ(events, c.shown);
        }
    }

    TEST_F(SessionFixture, BugReportKeyComesFromSubscribers)
    {
        EnterWorld();
        // The subscriber receives the key name by reference and overwrites it. With no subscriber
        // the text says F8, as the cases above show.
        session->BugReportKeyRequested.SubscribeFunctor([](std::wstring& key) { key = L"F12"; });
        events.clear();
        session->SendChatCommandLine(L"/debug");
        EXPECT_EQ(events, (std::vector<std::string>{"chat [] Submitting bug report. Please take a screenshot (F12) and post in our bug report forum. 2"}));
    }

    // Follows one player through message 61 (online, then offline) and message 62 (removed), then
    // one entry of the social list through message 88. The trace at the end fixes both the order
    // of the events and the old record handed to subscribers.
    TEST_F(SessionFixture, PlayerMapAndFriendsList)
    {
        EnterWorld();
        std::vector<std::string> trace;
        session->PlayerInfoChanged.SubscribeFunctor([&](const Sessions::PlayerInfo& now, const Sessions::PlayerInfo& before) {
            trace.push_back("changed " + Utility::ToNarrowString(now.accountName) + " was '" + Utility::ToNarrowString(before.characterName) + "'");
        });
        session->PlayerRemoved.SubscribeFunctor([&](const Sessions::PlayerInfo& info) { trace.push_back("removed " + Utility::ToNarrowString(info.accountName)); });
        session->SocialListEntryChanged.SubscribeFunctor([&](const std::wstring& name, std::uint8_t f, std::uint8_t s) {
            trace.push_back("entry " + Utility::ToNarrowString(name) + " " + std::to_string(f) + std::to_string(s));
        });
        session->SocialListEntryRemoved.SubscribeFunctor([&](const std::wstring& name) { trace.push_back("entry removed " + Utility::ToNarrowString(name)); });

        // After the two strings comes the online byte. With 1, the character name, level 12, class
        // 2, area 3 and the hardcore byte follow. With 0 the message ends there, and reading on
        // would run into the next message.
        Deliver(InstanceWriter(61).String(L"Ann").String(L"").U8(1).String(L"Annie").U32(12).U8(2).U32(3).U8(1));
        const Sessions::PlayerInfo* online = session->FindPlayer(L"Ann");
        ASSERT_NE(online, nullptr);
        EXPECT_EQ(std::tuple(online->level, online->classId, online->worldAreaIndex, online->isHardcore), std::tuple(12u, 2, 3u, 1));
        EXPECT_EQ(session->FindPlayerByCharacterName(L"ANNIE"), online);
        // Offline: whatever the server held before, no level, no class, no area, not hardcore.
        Deliver(InstanceWriter(61).String(L"Ann").String(L"").U8(0));
        // Removing a player who is not in the map raises no event: the final trace holds "removed
        // Ann" alone.
        Deliver(InstanceWriter(62).String(L"Nobody"));
        const Sessions::PlayerInfo* offline = session->FindPlayerByAccountName(L"aNN");
        ASSERT_NE(offline, nullptr);
        EXPECT_EQ(offline->accountName, L"Ann");
        EXPECT_EQ(std::tuple(offline->level, offline->classId, offline->worldAreaIndex, offline->isHardcore), std::tuple(0u, 7, 0xFFFFFFFFu, 0));
        // Going offline also clears the character name, so the lookup that found "ANNIE" before
        // finds nothing now. The lookup by account ignores case as well but needs the whole name,
        // so "An" does not match "Ann".
        EXPECT_EQ(session->FindPlayerByCharacterName(L"Annie"), nullptr);
        EXPECT_EQ(session->FindPlayerByAccountName(L"An"), nullptr);
        ASSERT_NE(session->FindAccountName(L"aNN"), nullptr);
        EXPECT_EQ(*session->FindAccountName(L"aNN"), L"Ann");
        Deliver(InstanceWriter(62).String(L"Ann"));
        EXPECT_EQ(session->FindPlayer(L"Ann"), nullptr);

        // The first byte decides. The value 3 has both low bits set and gives the entry its two
        // flags, traced as "11". The value 4 has neither of them, which takes Bob off the list.
        Deliver(InstanceWriter(88).Raw(Bytes{3, 0, 0, 0}).String(L"Bob"));
        Deliver(InstanceWriter(88).Raw(Bytes{4, 0, 0, 0}).String(L"Bob"));
        EXPECT_TRUE(session->GetFriends().empty());
        EXPECT_EQ(trace, (std::vector<std::string>{"changed Ann was ''", "changed Ann was 'Annie'", "removed Ann", "entry Bob 11", "entry removed Bob"}));
    }

    TEST_F(SessionFixture, FriendsAreOrderedByUtf16UnitsAndTheInitialMessageCarriesTheModeratorFlag)
    {
        // Enters the world by hand, because the helper always sends 0 as the last byte of message
        // 12 and this test needs 1.
        Connect();
        EXPECT_FALSE(session->IsModerator());
        Deliver(InstanceWriter(10).U32(AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0));
        hero = MakeObject(L"Metadata/Hero");
        ASSERT_NE(hero, nullptr);
        // The last byte of the initial message.
        Deliver(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(1));
        EXPECT_TRUE(session->IsModerator());

        // U+10400 is the surrogate pair D801 DC00 on the wire, below U+FF21 unit by unit, though
        // above it as a code point.
        for (const wchar_t* name : {L"\uFF21", L"\U00010400", L"b", L"B"})
            Deliver(InstanceWriter(88).Raw(Bytes{1, 0, 0, 0}).String(name));
        // Reading the container in its own order shows how it sorts. "B" (0x42) comes before "b"
        // (0x62), so case counts here, unlike in the player lookups. Where wchar_t is 32 bits
        // wide, a plain comparison of the strings would put U+FF21 before U+10400, so the session
        // has to compare by UTF-16 units.
        std::vector<std::wstring> order;
        for (const auto& [name, flags] : session->GetFriends())
            order.push_back(name);
        EXPECT_EQ(order, (std::vector<std::wstring>{L"B", L"b", L"\U00010400", L"\uFF21"}));
    }

    // Subscribers write to one trace, which is compared and cleared after each step, so the tests
    // fix the order between different events as well as their number.
    TEST_F(SessionFixture, PartyStateMachineRaisesItsEventsInOrder)
    {
        EnterWorld();
        std::vector<std::string> trace;
        session->PartyChanged.SubscribeFunctor([&](InstanceSession&) { trace.push_back("changed"); });
        session->PartyListChanged.SubscribeFunctor([&](InstanceSession&) { trace.push_back("list"); });
        session->PartyJoined.SubscribeFunctor([&](InstanceSession&) { trace.push_back("joined"); });
        session->PartyLeft.SubscribeFunctor([&](InstanceSession&) { trace.push_back("left"); });
        session->PartyInvitationReceived.SubscribeFunctor([&](const Sessions::PartyInfo& p) { trace.push_back("invited " + std::to_string(p.partyId)); });
        session->PartyMemberChanged.SubscribeFunctor([&](const Sessions::PlayerInfo* p) {
            trace.push_back("member " + (p != nullptr ? Utility::ToNarrowString(p->accountName) : std::string("?")));
        });
        session->PublicPartyRequestAnswered.SubscribeFunctor([&](const Sessions::PartyInfo& p) { trace.push_back("answered " + std::to_string(p.partyId)); });
        session->PublicPartyRequestEnded.SubscribeFunctor([&] { trace.push_back("ended"); });

        // The accounts must be known before the party messages, because a member's event carries a
        // pointer to the player record. Without a record the trace would show "?" instead of a
        // name.
        for (const wchar_t* account : {L"Lead", L"Me"})
            Deliver(InstanceWriter(61).String(account).String(L"").U8(0));
        // Builds message 63 for a party of two. The parameter me is the position of the local
        // player in the member list, so 1 means the second entry, and 255 means not a member. A
        // member state of 0 stands for invited, 1 for joined and 2 for leader.
        auto party = [](std::uint32_t id, std::uint8_t me, std::uint8_t leadState, std::uint8_t myState) {
            return Bytes(InstanceWriter(63).U32(id).String(L"text").U8(me).U8(2).String(L"Lead").U8(leadState).String(L"Me").U8(myState));
        };
        // Invited twice: one invitation event, the list changes each time.
        Deliver(party(5, 1, 2, 0));
        // The party is already in the list of invitations, so the player is not told again. The
        // list event still comes, since the contents may have changed.
        Deliver(party(5, 1, 2, 0));
        EXPECT_EQ(trace, (std::vector<std::string>{"invited 5", "list", "list"}));
        trace.clear();
        // Joined: the invitation goes, the party becomes the current one.
        Deliver(party(5, 1, 2, 1));
        EXPECT_EQ(trace, (std::vector<std::string>{"joined", "list", "changed"}));
        EXPECT_EQ(session->GetCurrentParty().leader, L"Lead");
        trace.clear();
        // I become the leader: only my role changed.
        Deliver(party(5, 1, 1, 2));
        EXPECT_EQ(trace, (std::vector<std::string>{"member Lead", "member Me", "changed"}));
        trace.clear();
        // An identical message changes no member, so the member events are absent and the general
        // "changed" remains.
        Deliver(party(5, 1, 1, 2));
        EXPECT_EQ(trace, (std::vector<std::string>{"changed"}));
        trace.clear();
        // Not a member (255): it only answers a pending public-party request.
        session->SendPublicPartyRequest(9);
        // The id matches the pending request for party 9, so the details are passed on as an
        // answer and the current party 5 stays as it is. Of the two messages 65 that follow, the
        // one for party 8 is ignored and the one for 9 ends the request and resets it to 0.
        Deliver(party(9, 255, 2, 1));
        Deliver(InstanceWriter(65).U32(8));
        Deliver(InstanceWriter(65).U32(9));
        EXPECT_EQ(session->GetPublicPartyRequest(), 0u);
        // Message 64 removes party 5, the current one. The trace shows "changed", then "left",
        // then "list", and the current party falls back to id 0 with role 3, the value for being
        // in no party.
        Deliver(InstanceWriter(64).U32(5));
        EXPECT_EQ(trace, (std::vector<std::string>{"answered 9", "ended", "changed", "left", "list"}));
        EXPECT_EQ(session->GetCurrentParty().partyId, 0u);
        EXPECT_EQ(session->GetCurrentParty().role, 3);
    }

    TEST_F(SessionFixture, AreaListsFollowTheRegistryAndTheParty)
    {
        EnterWorld();
        EXPECT_TRUE(session->GetOtherPlayers().empty()) << "the local player is never listed";
        Game::GameObject* other = MakeObject(L"Metadata/Hero");
        Game::GameObject* npc = MakeObject(L"Metadata/Npc");
        ASSERT_EQ(session->GetOtherPlayers().size(), 1u);
        EXPECT_EQ(session->GetMarkedNpcs().size(), 1u);
        auto* npcComponent = npc->GetComponent<Game::Components::NPC>("NPC");
        // Writing the field tells nobody, so the test raises the component's event itself. The
        // session takes the NPC off its list in response to that event.
        npcComponent->marker = 0;
        npcComponent->MarkerChangedEvent.Raise(*npcComponent);
        EXPECT_TRUE(session->GetMarkedNpcs().empty());
        // Destroying the object removes it from the list at once, with no update in between. A
        // list that kept the pointer any longer would point to a destroyed object.
        other->Destroy();
        EXPECT_TRUE(session->GetOtherPlayers().empty());
    }

    TEST_F(SessionFixture, PortalListDiffRaisesNoEventForARepeatedList)
    {
        EnterWorld();
        std::vector<std::uint32_t> changed;
        world.PortalChangedEvent.SubscribeFunctor([&](Game::GameObject& object) { changed.push_back(object.GetId()); });
        // Message 53 holds a count and, for each portal, an object id, an area row and a name. The
        // ids 900 and 3 belong to no portal object in this world, and the targets are stored all
        // the same so that they can be found by id.
        auto list = InstanceWriter(53).U8(2).U32(900).U32(1).String(L"B").U32(3).U32(2).String(L"A");
        Deliver(list);
        Deliver(list);
        EXPECT_TRUE(changed.empty()) << "no listed object is known";
        EXPECT_EQ(world.FindPortalTarget(3).areaName, L"A");
        // An id missing from the list yields a default target, with 0xFFFFFFFF as its area index
        // and no name, so callers can tell it from area row 0.
        EXPECT_EQ(world.FindPortalTarget(4).areaIndex, 0xFFFFFFFFu);
        EXPECT_EQ(world.FindPortalTarget(4).areaName, L"");
    }

    TEST_F(SessionFixture, PortalListDiffTargetsKnownPortalsInSortedOrder)
    {
        EnterWorld();
        Game::GameObject* a = MakeObject(L"Metadata/Portal");
        Game::GameObject* b = MakeObject(L"Metadata/Portal");
        // The expected order of events rests on a having the smaller id, so the test stops here if
        // ids are ever given out differently.
        ASSERT_LT(a->GetId(), b->GetId());
        EXPECT_EQ(session->GetPortals().size(), 2u);
        std::vector<std::uint32_t> changed;
        world.PortalChangedEvent.SubscribeFunctor([&](Game::GameObject& object) { changed.push_back(object.GetId()); });
        auto portal = [](Game::GameObject* object) { return object->GetComponent<Game::Components::ClientPortal>("Portal"); };

        // Sent out of order, raised in the order of the sorted records.
        const Bytes both = InstanceWriter(53).U8(2).U32(b->GetId()).U32(1).String(L"B").U32(a->GetId()).U32(0).String(L"A");
        Deliver(both);
        EXPECT_EQ(changed, (std::vector<std::uint32_t>{a->GetId(), b->GetId()}));
        EXPECT_EQ(portal(b)->GetTarget(), Data::GetWorldAreasRow(1, Data::GetWorldAreasTable()));
        Deliver(both);
        EXPECT_EQ(changed.size(), 2u) << "a repeated list changes nothing";

        // a's area changed (removed and new), b left the list.
        Deliver(InstanceWriter(53).U8(1).U32(a->GetId()).U32(1).String(L"A"));
        // Just one event is added, for a, whose area went from row 0 to row 1. The portal b loses
        // its target, as the next line checks, but no event is raised for it.
        EXPECT_EQ(changed, (std::vector<std::uint32_t>{a->GetId(), b->GetId(), a->GetId()}));
        EXPECT_FALSE(portal(b)->GetTarget());
        EXPECT_EQ(portal(a)->GetTarget(), Data::GetWorldAreasRow(1, Data::GetWorldAreasTable()));
        EXPECT_EQ(world.FindPortalTarget(a->GetId()).areaName, L"A");
    }

    TEST_F(SessionFixture, ServerEventsCarryTheirFields)
    {
        EnterWorld();
        std::vector<std::string> trace;
        session->WeaponSetChanged.SubscribeFunctor([&](std::uint8_t set) { trace.push_back("weapon " + std::to_string(set)); });
        session->StashTabChanged.SubscribeFunctor([&](std::uint16_t tab) { trace.push_back("tab " + std::to_string(tab)); });
        // Frame times equal to Marker are left out, because the harness uses that value for its
        // own messages. Without the filter they would appear in the trace between the real events.
        session->ServerFrameTimeReceived.SubscribeFunctor([&](std::uint16_t ms) {
            if (ms != Marker)
                trace.push_back("frame " + std::to_string(ms));
        });
        world.EnvironmentChangedEvent.SubscribeFunctor([&](std::uint32_t row) { trace.push_back("environment " + std::to_string(row)); });
        session->SkillBarReceived.SubscribeFunctor([&](const std::array<std::uint8_t, 6>& a, const std::array<std::uint8_t, 10>&) {
            trace.push_back("skills " + std::to_string(a[0]));
        });
        Deliver(InstanceWriter(97).U8(1));
        // Two swaps in a row both ask for set 0, because the session computes the request from the
        // set the server last reported, which is still 1. It does not change the set itself when
        // it asks.
        session->SendSwapWeaponSet();
        session->SendSwapWeaponSet();
        Deliver(InstanceWriter(87).U16(0).U32(5));  // no tabs: ignored
        Deliver(InstanceWriter(111).U16(33));
        Deliver(InstanceWriter(98).U32(0xFFFFFFFF));
        Deliver(InstanceWriter(33).Raw(std::array<std::uint8_t, 6>{9}).Raw(std::array<std::uint8_t, 10>{}));
        // After the object id come the position (1, 2), the duration and the rotation as raw float
        // bits, the environment row and the fade flag. 0x3F800000 is 1.0f, hence the one second
        // checked below.
        Deliver(InstanceWriter(90).U32(hero->GetId()).U32(1).U32(2).U32(0x3F800000).U32(3).U32(4).U8(1));
        // Messages 2 and 116 must be accepted without failing the connection. They add nothing to
        // the trace, which is compared in full below.
        Deliver(InstanceWriter(2).U32(1).String(L"x"));
        Deliver(InstanceWriter(116).U8(0));
        EXPECT_EQ(trace, (std::vector<std::string>{"weapon 1", "frame 33", "environment 4294967295", "skills 9"}));
        EXPECT_EQ(session->GetSkillBar()[0], 9);
        ASSERT_EQ(world.GetRelocations().size(), 1u);
        const auto& relocation = world.GetRelocations()[0];
        EXPECT_EQ(relocation.seconds, 1.0f);
        EXPECT_EQ(relocation.position, (Utility::Point{1, 2}));
        EXPECT_EQ(relocation.rotation, std::bit_cast<float>(3u)) << "the rotation travels as the bits of a float";
        EXPECT_EQ(relocation.environmentIndex, 4);
        EXPECT_TRUE(relocation.fade);
        std::vector<Bytes> swaps;
        for (const auto& message : Sent())
            swaps.push_back(message.bytes);
        EXPECT_EQ(swaps, (std::vector<Bytes>{InstanceWriter(96).U8(0), InstanceWriter(96).U8(0)})) << "the set only changes by message";
    }

    // The second argument of Deliver makes the message arrive in pieces. One message has a fixed
    // length, the other has strings and fields that follow only when the player is online. An
    // incomplete message must have no effect until the rest is there: handling it early would show
    // up as a second frame entry, and 0x1234 reads as 4660.
    TEST_F(SessionFixture, EveryMessageSplitAtEveryByteIsHandledOnce)
    {
        EnterWorld();
        std::vector<std::string> trace;
        session->ServerFrameTimeReceived.SubscribeFunctor([&](std::uint16_t ms) {
            if (ms != Marker)
                trace.push_back("frame " + std::to_string(ms));
        });
        Deliver(InstanceWriter(111).U16(0x1234), true);
        Deliver(InstanceWriter(61).String(L"Ann").String(L"s").U8(1).String(L"Annie").U32(1).U8(2).U32(3).U8(4), true);
        EXPECT_EQ(trace, (std::vector<std::string>{"frame 4660"}));
        EXPECT_NE(session->FindPlayer(L"Ann"), nullptr);
    }
}

namespace
{
    using Peers::InstanceWriter;
    using SessionTest::AreaHash;
    using SessionTest::RecordingLog;
    using Bytes = std::vector<std::uint8_t>;

    // Builds message 10 for a given area row and seed, with no stat pairs. The row is turned into
    // the hash that the session looks up.
    Bytes EnterArea(std::uint32_t areaRow, std::uint32_t seed)
    {
        return InstanceWriter(10).U32(AreaHash(areaRow)).String(L"inst").U32(seed).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0);
    }

    // The first area of the session data leads to the sample dungeon graph. The tile hashes are
    // those the terrain suite pins for the same file and seeds; the doodad hashes are our own
    // snapshots (the terrain suite's map files no doodad objects, this world's map does, and a
    // filed doodad moves the ones placed after it).
    TEST_F(SessionFixture, EnterAreaGeneratesTheTerrainLogsItsHashesThenSendsAreaReady)
    {
        // Stays connected without entering the world, since message 10 alone starts the generation
        // and may come several times in this state.
        Connect();
        struct Case
        {
            std::uint32_t seed;
            std::uint32_t tileHash;
            std::uint32_t doodadHash;
        };
        // Seed 1 comes back after seed 2 and must give the same hashes as the first time. That
        // shows that the result depends on the seed and not on what an earlier generation left
        // behind.
        for (const Case& c : {Case{1, 1046713892u, 3200986365u}, Case{2, 2053511614u, 233926027u}, Case{1, 1046713892u, 3200986365u}})
        {
            SCOPED_TRACE(c.seed);
            // A new log for each round, so that the comparisons below find a single hash line and
            // not those of earlier seeds.
            RecordingLog log;
            Deliver(EnterArea(0, c.seed));
            EXPECT_EQ(log.Starting(L"Tile hash: "), (std::vector<std::wstring>{L"Tile hash: " + std::to_wstring(c.tileHash)}));
            EXPECT_EQ(log.Starting(L"Doodad hash: "), (std::vector<std::wstring>{L"Doodad hash: " + std::to_wstring(c.doodadHash)}));
            EXPECT_EQ(world.GetTileMap().ComputeTileHash(), c.tileHash);
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes, Bytes(InstanceWriter(41).U32(c.tileHash).U32(c.doodadHash))) << "AreaReady carries the hashes logged";
        }
        EXPECT_EQ(world.GetArea()->id, L"1_1_1");

        // The area's stats 1041 (size increase) and 1042 (labyrinth) reach the generator.
        RecordingLog log;
        // The last U16 of the fixed part is now 2, the number of pairs that follow, each made of a
        // U16 stat id and a U32 value: 1041 with 21 and 1042 with 1. The 21 appears again in the
        // log as "21% larger".
        Deliver(InstanceWriter(10).U32(AreaHash(0)).String(L"inst").U32(1).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(2).U16(1041).U32(21).U16(1042).U32(1));
        EXPECT_TRUE(log.Has(L"Map is Labyrinthine"));
        EXPECT_TRUE(log.Has(L"Map is 21% larger"));
        EXPECT_EQ(world.GetAreaStats().GetStatValue(1041), 21);
        EXPECT_EQ(Sent().size(), 1u);
    }

    // The same session over data whose terrain names a file that cannot be loaded, so that
    // generation fails in the middle of handling message 10.
    struct BrokenTerrainFixture : SessionFixture
    {
        BrokenTerrainFixture() : SessionFixture(SessionTest::SessionDataFiles(Data::Testing::SampleDataFiles(), true)) {}
    };

    TEST_F(BrokenTerrainFixture, AGenerationFailureLeavesTheUpdateAndSendsNoAreaReady)
    {
        Connect();
        RecordingLog log;
        server.Send(EnterArea(0, 1));
        std::string error;
        try
        {
            // The exception has to travel out of the session's update to its owner. If Pump
            // returned normally, error would stay empty and the search for the file name below
            // would fail.
            Pump([] { return false; });
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
        EXPECT_NE(error.find("Metadata/Terrain/Sample/missing.dgr"), std::string::npos) << "the generator's failure reaches the owner: " << error;
        EXPECT_TRUE(log.Starting(L"Tile hash: ").empty());
        // The failure does not disconnect by itself. What happens next is left to the owner, who
        // receives the exception.
        EXPECT_EQ(session->GetState(), InstanceSession::State::Connected);
        // The failed message is not handled again, and no AreaReady went out.
        Deliver(InstanceWriter(35));
        // The session goes on reading after the failed message. Had message 10 remained at the
        // front of the input, this delivery would have thrown again, and an AreaReady for terrain
        // that was never finished would mislead the server.
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(log.Starting(L"Tile hash: ").empty());
    }

    TEST_F(SessionFixture, PassiveSkillsApplyToTheAllocationWhichRefusesAnInvalidCharacter)
    {
        EnterWorld();
        // Nodes 1 and 2 (ids little-endian), 3 respec points, a base of 10, no bonus, class 0.
        Deliver(InstanceWriter(23).U16(2).Raw(Bytes{1, 0, 2, 0}).U16(3).U16(10).U8(0).U8(0));
        Skills::PassiveSkillAllocation& passives = session->GetPassiveSkillAllocation();
        EXPECT_EQ(passives.GetAllocated(), (std::vector<std::uint16_t>{1, 2}));
        EXPECT_EQ(passives.GetRespecPoints(), 3u);
        EXPECT_EQ(passives.GetPointsLeft(), 7);
        EXPECT_EQ(passives.GetClass(), 0);

        // The local player's level follows into the allocation.
        auto* player = hero->GetComponent<Game::Components::Player>("Player");
        // Experience is set on the player component and not on the allocation, so the equal levels
        // below can come only from the session passing the change on. The check for a level above
        // 1 keeps the comparison from passing when nothing has changed.
        player->SetExperience(Data::GetLevelThreshold(3));
        ASSERT_GT(player->GetLevel(), 1u);
        EXPECT_EQ(passives.GetLevel(), player->GetLevel());

        // Node 2 without node 1 is cut off from the class's start: the state is kept and refused.
        server.Send(InstanceWriter(23).U16(1).Raw(Bytes{2, 0}).U16(3).U16(10).U8(0).U8(0));
        std::string error;
        try
        {
            Pump([] { return false; });
        }
        catch (const Skills::InvalidCharacter& e)
        {
            // Catches this one type, so any other exception would fail the test. The message
            // itself was well formed; it is the combination of nodes that is refused.
            error = e.what();
        }
        EXPECT_EQ(error, "Character invalid");
        // The new state replaces the old one even though it was refused: the list now holds node 2
        // alone and does not return to nodes 1 and 2.
        EXPECT_EQ(passives.GetAllocated(), (std::vector<std::uint16_t>{2}));
    }
}

/*
 * Drives a client login session against a scripted login server on the loopback address and checks
 * both directions of the traffic. Requests sent by the session are read back from the server as
 * decoded messages, and bytes the server sends come out as session events, which a recorder turns
 * into lines of text in arrival order. Nothing arrives by itself: the session reads only while its
 * update runs, so the tests pump it until enough events exist or time runs out. Most cases first
 * complete the key exchange, because requests and replies are enciphered with the keys it yields.
 * Separate cases cover key agreement, malformed input, host names and the adapter digest.
 */
#include <gtest/gtest.h>

#include <cryptopp/sha.h>

#include "login_server.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "data/monster_world_tables.h"
#include "tests/fixtures/data/sample_data.h"
#include "network/deployment_config.h"
#include "network/key_exchange.h"
#include "network/login_session.h"
#include "platform/socket/socket.h"

namespace
{
    using namespace Sessions;
    using Peers::LoginServer;
    using Peers::WireWriter;

    // Upper limit for one wait in PumpUntil. A passing test leaves as soon as its condition holds,
    // so a long limit costs time only when something fails.
    constexpr auto Generous = std::chrono::seconds(10);

    // Area hashes of the sample world areas: 0x1111 is on the first and the third row, 0x2222 on
    // the second (the town).
    constexpr std::uint32_t SharedHash = 0x1111;
    // On a single row, so it names the town without ambiguity, while SharedHash exists to show
    // which of two matching rows wins.
    constexpr std::uint32_t TownHash = 0x2222;

    std::array<std::uint8_t, 32> Filled(std::uint8_t value)
    {
        std::array<std::uint8_t, 32> bytes;
        bytes.fill(value);
        return bytes;
    }

    // Turns the first 64 hex digits of the configured build digest into 32 bytes, two digits per
    // byte. A login reply with status 0 has to carry exactly these bytes, or the session reports
    // status 255 and disconnects. A configured string shorter than 64 digits makes substr or stoul
    // throw.
    std::vector<std::uint8_t> BuildDigest()
    {
        std::vector<std::uint8_t> digest;
        const std::string hex = Network::Deployment::BuildDigest;
        for (std::size_t i = 0; i < 64; i += 2)
            digest.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return digest;
    }

    // Everything the session raised, in order, as text, so that one expectation covers each event.
    struct Recorder
    {
        std::vector<std::wstring> events;
        void Add(std::wstring text) { events.push_back(std::move(text)); }
    };

    // Owns both ends of one connection. Options reach the server through the constructor because
    // the server is built in the initialiser list; a derived fixture therefore picks its server
    // behaviour there and not in the test body. Subscribe runs last, when all members exist.
    struct LoginFixture : ::testing::Test
    {
        LoginFixture() : LoginFixture(LoginServer::Options{}) {}
        explicit LoginFixture(LoginServer::Options options) : server(std::move(options)) { Subscribe(); }

        void Subscribe()
        {
            // The handlers hold a pointer to the recorder, so the recorder has to outlive the
            // session that keeps them. The member order below ensures that.
            Recorder* r = &recorder;
            session.OnConnectionResult.SubscribeFunctor(
                [r](bool ok, const std::wstring& text) { r->Add(std::wstring(ok ? L"connected " : L"failed ") + text); });
            session.OnDisconnected.SubscribeFunctor([r](std::uint8_t code) { r->Add(L"disconnected " + std::to_wstring(code)); });
            // Only the first and last token bytes are written out. With a token of 1 to 32 the
            // line ends in "1 32", which is enough to show that the token was cut from the stream
            // at the right offset and length.
            session.OnLoginResult.SubscribeFunctor([r](std::uint8_t status, const Digest& token) {
                r->Add(L"login " + std::to_wstring(status) + L" " + std::to_wstring(token[0]) + L" " + std::to_wstring(token[31]));
            });
            session.OnChangePasswordResult.SubscribeFunctor([r](std::uint8_t c) { r->Add(L"password " + std::to_wstring(c)); });
            session.OnDeleteCharacterResult.SubscribeFunctor([r](std::uint8_t c) { r->Add(L"delete " + std::to_wstring(c)); });
            session.OnSelectCharacterResult.SubscribeFunctor([r](std::uint8_t c) { r->Add(L"select " + std::to_wstring(c)); });
            session.OnCreateCharacterResult.SubscribeFunctor([r](std::uint8_t c) { r->Add(L"create " + std::to_wstring(c)); });
            session.OnCreateAccountResult.SubscribeFunctor([r](std::uint8_t c) { r->Add(L"account " + std::to_wstring(c)); });
            session.OnQueuePosition.SubscribeFunctor([r](std::uint32_t p) { r->Add(L"queue " + std::to_wstring(p)); });
            // Each character becomes name/league/level/classIndex/first flag byte, and the number
            // after the list follows a plus sign. An empty list still gives a line, such as
            // "characters +5".
            session.OnCharacterList.SubscribeFunctor([r](const CharacterList& list) {
                std::wstring text = L"characters";
                for (const auto& c : list.characters)
                    text += L" " + c.name + L"/" + c.league + L"/" + std::to_wstring(c.level) + L"/" + std::to_wstring(c.classIndex) +
                            L"/" + std::to_wstring(c.flags[0]);
                r->Add(text + L" +" + std::to_wstring(list.trailing));
            });
            session.OnLeagueList.SubscribeFunctor([r](const std::vector<Network::LeagueRecord>& leagues) {
                std::wstring text = L"leagues";
                for (const auto& l : leagues)
                    text += L" " + l.name + L"/" + l.description + (l.IsHardcore() ? L"/hardcore" : L"");
                r->Add(text);
            });
            // The first and last key bytes stand for the 64-byte block, as with the login token.
            // The area is resolved to its row here, so the line shows the row's id and not the
            // hash from the wire.
            session.OnInstanceDetails.SubscribeFunctor(
                [r](const std::vector<Network::SocketAddressRecord>& addresses, std::uint32_t ticket, const std::wstring& name,
                    const Data::RowReference& area, const Network::KeyBlock& key) {
                    std::wstring text = L"instance " + std::to_wstring(ticket) + L" " + name + L" " +
                                        std::wstring(area.Get<Data::WorldAreas_Row>()->Id()) + L" " +
                                        std::to_wstring(key[0]) + L"-" + std::to_wstring(key[63]);
                    for (const auto& a : addresses)
                        text += L" " + Network::ToString(a);
                    r->Add(text);
                });
        }

        // Runs the session's per-frame update until the condition holds (bounded).
        bool PumpUntil(const std::function<bool()>& done)
        {
            // The condition is tested before the deadline and before the first update, so a
            // condition that already holds returns true without touching the session. Exceptions
            // thrown by Update pass through to the caller, which the malformed input tests depend
            // on.
            const auto deadline = std::chrono::steady_clock::now() + Generous;
            while (!done())
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                // There may be no stream yet, for instance while an asynchronous connect is
                // pending, and then there is no socket to wait on. With a stream, waiting up to 10
                // ms avoids a busy loop; Update runs whether or not data came, so a close or a
                // finished connect is noticed too.
                if (Network::TcpStream* stream = session.GetStream())
                {
                    int error = 0;
                    Platform::Socket::WaitReadable(stream->Socket(), std::chrono::milliseconds(10), error);
                }
                else
                    std::this_thread::yield();
                session.Update();
            }
            return true;
        }

        // Waits for at least this many events in total, not for this many new ones. Extra events
        // are not rejected here, so tests compare the whole list afterwards.
        bool PumpUntilEvents(std::size_t count)
        {
            return PumpUntil([&] { return recorder.events.size() >= count; });
        }

        // Brings the session to the Secured state and leaves a clean start for the test. A failing
        // ASSERT returns from this function only, which is also why it has to return void.
        void ConnectAndSecure()
        {
            session.ConnectAsync(L"127.0.0.1", std::to_wstring(server.Port()));
            ASSERT_TRUE(PumpUntilEvents(1));
            ASSERT_EQ(recorder.events[0], L"connected Connected to login server.");
            ASSERT_EQ(session.GetState(), LoginSession::State::Secured);
            // Takes the client's key message off the server's queue, so the next NextMessage in a
            // test yields the first real request. It has id 1 and a 128-byte public key.
            auto key = server.NextMessage();
            ASSERT_TRUE(key);
            ASSERT_EQ(key->id, 1);
            ASSERT_EQ(key->raws[0].size(), 128u);
            // Drops the "connected" line, so event counts in the tests start from zero.
            recorder.events.clear();
        }

        // The sample tables, as the current pack, so that the session finds its areas in the
        // global cache as the client does.
        Data::Testing::DataPack data;
        // Order matters from here on: members are destroyed in reverse, so the session goes first,
        // then the recorder its handlers point to, then the server, and the sample tables last.
        LoginServer server;
        Recorder recorder;
        LoginSession session;
    };

    // Agreement is checked from both ends: the server side derives its block from the client's
    // public key, the client from the server's, and the two must match. A second exchange must
    // give another block, which would fail if the ephemeral keys were reused.
    TEST(LoginKeys, BothSidesDeriveTheSameFreshKeyBlock)
    {
        Network::KeyExchange first;
        const std::vector<std::uint8_t> clientPublic(first.EphemeralPublicKey(), first.EphemeralPublicKey() + 128);
        const auto server = Peers::AgreeAsServer(clientPublic);
        ASSERT_TRUE(server);
        Network::DeriveSessionKey(first, server->serverEphemeralPublic.data());
        EXPECT_EQ(first.GetKeyBlock(), server->keyBlock);

        Network::KeyExchange second;
        const auto again = Peers::AgreeAsServer(std::vector<std::uint8_t>(second.EphemeralPublicKey(), second.EphemeralPublicKey() + 128));
        Network::DeriveSessionKey(second, again->serverEphemeralPublic.data());
        EXPECT_NE(second.GetKeyBlock(), first.GetKeyBlock());
    }

    TEST(LoginKeys, CipherPairsTalkOnlyWithSwappedVectors)
    {
        Network::KeyBlock block;
        // Gives 64 distinct bytes: 7 is odd, so the products do not repeat modulo 256 (37 * 7 =
        // 259 becomes 3). With equal bytes, different parts of the block would be the same and a
        // mix-up between them could go unnoticed.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 7);
        // The second argument swaps the two directions, so what the client enciphers with its
        // sending vector the server deciphers with its receiving one. otherClient is unswapped and
        // stands for a peer that got the direction wrong.
        Network::CipherPair client(block), server(block, true), otherClient(block);
        std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
        auto wire = text;
        client.Encipher(wire.data(), wire.size());
        EXPECT_NE(wire, text);
        // Decipher works in place, so each receiver gets its own copy of the enciphered bytes.
        auto atServer = wire;
        server.Decipher(atServer.data(), atServer.size());
        EXPECT_EQ(atServer, text);
        auto atClient = wire;
        otherClient.Decipher(atClient.data(), atClient.size());
        EXPECT_NE(atClient, text) << "the same direction's vector must not decipher";
    }

    // Zero is not a valid Diffie-Hellman public value. The agreement has to throw instead of
    // handing back a key block derived from it.
    TEST(LoginKeys, InvalidServerKeyFailsTheAgreement)
    {
        Network::KeyExchange exchange;
        const std::array<std::uint8_t, 128> zero{};
        EXPECT_THROW(Network::DeriveSessionKey(exchange, zero.data()), std::runtime_error);
    }

    // All requests are sent first and then read back in the same order, so an extra, missing or
    // reordered message shifts every check after it.
    TEST_F(LoginFixture, ConnectsExchangesKeysAndSendsEveryRequest)
    {
        ConnectAndSecure();
        session.SendLogin(L"ada", Filled(0x11), true);
        session.SendSavedLogin(L"ada", Filled(0x22));
        session.SendChangePassword(L"old", L"new");
        session.SendDeleteCharacter(L"Gone");
        session.SendSelectCharacter(L"Hero");
        session.SendCreateCharacter(L"Fresh", L"Standard", L"", 4);
        // The pair of calls differs in the league password: an empty one goes out as 32 zero
        // bytes, not as the digest of an empty text, while "pw" goes out as its password digest.
        session.SendCreateCharacter(L"Fresh", L"Private", L"pw", 5);
        session.SendCreateAccount(Filled(0x33), L"ada", L"ada@example.invalid");
        session.SendUnlockCode(L"0123456789");
        // The code must have exactly ten characters; nine and eleven are both refused by an
        // exception before anything is written to the connection.
        EXPECT_THROW(session.SendUnlockCode(L"012345678"), std::runtime_error);
        EXPECT_THROW(session.SendUnlockCode(L"0123456789a"), std::runtime_error);

        // An ASSERT cannot be used in a lambda that returns a value, so a missing message is
        // recorded with EXPECT and replaced by an empty one.
        auto next = [&] {
            auto message = server.NextMessage();
            EXPECT_TRUE(message);
            return message.value_or(Peers::ClientMessage{});
        };
        const auto adapter = ComputeAdapterDigest();
        auto login = next();
        EXPECT_EQ(login.id, 2);
        EXPECT_EQ(login.u32s, (std::vector<std::uint32_t>{2}));
        EXPECT_EQ(login.strings[0], L"ada");
        EXPECT_EQ(login.raws[0], std::vector<std::uint8_t>(32, 0x11));
        EXPECT_EQ(login.raws[1], std::vector<std::uint8_t>(adapter.begin(), adapter.end()));
        // The first byte is the flag passed to SendLogin. The second tells the two kinds of login
        // apart: 0 here, 1 for the saved login below, which otherwise uses the same message
        // layout.
        EXPECT_EQ(login.u8s, (std::vector<std::uint8_t>{1, 0}));
        auto saved = next();
        EXPECT_EQ(saved.raws[0], std::vector<std::uint8_t>(32, 0x22));
        EXPECT_EQ(saved.u8s, (std::vector<std::uint8_t>{1, 1}));
        auto password = next();
        EXPECT_EQ(password.id, 4);
        const auto oldDigest = ComputePasswordDigest(L"old");
        EXPECT_EQ(password.raws[0], std::vector<std::uint8_t>(oldDigest.begin(), oldDigest.end()));
        // The digest is over the UTF-16LE units: "old" is 6 bytes.
        std::array<std::uint8_t, 32> expected;
        const std::uint8_t units[] = {'o', 0, 'l', 0, 'd', 0};
        CryptoPP::SHA256().CalculateDigest(expected.data(), units, sizeof units);
        EXPECT_EQ(oldDigest, expected);
        auto remove = next();
        EXPECT_EQ(remove.id, 6);
        EXPECT_EQ(remove.strings[0], L"Gone");
        auto select = next();
        EXPECT_EQ(select.id, 8);
        EXPECT_EQ(select.strings[0], L"Hero");
        auto create = next();
        EXPECT_EQ(create.id, 10);
        EXPECT_EQ(create.strings, (std::vector<std::wstring>{L"Fresh", L"Standard"}));
        EXPECT_EQ(create.u32s[0], 0u);
        // The third number is the last argument of SendCreateCharacter, 4 in this call.
        EXPECT_EQ(create.u32s[2], 4u);
        EXPECT_EQ(create.raws[0], std::vector<std::uint8_t>(32, 0));
        auto createPrivate = next();
        const auto leagueDigest = ComputePasswordDigest(L"pw");
        EXPECT_EQ(createPrivate.raws[0], std::vector<std::uint8_t>(leagueDigest.begin(), leagueDigest.end()));
        auto account = next();
        EXPECT_EQ(account.id, 17);
        EXPECT_EQ(account.strings, (std::vector<std::wstring>{L"ada", L"ada@example.invalid"}));
        EXPECT_EQ(account.raws[0], std::vector<std::uint8_t>(32, 0x33));
        auto unlock = next();
        EXPECT_EQ(unlock.id, 20);
        // Two digits are packed into each byte, the first in the high half: "0123456789" becomes
        // 01 23 45 67 89, five bytes for ten characters.
        EXPECT_EQ(unlock.raws[0], (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89}));
        // Proving that nothing was sent needs a wait; 200 ms gives a stray message time to arrive
        // without slowing the test much.
        EXPECT_FALSE(server.NextMessage(std::chrono::milliseconds(200))) << "a refused unlock code sent something";
        EXPECT_FALSE(server.SawGarbage());
    }

    TEST_F(LoginFixture, EveryServerMessageBecomesItsEvent)
    {
        ConnectAndSecure();
        // The instance message carries no character name, yet its event reports "Hero". The name
        // has to come from what the session already holds, so the selection is made before the
        // server answers.
        session.SendSelectCharacter(L"Hero");
        std::array<std::uint8_t, 32> token;
        for (std::size_t i = 0; i < token.size(); ++i)
            token[i] = static_cast<std::uint8_t>(i + 1);
        // Address records are 28 bytes each, whatever the family; the IPv4 one leaves its tail at
        // zero. The family is in the first byte and the port in bytes 2 and 3, high byte first:
        // 0x1F90 is 8080. An IPv4 address starts at byte 4, an IPv6 address at byte 8.
        std::vector<std::uint8_t> ipv4(28, 0), ipv6(28, 0);
        ipv4[0] = 2;
        ipv4[2] = 0x1F;
        ipv4[3] = 0x90;  // port 8080
        ipv4[4] = 10, ipv4[5] = 1, ipv4[6] = 2, ipv4[7] = 3;
        ipv6[0] = 23;
        ipv6[3] = 80;
        // Multiplying by 17 repeats the hex digit, so the address reads 00, 11, 22 up to FF (15 *
        // 17 = 255) and a misplaced byte is easy to spot in the text.
        for (int i = 0; i < 16; ++i)
            ipv6[8 + i] = static_cast<std::uint8_t>(i * 17);
        Network::KeyBlock instanceKey{};
        instanceKey[0] = 9;
        instanceKey[63] = 99;

        // All messages go out in a single send, so the session also has to find the message
        // boundaries by itself. One field read with the wrong size would spoil everything behind
        // it.
        std::vector<std::uint8_t> all;
        auto add = [&](const WireWriter& w) { all.insert(all.end(), w.bytes.begin(), w.bytes.end()); };
        add(WireWriter(3).U8(0).Raw(BuildDigest()).Raw(token).U32(0));
        // The build digest is a foreign one, but the status is not 0. The status then passes
        // through unchanged as 5 and the connection stays up, since the digest comparison decides
        // only about successful logins.
        add(WireWriter(3).U8(5).Raw(std::vector<std::uint8_t>(32, 0xEE)).Raw(token).U32(0));
        add(WireWriter(5).U8(1));
        add(WireWriter(7).U8(2));
        add(WireWriter(9).U8(0));
        add(WireWriter(11).U8(4));
        add(WireWriter(18).U8(6));
        add(WireWriter(19).U32(1234567));
        // A record is name, league, four flag bytes, level, one more number and the class index.
        // The 77 comes after the last record and is reported as the trailing number.
        add(WireWriter(13).U32(2).String(L"Hero").String(L"Standard").Raw({1, 0, 0, 0}).U32(12).U32(0).U8(3)
                .String(L"Alt").String(L"Hardcore").Raw({0, 0, 0, 0}).U32(1).U32(0).U8(0).U32(77));
        add(WireWriter(13).U32(0).U32(5));
        add(WireWriter(16).U32(2).String(L"Standard").String(L"The default").Raw({0, 0, 0, 0})
                .String(L"Hardcore").String(L"One life").Raw({1, 0, 0, 0}));
        // Ticket, area hash and address count come first, then as many 28-byte records as counted,
        // then the 64-byte key block.
        add(WireWriter(12).U32(42).U32(TownHash).U8(2).Raw(ipv4).Raw(ipv6).Raw(instanceKey));
        server.Send(all);
        ASSERT_TRUE(PumpUntilEvents(12));
        const std::vector<std::wstring> expected = {
            L"login 0 1 32",
            L"login 5 1 32",
            L"password 1",
            L"delete 2",
            L"select 0",
            L"create 4",
            L"account 6",
            L"queue 1234567",
            L"characters Hero/Standard/12/3/1 Alt/Hardcore/1/0/0 +77",
            L"characters +5",
            L"leagues Standard/The default Hardcore/One life/hardcore",
            L"instance 42 Hero 1_1_town 9-99 10.1.2.3:8080 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:80",
        };
        EXPECT_EQ(recorder.events, expected);
        EXPECT_EQ(session.GetState(), LoginSession::State::Secured);

        // The server's own disconnect message: its code reaches the handler as it was sent, and
        // the session returns to NotConnected without waiting for the socket to close.
        server.Send(WireWriter(14).U8(8).bytes);
        ASSERT_TRUE(PumpUntilEvents(13));
        EXPECT_EQ(recorder.events.back(), L"disconnected 8");
        EXPECT_EQ(session.GetState(), LoginSession::State::NotConnected);
    }

    // Status 0 with a different build digest is turned into status 255. The token is still handed
    // over, hence "7 7", and the session disconnects without raising OnDisconnected.
    TEST_F(LoginFixture, AnotherBuildFailsTheLoginAndDisconnects)
    {
        ConnectAndSecure();
        server.Send(WireWriter(3).U8(0).Raw(std::vector<std::uint8_t>(32, 0xEE)).Raw(Filled(7)).U32(0).bytes);
        ASSERT_TRUE(PumpUntilEvents(1));
        EXPECT_EQ(recorder.events[0], L"login 255 7 7");
        EXPECT_EQ(session.GetState(), LoginSession::State::NotConnected);
        server.CloseClient();
        // The stream object stays available after the disconnect, so the test can wait until it
        // has seen the server's close. Only then does one more update show that the late close
        // raises no event.
        PumpUntil([&] { return !session.GetStream()->IsReceiveOpen(); });
        session.Update();
        EXPECT_EQ(recorder.events.size(), 1u) << "a close after the session disconnected raises nothing";
    }

    // The server closes without a disconnect message, so code 15 is supplied by the client side.
    // The further updates would add a second line if the closed stream were reported again.
    TEST_F(LoginFixture, PeerCloseRaisesTheDisconnectOnce)
    {
        ConnectAndSecure();
        server.CloseClient();
        ASSERT_TRUE(PumpUntilEvents(1));
        for (int i = 0; i < 5; ++i)
            session.Update();
        EXPECT_EQ(recorder.events, (std::vector<std::wstring>{L"disconnected 15"}));
        EXPECT_FALSE(session.GetStream()->IsConnected());
    }

    // A front end may connect again from a disconnect handler, which runs in the middle of reading
    // the old connection: the old stream must outlive that read, and what it still holds must not
    // reach the new connection.
    TEST_F(LoginFixture, ConnectingAgainFromADisconnectHandler)
    {
        ConnectAndSecure();
        const std::uint16_t port = server.Port();
        // Added beside the handler from Subscribe, not in place of it, so "disconnected 8" is
        // still recorded. Connect is the variant that runs on the calling thread, so the stream is
        // replaced while Update is still on the stack.
        session.OnDisconnected.SubscribeFunctor([this, port](std::uint8_t) { session.Connect(L"127.0.0.1", std::to_wstring(port)); });
        // The queue position is sent together with the disconnect, so that it can already lie in
        // the old stream when the handler reconnects.
        std::vector<std::uint8_t> bytes = WireWriter(14).U8(8).bytes;
        const std::vector<std::uint8_t> queue = WireWriter(19).U32(5).bytes;
        bytes.insert(bytes.end(), queue.begin(), queue.end());
        server.Send(bytes);
        ASSERT_TRUE(PumpUntilEvents(1));
        for (int i = 0; i < 3; ++i)
            session.Update();
        EXPECT_EQ(recorder.events, (std::vector<std::wstring>{L"disconnected 8"}))
            << "the old connection's queue position is not the new connection's";
        // The new connection is open, but its key exchange is not complete, which is why no
        // "connected" line is expected above.
        EXPECT_EQ(session.GetState(), LoginSession::State::ExchangingKeys);
        ASSERT_NE(session.GetStream(), nullptr);
        EXPECT_TRUE(session.GetStream()->IsConnected());
    }

    TEST_F(LoginFixture, InstanceDetailsCarryTheFirstAreaRowWithTheHash)
    {
        ConnectAndSecure();
        session.SendSelectCharacter(L"Hero");
        std::vector<Data::RowReference> areas;
        // A second subscriber keeps the row references themselves, since the recorder's text would
        // not show which row index was found. PumpUntilEvents still counts the recorder's lines.
        session.OnInstanceDetails.SubscribeFunctor(
            [&areas](const std::vector<Network::SocketAddressRecord>&, std::uint32_t, const std::wstring&,
                     const Data::RowReference& area, const Network::KeyBlock&) { areas.push_back(area); });
        const std::vector<std::uint8_t> key(64, 0);
        // An address count of 0 is valid; the key block then follows the count directly.
        std::vector<std::uint8_t> both = WireWriter(12).U32(1).U32(SharedHash).U8(0).Raw(key).bytes;
        const std::vector<std::uint8_t> town = WireWriter(12).U32(2).U32(TownHash).U8(0).Raw(key).bytes;
        both.insert(both.end(), town.begin(), town.end());
        server.Send(both);
        ASSERT_TRUE(PumpUntilEvents(2));
        ASSERT_EQ(areas.size(), 2u);

        const Data::WorldAreasTable::RowType* shared = areas[0].Get<Data::WorldAreas_Row>();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(areas[0].RowIndex(), 0u) << "two rows share the hash; the first in the file is the area";
        EXPECT_EQ(std::wstring(shared->Id()), L"1_1_1");
        EXPECT_EQ(shared->AreaHash(), SharedHash);
        EXPECT_EQ(areas[1].RowIndex(), 1u);
        EXPECT_EQ(std::wstring(areas[1].Get<Data::WorldAreas_Row>()->Id()), L"1_1_town");
        // The rows come from the table of the global cache, the one the rest of the client reads.
        EXPECT_EQ(areas[0], Data::GetWorldAreasRow(0, Data::GetWorldAreasTable()));
    }

    TEST_F(LoginFixture, UnknownAreaInTheInstanceDetailsFails)
    {
        ConnectAndSecure();
        // Captures the log from here on, because the failing hash appears only in the log line and
        // not in the exception text. It is written in decimal: 0xBAD is 2989.
        Fixtures::CapturedLog log;
        // 0xBAD is on no row of the table.
        server.Send(WireWriter(12).U32(1).U32(0xBAD).U8(0).Raw(std::vector<std::uint8_t>(64, 0)).bytes);
        try
        {
            // The exception comes out of Update through the pump. FAIL marks the case where the
            // pump returns normally; it returns from the test and is not caught below.
            PumpUntilEvents(1);
            FAIL() << "no failure";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Area reported by instance does not exist.");
        }
        EXPECT_TRUE(recorder.events.empty());
        const std::pair<Utility::LogLevel, std::wstring> crit{Utility::LogLevel::Crit,
                                                              L"Area reported by instance does not exist. Hash was: 2989"};
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), crit), log.lines.end());
    }

    TEST_F(LoginFixture, FailedConnectIsReported)
    {
        std::uint16_t port = 0;
        // Listening on the loopback address gives a usable port number, and closing the listener
        // at once leaves nobody to answer on it.
        Platform::Socket::Close(Platform::Socket::ListenLoopback(port));
        session.ConnectAsync(L"127.0.0.1", std::to_wstring(port));
        ASSERT_TRUE(PumpUntilEvents(1));
        // There is no pump after this call, so the blocking Connect has to raise its failure
        // before it returns, while ConnectAsync delivers the same text during an update.
        session.Connect(L"127.0.0.1", std::to_wstring(port));
        EXPECT_EQ(recorder.events, (std::vector<std::wstring>(2, L"failed Unable to connect to login server.")));
        EXPECT_EQ(session.GetState(), LoginSession::State::NotConnected);
    }

    TEST_F(LoginFixture, ConnectOnTheCallersThread)
    {
        // Only opening the connection happens inside the call. The success event waits for the
        // server's key, so the session still has to be pumped.
        session.Connect(L"localhost", std::to_wstring(server.Port()));
        ASSERT_TRUE(PumpUntilEvents(1));
        EXPECT_EQ(recorder.events[0], L"connected Connected to login server.");
    }

    // Makes the server send a queue position straight after its key. The options builder is static
    // because it runs before the base fixture exists.
    struct KeyExchangeFollowedByAMessage : LoginFixture
    {
        static LoginServer::Options WithQueuePosition()
        {
            LoginServer::Options options;
            options.afterKeyExchange = WireWriter(19).U32(3).bytes;
            return options;
        }
        KeyExchangeFollowedByAMessage() : LoginFixture(WithQueuePosition()) {}
    };

    // The session has to start deciphering exactly where the key message ends. Taking the
    // remaining bytes of the same receive as plain data would garble the queue position, so "queue
    // 3" shows that the switch falls on the right byte.
    TEST_F(KeyExchangeFollowedByAMessage, BytesInTheSameReceiveAreDecipheredAfterTheKeyMessage)
    {
        session.ConnectAsync(L"127.0.0.1", std::to_wstring(server.Port()));
        ASSERT_TRUE(PumpUntilEvents(2));
        EXPECT_EQ(recorder.events, (std::vector<std::wstring>{L"connected Connected to login server.", L"queue 3"}));
    }

    // Hostile input: each case must end in the framing error with its text, never a crash.
    struct HostileCase
    {
        // Also becomes part of the test's name, so it must be unique within the suite and hold
        // only characters that GoogleTest accepts there.
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };

    // Found by GoogleTest through argument lookup. Without it a failing case would be printed as
    // the raw bytes of the struct.
    void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

    class HostileServer : public LoginFixture, public ::testing::WithParamInterface<HostileCase>
    {
    };

    TEST_P(HostileServer, EndsTheSessionWithTheFramingError)
    {
        ConnectAndSecure();
        server.Send(GetParam().bytes);
        try
        {
            PumpUntilEvents(1);
            FAIL() << "no failure, events: " << recorder.events.size();
        }
        catch (const Network::DeserialisationFailure& e)
        {
            EXPECT_STREQ(e.what(), GetParam().error);
            // The failure carries the stream it happened on, and the session still holds that same
            // stream after the throw.
            EXPECT_EQ(e.stream, session.GetStream());
        }
        EXPECT_TRUE(recorder.events.empty());
    }

    const char* const TooLarge = "Received a packet that is too large to deserialise";

    // Two kinds of refusal are covered. Ids the client does not accept at this point include 2,
    // which is the client's own login request, and 1, which is valid only during the key exchange.
    // Counts that are too large must be refused from the count alone: the string case announces
    // 0xFFFF characters but sends 15 bytes, and waiting for the rest would never end.
    INSTANTIATE_TEST_SUITE_P(
        Login, HostileServer,
        ::testing::Values(
            HostileCase{"UnknownId", {200, 1, 2, 3}, "Unable to deserialise packet with pid 200"},
            HostileCase{"ReservedClientId", {2, 0, 0, 0, 2}, "Unable to deserialise packet with pid 2"},
            HostileCase{"HugeCharacterCount", WireWriter(13).U32(0xFFFFFFFF).U32(0).bytes, TooLarge},
            HostileCase{"HugeLeagueCount", WireWriter(16).U32(0x10000000).bytes, TooLarge},
            HostileCase{"StringPastTheRing", [] {
                            // A string longer than what any message may hold.
                            return WireWriter(13).U32(1).U16(0xFFFF).Raw(std::vector<std::uint8_t>(15, 0x41)).bytes;
                        }(),
                        TooLarge},
            HostileCase{"SecondKeyMessage", WireWriter(1).Raw(std::vector<std::uint8_t>(128, 5)).bytes,
                        "Unable to deserialise packet with pid 1"}),
        [](const auto& info) { return std::string(info.param.name); });

    // Counterpart to the oversized string: 40 characters are within the limit, so the session
    // waits for the remaining bytes instead of throwing. The close then ends the wait as an
    // ordinary disconnect with code 15, and no partial character list is raised.
    TEST_F(LoginFixture, TruncatedMessageThenCloseOnlyDisconnects)
    {
        ConnectAndSecure();
        // A string whose count runs past the end of what is ever sent.
        server.Send(WireWriter(13).U32(1).U16(40).String(L"ab").bytes);
        server.CloseClient();
        ASSERT_TRUE(PumpUntilEvents(1));
        EXPECT_EQ(recorder.events, (std::vector<std::wstring>{L"disconnected 15"}));
    }

    // The server answers with a public key of 128 zero bytes, the value that the key agreement
    // refuses.
    struct GarbageKey : LoginFixture
    {
        static LoginServer::Options Options()
        {
            LoginServer::Options options;
            options.ephemeralKeyOverride = std::vector<std::uint8_t>(128, 0);
            return options;
        }
        GarbageKey() : LoginFixture(Options()) {}
    };

    TEST_F(GarbageKey, InvalidServerKeyLeavesTheSessionUnsecured)
    {
        session.ConnectAsync(L"127.0.0.1", std::to_wstring(server.Port()));
        // The refusal surfaces from the update that reads the key message. The session raises no
        // event for it and does not change its state, so the caller learns of it only through the
        // exception.
        EXPECT_THROW(PumpUntilEvents(1), std::runtime_error);
        EXPECT_TRUE(recorder.events.empty());
        EXPECT_EQ(session.GetState(), LoginSession::State::ExchangingKeys);
    }

    // The server accepts the connection and reads the client's key but sends none back.
    struct SilentServer : LoginFixture
    {
        static LoginServer::Options Options()
        {
            LoginServer::Options options;
            options.answerKeyExchange = false;
            return options;
        }
        SilentServer() : LoginFixture(Options()) {}
    };

    TEST_F(SilentServer, UnansweredKeyExchangeStaysConnecting)
    {
        session.ConnectAsync(L"127.0.0.1", std::to_wstring(server.Port()));
        ASSERT_TRUE(PumpUntil([&] { return session.GetState() == LoginSession::State::ExchangingKeys; }));
        // Confirms that the client's key message did arrive, so the missing progress is due to the
        // missing answer and not to a request that was never sent.
        ASSERT_TRUE(server.NextMessage());
        for (int i = 0; i < 20; ++i)
            session.Update();
        EXPECT_EQ(session.GetState(), LoginSession::State::ExchangingKeys);
        EXPECT_TRUE(recorder.events.empty());
    }

    // Names are lowered first. A plain label such as "eu1" gets the login domain appended, while
    // "localhost" and names with a dot or a hyphen are used as they are.
    TEST(LoginHost, HostRule)
    {
        const std::string suffix = Utility::ToNarrowString(Network::Deployment::LoginDomainSuffix);
        EXPECT_EQ(ResolveLoginHost(L"localhost"), "localhost");
        EXPECT_EQ(ResolveLoginHost(L"LocalHost"), "localhost");
        EXPECT_EQ(ResolveLoginHost(L"10.0.0.1"), "10.0.0.1");
        EXPECT_EQ(ResolveLoginHost(L"eu1"), "eu1" + suffix);
        EXPECT_EQ(ResolveLoginHost(L"EU1"), "eu1" + suffix);
        EXPECT_EQ(ResolveLoginHost(L"login-eu"), "login-eu");
        EXPECT_EQ(ResolveLoginHost(L"Login.Example.Invalid"), "login.example.invalid");
    }

    TEST(LoginHost, AdapterDigest)
    {
        // No adapter data gives a digest of all zeros, not the SHA-256 of empty input.
        EXPECT_EQ(ComputeAdapterDigest(std::vector<std::uint8_t>{}), Digest{});
        const std::vector<std::uint8_t> macs = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        Digest expected;
        CryptoPP::SHA256().CalculateDigest(expected.data(), macs.data(), macs.size());
        // For non-empty input the first byte of the hash is overwritten with 1, so the result can
        // never equal the all-zero digest that stands for no adapters.
        expected[0] = 1;
        EXPECT_EQ(ComputeAdapterDigest(macs), expected);
    }
}

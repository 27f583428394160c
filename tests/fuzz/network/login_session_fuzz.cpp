// A real login session fed arbitrary server bytes over loopback: the key message (agreement and a
// cipher installed in the middle of a receive), every other server message, and the close.
// Input: byte 0 is the size of each delivery (0: everything in one send), the rest is what the
// server sends. Every input gets its own listener, connection and session; only the sample tables,
// which the session reads and never changes, are loaded once.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/monster_world_tables.h"
#include "network/login_session.h"
#include "platform/socket/socket.h"
#include "tests/fixtures/data/sample_data.h"
#include "utility/log.h"

namespace
{
    namespace Socket = Platform::Socket;

    // The failures a server can cause that the session reports by design; anything else escapes.
    bool IsDocumented(const std::runtime_error& error)
    {
        const std::string_view text = error.what();
        return text == "Key agreement with the login server failed" || text == "Area reported by instance does not exist.";
    }

    [[noreturn]] void Fail(const char* what)
    {
        std::fprintf(stderr, "login_session_fuzz: %s\n", what);
        std::abort();
    }

    // Reads everything an event hands over, so that the sanitizers see any bad field.
    volatile std::size_t sink = 0;

    void Subscribe(Sessions::LoginSession& session)
    {
        session.OnLoginResult.SubscribeFunctor([](std::uint8_t status, const Sessions::Digest& token) { sink = sink + status + token[31]; });
        session.OnCharacterList.SubscribeFunctor([](const Sessions::CharacterList& list) {
            for (const auto& c : list.characters)
                sink = sink + c.name.size() + c.league.size() + c.level + c.classIndex;
            sink = sink + list.trailing;
        });
        session.OnLeagueList.SubscribeFunctor([](const std::vector<Network::LeagueRecord>& leagues) {
            for (const auto& l : leagues)
                sink = sink + l.name.size() + l.description.size() + l.IsHardcore();
        });
        session.OnInstanceDetails.SubscribeFunctor([](const std::vector<Network::SocketAddressRecord>& addresses, std::uint32_t ticket,
                                                      const std::wstring& name, const Data::RowReference& area,
                                                      const Network::KeyBlock& key) {
            for (const auto& address : addresses)
            {
                try
                {
                    sink = sink + Network::ToString(address).size();
                }
                catch (const std::runtime_error& error)
                {
                    if (std::string_view(error.what()) != "Unsupported SockAddr type when serialising address")
                        throw;
                }
            }
            sink = sink + ticket + name.size() + area.Get<Data::WorldAreas_Row>()->Id().size() + key[63];
        });
        session.OnQueuePosition.SubscribeFunctor([](std::uint32_t position) { sink = sink + position; });
        session.OnDisconnected.SubscribeFunctor([](std::uint8_t code) { sink = sink + code; });
    }

    void Pump(Sessions::LoginSession& session)
    {
        if (Network::TcpStream* stream = session.GetStream())
        {
            int error = 0;
            Socket::WaitReadable(stream->Socket(), std::chrono::milliseconds(20), error);
        }
        session.Update();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Data::Testing::DataPack tables;
    // The CRIT line of an unknown area is expected here; writing it would only slow the run.
    Utility::CurrentLog = nullptr;
    if (size == 0 || size > 60000)
        return 0;
    const std::size_t delivery = data[0] ? data[0] : size;
    ++data;
    --size;

    std::uint16_t port = 0;
    const int listener = Socket::ListenLoopback(port);
    if (listener == Socket::InvalidHandle)
        Fail("no loopback listener");
    Sessions::LoginSession session;
    Subscribe(session);
    session.Connect(L"127.0.0.1", std::to_wstring(port));
    const int peer = Socket::Accept(listener, std::chrono::seconds(10));
    Socket::Close(listener);
    if (peer == Socket::InvalidHandle || session.GetState() != Sessions::LoginSession::State::ExchangingKeys)
        Fail("the session did not connect over loopback");
    int buffer = 1 << 20;
    setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);

    try
    {
        for (std::size_t sent = 0; sent < size; sent += delivery)
        {
            const std::size_t length = std::min(delivery, size - sent);
            if (!Socket::SendAll(peer, data + sent, length))
                break;
            Pump(session);
        }
        Socket::ShutdownSend(peer);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session.GetStream() && session.GetStream()->IsReceiveOpen())
        {
            if (std::chrono::steady_clock::now() > deadline)
                Fail("the session never saw the close");
            Pump(session);
        }
        // The close notice comes with the update after the last bytes.
        session.Update();
    }
    catch (const Network::DeserialisationFailure&)
    {
    }
    catch (const std::runtime_error& error)
    {
        if (!IsDocumented(error))
            throw;
    }
    Socket::Close(peer);
    return 0;
}

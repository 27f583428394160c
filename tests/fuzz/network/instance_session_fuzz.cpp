// A real instance session fed arbitrary server bytes after a valid handshake: the test peer accepts
// the connection, reads EnterInstance in clear and enciphers whatever the input holds; the session
// receives and dispatches it until the peer closes. Input: byte 0 is the size of each delivery (0:
// everything in one send), the rest is what the server sends. Every input gets its own peer, world
// and session; only the sample tables and object types, which nothing changes, are set up once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "instance_server.h"
#include "network/packet.h"
#include "resource/exception.h"
#include "session/instance_session.h"
#include "session_test_data.h"
#include "tile_map/terrain_generation_error.h"
#include "client_world/client_world.h"
#include "utility/log.h"
#include "world_test_support.h"

namespace
{
    // The failures a server can cause that the session reports by design; anything else escapes.
    bool IsDocumented(const std::runtime_error& error)
    {
        static const std::set<std::string> texts = {
            "Instance sent world area that does not exist",
            "Server sent area hash for area that doesn't exist",
            "Instance sent change area notification that does not exist",
            "Got an inventory set change for an inventory that isn't in the set",
            "Got an inventory set remove for an inventory that isn't in the set",
            "Unknown object type serialized by server",
            "Character invalid",
        };
        const std::string text = error.what();
        return texts.contains(text) || text.starts_with("LocalPlayerInfo names object ");
    }

    struct NullLog : Utility::Log
    {
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel, const std::string&, std::uint32_t, const std::wstring&) override {}
    };

    GameTest::WorldEnvironment& Environment()
    {
        static GameTest::WorldEnvironment* environment = [] {
            // With the sample terrain, so that an area the server names can be generated.
            auto* e = new GameTest::WorldEnvironment(4, SessionTest::SessionDataFiles());
            e->AddType(SessionTest::DoodadType, L"");
            e->AddType(L"Metadata/Hero", L"BaseEvents { no_serialise = true }\nStats { }\nLife { }\nPlayer { }");
            return e;
        }();
        return *environment;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NullLog log;
    Utility::CurrentLog = &log;
    Environment();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Network::KeyBlock key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    Peers::InstanceServer server(key);
    Client::ClientWorld world;
    Sessions::InstanceDetails details;
    Network::SocketAddressRecord address;
    address.bytes = Peers::IPv4Address({127, 0, 0, 1}, server.Port());
    details.addresses.push_back(address);
    details.characterName = L"Fuzz";
    details.keyBlock = key;
    std::uint64_t now = 0;
    Sessions::InstanceSession session(world, details, [&now] { return now; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (session.GetState() == Sessions::InstanceSession::State::Connecting && std::chrono::steady_clock::now() < deadline)
    {
        session.Update(now, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (session.GetState() != Sessions::InstanceSession::State::Connected || !server.WaitEnteredInstance())
    {
        std::fprintf(stderr, "instance_session_fuzz: no handshake\n");
        std::abort();
    }
    for (std::size_t at = 0; at < bytes.size();)
    {
        const std::size_t n = chunk == 0 ? bytes.size() - at : std::min(chunk, bytes.size() - at);
        server.Send(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
        at += n;
    }
    server.CloseClient();
    try
    {
        while (session.GetState() != Sessions::InstanceSession::State::Disconnected && std::chrono::steady_clock::now() < deadline)
        {
            now += 16;
            session.Update(now, 16);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    catch (const Network::DeserialisationFailure&)
    {
    }
    catch (const std::runtime_error& error)
    {
        if (!IsDocumented(error))
            throw;
    }
    catch (const Terrain::Generation::TerrainGenerationFailure&)
    {
        // A seed whose every attempt failed: the generator's own report, which reaches the owner.
    }
    catch (const Resource::Exception&)
    {
        // Content that fails to load, reported to the owner: the sample tables name a monster
        // variety whose base object type has no file, so a server spawning it reaches this.
    }
    return 0;
}

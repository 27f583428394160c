#pragma once
// The instance session the fuzz targets feed server bytes through: a loopback instance peer and a
// real session of the target's world that has completed the handshake, so that the input reaches
// the session's dispatch enciphered as a server sends it; the local player named over the wire
// when the target needs one; the failures a server can cause that the session reports by design;
// and a log that keeps the run quiet. Every input gets its own peer and session.

#include <algorithm>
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

#include "client_world/client_world.h"
#include "game/game_object.h"
#include "instance_server.h"
#include "network/packet.h"
#include "resource/exception.h"
#include "session/instance_session.h"
#include "tile_map/terrain_generation_error.h"
#include "utility/log.h"

namespace FuzzSupport
{
    // The failures a server can cause that the session reports by design; anything else escapes.
    inline bool IsDocumentedSessionFailure(const std::runtime_error& error)
    {
        static const std::set<std::string> texts = {
            "Instance sent world area that does not exist",
            "Server sent area hash for area that doesn't exist",
            "Instance sent change area notification that does not exist",
            "Got an inventory set change for an inventory that isn't in the set",
            "Got an inventory set remove for an inventory that isn't in the set",
            "Unknown object type serialized by server",
            "Character invalid",
            // An item record naming a mod that no row has; the client leaves the game with it.
            "Deserialised a mod that we don't recognise",
        };
        const std::string text = error.what();
        return texts.contains(text) || text.starts_with("LocalPlayerInfo names object ");
    }

    struct NullLog : Utility::Log
    {
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel, const std::string&, std::uint32_t, const std::wstring&) override {}
    };

    class InstanceFuzzSession
    {
    public:
        // Connects a session of the world to a new peer and waits for the handshake; a handshake
        // that does not come is a fault of the harness, not of the input, and stops the run.
        InstanceFuzzSession(Client::ClientWorld& world, const char* target)
            : server(Key()), session(world, Details(server.Port()), [this] { return now; }), target_(target)
        {
            while (session.GetState() == Sessions::InstanceSession::State::Connecting && TimeLeft())
                Wait();
            if (session.GetState() != Sessions::InstanceSession::State::Connected || !server.WaitEnteredInstance())
                Stop("no handshake");
        }

        // Names the object as the local player over the wire and waits until the session stands
        // in the world.
        void Enter(const Game::GameObject& player)
        {
            server.Send(Peers::InstanceWriter(12).U32(player.GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
            while (session.GetState() != Sessions::InstanceSession::State::InWorld && TimeLeft())
                Wait();
            if (session.GetState() != Sessions::InstanceSession::State::InWorld)
                Stop("the local player was not taken");
        }

        // Sends the bytes in deliveries of chunk bytes (0: all at once), then closes the connection.
        void SendAndClose(const std::vector<std::uint8_t>& bytes, std::size_t chunk)
        {
            for (std::size_t at = 0; at < bytes.size();)
            {
                const std::size_t n = chunk == 0 ? bytes.size() - at : std::min(chunk, bytes.size() - at);
                server.Send(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
                at += n;
            }
            server.CloseClient();
        }

        // While the connection is up and the input's time is not spent.
        bool Running() const { return session.GetState() != Sessions::InstanceSession::State::Disconnected && TimeLeft(); }
        // One frame of the session: its clock moves 16 ms and it dispatches what arrived.
        void Step()
        {
            now += 16;
            session.Update(now, 16);
        }

        Peers::InstanceServer server;
        std::uint64_t now = 0;
        Sessions::InstanceSession session;

    private:
        static Network::KeyBlock Key()
        {
            Network::KeyBlock key{};
            for (std::size_t i = 0; i < key.size(); ++i)
                key[i] = static_cast<std::uint8_t>(i);
            return key;
        }
        static Sessions::InstanceDetails Details(std::uint16_t port)
        {
            Sessions::InstanceDetails details;
            Network::SocketAddressRecord address;
            address.bytes = Peers::IPv4Address({127, 0, 0, 1}, port);
            details.addresses.push_back(address);
            details.characterName = L"Fuzz";
            details.keyBlock = Key();
            return details;
        }
        bool TimeLeft() const { return std::chrono::steady_clock::now() < deadline_; }
        void Wait()
        {
            session.Update(now, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        [[noreturn]] void Stop(const char* what) const
        {
            std::fprintf(stderr, "%s_fuzz: %s\n", target_, what);
            std::abort();
        }

        const char* target_;
        std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    };
    // Steps the session until it closes or its time runs out, calling `eachStep` after every step
    // (the target's frame). What a server can cause by design ends the run quietly: bytes the
    // session cannot read, its documented failures (and the target's own, `alsoDocumented`),
    // terrain that cannot be generated and content that fails to load. Anything else escapes.
    template <class EachStep>
    void DriveUntilClosed(InstanceFuzzSession& feed, EachStep&& eachStep, bool (*alsoDocumented)(const std::runtime_error&) = nullptr)
    {
        try
        {
            while (feed.Running())
            {
                feed.Step();
                eachStep();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        catch (const Network::DeserialisationFailure&)
        {
        }
        catch (const std::runtime_error& error)
        {
            if (!IsDocumentedSessionFailure(error) && (alsoDocumented == nullptr || !alsoDocumented(error)))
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
    }
}

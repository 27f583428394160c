// A real instance session fed arbitrary server bytes after a valid handshake: the test peer accepts
// the connection, reads EnterInstance in clear and enciphers whatever the input holds; the session
// receives and dispatches it until the peer closes. Input: byte 0 is the size of each delivery (0:
// everything in one send), the rest is what the server sends. Every input gets its own peer, world
// and session; only the sample tables and object types, which nothing changes, are set up once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../support/instance_fuzz_session.h"
#include "network/packet.h"
#include "resource/exception.h"
#include "session_test_data.h"
#include "tile_map/terrain_generation_error.h"
#include "world_test_support.h"

namespace
{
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
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    Environment();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Client::ClientWorld world;
    FuzzSupport::InstanceFuzzSession feed(world, "instance_session");
    feed.SendAndClose(bytes, chunk);
    FuzzSupport::DriveUntilClosed(feed, [] {});
    return 0;
}

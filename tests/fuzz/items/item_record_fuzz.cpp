// Arbitrary server bytes through the item record reader, over the item tests' fixture world.
// Every item read whole is written back and read again: the second writing must give exactly the
// bytes of the first (the first may normalise: flags as 0 or 1, stacks clamped). Failures the
// reader documents (Network::DeserialisationFailure and the record errors of the item components)
// end an input quietly; anything else escapes and is reported by libFuzzer.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../items/item_test_support.h"
#include "items/item.h"
#include "network/packet.h"
#include "network/stream_pair.h"
#include "resource/manager.h"

namespace
{
    ItemsTest::ItemWorld& World()
    {
        static ItemsTest::ItemWorld world;
        return world;
    }

    std::unique_ptr<Network::TcpStream> Received(const std::uint8_t* data, std::size_t size)
    {
        auto stream = Fixtures::ReceivedStream(data, size);
        if (!stream)
            std::abort();
        return stream;
    }

    std::vector<std::uint8_t> Written(const Items::Item& item)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            std::abort();
        int buffer = 1 << 20;
        setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        {
            Network::TcpStream stream(ends[0]);
            item.Serialise(stream);
            stream.Flush(true);
        }
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        long n = 0;
        while ((n = recv(ends[1], chunk, sizeof chunk, 0)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        close(ends[1]);
        return bytes;
    }

    bool IsDocumented(const std::runtime_error& error)
    {
        static const char* const kMessages[] = {"Deserialised a mod that we don't recognise", "Attempt to set visual identity to NULL",
                                                "Unable to deserialise ItemisedVisualEffect on item", "Unable to find armour row for item",
                                                "It isn't possible to add more than 4 effects to an items effect stack."};
        for (const char* message : kMessages)
            if (std::strcmp(error.what(), message) == 0)
                return true;
        return false;
    }

    std::unique_ptr<Items::Item> ReadOne(Network::TcpStream& stream)
    {
        try
        {
            return Items::Item::Deserialise(stream);
        }
        catch (const Network::DeserialisationFailure&)
        {
            return nullptr;
        }
        catch (const std::runtime_error& error)
        {
            if (!IsDocumented(error))
                throw;
            return nullptr;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World();
    if (size > 60000)
        return 0;
    const auto stream = Received(data, size);
    const auto item = ReadOne(*stream);
    if (!item)
        return 0;
    const std::vector<std::uint8_t> first = Written(*item);
    const auto again = Received(first.data(), first.size());
    const auto reread = ReadOne(*again);
    if (!reread || again->ConsumedOfMessage() != first.size())
        std::abort();
    if (Written(*reread) != first)
        std::abort();
    return 0;
}

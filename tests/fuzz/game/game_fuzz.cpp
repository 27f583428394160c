// Arbitrary bytes into the two readers of untrusted input of this area: the first byte chooses
// the object-type parser (the rest as UTF-16LE text of an "ot" file) or the object records of the
// instance connection (the rest as received bytes, possibly split in two receives).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "../../game/game_test_support.h"
#include "utility/string_conversion.h"
#include "game/game_object_packet_handler.h"
#include "network/packet.h"

namespace
{
    struct Environment
    {
        Environment()
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/Fuzz", L"");
            Game::GetGameObjectRegister()->Insert(L"Metadata/Base", L"");
            env.AddType(L"Metadata/Base", L"Test { count = 1 }\nOther { }");
            env.AddType(L"Metadata/Monster", L"Test { }\nOther { }", L"Metadata/Base");
            Game::GetGameObjectRegister()->Insert(L"Metadata/Monster", L"");
        }
        GameTest::TypeEnvironment env;
    };

    Environment& Get()
    {
        static Environment environment;
        return environment;
    }

    void FuzzParser(const std::uint8_t* data, std::size_t size)
    {
        Environment& e = Get();
        e.env.AddFile(L"Metadata/Fuzz.ot", Utility::FromUtf16LE(data, size));
        try
        {
            Game::GameObjectTypeResource resource(L"Metadata/Fuzz", Resource::Manager::GetGlobal());
        }
        catch (const std::exception&)
        {
        }
    }

    void FuzzRecords(const std::uint8_t* data, std::size_t size)
    {
        Get();
        GameTest::TestWorld world(8, 8);
        Game::GameObjectPacketHandler handler(world);
        Network::PacketReceiverList receivers;
        Network::AddPacketReceiver(&handler, receivers);
        GameTest::StreamPair pair;
        const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
        try
        {
            pair.Feed(std::vector<std::uint8_t>(data, data + split));
            while (Network::ReadPacket(*pair.stream, receivers))
            {
            }
            pair.Feed(std::vector<std::uint8_t>(data + split, data + size));
            while (Network::ReadPacket(*pair.stream, receivers))
            {
            }
        }
        catch (const std::exception&)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0)
        FuzzParser(data + 1, size - 1);
    else
        FuzzRecords(data + 1, size - 1);
    return 0;
}

// Arbitrary bytes into the two readers of untrusted input of the game objects. The first byte
// chooses the reader: even, the object-type parser (the rest as the UTF-16LE text of an "ot" file);
// odd, the object records of the instance connection (the rest as received bytes, split in two
// receives at a point the second byte gives), followed by frames of the registry's update so that
// movements the records start are walked. Every input starts from the same state: a fresh world,
// no cached object types, the same random state. Only the failures these readers document are
// caught; anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "../../game/game_test_support.h"
#include "game/game_object_packet_handler.h"
#include "game/script/zuro.h"
#include "network/packet.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace
{
    struct GameEnvironment
    {
        GameEnvironment()
        {
            for (const wchar_t* path : {L"Metadata/Fuzz", L"Metadata/Base", L"Metadata/Monster", L"Metadata/Blocker", L"Metadata/Statue"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(L"Metadata/Base", L"Test { count = 1 }\nOther { }");
            env.AddType(L"Metadata/Monster", L"Test { }\nOther { }", L"Metadata/Base");
            env.AddType(L"Metadata/Blocker", L"Positioned { blocking = true object_size = 3 }\nTest { }");
            env.AddType(L"Metadata/Statue", L"Positioned { static = true }\nAnimated { }");
        }
        GameTest::TypeEnvironment env;
    };

    GameEnvironment& GameEnv()
    {
        static GameEnvironment environment;
        // The log lines of refused records would only slow the run down.
        Utility::CurrentLog = nullptr;
        return environment;
    }

    // Run-time errors with these texts are the documented outcomes of bad input.
    bool IsDocumented(const std::runtime_error& error)
    {
        static const char* const texts[] = {"Too many components in object", "Unknown object type serialized by server"};
        for (const char* text : texts)
            if (std::strcmp(error.what(), text) == 0)
                return true;
        return false;
    }

    void FuzzParser(const std::uint8_t* data, std::size_t size)
    {
        GameEnvironment& e = GameEnv();
        e.env.AddFile(L"Metadata/Fuzz.ot", Utility::FromUtf16LE(data, size));
        try
        {
            // Built outside the cache, so that no input finds the type of an earlier one.
            Game::GameObjectTypeResource resource(L"Metadata/Fuzz", Resource::Manager::GetGlobal());
        }
        catch (const Resource::Exception&)
        {
        }
        catch (const Game::ZUROParseError&)
        {
        }
        catch (const std::runtime_error& error)
        {
            if (!IsDocumented(error))
                throw;
        }
    }

    void FuzzRecords(const std::uint8_t* data, std::size_t size)
    {
        GameEnv();
        if (size == 0)
            return;
        const std::uint8_t frames = data[0];
        ++data;
        --size;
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
        catch (const Network::DeserialisationFailure&)
        {
        }
        catch (const std::runtime_error& error)
        {
            if (!IsDocumented(error))
                throw;
        }
        // Frames of up to a second: the walks that the records started take their steps.
        for (int frame = 0; frame < (frames & 7); ++frame)
            world.registry.Update(static_cast<float>(frames >> 3) / 31.0f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Utility::RandomState = 0x12345678u;
    if ((data[0] & 1) == 0)
        FuzzParser(data + 1, size - 1);
    else
        FuzzRecords(data + 1, size - 1);
    Game::TemporaryStrings().clear();
    Resource::Manager::CollectGarbage(0);
    return 0;
}

// Arbitrary bytes into the readers of untrusted input of actors. The first byte chooses the
// reader: 0, buff records (one, then a Life component's full state and a change message of the
// same bytes); 1, an Actor component's state messages; 2, an action-set (.act) file (the rest as
// its UTF-16LE text). Each input starts from fresh objects in the same world and the same random
// state. Only the documented failures are caught: Network::DeserialisationFailure for a record
// that cannot be framed, Resource::Exception for a refused .act file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "../../world/actor_test_support.h"
#include "actions/action_set.h"
#include "game/components/positioned.h"
#include "network/packet.h"
#include "network/stream_pair.h"
#include "network/tcp_stream.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace
{
    struct ActorEnvironment
    {
        ActorEnvironment()
        {
            for (const wchar_t* path : {L"Metadata/FuzzLife", L"Metadata/FuzzHero"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            w.env.AddType(L"Metadata/FuzzLife", L"Positioned { }\nStats { }\nLife { }");
            w.env.AddType(L"Metadata/FuzzHero", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\n"
                                                L"Actor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Melee\" }");
            lifeType = w.env.Load(L"Metadata/FuzzLife");
            heroType = w.env.Load(L"Metadata/FuzzHero");
        }
        ActorTest::World w;
        Game::GameObjectTypeHandle lifeType;
        Game::GameObjectTypeHandle heroType;
    };

    ActorEnvironment& ActorEnv()
    {
        static ActorEnvironment environment;
        // Log lines of refused records would only slow the run down.
        Utility::CurrentLog = nullptr;
        return environment;
    }

    // Runs a reader until it stops consuming bytes, as the envelope would with more messages.
    template <typename F>
    void Drain(Network::TcpStream& stream, F&& read)
    {
        for (int i = 0; i < 64 && stream.Buffered() > 0 && !stream.IsUnderflow(); ++i)
        {
            const std::uint32_t before = stream.Buffered();
            read(stream);
            if (stream.Buffered() == before)
                break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 100000)
        return 0;
    ActorEnvironment& e = ActorEnv();
    ActorTest::World& w = e.w;
    Utility::RandomState = 1;
    const std::uint8_t mode = data[0] % 3;
    const bool local = (data[0] & 4) != 0;
    ++data;
    --size;
    try
    {
        if (mode == 0)
        {
            auto stream = Fixtures::ReceivedStream(data, size);
            if (!stream)
                return 0;
            if (auto buff = Game::Buff::Read(*stream); buff != nullptr && buff->values.size() != buff->GetDefinitionRow().Stats().size())
                __builtin_trap();
            stream->Rewind();
            Game::GameObject* made = w.world.ConstructGameObject(e.lifeType);
            if (made == nullptr)
                return 0;
            Game::GameObject& object = *made;
            Game::Components::Life& life = ActorTest::World::LifeOf(object);
            life.ReadState(*stream);
            stream->Rewind();
            Drain(*stream, [&life](Network::TcpStream& s) { life.ReadChanges(s); });
            life.Update(0.1f);
            object.Delete();
        }
        else if (mode == 1)
        {
            auto stream = Fixtures::ReceivedStream(data, size);
            if (!stream)
                return 0;
            Game::GameObject* made = w.world.ConstructGameObject(e.heroType);
            if (made == nullptr)
                return 0;
            Game::GameObject& hero = *made;
            ActorTest::World::SetStat(hero, 248, 100);
            ActorTest::World::SetLife(hero, 100, 100);
            ActorTest::World::Revive(hero);
            hero.GetPositioned().PlaceAtCell(0, {40, 40});
            Game::Components::Actor& actor = ActorTest::World::ActorOf(hero);
            actor.SetLocallyControlled(local);
            Drain(*stream, [&actor](Network::TcpStream& s) { actor.ReadChanges(s); });
            actor.Update(0.05f);
            actor.Update(0.05f);
            hero.Delete();
        }
        else
        {
            std::wistringstream text(Utility::FromUtf16LE(data, size));
            Game::ActionSet set(L"Fuzz.act", Resource::Manager::GetGlobal(), text);
            if (set.GetStanceCount() == 0 || set.FindStance(L"default") != 0)
                __builtin_trap();
        }
    }
    catch (const Network::DeserialisationFailure&)
    {
    }
    catch (const Resource::Exception&)
    {
    }
    catch (const std::runtime_error& error)
    {
        // A thrown behaviour whose animation has no landing event is refused so.
        if (std::string_view(error.what()) != "No hit event in thrown")
            throw;
    }
    w.world.registry.ProcessPendingSleeps();
    return 0;
}

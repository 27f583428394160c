// Arbitrary bytes into the client object layer's readers of untrusted input. The first byte
// chooses: 0, the rest as the UTF-16LE text of an .otc file (every client section may appear) for
// an object type whose .ot file gives the components they build on, loaded and made into an object
// that is then updated; 1, a hit record (little-endian: five 32-bit damages, stun duration, flags,
// seed, then a target choice byte and the target's life, energy shield and maximum life) that one
// fighter's actor reports against a target in the state the bytes give. Each input starts from
// fresh objects in the same world and the same random state. Only the documented failures are
// caught: Resource::Exception for a refused type file, and the two self-hit errors.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../../client_objects/client_objects_world.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace
{
    const wchar_t* const kFighterBody = L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\n"
                                        L"Pathfinding { }\nInventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 }";

    struct Environment
    {
        Environment()
        {
            w.MakeClient(L"Metadata/FuzzWarmUp", kFighterBody, L"Render { }");
            w.world.registry.DestroyAll();
        }
        ClientObjectsTest::World w;
        int made = 0;
    };

    Environment& Get()
    {
        static Environment environment;
        // Log lines of refused input would only slow the run down.
        Utility::CurrentLog = nullptr;
        return environment;
    }

    std::uint32_t Read32(const std::uint8_t*& data, std::size_t& size)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            if (size > 0)
            {
                value |= std::uint32_t(*data++) << (8 * i);
                --size;
            }
        return value;
    }

    std::uint16_t Read16(const std::uint8_t*& data, std::size_t& size)
    {
        const std::uint32_t low = size > 0 ? (--size, *data++) : 0u;
        const std::uint32_t high = size > 0 ? (--size, *data++) : 0u;
        return static_cast<std::uint16_t>(low | (high << 8));
    }

    Game::GameObject& Fighter(Environment& e, Utility::Point cell)
    {
        Game::GameObject& fighter = e.w.MakeClient(L"Metadata/FuzzFighter" + std::to_wstring(e.made++), kFighterBody, L"Render { }");
        fighter.GetPositioned().PlaceAtCell(0, cell);
        return fighter;
    }

    void ClientSections(Environment& e, const std::uint8_t* data, std::size_t size)
    {
        // What the client sections build on: Render needs Positioned and Animated, Targetable
        // Render; the area transition gives Render a label to find.
        Game::GameObject& object =
            e.w.MakeClient(L"Metadata/FuzzClient" + std::to_wstring(e.made++),
                           L"Positioned { }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nAreaTransition { }",
                           Utility::FromUtf16LE(data, size));
        e.w.world.registry.Wake(object.GetId());
        for (int frame = 0; frame < 3; ++frame)
            e.w.world.registry.Update(0.4f);
    }

    void HitRecords(Environment& e, const std::uint8_t* data, std::size_t size)
    {
        Game::HitRecord hit;
        hit.physical = static_cast<std::int32_t>(Read32(data, size));
        hit.cold = static_cast<std::int32_t>(Read32(data, size));
        hit.fire = static_cast<std::int32_t>(Read32(data, size));
        hit.lightning = static_cast<std::int32_t>(Read32(data, size));
        hit.chaos = static_cast<std::int32_t>(Read32(data, size));
        hit.stunDuration = Read16(data, size);
        hit.flags = Read16(data, size);
        hit.seed = Read16(data, size);
        const std::uint8_t choice = size > 0 ? (--size, *data++) : 0;
        const auto life = static_cast<std::int32_t>(Read32(data, size));
        const auto shield = static_cast<std::int32_t>(Read32(data, size));
        const auto maximum = static_cast<std::int32_t>(Read32(data, size));

        Game::GameObject& attacker = Fighter(e, {10, 10});
        Game::GameObject& fighter = Fighter(e, {10, 14});
        Game::GameObject& plain = e.w.Make(L"Metadata/FuzzPlain" + std::to_wstring(e.made++), L"Positioned { }\nStats { }\nLife { }");
        Game::GameObject* targets[] = {&fighter, &attacker, &plain};
        switch (choice % 5)
        {
        case 3:
            hit.target = 0xDEADBEEFu;
            break;
        case 4:
            hit.target = fighter.GetId();
            fighter.MarkBeingDestroyed();
            break;
        default:
            hit.target = targets[choice % 5]->GetId();
        }
        Game::GameObject& target = *targets[choice % 5 < 3 ? choice % 5 : 0];
        if (target.FindComponent("Stats") != nullptr)
            ActorTest::World::SetStat(target, 248, maximum);
        ActorTest::World::SetLife(target, life, 0, shield);
        if ((choice & 0x80) != 0)
            ActorTest::World::SetStat(attacker, 1089, 1);
        if ((choice & 0x40) != 0)
            ActorTest::World::SetStat(attacker, 1235, 1);
        try
        {
            ClientObjectsTest::World::ClientActorOf(attacker).hitEvent.Raise(hit, nullptr, nullptr);
        }
        catch (const std::runtime_error& error)
        {
            const std::string_view what = error.what();
            if (what != "Actor is trying to stun itself." && what != "Actor is trying to knockback itself.")
                throw;
        }
        for (int frame = 0; frame < 3; ++frame)
            fighter.GetPositioned().Update(0.2f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 100000)
        return 0;
    Environment& e = Get();
    Utility::RandomState = 1;
    const std::uint8_t mode = data[0] % 2;
    ++data;
    --size;
    try
    {
        if (mode == 0)
            ClientSections(e, data, size);
        else
            HitRecords(e, data, size);
    }
    catch (const Resource::Exception&)
    {
    }
    catch (const std::runtime_error& error)
    {
        // An object whose construction ended it (its own script, a failing component).
        if (std::string_view(error.what()) != "object was not made")
            throw;
    }
    e.w.world.registry.DestroyAll();
    return 0;
}

// Arbitrary server bytes through the state and change readers of the world's replicated components:
// Chest, NPC, Player, AreaTransition (the portal file's reader), Transitionable, TriggerableBlockage,
// ObjectMagicProperties and Inventories. Byte 0 picks the component (low bits) and whether the
// bytes are its full state (bit 7) or its changes; the rest is read as a run of such records into
// one fresh object, as the instance connection feeds them, until the bytes run out. Whatever a record
// changed is then looked at through the component's own accessors and written back, so a value the
// reader let through that the rest cannot hold shows up here. Every input starts from the same
// world with fresh objects and the same random state; only the documented refusals are caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "../../game/world_test_support.h"
#include "animation/components/hull.h"
#include "game/components/chest.h"
#include "world/components/magic_properties.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "game/components/transitionable.h"
#include "game/components/triggerable_blockage.h"
#include "world/actor_component_factories.h"
#include "network/packet.h"
#include "network/stream_pair.h"
#include "utility/log.h"
#include "utility/random.h"

using namespace Game::Components;

namespace
{
    struct ComponentsEnvironment
    {
        ComponentsEnvironment()
        {
            w.AddAnimatedType(L"Art/Gate", {{"open", 1000}, {"idle", 400}},
                              L"Hull\r\n{\r\n\twalk_tri = \"-2 -2 2 -2 2 2\"\r\n\twalk_tri = \"-2 -2 2 2 -2 2\"\r\n}\r\n");
            w.AddType(L"Metadata/Coffer", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\n"
                                          L"Animated { animated_object = \"Art/Gate.ao\" }\nChest { opening_destroys = \"True\" }");
            w.env.AddFile(L"Metadata/NPC/NPC.ot", L"version 2\nextends \"nothing\"\nBaseEvents { no_serialise = true }\nLife { }\nNPC { }");
            w.env.AddFile(L"Metadata/NPC/NPC.otc", L"version 2\nextends \"nothing\"\n");
            w.AddType(L"Metadata/Hero",
                      L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\nStats { }\nLife { }\nActor { }\nPlayer { }");
            w.AddType(L"Metadata/Exit", L"BaseEvents { no_serialise = true }\nAreaTransition { }");
            w.AddType(L"Metadata/Lever",
                      L"BaseEvents { no_serialise = true }\nTransitionable { num_states = 3 on_transition = \"PlayGlobalAudio(up);\" "
                      L"on_untransition = \"PlayGlobalAudio(down);\" on_transition_to_2 = \"PlayGlobalAudio(to2);\" "
                      L"on_untransition_to_1 = \"PlayGlobalAudio(back1);\" create_state_1 = \"PlayGlobalAudio(made1);\" "
                      L"create_untransitioned = \"PlayGlobalAudio(fresh);\" }");
            w.AddType(L"Metadata/Shrine",
                      L"BaseEvents { no_serialise = true }\nTransitionable { num_states = 4 per_player_quest_state_flag = \"AshfallVigil_AreaFound\" }");
            w.AddType(L"Metadata/Gate", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/Gate.ao\" }\nTriggerableBlockage { }");
            w.AddType(L"Metadata/Equipped", L"BaseEvents { no_serialise = true }\nStats { }\nObjectMagicProperties { }\nInventories { }");
            // The player that the per-player readers and the talks are asked about.
            hero = w.Make(L"Metadata/Hero", {20, 22});
        }
        GameTest::WorldEnvironment w{6};
        // The components read from item records are the world's, registered beside the core's.
        Game::ItemComponentFactories itemComponents;
        Game::GameObject* hero = nullptr;
    };

    ComponentsEnvironment& ComponentsEnv()
    {
        static ComponentsEnvironment environment;
        // The log lines of refused records would only slow the run down.
        Utility::CurrentLog = nullptr;
        return environment;
    }

    struct Choice
    {
        const wchar_t* type;
        const char* component;
    };
    constexpr Choice kChoices[] = {
        {L"Metadata/Coffer", "Chest"},
        {L"Metadata/NPC/Harbourmaster", "NPC"},
        {L"Metadata/Hero", "Player"},
        {L"Metadata/Exit", "AreaTransition"},
        {L"Metadata/Lever", "Transitionable"},
        {L"Metadata/Shrine", "Transitionable"},
        {L"Metadata/Gate", "TriggerableBlockage"},
        {L"Metadata/Equipped", "ObjectMagicProperties"},
        {L"Metadata/Equipped", "Inventories"},
    };

    // Looks at what the records left, through the accessors the client's views use.
    void Inspect(ComponentsEnvironment& e, Game::GameObject& object, const char* name)
    {
        auto* player = e.hero->GetComponent<Player>("Player");
        if (std::strcmp(name, "NPC") == 0)
        {
            auto* npc = object.GetComponent<NPC>("NPC");
            (void)npc->GetAvailableTalks(*player);
        }
        else if (std::strcmp(name, "Player") == 0)
        {
            auto* read = object.GetComponent<Player>("Player");
            (void)read->GetLevel();
            for (std::uint32_t flag : {1u, 2u, 512u})
                (void)read->HasQuestFlag(flag);
        }
        else if (std::strcmp(name, "Transitionable") == 0)
        {
            auto* t = object.GetComponent<Transitionable>("Transitionable");
            // The look is rebuilt from the state read, as a new object's is.
            t->Initialise();
        }
        else if (std::strcmp(name, "ObjectMagicProperties") == 0)
        {
            auto* magic = object.GetComponent<ObjectMagicProperties>("ObjectMagicProperties");
            (void)magic->GetMods().IsIdentified();
        }
        Fixtures::StreamPair out;
        auto& component = *static_cast<Game::NetworkedComponent*>(object.FindComponent(name));
        component.WriteStateFor(*out.stream, *e.hero);
        component.WriteChangesFor(*out.stream, *e.hero);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    ComponentsEnvironment& e = ComponentsEnv();
    Utility::RandomState = 0x12345678u;
    const Choice& choice = kChoices[(data[0] & 0x7F) % std::size(kChoices)];
    const bool full = (data[0] & 0x80) != 0;
    Game::GameObject* object = e.w.Make(choice.type, {30, 30});
    if (object == nullptr)
        std::abort();
    auto* component = static_cast<Game::NetworkedComponent*>(object->FindComponent(choice.component));
    if (component == nullptr)
        std::abort();
    auto stream = Fixtures::ReceivedStream(data + 1, size - 1);
    if (!stream)
        std::abort();
    try
    {
        // One record after another, as long as each takes bytes and the stream holds more.
        for (int record = 0; record < 64 && !stream->IsUnderflow() && stream->Takeable() > 0; ++record)
        {
            const std::uint32_t before = stream->Takeable();
            full ? component->ReadState(*stream) : component->ReadChanges(*stream);
            stream->Commit();
            if (stream->Takeable() == before)
                break;
        }
        Inspect(e, *object, choice.component);
    }
    catch (const Network::DeserialisationFailure&)
    {
    }
    catch (const std::out_of_range& error)
    {
        // A talk or quest flag number outside 1 to 512, as the flag test documents.
        if (std::strcmp(error.what(), "invalid bitset<N> position") != 0)
            throw;
    }
    catch (const std::runtime_error& error)
    {
        if (std::strcmp(error.what(), "Deserialised a mod that we don't recognise") != 0)
            throw;
    }
    object->Destroy();
    e.w.trace.lines.clear();
    e.w.trace.positions.clear();
    return 0;
}

// The HUD controls bound to a real instance session whose server sends arbitrary bytes. Before the
// input, the target makes the local character (Actor, Life, Stats, Player) in the session's world,
// names it as the local player over the wire and binds the controls; then the test peer enciphers
// the input and the session dispatches it while the controls are updated and drawn on the null
// device each frame. When the server names another local player, the controls are bound again, as
// the in-game UI does on entering an area. Input: byte 0 is the size of each delivery (0: all in
// one send), the rest is what the server sends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "actor_test_support.h"
#include "game/components/player.h"
#include "game/game_object_register.h"
#include "instance_server.h"
#include "network/packet.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "session/instance_session.h"
#include "session_test_data.h"
#include "states/client_world.h"
#include "terrain/generation/terrain_generation_error.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/buff_bar.h"
#include "ui/ingame/corner_map_frame.h"
#include "ui/ingame/experience_bar.h"
#include "ui/ingame/flask_bar.h"
#include "ui/ingame/gem_levelup.h"
#include "ui/ingame/minion_frames.h"
#include "ui/ingame/orbs.h"
#include "ui/ingame/skills_bar.h"
#include "ui/ingame/target_frame.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "world_test_support.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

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

    // The actor world's tables and object types, the local character's type, and the UI renderer
    // on the null device: made once, as nothing the input does changes them.
    struct Stage
    {
        // The labels' markup reads the named colours: an empty list.
        static Data::Testing::DataFiles Files()
        {
            Data::Testing::DataFiles files = SessionTest::SessionDataFiles(ActorTest::ActorDataFiles());
            files[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
            return files;
        }

        ActorTest::World w{Files()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        Stage()
        {
            Game::GetGameObjectRegister()->Insert(SessionTest::DoodadType, L"");
            w.env.AddType(SessionTest::DoodadType, L"");
            const std::wstring hero =
                L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\n"
                L"Inventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Melee\" }\nPlayer { }";
            Game::GetGameObjectRegister()->Insert(L"Metadata/LocalHero", L"");
            w.env.AddType(L"Metadata/LocalHero", hero);
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = 1920;
            renderer.referenceHeight = 1080;
            renderer.uiScaleFactor = 1.0f;
            renderer.OnCreateDevice(device);
            renderer.OnResetDevice(device, device.GetBackBufferDescription());
        }
    };

    Stage& TheStage()
    {
        static Stage* stage = new Stage();
        return *stage;
    }

    // The bound controls, children of a UI root that does not own them.
    struct Hud
    {
        UI::Controls::UIRoot root;
        InGame::SkillsBar skills;
        InGame::BuffBar buffs;
        InGame::FlaskBar flasks;
        InGame::MinionFrames minions;
        InGame::TargetFrame target;
        InGame::LifeOrb life;
        InGame::ManaOrb mana;
        InGame::ShieldOrbOverlay shield;
        InGame::GemLevelNoticeList notices;
        InGame::GemLevelupList gems;
        InGame::CornerMapFrame corner;
        Game::GameObject* player = nullptr;

        Hud()
        {
            for (UI::Controls::Element* control : Controls())
            {
                control->ownedByParent = false;
                root.GetRootControl().children.Append(control);
            }
        }
        ~Hud()
        {
            Bind(nullptr, nullptr);
            for (UI::Controls::Element* control : Controls())
                root.GetRootControl().children.Remove(control);
        }
        std::vector<UI::Controls::Element*> Controls()
        {
            return {&skills, &buffs, &flasks, &minions, &target, &life, &mana, &shield, &notices, &gems, &corner};
        }
        void Bind(Sessions::InstanceSession* session, Game::GameObject* local)
        {
            player = local;
            skills.SetSession(session);
            buffs.SetSession(session);
            flasks.SetSession(session);
            minions.SetSession(session);
            target.SetSession(session);
            target.SetTarget(local);
            life.SetTarget(local);
            mana.SetTarget(local);
            shield.SetTarget(local);
            notices.SetSession(session);
            gems.SetSession(session);
            corner.SetSession(session);
        }
        void Frame(Platform::NullDevice& device)
        {
            root.Update(16);
            device.BeginScene();
            root.Render();
            device.EndScene();
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NullLog log;
    Utility::CurrentLog = &log;
    Stage& stage = TheStage();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Network::KeyBlock key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    Peers::InstanceServer server(key);
    Client::ClientWorld world;
    world.GetTileMap().Resize(8, 8);
    world.GetTileMap().BuildPathing();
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
        std::fprintf(stderr, "hud_session_fuzz: no handshake\n");
        std::abort();
    }

    // The local character, full of life and mana, named by the server.
    Game::GameObject* hero = world.ConstructGameObject(stage.w.env.Load(L"Metadata/LocalHero"));
    hero->GetPositioned().PlaceAtCell(0, {4, 4});
    ActorTest::World::SetStat(*hero, 248, 100);
    ActorTest::World::SetStat(*hero, 249, 100);
    ActorTest::FeedLife(*hero, 100, 100, 0);
    ActorTest::World::Revive(*hero);
    server.Send(Peers::InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
    while (session.GetState() != Sessions::InstanceSession::State::InWorld && std::chrono::steady_clock::now() < deadline)
    {
        session.Update(now, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (session.GetState() != Sessions::InstanceSession::State::InWorld)
    {
        std::fprintf(stderr, "hud_session_fuzz: the local player was not taken\n");
        std::abort();
    }

    Hud hud;
    hud.Bind(&session, world.GetLocalPlayer());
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
            if (world.GetLocalPlayer() != hud.player)
                hud.Bind(&session, world.GetLocalPlayer());
            hud.Frame(stage.device);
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
    }
    catch (const Resource::Exception&)
    {
    }
    return 0;
}

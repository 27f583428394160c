#pragma once
// The instance peer playing the sample content as the peer program does, for the suites that enter
// it with the in-game state: the peer program's coast for the sample character, the instance
// details that take the in-game state into an area of the sample, and frames of the state stack
// with the peer's answers between them.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "area_run_support.h"
#include "client_world/client_world.h"
#include "data/all_tables.h"
#include "instance_server.h"
#include "platform/input/input_queue.h"
#include "pump_until.h"
#include "sample_area.h"
#include "session/instance_session.h"
#include "states/game/in_game_state.h"
#include "test_folder.h"
#include "ui/controls/ui_root.h"

namespace StatesTest
{
    // A folder of the test's own as the player's documents folder, where the client keeps what it
    // writes; the one there was before when it goes.
    struct DocumentsFolder
    {
        DocumentsFolder()
        {
            if (const char* saved = std::getenv("XDG_DOCUMENTS_DIR"))
                before = saved;
            ::setenv("XDG_DOCUMENTS_DIR", folder.Path().c_str(), 1);
        }
        ~DocumentsFolder()
        {
            if (before)
                ::setenv("XDG_DOCUMENTS_DIR", before->c_str(), 1);
            else
                ::unsetenv("XDG_DOCUMENTS_DIR");
        }
        DocumentsFolder(const DocumentsFolder&) = delete;
        DocumentsFolder& operator=(const DocumentsFolder&) = delete;

        TestFolder folder;
        std::optional<std::string> before;
    };

    // The peer program's coast (skills are not used in the harbour, a town): the player of the
    // sample's Brute class at the coast's start with its skills and the mana to pay for them, the
    // raider beside it, and its items around it with the blade it wields worn.
    inline void PlaceInSampleCoast(Peers::SampleArea& area)
    {
        const Peers::SampleAreaPlace& coast = Peers::SampleAreaPlaces().at(1);
        area.areaHash = coast.areaHash;
        area.x = coast.x;
        area.y = coast.y;
        area.objects.clear();
        area.party.clear();
        area.skills = Peers::SampleCharacterSkills();
        area.mana = 60;
        area.playerStats = {{Peers::kSampleMaximumMana, 60}};
        area.monsters.push_back(Peers::SampleRaider(area));
        area.items = Peers::SampleItems{};
        area.items->PlaceAround(area.x, area.y);
        area.worn = {Peers::kSampleWornBlade};
    }

    // The instance peer entering the player into the area as it stands when the client comes.
    inline std::unique_ptr<Peers::InstanceServer> SampleAreaServer(const Peers::SampleArea& area)
    {
        return std::make_unique<Peers::InstanceServer>(AreaKeyBlock(), 0,
                                                       [&area](const Peers::InstanceClientMessage&) { return Peers::SampleAreaEntry(area); });
    }

    // What the client asked so far, answered as the peer program answers it (and kept in `asked`
    // when given).
    inline void AnswerAsSamplePeer(Peers::InstanceServer& server, Peers::SampleArea& area, std::vector<Peers::InstanceClientMessage>* asked = nullptr)
    {
        while (auto message = server.NextMessage(std::chrono::milliseconds(0)))
        {
            if (asked != nullptr)
                asked->push_back(*message);
            for (const auto& answer : Peers::SampleAreaAnswer(area, *message))
                server.Send(answer);
        }
    }

    // One frame of that many milliseconds on the stack, the clock moved on by them.
    inline void StackFrame(TestStack& stack, std::uint64_t& clock, std::uint32_t milliseconds)
    {
        clock += milliseconds;
        stack.FrameMove(clock, milliseconds);
    }

    // Frames of that many milliseconds until done, the peer answering before each what the client
    // asked (kept in `asked` when given).
    inline bool PumpSamplePeer(const std::function<bool()>& done, std::uint32_t milliseconds, Peers::InstanceServer& server, Peers::SampleArea& area,
                               TestStack& stack, std::uint64_t& clock, std::vector<Peers::InstanceClientMessage>* asked = nullptr)
    {
        return Fixtures::PumpUntil(done, [&] {
            AnswerAsSamplePeer(server, area, asked);
            StackFrame(stack, clock, milliseconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    // The in-game state on that render system (none draws nothing) pushed on the stack, its
    // session's clock the test's.
    inline std::shared_ptr<States::InGameState> PushInGame(Renderer::RenderSystem* rs, TestStack& stack, std::function<std::uint64_t()> clock)
    {
        auto game = std::make_shared<States::InGameState>(rs, stack, std::move(clock));
        stack.Register(game);
        stack.PushState(game);
        return game;
    }

    // The in-game state told to enter the sample's area of that id through the peer, as the
    // client does with the instance details the login server sends; false when the sample has no
    // such area.
    inline bool EnterSampleArea(States::InGameState& game, const Peers::InstanceServer& server, const Peers::SampleArea& area, const wchar_t* id)
    {
        Sessions::InstanceDetails details;
        Network::SocketAddressRecord address;
        address.bytes = Peers::IPv4Address({127, 0, 0, 1}, server.Port());
        details.addresses.push_back(address);
        details.ticket = 1;
        details.characterName = area.playerName;
        details.keyBlock = AreaKeyBlock();
        const auto areas = Data::GetWorldAreasTable();
        for (std::uint32_t i = 0; i < areas->RowCount(); ++i)
            if (Data::RowReference row = Data::GetWorldAreasRow(i, areas); row.Get<Data::WorldAreas_Row>()->Id() == id)
                details.area = row;
        if (!details.area)
            return false;
        game.OnInstanceDetails(details);
        return true;
    }

    // The player and the area's first monster (the raider) stand in the world the session entered.
    inline bool PlayerAndRaiderStand(States::InGameState& game, const Peers::SampleArea& area)
    {
        Client::ClientWorld* world = game.GetCurrentWorld();
        return game.GetCurrentSession() != nullptr && game.GetCurrentSession()->GetState() == Sessions::InstanceSession::State::InWorld && world != nullptr &&
               world->GetLocalPlayer() != nullptr && world->GetRegistry().FindEntity(area.monsters.front().id) != nullptr;
    }

    // A click on the object as the world takes it (pressed and released over it, a 16 ms frame
    // between): the player walks up to it and asks the server to interact.
    inline void ClickInWorld(States::InGameState& game, Game::GameObject& object, TestStack& stack, std::uint64_t& clock)
    {
        game.SetHoverTarget(&object);
        Platform::KeyboardState::Keys keys{};
        keys[0x01] = 0x80;
        Platform::GetKeyboardState().Set(keys);
        UI::Controls::MouseEventArgs args;
        args.button = static_cast<decltype(args.button)>(1);
        game.OnWorldMouseDown(nullptr, &args);
        StackFrame(stack, clock, 16);
        Platform::GetKeyboardState().Set({});
        game.OnWorldMouseUp(nullptr, &args);
    }
}

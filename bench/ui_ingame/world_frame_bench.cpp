// The world panel in the in-game frame: update and draw through the UI root on the null device, the
// in-game UI built from the sample layout and art and bound through the loopback instance peer's
// session, the panel open in travel mode on an act of 60 locations and 90 connections (every
// location revealed, a third of them activated waypoints that pulse, every seventh connection
// blocked), the selected one of 12 started quests leading to three locations with the route to them
// highlighted, and one location's popup shown under the resting mouse. The baseline, fixed before
// the first run: the same in-game frame, the same player and mouse, with the panel hidden, in the
// same run. Steady frames are counted for heap allocations. One more: the frame in which the
// player's quest flags change, so that every act page of every difficulty refreshes its strip, its
// details, its route and its locations.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "data/map_tables.h"
#include "data/monster_world_tables.h"
#include "data/quest_tables.h"
#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "sample_area.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/ingame/world/map_pin.h"
#include "ui/ingame/world/waypoint_popup.h"
#include "ui/ingame/world/world_map.h"
#include "ui/ingame/world/world_panel.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;
    constexpr int kColumns = 10, kRows = 6, kPins = kColumns * kRows, kConnections = 90, kQuests = 12;
    constexpr std::uint32_t kHeroId = 77;
    // Flag 1 reveals every location, 2 blocks every seventh connection, 10 + q starts quest q.
    constexpr int kReveal = 1, kBlock = 2, kFirstQuest = 10;

    Data::Testing::DataFiles WorldFiles()
    {
        Data::Testing::DataFiles f = HudTest::HudDataFiles();
        // One area per location, the first the one entered; every third with a waypoint.
        TableWriter areas(Data::WorldAreas_Row::kLayout);
        for (int area = 0; area < kPins; ++area)
        {
            auto row = areas.AddRow().Set(L"Id", Data::Testing::FieldValue{L"area" + std::to_wstring(area)}).Set(L"Name", L"An Area").Set(L"Act", 1)
                           .Set(L"Waypoint", area % 3 == 0).Set(L"MonsterLevel", 2).Set(L"AreaHash", 0x1000u + unsigned(area))
                           .Set(L"Difficulty", Ref{0});
            if (area == 0)
                row.Set(L"Topologies", List{Ref{0}}).Set(L"Shrines", List{Ref{0}}).Set(L"MonsterVarieties107", List{Ref{0}});
        }
        f[Data::WorldAreas_Row::kLayout.Path()] = areas.Write();
        TableWriter pins(Data::MapPins_Row::kLayout);
        for (int pin = 0; pin < kPins; ++pin)
        {
            auto row = pins.AddRow().Set(L"Id", Data::Testing::FieldValue{L"pin" + std::to_wstring(pin)})
                           .Set(L"PositionX", 40 + (pin % kColumns) * 85).Set(L"PositionY", 40 + (pin / kColumns) * 85)
                           .Set(L"Areas1", List{Ref{unsigned(pin)}}).Set(L"Name", L"A Location").Set(L"Description", L"Somewhere on the coast")
                           .Set(L"RevealFlags", List{std::int64_t{kReveal}}).Set(L"VisitedFlag", 3).Set(L"Act", 1);
            if (pin % 3 == 0)
                row.Set(L"WaypointArea1", Ref{unsigned(pin)});
        }
        f[Data::MapPins_Row::kLayout.Path()] = pins.Write();
        // The grid's horizontal neighbours, then its vertical ones, to 90.
        TableWriter connections(Data::MapConnections_Row::kLayout);
        int made = 0;
        auto connect = [&](int a, int b) {
            if (made >= kConnections)
                return;
            connections.AddRow().Set(L"Pin1", Ref{unsigned(a)}).Set(L"Pin2", Ref{unsigned(b)}).Set(L"BlockingFlag", made % 7 == 0 ? kBlock : 500)
                .Set(L"ClearingFlag", 501).Set(L"BlockageText", L"Rocks").Set(L"RouteClearingFlag", 485).Set(L"RouteBlockingFlag", 485);
            ++made;
        };
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column + 1 < kColumns; ++column)
                connect(row * kColumns + column, row * kColumns + column + 1);
        for (int row = 0; row + 1 < kRows; ++row)
            for (int column = 0; column < kColumns; ++column)
                connect(row * kColumns + column, (row + 1) * kColumns + column);
        f[Data::MapConnections_Row::kLayout.Path()] = connections.Write();
        // Twelve quests of act 1; the first leads to three far locations.
        TableWriter quests(Data::Quest_Row::kLayout);
        TableWriter states(Data::QuestStates_Row::kLayout);
        for (int quest = 0; quest < kQuests; ++quest)
        {
            quests.AddRow().Set(L"Id", L"quest").Set(L"Act", 1).Set(L"Text8", Data::Testing::FieldValue{L"Quest " + std::to_wstring(quest)});
            auto state = states.AddRow().Set(L"Quest", Ref{unsigned(quest)}).Set(L"Number", 0).Set(L"RequiredFlags", List{std::int64_t{kFirstQuest + quest}})
                             .Set(L"Text", L"Go and look");
            if (quest == 0)
                state.Set(L"Pins", List{Ref{kPins - 1}, Ref{kColumns - 1}, Ref{kPins - kColumns}});
        }
        f[Data::Quest_Row::kLayout.Path()] = quests.Write();
        f[Data::QuestStates_Row::kLayout.Path()] = states.Write();
        return f;
    }

    std::array<std::uint8_t, 64> Flags(bool block)
    {
        std::array<std::uint8_t, 64> bytes{};
        auto set = [&](int flag) { bytes[std::size_t(flag - 1) / 8] |= std::uint8_t(1u << ((flag - 1) % 8)); };
        set(kReveal);
        if (block)
            set(kBlock);
        for (int quest = 0; quest < kQuests; ++quest)
            set(kFirstQuest + quest);
        return bytes;
    }

    struct WorldFixture : InGameUiTesting::InGameUiTest
    {
        WorldFixture() : InGameUiTest(WorldFiles()) {}
    };

    struct PanelWorld : FrameBench::LoadedPlayer<WorldFixture>
    {
        bool blocked = true;
        std::uint8_t playerComponent = 0;

        PanelWorld()
        {
            ui_ = Make();
            Connect();
            Deliver(Peers::InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
            Deliver(Peers::SamplePlayerRecordAt(L"Metadata/LocalHero", kHeroId, L"Hero", 1, Flags(blocked)));
            Deliver(Peers::InstanceWriter(12).U32(kHeroId).U16(0).String(L"").U32(0).U8(0).U8(0));
            hero = world.GetLocalPlayer();
            if (hero == nullptr)
                throw std::runtime_error("no player");
            auto* player = hero->GetComponent<Game::Components::Player>("Player");
            while (hero->GetNetworkedComponent(playerComponent) != player)
                ++playerComponent;
            ui_->SetSession(session.get(), &world, nullptr);
            // Every waypoint activated; the panel opened for travel.
            std::array<std::uint8_t, 24> activated{};
            activated.fill(0xFF);
            Deliver(Peers::InstanceWriter(30).U32(900).Raw(activated));
            Deliver(Peers::InstanceWriter(39).U32(0));
            Settle();
            InGame::WorldMap& map = Map();
            if (!Panel().IsVisible() || !map.IsTravelMode() || map.GetRouteConnections().empty() || map.GetPins().size() != std::size_t(kPins))
                throw std::runtime_error("the panel is not open in travel mode with a route on 60 locations");
        }
        ~PanelWorld() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }
        InGame::WorldPanel& Panel() { return *ui_->GetWorldPanel(); }
        InGame::WorldMap& Map() { return *Panel().GetActPage(0, 0)->GetMap(); }
        // The mouse on the location the popup is for.
        void Hover() { RestMouseOn(*Map().GetPins()[33]); }
        // The server's change of the player's quest flags: every seventh connection blocked or not.
        void ChangeFlags()
        {
            blocked = !blocked;
            Deliver(Peers::QuestFlagChange(kHeroId, playerComponent, Flags(blocked)));
        }
    };

    void MeasureSteady(benchmark::State& state, PanelWorld& world)
    {
        FrameBench::MeasureSteps(state, world, [&world] {
            world.Tick(0.016f);
            world.Frame();
        });
    }

    // The baseline: the panel hidden, the mouse where the popup's location would be.
    void BM_InGameFrameWorldPanelHidden(benchmark::State& state)
    {
        PanelWorld world;
        world.Hover();
        world.HideForBaseline(world.Panel());
        MeasureSteady(state, world);
    }
    BENCHMARK(BM_InGameFrameWorldPanelHidden);

    // The panel open in travel mode, the pins pulsing, the route drawn and the popup shown.
    void BM_InGameFrameWorldPanelOpen(benchmark::State& state)
    {
        PanelWorld world;
        world.Hover();
        world.Settle();
        if (!world.Map().GetPopup()->IsShown())
            throw std::runtime_error("the popup is not shown");
        MeasureSteady(state, world);
    }
    BENCHMARK(BM_InGameFrameWorldPanelOpen);

    // The frame in which the quest flags change: the delivery (every page's refresh) and the frame.
    void BM_InGameFrameWorldPanelFlagsChanged(benchmark::State& state)
    {
        PanelWorld world;
        world.Hover();
        world.Settle();
        FrameBench::MeasureSteps(state, world, [&world] {
            world.ChangeFlags();
            world.Tick(0.016f);
            world.Frame();
        });
    }
    BENCHMARK(BM_InGameFrameWorldPanelFlagsChanged);
}

BENCHMARK_MAIN();

#pragma once
// The world panel suites' game data: four difficulties at most, six map locations over four acts,
// seven connections (plain, blocked with a text, closed to quest routes, into another act, with
// coinciding ends, with a flag out of range), quests of acts 1, 2 and 4 with states leading to the
// locations and rewards per difficulty, a broken quest state, and enough areas with waypoints for
// the 193rd to exist.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "data/character_tables.h"
#include "data/map_tables.h"
#include "data/monster_world_tables.h"
#include "data/quest_tables.h"
#include "data/stats_tables.h"
#include "hud_test_support.h"
#include "tests/fixtures/data/table_writer.h"

namespace WorldPanelTesting
{
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;
    using I = std::int64_t;

    constexpr std::uint32_t kHeroId = 77;
    constexpr std::uint32_t kWaypointObject = 900;
    // Area rows: 0 the coast (act 1, the area entered, waypoint 0), 1 the harbour (act 1, a town,
    // waypoint 1), 2 the meadow (act 1, no waypoint), 3 the ruins (act 2, waypoint 2), 4 the tower
    // (act 3, waypoint 3, the ladder's area), 5 the cellar (act 1, difficulty 3 only); from 6 on,
    // filler areas with waypoints 4, 5, ...: row 194 holds waypoint 192.
    constexpr std::uint32_t kCoast = 0, kHarbour = 1, kRuins = 3, kFillerFirst = 6, kIndex192Row = kFillerFirst + 188;
    constexpr std::uint32_t kCoastKey = 0x1111, kHarbourKey = 0x2222;
    // Quest flags of the fixture.
    constexpr int kHarbourVisited = 10, kCoastRevealed = 11, kCoastVisited = 12, kMeadowRevealed = 13, kMeadowVisited = 14,
                  kCaveRevealed = 15, kCaveVisited = 16, kTowerRevealed = 17, kTowerVisited = 18, kBlocked = 20, kCleared = 21,
                  kRouteClosed = 22, kRuinsRevealed = 23, kHarbourDone = 30, kToTheCave = 31, kToTheCoast = 32, kCargoFound = 40,
                  kCargoDelivered = 41, kActTwo = 50, kFirstErrand = 61, kEndGame = 70;

    inline Data::Testing::DataFiles WorldFiles(int difficulties = 3)
    {
        Data::Testing::DataFiles f = HudTest::HudDataFiles();
        TableWriter levels(Data::Difficulties_Row::kLayout);
        for (const wchar_t* name : {L"Normal", L"Hard", L"Extreme", L"Beyond"})
            if (difficulties-- > 0)
                levels.AddRow().Set(L"Id", name);
        f[Data::Difficulties_Row::kLayout.Path()] = levels.Write();

        TableWriter areas(Data::WorldAreas_Row::kLayout);
        auto area = [&](const wchar_t* id, const wchar_t* name, int act, bool town, bool waypoint, int level, unsigned key) {
            return areas.AddRow().Set(L"Id", id).Set(L"Name", name).Set(L"Act", act).Set(L"HidesMonsterLevel", town)
                .Set(L"Waypoint", waypoint).Set(L"MonsterLevel", level).Set(L"AreaHash", key).Set(L"Difficulty", Ref{0});
        };
        area(L"1_1_1", L"The Grey Coast", 1, false, true, 3, kCoastKey).Set(L"Topologies", List{Ref{0}}).Set(L"Shrines", List{Ref{0}})
            .Set(L"TownPortalTarget", Ref{1}).Set(L"Areas14", List{Ref{1}}).Set(L"MonsterVarieties107", List{Ref{0}});
        area(L"1_1_town", L"Harbour Camp", 1, true, true, 1, kHarbourKey).Set(L"Topologies", List{Ref{0}});
        area(L"1_2_1", L"The Quiet Meadow", 1, false, false, 5, 0x3333u);
        area(L"2_1_1", L"The Ruins", 2, false, true, 9, 0x4444u).Set(L"Topologies", List{Ref{0}}).Set(L"Shrines", List{Ref{0}})
            .Set(L"Difficulty", Ref{1}).Set(L"MonsterVarieties107", List{Ref{0}});
        area(L"1_3_10_1", L"The Tower", 3, false, true, 20, 0x5555u);
        area(L"3_2_1", L"The Cellar", 1, false, false, 30, 0x6666u);
        for (unsigned filler = kFillerFirst; filler <= kIndex192Row; ++filler)
            area(L"filler", L"Filler", 5, false, true, 1, 0x10000u + filler);
        f[Data::WorldAreas_Row::kLayout.Path()] = areas.Write();

        // Pins: 0 Harbour (a town with a waypoint), 1 Coast (a waypoint), 2 Meadow (no waypoint; its
        // second area is the coast), 3 Cave (no areas at difficulty 1, the meadow at 2, the cellar
        // at 3), 4 Ruins (act 2), 5 Tower (act 3, the ladder; one reveal flag out of range).
        TableWriter pins(Data::MapPins_Row::kLayout);
        pins.AddRow().Set(L"Id", L"Harbour").Set(L"PositionX", 100).Set(L"PositionY", 100).Set(L"WaypointArea1", Ref{kHarbour})
            .Set(L"Areas1", List{Ref{kHarbour}}).Set(L"Name", L"Harbour Camp").Set(L"VisitedFlag", kHarbourVisited).Set(L"Act", 1)
            .Set(L"PopupImage", L"harbour");
        pins.AddRow().Set(L"Id", L"Coast").Set(L"PositionX", 300).Set(L"PositionY", 100).Set(L"WaypointArea1", Ref{kCoast})
            .Set(L"Areas1", List{Ref{kCoast}}).Set(L"Name", L"The Grey Coast").Set(L"Description", L"A windy shore")
            .Set(L"RevealFlags", List{I{kCoastRevealed}}).Set(L"VisitedFlag", kCoastVisited).Set(L"Act", 1).Set(L"PopupImage", L"nothing");
        pins.AddRow().Set(L"Id", L"Meadow").Set(L"PositionX", 300).Set(L"PositionY", 300).Set(L"Areas1", List{Ref{2}, Ref{kCoast}})
            .Set(L"Name", L"The Quiet Meadow").Set(L"RevealFlags", List{I{kMeadowRevealed}}).Set(L"VisitedFlag", kMeadowVisited).Set(L"Act", 1);
        pins.AddRow().Set(L"Id", L"Cave").Set(L"PositionX", 100).Set(L"PositionY", 300).Set(L"Areas2", List{Ref{2}}).Set(L"Areas3", List{Ref{5}})
            .Set(L"Name", L"The Cave").Set(L"RevealFlags", List{I{kCaveRevealed}}).Set(L"VisitedFlag", kCaveVisited).Set(L"Act", 1);
        pins.AddRow().Set(L"Id", L"Ruins").Set(L"PositionX", 200).Set(L"PositionY", 200).Set(L"WaypointArea1", Ref{kRuins})
            .Set(L"Areas1", List{Ref{kRuins}}).Set(L"WaypointArea2", Ref{kRuins}).Set(L"Areas2", List{Ref{kRuins}}).Set(L"Name", L"The Ruins")
            .Set(L"RevealFlags", List{I{kRuinsRevealed}}).Set(L"VisitedFlag", 24).Set(L"Act", 2);
        pins.AddRow().Set(L"Id", L"Tower").Set(L"PositionX", 50).Set(L"PositionY", 50).Set(L"WaypointArea1", Ref{4}).Set(L"Areas1", List{Ref{4}})
            .Set(L"Name", L"The Tower").Set(L"RevealFlags", List{I{700}, I{kTowerRevealed}}).Set(L"VisitedFlag", kTowerVisited).Set(L"Act", 3);
        f[Data::MapPins_Row::kLayout.Path()] = pins.Write();

        // Connections: 0 Harbour-Coast; 1 Coast-Meadow, blocked by 20 unless 21, "Rockfall"; 2
        // Harbour-Cave and 3 Meadow-Cave, both closed to routes by 22; 4 Coast-Ruins (two acts); 5
        // Meadow-Meadow, blocked (coinciding ends); 6 Harbour-Meadow, a blocking flag out of range.
        TableWriter connections(Data::MapConnections_Row::kLayout);
        auto connect = [&](unsigned a, unsigned b) {
            // Flags 500 and 501 are never set: a plain connection.
            return connections.AddRow().Set(L"Pin1", Ref{a}).Set(L"Pin2", Ref{b}).Set(L"BlockingFlag", 500).Set(L"ClearingFlag", 501)
                .Set(L"RouteClearingFlag", 485).Set(L"RouteBlockingFlag", 485);
        };
        connect(0, 1);
        connect(1, 2).Set(L"BlockingFlag", kBlocked).Set(L"ClearingFlag", kCleared).Set(L"BlockageText", L"Rockfall");
        connect(0, 3).Set(L"RouteBlockingFlag", kRouteClosed);
        connect(2, 3).Set(L"RouteBlockingFlag", kRouteClosed);
        connect(1, 4);
        connect(2, 2).Set(L"BlockingFlag", kBlocked).Set(L"BlockageText", L"Here");
        connect(0, 2).Set(L"BlockingFlag", 600);
        f[Data::MapConnections_Row::kLayout.Path()] = connections.Write();

        // Quests of act 1: 0 "A Safe Harbour" (reward flag 30; state 1 leads to the cave and the
        // meadow, state 2 to the coast), 1 "Lost Cargo" (finished with 41), 3 to 10 errands; 2 of
        // act 2, 11 of act 4, 12 a state naming flag 600.
        TableWriter quests(Data::Quest_Row::kLayout);
        quests.AddRow().Set(L"Id", L"harbour").Set(L"Act", 1).Set(L"Text8", L"A Safe Harbour");
        quests.AddRow().Set(L"Id", L"cargo").Set(L"Act", 1).Set(L"Text8", L"Lost Cargo");
        quests.AddRow().Set(L"Id", L"ruins").Set(L"Act", 2).Set(L"Text8", L"Into the Ruins");
        for (int errand = 0; errand < 8; ++errand)
            quests.AddRow().Set(L"Id", L"errand").Set(L"Act", 1).Set(L"Text8", Data::Testing::FieldValue{L"Errand " + std::to_wstring(errand)});
        quests.AddRow().Set(L"Id", L"end").Set(L"Act", 4).Set(L"Text8", L"The End");
        quests.AddRow().Set(L"Id", L"broken").Set(L"Act", 1).Set(L"Text8", L"Broken");
        f[Data::Quest_Row::kLayout.Path()] = quests.Write();
        TableWriter states(Data::QuestStates_Row::kLayout);
        states.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{kHarbourDone}}).Set(L"CompletesQuest", true)
            .Set(L"Text", L"The harbour is safe");
        states.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 1).Set(L"RequiredFlags", List{I{kToTheCave}}).Set(L"Text", L"Go to the cave and claim %d %s")
            .Set(L"Pins", List{Ref{3}, Ref{2}});
        states.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 2).Set(L"RequiredFlags", List{I{kToTheCoast}}).Set(L"Text", L"Walk the coast")
            .Set(L"Pins", List{Ref{1}});
        states.AddRow().Set(L"Quest", Ref{1}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{kCargoDelivered}}).Set(L"CompletesQuest", true)
            .Set(L"Text", L"Delivered: %d %s");
        states.AddRow().Set(L"Quest", Ref{1}).Set(L"Number", 1).Set(L"RequiredFlags", List{I{kCargoFound}}).Set(L"Text", L"Find the cargo");
        states.AddRow().Set(L"Quest", Ref{2}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{kActTwo}}).Set(L"Text", L"Enter the ruins")
            .Set(L"Message", L"The ruins await").Set(L"MessageDuration", 3000u);
        for (unsigned errand = 0; errand < 8; ++errand)
            states.AddRow().Set(L"Quest", Ref{3 + errand}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{kFirstErrand + errand}})
                .Set(L"Text", L"An errand").Set(L"CompletesQuest", errand >= 2);
        states.AddRow().Set(L"Quest", Ref{11}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{kEndGame}}).Set(L"Text", L"The end");
        states.AddRow().Set(L"Quest", Ref{12}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{600}}).Set(L"Text", L"Never");
        f[Data::QuestStates_Row::kLayout.Path()] = states.Write();
        // Rewards: "A Safe Harbour" -5 of stat 1 (a percentage) at the first difficulty only; "Lost
        // Cargo" 12 of stat 2 (a plain number) at the second.
        TableWriter rewards(Data::QuestStaticRewards_Row::kLayout);
        rewards.AddRow().Set(L"RewardNumber", kHarbourDone).Set(L"Stat", Ref{0}).Set(L"Value", -5).Set(L"Difficulty", Ref{0});
        rewards.AddRow().Set(L"RewardNumber", kCargoDelivered).Set(L"Stat", Ref{1}).Set(L"Value", 12).Set(L"Difficulty", Ref{1});
        f[Data::QuestStaticRewards_Row::kLayout.Path()] = rewards.Write();
        TableWriter stats(Data::Stats_Row::kLayout);
        for (int stat = 1; stat < 1243; ++stat)
            stats.AddRow().Set(L"Id", Data::Testing::FieldValue{L"stat_" + std::to_wstring(stat)}).Set(L"TakenWholeFromLookup", stat == 5)
                .Set(L"ValueForm", stat == 1 ? 1 : 0).Set(L"DefaultTitle", stat == 1 ? L"fire resistance" : stat == 2 ? L"maximum life" : L"");
        f[Data::Stats_Row::kLayout.Path()] = stats.Write();
        return f;
    }

    inline std::array<std::uint8_t, 64> FlagBytes(std::initializer_list<int> flags)
    {
        std::array<std::uint8_t, 64> bytes{};
        for (int flag : flags)
            bytes[static_cast<std::size_t>(flag - 1) / 8] |= static_cast<std::uint8_t>(1u << ((flag - 1) % 8));
        return bytes;
    }

}

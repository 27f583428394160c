// Writes the seeds of corpus/world_panel/: the fixture's own tables with the waypoint state (30) and
// the open-waypoint message (39); locations of every kind (a town, waypoints, the ladder's area, no
// areas, a reveal flag out of range) with blocked, coinciding, cross-act and route-closed
// connections and quest states leading to them, under all flags and under none; and a long chain
// of locations. Each seed is byte 0 (the size of each delivery), byte 1 (the player's quest flag
// bytes), three tables each behind its 16-bit length, and the server's messages in clear.
// Run by hand: world_panel_seeds tests/fuzz/ui_ingame/corpus/world_panel

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "data/map_tables.h"
#include "data/quest_tables.h"
#include "instance_server.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;
    using I = std::int64_t;

    void Write(const std::string& folder, const std::string& name, std::uint8_t chunk, std::uint8_t flags, const std::array<Bytes, 3>& tables,
               const std::vector<Bytes>& messages)
    {
        Bytes seed{chunk, flags};
        for (const Bytes& table : tables)
        {
            seed.push_back(static_cast<std::uint8_t>(table.size()));
            seed.push_back(static_cast<std::uint8_t>(table.size() >> 8));
            seed.insert(seed.end(), table.begin(), table.end());
        }
        for (const Bytes& m : messages)
            seed.insert(seed.end(), m.begin(), m.end());
        std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }

    Bytes Waypoints(std::uint8_t firstByte)
    {
        std::array<std::uint8_t, 24> bits{};
        bits[0] = firstByte;
        return Peers::InstanceWriter(30).U32(900).Raw(bits).bytes;
    }

    // Areas of the fuzz target's world: 0 the coast (act 1), 1 the harbour camp (a town, the ladder's
    // id), 2 the coast of act 2; all three with waypoints.
    std::array<Bytes, 3> Locations()
    {
        TableWriter pins(Data::MapPins_Row::kLayout);
        pins.AddRow().Set(L"Id", L"Harbour").Set(L"PositionX", 100).Set(L"PositionY", 100).Set(L"WaypointArea1", Ref{1})
            .Set(L"Areas1", List{Ref{1}}).Set(L"Name", L"Harbour Camp").Set(L"VisitedFlag", 10).Set(L"Act", 1).Set(L"PopupImage", L"harbour");
        pins.AddRow().Set(L"Id", L"Coast").Set(L"PositionX", 300).Set(L"PositionY", 100).Set(L"WaypointArea1", Ref{0}).Set(L"Areas1", List{Ref{0}})
            .Set(L"Name", L"The Grey Coast").Set(L"Description", L"A windy shore").Set(L"RevealFlags", List{I{11}}).Set(L"VisitedFlag", 12)
            .Set(L"Act", 1);
        pins.AddRow().Set(L"Id", L"Meadow").Set(L"PositionX", 300).Set(L"PositionY", 300).Set(L"Areas1", List{Ref{0}, Ref{1}})
            .Set(L"Name", L"The Quiet Meadow").Set(L"RevealFlags", List{I{13}, I{700}}).Set(L"VisitedFlag", 14).Set(L"Act", 1);
        pins.AddRow().Set(L"Id", L"Cave").Set(L"PositionX", 100).Set(L"PositionY", 300).Set(L"Areas2", List{Ref{2}})
            .Set(L"Name", L"The Cave").Set(L"RevealFlags", List{I{15}}).Set(L"VisitedFlag", 0).Set(L"Act", 1);
        pins.AddRow().Set(L"Id", L"Ruins").Set(L"PositionX", 200).Set(L"PositionY", 200).Set(L"WaypointArea2", Ref{2})
            .Set(L"Areas2", List{Ref{2}}).Set(L"Name", L"The Ruins").Set(L"RevealFlags", List{I{23}}).Set(L"VisitedFlag", 24).Set(L"Act", 2);
        pins.AddRow().Set(L"Id", L"End").Set(L"PositionX", -50).Set(L"PositionY", 5000).Set(L"Name", L"The End").Set(L"VisitedFlag", 1).Set(L"Act", 4);

        TableWriter connections(Data::MapConnections_Row::kLayout);
        auto connect = [&](unsigned a, unsigned b) {
            return connections.AddRow().Set(L"Pin1", Ref{a}).Set(L"Pin2", Ref{b}).Set(L"BlockingFlag", 500).Set(L"ClearingFlag", 501)
                .Set(L"RouteClearingFlag", 485).Set(L"RouteBlockingFlag", 485);
        };
        connect(0, 1);
        connect(1, 2).Set(L"BlockingFlag", 20).Set(L"ClearingFlag", 21).Set(L"BlockageText", L"Rockfall");
        connect(0, 3).Set(L"RouteBlockingFlag", 22);
        connect(2, 3).Set(L"RouteBlockingFlag", 22).Set(L"RouteClearingFlag", 0);
        connect(1, 4);
        connect(2, 2).Set(L"BlockingFlag", 20).Set(L"BlockageText", L"Here");
        connect(0, 2).Set(L"BlockingFlag", 600);

        TableWriter states(Data::QuestStates_Row::kLayout);
        states.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 0).Set(L"RequiredFlags", List{I{3}}).Set(L"Text", L"Rewarded %d %s");
        states.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 1).Set(L"RequiredFlags", List{I{2}}).Set(L"ForbiddenFlags", List{I{900}})
            .Set(L"Text", L"Go to %d %s").Set(L"Pins", List{Ref{3}, Ref{2}, Ref{4}, Ref{0}});
        return {pins.Write(), connections.Write(), states.Write()};
    }

    // A chain of locations, each joined to the next, with a quest state leading to the last.
    std::array<Bytes, 3> Chain(unsigned length)
    {
        TableWriter pins(Data::MapPins_Row::kLayout);
        TableWriter connections(Data::MapConnections_Row::kLayout);
        for (unsigned pin = 0; pin < length; ++pin)
        {
            pins.AddRow().Set(L"Id", L"link").Set(L"PositionX", int(pin % 20) * 30).Set(L"PositionY", int(pin / 20) * 30)
                .Set(L"Areas1", List{Ref{pin == 0 ? 0u : 1u}}).Set(L"RevealFlags", List{I{1}}).Set(L"VisitedFlag", 2).Set(L"Act", 1);
            if (pin > 0)
                connections.AddRow().Set(L"Pin1", Ref{pin - 1}).Set(L"Pin2", Ref{pin}).Set(L"RouteClearingFlag", 485).Set(L"RouteBlockingFlag", 485);
        }
        TableWriter states(Data::QuestStates_Row::kLayout);
        states.AddRow().Set(L"Quest", Ref{0}).Set(L"Number", 0).Set(L"Pins", List{Ref{length - 1}});
        return {pins.Write(), connections.Write(), states.Write()};
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const Bytes open = Peers::InstanceWriter(39).U32(0).bytes;
    Write(folder, "fixture_travel", 0, 0xFF, {}, {Waypoints(0x07), open});
    Write(folder, "locations_all_flags", 0, 0xFF, Locations(), {Waypoints(0x03), open, Waypoints(0x07)});
    Write(folder, "locations_no_flags", 7, 0x00, Locations(), {Waypoints(0x01), open});
    Write(folder, "locations_some_flags", 0, 0x5A, Locations(), {open, Waypoints(0xFF), Peers::InstanceWriter(39).U32(1).bytes});
    Write(folder, "chain", 0, 0xFF, Chain(500), {Waypoints(0x01), open});
    return 0;
}

#pragma once
// The game data of the instance-session suites and the session fuzz target: the sample tables with
// the sample terrain set and a small passive tree.

#include <cstdint>

#include "data/sample_data.h"

namespace SessionTest
{
    // The doodad type the terrain generator places.
    inline constexpr const wchar_t* DoodadType = L"Metadata/MiscellaneousObjects/Doodad";

    // Sample passive tree: the start of class 0 (graph id 100) next to the root, then 1 and 2 in a
    // chain from it.
    inline constexpr std::uint16_t PassiveStart = 100;

    // The files given (the sample game data by default) with the sample terrain set, a Topologies
    // table whose row 0 (the topology of the first area) is the sample dungeon graph — or, with
    // `brokenTopology`, a file that does not exist — and row 1 the sample fixed layout, and the
    // small passive tree.
    Data::Testing::DataFiles SessionDataFiles(Data::Testing::DataFiles files = Data::Testing::SampleDataFiles(),
                                              bool brokenTopology = false);
}

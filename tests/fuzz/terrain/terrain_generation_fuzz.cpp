// A fuzzed dungeon graph, and optionally fuzzed terrain settings, run through one attempt of
// dungeon generation over the sample terrain set: the graph edits (golden chest, pruning, the
// labyrinth rule), node placement, edge connection, the tiliser, the fill stages and the
// post-processing, not only the readers.
//
// Input: byte 0 chooses the area (bits 0-1 its size increase 0, 10, 50 or 100 %, bit 2
// labyrinthine, bits 3-7 the seed); bytes 1-2 are the graph file's length n (little-endian); the
// next n bytes are the graph file (UTF-16LE text) written as "Fuzz/f.dgr"; whatever follows is
// written as "Metadata/Terrain/Sample/fuzz.tsi", which a graph may name as its master file, up to a
// form feed (the UTF-16LE character U+000C at an even offset of that rest), after which the text is
// written as "Metadata/Terrain/Sample/fuzz.tsf", the tile set such settings may name. Everything
// cached is dropped after each input.
// Only the documented failures are caught: Resource::Exception (the generation errors derive from
// it) and File::FileNotFound for a file the input names that is not there.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "one_attempt_generation.h"
#include "resource/manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzGeneration::Environment environment;
    if (size < 3)
        return 0;
    const std::size_t graphSize = std::min<std::size_t>(size - 3, static_cast<std::size_t>(data[1] | (data[2] << 8)));
    const std::vector<std::uint8_t> graph(data + 3, data + 3 + graphSize);
    const std::uint8_t* rest = data + 3 + graphSize;
    const std::size_t restSize = size - 3 - graphSize;
    std::size_t settingsSize = restSize;
    for (std::size_t i = 0; i + 1 < restSize; i += 2)
        if (rest[i] == 0x0C && rest[i + 1] == 0)
        {
            settingsSize = i;
            break;
        }
    const std::vector<std::uint8_t> settings(rest, rest + settingsSize);
    const std::vector<std::uint8_t> tiles(rest + std::min(restSize, settingsSize + 2), rest + restSize);
    Fixtures::WriteFile(*environment.reader, L"Fuzz/f.dgr", graph);
    Fixtures::WriteFile(*environment.reader, L"Metadata/Terrain/Sample/fuzz.tsi", settings);
    Fixtures::WriteFile(*environment.reader, L"Metadata/Terrain/Sample/fuzz.tsf", tiles);

    FuzzGeneration::GenerateOnce(L"Fuzz/f.dgr", data[0] >> 3, data[0] & 3, (data[0] & 4) != 0);
    Resource::Manager::CollectGarbage(0);
    return 0;
}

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
#include <memory>
#include <vector>

#include "../../game/game_test_support.h"
#include "file/file_exceptions.h"
#include "file/pack_file.h"
#include "game/game_object_register.h"
#include "pack/pack_builder.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/generator.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"

namespace
{
    // The sample terrain set in a writable pack that every input is written into.
    struct Environment
    {
        Environment()
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/MiscellaneousObjects/Doodad", L"");
            env.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
            pack = std::make_unique<Fixtures::TestPack>(Fixtures::SampleTerrainFiles());
            reader = pack->Open(true);
            File::CurrentPack = reader.get();
        }
        GameTest::TypeEnvironment env;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
    };

    // Doodads are counted, not made: there is no world to make them in.
    class NoObjectsMap : public Terrain::TileMap
    {
    public:
        NoObjectsMap() : TileMap(nullptr) {}
        Game::GameObject* SpawnDoodad(const Terrain::DoodadRecord&, bool) override { return nullptr; }
    };

    // Raised by Reset so that a failed attempt ends the input instead of starting 29 more.
    struct AttemptOver
    {
    };

    class OneAttemptGenerator : public Terrain::Generation::Generator
    {
    public:
        using Generator::Generator;
        void Reset() override
        {
            Generator::Reset();
            throw AttemptOver{};
        }
    };

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Environment environment;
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

    static constexpr std::uint32_t Increase[4] = {0, 10, 50, 100};
    Terrain::Generation::AreaDescription area;
    area.id = L"FuzzArea";
    area.goldenChestPercent = 50;
    area.topologies = {L"Fuzz/f.dgr"};
    NoObjectsMap map;
    map.SetQuiet(true);
    Terrain::Generation::GenerationData generation;
    generation.seed = data[0] >> 3;
    generation.worldArea = &area;
    try
    {
        OneAttemptGenerator generator(map, generation, Increase[data[0] & 3], (data[0] & 4) != 0);
        generator.Generate();
    }
    catch (const AttemptOver&)
    {
    }
    catch (const Resource::Exception&)
    {
    }
    catch (const File::FileNotFound&)
    {
    }
    generation.roomLayouts.clear();
    Resource::Manager::CollectGarbage(0);
    return 0;
}

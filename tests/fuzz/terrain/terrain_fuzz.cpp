// Arbitrary bytes into the readers of terrain files: the first byte chooses the format, the rest
// is the file (binary for tiles and tile object lists, UTF-16LE text for the others). The file is
// written into a test pack beside a few valid files it may refer to and the sample content's whole
// terrain set (its rooms, tiles, ground and edge types at their content paths), so that a room set
// or a room layout naming the sample's rooms is read through to them; everything cached is dropped
// after each input, so inputs do not depend on each other.
// Only the documented failures are caught: Resource::Exception (and the generation errors built on
// it), File::FileNotFound for a missing referenced file, and the old-tile-format runtime error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../game/game_test_support.h"
#include "file/file_exceptions.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "terrain/generation/doodad_set.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/room.h"
#include "terrain/generation/room_set.h"
#include "terrain/generation/terrain_settings.h"
#include "tile_map/ground_type.h"
#include "terrain/terrain_files.h"
#include "tile_map/tile_data.h"
#include "tile_map/tile_object_list.h"

namespace
{
    // The sample content's terrain files, named by their paths in the content.
    std::vector<Fixtures::PackEntry> SampleTerrain()
    {
        std::vector<Fixtures::PackEntry> entries;
        const std::filesystem::path content = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "content";
        for (const char* folder : {"Metadata/Terrain", "Art/Tiles"})
            for (const auto& item : std::filesystem::recursive_directory_iterator(content / folder))
            {
                if (!item.is_regular_file())
                    continue;
                std::ifstream in(item.path(), std::ios::binary);
                std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                entries.push_back({item.path().lexically_relative(content).generic_wstring(), std::move(bytes)});
            }
        return entries;
    }

    // The valid files an input may refer to, in a writable pack that every input is written into.
    struct Environment
    {
        Environment()
        {
            env.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
            Fixtures::TileFile tile;
            tile.groundTypes = {L"g.gt", L"", L"", L""};
            tile.edgeTypes[0] = L"e.et";
            std::vector<Fixtures::PackEntry> files = SampleTerrain();
            std::vector<Fixtures::PackEntry> own{
                {L"Metadata/Terrain/Dungeon/rooms.et", Fixtures::Utf16Text(L"Door wildcard wildcard")},
                {L"g.gt", Fixtures::Utf16Text(L"grass 1 1 1 0 0 \"Grass\"")},
                {L"e.et", Fixtures::Utf16Text(L"Path g.gt wildcard 0 1 0")},
                {L"v.et", Fixtures::Utf16Text(L"Split wildcard wildcard 0 1 0 virtual e.et 0 e.et 1 0 0")},
                {L"r.arm", Fixtures::Utf16Text(L"version 22 2 \"e.et\" \"g.gt\" 5 5 1 1 1 \"normal\" 0 0 k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0 0 "
                                                L"1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 s 0 0 0")},
                {L"t.tdt", Fixtures::WriteTileFile(tile)},
            };
            for (Fixtures::PackEntry& entry : own)
            {
                // The sample's own "rooms.et" stands in place of the small one.
                if (std::find_if(files.begin(), files.end(), [&](const Fixtures::PackEntry& e) { return e.path == entry.path; }) == files.end())
                    files.push_back(std::move(entry));
            }
            pack = std::make_unique<Fixtures::TestPack>(files);
            reader = pack->Open(true);
            File::CurrentPack = reader.get();
        }
        GameTest::TypeEnvironment env;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
    };

    void Read(Environment& environment, std::uint8_t format, const std::vector<std::uint8_t>& file)
    {
        using namespace Terrain::Generation;
        static const char* const names[] = {"f.tdt", "f.tmd", "f.gt", "f.et", "f.tsi", "f.arm", "f.rs",
                                            "f.dds", "f.gft", "f.ecf", "f.dgr", "f.tgr", "f.arl", "f.tsf"};
        const std::size_t which = format % std::size(names);
        const std::wstring path(names[which], names[which] + std::strlen(names[which]));
        Fixtures::WriteFile(*environment.reader, path, file);
        switch (which)
        {
        case 0: Terrain::GetTileData(path); break;
        case 1: Terrain::ReadTileObjectList(file, path, L"", L""); break;
        case 2: Terrain::GetGroundType(path); break;
        case 3: GetEdgeType(path); break;
        case 4: GetTerrainSettings(path); break;
        case 5: GetRoomFile(path); break;
        case 6: GetRoomSet(path); break;
        case 7:
        {
            const DoodadSetHandle set = GetDoodadSet(path);
            set->PickDoodad(Terrain::GetGroundType(L"g.gt"));
            set->PickCornerDoodad({});
            break;
        }
        case 8:
        {
            const GroundFillTilesHandle fill = GetGroundFillTiles(path);
            fill->PickEdgeFill(GetEdgeType(L"e.et"), 0);
            fill->GetFirstTile({});
            break;
        }
        case 9: GetEdgeTypeCombiner(path)->Combine(L"e.et", L"v.et"); break;
        case 10:
        {
            const DungeonGraphHandle graph = GetDungeonGraph(path);
            Dungeon::DungeonGraph copy;
            copy.CopyFrom(graph->graph);
            PruneGraph(copy);
            break;
        }
        case 11:
        {
            const OutdoorGraphHandle graph = GetOutdoorGraph(path);
            Outdoor::OutdoorGraph copy;
            Outdoor::OutdoorGraph::CopyFrom(copy, graph->graph);
            PruneGraph(copy);
            break;
        }
        case 12: Dungeon::ReadRoomLayoutFile(path); break;
        default:
        {
            TileSet set;
            set.Load(path);
            break;
        }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Environment environment;
    if (size == 0)
        return 0;
    const std::vector<std::uint8_t> file(data + 1, data + size);
    try
    {
        Read(environment, data[0], file);
    }
    catch (const Resource::Exception&)
    {
    }
    catch (const File::FileNotFound&)
    {
    }
    catch (const std::runtime_error& error)
    {
        if (std::string(error.what()) != "Old format .tdt detected")
            throw;
    }
    Resource::Manager::CollectGarbage(0);
    return 0;
}

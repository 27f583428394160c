// Loading terrain sets from the pack against reading the same bytes in the same run:
//   a tile set of 500 tiles (the index of every tile in every orientation) against reading the
//   set file and the 500 tile files;
//   a room set of 200 rooms (every room read and filed in eight orientations) against reading the
//   set file and the 200 room files.
// Each load starts from an empty resource cache, so every file is read again.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../../tests/game/game_test_support.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "resource/manager.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/room_set.h"
#include "terrain/terrain_files.h"

namespace
{
    std::vector<std::uint8_t> Text(const std::wstring& text)
    {
        return Fixtures::Utf16Text(text);
    }

    // A room of 1 x 1 or 1 x 2 units (5 tiles each), four or six exits, a k record for every
    // fifth tile, two doodads and a decal.
    std::wstring RoomText(int i)
    {
        const int units = 1 + i % 2;
        const int w = 5;
        // The second unit adds four rows, not five: one unit gives 5 rows, two give 5 * 2 - 1 = 9.
        const int h = 5 * units - (units - 1);
        std::wstring t = L"version 22 3 \"Metadata/Terrain/Bench/door.et\" \"Metadata/Terrain/Bench/stone.gt\" \"pillar\" 5 5 1 1 " +
                         std::to_wstring(units) + L" \"normal\" 0 0\r\n";
        t += L"k " + std::to_wstring(w) + L" " + std::to_wstring(h) + L" 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0 0\r\n";
        // Four exits for one unit, 2 * (1 + 1), and six for two. An even exit writes three numbers
        // and an odd one two, so the count of numbers on this line depends on the count of exits.
        for (int e = 0; e < 2 * (1 + units); ++e)
            t += (e % 2 == 0 ? L"1 0 1 " : L"0 0 ");  // the door has distinct sides: a chirality follows
        t += L"\r\n1 2 2 0.5 \"boss\" 0 0 0 0 0 0 0 0 0\r\n";
        // One record per tile must follow, w * h in all: 25 for the small room and 45 for the
        // large. As w is 5, the k record falls on the first tile of each row, giving 5 or 9 of
        // them among the s records.
        for (int tile = 0; tile < w * h; ++tile)
            t += tile % 5 == 0 ? L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 1 0 1 3 0\r\n" : L"s\r\n";
        t += L"2 3 3 0.5 0 0 0.2 0.98 0 0 1 \"Art/rock.ao\" \"Metadata/MiscellaneousObjects/Doodad\"\r\n"
             L"4 4 1 0 0 0.4 0.9 1 1 2.5 1.5 \"Art/log.ao\" \"Metadata/MiscellaneousObjects/Doodad\"\r\n";
        t += L"1 1 1 0 0 2 \"Art/decals.atlas\" \"moss\"\r\n0\r\n";
        return t;
    }

    struct Content
    {
        // The content is built on the first call and shared by all four benchmarks. Each of them
        // calls this before its timed loop, so writing the pack is not measured, and
        // File::CurrentPack is set before anything reads from it.
        static Content& Get()
        {
            static Content content;
            return content;
        }

        Content()
        {
            environment.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
            environment.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"", L"nothing", L"otc");
            std::vector<Fixtures::PackEntry> files;
            files.emplace_back(L"Metadata/Terrain/Dungeon/rooms.et", Text(L"Rooms wildcard wildcard"));
            files.emplace_back(L"Metadata/Terrain/Bench/door.et", Text(L"Door Metadata/Terrain/Bench/stone.gt wildcard 0 1 0"));
            files.emplace_back(L"Metadata/Terrain/Bench/stone.gt", Text(L"stone 1 1 1 0 0 \"Stone\""));
            files.emplace_back(L"Metadata/Terrain/Bench/grass.gt", Text(L"grass 1 1 1 1 0 \"Grass\""));
            std::wstring tileSet;
            for (int i = 0; i < 500; ++i)
            {
                Fixtures::TileFile tile;
                tile.tag = i % 3 == 0 ? L"door" : L"floor";
                tile.name = L"tile" + std::to_wstring(i);
                // Width and height run through four sizes as i grows: tile 0 is 1 x 1, tile 1 is 2
                // x 1, tile 2 is 1 x 2, tile 3 is 2 x 2, then again from the start.
                tile.width = 1 + i % 2;
                tile.height = 1 + (i / 2) % 2;
                tile.groundTypes = {L"Metadata/Terrain/Bench/stone.gt", i % 4 == 0 ? L"Metadata/Terrain/Bench/grass.gt" : L"Metadata/Terrain/Bench/stone.gt",
                                    L"Metadata/Terrain/Bench/stone.gt", L""};
                if (i % 2 == 0)
                {
                    // i is even here, so i % 4 is 0 or 2: tile 4 gets the door edge at index 0,
                    // tile 6 at index 2, and odd tiles have none.
                    tile.edgeTypes[static_cast<std::size_t>(i % 4)] = L"Metadata/Terrain/Bench/door.et";
                    tile.firstOffsets[static_cast<std::size_t>(i % 4)] = 1;
                }
                // One piece per cell of the tile, so one to four. Piece p sets only its own height
                // entry p, to a value from 0 to 6.
                for (int p = 0; p < tile.width * tile.height; ++p)
                {
                    Fixtures::TilePieceRecord piece;
                    piece.flags = 4 | 8;
                    piece.heights[static_cast<std::size_t>(p)] = static_cast<std::int8_t>(i % 7);
                    tile.pieces.push_back(piece);
                }
                const std::wstring path = L"Art/Tiles/Bench/tile" + std::to_wstring(i) + L".tdt";
                files.emplace_back(path, Fixtures::WriteTileFile(tile));
                tileFiles.push_back(path);
                tileSet += std::to_wstring(1 + i % 5) + L" \"" + path + L"\"" + (i % 3 == 0 ? L" R90" : L"") + L"\r\n";
            }
            files.emplace_back(L"Metadata/Terrain/Bench/tiles.tsf", Text(tileSet));
            // The set file joins the list too, since loading the set reads it as well; the
            // baseline therefore reads 501 files.
            tileFiles.push_back(L"Metadata/Terrain/Bench/tiles.tsf");
            std::wstring roomSet = L"version 2\r\n";
            for (int i = 0; i < 200; ++i)
            {
                const std::wstring path = L"Metadata/Terrain/Bench/Rooms/room" + std::to_wstring(i) + L".arm";
                files.emplace_back(path, Text(RoomText(i)));
                roomFiles.push_back(path);
                roomSet += std::to_wstring(1 + i % 4) + L" \"" + path + L"\"\r\n";
            }
            files.emplace_back(L"Metadata/Terrain/Bench/rooms.rs", Text(roomSet));
            roomFiles.push_back(L"Metadata/Terrain/Bench/rooms.rs");
            pack = std::make_unique<Fixtures::TestPack>(files);
            reader = pack->Open();
            // CurrentPack is a plain pointer to the reader owned by this object, so the object
            // must outlive every read. It is a function-local static, which lasts until the
            // program exits.
            File::CurrentPack = reader.get();
        }

        GameTest::TypeEnvironment environment;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        std::vector<std::wstring> tileFiles;
        std::vector<std::wstring> roomFiles;
    };

    // The baseline: every byte of the same files, through the same streams.
    std::uint64_t ReadAll(const std::vector<std::wstring>& paths)
    {
        // The sum is returned so that the caller can keep it alive; without a use of each byte the
        // compiler could drop the loop over them.
        std::uint64_t sum = 0;
        for (const std::wstring& path : paths)
        {
            File::InputFileStream stream(path, File::CurrentPack);
            for (const std::uint8_t b : stream.Bytes())
                sum += b;
        }
        return sum;
    }

    void TileSetFromPack(benchmark::State& state)
    {
        Content& content = Content::Get();
        for (auto _ : state)
        {
            {
                // The set lives in its own block so that it is destroyed before the collection
                // below. Were it still alive, resources it holds could stay cached, and the next
                // iteration would no longer read every file.
                Terrain::Generation::TileSet set;
                set.Load(L"Metadata/Terrain/Bench/tiles.tsf");
                benchmark::DoNotOptimize(set.allSizes.size());
            }
            // This runs inside the timed loop, so the figure covers dropping the loaded resources
            // as well as loading them.
            Resource::Manager::CollectGarbage(0);
        }
        state.SetItemsProcessed(state.iterations() * 500);
        (void)content;
    }

    void TileSetBytes(benchmark::State& state)
    {
        Content& content = Content::Get();
        for (auto _ : state)
            benchmark::DoNotOptimize(ReadAll(content.tileFiles));
        // Counts tiles, not files, as TileSetFromPack does, so the items per second of the two can
        // be divided directly.
        state.SetItemsProcessed(state.iterations() * 500);
    }

    void RoomSetFromPack(benchmark::State& state)
    {
        Content::Get();
        for (auto _ : state)
        {
            // A room text that fails to parse throws; the error is reported as this benchmark's
            // result instead of ending the program, and the loop must be left after SkipWithError.
            // The handle is local to the try block, so it is released before the collection.
            try
            {
                const Terrain::Generation::RoomSetHandle set = Terrain::Generation::GetRoomSet(L"Metadata/Terrain/Bench/rooms.rs");
                benchmark::DoNotOptimize(set->roomPaths.size());
            }
            catch (const std::exception& error)
            {
                state.SkipWithError(error.what());
                break;
            }
            Resource::Manager::CollectGarbage(0);
        }
        state.SetItemsProcessed(state.iterations() * 200);
    }

    void RoomSetBytes(benchmark::State& state)
    {
        Content& content = Content::Get();
        for (auto _ : state)
            benchmark::DoNotOptimize(ReadAll(content.roomFiles));
        state.SetItemsProcessed(state.iterations() * 200);
    }
}

// Each baseline is registered just before the load it is compared with, so the pairs stand next to
// each other in the report.
BENCHMARK(TileSetBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(TileSetFromPack)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomSetBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomSetFromPack)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// What the generation fuzz targets share: the sample terrain set in a writable pack that every input
// is written into, and one attempt of the area generator over a topology file the input wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "../../game/game_test_support.h"
#include "file/file_exceptions.h"
#include "file/pack_file.h"
#include "game/game_object_register.h"
#include "pack/pack_builder.h"
#include "resource/exception.h"
#include "terrain/generation/generator.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"

namespace FuzzGeneration
{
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

    // One attempt at an area whose only topology is the given file. Only the documented failures
    // are caught: Resource::Exception (the generation errors derive from it) and File::FileNotFound
    // for a file the input names that is not there. `sizeIncrease` is an index into 0, 10, 50, 100 %.
    inline void GenerateOnce(const std::wstring& topology, std::uint32_t seed, unsigned sizeIncrease, bool labyrinthine)
    {
        static constexpr std::uint32_t Increase[4] = {0, 10, 50, 100};
        Terrain::Generation::AreaDescription area;
        area.id = L"FuzzArea";
        area.goldenChestPercent = 50;
        area.topologies = {topology};
        NoObjectsMap map;
        map.SetQuiet(true);
        Terrain::Generation::GenerationData generation;
        generation.seed = seed;
        generation.worldArea = &area;
        try
        {
            OneAttemptGenerator generator(map, generation, Increase[sizeIncrease & 3], labyrinthine);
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
    }
}

#pragma once
// The sample content's dungeon as the client shows it: generated from a seed into a client area of
// a small world, then decorated as the client world does (corner materials, decals, critters). The
// terrain files, the critter types and the doodad type come from the sample writer, so that a test
// sees what content/ holds.

#include "game/components/positioned.h"
#include "object_model/object_type.h"
#include "game_test_support.h"
#include "pack/pack_builder.h"
#include "resource/manager.h"
#include "terrain/generation/generator.h"
#include "terrain/sample_terrain.h"
#include "terrain/scene/area_decorations.h"
#include "terrain/scene/client_area.h"
#include "terrain/scene/corner_materials.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

#include <memory>
#include <string>
#include <vector>

namespace SampleDungeon
{
    // The sample files and the object types decoration makes, for the length of a test.
    class Content
    {
    public:
        // extra: more files of the same pack (shader fragments, for a drawing test).
        explicit Content(std::vector<Fixtures::PackEntry> extra = {})
            : m_pack(WithExtra(std::move(extra))), m_reader(m_pack.Open()), m_previous(File::CurrentPack)
        {
            File::CurrentPack = m_reader.get();
            for (const Fixtures::PackEntry& file : Fixtures::SampleTerrainFiles())
            {
                const bool ot = file.path.ends_with(L".ot"), otc = file.path.ends_with(L".otc");
                if (!ot && !otc)
                    continue;
                std::u16string units;
                for (std::size_t i = 0; i + 1 < file.bytes.size(); i += 2)
                    units.push_back(char16_t(file.bytes[i] | file.bytes[i + 1] << 8));
                if (!units.empty() && units.front() == u'\xFEFF')
                    units.erase(0, 1);
                const std::wstring type = file.path.substr(0, file.path.rfind(L'.'));
                env.AddFile(file.path, Utility::FromUtf16(units));
                if (ot)
                    Game::GetGameObjectRegister()->Insert(type, L"");
            }
            Game::GetGameObjectRegister()->Insert(DoodadType, L"");
            env.AddType(DoodadType, L"BaseEvents { client_only = true no_serialise = true }");
            env.AddType(DoodadType, L"", L"nothing", L"otc");
        }
        ~Content()
        {
            File::CurrentPack = m_previous;
            ::Resource::Manager::CollectGarbage(0);
        }
        Content(const Content&) = delete;
        Content& operator=(const Content&) = delete;

        static constexpr const wchar_t* DoodadType = L"Metadata/MiscellaneousObjects/Doodad";
        File::PackFile* Pack() const { return m_reader.get(); }
        GameTest::TypeEnvironment env;

    private:
        static std::vector<Fixtures::PackEntry> WithExtra(std::vector<Fixtures::PackEntry> extra)
        {
            std::vector<Fixtures::PackEntry> files = Fixtures::SampleTerrainFiles();
            files.insert(files.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
            return files;
        }

        Fixtures::TestPack m_pack;
        std::unique_ptr<File::PackFile> m_reader;
        File::PackFile* m_previous;
    };

    // A world whose tile map is the client area.
    class World final : public Game::World
    {
    public:
        World() : area(this) {}
        ~World() override
        {
            area.Detach();
            registry.DestroyAll();
        }
        Terrain::TileMap& GetTileMap() override { return area; }
        Game::ObjectRegistry& GetRegistry() override { return registry; }

        std::vector<Game::GameObject*> Objects() const
        {
            std::vector<Game::GameObject*> out;
            registry.CollectObjects(true, out);
            registry.CollectObjects(false, out);
            return out;
        }

        Terrain::ClientArea area;
        Game::ObjectRegistry registry;
    };

    // The decals filed in the area's grid, block by block.
    inline std::vector<const Terrain::Decal*> FiledDecals(Terrain::ClientArea& area)
    {
        std::vector<const Terrain::Decal*> out;
        auto& grid = area.Decals();
        for (std::int32_t y = 0; y < grid.Height(); ++y)
            for (std::int32_t x = 0; x < grid.Width(); ++x)
                for (const auto& entry : grid.Block(x, y))
                    for (const auto& decal : entry.decals)
                        out.push_back(&decal);
        return out;
    }

    struct RoomDecalStage
    {
        std::size_t decalsFiled = 0;
        std::uint32_t stateBefore = 0, stateAfter = 0;
    };

    // Generates the sample dungeon for the seed into the world's area and decorates it; the
    // generator's state is left where the critter stage ends. The decal stage runs in its two
    // parts, so that what the room decals do can be seen.
    inline RoomDecalStage GenerateAndDecorate(World& world, std::uint32_t seed)
    {
        Terrain::Generation::AreaDescription description;
        description.id = L"SampleArea";
        description.topologies = {Fixtures::SampleDungeonGraph};
        Terrain::Generation::GenerationData data;
        data.seed = seed;
        data.worldArea = &description;
        world.area.SetQuiet(true);
        Terrain::Generation::Generator generator(world.area, data, 0, false);
        generator.Generate();
        Terrain::Generation::AssignCornerMaterials(generator, world.area);
        RoomDecalStage rooms;
        rooms.stateBefore = Utility::RandomState;
        Terrain::Generation::PlaceAreaDecals(world.area, generator.GetData(), {});
        rooms.stateAfter = Utility::RandomState;
        rooms.decalsFiled = FiledDecals(world.area).size();
        Terrain::Generation::PlaceRandomDecals(world.area, Terrain::Generation::GetDecorationRegions(generator));
        Terrain::Generation::PlaceCritters(generator, world.area, Terrain::Generation::kNoPlayerClass);
        return rooms;
    }

    // Where the sample's player starts: the centre of the walkable sub-tile nearest the area's
    // middle (the server places the player; any open spot serves a picture of the area).
    inline Utility::FloatPoint StartPosition(const Terrain::ClientArea& area)
    {
        const std::int32_t w = std::int32_t(area.GetWidth()) * 23, h = std::int32_t(area.GetHeight()) * 23;
        Utility::Point best{w / 2, h / 2};
        std::int64_t bestDistance = -1;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                if (area.GetPathingValue({x, y}, 0) >= 5)
                {
                    const std::int64_t dx = x - w / 2, dy = y - h / 2, d = dx * dx + dy * dy;
                    if (bestDistance < 0 || d < bestDistance)
                        bestDistance = d, best = {x, y};
                }
        return {(float(best.x) + 0.5f) * Terrain::WorldUnitsPerSubTile, (float(best.y) + 0.5f) * Terrain::WorldUnitsPerSubTile};
    }

    // The sample material a corner holds ("grass", "dirt", ...), empty for none.
    inline std::wstring CornerMaterialName(const Terrain::ClientArea& area, std::int32_t x, std::int32_t y)
    {
        const auto& material = area.cornerMaterials[std::size_t(x + y * std::int32_t(area.GetWidth() + 1))];
        if (!material)
            return L"";
        const std::wstring& path = material->Path();
        const std::size_t slash = path.rfind(L'/'), dot = path.rfind(L'.');
        return path.substr(slash + 1, dot - slash - 1);
    }
}

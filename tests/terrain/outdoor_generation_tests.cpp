// The sample outdoor area generated end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/tile_map_validation.h"
#include "terrain/sample_terrain.h"
#include "terrain/tile_map.h"
#include "terrain_content.h"
#include "tile_grid_image.h"

#include "../game/game_test_support.h"

using namespace Terrain::Generation;

namespace
{
    class RecordingMap : public Terrain::TileMap
    {
    public:
        RecordingMap() : TileMap(nullptr) {}
        Game::GameObject* SpawnDoodad(const Terrain::DoodadRecord& record, bool) override
        {
            doodads.push_back({record.subTileX, record.subTileY});
            return nullptr;
        }
        std::vector<Utility::Point> doodads;
    };

    class CapturedLog : public Utility::Log
    {
    public:
        CapturedLog() : previous_(Utility::CurrentLog) { Utility::CurrentLog = this; }
        ~CapturedLog() override { Utility::CurrentLog = previous_; }
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel, const std::string&, std::uint32_t, const std::wstring& message) override
        {
            lines.push_back(message);
        }
        std::vector<std::wstring> lines;

    private:
        Utility::Log* previous_;
    };

    class OutdoorArea : public testing::Test
    {
    protected:
        OutdoorArea() : content_(Fixtures::SampleTerrainFiles())
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/MiscellaneousObjects/Doodad", L"");
            env_.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
        }
        ~OutdoorArea() override { Utility::RandomState = saved_; }

        GameTest::TypeEnvironment env_;
        TerrainTest::ScopedContent content_;
        std::uint32_t saved_ = Utility::RandomState;
    };

    void Dump(Terrain::TileMap& map)
    {
        for (std::uint32_t y = 0; y <= map.GetHeight(); ++y)
        {
            std::string line;
            for (std::uint32_t x = 0; x <= map.GetWidth(); ++x)
            {
                const auto& c = map.GetCorner(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                char ch = !c.set ? '.' : !c.groundType ? '0' : static_cast<char>(c.groundType->name[0]);
                line += ch;
                if (x < map.GetWidth() && y < map.GetHeight())
                {
                    const auto& cell = map.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                    std::wstring n = cell.tile ? cell.tile->Path() : L" ";
                    n = n.substr(n.rfind(L'/') + 1);
                    line += cell.piece == nullptr ? ' ' : n.rfind(L"road_", 0) == 0 ? 'R' : n.rfind(L"outcliff", 0) == 0 ? 'C' : n == L"well.tdt" ? 'W' : n == L"grass.tdt" ? ' ' : n == L"rock.tdt" ? ' ' : '?';
                }
            }
            std::printf("%s\n", line.c_str());
        }
    }

    class DumpingGenerator : public Generator
    {
    public:
        using Generator::Generator;
        void Reset() override
        {
            Terrain::TileMap& map = GetTileMap();
            if (dumps++ < 0)
            {
                for (std::uint32_t y = 0; y <= map.GetHeight(); ++y)
                {
                    std::string line;
                    for (std::uint32_t x = 0; x <= map.GetWidth(); ++x)
                    {
                        const auto& c = map.GetCorner(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                        char ch = !c.set ? '.' : !c.groundType ? '0' : static_cast<char>(c.groundType->name[0]);
                        if (c.locked) ch = static_cast<char>(std::toupper(ch));
                        line += ch;
                        if (x < map.GetWidth() && y < map.GetHeight())
                        {
                            const auto& cell = map.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                            line += cell.piece == nullptr ? ' ' : cell.tile->name.empty() ? '#' : static_cast<char>(cell.tile->name[cell.tile->name.size() > 3 ? 3 : 0]);
                        }
                        else line += ' ';
                    }
                    std::printf("%s\n", line.c_str());
                }
            }
            Generator::Reset();
        }
        int dumps = 0;
    };

    TEST_F(OutdoorArea, Rot)
    {
        Terrain::TileDataHandle tile = Terrain::GetTileData(L"Art/Tiles/Sample/outcliff_straight.tdt");
        for (int r = 0; r < 8; ++r)
        {
            Terrain::TileMap map(nullptr);
            map.SetStrict(false);
            map.Resize(1, 1);
            map.PlaceTile(0, 0, tile, r, 0);
            Terrain::TileKey key(tile->key, r);
            std::string k, m;
            for (int c = 0; c < 4; ++c)
                k += key.groundTypes[c] ? static_cast<char>(key.groundTypes[c]->name[0]) : '-';
            const int cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
            for (int c = 0; c < 4; ++c)
            {
                auto g = map.GetCornerGroundType(cx[c], cy[c]);
                m += g ? static_cast<char>(g->name[0]) : '-';
            }
            std::string e;
            for (int c = 0; c < 4; ++c)
                e += key.edgeTypes[c] ? 'E' : '-';
            std::printf("r%d key %s map %s edges %s\n", r, k.c_str(), m.c_str(), e.c_str());
        }
    }

    TEST_F(OutdoorArea, Probe)
    {
        std::map<std::string, int> histogram;
        std::uint32_t total = 0, failedSeeds = 0;
        for (std::uint32_t seed = 1; seed <= 60; ++seed)
        {
            AreaDescription area;
            area.id = L"Outdoor";
            area.topologies = {Fixtures::SampleOutdoorGraph};
            RecordingMap map;
            GenerationData data;
            data.seed = seed;
            data.worldArea = &area;
            Generator generator(map, data, 0, false);
            CapturedLog log;
            try
            {
                generator.Generate();
                total += generator.GetAttempts();
                if (seed <= 2)
                    Dump(map);
                for (std::uint32_t y = 0; y < map.GetHeight(); ++y)
                    for (std::uint32_t x = 0; x < map.GetWidth(); ++x)
                    {
                        const auto& cell = map.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                        if (cell.piece == nullptr || cell.originX != static_cast<std::int32_t>(x) || cell.originY != static_cast<std::int32_t>(y) || cell.tile->width != 1)
                            continue;
                        Terrain::TileKey key(cell.tile->key, cell.rotation);
                        const int cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
                        for (int c = 0; c < 4; ++c)
                        {
                            auto g = map.GetCornerGroundType(static_cast<std::int32_t>(x) + cx[c], static_cast<std::int32_t>(y) + cy[c]);
                            if (key.groundTypes[c] && g.Get() != key.groundTypes[c].Get() && seed <= 2)
                                std::printf("seed %u cell (%u, %u) %s corner %d key %s map %s\n", seed, x, y, Utility::ToNarrowString(cell.tile->Path()).c_str(), c,
                                            Utility::ToNarrowString(key.groundTypes[c]->name).c_str(), g ? Utility::ToNarrowString(g->name).c_str() : "-");
                        }
                    }
            }
            catch (const std::exception& e)
            {
                ++failedSeeds;
                total += 30;
            }
            for (const std::wstring& line : log.lines)
                if (line.find(L"Error") != std::wstring::npos || line.find(L"Failure") != std::wstring::npos)
                    ++histogram[Utility::ToNarrowString(line.substr(0, 62))];
        }
        std::printf("attempts %u failed seeds %u\n", total, failedSeeds);
        for (const auto& [k, v] : histogram)
            std::printf("%5d %s\n", v, k.c_str());
    }
}

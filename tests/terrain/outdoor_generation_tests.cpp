// The sample outdoor area generated end to end.
#include <gtest/gtest.h>

#include <cstdio>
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

    class DumpingGenerator : public Generator
    {
    public:
        using Generator::Generator;
        void Reset() override
        {
            Terrain::TileMap& map = GetTileMap();
            if (dumps++ == 0)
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

    TEST_F(OutdoorArea, Probe)
    {
        for (std::uint32_t seed = 1; seed <= 2; ++seed)
        {
            AreaDescription area;
            area.id = L"Outdoor";
            area.topologies = {Fixtures::SampleOutdoorGraph};
            RecordingMap map;
            GenerationData data;
            data.seed = seed;
            data.worldArea = &area;
            DumpingGenerator generator(map, data, 0, false);
            CapturedLog log;
            try
            {
                generator.Generate();
                std::printf("seed %u ok attempts %u hash %u\n", seed, generator.GetAttempts(), map.ComputeTileHash());
                TerrainTest::WriteTileGridImage(map, map.doodads, "/tmp/outdoor/seed" + std::to_string(seed) + ".png");
            }
            catch (const std::exception& e)
            {
                std::printf("seed %u failed: %s\n", seed, e.what());
            }
            for (std::size_t i = 0; i < log.lines.size() && i < 8; ++i)
                std::printf("  %s\n", Utility::ToNarrowString(log.lines[i]).c_str());
        }
    }
}

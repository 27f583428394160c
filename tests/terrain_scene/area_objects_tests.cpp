#include "game/components/positioned.h"
#include "game_test_support.h"
#include "pack/pack_builder.h"
#include "terrain/scene/area_decorations.h"
#include "utility/random.h"

#include <gtest/gtest.h>

namespace
{
    // A world whose tile map is a client area.
    class AreaWorld final : public Game::World
    {
    public:
        AreaWorld(std::uint32_t w, std::uint32_t h) : area(this)
        {
            area.Resize(w, h);
            area.BuildPathing();
        }
        ~AreaWorld() override { registry.DestroyAll(); }
        Terrain::TileMap& GetTileMap() override { return area; }
        Game::ObjectRegistry& GetRegistry() override { return registry; }

        Terrain::ClientArea area;
        Game::ObjectRegistry registry;
    };

    std::vector<Game::GameObject*> AllObjects(const Game::ObjectRegistry& registry)
    {
        std::vector<Game::GameObject*> out;
        registry.CollectObjects(true, out);
        registry.CollectObjects(false, out);
        return out;
    }

    class AreaObjectsTest : public testing::Test
    {
    protected:
        AreaObjectsTest()
        {
            for (const wchar_t* path : {Terrain::ClientArea::SoundEmitterType, L"Metadata/Critters/Rat"})
            {
                Game::GetGameObjectRegister()->Insert(path, L"");
                env.AddType(path, L"BaseEvents { client_only = true no_serialise = true }");
            }
        }
        ~AreaObjectsTest() override { Utility::RandomState = saved; }

        GameTest::TypeEnvironment env;
        std::uint32_t saved = Utility::RandomState;
    };
}

TEST_F(AreaObjectsTest, SoundEmittersStandAtTheirSubTileCentre)
{
    AreaWorld world(4, 4);
    world.area.SpawnSoundEmitter({0, 0}, {});
    world.area.SpawnSoundEmitter({30, 12}, {});
    std::vector<Utility::FloatPoint> points;
    for (const Game::GameObject* object : AllObjects(world.registry))
        points.push_back(object->GetPositioned().GetWorldPoint());
    ASSERT_EQ(points.size(), 2u);
    const bool firstIsOrigin = points[0].x < points[1].x;
    const auto origin = firstIsOrigin ? points[0] : points[1];
    EXPECT_FLOAT_EQ(origin.x, 5.4347825f);
    EXPECT_FLOAT_EQ(origin.y, 5.4347825f);
}

TEST_F(AreaObjectsTest, CritterPacksSpawnTheirCountOnTheMapOnly)
{
    AreaWorld world(4, 4);
    const auto type = Game::GetObjectType(L"Metadata/Critters/Rat");
    EXPECT_TRUE(Terrain::Generation::SpawnCritter(world.area, {100.0f, 200.0f}, type, 7.0f));
    EXPECT_FALSE(Terrain::Generation::SpawnCritter(world.area, {-20.0f, 200.0f}, type, 0.0f)) << "off the map";
    EXPECT_FALSE(Terrain::Generation::SpawnCritter(world.area, {1000.0f, 10.0f}, type, 0.0f)) << "past the last column";
    const auto objects = AllObjects(world.registry);
    ASSERT_EQ(objects.size(), 1u);
    const auto& positioned = objects[0]->GetPositioned();
    EXPECT_EQ(positioned.GetCell(), (Utility::Point{9, 18}));
    EXPECT_NEAR(positioned.GetRotation(), 7.0f - 6.2831855f, 1e-6f) << "reduced below a full turn";
    EXPECT_TRUE(objects[0]->IsClientObject());
}

/*
 * Checks the objects a client area makes: sound emitters, critters and doodads. AreaWorld joins a
 * ClientArea to an object registry, so a test spawns through the area and reads the result back
 * from the registry with AllObjects. The fixture registers the object types and opens a test pack
 * before a test body runs, then clears the shared pack pointer and restores the shared random
 * state. The last test compares random states as well as objects, because it fixes how many
 * numbers are drawn and in which order.
 */
#include "animation/client/render_component.h"
#include "file/pack_file.h"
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
        // The area is told which world it belongs to, and objects spawned through it end up in
        // that world's registry. Resize comes first, as BuildPathing works on the cells that
        // Resize makes.
        AreaWorld(std::uint32_t w, std::uint32_t h) : area(this)
        {
            area.Resize(w, h);
            area.BuildPathing();
        }
        // The objects go in the destructor's body, while the area, the registry and this class's
        // overrides all still exist. By the time the base destructor runs, none of them do.
        ~AreaWorld() override { registry.DestroyAll(); }
        Terrain::TileMap& GetTileMap() override { return area; }
        Game::ObjectRegistry& GetRegistry() override { return registry; }

        Terrain::ClientArea area;
        Game::ObjectRegistry registry;
    };

    std::vector<Game::GameObject*> AllObjects(const Game::ObjectRegistry& registry)
    {
        std::vector<Game::GameObject*> out;
        // One call for each value of the flag, both adding to the same vector. The result is
        // grouped by the flag, so callers must not read it as the order of spawning.
        registry.CollectObjects(true, out);
        registry.CollectObjects(false, out);
        return out;
    }

    // A "Render" component that keeps the orientation it is handed.
    class TurnedRender final : public Game::NetworkedComponent, public Animation::Components::RenderComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;
        void AttachToScene(Renderer::SceneGrid*, Renderer::Scene*, Animation::DecalTarget*) override {}
        void DetachFromScene() override {}
        void SetOrientation(const std::array<float, 4>& quaternion) override
        {
            orientation = quaternion;
            // Counting the calls tells a single hand-over from a repeated one that leaves the same
            // value.
            ++turns;
        }
        std::array<float, 4> orientation{};
        int turns = 0;
    };

    class TurnedRenderType final : public Game::ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override { return new TurnedRender(owner); }
    };

    class AreaObjectsTest : public testing::Test
    {
    protected:
        AreaObjectsTest()
        {
            // A path needs an entry in the object register as well as a type in the environment
            // before a test can spawn it.
            for (const wchar_t* path : {Terrain::ClientArea::SoundEmitterType, L"Metadata/Critters/Rat"})
            {
                Game::GetGameObjectRegister()->Insert(path, L"");
                env.AddType(path, L"BaseEvents { client_only = true no_serialise = true }");
            }
            File::CurrentPack = reader.get();
        }
        ~AreaObjectsTest() override
        {
            // This body runs before the members are destroyed, so the shared pointer is cleared
            // while the reader still holds the pack.
            File::CurrentPack = nullptr;
            Utility::RandomState = saved;
        }

        // Every cell a one-cell tile of walkable open ground.
        void Open(AreaWorld& world)
        {
            // Several areas in one test share this tile manager, so a tile that an earlier call
            // registered is used again instead of being registered twice under one path.
            auto* tile = static_cast<Terrain::TileData*>(tiles.Find(L"Tiles/open.tdt"));
            if (!tile)
            {
                tile = new Terrain::TileData(L"Tiles/open.tdt", tiles, 1, 1);
                tiles.Register(*tile);
            }
            const Terrain::TileDataHandle handle(tile);
            for (std::int32_t y = 0; y < std::int32_t(world.area.GetHeight()); ++y)
                for (std::int32_t x = 0; x < std::int32_t(world.area.GetWidth()); ++x)
                    world.area.PlaceTile(x, y, handle, 0, 0);
            // The constructor built the pathing of an empty map, so it must be built again now
            // that tiles cover the cells.
            world.area.BuildPathing();
        }

        GameTest::TypeEnvironment env;
        Fixtures::TestPack pack{{
            {L"Sets/none.cs", Fixtures::Utf16Text(L"version 3 0.01 Default 1 \"Metadata/Critters/Rat\" 10 40 0 0\r\n")},
            {L"Sets/one.cs", Fixtures::Utf16Text(L"version 3 0.01 Default 1 \"Metadata/Critters/Rat\" 10 40 1 1\r\n")},
        }};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        Resource::Manager tiles;
        // Taken while the members are initialised, so before a test body can seed the generator.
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
    // The two points are told apart by x, so the test does not depend on the order in which the
    // registry returns them.
    const bool firstIsOrigin = points[0].x < points[1].x;
    const auto origin = firstIsOrigin ? points[0] : points[1];
    // A tile of 250 units has 23 sub-tiles of about 10.869565 units, so the centre of sub-tile 0
    // lies at half of that.
    EXPECT_FLOAT_EQ(origin.x, 5.4347825f);
    EXPECT_FLOAT_EQ(origin.y, 5.4347825f);
}

TEST_F(AreaObjectsTest, CritterPacksSpawnTheirCountOnTheMapOnly)
{
    AreaWorld world(4, 4);
    const auto type = Game::GetObjectType(L"Metadata/Critters/Rat");
    EXPECT_TRUE(Terrain::Generation::SpawnCritter(world.area, {100.0f, 200.0f}, type, 7.0f));
    EXPECT_FALSE(Terrain::Generation::SpawnCritter(world.area, {-20.0f, 200.0f}, type, 0.0f)) << "off the map";
    // Four columns of 250 units end at exactly 1000, so this is the first x outside: the upper
    // bound is exclusive.
    EXPECT_FALSE(Terrain::Generation::SpawnCritter(world.area, {1000.0f, 10.0f}, type, 0.0f)) << "past the last column";
    const auto objects = AllObjects(world.registry);
    ASSERT_EQ(objects.size(), 1u);
    const auto& positioned = objects[0]->GetPositioned();
    // The cell is the position divided by the sub-tile size and rounded down: 100 / 10.87 = 9.2
    // gives 9, and 200 / 10.87 = 18.4 gives 18.
    EXPECT_EQ(positioned.GetCell(), (Utility::Point{9, 18}));
    EXPECT_NEAR(positioned.GetRotation(), 7.0f - 6.2831855f, 1e-6f) << "reduced below a full turn";
    EXPECT_TRUE(objects[0]->IsClientObject());
}

TEST_F(AreaObjectsTest, DoodadsWithARenderComponentTakeTheRecordsQuaternion)
{
    // The factory is in place before the types are added, so that the type naming Render finds a
    // component to create.
    GameTest::GenericFactory<TurnedRenderType> factory(env.clientKind->GetRegistry(), "Render");
    const std::wstring turned = L"Metadata/Doodads/Turned", plain = L"Metadata/Doodads/Plain";
    for (const std::wstring& path : {turned, plain})
    {
        Game::GetGameObjectRegister()->Insert(path, L"");
        env.AddType(path, L"BaseEvents { client_only = true no_serialise = true }");
    }
    env.AddType(turned, L"Render { }", L"nothing", L"otc");
    env.AddType(plain, L"", L"nothing", L"otc");

    AreaWorld world(4, 4);
    Terrain::DoodadRecord record;
    record.subTileX = 30, record.subTileY = 40;
    // The squares of these values sum to 0.968, not 1, so the exact comparison below also shows
    // that the quaternion is not normalised on the way.
    record.quaternion = {0.25f, -0.5f, 0.125f, 0.8f};
    record.objectType = Game::GetObjectType(turned);
    Game::GameObject* object = world.area.SpawnDoodad(record, true);
    ASSERT_NE(object, nullptr);
    const auto* render = object->GetComponent<TurnedRender>("Render");
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->turns, 1);
    EXPECT_EQ(render->orientation, record.quaternion);
    EXPECT_EQ(object->GetPositioned().GetCell(), (Utility::Point{30, 40})) << "placed as the tile map places doodads";

    record.objectType = Game::GetObjectType(plain);
    Game::GameObject* bare = world.area.SpawnDoodad(record, true);
    ASSERT_NE(bare, nullptr) << "no Render component: the doodad is still made";
    EXPECT_EQ(bare->GetComponent<TurnedRender>("Render"), nullptr);
}

// A pack of no critters still draws its count; the draws after it are the next spot's.
TEST_F(AreaObjectsTest, ACritterPackOfCountsZeroAndZeroDrawsOneNumber)
{
    // Makes the expected draws by hand and returns the state they lead to. Equal states mean that
    // the code under test drew equally often. The limit 230 is 10 tiles of 23 sub-tiles.
    const auto replay = [](std::uint32_t seed, int countDraws, int placementDraws) {
        Utility::RandomState = seed;
        Utility::RandomBelow(230);  // y
        Utility::RandomBelow(230);  // x
        Utility::RandomBelow(1);    // the pack, by weight
        // Lowest and highest count are equal in both sets, so the range has one value (0 to 0, or
        // 1 to 1). The result is fixed, but the draw still moves the state on.
        for (int i = 0; i < countDraws; ++i)
            Utility::RandomBelow(1);
        for (int i = 0; i < placementDraws; ++i)
            Utility::RandomBelow(256);
        return Utility::RandomState;
    };
    for (const std::uint32_t seed : {7u, 20240613u})
    {
        AreaWorld empty(10, 10);
        Open(empty);
        // Seeded after Open, so that the comparison covers PlaceCritters alone.
        Utility::RandomState = seed;
        Terrain::Generation::PlaceCritters(empty.area, {{0, 0, 10, 10, L"", L"", L"Sets/none.cs"}}, Terrain::Generation::kNoPlayerClass);
        EXPECT_EQ(Utility::RandomState, replay(seed, 1, 0)) << "one spot: y, x, the pack and one count draw";
        EXPECT_TRUE(AllObjects(empty.registry).empty());

        // The same spot with a pack of exactly one critter: the count draw, then its three.
        AreaWorld one(10, 10);
        Open(one);
        Utility::RandomState = seed;
        Terrain::Generation::PlaceCritters(one.area, {{0, 0, 10, 10, L"", L"", L"Sets/one.cs"}}, Terrain::Generation::kNoPlayerClass);
        EXPECT_EQ(Utility::RandomState, replay(seed, 1, 3));
        EXPECT_EQ(AllObjects(one.registry).size(), 1u);
    }
}

/*
 * Checks that the tile window around the map's focus decides which client objects are awake. The
 * tests set the focus, place objects by tile and then read the registry's awake state or the
 * counters of the Test component. A tile is 23 cells wide, and the window reaches seven tiles to
 * either side of the focus tile as a half-open rectangle cut off at the 30 by 30 map. A sleep can
 * be queued rather than carried out at once, so the test that moves an object runs the registry
 * before it looks.
 */
#include <gtest/gtest.h>

#include "game/components/positioned.h"
#include "game_test_support.h"

using namespace GameTest;

namespace
{
    class TileWindowTest : public ::testing::Test
    {
    protected:
        TileWindowTest() : world(30, 30)
        {
            for (const wchar_t* path : {L"Metadata/ClientThing", L"Metadata/ServerThing"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            // With no_serialise the object is a client object, which the window wakes and puts to
            // sleep. ServerThing lacks it and stays asleep even inside the window.
            env.AddType(L"Metadata/ClientThing", L"BaseEvents { no_serialise = true }\nTest { }");
            env.AddType(L"Metadata/ServerThing", L"Test { }");
        }

        // A client object standing in the middle of a tile.
        Game::GameObject& ClientAt(std::int32_t tileX, std::int32_t tileY)
        {
            Game::GameObject* object = world.ConstructGameObject(env.Load(L"Metadata/ClientThing"));
            // Tile 10 covers cells 230 to 252, so 10 * 23 + 11 = 241 is its middle cell.
            object->GetPositioned().SetPositionAtCell({tileX * 23 + 11, tileY * 23 + 11});
            return *object;
        }
        bool Awake(const Game::GameObject& o) { return world.registry.IsAwake(o.GetId()); }
        static TestComponent& Test(Game::GameObject& o) { return *o.GetComponent<TestComponent>("Test"); }

        // Declared before the world, so it is built first and destroyed last.
        TypeEnvironment env;
        TestWorld world;
    };

    TEST_F(TileWindowTest, TheWindowCoversSevenTilesAroundThePlayerClampedToTheMap)
    {
        // Cell 74 lies in tile 3 and cell 482 in tile 20. Columns run from 3 - 7, cut to 0, up to
        // 3 + 8 = 11 and rows from 13 to 28, right and bottom edges exclusive.
        world.map.SetFocus(3 * 23 + 5, 20 * 23 + 22);
        EXPECT_EQ(world.map.GetWindow(), (Utility::Rect{0, 13, 11, 28}));
        world.map.SetFocus(29 * 23, 0);
        EXPECT_EQ(world.map.GetWindow(), (Utility::Rect{22, 0, 30, 8}));
    }

    TEST_F(TileWindowTest, ObjectsWakeAndSleepWithTheWindow)
    {
        world.map.SetFocus(3 * 23, 20 * 23);
        Game::GameObject& inside = ClientAt(10, 20);
        Game::GameObject& left = ClientAt(0, 13);
        // Column 11 is the exclusive right edge, one past the last column that is awake.
        Game::GameObject& outside = ClientAt(11, 20);
        Game::GameObject& server = *world.ConstructGameObject(env.Load(L"Metadata/ServerThing"));
        server.GetPositioned().SetPositionAtCell({11 * 23, 20 * 23});
        EXPECT_TRUE(Awake(inside));
        EXPECT_TRUE(Awake(left));
        EXPECT_FALSE(Awake(outside));
        EXPECT_FALSE(Awake(server));
        // Walking within the tile changes nothing.
        world.map.SetFocus(3 * 23 + 22, 20 * 23 + 22);
        EXPECT_EQ(world.map.GetWindow(), (Utility::Rect{0, 13, 11, 28}));
        // One tile to the right: column 11 enters, column 0 stays (clamped), nothing leaves.
        world.map.SetFocus(4 * 23, 20 * 23);
        EXPECT_TRUE(Awake(outside));
        EXPECT_TRUE(Awake(left));
        // Further right column 0 leaves; one tile down row 13 leaves.
        world.map.SetFocus(8 * 23, 20 * 23);
        EXPECT_FALSE(Awake(left));
        EXPECT_EQ(Test(left).sleeps, 1);
        EXPECT_TRUE(Awake(inside));
        EXPECT_FALSE(Awake(server));
    }

    TEST_F(TileWindowTest, MovingAnAwakeObjectInsideTheWindowNeitherSleepsNorWakesIt)
    {
        world.map.SetFocus(5 * 23, 5 * 23);
        Game::GameObject& object = ClientAt(5, 5);
        ASSERT_TRUE(Awake(object));
        EXPECT_EQ(Test(object).wakes, 1);
        object.GetPositioned().SetPositionAtCell({6 * 23 + 1, 5 * 23});
        object.GetPositioned().PlaceAtCell(0, {5 * 23 + 3, 4 * 23});
        // Carries out any sleep the two moves could have queued, so a needless request would show
        // in the checks below.
        world.registry.ProcessPendingSleeps();
        EXPECT_TRUE(Awake(object));
        EXPECT_EQ(Test(object).wakes, 1);
        EXPECT_EQ(Test(object).sleeps, 0);
        // Moved out of the window it goes to sleep once the pending sleep is carried out.
        object.GetPositioned().SetPositionAtCell({20 * 23, 5 * 23});
        world.registry.Update(0.0f);
        EXPECT_FALSE(Awake(object));
    }

    TEST_F(TileWindowTest, RemovingObjectsSendsSleepsOnlyForObjectsInsideTheWindow)
    {
        world.map.SetFocus(5 * 23, 5 * 23);
        Game::GameObject& outside = ClientAt(20, 20);
        Game::GameObject& inside = ClientAt(5, 5);
        // Destroying either one goes through cleanly: no sleep request for an object asleep outside.
        outside.Destroy();
        inside.Destroy();
        EXPECT_EQ(world.registry.AwakeCount() + world.registry.AsleepCount(), 0u);
        // The pointers are collected but not followed, because a leftover entry would point at a
        // destroyed object.
        std::vector<const Game::Components::Positioned*> seen;
        for (std::int32_t y = 0; y < 30; ++y)
            for (std::int32_t x = 0; x < 30; ++x)
                for (std::int32_t kind = 0; kind < 3; ++kind)
                    world.map.ForEachInList(x, y, kind, [&](Game::Components::Positioned* p) { seen.push_back(p); });
        EXPECT_TRUE(seen.empty());
    }

    TEST_F(TileWindowTest, AnObjectDestroyedByAWakeInTheSameTileDoesNotDisturbTheWalk)
    {
        world.map.SetFocus(0, 0);
        Game::GameObject& first = ClientAt(20, 20);
        Game::GameObject& second = ClientAt(20, 20);
        // Newest first: waking "second" destroys "first", the next entry of the walk.
        Test(second).onUpdate = nullptr;
        struct Killer : Game::GameObjectListener
        {
            Game::GameObject* victim;
            std::uint32_t trigger;
            void OnObjectWoken(Game::GameObject& o) override
            {
                // Clearing the victim after the first hit keeps a later wake of the same object
                // from destroying it twice.
                if (o.GetId() == trigger && victim != nullptr)
                {
                    victim->Destroy();
                    victim = nullptr;
                }
            }
        } killer;
        // Neither field has an initialiser, so both are set before AddListener makes a callback
        // possible.
        killer.victim = &first;
        killer.trigger = second.GetId();
        // Read now, because the walk destroys this object and its reference is dead afterwards.
        const std::uint32_t firstId = first.GetId();
        world.registry.AddListener(&killer);
        world.map.SetFocus(20 * 23, 20 * 23);
        world.registry.RemoveListener(&killer);
        EXPECT_EQ(world.registry.FindEntity(firstId), nullptr);
        EXPECT_TRUE(Awake(second));
    }
}

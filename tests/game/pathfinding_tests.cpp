#include <gtest/gtest.h>

#include <cmath>

#include "game/components/pathfinding.h"
#include "game/components/positioned.h"
#include "game_test_support.h"

using namespace GameTest;
using Game::Components::Pathfinding;

namespace
{
    struct PathEvents : Game::PathfindingListener
    {
        void OnPathStarted() override { events.push_back("started"); }
        void OnPathFailed() override { events.push_back("failed"); }
        void OnPathArrived() override { events.push_back("arrived"); }
        std::vector<std::string> events;
    };

    class PathfindingTest : public ::testing::Test
    {
    protected:
        explicit PathfindingTest(std::uint32_t tiles = 5) : world(tiles, tiles)
        {
            for (const wchar_t* path : {L"Metadata/Walker", L"Metadata/Statue", L"Metadata/Rock"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(L"Metadata/Walker", L"BaseEvents { no_serialise = true }\nStats { }\nPathfinding { base_speed = 10 }");
            env.AddType(L"Metadata/Statue", L"BaseEvents { no_serialise = true }\nStats { }\nPathfinding { immobile = true }");
            env.AddType(L"Metadata/Rock", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true object_size = 3 }");
            world.map.SetFocus(0, 0);
        }

        Pathfinding& Make(const wchar_t* path, Utility::Point cell)
        {
            Game::GameObject* object = world.ConstructGameObject(env.Load(path));
            object->GetPositioned().SetPositionAtCell(cell);
            auto* pathfinding = object->GetComponent<Pathfinding>("Pathfinding");
            pathfinding->AddListener(&events);
            return *pathfinding;
        }

        void Block(Utility::Point from, Utility::Point to)
        {
            for (std::int32_t y = from.y; y <= to.y; ++y)
                for (std::int32_t x = from.x; x <= to.x; ++x)
                    world.map.SetPathingValue({x, y}, 0, 0);
        }

        // Runs frames until the mover stops following, checking that it never stands on a blocked cell.
        void Walk(Pathfinding& mover, float seconds)
        {
            world.registry.TryWake(mover.GetGameObject().GetId());
            for (float t = 0.0f; t < seconds && mover.IsMoving(); t += 0.05f)
            {
                world.registry.Update(0.05f);
                ASSERT_NE(world.map.GetPathingValue(mover.GetPositioned().GetCell(), 0), 0) << "stood on a blocked cell";
            }
        }

        TypeEnvironment env;
        Game::ReplicatedComponentFactories replicated_;
        TestWorld world;
        PathEvents events;
    };

    // The component reads its owner's Stats for its speed: a type without them is refused at load.
    TEST_F(PathfindingTest, ATypeWithoutStatsIsRefusedAtLoad)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/Floater", L"");
        env.AddType(L"Metadata/Floater", L"BaseEvents { no_serialise = true }\nPathfinding { base_speed = 10 }");
        std::wstring message;
        try
        {
            env.Load(L"Metadata/Floater");
        }
        catch (const Resource::Exception& error)
        {
            message = error.Message();
        }
        EXPECT_EQ(message, L"Error: Dependency Stats of Pathfinding not satisfied\n");
    }

    TEST_F(PathfindingTest, RoutesAroundAWallInsideTheSearchEllipse)
    {
        Block({40, 30}, {40, 50});
        Pathfinding& mover = Make(L"Metadata/Walker", {30, 40});
        const Utility::Point goal{50, 40};
        EXPECT_TRUE(mover.StartPathTo(&goal, 1, 0, 0, 0));
        EXPECT_EQ(events.events, std::vector<std::string>{"started"});
        // Waypoints run from the goal end to the start; no leg crosses the wall.
        const std::uint32_t count = mover.GetWaypointCount();
        ASSERT_GE(count, 3u);
        EXPECT_EQ(mover.GetWaypoints()[count - 1], (Utility::Point{30, 40}));
        // With a maximum of 0 the path ends where the footprints touch: a gap of 0.
        EXPECT_EQ(Utility::GetFootprintGap(mover.GetWaypoints()[0], goal, 0, 0), 0);
        for (std::uint32_t i = 0; i + 1 < count; ++i)
            EXPECT_FALSE(Game::IsPathLineBlocked(mover, mover.GetWaypoints()[i + 1], mover.GetWaypoints()[i])) << i;
        Walk(mover, 20.0f);
        EXPECT_EQ(Utility::GetFootprintGap(mover.GetPositioned().GetCell(), goal, 0, 0), 0);
        EXPECT_EQ(events.events, (std::vector<std::string>{"started", "arrived"}));
    }

    TEST_F(PathfindingTest, AWallBeyondTheEllipseLeavesTheNearestReachableCell)
    {
        // The ellipse around (30, 40) and (50, 40) ends well before y = 70: no way round.
        Block({40, 10}, {40, 70});
        Pathfinding& mover = Make(L"Metadata/Walker", {30, 40});
        Utility::Point waypoints[Game::MaxPathWaypoints];
        const Game::PathResult result = Game::FindPath(mover, {50, 40}, waypoints);
        EXPECT_FALSE(result.found);
        ASSERT_EQ(result.count, 2u);
        EXPECT_EQ(waypoints[0], (Utility::Point{39, 40}));
    }

    TEST_F(PathfindingTest, RangeRules)
    {
        struct Case
        {
            const wchar_t* type;
            Utility::Point target;
            std::int8_t size;
            std::uint32_t maximum;
            bool answer;
            std::vector<std::string> events;
        };
        const Case cases[] = {
            // An immobile object answers from where it stands.
            {L"Metadata/Statue", {15, 10}, 0, 10, true, {"arrived"}},
            {L"Metadata/Statue", {25, 10}, 0, 10, false, {}},
            // Target size -1: Manhattan distance. (16, 16) is 12 away, though only a gap of 10.
            {L"Metadata/Statue", {15, 15}, -1, 10, true, {"arrived"}},
            {L"Metadata/Statue", {16, 16}, -1, 10, false, {}},
            {L"Metadata/Statue", {16, 16}, 0, 10, true, {"arrived"}},
            // A target whose size reaches the maximum is in range without a line test.
            {L"Metadata/Statue", {19, 10}, 10, 10, true, {"arrived"}},
        };
        for (const Case& c : cases)
        {
            events.events.clear();
            Pathfinding& mover = Make(c.type, {10, 10});
            EXPECT_EQ(mover.StartPathTo(&c.target, 3, c.size, 0, c.maximum), c.answer) << c.target.x << "," << c.target.y;
            EXPECT_EQ(events.events, c.events) << c.target.x << "," << c.target.y;
            EXPECT_FALSE(mover.IsMoving());
        }
    }

    TEST_F(PathfindingTest, AGoalOffTheMapFailsThePath)
    {
        Pathfinding& mover = Make(L"Metadata/Walker", {10, 10});
        const Utility::Point goal{-5, 10};
        EXPECT_FALSE(mover.StartPathTo(&goal, 1, 0, 0, 0));
        EXPECT_EQ(events.events, std::vector<std::string>{"failed"});
        EXPECT_EQ(mover.GetWaypointCount(), 0u);
        const Utility::Point beyond{5 * 23, 10};
        EXPECT_FALSE(mover.StartPathTo(&beyond, 1, 0, 0, 0));
    }

    TEST_F(PathfindingTest, AStuckStartWalksOutThroughObjectsAtCost21)
    {
        Game::GameObject* rock = world.ConstructGameObject(env.Load(L"Metadata/Rock"));
        ASSERT_TRUE(rock->GetPositioned().PlaceAtCell(0, {20, 20}));
        Pathfinding& mover = Make(L"Metadata/Walker", {20, 20});
        EXPECT_TRUE(Game::IsPathCellBlocked(mover, {22, 20}));
        EXPECT_FALSE(Game::IsPathCellBlocked(mover, {23, 20}));
        Utility::Point waypoints[Game::MaxPathWaypoints];
        const Game::PathResult result = Game::FindPath(mover, {30, 20}, waypoints);
        EXPECT_TRUE(result.found);
        EXPECT_TRUE(result.startBlocked);
        // Two steps inside the rock's reach at 21 each, then seven free steps to the cell next to the goal.
        EXPECT_EQ(result.cost, 49.0f);
        const Utility::Point goal{30, 20};
        EXPECT_TRUE(mover.StartPathTo(&goal, 1, 0, 0, 0));
        EXPECT_TRUE(mover.GetPositioned().GetFlags() & Game::Components::Positioned::PassThrough);

        // An enemy's object (team bit 7 set, other low bits) blocks, a friend's does not.
        rock->team = 0x81;
        mover.GetGameObject().team = 0x01;
        EXPECT_FALSE(Game::IsPathCellBlocked(mover, {22, 20}));
        mover.GetGameObject().team = 0x02;
        EXPECT_TRUE(Game::IsPathCellBlocked(mover, {22, 20}));
        // The target is this test's: the mover lets go of it before it goes.
        mover.Stop();
    }

    TEST_F(PathfindingTest, ReplansWhenTheTargetMoves)
    {
        Pathfinding& mover = Make(L"Metadata/Walker", {5, 45});
        Utility::Point target{30, 45};
        ASSERT_TRUE(mover.StartPathTo(&target, 1, 0, 0, 0));
        ASSERT_EQ(mover.GetReplanCount(), 1u);
        // Moved by one cell: only once two seconds have passed.
        target = {31, 45};
        mover.Update(0.75f);
        EXPECT_EQ(mover.GetReplanCount(), 1u);
        mover.Update(1.0f);
        EXPECT_EQ(mover.GetReplanCount(), 1u);
        mover.Update(0.25f);
        EXPECT_EQ(mover.GetReplanCount(), 2u);
        // Moved by 70 cells: after 0.7 seconds.
        target = {101, 45};
        mover.Update(0.5f);
        EXPECT_EQ(mover.GetReplanCount(), 2u);
        mover.Update(0.25f);
        EXPECT_EQ(mover.GetReplanCount(), 3u);
        EXPECT_EQ(mover.GetWaypoints()[0], (Utility::Point{100, 45}));
        mover.Stop();
    }

    TEST_F(PathfindingTest, StoppingByOthersReportsFailureAndSleepStops)
    {
        Pathfinding& mover = Make(L"Metadata/Walker", {10, 10});
        const Utility::Point goal{40, 10};
        ASSERT_TRUE(mover.StartPathTo(&goal, 1, 0, 0, 0));
        // Someone else cancels the movement.
        mover.GetPositioned().CancelMove();
        EXPECT_FALSE(mover.IsMoving());
        EXPECT_EQ(events.events, (std::vector<std::string>{"started", "failed"}));
        ASSERT_TRUE(mover.StartPathTo(&goal, 1, 0, 0, 0));
        mover.OnSleep();
        EXPECT_FALSE(mover.IsMoving());
        EXPECT_EQ(events.events.back(), "failed");
    }

    class LongPathTest : public PathfindingTest
    {
    protected:
        // A one-cell corridor, walled everywhere else, that winds through a comb of columns above the
        // line from start to goal and another below it: every column end is a corner of the path.
        LongPathTest() : PathfindingTest(7)
        {
            Block({0, 0}, {7 * 23 - 1, 7 * 23 - 1});
            auto inside = [this](std::int32_t x, std::int32_t y) {
                auto d = [](double ax, double ay, double bx, double by) { return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by)); };
                return d(x, y, start.x, start.y) + d(x, y, goal.x, goal.y) < 133.0;
            };
            auto open = [this](std::int32_t x, std::int32_t y) { world.map.SetPathingValue({x, y}, 0, 5); };
            // From the start to the left end of the upper comb.
            for (std::int32_t x = 10; x <= start.x; ++x)
                open(x, 70);
            open(10, 69);
            // Upper comb, left to right: columns at even x from row 68 up as far as the ellipse allows,
            // joined alternately at their tops and bottoms.
            bool up = true;
            std::int32_t previousTop = 0;
            for (std::int32_t x = 10; x <= 130; x += 2)
            {
                std::int32_t top = 67;
                while (top > 2 && inside(x, top - 1) && inside(x + 2, top - 1) && inside(x - 2, top - 1))
                    --top;
                for (std::int32_t y = top; y <= 68; ++y)
                    open(x, y);
                if (x > 10)
                    open(x - 1, up ? 68 : std::max(top, previousTop));
                previousTop = top;
                up = !up;
            }
            // Down across the middle row at the right end, then the lower comb right to left up to the goal.
            open(130, 69);
            open(130, 70);
            open(130, 71);
            up = false;
            for (std::int32_t x = 130; x >= goal.x; x -= 2)
            {
                std::int32_t bottom = 73;
                while (bottom < 158 && inside(x, bottom + 1) && inside(x + 2, bottom + 1) && inside(x - 2, bottom + 1))
                    ++bottom;
                for (std::int32_t y = 72; y <= bottom; ++y)
                    open(x, y);
                if (x < 130)
                    open(x + 1, up ? 72 : std::min(bottom, previousTop));
                previousTop = bottom;
                up = !up;
            }
            open(goal.x, 71);
            open(goal.x, goal.y);
        }

        const Utility::Point start{36, 70};
        const Utility::Point goal{104, 70};
    };

    TEST_F(LongPathTest, AStraightenedPathLongerThanTheArrayIsCutAtItsStartSide)
    {
        Pathfinding& mover = Make(L"Metadata/Walker", start);
        Utility::Point waypoints[Game::MaxPathWaypoints + 1];
        waypoints[Game::MaxPathWaypoints] = {-7, -7};
        const Game::PathResult result = Game::FindPath(mover, goal, reinterpret_cast<Utility::Point(&)[Game::MaxPathWaypoints]>(waypoints));
        EXPECT_TRUE(result.found);
        EXPECT_GT(result.total, Game::MaxPathWaypoints);
        ASSERT_EQ(result.count, Game::MaxPathWaypoints);
        // Nothing was written past the array.
        EXPECT_EQ(waypoints[Game::MaxPathWaypoints], (Utility::Point{-7, -7}));
        EXPECT_EQ(waypoints[result.count - 1], start);
        for (std::uint32_t i = 0; i + 1 < result.count; ++i)
            EXPECT_FALSE(Game::IsPathLineBlocked(mover, waypoints[i + 1], waypoints[i])) << i;
        // The mover follows the cut path and plans again where it ends.
        ASSERT_TRUE(mover.StartPathTo(&goal, 1, 0, 0, 0));
        world.registry.TryWake(mover.GetGameObject().GetId());
        for (int frame = 0; frame < 20000 && mover.GetReplanCount() < 2 && mover.IsMoving(); ++frame)
        {
            world.registry.Update(0.1f);
            ASSERT_NE(world.map.GetPathingValue(mover.GetPositioned().GetCell(), 0), 0) << "stood on a blocked cell";
        }
        EXPECT_EQ(mover.GetReplanCount(), 2u);
        EXPECT_EQ(mover.GetPositioned().GetCell(), waypoints[0]);
        mover.Stop();
    }
}

/*
 * Checks the component that holds an object's place in the world: its cell, rotation, height and
 * current walk. The fixture registers three small types; the tests build objects from them and
 * drive these directly, through Update or through byte records fed to a StreamPair. Results are
 * read from the getters, from the bytes sent and from a Listener that logs movement events as
 * text. Walks are checked between two steps and again after a time long enough to end them,
 * because the cell advances in whole steps while the world point moves evenly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <limits>

#include "game/components/positioned.h"
#include "game_test_support.h"

using namespace GameTest;
using Game::Components::Positioned;

namespace
{
    // Members are destroyed in reverse order, so world, declared after env, goes first, while the
    // environment its objects were loaded from still exists. Keep that order when adding members.
    class PositionedTest : public ::testing::Test
    {
    protected:
        PositionedTest()
        {
            for (const wchar_t* path : {L"Metadata/Rock", L"Metadata/Dust", L"Metadata/Walker"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            // Rock is the only one of the three types that sets blocking and a size. Dust and
            // Walker leave the Positioned settings out, so the placement tests can tell blocking
            // objects from mere presence.
            env.AddType(L"Metadata/Rock", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true object_size = 2 }");
            env.AddType(L"Metadata/Dust", L"BaseEvents { no_serialise = true }");
            env.AddType(L"Metadata/Walker", L"BaseEvents { no_serialise = true }\nTest { }");
            world.map.SetFocus(0, 0);
        }
        // Builds a new object at each call, so two calls with one path give two separate objects.
        // The object has not been given a cell yet: the test must place it or feed it a state.
        Positioned& Make(const wchar_t* path) { return world.ConstructGameObject(env.Load(path))->GetPositioned(); }

        // Logs the notifications as text in the order they come, so one vector comparison checks
        // both which events fired and their sequence. The object and the walk's target are
        // dropped, so use one listener per object when it matters who moved.
        struct Listener : Game::PositionedListener
        {
            void OnMoveStarted(Game::GameObject&, Utility::Point) override { events.push_back("started"); }
            void OnMoveFinished(Game::GameObject&) override { events.push_back("finished"); }
            void OnMoveBlocked(Game::GameObject&) override { events.push_back("blocked"); }
            void OnMoveCancelled(Game::GameObject&) override { events.push_back("cancelled"); }
            void OnPositionSet(Game::GameObject&, std::int32_t x, std::int32_t y) override
            {
                events.push_back("set " + std::to_string(x) + "," + std::to_string(y));
            }
            std::vector<std::string> events;
        };

        TypeEnvironment env;
        TestWorld world{4, 4};
    };

    TEST_F(PositionedTest, FullStateRoundTripsInItsWireFormat)
    {
        Positioned& p = Make(L"Metadata/Walker");
        p.SetPositionAtCell({5, 7});
        p.SetRotation(1.5f);
        p.SetFlag(Positioned::Mirrored, true);
        p.scale = 2.0f;
        StreamPair pair;
        p.WriteState(*pair.stream);
        // Flag word: mirrored (bit 0) and "made here" (bit 1); no height.
        EXPECT_EQ(pair.Sent(), Bytes().i32(5).i32(7).f32(1.5f).le32(3).f32(2.0f).data);

        Positioned& q = Make(L"Metadata/Walker");
        // Flag word 5 is bit 0 (mirrored) plus bit 2, which announces the two trailing fields,
        // height level and height. Without bit 2 the state ends after the scale, as in the bytes
        // sent above.
        pair.Feed(Bytes().i32(9).i32(10).f32(7.0f).le32(5).f32(0.5f).i32(-3).f32(23.4375f).data);
        q.ReadState(*pair.stream);
        ASSERT_FALSE(pair.stream->IsUnderflow());
        EXPECT_EQ(q.GetCell(), (Utility::Point{9, 10}));
        // A full state reduces the rotation it receives: 7.0 less one full turn is about 0.717.
        EXPECT_FLOAT_EQ(q.GetRotation(), 7.0f - Game::TwoPi);
        EXPECT_TRUE(q.GetFlags() & Positioned::Mirrored);
        EXPECT_FLOAT_EQ(q.scale, 0.5f);
        EXPECT_EQ(q.GetHeightLevel(), -3);
        EXPECT_FLOAT_EQ(q.GetHeight(), 23.4375f);
        EXPECT_TRUE(q.IsFiled());
        // Bit 1 without a "parent" link leaves the object at its own cell.
        Positioned& r = Make(L"Metadata/Walker");
        pair.Feed(Bytes().i32(1).i32(2).f32(0.0f).le32(2).f32(1.0f).data);
        r.ReadState(*pair.stream);
        EXPECT_EQ(r.GetCell(), (Utility::Point{1, 2}));
    }

    TEST(RotationTest, ReducingEndsForEveryValue)
    {
        // One turn is taken off 7.0, but -1.0 stays as it is: negative angles are not lifted into
        // the positive range. At 1e30 neighbouring floats lie so far apart that subtracting one
        // turn changes nothing, so a plain subtraction loop would never end. Infinity has no
        // remainder and gives 0.
        EXPECT_FLOAT_EQ(Game::ReduceRotation(7.0f), 7.0f - Game::TwoPi);
        EXPECT_FLOAT_EQ(Game::ReduceRotation(-1.0f), -1.0f);
        EXPECT_LT(Game::ReduceRotation(1e30f), Game::TwoPi);
        EXPECT_EQ(Game::ReduceRotation(std::numeric_limits<float>::infinity()), 0.0f);
    }

    TEST_F(PositionedTest, ChangeRecordsApplyWhatTheyCarry)
    {
        Positioned& p = Make(L"Metadata/Walker");
        p.SetPositionAtCell({10, 10});
        StreamPair pair;
        // The leading mask says which parts follow: bit 3 is the rotation, bit 4 the position
        // (cell, level, height), bit 5 the walk (target cell, duration, one byte).
        pair.Feed(Bytes().le32(1u << 3).f32(7.0f).data);
        p.ReadChanges(*pair.stream);
        // Unlike a full state, a change record stores the rotation as received, so 7.0 is not
        // reduced here.
        EXPECT_FLOAT_EQ(p.GetRotation(), 7.0f);
        // Position and a movement that arrives in the given time.
        pair.Feed(Bytes().le32((1u << 4) | (1u << 5)).i32(20).i32(20).i32(0x7FFFFFFF).f32(0.0f).i32(30).i32(20).f32(2.0f).u8(0).data);
        p.ReadChanges(*pair.stream);
        EXPECT_EQ(p.GetCell(), (Utility::Point{20, 20}));
        ASSERT_TRUE(p.IsMoving());
        EXPECT_DOUBLE_EQ(p.GetWalk().totalTime, 2.0);
        // A short record applies nothing.
        pair.Feed(Bytes().le32(1u << 4).i32(1).data);
        p.ReadChanges(*pair.stream);
        EXPECT_TRUE(pair.stream->IsUnderflow());
        EXPECT_EQ(p.GetCell(), (Utility::Point{20, 20}));
    }

    TEST_F(PositionedTest, TheStepperAdvancesWholeCellsWhileTheWorldPointGlides)
    {
        Positioned& p = Make(L"Metadata/Walker");
        Listener listener;
        p.AddListener(&listener);
        p.SetPositionAtCell({10, 10});
        // Ten cells at 2 cells per second take 5 seconds, or 0.5 per step. After 1.2 seconds two
        // whole steps are done, giving cell 12, while the world point has covered 1.2 / 5 = 0.24
        // of the way.
        p.MoveTo({20, 10}, 2.0f, 0, Game::NeverBlockFilter());
        EXPECT_FLOAT_EQ(p.GetWalk().timePerStep, 0.5f);
        p.Update(1.2f);
        EXPECT_EQ(p.GetCell(), (Utility::Point{12, 10}));
        // A cell's world point is its centre, hence the added half; one cell is 10.869565 world
        // units wide.
        const float startX = (10 + 0.5f) * 10.869565f;
        const float endX = (20 + 0.5f) * 10.869565f;
        EXPECT_NEAR(p.GetWorldPoint().x, startX + (endX - startX) * 0.24f, 1e-3f);
        // Far more time than the walk has left: it must end exactly on the target instead of
        // running past it.
        p.Update(10.0f);
        EXPECT_EQ(p.GetCell(), (Utility::Point{20, 10}));
        EXPECT_FALSE(p.IsMoving());
        EXPECT_FLOAT_EQ(p.GetWorldPoint().x, endX);
        // Only SetPositionAtCell reports a "set"; the steps of the walk move the cell without one.
        EXPECT_EQ(listener.events, (std::vector<std::string>{"set 10,10", "started", "finished"}));
        // Facing: the rotation points at the target.
        EXPECT_FLOAT_EQ(p.GetRotation(), Game::ReduceRotation(Game::RotationTowards({10, 10}, {20, 10})));
        // The listener is a local of this test, but the object lives on in the fixture's world, so
        // it is taken off before it goes out of scope.
        p.RemoveListener(&listener);
    }

    TEST_F(PositionedTest, PlacementTestsBlockersAndTheMapEdge)
    {
        Positioned& rock = Make(L"Metadata/Rock");
        ASSERT_TRUE(rock.PlaceAtCell(0, {30, 30}));
        Positioned& other = Make(L"Metadata/Rock");
        // Distance minus the rock's size minus one must reach the placed object's size (2).
        EXPECT_FALSE(other.PlaceAtCell(0, {32, 30}));
        // Two rocks of size 2 collide at 2 cells apart and fit at 3.
        EXPECT_TRUE(other.PlaceAtCell(0, {33, 30}));
        // The object being placed counts too: next to where it stands it blocks itself.
        EXPECT_FALSE(other.PlaceAtCell(0, {34, 30}));
        Positioned& dust = Make(L"Metadata/Dust");
        ASSERT_TRUE(dust.PlaceAtCell(0, {50, 50}));
        Positioned& walker = Make(L"Metadata/Walker");
        EXPECT_TRUE(walker.PlaceAtCell(1, {50, 50}));  // only blocking objects count
        EXPECT_FALSE(walker.PlaceAtCell(2, {50, 50})); // strictly, every object counts
        EXPECT_FALSE(walker.PlaceAtCell(0, {-1, 5}));
        // The world is 4 tiles of 23 cells wide, so valid cells run from 0 to 91 and 92 is the
        // first one outside.
        EXPECT_FALSE(walker.PlaceAtCell(0, {4 * 23, 5}));
        // PlaceNear takes a free cell at once, and fails when the whole 21 x 21 square is blocked.
        EXPECT_TRUE(walker.PlaceNear({70, 70}));
        EXPECT_EQ(walker.GetCell(), (Utility::Point{70, 70}));
        for (std::int32_t y = 0; y < 92; ++y)
            for (std::int32_t x = 0; x < 92; ++x)
                world.map.SetPathingValue({x, y}, 0, 0);
        // With the whole map blocked, this is the only open cell. The search square around (45,
        // 70) reaches 10 cells each way, x 35 to 55 and y 60 to 80, and so contains it; the square
        // around (20, 20) does not.
        world.map.SetPathingValue({50, 71}, 0, 5);
        Positioned& rock2 = Make(L"Metadata/Rock");
        EXPECT_TRUE(rock2.PlaceNear({45, 70}));
        EXPECT_EQ(rock2.GetCell(), (Utility::Point{50, 71}));
        EXPECT_FALSE(Make(L"Metadata/Rock").PlaceNear({20, 20}));
    }

    TEST_F(PositionedTest, PassThroughWalksOutOfABlockedRegionAndStopsAtTheNextBlock)
    {
        Positioned& p = Make(L"Metadata/Walker");
        Listener listener;
        p.AddListener(&listener);
        p.SetPositionAtCell({10, 10});
        // The walker starts on a blocked cell. With PassThrough it may step onto 11, which is
        // blocked too; 12 and 13 are free and the flag is dropped there, so 14 stops it at 13.
        // Five seconds would be ample for the whole walk, so only the block can end it.
        for (std::int32_t x : {10, 11, 14})
            world.map.SetPathingValue({x, 10}, 0, 0);
        p.MoveTo({20, 10}, 10.0f, 0, Game::NeverBlockFilter());
        p.SetFlag(Positioned::PassThrough, true);
        p.Update(5.0f);
        EXPECT_EQ(p.GetCell(), (Utility::Point{13, 10}));
        EXPECT_FALSE(p.GetFlags() & Positioned::PassThrough);
        EXPECT_EQ(listener.events.back(), "blocked");
        p.RemoveListener(&listener);
    }

    TEST_F(PositionedTest, SameTeamFilterLetsAlliesPass)
    {
        Positioned& a = Make(L"Metadata/Walker");
        Positioned& b = Make(L"Metadata/Walker");
        a.GetObject().team = 0x01;
        b.GetObject().team = 0x81;
        // Made once, yet it follows later changes to b's team, which it reads at each call. Bit 7
        // is ignored: 0x81 matches 0x01, while 0x82 and 0x02 both differ from it. The walker
        // itself is never counted.
        const Game::StepFilter filter = Game::SameTeamFilter(a);
        EXPECT_FALSE(filter(b));
        b.GetObject().team = 0x82;
        EXPECT_TRUE(filter(b));
        b.GetObject().team = 0x02;
        EXPECT_TRUE(filter(b));
        EXPECT_FALSE(filter(a));
    }

    // A flat walk (one end without a height level) keeps the walker's level and height at every
    // step; a walk between two levels steps the level too. The change record carries what results.
    TEST_F(PositionedTest, FlatWalksKeepTheWalkersHeightAndLevelWalksStepIt)
    {
        struct Case
        {
            const char* name;
            std::int32_t startLevel;  // NoHeightLevel: stands on the terrain
            std::int32_t targetLevel;
            std::int32_t levelMidWalk;
            std::int32_t levelAtEnd;
            float heightAtEnd;
        };
        // A level is 7.8125 height units and heights grow downwards from 0, so level 3 is -23.4375
        // and level 8 is -62.5.
        const Case cases[] = {
            {"terrain walker given a target level", Game::NoHeightLevel, 3, Game::NoHeightLevel, Game::NoHeightLevel, 0.0f},
            {"levelled walker without a target level", 3, Game::NoHeightLevel, 3, 3, -23.4375f},
            {"levelled walker to another level", 0, 8, 2, 8, -62.5f},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Positioned& p = Make(L"Metadata/Walker");
            p.SetPositionAtCell({10, 10});
            if (c.startLevel != Game::NoHeightLevel)
                p.SetExplicitHeight(-(static_cast<float>(c.startLevel) * 7.8125f), c.startLevel);
            p.StartMove({14, 10}, c.targetLevel, 4.0f, 0, Game::NeverBlockFilter());
            ASSERT_TRUE(p.IsMoving());
            // Two and a half steps complete two whole ones. In the last case the level rises by
            // one at each, from 0 to 2.
            p.Update(p.GetWalk().timePerStep * 2.5f);
            EXPECT_TRUE(p.IsMoving());
            EXPECT_EQ(p.GetHeightLevel(), c.levelMidWalk);
            // Mid-walk the height is that of the level (or the terrain), never a value in between
            // "none" and a height.
            const float expectedMid = c.levelMidWalk == Game::NoHeightLevel ? 0.0f : -(static_cast<float>(c.startLevel) * 7.8125f);
            // Flat walks must keep their height exactly. Between two levels the height is in
            // motion, so it only has to lie between 0 and the final height.
            if (c.startLevel == c.levelAtEnd || c.levelMidWalk == Game::NoHeightLevel)
                EXPECT_FLOAT_EQ(p.GetHeight(), expectedMid);
            else
                EXPECT_TRUE(p.GetHeight() <= 0.0f && p.GetHeight() >= c.heightAtEnd) << p.GetHeight();
            p.Update(10.0f);
            EXPECT_FALSE(p.IsMoving());
            EXPECT_EQ(p.GetCell(), (Utility::Point{14, 10}));
            EXPECT_EQ(p.GetHeightLevel(), c.levelAtEnd);
            EXPECT_FLOAT_EQ(p.GetHeight(), c.heightAtEnd);
        }
    }

    TEST_F(PositionedTest, ChangeRecordOfALevelledWalkerMidWalk)
    {
        Positioned& p = Make(L"Metadata/Walker");
        p.SetPositionAtCell({10, 10});
        p.SetExplicitHeight(-23.4375f, 3);
        p.MoveTo({20, 10}, 2.0f, 1, Game::NeverBlockFilter());
        p.Update(1.2f);
        p.SetFlag(Positioned::MovementChanged, true);
        StreamPair pair;
        p.WriteChanges(*pair.stream);
        // At 0.5 seconds per step, 1.2 seconds put the walker on cell 12. The duration sent is
        // that of the whole walk, 10 cells at 2 per second, not the 3.8 seconds left; the last
        // byte is the third argument of MoveTo.
        EXPECT_EQ(pair.Sent(), Bytes().le32((1u << 4) | (1u << 5)).i32(12).i32(10).i32(3).f32(-23.4375f).i32(20).i32(10).f32(5.0f).u8(1).data);
        // Read back on another object, the record gives the same place and walk.
        Positioned& q = Make(L"Metadata/Walker");
        q.SetPositionAtCell({0, 0});
        pair.Feed(Bytes().le32((1u << 4) | (1u << 5)).i32(12).i32(10).i32(3).f32(-23.4375f).i32(20).i32(10).f32(5.0f).u8(1).data);
        q.ReadChanges(*pair.stream);
        EXPECT_EQ(q.GetCell(), (Utility::Point{12, 10}));
        EXPECT_EQ(q.GetHeightLevel(), 3);
        q.Update(10.0f);
        EXPECT_EQ(q.GetCell(), (Utility::Point{20, 10}));
        EXPECT_EQ(q.GetHeightLevel(), 3);
        EXPECT_FLOAT_EQ(q.GetHeight(), -23.4375f);
    }

    // Cells and sizes at the ends of the 32-bit range, from a server or a pack: no arithmetic
    // overflows, and the object simply does not move or place there.
    TEST_F(PositionedTest, ExtremeCellsAndSizesNeitherOverflowNorPlace)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/Huge", L"");
        env.AddType(L"Metadata/Huge", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true object_size = -2147483648 }");
        Positioned& huge = Make(L"Metadata/Huge");
        // Subtracting one from the smallest 32-bit integer would overflow and could wrap to a huge
        // positive size; the result must stay negative.
        EXPECT_LT(huge.GetSizeMinusOne(), 0);
        EXPECT_TRUE(huge.PlaceAtCell(1, {30, 30}));

        Positioned& p = Make(L"Metadata/Walker");
        Listener listener;
        p.AddListener(&listener);
        for (const Utility::Point cell : {Utility::Point{INT32_MAX, INT32_MAX}, Utility::Point{INT32_MIN, INT32_MIN}, Utility::Point{INT32_MIN, INT32_MAX}})
            EXPECT_FALSE(p.PlaceNear(cell));
        StreamPair pair;
        pair.Feed(Bytes().i32(INT32_MIN).i32(INT32_MIN).f32(0.0f).le32(0).f32(1.0f).data);
        p.ReadState(*pair.stream);
        // ReadState accepts a cell outside the map but does not file the object there, unlike the
        // cell (9, 10) in the round-trip test.
        EXPECT_FALSE(p.IsFiled());
        // The distance between these corners does not fit in 32 bits. NeverBlockFilter lets
        // objects pass, but the map edge still blocks, so the walk ends at its first step with the
        // cell unchanged.
        p.MoveTo({INT32_MAX, INT32_MAX}, 1.0e9f, 0, Game::NeverBlockFilter());
        ASSERT_TRUE(p.IsMoving());
        p.Update(1.0f);
        EXPECT_FALSE(p.IsMoving());
        EXPECT_EQ(p.GetCell(), (Utility::Point{INT32_MIN, INT32_MIN}));
        EXPECT_EQ(listener.events.back(), "blocked");
        EXPECT_TRUE(std::isfinite(Game::RotationTowards({INT32_MIN, 0}, {INT32_MAX, 0})));
        p.RemoveListener(&listener);
    }

    TEST_F(PositionedTest, LocalToWorldTurnsOffsetsWithTheObject)
    {
        Positioned& p = Make(L"Metadata/Walker");
        p.SetPositionAtCell({10, 20});
        const Utility::FloatPoint centre = p.GetWorldPoint();
        p.SetRotation(3.1415925f / 2.0f);
        // Turned a quarter: the local x axis points along world y.
        const auto on = p.LocalToWorld(20.0f, 0.0f, 50.0f);
        EXPECT_NEAR(on.world.x, centre.x, 1e-3f);
        EXPECT_NEAR(on.world.y, centre.y + 20.0f, 1e-3f);
        EXPECT_EQ(on.cell, (Utility::Point{static_cast<std::int32_t>(on.world.x * 0.092f), static_cast<std::int32_t>(on.world.y * 0.092f)}));
        // The y centre is 20.5 * 10.869565 = 222.83; adding 20 gives 242.83, and times 0.092 that
        // is 22.34, cut to 22.
        EXPECT_EQ(on.cell, (Utility::Point{10, 22}));
        EXPECT_FLOAT_EQ(on.height, 50.0f);
        // Levels count against the sign of the height: 50 / 7.8125 = 6.4 becomes -6.
        EXPECT_EQ(on.heightLevel, -6);
        // Above an object with a height of its own.
        p.SetRotation(0.0f);
        p.SetExplicitHeight(-31.25f, 4);
        const auto raised = p.LocalToWorld(-10.0f, 5.0f, 0.0f);
        EXPECT_NEAR(raised.world.x, centre.x - 10.0f, 1e-3f);
        EXPECT_NEAR(raised.world.y, centre.y + 5.0f, 1e-3f);
        EXPECT_FLOAT_EQ(raised.height, -31.25f);
        EXPECT_EQ(raised.heightLevel, 4);
        // Beyond the range of cells: no cell of any map.
        EXPECT_EQ(p.LocalToWorld(3.0e38f, 0.0f, 0.0f).cell.x, INT32_MIN);
    }

    TEST_F(PositionedTest, DelayedPlacementsPlaceTheirObjectsWhenTheirTimeIsUp)
    {
        Positioned& rock = Make(L"Metadata/Rock");
        ASSERT_TRUE(rock.PlaceAtCell(0, {30, 30}));
        Positioned& p = Make(L"Metadata/Rock");
        ASSERT_TRUE(p.PlaceAtCell(0, {5, 5}));
        // Static because the callback is a lambda turned into a plain function pointer, which
        // cannot capture locals. It keeps its contents between repeated runs in one process, hence
        // the clear.
        static std::vector<std::uint32_t> placed;
        placed.clear();
        world.ObjectPlacedEvent.Subscribe(+[](const Game::World::DelayedPlacement& record) { placed.push_back(record.objectId); });
        // The fields are object id, seconds left, rotation and target cell.
        world.AddDelayedPlacement({p.GetObject().GetId(), 0.5f, 7.0f, {30, 30}});
        world.AddDelayedPlacement({0x7FFF0000u, 0.2f, 0.0f, {1, 1}});  // no such object
        world.AddDelayedPlacement({rock.GetObject().GetId(), 2.0f, 1.0f, {60, 60}});

        world.ExpireDelayedPlacements(0.3f);
        // The record of the missing object expired without effect; the others wait, in order.
        ASSERT_EQ(world.GetDelayedPlacements().size(), 2u);
        EXPECT_FLOAT_EQ(world.GetDelayedPlacements()[0].timeLeft, 0.2f);
        EXPECT_EQ(world.GetDelayedPlacements()[1].objectId, rock.GetObject().GetId());
        EXPECT_TRUE(placed.empty());
        EXPECT_EQ(p.GetCell(), (Utility::Point{5, 5}));

        // The 0.2 seconds left are used up, so this record is carried out, while the rock's still
        // has 1.5 seconds to go.
        world.ExpireDelayedPlacements(0.2f);
        // Near the cell, since the rock stands on it; turned, the rotation reduced.
        EXPECT_EQ(placed, (std::vector<std::uint32_t>{p.GetObject().GetId()}));
        EXPECT_NE(p.GetCell(), (Utility::Point{30, 30}));
        // The replacement cell comes from the same 21 x 21 search as PlaceNear, at most 10 cells
        // away on either axis.
        EXPECT_LE(std::max(std::abs(p.GetCell().x - 30), std::abs(p.GetCell().y - 30)), 10);
        EXPECT_FLOAT_EQ(p.GetRotation(), 7.0f - Game::TwoPi);
        ASSERT_EQ(world.GetDelayedPlacements().size(), 1u);
    }
}

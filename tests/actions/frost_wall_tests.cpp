// The frost wall: its halves, segments, pushes and lifetime.

#include <gtest/gtest.h>

#include "actions/frost_wall_action.h"
#include "game/components/npc.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "tests/fixtures/log/captured_log.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"

namespace
{
    // Sends the "contact" event to a frost wall action built in the test, then follows the copies
    // of that action which land in fake.registered, one for each segment. The first pair is there
    // as soon as the event returns. Run advances time so that the copies add the next pair, sink
    // and end. The order in fake.registered matters: while both halves grow, even indices belong
    // to one half and odd indices to the other. When a copy ends, it leaves the list and later
    // copies move down.
    Animation::MetadataEvent WallEvent(std::string_view name)
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName(name);
        return event;
    }

    class FrostWall : public SkillTest::SkillFixture
    {
    protected:
        // The list is moved out and cleared first, so fake.registered is already empty while the
        // copies are destroyed, and each copy has its registered number set to 0 before that.
        // Tests also call this midway, so that a second cast starts again at index 0.
        void TearDown() override
        {
            auto copies = std::move(fake.registered);
            fake.registered.clear();
            for (auto& copy : copies)
                copy->registered = 0;
        }
        // Null when the index is past the end or the action there is of another class. Tests that
        // dereference the result assert the size of fake.registered first.
        Actions::FrostWallAction* Segment(std::size_t index)
        {
            return index < fake.registered.size() ? dynamic_cast<Actions::FrostWallAction*>(fake.registered[index].get()) : nullptr;
        }
        // A missing copy and a copy without its segment both give (-1, -1), so a comparison fails
        // with readable cells and no null is dereferenced.
        Utility::Point CellOf(std::size_t index)
        {
            Game::GameObject* segment = Segment(index) != nullptr ? Segment(index)->GetSegment() : nullptr;
            return segment != nullptr ? segment->GetPositioned().GetCell() : Utility::Point{-1, -1};
        }
        // A wall cast from (50, 50) at the point with the stats (lifetime 5 s, a 0.1 s delay).
        Actions::FrostWallAction Cast(Utility::Point at, int stat518)
        {
            // 367 and 517 are in milliseconds. 518 sets the width: each half gets 518 / 14 + 1
            // segments in whole numbers.
            Actions::FrostWallAction wall(&context, Skill(SkillTest::kSpellRow, {{367, 5000}, {517, 100}, {518, stat518}}), Actions::HashName("FrostWall"));
            wall.targetPosition = at;
            return wall;
        }
    };

    TEST_F(FrostWall, TheWallGrowsAcrossTheAimFromItsCentreWithSubIdsInStepsOfTwo)
    {
        Hero({50, 50});
        Actions::FrostWallAction wall = Cast({53, 50}, 70);
        wall.HandleAnimationEvent(WallEvent("contact"));
        ASSERT_EQ(fake.registered.size(), 2u);
        // The aim runs along x, so the wall runs along y: the first pair stands at 50 + 3 and 50 -
        // 3, and each later one 7 further out, at 60 and 40.
        EXPECT_EQ(CellOf(0), (Utility::Point{53, 53})) << "3 either side, along y";
        EXPECT_EQ(CellOf(1), (Utility::Point{53, 47}));
        // The half towards +y takes the odd ids and the other the even ones, so each copy adds 2
        // to its predecessor's id and the halves never collide.
        EXPECT_EQ(Segment(0)->subId, 1);
        EXPECT_EQ(Segment(1)->subId, 2);
        // The push points along the aim, away from the caster and at right angles to the line of
        // the wall.
        EXPECT_EQ(Segment(0)->push, (Utility::Point{7, 0}));
        EXPECT_EQ(Segment(0)->count, 5u) << "five more after the first";

        // Just over one delay of 0.1 s, so exactly one more pair rises.
        Run(0.11f, 0.01f);
        ASSERT_EQ(fake.registered.size(), 4u);
        EXPECT_EQ(CellOf(2), (Utility::Point{53, 60}));
        EXPECT_EQ(CellOf(3), (Utility::Point{53, 40}));
        EXPECT_EQ(Segment(2)->subId, 3);
        EXPECT_EQ(Segment(3)->subId, 4);
        EXPECT_EQ(fake.released.size(), 2u) << "one use a segment, a delay after it rose";
        // The four pairs still to come need 0.4 s. The total of 1.11 s stays well below the 5 s
        // lifetime, so no copy has ended and the count is the full wall.
        Run(1.0f, 0.01f);
        EXPECT_EQ(fake.registered.size(), 12u) << "6 a half: 70 / 14 + 1";
        EXPECT_EQ(fake.released.size(), 12u);

        // Below 14: one segment a half.
        TearDown();
        // 13 / 14 + 1 = 1, so the five delays that follow add nothing to the first pair.
        Actions::FrostWallAction small = Cast({53, 80}, 13);
        small.HandleAnimationEvent(WallEvent("contact"));
        Run(0.5f, 0.01f);
        EXPECT_EQ(fake.registered.size(), 2u);
    }

    TEST_F(FrostWall, AWallAimedAtTheCasterStillHasADirectionAndABlockedSpotEndsItsHalf)
    {
        Hero({50, 50});
        Actions::FrostWallAction wall = Cast({50, 50}, 42);
        wall.HandleAnimationEvent(WallEvent("contact"));
        // Caster and point coincide, which gives no direction. The point is moved one cell along
        // +x, and the step across that aim is then 7 along y.
        EXPECT_EQ(wall.targetPosition, (Utility::Point{51, 50}));
        EXPECT_EQ(wall.step, (Utility::Point{0, 7}));
        TearDown();

        // The second segment of the first half would stand in a wall: it is pulled back towards its
        // predecessor and ends that half; the other half goes on.
        for (int y = 58; y <= 62; ++y)
            Wall({80, y}, 0);
        Actions::FrostWallAction blocked = Cast({80, 50}, 42);
        blocked.HandleAnimationEvent(WallEvent("contact"));
        Run(0.11f, 0.01f);
        ASSERT_EQ(fake.registered.size(), 4u);
        // The planned cell is y = 53 + 7 = 60, inside the walled 58 to 62. Going back towards 53,
        // the first free cell is 57.
        EXPECT_EQ(CellOf(2), (Utility::Point{80, 57}));
        EXPECT_EQ(Segment(2)->count, 0u);
        // One more delay: the blocked half has a count of 0 and adds no copy, so 4 becomes 5 and
        // not 6.
        Run(0.11f, 0.01f);
        EXPECT_EQ(fake.registered.size(), 5u) << "only the other half grew";
    }

    TEST_F(FrostWall, OnlyHostileMobileCreaturesArePushedAwayFromTheCaster)
    {
        Hero({50, 50});
        Game::GameObject& hostile = Enemy({60, 53});
        Game::GameObject& ally = w.MakeTarget({60, 47}, 10, 1);
        Game::GameObject& immobile = w.Make(L"Metadata/Statue", L"Positioned { blocking = true }\nStats { }\nLife { }\nPathfinding { immobile = true }\nActor { team = 2 }");
        immobile.GetPositioned().PlaceAtCell(0, {60, 50});
        // Creatures near the player are awake.
        for (Game::GameObject* object : {&hostile, &ally, &immobile})
            w.world.registry.TryWake(object->GetId());
        // A width of 0 still gives one segment a half, at (60, 53) and (60, 47), which are the
        // cells of the hostile creature and the ally.
        Actions::FrostWallAction wall = Cast({60, 50}, 0);
        wall.HandleAnimationEvent(WallEvent("contact"));
        Run(1.0f, 0.02f);
        // Moved by the push of (7, 0): x goes from 60 to 67 and y stays.
        EXPECT_EQ(hostile.GetPositioned().GetCell(), (Utility::Point{67, 53}));
        EXPECT_EQ(ally.GetPositioned().GetCell(), (Utility::Point{60, 47}));
        EXPECT_EQ(immobile.GetPositioned().GetCell(), (Utility::Point{60, 50}));
    }

    TEST_F(FrostWall, SegmentsSinkAfterTheirLifetimeAndTheCopiesEnd)
    {
        Hero({50, 50});
        // Without stat 518 there is one segment a half, so the count stays at 2 until the copies
        // end.
        Actions::FrostWallAction wall(&context, Skill(SkillTest::kSpellRow, {{367, 1000}, {517, 100}}), Actions::HashName("FrostWall"));
        wall.targetPosition = {70, 50};
        wall.HandleAnimationEvent(WallEvent("contact"));
        ASSERT_EQ(fake.registered.size(), 2u);
        // The id is kept because the copy, and with it Segment(0), is gone by the time of the last
        // check.
        const std::uint32_t segment = Segment(0)->segmentId;
        ASSERT_NE(w.world.registry.FindEntity(segment), nullptr);
        EXPECT_TRUE(Segment(0)->GetSegment()->GetPositioned().IsBlocking());
        // Past the lifetime of 1 s but before the end of the sinking: the segment still exists and
        // its copy is still registered, yet it no longer blocks.
        Run(1.2f, 0.02f);
        ASSERT_EQ(fake.registered.size(), 2u) << "sinking";
        EXPECT_FALSE(Segment(0)->GetSegment()->GetPositioned().IsBlocking());
        Run(1.0f, 0.02f);
        EXPECT_TRUE(fake.registered.empty());
        EXPECT_EQ(w.world.registry.FindEntity(segment), nullptr) << "the segment went with its copy";
    }

    TEST_F(FrostWall, ASegmentTheWorldDeletesEndsItsCopyAndNoLaterObjectIsTakenForIt)
    {
        Hero({50, 50});
        Actions::FrostWallAction wall = Cast({70, 50}, 0);
        wall.HandleAnimationEvent(WallEvent("contact"));
        ASSERT_EQ(fake.registered.size(), 2u);
        Game::GameObject* segment = Segment(0)->GetSegment();
        ASSERT_NE(segment, nullptr);
        // Taken before Delete, since the segment pointer must not be used to ask for it
        // afterwards.
        const Game::ObjectHandle taken = segment->GetHandle();
        segment->Delete();
        // The next object takes the slot the segment had: the copy must not see it as its segment.
        Game::GameObject& later = w.Make(L"Metadata/Crate", L"Positioned { }");
        // Without the reused slot the next check would prove nothing: a lookup by slot alone would
        // then find no object either.
        ASSERT_EQ(later.GetHandle().slot, taken.slot);
        EXPECT_EQ(Segment(0)->GetSegment(), nullptr);
        // One short update, far below the 5 s lifetime, so the copy ends because its segment is
        // gone and not because its time ran out.
        Run(0.02f, 0.02f);
        ASSERT_EQ(fake.registered.size(), 1u) << "the copy whose segment went has ended";
        // The ended copy has left the list, so index 0 now names the copy of the other half.
        EXPECT_NE(Segment(0)->GetSegment(), nullptr) << "the other half stands";
        EXPECT_FALSE(later.IsBeingDestroyed());
    }

    TEST_F(FrostWall, TheWorldFindsEachMiscObjectRowOnceAndWarnsOnceOfARowItLacks)
    {
        Game::World& world = w.world;
        const Game::GameObjectTypeHandle segment = world.GetMiscObjectType(Actions::FrostWallAction::kSegmentRow);
        ASSERT_NE(segment.Get(), nullptr);
        EXPECT_EQ(segment.Get(), Game::GetObjectType(SkillTest::kFrostWallSegment).Get());
        EXPECT_EQ(world.GetMiscObjectType(Actions::FrostWallAction::kSegmentRow).Get(), segment.Get());

        Fixtures::CapturedLog log;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(world.GetMiscObjectType(8).Get(), nullptr) << "the table has seven rows";
            EXPECT_EQ(world.GetMiscObjectType(0).Get(), nullptr) << "rows count from 1";
        }
        // Six failed lookups leave two warnings, one for each row, in the order in which the loop
        // first asked for them.
        EXPECT_EQ(log.Messages(Utility::LogLevel::Warn),
                  (std::vector<std::wstring>{L"Data/MiscObjects.dat has no row 8", L"Data/MiscObjects.dat has no row 0"}));
    }
}

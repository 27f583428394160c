// The area search and background copies, the novas, the impact rains, the warp and the portal escape.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "actions/area_skill_actions.h"
#include "actions/skill_searches.h"
#include "animation/components/animation_controller.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"

using Actions::HashName;

namespace AreaSkillTests
{
    using SkillTest::kSpellRow;

    Animation::MetadataEvent Contact()
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName("contact");
        return event;
    }

    class AreaSkills : public SkillTest::SkillFixture
    {
    protected:
        // Setting registered to 0 comes before clear, which destroys the copies. Tests call this
        // between casts so that index 0 is the copy of the next cast.
        void DropCopies()
        {
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
        }
    };

    TEST_F(AreaSkills, TheAreaSearchReachesRadiusPlusFootprintAndKeepsTheFirstTwentyInCellOrder)
    {
        Game::GameObject& hero = Hero({20, 20});
        // The reach is 10 plus the footprint of 2, so x = 82 is in and x = 83 is out. Both lie in
        // the tile from 69 to 91, so the distance test decides and not the choice of tiles.
        const Terrain::TileMap& map = w.world.map;
        // Centre (70, 80), r = 10: the tiles walked reach x = 91.
        Game::GameObject& edge = Enemy({70 + 12, 80}, 2);
        EXPECT_EQ(Actions::CollectHostilesInRadius(map, {70, 80}, 10, 1).size(), 1u) << "at r + its footprint";
        ASSERT_TRUE(edge.GetPositioned().PlaceAtCell(0, {170, 170}));
        ASSERT_TRUE(edge.GetPositioned().PlaceAtCell(0, {70 + 13, 80}));
        EXPECT_TRUE(Actions::CollectHostilesInRadius(map, {70, 80}, 10, 1).empty()) << "a sub-tile further";
        // Parked about 127 from the next centre, the enemy cannot enter the search of radius 80
        // below.
        edge.GetPositioned().PlaceAtCell(0, {170, 170});
        (void)hero;

        // One enemy per tile of a 5 x 5 block: cell order is row by row.
        std::vector<std::uint32_t> inOrder;
        for (int ty = 1; ty <= 5; ++ty)
            for (int tx = 1; tx <= 5; ++tx)
                inOrder.push_back(Enemy({23 * tx + 11, 23 * ty + 11}).GetId());
        // All 25 enemies are in reach, the corners being about 65 away, so only the limit of 20
        // cuts the list. It keeps the first four rows, not the nearest: (34, 34) stays while (80,
        // 126), only 46 away, is dropped.
        const auto found = Actions::CollectHostilesInRadius(map, {80, 80}, 80, 1);
        ASSERT_EQ(found.size(), 20u);
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].objectId, inOrder[i]) << i;
        // The first enemy stands at (34, 34), which is 46 from the centre on both axes, giving
        // 4232.
        EXPECT_EQ(found[0].squaredDistance, static_cast<std::uint32_t>(46 * 46 * 2));
        (void)hero;
    }

    // Starts within its base range as RaiseSkeleton does.
    class Summon : public Actions::BackgroundSkillAction
    {
    public:
        using BackgroundSkillAction::BackgroundSkillAction;
        void SkillStart() override { StartSkillWithinBaseRange(); }
        int GetAnimationType() override { return 16; }
    };

    TEST_F(AreaSkills, GroundSkillsCopiesAndBaseRange)
    {
        Hero({20, 50});
        // Two copies of one action carry sub ids 1 and 2.
        Actions::ImpactRainAction storm(&context, Skill(kSpellRow, {{367, 500}, {625, 250}}), HashName("FireStorm"), Actions::ImpactRainAction::Kind::FireStorm);
        storm.targetPosition = {30, 50};
        // Each contact event registers another copy of the same action, and the sub id tells the
        // copies apart.
        storm.HandleAnimationEvent(Contact());
        storm.HandleAnimationEvent(Contact());
        ASSERT_EQ(fake.registered.size(), 2u);
        EXPECT_EQ(fake.registered[0]->subId, 1);
        EXPECT_EQ(fake.registered[1]->subId, 2);
        DropCopies();

        // ColdSnap: aimed at an object with bit 0 clear it may start across a wall; at the ground it may not.
        Game::GameObject& enemy = Enemy({40, 50});
        Wall({30, 50}, 1);
        Actions::NovaAction snap(&context, Skill(kSpellRow), HashName("ColdSnap"), Actions::NovaAction::Kind::ColdSnap);
        snap.targetPosition = {40, 50};
        snap.SetTarget(&enemy);
        EXPECT_TRUE(snap.CanPerform());
        // With bit 0 set, the wall counts even though the target is still set.
        snap.flags = 1;
        EXPECT_FALSE(snap.CanPerform());
        snap.flags = 0;
        snap.SetTarget(nullptr);
        EXPECT_FALSE(snap.CanPerform());
        // Writing 15 to the same cell and layer opens the wall again, so the aim at the ground
        // passes.
        Wall({30, 50}, 1, 15);
        EXPECT_TRUE(snap.CanPerform());

        // Beyond the base range (120) the point is pulled back, then past blocked sub-tiles.
        for (int x = 136; x <= 140; ++x)
            Wall({x, 50}, 0);
        Summon summon(&context, Skill(kSpellRow), 1);
        // The aim is 150 from the caster at x = 20. A pull back to the range of 120 gives x = 140,
        // which is blocked along with the four cells before it, so the point settles at 135.
        summon.targetPosition = {170, 50};
        summon.Start();
        EXPECT_EQ(summon.targetPosition, (Utility::Point{135, 50}));
    }

    // The ring grows by 30 units in half a second, and a target is struck once its squared
    // distance is below the ring's squared radius. The enemies at 10, 20 and 30 therefore fall
    // just after 0.17, 0.33 and 0.5 s.
    TEST_F(AreaSkills, TheIceNovasRingStrikesOutwardAndNeverTheThirtyFirst)
    {
        Hero({60, 46});
        Actions::IceNovaAction nova(&context, Skill(kSpellRow), HashName("IceNova"));
        EXPECT_EQ(nova.GetRadius(), 30);
        Game::GameObject& a = Enemy({60, 56});
        Game::GameObject& b = Enemy({60, 66});
        Game::GameObject& c = Enemy({60, 76});
        // Contact only collects the targets. The strikes come from Update as the ring passes them.
        nova.HandleAnimationEvent(Contact());
        ASSERT_EQ(nova.targetCount, 3u);
        const auto struck = [&] { return fake.applied.size(); };
        nova.Update(0.16f);
        EXPECT_EQ(struck(), 0u);
        nova.Update(0.01f);
        EXPECT_EQ(struck(), 1u) << "squared 100 at about 0.17 s";
        EXPECT_EQ(fake.applied[0].key, a.GetId());
        nova.Update(0.16f);
        EXPECT_EQ(struck(), 1u);
        nova.Update(0.01f);
        EXPECT_EQ(struck(), 2u) << "400 at about 0.34 s";
        nova.Update(0.16f);
        EXPECT_EQ(struck(), 2u) << "900 is not below 900 at 0.5 s";
        nova.Update(0.01f);
        EXPECT_EQ(struck(), 3u);
        EXPECT_EQ(fake.applied[2].key, c.GetId());
        (void)b;

        // Thirty in the tile row above, the thirty-first (the nearest) in the owner's row.
        for (Game::GameObject* enemy : {&a, &b, &c})
            enemy->GetPositioned().PlaceAtCell(0, {170, 150 + static_cast<int>(enemy == &b) + 2 * static_cast<int>(enemy == &c)});
        // These thirty stand at y = 40, 42 and 44, in the tile row from 23 to 45. The farthest is
        // about 12 from the caster, well inside the radius of 30.
        for (int row = 0; row < 3; ++row)
            for (int x = 50; x < 60; ++x)
                Enemy({x, 40 + 2 * row});
        // At y = 47 this enemy falls in the next tile row, which starts at 46. The search meets it
        // after the list of thirty is full, although it is the closest.
        Game::GameObject& nearest = Enemy({61, 47});
        fake.applied.clear();
        nova.HandleAnimationEvent(Contact());
        EXPECT_EQ(nova.targetCount, 30u);
        const int ends = fake.ends;
        // No Update has run since the contact, so none of the thirty has been struck yet and every
        // strike counted below comes from this call.
        nova.OnAnimationComplete();
        EXPECT_EQ(fake.applied.size(), 30u) << "the cast's end strikes the rest at once";
        EXPECT_TRUE(std::none_of(fake.applied.begin(), fake.applied.end(), [&](const auto& key) { return key.key == nearest.GetId(); }));
        EXPECT_EQ(fake.ends, ends + 1);
    }

    TEST_F(AreaSkills, TheTotemKeepsItsFacingAndTheNovasStrikeAtContact)
    {
        Game::GameObject& hero = Hero({60, 46});
        // A facing that does not point at the aim makes a turn visible: the earthquake must leave
        // it alone, the shock nova must change it.
        hero.GetPositioned().SetRotation(1.0f);
        Actions::NovaAction quake(&context, Skill(kSpellRow, {{216, 50}}), HashName("TotemEarthquake"), Actions::NovaAction::Kind::TotemEarthquake);
        quake.targetPosition = {60, 10};
        quake.Start();
        EXPECT_FLOAT_EQ(hero.GetPositioned().GetRotation(), 1.0f);
        EXPECT_EQ(fake.played.back().type, 16);
        EXPECT_EQ(quake.GetRadius(), 30) << "(50 x 20 + 2000) / 100";
        // With a radius of 30, the enemies at 24 and 34 lie on either side of the edge.
        Enemy({60, 70});
        Enemy({60, 80});
        quake.HandleAnimationEvent(Contact());
        EXPECT_EQ(fake.applied.size(), 1u) << "24 away is in reach, 34 is not";
        Actions::NovaAction shock(&context, Skill(kSpellRow, {{216, 50}}), HashName("ShockNova"), Actions::NovaAction::Kind::ShockNova);
        // The same stat value gives another radius because the kind picks the base: 26 here
        // against 20 for the earthquake, both raised by 50 percent.
        EXPECT_EQ(shock.GetRadius(), 39) << "(50 + 100) x 26 / 100";
        shock.targetPosition = {60, 10};
        shock.Start();
        EXPECT_NE(hero.GetPositioned().GetRotation(), 1.0f) << "a nova turns its caster";
        EXPECT_EQ(fake.played.back().type, 23);
    }

    // Turns a schedule into one string, so that two schedules compare as a whole and a mismatch
    // prints readably. Each entry ends in a space, which is why the expected text does too.
    std::string Dump(const std::vector<Actions::Impact>& impacts)
    {
        std::ostringstream text;
        for (const Actions::Impact& impact : impacts)
            text << impact.time << ':' << impact.x << ',' << impact.y << ' ';
        return text.str();
    }

    TEST_F(AreaSkills, FireStormSchedulesAreSeededAndReleasedAfterTheirFall)
    {
        // Our own golden schedule for a fixed seed, radius 18 around (100, 100).
        const auto golden = Actions::ImpactRainAction::FireStormSchedule(12345, 2000, 250, 18, {100, 100});
        ASSERT_EQ(golden.size(), 9u) << "t = 0 to 2000 inclusive";
        // The text pins the order of the random draws as well as their values, so drawing one more
        // number or swapping two changes it.
        EXPECT_EQ(Dump(golden), "0:89,113 0.25:107,106 0.5:101,107 0.75:93,103 1:98,87 1.25:97,113 1.5:104,83 1.75:94,112 2:111,90 ");
        for (const Actions::Impact& impact : golden)
            EXPECT_LE((impact.x - 100) * (impact.x - 100) + (impact.y - 100) * (impact.y - 100), 18 * 18);
        EXPECT_NE(Dump(Actions::ImpactRainAction::FireStormSchedule(12346, 2000, 250, 18, {100, 100})), Dump(golden));
        EXPECT_TRUE(Actions::ImpactRainAction::FireStormSchedule(1, 2000, 0, 18, {100, 100}).empty()) << "interval 0";
        // At one impact per millisecond this duration would ask for over two thousand million
        // entries, so the limit sets the size.
        EXPECT_EQ(Actions::ImpactRainAction::FireStormSchedule(1, 0x7FFFFFFF, 1, 18, {100, 100}).size(), Actions::ImpactRainAction::kMostImpacts)
            << "a schedule the server's stats would make endless is cut";

        Hero({50, 50});
        // Casts a storm and returns the schedule of its copy. Old copies are dropped first so that
        // index 0 is the new one, which stays registered after the return. The sequence is fixed,
        // so only the use count in stat 218 differs between calls.
        const auto schedule = [&](std::int32_t uses) {
            DropCopies();
            Actions::ImpactRainAction storm(&context, Skill(kSpellRow, {{367, 2000}, {625, 250}, {218, uses}}), HashName("FireStorm"),
                                            Actions::ImpactRainAction::Kind::FireStorm);
            storm.sequence = 11;
            storm.targetPosition = {60, 60};
            storm.HandleAnimationEvent(Contact());
            return Dump(static_cast<Actions::ImpactRainAction&>(*fake.registered.at(0)).schedule);
        };
        EXPECT_EQ(schedule(0), schedule(0));
        EXPECT_NE(schedule(1), schedule(0)) << "another use count, another schedule";
        // Takes the copy left by the last call above. C++ does not fix which of the two arguments
        // ran last, but both storms have the same timing with a first impact at 0.
        auto& copy = static_cast<Actions::ImpactRainAction&>(*fake.registered.at(0));
        const std::uint8_t counter = copy.eventCounter;
        copy.Update(0.26f);
        EXPECT_EQ(copy.eventCounter, counter) << "the first impact falls 0.27 s after its time";
        // The total of 0.28 s passes the first fall at 0.27 s but not the second at 0.52 s, so the
        // counter rises by exactly one.
        copy.Update(0.02f);
        EXPECT_EQ(copy.eventCounter, counter + 1);
        // Three seconds go past the last fall at 2.27 s, and one more short update runs before the
        // list is checked.
        fake.UpdateRegistered(3.0f);
        fake.UpdateRegistered(0.1f);
        EXPECT_TRUE(fake.registered.empty()) << "the finished copy removes itself";
    }

    TEST_F(AreaSkills, BossRocksLandOnOpenGroundAwayFromTheBossAndStopWhenItDies)
    {
        // The boss stands close to the map's corner, so part of the circle of 30 around it lies at
        // negative coordinates, where no rock may land.
        Game::GameObject& boss = Hero({12, 12});
        // Every third diagonal gets the value 1, below the 2 that the check on the landing cells
        // asks for. The pattern runs to 79 on both axes and so covers the whole reach, which ends
        // at 42.
        for (int x = 0; x < 80; ++x)
            for (int y = 0; y < 80; ++y)
                if ((x + y) % 3 == 0)
                    Wall({x, y}, 0, 1);
        fake.stance = L"stance2";
        Actions::ImpactRainAction rocks(&context, Skill(kSpellRow, {{367, 3000}, {625, 100}, {216, -90}}), 1, Actions::ImpactRainAction::Kind::BossRocks);
        rocks.targetPosition = {20, 12};
        EXPECT_TRUE(rocks.CanPerform());
        rocks.HandleAnimationEvent(Contact());
        auto& copy = static_cast<Actions::ImpactRainAction&>(*fake.registered.at(0));
        // 3000 / 100 + 1 gives 31, so each time slot still has its rock although many cells around
        // the boss are unfit.
        ASSERT_EQ(copy.schedule.size(), 31u);
        const Terrain::TileMap& map = w.world.map;
        for (const Actions::Impact& impact : copy.schedule)
        {
            const int dx = impact.x - 12, dy = impact.y - 12;
            // Truncating to whole cells can bring a rock slightly nearer than 20, so the check
            // allows 19.
            EXPECT_GE(dx * dx + dy * dy, 19 * 19) << "r = 30: at least 20 away, within a unit's truncation";
            EXPECT_GE(map.GetPathingValue({impact.x, impact.y}, 0), 2);
            EXPECT_GE(impact.x, 0);
            EXPECT_GE(impact.y, 0);
        }
        EXPECT_TRUE(copy.watching);
        const std::size_t released = fake.released.size();
        // The death is reported straight to the copy. The 5 s that follow exceed the whole 3 s
        // schedule, so a rock still waiting would have been released by then.
        copy.OnDeath(ActorTest::ActionWorld::LifeOf(boss), 0);
        fake.UpdateRegistered(5.0f);
        EXPECT_TRUE(fake.registered.empty());
        EXPECT_EQ(fake.released.size(), released) << "no rock after the boss's death";
    }

    TEST_F(AreaSkills, TheWarpTravelsByDistanceAndSpeedAndStrikesOnArrival)
    {
        Game::GameObject& hero = Hero({50, 50});
        // An aim 10 away is pushed out to 30 along its own direction. An aim at the caster's own
        // cell has no direction, and here it ends at (80, 50) too.
        for (auto [aim, expected] : {std::pair{Utility::Point{60, 50}, Utility::Point{80, 50}}, std::pair{Utility::Point{50, 50}, Utility::Point{80, 50}},
                                     std::pair{Utility::Point{50, 40}, Utility::Point{50, 20}}})
        {
            Actions::LightningWarpAction warp(&context, Skill(kSpellRow), HashName("LightningWarp"));
            warp.targetPosition = aim;
            warp.Start();
            EXPECT_EQ(warp.targetPosition, expected) << "at least 30 units";
        }
        Wall({62, 50}, 1);
        Actions::LightningWarpAction walled(&context, Skill(kSpellRow), HashName("LightningWarp"));
        walled.targetPosition = {90, 50};
        walled.Start();
        // This is only 11 from the caster, so a wall overrides the minimum distance of 30.
        EXPECT_EQ(walled.targetPosition, (Utility::Point{61, 50})) << "the last passable sub-tile";
        Wall({62, 50}, 1, 15);

        // Speed 50 (base 10, stat 246 at 400), distance 100: 2 seconds.
        ActorTest::ActionWorld::SetStat(hero, 246, 400);
        Game::GameObject& enemy = Enemy({150, 50});
        Actions::LightningWarpAction warp(&context, Skill(kSpellRow), HashName("LightningWarp"));
        warp.targetPosition = {150, 50};
        EXPECT_TRUE(warp.CanPerform());
        warp.Start();
        warp.HandleAnimationEvent(Contact());
        ASSERT_EQ(fake.registered.size(), 1u);
        auto& copy = static_cast<Actions::LightningWarpAction&>(*fake.registered[0]);
        EXPECT_NEAR(copy.travelTime, 2.0f, 1e-4f);
        EXPECT_FALSE(warp.CanPerform()) << "one warp at a time";
        const std::uint8_t counter = copy.eventCounter;
        float t = 0.0f;
        // The first event comes 0.34 s before the end of the 2 s trip, at 1.66 s. The tolerance
        // below leaves room for one step of 0.01 s.
        while (!copy.preArrival)
        {
            copy.Update(0.01f);
            t += 0.01f;
        }
        EXPECT_NEAR(t, 1.66f, 0.011f);
        EXPECT_EQ(copy.eventCounter, counter + 1);
        // travelTime counts down to 0, and reaching it raises the second event and starts
        // arrivalDelay.
        while (copy.travelTime > 0.0f)
            copy.Update(0.01f);
        EXPECT_EQ(copy.eventCounter, counter + 2) << "arrival";
        EXPECT_FLOAT_EQ(copy.arrivalDelay, 0.34f);
        // 0.33 s stays just short of the delay of 0.34 s, and the next 0.02 s completes it.
        copy.Update(0.33f);
        EXPECT_TRUE(fake.applied.empty());
        copy.Update(0.02f);
        ASSERT_EQ(fake.applied.size(), 1u) << "the strike, 0.34 s after arrival";
        EXPECT_EQ(fake.applied[0].key, enemy.GetId());
        // Once the finished copy has left the list, the original action can be performed again.
        fake.UpdateRegistered(0.1f);
        EXPECT_TRUE(fake.registered.empty());
        EXPECT_TRUE(warp.CanPerform());

        // Speed 0 counts as 24.
        ActorTest::ActionWorld::SetStat(hero, 246, -100);
        Actions::LightningWarpAction slow(&context, Skill(kSpellRow), HashName("LightningWarp"));
        slow.targetPosition = {98, 50};
        slow.Start();
        slow.HandleAnimationEvent(Contact());
        EXPECT_NEAR(static_cast<Actions::LightningWarpAction&>(*fake.registered.at(0)).travelTime, 2.0f, 1e-4f);
        // This copy is still travelling, so it is dropped by hand before the test ends.
        DropCopies();
    }

    // The escaping monster is the server's: it is only flagged, and its removal record ends it. One
    // that this client made (a serialised type's, with a random id) goes at the world's clean-up.
    TEST_F(AreaSkills, APortalEscapeWithoutTargetKeepsTheFacingAndLeavesTheWorld)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/Escaper", L"");
        w.env.AddType(L"Metadata/Escaper", L"Positioned { object_size = 1 }");
        Game::GameObject& monster = *GameTest::ServerObject(w.world, w.env.Load(L"Metadata/Escaper"), 4100, {50, 50});
        // The action is built on the fixture's context, so the context must describe the monster
        // before the escape is created.
        context = ActorTest::ContextFor(monster, fake);
        monster.GetPositioned().SetRotation(2.0f);
        Actions::PortalEscapeAction escape(&context, nullptr, HashName("PortalEscape"));
        escape.targetPosition = {80, 50};
        escape.Start();
        EXPECT_FLOAT_EQ(monster.GetPositioned().GetRotation(), 2.0f);
        EXPECT_EQ(fake.played.back().type, 17);
        Game::GameObject& target = Enemy({50, 80});
        escape.SetTarget(&target);
        escape.Start();
        // The target stands at (50, 80) but the expected facing is towards the aim at (80, 50):
        // having a target permits the turn, and targetPosition sets its direction.
        EXPECT_NEAR(monster.GetPositioned().GetRotation(), Game::ReduceRotation(Game::RotationTowards({50, 50}, {80, 50})), 1e-6);
        const std::uint32_t id = monster.GetId();
        escape.OnAnimationComplete();
        w.world.DeleteCondemnedClientObjects();
        // This has to be an ASSERT, because the next line uses the monster reference, which would
        // dangle if the clean-up had deleted the object.
        ASSERT_NE(target.FindEntity(id), nullptr) << "the server's removal record deletes it";
        EXPECT_TRUE(monster.IsBeingDestroyed()) << "the monster is leaving";

        Game::GameObject& made = Hero({60, 60});
        ASSERT_FALSE(made.IsClientObject()) << "a random id";
        // The id is read while the object exists. After the clean-up the reference is dead, so the
        // registry is asked by id.
        const std::uint32_t madeId = made.GetId();
        Actions::PortalEscapeAction own(&context, nullptr, HashName("PortalEscape"));
        own.Start();
        own.OnAnimationComplete();
        w.world.DeleteCondemnedClientObjects();
        EXPECT_EQ(w.world.registry.FindEntity(madeId), nullptr);
    }
}

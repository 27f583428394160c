// The projectile base (launch, fans, groups), the flight and its hits, and the weapon and spell
// projectile skills built on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actions/projectile_action.h"
#include "actions/spell_projectiles.h"
#include "actions/strike_actions.h"
#include "actions/weapon_projectiles.h"
#include "animation/components/animation_controller.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/object_registry.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

using Actions::HashName;

namespace ProjectileSkillTests
{
    using SkillTest::kSpellRow;

    // The other fields stay at their defaults, and tests that need them set values or kind on the
    // returned copy. Handing this to HandleAnimationEvent launches at once, with no animation
    // having to play up to its contact.
    Animation::MetadataEvent Contact()
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName("contact");
        return event;
    }

    // A spell projectile of the given type path.
    class Bolt : public Actions::SpellProjectileAction
    {
    public:
        Bolt(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::wstring type)
            : SpellProjectileAction(owner, skill, 1), type(std::move(type))
        {
        }
        // The copy constructor copies the shared pointer, not the vector behind it, so what a
        // launched controller records in hits can be read from the Bolt that the test holds, even
        // after the controller has gone.
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<Bolt>(*this); }
        std::wstring GetProjectileType() override { return type; }
        // Object id 0 records a call without an object, such as the end of a flight. The second
        // value keeps the continues flag as it was passed.
        void OnProjectileHit(Game::GameObject* hit, bool continues) override { hits->push_back({hit != nullptr ? hit->GetId() : 0, continues}); }
        // No target is turned away here, so the flight tests do not hang on avoidance or attack
        // rolls.
        bool IsIgnoredTarget(Game::GameObject&) override { return false; }

        std::wstring type;
        // Shared by the caster and its controllers.
        std::shared_ptr<std::vector<std::pair<std::uint32_t, bool>>> hits = std::make_shared<std::vector<std::pair<std::uint32_t, bool>>>();
    };

    // Fixture for the launch and flight tests. A launch registers copies with the fake Actor, and
    // the helpers find those copies, read where they fly and let go of them between two casts of
    // one test.
    class Projectiles : public SkillTest::SkillFixture
    {
    protected:
        // The controllers the Actor holds, in registration order.
        std::vector<Actions::ProjectileAction*> Controllers() const
        {
            // The registered list can also hold a group copy, which flies nothing, and copies
            // whose projectile is gone. Both are left out, so the size of the result is the number
            // of projectiles in flight. The pointers are borrowed and hold only as long as the
            // Actor keeps the copies.
            std::vector<Actions::ProjectileAction*> found;
            for (const auto& action : fake.registered)
                if (auto* controller = dynamic_cast<Actions::ProjectileAction*>(action.get()); controller != nullptr && controller->projectile != nullptr)
                    found.push_back(controller);
            return found;
        }
        // The target of the projectile's walk, which can differ from the targetPosition the cast
        // was given, because a launch may push the aim out or turn it.
        static Utility::Point Aim(const Actions::ProjectileAction& controller) { return controller.projectile->GetPositioned().GetWalk().GetTarget(); }
        // Lets go of every copy, as an Actor's end does.
        void DropCopies()
        {
            // The mark is cleared while the copies still exist, since clearing the list may
            // destroy them.
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
        }
    };

    TEST_F(Projectiles, ALaunchPushesNearTargetsOutSkipsTheFirstThirtyAndTurnsAnAimAtItself)
    {
        // The expected cells below are worked out from this place. Cell 20 has its middle at 20.5,
        // and one cell is 10.87 world units wide.
        Hero({20, 50});
        Bolt aimed(&context, Skill(kSpellRow), L"Metadata/Projectiles/Aimed");
        // Two cells are about 22 world units, nearer than both the 30 that the launch skips and
        // the least aim distance of 60.
        aimed.targetPosition = {22, 50};
        aimed.HandleAnimationEvent(Contact());
        ASSERT_EQ(Controllers().size(), 1u);
        EXPECT_EQ(Controllers()[0]->startCell, (Utility::Point{23, 50})) << "(20.5 x 10.87 + 30) x 0.092";
        // The middle of the hero's cell plus 60 gives (20.5 x 10.87 + 60) x 0.092 = 26.02, so cell
        // 26 instead of the 22 asked for.
        EXPECT_EQ(Aim(*Controllers()[0]), (Utility::Point{26, 50})) << "pushed out to 60 world units";
        EXPECT_EQ(Controllers()[0]->subId, 1);
        DropCopies();

        Bolt straight(&context, Skill(kSpellRow), L"Metadata/Projectiles/Fireball");
        straight.targetPosition = {22, 52};
        straight.HandleAnimationEvent(Contact());
        ASSERT_EQ(Controllers().size(), 1u);
        const Utility::Point from = Controllers()[0]->startCell, to = Aim(*Controllers()[0]);
        const double length = std::hypot(to.x - from.x, to.y - from.y);
        // Both ends are whole cells, so the measured length can be off by a fraction of a cell.
        // The tolerance of 1 covers that.
        EXPECT_NEAR(length, 150.0, 1.0) << "150 sub-tiles, however near the target";
        DropCopies();

        // Our own golden value of the seeded turn.
        EXPECT_FLOAT_EQ(Actions::SeededLaunchAngle(1, 2, 0, 0, 1000), 5.1209102f);
        Bolt self(&context, Skill(kSpellRow), L"Metadata/Projectiles/Aimed");
        // The sub id and the sequence are part of the seed of the turn, so they are set before the
        // launch and passed again to SeededLaunchAngle below.
        self.subId = 1;
        self.sequence = 2;
        // The aim is the hero's own cell, which gives no direction to fly in.
        self.targetPosition = {20, 50};
        self.HandleAnimationEvent(Contact());
        const float a = Actions::SeededLaunchAngle(1, 2, 0, self.remainingUses, context.object->GetId());
        // The sine goes to x and the cosine to y, and both casts cut towards zero. An angle of 0
        // would move the aim by 0 in x and 60 in y.
        EXPECT_EQ(self.targetPosition, (Utility::Point{20 + static_cast<int>(std::sin(a) * 60.0f), 50 + static_cast<int>(std::cos(a) * 60.0f)}));
        DropCopies();

        // A start outside the area ends the action.
        Game::GameObject& corner = w.MakeHero({1, 1});
        Actions::ActorContext cornerContext = ActorTest::ContextFor(corner, fake);
        Bolt out(&cornerContext, Skill(kSpellRow), L"Metadata/Projectiles/Fireball");
        // Flying towards negative x puts the start at (1.5 x 10.87 - 30) x 0.092 = -1.26, which is
        // left of the first cell.
        out.targetPosition = {-40, 1};
        // The fake Actor is shared with the launches above, so the test compares against the count
        // so far instead of a fixed number.
        const int ends = fake.ends;
        out.HandleAnimationEvent(Contact());
        EXPECT_EQ(fake.ends, ends + 1);
        EXPECT_TRUE(Controllers().empty());
    }

    TEST_F(Projectiles, FansSpreadByTheDistanceWithinTheirBoundsAndShareAGroupOnlyWhenTheyMust)
    {
        Hero({20, 90});
        // Casts a fan with the given number of extra projectiles and returns the angle between its
        // first two. It drops the earlier copies first, because Controllers() would otherwise
        // count them too.
        const auto spacing = [&](int extra, Utility::Point target) {
            DropCopies();
            Bolt fan(&context, Skill(kSpellRow, {{176, extra}}), L"Metadata/Projectiles/Fireball");
            fan.targetPosition = target;
            fan.HandleAnimationEvent(Contact());
            const auto controllers = Controllers();
            // This has to be an EXPECT: an ASSERT returns without a value, which a lambda that
            // returns an angle does not allow.
            EXPECT_EQ(controllers.size(), static_cast<std::size_t>(extra + 1));
            const auto angle = [](const Actions::ProjectileAction& c) {
                const Utility::Point a = c.startCell, b = c.projectile->GetPositioned().GetWalk().GetTarget();
                // Measured from the start cell, not from the hero, since the flight begins in
                // front of him.
                return std::atan2(static_cast<double>(b.y - a.y), static_cast<double>(b.x - a.x));
            };
            // This takes registration order to be the order across the fan, so that the first two
            // controllers are neighbours and the difference is positive.
            return angle(*controllers[1]) - angle(*controllers[0]);
        };
        // The ratio 0.5 is 60 over 120. The same 60 over 30 would give atan(2) = 1.107, above the
        // upper bound of 1.0472 in the next check, and 60 over 1000 would give 0.06, below the
        // lower bound of 0.1428.
        EXPECT_FLOAT_EQ(Actions::ProjectileAction::FanStep(3, 120.0f), std::atan(0.5f));
        EXPECT_FLOAT_EQ(Actions::ProjectileAction::FanStep(3, 30.0f), 2.094395f / 2) << "never more than 60 degrees between neighbours of three";
        EXPECT_FLOAT_EQ(Actions::ProjectileAction::FanStep(3, 1000.0f), 0.14279966f) << "never less than 0.1428";
        EXPECT_FLOAT_EQ(Actions::ProjectileAction::FanStep(3, 0.0f), 2.094395f / 2) << "no distance: the widest";
        // Three flown far: the measured spacing of their 150-unit flights.
        EXPECT_NEAR(spacing(2, {110, 90}), 0.14279966, 0.02);

        // A weapon fan shares one group list; a single weapon projectile makes no group.
        DropCopies();
        // These weapons are not a bow, so the extra projectile of the volley below comes from stat
        // 176. With a bow it would be read from stat 304.
        fake.weapons = {9, 38};
        Actions::NamedWeaponProjectileAction single(&context, Skill(kSpellRow), HashName("Melee"), Actions::NamedWeaponProjectileAction::Kind::RangedAttack);
        single.targetPosition = {60, 90};
        single.HandleAnimationEvent(Contact());
        EXPECT_EQ(fake.registered.size(), 1u);
        EXPECT_EQ(Controllers()[0]->group, nullptr);
        DropCopies();
        Actions::NamedWeaponProjectileAction volley(&context, Skill(kSpellRow, {{176, 1}}), HashName("Melee"), Actions::NamedWeaponProjectileAction::Kind::RangedAttack);
        volley.targetPosition = {60, 90};
        volley.HandleAnimationEvent(Contact());
        // Two arrows and one group copy. Controllers() leaves the group out because it has no
        // projectile, hence the 2 below.
        ASSERT_EQ(fake.registered.size(), 3u);
        auto controllers = Controllers();
        ASSERT_EQ(controllers.size(), 2u);
        ASSERT_NE(controllers[0]->group, nullptr);
        EXPECT_EQ(controllers[0]->group, controllers[1]->group);
        EXPECT_EQ(controllers[0]->group->groupMembers, 2);
        EXPECT_EQ(controllers[0]->group->subId, 1);
        // The group copy took sub id 1 ahead of its arrows, so the second arrow has 3 and not 2.
        EXPECT_EQ(controllers[1]->subId, 3);
        Game::GameObject& enemy = Enemy({40, 40});
        // The id is added through one arrow and looked up through the other, which works only if
        // both use the list in the group.
        controllers[0]->AddHitId(enemy.GetId());
        EXPECT_TRUE(controllers[1]->HasHit(enemy.GetId()));
        EXPECT_FALSE(controllers[1]->TestHit(enemy.GetPositioned())) << "one fan never hits an object twice";

        // Destroyed mid-flight (as when put to sleep outside the awake window), a projectile never
        // ends its flight: the group copy still goes with the fan's last member.
        w.world.registry.Destroy(*controllers[0]->projectile);
        // No time needs to pass for this. The first controller leaves the list here, so its
        // pointer in controllers must not be used any more.
        fake.UpdateRegistered(0.0f);
        ASSERT_EQ(fake.registered.size(), 2u) << "the other arrow and the group";
        EXPECT_EQ(controllers[1]->group->groupMembers, 1);
        w.world.registry.Destroy(*controllers[1]->projectile);
        fake.UpdateRegistered(0.0f);
        EXPECT_TRUE(fake.registered.empty());
    }

    TEST_F(Projectiles, PassThroughRollsFromTheCandidatesAndTheUsesIds)
    {
        // (16807 XOR 0) mod 100 = 7.
        EXPECT_EQ(Actions::MinimalStandardStep(1), 16807);
        // The step is a multiplication, so a seed of 0 stays 0.
        EXPECT_EQ(Actions::MinimalStandardStep(0), 0);
        // The roll has to lie below the chance: 7 passes at a chance of 8 and fails at a chance of
        // 7, as the next line checks.
        EXPECT_TRUE(Actions::RollPassThrough(1, 0, 0, 0, 8));
        EXPECT_FALSE(Actions::RollPassThrough(1, 0, 0, 0, 7));
        // Ids with bit 31 set (this client's) step from their signed value.
        EXPECT_EQ(Actions::MinimalStandardStep(static_cast<std::int32_t>(0x80000001u)), Actions::MinimalStandardStep(-2147483647));
        EXPECT_GE(Actions::MinimalStandardStep(-2147483647), 0);
    }

    TEST_F(Projectiles, FlightsHitPassThroughChainBurstAndReturn)
    {
        Game::GameObject& hero = Hero({20, 50});
        Game::GameObject& enemy = Enemy({40, 50});
        // Launched 40 units up (the contact event's height; heights grow downwards): the flight
        // keeps about that height.
        const auto cast = [&](std::vector<std::pair<int, int>> stats, std::uint8_t mask = 1) {
            DropCopies();
            auto bolt = std::make_unique<Bolt>(&context, Skill(kSpellRow, std::move(stats)), L"Metadata/Projectiles/Fireball");
            // Set before the launch, because each controller is a copy of the caster and takes
            // over the mask it has at that moment.
            bolt->hitMask = mask;
            bolt->targetPosition = {60, 50};
            Animation::MetadataEvent contact = Contact();
            contact.values[2] = -40.0f;
            bolt->HandleAnimationEvent(contact);
            return bolt;
        };
        // Stops at the first recorded hit, so the follow-ups are looked at just after their
        // launch, before they can hit something or end. The 500 steps of 0.02 seconds limit a
        // flight that hits nothing to 10 seconds.
        const auto runUntilHit = [&](Bolt& bolt) {
            for (int i = 0; i < 500 && bolt.hits->empty(); ++i)
                Run(0.02f);
        };
        using Hits = std::vector<std::pair<std::uint32_t, bool>>;
        {
            auto bolt = cast({});
            Run(5.0f);
            EXPECT_EQ(*bolt->hits, (Hits{{enemy.GetId(), false}})) << "stopped at the enemy";
            EXPECT_TRUE(fake.registered.empty()) << "the controller ended with its flight";
        }
        {
            auto bolt = cast({}, 5);
            // Longer than in the other cases, because this flight goes on past the enemy to its
            // full length.
            Run(20.0f);
            EXPECT_EQ(*bolt->hits, (Hits{{enemy.GetId(), true}, {0, false}})) << "passed through once, then the flight's end";
        }
        {
            // Chains with nobody to chain to spend the rest: no return follows.
            auto bolt = cast({{173, 2}, {1156, 1}});
            Run(5.0f);
            EXPECT_EQ(*bolt->hits, (Hits{{enemy.GetId(), false}}));
            EXPECT_TRUE(fake.registered.empty());
        }
        {
            // With no chains to spend, the return comes into play at once. The case before has two
            // chains, which use up the follow-ups when there is nobody to chain to.
            auto bolt = cast({{173, 0}, {1156, 1}});
            runUntilHit(*bolt);
            // The continues flag is true here because a follow-up flies on from the hit, although
            // the first projectile itself did not pass through.
            EXPECT_EQ(*bolt->hits, (Hits{{enemy.GetId(), true}})) << "returns at the first hit";
            const auto controllers = Controllers();
            // The projectile that hit is no longer among the controllers, so the single one left
            // is the returning follow-up.
            ASSERT_EQ(controllers.size(), 1u);
            EXPECT_EQ(controllers[0]->chainCount, 1);
            EXPECT_TRUE(controllers[0]->HasHit(enemy.GetId())) << "a follow-up never hits the object it came from";
            EXPECT_LT(Aim(*controllers[0]).x, enemy.GetPositioned().GetCell().x) << "back towards the owner";
            // The launch used sub id 1, and the follow-up takes the next one.
            EXPECT_EQ(controllers[0]->subId, 2);
            EXPECT_NEAR(controllers[0]->projectile->GetPositioned().GetHeight(), -39.5f, 0.6f) << "at the height it flew at";
        }
        {
            // A fork leaves from the projectile at its height, 45 degrees to either side.
            auto bolt = cast({{1143, 1}});
            runUntilHit(*bolt);
            const auto controllers = Controllers();
            ASSERT_EQ(controllers.size(), 2u);
            for (const auto* controller : controllers)
            {
                EXPECT_TRUE(controller->forked);
                EXPECT_NEAR(controller->projectile->GetPositioned().GetHeight(), -39.5f, 0.6f);
            }
            // The cast flies along y = 50, so an aim below and one above that value show the two
            // branches on opposite sides. The lower one is registered first.
            EXPECT_LT(Aim(*controllers[0]).y, 50);
            EXPECT_GT(Aim(*controllers[1]).y, 50);
        }
        {
            // It stands 30 cells to the side of the flight line, so the first flight cannot hit it
            // and only a chain can lead there.
            Game::GameObject& second = Enemy({40, 80});
            auto bolt = cast({{173, 1}});
            runUntilHit(*bolt);
            const auto controllers = Controllers();
            ASSERT_EQ(controllers.size(), 1u);
            const Utility::Point aim = Aim(*controllers[0]);
            EXPECT_GT(aim.y, 50) << "chained towards the second enemy";
            EXPECT_TRUE(controllers[0]->HasHit(enemy.GetId()));
            // Moved far away before the next case, where the bursts must find no target near the
            // hit.
            second.GetPositioned().PlaceAtCell(0, {150, 20});
        }
        {
            // A value of 1 in stat 1157 gives the four projectiles checked below.
            auto bolt = cast({{1157, 1}});
            runUntilHit(*bolt);
            const auto controllers = Controllers();
            ASSERT_EQ(controllers.size(), 4u);
            for (const auto* controller : controllers)
                EXPECT_EQ(Aim(*controller), Aim(*controllers[0])) << "bursts without a target fly the same way";
            EXPECT_TRUE(controllers[0]->burst);
        }
        DropCopies();
        (void)hero;
    }

    TEST_F(Projectiles, WeaponAndSpellProjectilesRollTheirTargetsAndPickTheirTypes)
    {
        Hero({20, 50});
        Game::GameObject& enemy = Enemy({40, 50});
        // A bow takes 304, 305, 306; other weapons 176, 178, 174.
        const auto countOf = [&](std::pair<int, int> weapons) {
            DropCopies();
            fake.weapons = weapons;
            Actions::NamedWeaponProjectileAction shot(&context, Skill(kSpellRow, {{176, 1}, {304, 2}}), HashName("Melee"),
                                                      Actions::NamedWeaponProjectileAction::Kind::RangedAttack);
            shot.targetPosition = {60, 50};
            shot.HandleAnimationEvent(Contact());
            return std::pair{Controllers().size(), shot.GetProjectileType()};
        };
        EXPECT_EQ(countOf({14, 38}), (std::pair<std::size_t, std::wstring>{3, L"Metadata/Projectiles/DefaultArrow"}));
        EXPECT_EQ(countOf({9, 38}), (std::pair<std::size_t, std::wstring>{2, L"Metadata/Projectiles/WandProjectile"}));
        DropCopies();

        // A failed attack roll, or an avoided spell, passes the target for good.
        ActorTest::ActionWorld::SetStat(enemy, 706, 100);
        ActorTest::ActionWorld::SetStat(enemy, 861, 100);
        Actions::NamedWeaponProjectileAction arrow(&context, Skill(kSpellRow, {{701, 1}}), HashName("Melee"), Actions::NamedWeaponProjectileAction::Kind::RangedAttack);
        arrow.targetPosition = {60, 50};
        arrow.HandleAnimationEvent(Contact());
        ASSERT_EQ(Controllers().size(), 1u);
        Actions::ProjectileAction& flying = *Controllers()[0];
        EXPECT_FALSE(flying.TestHit(enemy.GetPositioned()));
        // The failed roll has put the enemy on the hit list, although nothing was dealt to it.
        EXPECT_TRUE(flying.HasHit(enemy.GetId()));
        // With the cause of the failure removed, a second refusal can come only from the hit list.
        ActorTest::ActionWorld::SetStat(enemy, 706, 0);
        EXPECT_FALSE(flying.TestHit(enemy.GetPositioned())) << "not tested again";
        Actions::FireballAction fireball(&context, Skill(kSpellRow), HashName("Fireball"));
        EXPECT_TRUE(fireball.IsIgnoredTarget(enemy)) << "stat 861 at 100 avoids every spell";
        ActorTest::ActionWorld::SetStat(enemy, 861, 0);
        // IsIgnoredTarget reads the stat anew and remembers nothing by itself. Passing a target
        // for good comes from the hit list that TestHit fills.
        EXPECT_FALSE(fireball.IsIgnoredTarget(enemy));
        DropCopies();

        // Type paths by stats 356 and 806.
        const std::pair<int, const wchar_t*> fireballs[] = {{0, L"Fireball"}, {1, L"GoldenFireball"}, {2, L"DragonFireball"}, {3, L"PyroFireball"},
                                                            {4, L"PyroPoisonFireball"}, {5, L"Fireball"}};
        for (auto [stat, name] : fireballs)
            EXPECT_EQ(Actions::FireballAction(&context, Skill(kSpellRow, {{356, stat}}), 1).GetProjectileType(), std::wstring(L"Metadata/Projectiles/") + name);
        for (auto [stat, name] : {std::pair{0, L"IceArrow"}, std::pair{1, L"BossIceArrow"}, std::pair{2, L"IceArrow"}})
        {
            Actions::NamedWeaponProjectileAction ice(&context, Skill(kSpellRow, {{356, stat}}), 1, Actions::NamedWeaponProjectileAction::Kind::IceShot);
            EXPECT_EQ(ice.GetProjectileType(), std::wstring(L"Metadata/Projectiles/") + name) << stat;
        }
        using Monster = Actions::MonsterProjectileAction;
        const std::pair<int, const wchar_t*> monsters[] = {{0, L"Scavenger"}, {1, L"Snake"}, {2, L"SnakeSpine"}};
        for (auto [stat, name] : monsters)
        {
            Monster monster(&context, Skill(kSpellRow, {{806, stat}}), 1, Monster::Kind::Weapon);
            EXPECT_EQ(monster.GetProjectileType(), std::wstring(L"Metadata/Projectiles/") + name);
            // The mask is already chosen when the action is constructed, so no launch is needed to
            // read it.
            EXPECT_EQ(monster.hitMask, stat == 2 ? 5 : 1) << "every hit passes through only for stat 806 = 2";
        }
        EXPECT_EQ(Monster(&context, Skill(kSpellRow, {{356, 1}}), 1, Monster::Kind::StatueSpear).GetProjectileType(), L"Metadata/Projectiles/StatueSpearGold");
        EXPECT_EQ(Monster(&context, Skill(kSpellRow), 1, Monster::Kind::StatueSpear).GetProjectileType(), L"Metadata/Projectiles/StatueSpearStone");

        // The scavenger throws only in "stance3" and always ends in "default".
        Monster scavenger(&context, Skill(kSpellRow), HashName("ScavengerThrowFire"), Monster::Kind::ScavengerFire);
        EXPECT_FALSE(scavenger.CanPerform());
        // The same action object is asked again, so the stance must be read at each call and not
        // kept from the constructor.
        fake.stance = L"stance3";
        EXPECT_TRUE(scavenger.CanPerform());
        scavenger.targetPosition = {60, 50};
        // Start plays the throw's animation, and the contact event after it launches the
        // projectile and puts the stance back. The target has to be set before both.
        scavenger.Start();
        EXPECT_EQ(fake.played.back().type, 27);
        scavenger.HandleAnimationEvent(Contact());
        EXPECT_EQ(fake.stance, L"default");
        DropCopies();
    }

    TEST_F(Projectiles, BallLightningZapsEachEnemyAtMostOnceEveryEightTenths)
    {
        Hero({20, 50});
        // From the ball's later place at {40, 50} this enemy is 5 cells away and the other one 40,
        // so a radius of 30 reaches only the first.
        Game::GameObject& near = Enemy({40, 55});
        Enemy({40, 90});
        // Radius (0 x 30 + 3000) / 100 = 30.
        Actions::BallLightningAction ball(&context, Skill(kSpellRow), HashName("BallLightning"));
        EXPECT_EQ(ball.GetZapRadius(), 30);
        ball.targetPosition = {60, 50};
        ball.HandleAnimationEvent(Contact());
        ASSERT_EQ(Controllers().size(), 1u);
        auto* controller = static_cast<Actions::BallLightningAction*>(Controllers()[0]);
        // The ball is held still at a known place, so that its distances do not depend on the
        // flight. The stopped flag is set back after the cancel, because the zaps are to go on as
        // in flight.
        controller->projectile->GetPositioned().CancelMove();
        controller->stopped = false;
        controller->projectile->GetPositioned().PlaceAtCell(0, {40, 50});
        // A zap raises the event counter by one, so the difference from this value counts the
        // zaps.
        const std::uint8_t counter = controller->eventCounter;
        // The controller is updated by itself, without the registry, so its zap clock runs while
        // the enemies and the ball stay in place.
        controller->Update(0.1f);
        EXPECT_EQ(controller->eventCounter, counter + 1) << "one enemy in reach is zapped";
        ASSERT_EQ(controller->cooldowns.size(), 1u);
        EXPECT_EQ(controller->cooldowns[0].first, near.GetId());
        controller->Update(0.7f);
        EXPECT_EQ(controller->eventCounter, counter + 1) << "0.8 seconds between zaps";
        // Together with the 0.7 seconds before, 0.81 seconds have passed since the first zap, just
        // over the wait of 0.8.
        controller->Update(0.11f);
        EXPECT_EQ(controller->eventCounter, counter + 2);
        controller->OnFlightEnded(true);
        // A full second is longer than the wait between zaps, so it is the ended flight that holds
        // the zap back, not the cooldown.
        controller->Update(1.0f);
        EXPECT_EQ(controller->eventCounter, counter + 2) << "no zaps once the flight ended";
        DropCopies();
    }
}

namespace ProjectileSkillTests
{
    TEST_F(Projectiles, SparksWanderInSeededLegsAndForgetTheirHitsAtMostOnceASecond)
    {
        Hero({40, 50});
        // Casts two sparks with the given sequence and returns their first aims. The sequence is
        // part of the seed, so the same number must give the same points and another number
        // different ones.
        const auto legs = [&](std::uint16_t sequence) {
            DropCopies();
            // The 2000 in stat 367 is the lifetime in milliseconds. The updates below add up to 3
            // x 0.3 + 0.6 + 0.6 = 2.1 seconds, so the last one ends the flight.
            Actions::SparkAction spark(&context, Skill(kSpellRow, {{176, 1}, {367, 2000}}), HashName("Spark"));
            spark.sequence = sequence;
            spark.targetPosition = {90, 50};
            spark.HandleAnimationEvent(Contact());
            std::vector<Utility::Point> aims;
            for (const auto* controller : Controllers())
                aims.push_back(Aim(*controller));
            return aims;
        };
        const auto first = legs(3);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_NE(first[0], first[1]) << "each spark of a cast has its own sub id and legs";
        EXPECT_EQ(legs(3), first) << "a replayed cast flies the same legs";
        EXPECT_NE(legs(4), first);

        // Blocked three times in its first second it keeps its hits; blocked after 1.5 s it forgets them once.
        auto* spark = static_cast<Actions::SparkAction*>(Controllers()[0]);
        spark->AddHitId(77);
        for (int i = 0; i < 3; ++i)
        {
            spark->Update(0.3f);
            // The argument marks the leg as blocked. The three calls fall at 0.3, 0.6 and 0.9
            // seconds, all before a full second has passed.
            spark->NextLeg(true);
        }
        EXPECT_TRUE(spark->HasHit(77));
        spark->Update(0.6f);
        spark->NextLeg(true);
        EXPECT_FALSE(spark->HasHit(77)) << "1.5 s since the last clearing";
        spark->AddHitId(77);
        // No time has passed since the clearing one call earlier, so this block must leave the new
        // id in place.
        spark->NextLeg(true);
        EXPECT_TRUE(spark->HasHit(77)) << "cleared once, not again at once";
        // A leg stopped from outside is followed by the next, its use's results released.
        Game::Components::Positioned& flying = spark->projectile->GetPositioned();
        const std::uint8_t counter = spark->eventCounter;
        flying.CancelMove();
        EXPECT_TRUE(flying.IsMoving()) << "a new leg";
        EXPECT_EQ(spark->eventCounter, counter + 1);
        spark->Update(0.6f);
        EXPECT_TRUE(spark->flightEnded) << "its lifetime is over";
        DropCopies();

        // Its own and its owner's sub-tiles too low for its size (2): it ends at once.
        Wall({40, 50}, 0, 1);
        // This is the cell the spark starts from: (40.5 x 10.87 + 30) x 0.092 = 43.26. The wall
        // before it covers the hero's own cell.
        Wall({43, 50}, 0, 1);
        Actions::SparkAction low(&context, Skill(kSpellRow, {{367, 2000}}), HashName("Spark"));
        low.targetPosition = {90, 50};
        low.HandleAnimationEvent(Contact());
        ASSERT_EQ(fake.registered.size(), 1u);
        // Read from the raw list, because Controllers() would skip a copy whose projectile is
        // already gone. The copy asks for its removal but stays listed until the Actor's next
        // update.
        auto* ended = static_cast<Actions::SparkAction*>(fake.registered[0].get());
        EXPECT_TRUE(ended->flightEnded);
        EXPECT_TRUE(ended->removeRequested);
        DropCopies();
    }

    TEST_F(Projectiles, TheIceSpearPiercesItsFirstTwentySubTilesThenStopsAtTheFirstEnemy)
    {
        Hero({20, 50});
        // The spear starts at cell 23, so this enemy is 7 cells along, inside the first 20. The
        // next one is 27 cells along, in the second stage, and the third stands behind it to show
        // that the spear does not go on.
        Game::GameObject& early = Enemy({30, 50});
        Game::GameObject& late = Enemy({50, 50});
        Game::GameObject& beyond = Enemy({60, 50});
        Actions::IceSpearAction spear(&context, Skill(kSpellRow), HashName("IceSpear"));
        spear.targetPosition = {90, 50};
        spear.HandleAnimationEvent(Contact());
        ASSERT_EQ(Controllers().size(), 1u);
        auto* flying = static_cast<Actions::IceSpearAction*>(Controllers()[0]);
        for (int i = 0; i < 1000 && !flying->stopped; ++i)
        {
            // The registry moves the projectile first, then its controller looks at the new place.
            // The fake Actor's own update is left out, so the copy stays registered and can still
            // be read once it has stopped.
            w.world.registry.Update(0.02f);
            flying->Update(0.02f);
        }
        EXPECT_TRUE(flying->HasHit(early.GetId())) << "pierced";
        EXPECT_TRUE(flying->secondStage);
        EXPECT_EQ(flying->hitObjectId, late.GetId()) << "stopped at the first enemy of the second stage";
        EXPECT_FALSE(flying->HasHit(beyond.GetId()));
        DropCopies();
    }

    TEST_F(Projectiles, SpraysAndPulsesPierceUntilTheirAnimationsContact)
    {
        Hero({20, 50});
        Actions::PiercingSprayAction spray(&context, Skill(kSpellRow), HashName("TotemFireSpray"), Actions::PiercingSprayAction::Kind::FireSpray);
        spray.targetPosition = {30, 50};
        spray.HandleAnimationEvent(Contact());
        ASSERT_EQ(Controllers().size(), 1u);
        // No update has run since the launch, so the projectile's present cell is still its start.
        const Utility::Point from = Controllers()[0]->projectile->GetPositioned().GetCell(), to = Aim(*Controllers()[0]);
        EXPECT_NEAR(std::hypot(to.x - from.x, to.y - from.y), 150.0, 1.5) << "aimed 10 away, it flies 150";
        EXPECT_LT(std::abs(to.y - from.y), 30) << "within about 20 sub-tiles of the aim's line";
        DropCopies();

        Actions::PiercingSprayAction pulse(&context, Skill(kSpellRow), HashName("FreezingPulse"), Actions::PiercingSprayAction::Kind::FreezingPulse);
        pulse.targetPosition = {90, 50};
        pulse.HandleAnimationEvent(Contact());
        auto* flying = static_cast<Actions::PiercingSprayAction*>(Controllers()[0]);
        // A whole second of flight on the registry alone, during which the projectile's animation
        // must not bring up a contact that ends the piercing.
        w.world.registry.Update(1.0f);
        EXPECT_EQ(flying->hitMask, 5) << "no \"contact\" of its own: it pierces on";
        Animation::MetadataEvent sound = Contact();
        // Same name but another kind of event, so the handler cannot go by the name alone.
        sound.kind = 1;
        flying->OnProjectileAnimationEvent(sound);
        EXPECT_EQ(flying->hitMask, 5) << "only metadata events count";
        flying->OnProjectileAnimationEvent(Contact());
        EXPECT_EQ(flying->hitMask, 0);
        DropCopies();
    }

    // Judges by the presence of the component alone: an object made with ObjectMagicProperties
    // gets 3, others get 0. A test thus picks the rarity through the object's template.
    int RarityOfTest(const Game::GameObject& object) { return object.FindComponent("ObjectMagicProperties") != nullptr ? 3 : 0; }

    TEST_F(Projectiles, OnlyAnOrdinaryCorpseMayBeRaised)
    {
        Hero({20, 50});
        // Registered before the unique object is made, as its template names this component and
        // the kind must be able to build it.
        w.env.factories.push_back(std::make_unique<GameTest::TestFactory>(w.env.objectKind->GetRegistry(), "ObjectMagicProperties"));
        Actions::SetObjectRarityQuery(&RarityOfTest);
        Game::GameObject& living = Enemy({30, 50});
        Game::GameObject& corpse = w.MakeTarget({32, 50}, 0);
        // Differs from the player below in one component: this one gets rarity 3 from the query
        // above, the other is marked as a player. Both must be refused although the plain corpse
        // is accepted.
        Game::GameObject& unique = w.Make(L"Metadata/Unique", L"Positioned { }\nStats { }\nLife { }\nObjectMagicProperties { }");
        Game::GameObject& player = w.Make(L"Metadata/Player", L"Positioned { }\nStats { }\nLife { }\nPlayer { }");
        Actions::RaiseSpectreAction raise(&context, Skill(kSpellRow), HashName("RaiseSpectre"));
        EXPECT_FALSE(raise.CanPerform()) << "no target";
        const std::pair<Game::GameObject*, bool> cases[] = {{&living, false}, {&corpse, true}, {&unique, false}, {&player, false}};
        for (auto [target, expected] : cases)
        {
            raise.SetTarget(target);
            EXPECT_EQ(raise.CanPerform(), expected) << target->GetId();
        }
        // The query is global and would otherwise stay in use for the tests that run after this
        // one.
        Actions::SetObjectRarityQuery(nullptr);
    }

    TEST_F(Projectiles, FuseOrbsTakeSubIdsAndSizesFromTheArrow)
    {
        Hero({20, 50});
        Game::GameObject& enemy = Enemy({30, 50});
        // The stats feed the checks below: 216 adds its 50 to a base of 100, 558 gives 7 per step
        // of size, and 368 is the fuse time in milliseconds.
        Actions::FuseArrowAction fuse(&context, Skill(kSpellRow, {{216, 50}, {558, 7}, {368, 1500}}), HashName("FuseArrow"));
        fuse.subId = 3;
        // This is integer arithmetic: 150 x 29 / 100 = 43.5, cut to 43.
        EXPECT_EQ(fuse.GetOrbSize(2), 150 * (7 * 2 + 15) / 100);
        Actions::FuseArrowAction* first = fuse.AttachFuseOrb(enemy);
        Actions::FuseArrowAction* second = fuse.AttachFuseOrb(enemy);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // Each arrow has its own block of fifteen sub ids. Arrow 3 hands out 45, then 46, and
        // arrow 4 would begin at 60, so the orbs of two arrows stay apart while neither attaches
        // more than fifteen.
        EXPECT_EQ(first->subId, 3 * 15 + 0);
        EXPECT_EQ(second->subId, 3 * 15 + 1);
        EXPECT_EQ(first->GetTarget(), &enemy);
        EXPECT_TRUE(first->watching);
        first->SetFuseTarget(&enemy, {0, 0});
        EXPECT_FLOAT_EQ(first->fuseTime, 1.5f);
        DropCopies();
    }
}

namespace ProjectileSkillTests
{
    // Weapon projectiles roll as ranged attacks and melee strikes as melee ones: a defender whose
    // evasion counts only against melee (stat 556 at 100 removes it against ranged attacks) is hit
    // by the arrow and missed by the strike.
    TEST_F(Projectiles, WeaponProjectilesRollAsRangedAndStrikesAsMelee)
    {
        Hero({20, 50});
        Game::GameObject& shot = Enemy({40, 50});
        Game::GameObject& struck = Enemy({21, 50});
        // Both defenders get the same stats, so a different outcome can come only from the kind of
        // attack.
        for (Game::GameObject* target : {&shot, &struck})
        {
            ActorTest::ActionWorld::SetStat(*target, 287, 100000);
            ActorTest::ActionWorld::SetStat(*target, 556, 100);
        }
        Actions::NamedWeaponProjectileAction arrow(&context, Skill(kSpellRow), HashName("Melee"), Actions::NamedWeaponProjectileAction::Kind::RangedAttack);
        Actions::StrikeAction strike(&context, Skill(kSpellRow, {{333, 5}}), HashName("DoubleStrike"), Actions::StrikeAction::Kind::DoubleStrike);
        // Sequences whose evasion entropy (from the target's id) lies in [5, 95): 95 per cent
        // reaches 100, 5 per cent does not.
        const auto entropy = [](std::uint16_t sequence, const Game::GameObject& target) {
            return Game::Components::MinimalStandardRoll(static_cast<std::int32_t>(sequence + target.GetId() * 436u));
        };
        // Steps the sequence until the roll suits the test. At the edges, 5 + 95 = 100 still hits
        // and 94 + 5 = 99 still misses, so the result depends on the hit chance and not on luck.
        while (entropy(arrow.sequence, shot) < 5 || entropy(arrow.sequence, shot) >= 95)
            ++arrow.sequence;
        while (entropy(strike.sequence, struck) < 5 || entropy(strike.sequence, struck) >= 95)
            ++strike.sequence;
        EXPECT_FALSE(arrow.IsIgnoredTarget(shot)) << "ranged: the evasion is gone";
        EXPECT_FALSE(strike.PredictHit(struck)) << "melee: the evasion stands";
    }

    // In the game the Actor updates its copies inside the registry's walk (it is a component), so a
    // controller that ends there destroys its projectile under the walk. The projectile's type is
    // serialised, so the object took a random id, the kind the server's objects have: it must still
    // go when the walk is over, not wait for a removal record that no server sends for it.
    TEST_F(Projectiles, AProjectileEndedInsideTheWalkGoesOnceTheWalkIsOver)
    {
        Hero({20, 50});
        const Game::GameObject& enemy = Enemy({40, 50});
        // Counted before the launch, so the comparison at the end shows that the projectile went
        // and that no other object did.
        const std::size_t objects = w.world.registry.AwakeCount() + w.world.registry.AsleepCount();
        Bolt bolt(&context, Skill(kSpellRow), L"Metadata/Projectiles/Fireball");
        bolt.targetPosition = {60, 50};
        bolt.HandleAnimationEvent(Contact());
        const auto controllers = Controllers();
        ASSERT_EQ(controllers.size(), 1u);
        // Kept by value, since the projectile no longer exists when the id is looked up at the
        // end.
        const std::uint32_t id = controllers[0]->projectile->GetId();
        ASSERT_FALSE(controllers[0]->projectile->IsClientObject()) << "a random id, as a server's object has";
        // At most 250 frames of 0.02 seconds, which is 5 seconds. The loop ends earlier when the
        // controller has left the list.
        for (int frame = 0; frame < 250 && !fake.registered.empty(); ++frame)
        {
            w.world.registry.Update(0.02f);
            {
                // Holds the registry as its own walk does, so a projectile destroyed inside this
                // block cannot be removed at once. The braces end the lock before the clean-up
                // below, which must run after the walk.
                Game::ObjectRegistry::ScopedLock walk(w.world.registry);
                fake.UpdateRegistered(0.02f);
            }
            w.world.registry.ProcessPendingSleeps();
            w.world.DeleteCondemnedClientObjects();
        }
        ASSERT_EQ(*bolt.hits, (std::vector<std::pair<std::uint32_t, bool>>{{enemy.GetId(), false}})) << "stopped at the enemy";
        EXPECT_TRUE(fake.registered.empty()) << "the controller ended with its flight";
        EXPECT_EQ(w.world.registry.FindEntity(id), nullptr);
        EXPECT_EQ(w.world.registry.AwakeCount() + w.world.registry.AsleepCount(), objects);
    }

    TEST_F(Projectiles, ATypeWithoutAProjectilesRowEndsTheUse)
    {
        Hero({20, 50});
        // The type path has no row to take a projectile's data from, so the launch must end the
        // action and leave no copy behind.
        Bolt none(&context, Skill(kSpellRow), L"Metadata/Projectiles/Unknown");
        none.targetPosition = {60, 50};
        const int ends = fake.ends;
        none.HandleAnimationEvent(Contact());
        EXPECT_EQ(fake.ends, ends + 1);
        EXPECT_TRUE(fake.registered.empty());
        // Asked after the failed launch: the pathing mode must cope with the missing row too, and
        // counts the size as 0.
        EXPECT_EQ(none.SkillGetPathingMode(), 2) << "no row: size 0 + 2";
    }
}

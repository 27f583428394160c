// The skills that differ from their bases in a slot or two: dance, arctic breath, mine, revival,
// summons and shadow projectiles.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "actions/action_registry.h"
#include "actions/skill_searches.h"
#include "actions/small_skill_actions.h"
#include "actions/spell_projectiles.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    // The event carries nothing but the hash of its name, so the actions under test have to
    // recognise it by id alone.
    Animation::MetadataEvent SmallEvent(std::string_view name)
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName(name);
        return event;
    }

    class SmallSkills : public SkillTest::SkillFixture
    {
    protected:
        // The fake Actor holds copies of various actions. Only those that are projectile actions
        // and have a projectile object count as flying, in the order they were registered.
        std::vector<Actions::ProjectileAction*> Flying() const
        {
            std::vector<Actions::ProjectileAction*> found;
            for (const auto& action : fake.registered)
                if (auto* controller = dynamic_cast<Actions::ProjectileAction*>(action.get()); controller != nullptr && controller->projectile != nullptr)
                    found.push_back(controller);
            return found;
        }
        // Drops the copies of an earlier cast so that the next call of Flying starts from none.
        // Each copy's registered mark is cleared before the container releases it.
        void LetCopiesGo()
        {
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
        }
    };

    // 0x7FFF has bits 0 to 14 set and 0x8001 has bit 15 set, so the two ids show that the top bit
    // decides, not the size of the rest.
    TEST_F(SmallSkills, OnlyTheServersDanceMayStartAndItEndsOnItsSecondUpdate)
    {
        Hero({50, 50});
        Actions::DanceAction dance(&context, nullptr, Actions::HashName("Dance"));
        dance.sequence = 0x7FFF;
        EXPECT_FALSE(dance.CanPerform()) << "bit 15 clear: a sequence id of the client's own";
        dance.sequence = 0x8001;
        EXPECT_TRUE(dance.CanPerform());
        dance.Start();
        EXPECT_EQ(fake.played.back().type, 55);
        // The end of the animation does not end the action by itself: the first update after it
        // leaves the end count at 0, and the second raises it to 1.
        dance.OnAnimationComplete();
        dance.Update(0.1f);
        EXPECT_EQ(fake.ends, 0);
        dance.Update(0.1f);
        EXPECT_EQ(fake.ends, 1);
    }

    TEST_F(SmallSkills, ArcticBreathFollowsTheGroundWhereAFireballFliesLevel)
    {
        Hero({20, 50});
        // Each flight is steered again towards level 7 from level 3: the base climbs to it, the
        // breath keeps to the ground's level whatever it is given.
        const auto steeredLevel = [&](Actions::ProjectileAction& caster) {
            caster.targetPosition = {80, 50};
            caster.HandleAnimationEvent(SmallEvent("contact"));
            EXPECT_EQ(Flying().size(), 1u);
            Actions::ProjectileAction& flying = *Flying().at(0);
            Game::Components::Positioned& positioned = flying.projectile->GetPositioned();
            // Sets a known starting level, so that an answer of 3 means the level was kept and 7
            // means the requested one was taken.
            positioned.SetExplicitHeight(-30.0f, 3);
            flying.MoveProjectile({90, 50}, 7, 10.0f, 1);
            const std::int32_t level = positioned.GetWalk().endHeight;
            LetCopiesGo();
            return level;
        };
        Actions::ArcticBreathAction breath(&context, Skill(SkillTest::kSpellRow), Actions::HashName("ArcticBreath"));
        EXPECT_EQ(steeredLevel(breath), 3);
        EXPECT_EQ(breath.GetProjectileType(), L"Metadata/Projectiles/ArcticBreath");
        Actions::FireballAction fireball(&context, Skill(SkillTest::kSpellRow), Actions::HashName("Fireball"));
        EXPECT_EQ(steeredLevel(fireball), 7);
    }

    TEST_F(SmallSkills, TheMineIsCastLikeACurseWithSixteenUnits)
    {
        Hero({50, 50});
        // The two stats add up before they are applied: 50 + 50 = 100, times 0.01 is 1, so the 500
        // ms cast is divided by 2 and takes 0.25 s.
        Actions::MineFreezeAction mine(&context, Skill(SkillTest::kSpellRow, {{864, 50}, {299, 50}}), Actions::HashName("MineFreeze"));
        EXPECT_EQ(mine.radius, 16);
        EXPECT_FLOAT_EQ(mine.GetCastDuration(), 0.25f) << "500 ms / (1 + (50 + 50) x 0.01)";
        mine.targetPosition = {60, 50};
        EXPECT_TRUE(mine.CanPerform());
        // Layer 0 is lowered at the aimed cell itself, so the same cast that was just allowed is
        // now refused for its ground point.
        Wall({60, 50}, 0);
        EXPECT_FALSE(mine.CanPerform()) << "a ground point with no pathing";
        Game::GameObject& enemy = Enemy({70, 50});
        // With a target object set, the blocked cell chosen before no longer refuses the cast.
        mine.SetTarget(&enemy);
        EXPECT_TRUE(mine.CanPerform());
        mine.HandleAnimationEvent(SmallEvent("contact"));
        EXPECT_TRUE(fake.applied.empty()) << "the server lays the mine";
    }

    TEST_F(SmallSkills, ACursesAreaResultsReachItsScaledRadiusInSightAndStopAtTwenty)
    {
        Hero({20, 20});
        // Built through the registry by skill name, so the test also checks that "Vulnerability"
        // leads to a CurseAction; the cast below gives null for any other class.
        auto vulnerability = Actions::CreateActionForSkill(Actions::HashName("Vulnerability"), &context, Skill(SkillTest::kSpellRow, {{216, 100}}));
        auto* curse = dynamic_cast<Actions::CurseAction*>(vulnerability.get());
        ASSERT_NE(curse, nullptr);
        // The radius member stays at its unscaled 16 although the skill has stat 216 at 100; the
        // scaling shows only in which enemies the contact reaches.
        EXPECT_EQ(curse->radius, 16);
        curse->targetPosition = {100, 100};
        // Radius (100 x 15 + 1500) / 100 = 30: 30 away is in, 31 is out, one behind a layer-1 wall is not.
        Game::GameObject& edge = Enemy({130, 100});
        Enemy({100, 131});
        Enemy({70, 95});
        Wall({75, 95}, 1);
        // Where the curse lands: its "contact".
        curse->HandleAnimationEvent(SmallEvent("contact"));
        EXPECT_EQ(AppliedIds(), (std::vector<std::uint32_t>{edge.GetId()}));

        // Forget the first contact's result, so that the count below belongs to the second contact
        // alone.
        fake.applied.clear();
        // Adds 24 enemies in 4 rows of 6, x from 90 to 105 and y from 92 to 104. The farthest
        // corner is about 13 from the centre, well inside 30. Together with the one at the edge
        // that makes 25 in reach, more than the 20 expected.
        for (int i = 0; i < 24; ++i)
            Enemy({90 + (i % 6) * 3, 92 + (i / 6) * 4});
        // The same search with room for 100 gives the full order. The curse has to apply its
        // results to the first twenty of it, in that order, not to some other twenty.
        const auto all = Actions::CollectHostilesInRadius(w.world.map, {100, 100}, 30, 1, 100);
        curse->HandleAnimationEvent(SmallEvent("contact"));
        ASSERT_EQ(fake.applied.size(), 20u);
        for (std::size_t i = 0; i < 20; ++i)
            EXPECT_EQ(fake.applied[i].key, all[i].objectId);
    }

    TEST_F(SmallSkills, RevivalTakesOnlyAUsableAlliedCorpseOfAnAllowedRarity)
    {
        Hero({50, 50});
        // A corpse is a normal target whose life is set to 0. Both corpses lie on the same cell,
        // so when one is accepted and the other refused, the team is the reason and not distance
        // or sight.
        const auto corpse = [&](std::uint8_t team) -> Game::GameObject& {
            Game::GameObject& object = w.MakeTarget({60, 50}, 10, team);
            w.SetLife(object, 0);
            return object;
        };
        Game::GameObject& ally = corpse(1);
        Game::GameObject& living = w.MakeTarget({40, 50}, 10, 1);
        Game::GameObject& enemy = corpse(2);
        Actions::ReviveSkeletonAction revive(&context, Skill(SkillTest::kSpellRow), Actions::HashName("ReviveSkeleton"));
        EXPECT_FALSE(revive.CanPerform()) << "no target";
        // Sets the target and the aim point together, so the position checked belongs to the
        // object being asked about.
        const auto can = [&](Game::GameObject& target) {
            revive.SetTarget(&target);
            revive.targetPosition = target.GetPositioned().GetCell();
            return revive.CanPerform();
        };
        EXPECT_TRUE(can(ally));
        EXPECT_FALSE(can(living));
        EXPECT_FALSE(can(enemy));
        // From here one condition at a time is spoiled and restored on the corpse that was
        // accepted, so each refusal has a single cause.
        w.LifeOf(ally).corpseUsable = false;
        EXPECT_FALSE(can(ally));
        w.LifeOf(ally).corpseUsable = true;
        // The cell lies between the hero at x 50 and the corpse at x 60. It is set back to 15
        // afterwards, because the rarity checks below need a clear view.
        Wall({55, 50}, 1);
        EXPECT_FALSE(can(ally)) << "out of sight";
        Wall({55, 50}, 1, 15);

        // Reports rarity 2 for each object. Stat 1073 acts as the highest rarity allowed: values 0
        // and 1 are refused and 2 is accepted.
        Actions::SetObjectRarityQuery([](const Game::GameObject&) { return 2; });
        EXPECT_FALSE(can(ally)) << "a rare corpse with stat 1073 at 0";
        Actions::ReviveSkeletonAction strong(&context, Skill(SkillTest::kSpellRow, {{1073, 1}}), 1);
        strong.SetTarget(&ally);
        strong.targetPosition = ally.GetPositioned().GetCell();
        EXPECT_FALSE(strong.CanPerform()) << "stat 1073 at 1";
        Actions::ReviveSkeletonAction stronger(&context, Skill(SkillTest::kSpellRow, {{1073, 2}}), 1);
        stronger.SetTarget(&ally);
        stronger.targetPosition = ally.GetPositioned().GetCell();
        EXPECT_TRUE(stronger.CanPerform());
        // The query is set through a free function and not held by the fixture, so it has to be
        // taken out again or it would stay in force for later tests.
        Actions::SetObjectRarityQuery(nullptr);
    }

    TEST_F(SmallSkills, SummonsLandWithinSixty)
    {
        Hero({20, 50});
        Actions::RaiseSkeletonAction summon(&context, Skill(SkillTest::kSpellRow), Actions::HashName("SummonWaterElementals"));
        // The aim is 100 away from the hero at x 20. Start pulls it back along the line to 20 + 60
        // = 80; the later aim at x 50 is only 30 away and is left alone.
        summon.targetPosition = {120, 50};
        summon.Start();
        EXPECT_EQ(summon.targetPosition, (Utility::Point{80, 50}));
        summon.targetPosition = {50, 50};
        summon.Start();
        EXPECT_EQ(summon.targetPosition, (Utility::Point{50, 50})) << "within reach it stays";
    }

    TEST_F(SmallSkills, ShadowProjectilesAimSixtyOutAndReleaseUntilTheirContact)
    {
        Hero({20, 50});
        Actions::ShadowProjectilesAction shadow(&context, Skill(SkillTest::kSpellRow), Actions::HashName("ShadowProjectiles"));
        EXPECT_EQ(shadow.GetProjectileType(), L"Metadata/Projectiles/ShadowProjectile");
        EXPECT_EQ(shadow.GetRange(), 45);
        // The aim is only 10 away, yet the cast moves it out to x 80: it is pushed to 60 in the
        // same direction, not merely limited to 60. GetRange still answers 45.
        shadow.targetPosition = {30, 50};
        shadow.HandleAnimationEvent(SmallEvent("contact"));
        EXPECT_EQ(shadow.targetPosition, (Utility::Point{80, 50}));
        ASSERT_FALSE(Flying().empty());
        auto* flying = static_cast<Actions::ShadowProjectilesAction*>(Flying()[0]);
        const std::size_t before = fake.released.size();
        // A hit with no object releases one result and so does the contact event, but the contact
        // also closes the copy: the hit after it leaves the count unchanged.
        flying->OnProjectileHit(nullptr, true);
        EXPECT_EQ(fake.released.size(), before + 1);
        flying->OnProjectileAnimationEvent(SmallEvent("contact"));
        EXPECT_EQ(fake.released.size(), before + 2);
        flying->OnProjectileHit(nullptr, true);
        EXPECT_EQ(fake.released.size(), before + 2) << "after the contact hits release nothing";
        LetCopiesGo();

        Actions::ShadowProjectilesAction star(&context, Skill(SkillTest::kSpellRow, {{356, 1}}), 1);
        EXPECT_EQ(star.GetProjectileType(), L"Metadata/Projectiles/ShadowProjectileStar");
    }
}

namespace
{
    // The checks several skills share, on the classes the registry builds for their names.
    class SharedSkillChecks : public SkillTest::SkillFixture
    {
    protected:
        // Builds the action from its name and asks it once. The aim point is fixed at {60, 50},
        // the cell where the tests put their enemy, also when the target is null. Missing classes
        // are reported with EXPECT and an early return, because ASSERT cannot be used in a
        // function that returns a value.
        bool CanPerform(std::string_view name, Game::GameObject* target, std::uint8_t flags, std::vector<std::pair<int, int>> stats = {})
        {
            std::unique_ptr<Actions::Action> action = Actions::CreateActionForSkill(Actions::HashName(name), &context, Skill(SkillTest::kSpellRow, std::move(stats)));
            EXPECT_NE(action, nullptr) << name;
            if (action == nullptr)
                return false;
            action->SetTarget(target);
            action->targetPosition = {60, 50};
            action->flags = flags;
            return action->CanPerform();
        }
    };

    TEST_F(SharedSkillChecks, TrapsAndLineSpellsNeedAClearLineOnlyForATargetUsedInPlace)
    {
        Hero({50, 50});
        Game::GameObject& enemy = Enemy({60, 50});
        // The pathing value is read before the wall replaces it, so that the end of the test can
        // restore exactly what was there.
        const auto open = static_cast<std::uint8_t>(w.world.map.GetPathingValue({55, 50}, 1));
        Wall({55, 50}, 1);
        struct Case
        {
            bool target;
            std::uint8_t flags;
            int stat1233;
            bool allowed;
        };
        // The wall stands during all four cases. Only a target together with flag 1 is refused for
        // it; the last case drops the flag, so there stat 1233 is what refuses.
        const Case cases[] = {
            {true, 1, 0, false},  // a target, in place, behind the wall
            {true, 0, 0, true},   // walking up to it: no line needed
            {false, 1, 0, true},  // no target object
            {true, 0, 1, false},  // stat 1233 refuses every spell
        };
        for (const char* name : {"TrapBeartrap", "TrapConvert", "Ignite", "LightningThorns", "DamageInfusion"})
            for (const Case& c : cases)
            {
                const bool infusion = std::string_view(name) == "DamageInfusion";
                // DamageInfusion is the exception: without a target object it is refused, even
                // where the other four skills are allowed.
                const bool expected = infusion && !c.target ? false : c.allowed;
                EXPECT_EQ(CanPerform(name, c.target ? &enemy : nullptr, c.flags, {{1233, c.stat1233}}), expected)
                    << name << " target " << c.target << " flags " << int(c.flags) << " 1233 " << c.stat1233;
            }
        Wall({55, 50}, 1, open);
        EXPECT_TRUE(CanPerform("TrapBeartrap", &enemy, 1)) << "the line is clear again";

        // An infusion needs a living target.
        Game::GameObject& rock = w.Make(L"Metadata/Rock", L"Positioned { }");
        rock.GetPositioned().PlaceAtCell(0, {60, 52});
        // Flag 0 means that no clear line is needed, so the rock is refused for having no life and
        // not for where it stands.
        EXPECT_FALSE(CanPerform("DamageInfusion", &rock, 0));
        EXPECT_TRUE(CanPerform("DamageInfusion", &enemy, 0));
    }

    TEST_F(SharedSkillChecks, TheBossTravelsOnlyFromTheDefaultStance)
    {
        Hero({50, 50});
        EXPECT_TRUE(CanPerform("QuorlBossTravel", nullptr, 0));
        EXPECT_FALSE(CanPerform("QuorlBossTravel", nullptr, 0, {{1233, 1}}));
        // Stat 1233 is back at 0 here, so the changed stance is the only thing left that can
        // refuse.
        fake.stance = L"stance3";
        EXPECT_FALSE(CanPerform("QuorlBossTravel", nullptr, 0));
    }
}

// The monsters' projectile skills: their types, animations and ranges, and where the boss's volleys
// and the female demon's projectiles start and fly.

#include <gtest/gtest.h>

#include <cmath>

#include "actions/action_registry.h"
#include "actions/monster_projectiles.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    // The event that makes these actions launch. Sending it directly, without Start, lets a test
    // fire launch after launch without playing an animation.
    Animation::MetadataEvent VolleyContact()
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName("contact");
        return event;
    }

    class MonsterProjectiles : public SkillTest::SkillFixture
    {
    protected:
        // Also runs when an ASSERT leaves a test early, so controllers still in flight are let go
        // in that case too.
        void TearDown() override { DropControllers(); }
        // Skips registered actions that are not projectile actions or that hold no projectile, so
        // callers may use the projectile without a check. The pointers are borrowed from the fake
        // and must not be used after DropControllers.
        std::vector<Actions::ProjectileAction*> Flying() const
        {
            std::vector<Actions::ProjectileAction*> found;
            for (const auto& action : fake.registered)
                if (auto* controller = dynamic_cast<Actions::ProjectileAction*>(action.get()); controller != nullptr && controller->projectile != nullptr)
                    found.push_back(controller);
            return found;
        }
        void DropControllers()
        {
            // The registered mark is cleared first, so the actions no longer count as registered
            // when the list lets go of them.
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
        }
    };

    TEST_F(MonsterProjectiles, EachNameBuildsItsTypeAnimationAndRange)
    {
        Hero({50, 50});
        // One set of stats serves all the rows. Stat 333 of 44 is the range for the types that
        // read it, and the rows with another number show a range that does not come from it. For
        // the default, (20 + 100) x 128 / 100 is 153.6, cut to 153.
        const std::vector<std::pair<int, int>> stats{{677, 20}, {333, 44}, {331, 7}, {329, 1000}};
        const struct
        {
            const char* name;
            const wchar_t* type;
            std::int32_t range;
            int animation;
        } cases[] = {
            {"SandSpitterProjectile", L"Metadata/Projectiles/SandSpitter", 44, 1},
            {"SeaWitchWave", L"Metadata/Projectiles/SeaWitch", 30, 15},
            {"SkeletonProjectileFire", L"Metadata/Projectiles/SkeletonProjectileFire", 120, 15},
            {"SkeletonProjectileCold", L"Metadata/Projectiles/SkeletonProjectileCold", 120, 15},
            {"SkeletonProjectileLightning", L"Metadata/Projectiles/SkeletonProjectileLightning", 120, 15},
            {"RootSpiderSpit", L"Metadata/Projectiles/RootSpiderSpit", 44, 15},
            {"InsectSpawnerSpit", L"Metadata/Projectiles/InsectSpawnerSpit", 120, 15},
            {"QuorlMinionProjectile", L"Metadata/Projectiles/QuorlMinion", 85, 1},
            // The projectile default: (stat 677 + 100) x 128 / 100.
            {"QuorlBossSpray", L"Metadata/Projectiles/QuorlBossSpray", 153, 28},
            {"QuorlBossSummon", L"Metadata/Projectiles/QuorlBossSummon", 153, 1},
            {"RangedDemonFemaleProjectile", L"Metadata/Projectiles/FemaleDemonRangedProjectile", 120, 15},
        };
        for (const auto& c : cases)
        {
            // Emptied for each row, so that back() cannot return an animation played by the row
            // before.
            fake.played.clear();
            auto action = Actions::CreateActionForSkill(Actions::HashName(c.name), &context, Skill(SkillTest::kSpellRow, stats));
            auto* projectile = dynamic_cast<Actions::ProjectileAction*>(action.get());
            ASSERT_NE(projectile, nullptr) << c.name;
            EXPECT_EQ(projectile->actionKey, Actions::HashName(c.name));
            EXPECT_EQ(projectile->GetProjectileType(), c.type) << c.name;
            EXPECT_EQ(projectile->SkillGetRange(), c.range) << c.name;
            projectile->targetPosition = {60, 50};
            // Start is called without asking CanPerform first. The boss's spray and summoning are
            // each tied to a different stance, yet both are expected to play their animation here.
            projectile->Start();
            ASSERT_FALSE(fake.played.empty()) << c.name;
            EXPECT_EQ(fake.played.back().type, c.animation) << c.name;
        }
    }

    TEST_F(MonsterProjectiles, TheSandSpitterTurnsAwayAndItsLookFollowsStat356)
    {
        Hero({50, 50});
        // Values 0 to 4 select a look of the spitter's own; 7 and -1 show that a value above or
        // below that range falls back to Fireball.
        const std::pair<int, const wchar_t*> looks[] = {{0, L"SandSpitter"}, {1, L"SandSpitterFire"}, {2, L"SandSpitterCold"}, {3, L"SandSpitterLightning"},
                                                        {4, L"SandSpitterChaos"}, {7, L"Fireball"}, {-1, L"Fireball"}};
        for (auto [stat, name] : looks)
        {
            Actions::SandSpitterProjectileAction spitter(&context, Skill(SkillTest::kSpellRow, {{356, stat}, {331, 9}}), 1);
            EXPECT_EQ(spitter.GetProjectileType(), std::wstring(L"Metadata/Projectiles/") + name) << stat;
            EXPECT_TRUE(spitter.FacesAwayFromTarget());
            EXPECT_EQ(spitter.SkillGetMinimumRange(), 9);
        }
        Actions::MonsterSpellProjectileAction boss(&context, Skill(SkillTest::kSpellRow, {{356, 1}}), 1, Actions::MonsterSpellProjectileAction::Kind::Minion);
        // The same Minion kind gave the plain QuorlMinion type in the table test, where stat 356
        // was not set.
        EXPECT_EQ(boss.GetProjectileType(), L"Metadata/Projectiles/QuorlMinionBoss");
    }

    TEST_F(MonsterProjectiles, NineSprayLaunchesCoverTheStepsAroundTheFacingShiftedByHalfAStep)
    {
        // Facing 0: (k - 4) x 0.29919928 + 0.14959964, wrapped into [0, 2 pi).
        const float expected[] = {5.2359853f, 5.5351844f, 5.8343840f, 6.1335831f, 0.14959964f, 0.44879892f, 0.7479982f, 1.0471975f, 1.3463968f};
        // For k = 0 the sum is -4 x 0.29919928 + 0.14959964 = -1.0472, and adding a full turn
        // gives about 5.236. From k = 4 on the sum is positive and needs no wrapping.
        for (std::uint32_t k = 0; k < 9; ++k)
        {
            const Actions::VolleyPath path = Actions::BossVolleyPath({100, 100}, k, 0.0f, 5489);
            EXPECT_NEAR(path.angle, expected[k], 1e-5f) << k;
            // MT19937 seeded 5489 draws 3499211612 first: 3499211612 / 2^32 x 70 + 20.
            EXPECT_NEAR(path.distance, 77.030658f, 1e-3f);
            // The start lies 12 cells out along the angle, and the minus on the cosine makes angle
            // 0 point towards -y. The casts cut towards zero: k = 4 gives offsets of 1.79 and
            // -11.87, so the start is (101, 89).
            EXPECT_EQ(path.start.x, 100 + static_cast<int>(std::sin(expected[k]) * 12.0f)) << k;
            EXPECT_EQ(path.start.y, 100 + static_cast<int>(std::cos(expected[k]) * -12.0f)) << k;
        }
        // Facing south-west (pi): step +4 wraps past 2 pi.
        EXPECT_NEAR(Actions::BossVolleyPath({0, 0}, 8, 3.1415927f, 1).angle, 1.3463968f + 3.1415927f, 1e-5f);
        // 6.0 + 1.3464 = 7.3464 exceeds a turn, so one turn is taken off, leaving about 1.063.
        EXPECT_NEAR(Actions::BossVolleyPath({0, 0}, 8, 6.0f, 1).angle, 6.0f + 1.3463968f - 6.283185f, 1e-5f);
        // A counter or rotation from anywhere stays in the turn.
        const float wild = Actions::BossVolleyPath({0, 0}, 0xFFFFFFFFu, 1e30f, 1).angle;
        EXPECT_GE(wild, 0.0f);
        // The upper bound is included, since a float result may round to the full turn itself.
        EXPECT_LE(wild, 6.283185f);

        // Through the action: each launch's projectiles fly at the counter's step, and the counter
        // counts launches across uses.
        Game::GameObject& boss = Hero({50, 50});
        boss.GetPositioned().SetRotation(1.0f);
        auto action = Actions::CreateActionForSkill(Actions::HashName("QuorlBossSpray"), &context, Skill(SkillTest::kSpellRow));
        auto* spray = dynamic_cast<Actions::BossVolleyAction*>(action.get());
        ASSERT_NE(spray, nullptr);
        EXPECT_FALSE(spray->FliesAtFixedHeight());
        spray->sequence = 11;
        spray->targetPosition = {70, 50};
        for (std::uint32_t k = 0; k < 9; ++k)
        {
            spray->HandleAnimationEvent(VolleyContact());
            const auto flying = Flying();
            ASSERT_FALSE(flying.empty()) << k;
            for (Actions::ProjectileAction* p : flying)
            {
                auto* controller = static_cast<Actions::BossVolleyAction*>(p);
                EXPECT_EQ(controller->launchCounter, k);
                // The expected path is rebuilt from the controller's own values. The step k is
                // shared by the whole launch, so its projectiles have one angle, while the sub id
                // in the seed can give each a distance of its own.
                const Actions::VolleyPath path = Actions::BossVolleyPath(
                    controller->startCell, k, 1.0f, static_cast<std::uint32_t>(controller->sequence) + controller->subId + static_cast<std::uint32_t>(controller->remainingUses));
                EXPECT_EQ(p->projectile->GetPositioned().GetCell(), path.start) << k;
                EXPECT_EQ(p->projectile->GetPositioned().GetWalk().GetTarget(), path.aim) << k;
            }
            // Without this the next pass would also find this launch's controllers, whose counter
            // is k and not k + 1.
            DropControllers();
        }
        // The counter moves on after each launch: the projectiles carried 0 to 8, and the action
        // itself now stands at 9.
        EXPECT_EQ(spray->launchCounter, 9u);

        // Stance-gated: the spray in "stance3" only, the summoning in "default" only.
        fake.stance = L"default";
        EXPECT_FALSE(spray->CanPerform());
        fake.stance = L"stance3";
        EXPECT_TRUE(spray->CanPerform());
        // The last argument turns the volley into the summoning. The stance is still "stance3"
        // here, which the spray has just accepted and the summoning must refuse.
        Actions::BossVolleyAction summon(&context, Skill(SkillTest::kSpellRow), 1, true);
        EXPECT_FALSE(summon.CanPerform());
        fake.stance = L"default";
        EXPECT_TRUE(summon.CanPerform());
    }

    TEST_F(MonsterProjectiles, ASprayAimedAtItsOwnCellStaysAtItsStart)
    {
        // Off the cell's centre: a target exactly at the owner's point would be turned away by the
        // launch itself before the spray is asked where to fly.
        Game::GameObject& boss = Hero({50, 50});
        const Utility::FloatPoint centre = Game::CellCentre({50, 50});
        // The boss stays in cell (50, 50) but stands 2 units off its centre on both axes, so the
        // target cell's centre is not the owner's own point.
        boss.GetPositioned().SetPosition({50, 50}, {centre.x + 2.0f, centre.y + 2.0f});
        Actions::BossVolleyAction spray(&context, Skill(SkillTest::kSpellRow), Actions::HashName("QuorlBossSpray"), false);
        spray.targetPosition = boss.GetPositioned().GetCell();
        spray.HandleAnimationEvent(VolleyContact());
        const auto flying = Flying();
        ASSERT_FALSE(flying.empty());
        for (Actions::ProjectileAction* p : flying)
        {
            EXPECT_FALSE(p->projectile->GetPositioned().IsMoving());
            // The step is 0 because this is the first launch, and the facing is 0 because the test
            // leaves the hero's rotation alone. The start is still pushed 12 cells out along that
            // path; what is given up is the flight from there.
            const Actions::VolleyPath path = Actions::BossVolleyPath(p->startCell, 0, 0.0f,
                                                                     static_cast<std::uint32_t>(p->sequence) + p->subId + static_cast<std::uint32_t>(p->remainingUses));
            EXPECT_EQ(p->projectile->GetPositioned().GetCell(), path.start);
        }
    }

    TEST_F(MonsterProjectiles, TheFemaleDemonStartsOnTheLeftThenAlternates)
    {
        // Facing 0: -pi/2 is 8 cells towards -x, +pi/2 towards +x.
        EXPECT_EQ(Actions::DemonSideStart({100, 100}, 0.0f, false), (Utility::Point{92, 100}));
        EXPECT_EQ(Actions::DemonSideStart({100, 100}, 0.0f, true), (Utility::Point{108, 100}));

        Hero({50, 50}).GetPositioned().SetRotation(0.0f);
        Actions::DemonFemaleProjectileAction demon(&context, Skill(SkillTest::kSpellRow), Actions::HashName("RangedDemonFemaleProjectile"));
        EXPECT_FALSE(demon.side);
        demon.targetPosition = {50, 30};
        const bool sides[] = {false, true, false};
        // Each contact launches from the current side and then switches it. The controllers in
        // flight keep the side they were launched with, which is why they are compared with the
        // loop's value and not with the demon's.
        for (bool side : sides)
        {
            demon.HandleAnimationEvent(VolleyContact());
            const auto flying = Flying();
            ASSERT_FALSE(flying.empty());
            for (Actions::ProjectileAction* p : flying)
            {
                EXPECT_EQ(static_cast<Actions::DemonFemaleProjectileAction*>(p)->side, side);
                const Utility::Point from = p->startCell;
                EXPECT_EQ(p->projectile->GetPositioned().GetCell(), Actions::DemonSideStart(from, 0.0f, side));
                // 150 cells from the side start towards a point beyond the target along the facing.
                const Utility::Point to = p->projectile->GetPositioned().GetWalk().GetTarget();
                const Utility::Point start = p->projectile->GetPositioned().GetCell();
                // Both ends are whole cells, so the measured length can differ a little from 150;
                // the tolerance of 1.5 covers that.
                EXPECT_NEAR(std::hypot(to.x - start.x, to.y - start.y), 150.0, 1.5);
                EXPECT_LT(to.y, start.y) << "facing 0 flies towards -y";
            }
            DropControllers();
        }
        // Three launches went left, right, left, so the next would start on the right.
        EXPECT_TRUE(demon.side);
    }
}

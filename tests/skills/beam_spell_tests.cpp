// The lightning beams of Arc and the ball lightning: their shape, the copies that keep them, and
// what each cast, jump, strike and spark shows.

#include <gtest/gtest.h>

#include <cmath>

#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skill_world.h"
#include "skills/beam_spells.h"
#include "skills/skill_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        using Actions::HashName;
        using BeamSpellTest = SkillsFixture;

        // Checks beam geometry against worked numbers, then drives the two lightning skills
        // through casts, strikes and frames. A strike registers a copy of the action with the
        // fake, while the beam it shows is an effect object in the world's registry; the copy
        // stays registered until that beam is gone. The tests that end a beam therefore destroy
        // it, update the registry, and only then update the registered copies. Pointers taken from
        // the fake's list are good only while the list holds the copy.
        TEST(BeamShape, StretchesTiltsAndTurnsFromStartToEnd)
        {
            struct Case
            {
                const char* what;
                Skills::BeamPoint start, end;
                // The model's own length in world units. The expected length is a stretch factor,
                // the distance from start to end divided by this: 145 / 508.41 = 0.2852.
                float unit;
                float length, tilt, rotation;
            };
            const float pi = 3.1415927f;
            // Up is negative z, and angles are in radians. The third case covers 100 along x and
            // 100 upwards, so the distance is sqrt(20000), about 141.4, the stretch about 0.975
            // and the tilt pi/4. A vertical beam has no heading, so its rotation is 0.
            const Case cases[] = {
                {"145 units along +y, short model", {0, 0, 0}, {0, 145, 0}, 145.0f, 1.0f, 0.0f, pi},
                {"145 units along +y, long model", {0, 0, 0}, {0, 145, 0}, 508.41f, 0.2852f, 0.0f, pi},
                {"along +x, rising 100 over 100", {100, 50, 0}, {200, 50, -100}, 145.0f, std::sqrt(20000.0f) / 145.0f, pi / 4, pi / 2},
                {"straight up keeps the tilt it had", {10, 10, 0}, {10, 10, -50}, 145.0f, 50.0f / 145.0f, 0.3f, 0.0f},
            };
            for (const Case& c : cases)
            {
                // The last argument is the tilt the beam had before. Only the vertical case
                // returns it; the level beams must come back with 0 in spite of it.
                const Skills::BeamShape shape = Skills::ShapeBeam(c.start, c.end, c.unit, 0.3f);
                EXPECT_NEAR(shape.length, c.length, 1e-4f) << c.what;
                EXPECT_NEAR(shape.tilt, c.tilt, 1e-5f) << c.what;
                EXPECT_NEAR(shape.rotation, c.rotation, 1e-5f) << c.what;
                EXPECT_EQ(shape.cell, Skills::CellOf({c.start.x, c.start.y})) << c.what;
            }
        }

        TEST_F(BeamSpellTest, AnArcThatStrikesNothingDrawsToThePointAndKeepsNothing)
        {
            Hero({40, 40});
            // Stat 356 picks the beam's row together with the unit length of its model. Both must
            // change together, or the beam would be stretched for the wrong model and miss its
            // end.
            for (auto [variant, row, unit] : {std::tuple{0, 110, 508.41f}, std::tuple{1, 132, 145.0f}, std::tuple{2, 133, 508.41f}})
            {
                // Each variant starts in an empty world, so the count of two effects covers its
                // own cast alone. This removes the hero too, hence the new one.
                w.world.registry.DestroyAll();
                Hero({40, 40});
                Skills::Arc arc(&context, Skill({{356, variant}}), HashName("Arc"));
                EXPECT_FLOAT_EQ(arc.GetBeamUnitLength(), unit);
                arc.targetPosition = {60, 40};
                // No target was set, so the beam ends at targetPosition and the flash of row 111
                // appears there.
                arc.OnContact(ContactEvent());
                const std::vector<Effect> effects = Effects();
                ASSERT_EQ(effects.size(), 2u) << variant;
                EXPECT_EQ(effects[0].row, row);
                EXPECT_EQ(effects[0].cell, (Utility::Point{40, 40}));
                EXPECT_NEAR(effects[0].rotation, 3.1415927f / 2, 1e-5f) << "towards +x";
                EXPECT_EQ(effects[1].row, 111);
                EXPECT_EQ(effects[1].cell, (Utility::Point{60, 40}));
                EXPECT_TRUE(fake.registered.empty());
                EXPECT_TRUE(fake.released.empty());
            }
        }

        TEST_F(BeamSpellTest, AnArcJumpLivesAsLongAsItsBeam)
        {
            Hero({40, 40});
            Game::GameObject& enemy = Enemy({50, 40});
            Skills::Arc arc(&context, Skill(), HashName("Arc"));
            arc.SetTarget(&enemy);
            arc.targetPosition = {50, 40};
            arc.OnContact(ContactEvent());
            ASSERT_EQ(fake.registered.size(), 1u);
            // The list keeps ownership, so this pointer must not be used once the jump has been
            // dropped from it.
            auto* jump = dynamic_cast<Skills::Arc*>(fake.registered[0].get());
            ASSERT_NE(jump, nullptr);
            EXPECT_EQ(fake.released.size(), 1u);
            ASSERT_NE(jump->beam.Get(), nullptr);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 2u);
            EXPECT_EQ(effects[0].row, 110);
            EXPECT_EQ(effects[1].row, 111);
            EXPECT_EQ(effects[1].cell, (Utility::Point{40, 40})) << "the flash is at the jump's source";

            // Without further jumps (stat 173 = 0) the copy is done, but its beam still shows.
            fake.UpdateRegistered(1.0f);
            ASSERT_EQ(fake.registered.size(), 1u);
            // The beam follows its target.
            enemy.GetPositioned().PlaceAtCell(0, {40, 60});
            // The enemy moved from {50, 40} to {40, 60}, straight along +y from the hero, so the
            // beam turns from pi/2 to pi. An update of no time at all is enough to aim it again.
            fake.UpdateRegistered(0.0f);
            EXPECT_NEAR(jump->beam.Get()->GetPositioned().GetRotation(), 3.1415927f, 1e-5f);
            Skills::DestroyEffectObject(*jump->beam.Get());
            w.world.registry.Update(0.0f);
            fake.UpdateRegistered(0.0f);
            EXPECT_TRUE(fake.registered.empty()) << "the beam's end ends the jump";
            // Still the single entry from the contact: keeping and turning the beam releases
            // nothing more.
            EXPECT_EQ(fake.released.size(), 1u);
        }

        class BallLightningTest : public SkillsFixture
        {
        protected:
            // Lends the orb to the action as its projectile for one scope. Declared after the
            // action, it is destroyed first, so the action never reaches its own destructor with
            // the pointer still set.
            struct Flying
            {
                Flying(Actions::ProjectileAction& a, Game::GameObject& object) : action(a) { action.projectile = &object; }
                ~Flying() { action.projectile = nullptr; }
                Actions::ProjectileAction& action;
            };
            // Each copy is unmarked before the list lets go of it, so none is destroyed while it
            // still reads as registered.
            void DropCopies()
            {
                for (auto& held : fake.registered)
                    held->registered = 0;
                fake.registered.clear();
            }
        };

        TEST_F(BallLightningTest, EachStrikeIsABeamCopyFromTheBall)
        {
            Hero({10, 50});
            Game::GameObject& enemy = Enemy({40, 55});
            // The ball is 30 cells from the hero, so an effect at {40, 50} proves that the beam
            // starts at the ball and not at the caster.
            Game::GameObject& orb = w.MakeTarget({40, 50}, 10, 1, 0);
            Skills::BallLightning ball(&context, Skill(), HashName("BallLightning"));
            EXPECT_EQ(ball.hitMask, 0) << "the ball itself strikes nothing";
            Flying flying(ball, orb);
            ball.Zap(enemy);
            EXPECT_EQ(fake.released.size(), 1u);
            ASSERT_EQ(fake.registered.size(), 1u);
            auto* copy = dynamic_cast<Skills::BallLightning*>(fake.registered[0].get());
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->subId, ball.subId + 1);
            EXPECT_EQ(copy->GetTarget(), &enemy);
            EXPECT_EQ(copy->ball.Get(), &orb);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 121);
            EXPECT_EQ(effects[0].cell, (Utility::Point{40, 50}));
            // The ball gone, the beam keeps its last start; the beam gone, the copy ends.
            w.world.registry.Destroy(orb);
            // The copy's handle to the ball reads null after this update. From here on only the
            // copy is updated, because the action's plain projectile pointer does not clear
            // itself.
            w.world.registry.Update(0.0f);
            EXPECT_EQ(copy->ball.Get(), nullptr);
            fake.UpdateRegistered(0.1f);
            ASSERT_EQ(fake.registered.size(), 1u);
            Skills::DestroyEffectObject(*copy->beam.Get());
            w.world.registry.Update(0.0f);
            fake.UpdateRegistered(0.0f);
            EXPECT_TRUE(fake.registered.empty());
        }

        TEST_F(BallLightningTest, AFlyingBallSparksEveryThreeTenthsOnlyOntoWalkableGround)
        {
            Hero({10, 50});
            Game::GameObject& orb = w.MakeTarget({60, 50}, 10, 1, 0);
            Skills::BallLightning ball(&context, Skill(), HashName("BallLightning"));
            Flying flying(ball, orb);
            ball.Update(0.29f);
            EXPECT_TRUE(fake.registered.empty());
            // The time adds up across updates: 0.29 is short of 0.3, and 0.29 + 0.02 = 0.31 passes
            // it, giving exactly one spark.
            ball.Update(0.02f);
            ASSERT_EQ(fake.registered.size(), 1u);
            auto* spark = dynamic_cast<Skills::BallLightning*>(fake.registered[0].get());
            ASSERT_NE(spark, nullptr);
            // A spark has no target and runs to a point on the ground, shown with row 122 where a
            // strike uses 121.
            EXPECT_EQ(spark->GetTarget(), nullptr);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 122);
            const Utility::Point end = Skills::CellOf({spark->end.x, spark->end.y});
            // The limit is one more than the reach of 26 because CellOf has turned the end point
            // into whole cells.
            EXPECT_LE(std::hypot(end.x - 60.0, end.y - 50.0), 27.0) << "within 26 sub-tiles of the ball";
            // Drops the first spark's copy, so that the checks for an empty list below see new
            // sparks only.
            DropCopies();

            // No walkable ground around the ball: no spark and no copy.
            for (int x = 30; x <= 90; ++x)
                for (int y = 20; y <= 80; ++y)
                    w.world.map.SetPathingValue({x, y}, 0, 0);
            // The blocked square reaches 30 cells to each side of the ball at {60, 50}, beyond a
            // spark's reach of 26. Ten steps of 0.3 add up to 3 seconds, many intervals in which a
            // spark could have appeared.
            for (int i = 0; i < 10; ++i)
                ball.Update(0.3f);
            EXPECT_TRUE(fake.registered.empty());
            // A ball whose flight ended sparks no more.
            ball.stopped = true;
            ball.Update(1.0f);
            EXPECT_TRUE(fake.registered.empty());
        }
    }
}

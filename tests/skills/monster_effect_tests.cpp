// The boss's explosion, the portal escape, the skeletons' revival and the converting trap.

#include <gtest/gtest.h>

#include "game/components/positioned.h"
#include "skill_world.h"
#include "skills/monster_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        using MonsterEffectTest = SkillsFixture;

        // The scale follows the radius handed to the explosion: 19 gives 1.9, a tenth of it, and
        // not 19 / 20 = 0.95 from the base range. The effect stands on the explosion's cell, six
        // cells from the hero.
        TEST_F(MonsterEffectTest, BossExplosionIsSizedByTheBase)
        {
            Hero({40, 40});
            Skills::QuorlBossExplosion explosion(&context, Skill(), Actions::HashName("QuorlBossExplosion"));
            EXPECT_EQ(explosion.GetAnimationType(), 1);
            EXPECT_EQ(explosion.GetBaseRange(), 20);
            EXPECT_EQ(explosion.GetSpellMinimumRange(), 10);
            explosion.OnExplosion({46, 40}, 19);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 26);
            EXPECT_EQ(effects[0].animation, "animate");
            EXPECT_FLOAT_EQ(effects[0].scale, 1.9f);
            EXPECT_EQ(effects[0].cell, (Utility::Point{46, 40}));
        }

        // The animation event's name picks the effect: portal_open shows row 97, portal_blast row
        // 98, and contact shows nothing. Contact is sent first so that the empty list proves it.
        TEST_F(MonsterEffectTest, PortalShowsItsOpeningAndBlastTurnedAsTheMonster)
        {
            Game::GameObject& monster = Hero({40, 41});
            monster.GetPositioned().SetRotation(1.25f);
            Skills::PortalEscape portal(&context, Skill(), Actions::HashName("PortalEscape"));
            portal.HandleAnimationEvent(NamedEvent("contact"));
            EXPECT_TRUE(Effects().empty());
            portal.HandleAnimationEvent(NamedEvent("portal_open"));
            portal.HandleAnimationEvent(NamedEvent("portal_blast"));
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 2u);
            EXPECT_EQ(effects[0].row, 97);
            EXPECT_EQ(effects[1].row, 98);
            for (const Effect& effect : effects)
            {
                // Exact comparison is fine here, since 1.25 has an exact float form and the
                // rotation must arrive unchanged.
                EXPECT_EQ(effect.rotation, 1.25f);
                EXPECT_EQ(effect.cell, (Utility::Point{40, 41}));
            }
        }

        TEST_F(MonsterEffectTest, CasterEffectsOfTheMinionSkills)
        {
            Game::GameObject& caster = Hero({40, 41});
            // More than a full turn on purpose: the revival effect must come out at 0.5, inside a
            // single turn. Adding and removing the turn loses some precision, hence the tolerant
            // float comparison below.
            caster.GetPositioned().SetRotation(Game::TwoPi + 0.5f);
            Skills::ReviveSkeleton revive(&context, Skill(), Actions::HashName("ReviveSkeleton"));
            revive.OnContact(ContactEvent());
            // Stat 216 at 50 feeds the area radius, which comes out as the whole number 22.
            Skills::TrapConvert trap(&context, Skill({{216, 50}}), Actions::HashName("TrapConvert"));
            EXPECT_EQ(trap.GetAreaRadius(), 22);
            // No target is set, yet the trap still shows its effect on the caster's cell.
            trap.OnContact(ContactEvent());
            // No SoundEvents on this caster: the raise is silent and shows nothing.
            Skills::RaiseSkeleton raise(&context, Skill(), Actions::HashName("RaiseSkeleton"));
            raise.OnContact(ContactEvent());
            const std::vector<Effect> effects = Effects();
            // Three contacts leave two effects, in call order: the revival's row 94, then the
            // trap's row 92.
            ASSERT_EQ(effects.size(), 2u);
            EXPECT_EQ(effects[0].row, 94);
            EXPECT_FLOAT_EQ(effects[0].rotation, 0.5f);
            EXPECT_EQ(effects[1].row, 92);
            EXPECT_EQ(effects[1].cell, (Utility::Point{40, 41}));
        }

        // The convert trap springs on its target at contact: the target flinches unless its stat
        // 1223 answers for it.
        TEST_F(MonsterEffectTest, TheConvertTrapCatchesItsTargetAtContact)
        {
            Hero({40, 41});
            Game::GameObject& caught = Enemy({44, 41});
            Game::GameObject& converted = Enemy({44, 45});
            // Set on one enemy only. Both are otherwise made alike and each gets its own trap, so
            // a difference in the outcome comes down to this stat.
            ActorTest::ActionWorld::SetStat(converted, 1223, 3);
            for (Game::GameObject* target : {&caught, &converted})
            {
                Skills::TrapConvert trap(&context, Skill(), Actions::HashName("TrapConvert"));
                trap.SetTarget(target);
                // The contact acts on the target set just before it, so SetTarget has to come
                // first.
                trap.OnContact(ContactEvent());
            }
            // The whole list is compared, so the caught enemy must have exactly one stun entry; a
            // second one would fail as surely as none.
            EXPECT_EQ(ActorTest::StunsOf(caught), (std::vector<std::pair<float, int>>{{0.0f, 4}}));
            EXPECT_TRUE(ActorTest::StunsOf(converted).empty());
        }
    }
}

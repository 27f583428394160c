// The bosses' skills: the zombie boss's sword, the stance boss's explosion, laser and travel.

#include <gtest/gtest.h>

#include <algorithm>

#include "actions/boss_skill_actions.h"
#include "skill_test_support.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"

namespace
{

    // Only the hashed id is filled in, which is what the actions go by: "contact" triggers their
    // effect, while a "footstep" sent to the sword action is not counted.
    Animation::MetadataEvent BossEvent(std::string_view name)
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName(name);
        return event;
    }

    class BossSkills : public SkillTest::SkillFixture
    {
    };

    // Records the arguments of the explosion hook, so that place and value can be compared for
    // several explosions of one action.
    class RecordedExplosion : public Actions::BossExplosionAction
    {
    public:
        using BossExplosionAction::BossExplosionAction;
        void OnExplosion(Utility::Point point, std::int32_t value) override { points.push_back({point, value}); }
        std::vector<std::pair<Utility::Point, std::int32_t>> points;
    };

    TEST_F(BossSkills, TheExplosionNeedsStanceTwoAndGoesOffAQuarterOfItsDirectionAhead)
    {
        Hero({60, 60});
        RecordedExplosion explosion(&context, Skill(SkillTest::kSpellRow), Actions::HashName("QuorlBossExplosion"));
        explosion.targetPosition = {60, 60};
        EXPECT_FALSE(explosion.CanPerform()) << "not in stance2";
        fake.stance = L"stance2";
        EXPECT_TRUE(explosion.CanPerform());
        // Built while the stance is already "stance2", so stat 1233 is the only thing that can
        // refuse it.
        RecordedExplosion barred(&context, Skill(SkillTest::kSpellRow, {{1233, 1}}), 1);
        EXPECT_FALSE(barred.CanPerform());

        explosion.HandleAnimationEvent(BossEvent("contact"));
        ASSERT_EQ(explosion.points.size(), 1u);
        // Target and owner share the cell {60, 60}, which gives no direction. The action falls
        // back to +x, and the point lies 26 cells ahead: 60 + 26 = 86.
        EXPECT_EQ(explosion.points[0].first, (Utility::Point{86, 60})) << "aimed at itself: along +x";
        EXPECT_EQ(explosion.points[0].second, 19);
        explosion.targetPosition = {60, 10};
        explosion.HandleAnimationEvent(BossEvent("contact"));
        // The target is only 50 cells away, yet the direction has length 100, so the distance to
        // the target doesn't move the explosion. It again lands 26 cells ahead: 60 - 26 = 34.
        EXPECT_EQ(explosion.direction, (Utility::Point{0, -100}));
        EXPECT_EQ(explosion.points[1].first, (Utility::Point{60, 34}));
        EXPECT_EQ(explosion.explosionCounter, 2);
        // The released numbers count up from 0 with each explosion, while `explosionCounter`
        // already holds the next one, 2.
        EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0, 1})) << "one use released per explosion";
    }

    TEST_F(BossSkills, TheLaserEndsTwoHundredFortyAwayAndStrikesEachObjectOnce)
    {
        Hero({20, 20});
        Actions::BossLaserAction laser(&context, Skill(SkillTest::kSpellRow), Actions::HashName("QuorlBossLaser"));
        laser.targetPosition = {25, 20};
        // The offset {5, 0} only gives the direction. It is stretched to 240 cells, so the beam
        // ends at 20 + 240 = 260.
        EXPECT_EQ(laser.GetBeamEnd(), (Utility::Point{260, 20}));
        laser.targetPosition = {30, 30};
        // On the diagonal the 240 is shared between the axes, 120 each, so the length is the sum
        // of both offsets and not the straight-line distance.
        EXPECT_EQ(laser.GetBeamEnd(), (Utility::Point{140, 140}));
        laser.targetPosition = {20, 0};
        // 20 - 240 = -220: the end is not clamped and may have negative coordinates.
        EXPECT_EQ(laser.GetBeamEnd(), (Utility::Point{20, -220}));

        // On the line (found by both sweeps), 3 off it (the wide sweep only), 6 off it (neither),
        // and one beyond a wall of layer 1.
        Game::GameObject& onLine = Enemy({60, 20});
        // The beam runs along y = 20, so the enemies' y values give their distance from it: 0, 3
        // and 6. The fourth is on the line at x = 150, behind the wall at x = 130.
        Game::GameObject& near = Enemy({90, 23});
        Enemy({110, 26});
        Enemy({150, 20});
        for (int y = 0; y < 40; ++y)
            Wall({130, y}, 1);
        laser.targetPosition = {40, 20};
        laser.HandleAnimationEvent(BossEvent("contact"));
        // The exact list checks the order as well as the absence of duplicates: the enemy on the
        // line comes first and appears once, although both sweeps find it.
        EXPECT_EQ(AppliedIds(), (std::vector<std::uint32_t>{onLine.GetId(), near.GetId()}));
        // One use is released for the whole beam, not one for each object struck.
        EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0}));
    }

    // Where the boss returns and in which stance depends on whether its object id and the action's
    // sequence have the same parity. The sequences are derived from the id, so the test holds for
    // whatever id the fixture gives out.
    TEST_F(BossSkills, TheTravelVanishesAndComesBackByTheParityOfItsIds)
    {
        Game::GameObject& boss = Hero({100, 100});
        Game::Components::Positioned& positioned = boss.GetPositioned();
        // Parity 0: back at the target point, facing it from where the placement put it, in stance2.
        Actions::BossTravelAction travel(&context, Skill(SkillTest::kSpellRow, {{367, 500}}), Actions::HashName("QuorlBossTravel"));
        travel.sequence = static_cast<std::uint16_t>(boss.GetId() & 1u);
        travel.targetPosition = {40, 150};
        travel.HandleAnimationEvent(BossEvent("contact"));
        EXPECT_FALSE(positioned.IsBlocking());
        // Stat 367 is in milliseconds: 500 becomes 0.5 seconds. The first update of 0.3 leaves 0.2
        // to wait, and the second passes the end.
        EXPECT_FLOAT_EQ(travel.vanishTime, 0.5f);
        travel.Update(0.3f);
        EXPECT_EQ(positioned.GetCell(), (Utility::Point{100, 100})) << "still away";
        travel.Update(0.3f);
        EXPECT_EQ(positioned.GetCell(), (Utility::Point{40, 150}));
        EXPECT_TRUE(positioned.IsBlocking());
        EXPECT_EQ(fake.stance, L"stance2");
        EXPECT_EQ(fake.played.back().type, 30);
        EXPECT_FLOAT_EQ(travel.vanishTime, 0.0f);
        // With `vanishTime` at 0 the return has been done, and further updates must not place the
        // boss again.
        travel.Update(1.0f);
        EXPECT_EQ(positioned.GetCell(), (Utility::Point{40, 150})) << "comes back once";

        // Parity 1 with every candidate refused (a hostile in sight of all of them, the rest off the
        // area): back where it vanished, in stance3.
        ASSERT_TRUE(positioned.PlaceAtCell(0, {160, 160}));
        Enemy({175, 175});
        Actions::BossTravelAction odd(&context, Skill(SkillTest::kSpellRow, {{367, 100}}), Actions::HashName("QuorlBossTravel"));
        // Adding 1 to the id before masking gives the opposite parity to the first case.
        odd.sequence = static_cast<std::uint16_t>((boss.GetId() + 1u) & 1u);
        // Far from the cell where it vanishes, so a return to {160, 160} can't be mistaken for a
        // return to the target.
        odd.targetPosition = {40, 40};
        odd.HandleAnimationEvent(BossEvent("contact"));
        // 100 milliseconds of vanishing pass within this one update.
        odd.Update(0.2f);
        EXPECT_EQ(positioned.GetCell(), (Utility::Point{160, 160}));
        EXPECT_EQ(fake.stance, L"stance3");
    }

    TEST_F(BossSkills, TheZombieBossDrawsItsSwordAtContactAndEndsInItsStance)
    {
        Hero({60, 60});
        struct Extract : Actions::ZombieBossExtractAction
        {
            using ZombieBossExtractAction::ZombieBossExtractAction;
            void OnExtractContact() override { ++contacts; }
            int contacts = 0;
        } extract(&context, Skill(SkillTest::kSpellRow), Actions::HashName("ZombieBossExtract"));
        extract.Start();
        ASSERT_EQ(fake.played.size(), 1u);
        EXPECT_EQ(fake.played[0].type, 27);
        // Sent before the contact to show that the action tells events apart: the count is still 1
        // afterwards.
        extract.HandleAnimationEvent(BossEvent("footstep"));
        extract.HandleAnimationEvent(BossEvent("contact"));
        EXPECT_EQ(extract.contacts, 1);
        // The stance and the end belong to the completion of the animation, not to the contact
        // that draws the sword.
        extract.OnAnimationComplete();
        EXPECT_EQ(fake.stance, L"WithSword");
        EXPECT_EQ(fake.ends, 1);
        EXPECT_FALSE(extract.CanBeReplaced());
        EXPECT_EQ(extract.GetRange(), 2147483647);
    }
}

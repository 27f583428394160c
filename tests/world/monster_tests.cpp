/*
 * Checks how a monster type is made from a variety row and a level, and how hits are rolled from
 * seeds. The fixture registers one monster type and looks up its row; AtLevel asks the object
 * register for that row's type at a level. The tests go from the parts to the whole: the level
 * text, the nearest skill row, then a level 14 type whose component types are read back by name.
 * The roll test leaves the variety aside and strikes a target whose stats it changes between
 * cases, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "actor_test_support.h"
#include "data/granted_effect_tables.h"
#include "data/monster_type_tables.h"
#include "data/monster_world_tables.h"
#include "game/components/animated.h"
#include "world/components/monster.h"
#include "game/components/pathfinding.h"
#include "game/components/positioned.h"
#include "game/components/rolls.h"
#include "resource/exception.h"

namespace
{
    class MonsterTest : public ::testing::Test
    {
    protected:
        // The components are declared with empty bodies, so numbers such as the base speed of 37
        // do not come from this text.
        MonsterTest()
        {
            // The variety's animated object.
            w.env.AddFile(L"Metadata/Monsters/Walker.ao", L"version 2\r\nextends \"nothing\"\r\n");
            w.env.AddFile(L"Metadata/Monsters/Walker.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            w.env.AddType(L"Metadata/Monsters/Walker", L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nObjectMagicProperties { }\nActor { }\nMonster { }");
            Game::GetGameObjectRegister()->Insert(L"Metadata/Monsters/Walker", L"");
            varieties = Data::GetMonsterVarietiesTable();
            walker = Data::FindRowById(varieties, L"Metadata/Monsters/Walker");
        }
        // Throws Resource::Exception for a level outside 1 to 100, which the first test relies on.
        Game::GameObjectTypeHandle AtLevel(std::uint32_t level) { return Game::GetGameObjectRegister()->GetMonsterLevelType(walker, level); }

        // Declared first, so it is built before the table handle and the row and destroyed after
        // them.
        ActorTest::World w;
        Data::TableHandle<Data::MonsterVarieties_Row> varieties;
        Data::RowReference walker;
    };

    TEST_F(MonsterTest, TheLevelAfterTheLastAtSignMustBeOneToOneHundred)
    {
        // Cutting at the first at sign would leave "b@7", which does not start with a number.
        EXPECT_EQ(Game::Components::ParseMonsterLevel(L"a@b@7"), 7);
        // stoi skips the leading space and stops at the x, so " 12x" gives 12.
        EXPECT_EQ(Game::Components::ParseMonsterLevel(L"a@ 12x"), 12) << "read as stoi reads";
        try
        {
            Game::Components::ParseMonsterLevel(L"Metadata/Monsters/Walker");
            ADD_FAILURE();
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Message(), L"Attempting to create a monster type without a level");
        }
        try
        {
            // An at sign without digits after it is a different error from a missing at sign. The
            // text is compared too, so a library whose stoi words its exception otherwise, as
            // libstdc++ does, would not pass by itself.
            Game::Components::ParseMonsterLevel(L"x@level");
            ADD_FAILURE();
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "invalid stoi argument");
        }
        try
        {
            // 99999999999 is above 2147483647, the largest 32-bit int.
            Game::Components::ParseMonsterLevel(L"x@99999999999");
            ADD_FAILURE();
        }
        catch (const std::out_of_range& error)
        {
            EXPECT_STREQ(error.what(), "stoi argument out of range");
        }

        // The range is tested through the register, not the parser; both ends are allowed.
        EXPECT_NO_THROW(AtLevel(1));
        EXPECT_NO_THROW(AtLevel(100));
        // The values just outside either end; the message must carry the refused level.
        for (std::uint32_t level : {0u, 101u})
        {
            try
            {
                AtLevel(level);
                ADD_FAILURE() << level;
            }
            catch (const Resource::Exception& error)
            {
                EXPECT_EQ(error.Message(), L"Unable to spawn monster at level " + std::to_wstring(level));
            }
        }
    }

    TEST_F(MonsterTest, SkillsTakeTheNearestLevelRowTheFirstOfTwoEqualOnes)
    {
        // Effect 1 has rows for monster levels 1, 10 and 20.
        const Data::RowReference effect = walker.Get<Data::MonsterVarieties_Row>()->GrantedEffects()[0];
        // Level 14 is 4 from row 10 and 6 from row 20, so it takes 10; 16 is the reverse. 15 is 5
        // from both and takes the earlier row. 100 is past the last row and still gets 20.
        const struct
        {
            std::uint32_t level;
            std::int32_t row;
        } cases[] = {{14, 10}, {16, 20}, {15, 10}, {1, 1}, {100, 20}};
        for (const auto& c : cases)
        {
            const Data::RowReference row = Game::Components::FindNearestLevelRow(effect, c.level);
            ASSERT_TRUE(row) << c.level;
            // The column tells the rows apart, since in this data it holds the row's own monster
            // level.
            EXPECT_EQ(row.Get<Data::GrantedEffectsPerLevel_Row>()->DefaultMonsterStatsIndex(), c.row) << c.level;
        }
    }

    TEST_F(MonsterTest, AVarietyAtALevelFillsTheBaseStatsAndTheOtherTypes)
    {
        EXPECT_EQ(Game::Components::LevelImprovementFactor(0, 1), 100u);
        EXPECT_EQ(Game::Components::LevelImprovementFactor(3, 2), 106u); // 100 x 1.03^2 = 106.09

        Game::GameObjectTypeHandle type = AtLevel(14);
        const Game::GameObjectType& t = type->GetType();
        // The cast is unchecked, so the name given to FindComponent must belong to the type named
        // in the cast.
        const auto& stats = static_cast<const Game::Components::StatsType&>(t.GetComponentType(static_cast<std::size_t>(t.FindComponent("Stats"))));
        // Level 14: life 20 + 140 = 160, x 150 % = 240; f = trunc(100 x 1.03^14) = 151; damage 5 + 14 = 19.
        const std::pair<int, int> expected[] = {
            {329, 7}, {331, 3}, {333, 9}, {3, 14}, {4, 14},
            {124, 240},       // (life x variety's 150) / 100
            {134, 48},        // (240 x 40 / 100) x 50 / 100
            {120, 172},       // ((14 x 20 x 5) / 100 + 70 + 30) x 151 / 100
            {833, 39},        // ((((20 x 14) / 100 + 7 + 17) x 100) / 100) x 151 / 100
            {145, 19}, {147, 9}, {149, 0}, {151, 0},
        };
        // Integer divisions drop their fraction at each step, so their order matters: for stat
        // 833, 280 / 100 counts as 2, giving 26 x 151 / 100 = 39. Rounding once at the end would
        // give 40.
        for (auto [stat, value] : expected)
            EXPECT_EQ(stats.GetStatSet().GetStat(stat), value) << stat;

        const auto& actor = static_cast<const Game::Components::ActorType&>(t.GetComponentType(static_cast<std::size_t>(t.FindComponent("Actor"))));
        EXPECT_EQ(actor.actionSetPath, L"Metadata/Hero.act");
        EXPECT_EQ(actor.actorSize, 2);
        EXPECT_EQ(actor.mainHandImpact, 6) << "7 turned to 6 by validation";
        EXPECT_EQ(actor.armourSurface, 4);
        // An assert rather than an expect, because the next line indexes the vector. Level 14
        // again takes the row of level 10.
        ASSERT_EQ(actor.grantedSkillRows.size(), 1u);
        EXPECT_EQ(actor.grantedSkillRows[0].Get<Data::GrantedEffectsPerLevel_Row>()->DefaultMonsterStatsIndex(), 10);
        const auto& positioned = static_cast<const Game::Components::PositionedType&>(t.GetComponentType(static_cast<std::size_t>(t.FindComponent("Positioned"))));
        EXPECT_FLOAT_EQ(positioned.scale, 1.2f);
        EXPECT_EQ(positioned.sizeMinusOne, 1);
        const auto& pathfinding = static_cast<const Game::Components::PathfindingType&>(t.GetComponentType(static_cast<std::size_t>(t.FindComponent("Pathfinding"))));
        EXPECT_EQ(pathfinding.baseSpeed, 37) << "the variety's base speed";
        const auto& animated = static_cast<const Game::Components::AnimatedType&>(t.GetComponentType(static_cast<std::size_t>(t.FindComponent("Animated"))));
        ASSERT_TRUE(animated.animatedObjectType) << "the variety's animated object";
        EXPECT_EQ(animated.animatedObjectType->GetStem(), L"Metadata/Monsters/Walker");
    }

    TEST_F(MonsterTest, RollsAreDeterministicFromTheirSeeds)
    {
        // s = (1 << 16) | (2 << 8) | 3 = 66051: y = 1110119157, roll 57.
        EXPECT_EQ(Game::RollOfSeed(1, 2, 3), 57u);
        Game::GameObject& target = w.MakeTarget({30, 30}, 10, 2, 0);
        Stats::StatOverlay attacker;
        attacker.SetStatValue(701, 1); // always hits: only the block check runs
        // The seeds 1, 2, 3 roll 57 each time, and a hit is blocked when the roll is below the
        // block chance: 57 still lands, 58 does not.
        const struct
        {
            int block;
            bool lands;
        } cases[] = {{0, true}, {57, true}, {58, false}, {100, false}};
        for (const auto& c : cases)
        {
            ActorTest::World::SetStat(target, 706, c.block);
            EXPECT_EQ(Game::RollHit(target, 1, 1, 2, 3, false, attacker, 1000), c.lands) << c.block;
        }
        // The last case left the block chance at 100, which would stop the hits below.
        ActorTest::World::SetStat(target, 706, 0);
        // The off hand reads 702, so the evasion roll runs. Two rolls within 3 s add the hit percent
        // to the entropy (modulo 100), which shows the percent: clamped to 5 and 95.
        Game::Components::Stats& defender = ActorTest::World::StatsOf(target);
        // The entropy is read between the two calls, so the difference is what the second one
        // added. Adding 100 first undoes a wrap: from 97 to 2 gives 105 % 100 = 5. The start times
        // of the cases lie far apart, so one case's rolls do not fall into another's window.
        const auto percentOf = [&](bool ranged, std::uint32_t now) {
            Game::RollHit(target, 0, 1, 2, 3, ranged, attacker, now);
            const std::uint32_t before = defender.GetEvasionEntropy();
            Game::RollHit(target, 0, 1, 2, 3, ranged, attacker, now + 10);
            return (defender.GetEvasionEntropy() + 100 - before) % 100;
        };
        ActorTest::World::SetStat(target, 287, 100000);
        EXPECT_EQ(percentOf(false, 100000), 5u) << "no accuracy against great evasion";
        // Stat 287 is still 100000 here, so 95 shows that it was passed over, not that it was low.
        ActorTest::World::SetStat(target, 556, 50);
        EXPECT_EQ(percentOf(true, 200000), 95u) << "a ranged strike against stat 556 at 50 meets no evasion";
        ActorTest::World::SetStat(target, 556, 0);
        attacker.SetStatValue(296, 100000000);
        ActorTest::World::SetStat(target, 287, 0);
        EXPECT_EQ(percentOf(false, 300000), 95u);

        // The same roll of 57 and the same strict comparison as for block; true means the strike
        // was not avoided.
        for (auto [avoid, expected] : std::initializer_list<std::pair<int, bool>>{{0, true}, {100, false}, {57, true}, {58, false}})
        {
            ActorTest::World::SetStat(target, 861, avoid);
            EXPECT_EQ(Game::RollAvoidance(target, 1, 2, 3), expected) << avoid;
        }
    }
}

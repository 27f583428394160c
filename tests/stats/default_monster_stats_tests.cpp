#include <gtest/gtest.h>

#include <cmath>
#include <math.h>

#include "stats/default_monster_stats.h"
#include "stats_test_support.h"
#include "data/level_tables.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    // Rows of the sample data: level n holds Rating = HitChanceBase = HitChanceStat = n; level 7's
    // rating becomes 7 so that the scaled value truncates, level 100's values differ per field.
    Data::Testing::DataFiles LevelData()
    {
        Data::Testing::DataFiles files = StatsTest::StatsDataFiles();
        Data::Testing::TableWriter writer(Data::DefaultMonsterStats_Row::kLayout);
        for (int level = 1; level <= 100; ++level)
        {
            auto row = writer.AddRow();
            row.Set(L"Rating", level).Set(L"HitChanceBase", level * 10).Set(L"HitChanceStat", level * 100);
            if (level == 100)
                row.Set(L"Rating", -7).Set(L"HitChanceBase", 1234).Set(L"HitChanceStat", 5678);
        }
        files[Data::DefaultMonsterStats_Row::kLayout.Path()] = writer.Write();
        return files;
    }

    TEST(DefaultMonsterStatsTest, LevelLookupsReadTheirFieldAndRefuseOtherLevels)
    {
        Data::Testing::DataPack pack{LevelData()};
        struct Level
        {
            int level, a, b, c;
        };
        for (const Level& l : {Level{0, 0, 0, 0}, Level{101, 0, 0, 0}, Level{-1, 0, 0, 0}, Level{1, 10, 100, 1},
                               Level{7, 70, 700, 10}, Level{100, 1234, 5678, -10}})
        {
            EXPECT_EQ(Stats::GetLevelValueA(l.level), l.a) << l.level;
            EXPECT_EQ(Stats::GetLevelValueB(l.level), l.b) << l.level;
            EXPECT_EQ(Stats::GetLevelValueC(l.level), l.c) << l.level;
            EXPECT_EQ(Stats::DefaultMonsterDefenceValue(l.level), l.a);
            EXPECT_EQ(Stats::DefaultMonsterAttackValue(l.level), l.b);
            EXPECT_EQ(Stats::DefaultMonsterScaledValue(l.level), l.c);
        }
    }

    TEST(DefaultMonsterStatsTest, HitChance)
    {
        EXPECT_EQ(Stats::HitChance(0, 0, false), 0.95f);
        EXPECT_EQ(Stats::HitChance(0, 0, true), 0.95f);
        EXPECT_EQ(Stats::HitChance(0, 1, false), 0.95f);
        EXPECT_EQ(Stats::HitChance(2000000000, 1, false), 0.05f);
        // d = 4: (4 x 0.25)^0.8 = 1, so a / (a + 1) = 0.5 exactly; reduced gives 0.125.
        EXPECT_EQ(Stats::HitChance(4, 1, false), 0.5f);
        EXPECT_EQ(Stats::HitChance(4, 1, true), 0.125f);
        // Reduced before the clamp: a raw chance of 1 gives 0.25, not 0.95 x 0.25.
        EXPECT_EQ(Stats::HitChance(0, 5, true), 0.25f);
        // Both read as unsigned: -1 is 4294967295.
        const float a = 4294967295.0f;
        const float expected = a / (a + ::powf(4.0f * 0.25f, 0.8f));
        EXPECT_EQ(Stats::HitChance(4, -1, false), expected > 0.95f ? 0.95f : expected);
        EXPECT_EQ(Stats::HitChance(-1, 1, false), 0.05f);
        // The single-precision pieces as the formula gives them.
        const float d = 1000.0f, v = 300.0f;
        EXPECT_EQ(Stats::GetRatingChance(1000, 300, false), v / (v + ::powf(d * 0.25f, 0.8f)));
    }
}

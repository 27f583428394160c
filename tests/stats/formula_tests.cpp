/*
 * Holds the calculated stat formulas to results worked out by hand, then checks that their
 * declared inputs and the values kept by a stat set agree with them. A row of kCases becomes a
 * lookup through StatValues, Compute fetches the formula from the table and runs it once, and the
 * result is compared with the row. The last two tests walk the definitions instead: one traces
 * which stats a formula reads, the other compares a changing set with a fresh run of each formula.
 * Some formulas read data tables, so a DataPack has to exist before they run and stay alive until
 * they are done.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "data/monster_world_tables.h"
#include "stats/calculated_stats.h"
#include "stats/formula_support.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_set.h"
#include "stats_test_support.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using Stats::Formula::Increase;
    using Stats::Formula::Round;

    // Builds the input of one row. Stats that are not listed read as 0, and rows lean on that:
    // stat 247 with no values at all gives 1, because class 0 in both hands counts as a pair.
    Stats::SortedStatLookup StatValues(std::initializer_list<std::pair<int, int>> values)
    {
        Stats::SortedStatLookup lookup;
        for (const auto& [stat, value] : values)
            lookup.SetStatValue(stat, value);
        return lookup;
    }

    // Runs a single formula without working out its inputs first. A row therefore hands over
    // calculated stats as plain numbers: 1096 is given 243 = 40 and adds 1097 = 30 to reach 70,
    // although 243 has a formula of its own. A wrong formula thus fails its own rows and not those
    // of the stats built on it.
    int Compute(int stat, const Stats::StatLookup& values)
    {
        const Stats::ComputeFunction compute = Stats::GetCalculatedStatTable().GetCompute(stat);
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns int. The null check in the return then keeps a
        // missing formula from being called, and the remaining rows still run.
        EXPECT_NE(compute, nullptr) << stat;
        return compute != nullptr ? compute(values) : 0;
    }

    TEST(FormulaHelpersTest, FactorsAndRounding)
    {
        // The factor is 1 plus the percentage over 100, but stops at 0: -150 would otherwise give
        // -0.5 and turn a product negative.
        EXPECT_EQ(Increase(-100), 0.0f);
        EXPECT_EQ(Increase(-150), 0.0f);
        EXPECT_EQ(Increase(0), 1.0f);
        EXPECT_EQ(Increase(50), 1.5f);
        EXPECT_EQ(Stats::Formula::kHundredth, std::bit_cast<float>(0x3C23D70Au));
        EXPECT_EQ(Stats::Formula::Fraction(-5), 0.0f);
        // Remaining is the part a percentage leaves: 150 would leave -0.5 and gives 0. Plain has
        // no such floor, so -50 stays -0.5.
        EXPECT_EQ(Stats::Formula::Remaining(150), 0.0f);
        EXPECT_EQ(Stats::Formula::Plain(-50), -0.5f);
        // Halves go away from zero on both sides; rounding halves to even would give 2 and -2
        // here.
        EXPECT_EQ(Round(2.5f), 3);
        EXPECT_EQ(Round(-2.5f), -3);
        // The largest float below 0.5 catches rounding done by adding 0.5 and truncating: in
        // single precision that sum comes to 1.0, and the result would be 1.
        EXPECT_EQ(Round(std::nextafter(0.5f, 0.0f)), 0);
        // NaN and values beyond the range of int have no defined conversion in C++, so one fixed
        // result, the smallest int, is pinned here. The row for stat 691 with 1139 = 0 depends on
        // it, as 1000 / 0 is infinite.
        EXPECT_EQ(Round(std::nanf("")), std::numeric_limits<int>::min());
        EXPECT_EQ(Round(3e9f), std::numeric_limits<int>::min());
        EXPECT_EQ(Stats::Formula::RoundPositive(-7.0f), 0);
        // Sums wrap as 32-bit ints do instead of overflowing.
        EXPECT_EQ(Stats::Formula::Add(std::numeric_limits<int>::max(), 1), std::numeric_limits<int>::min());
    }

    struct Case
    {
        int stat;
        // An initializer_list only points at its elements. The arrays behind it last as long as
        // kCases because the rows are initialised in place there; a Case built from a braced list
        // and returned by a function would point at an array that is gone.
        std::initializer_list<std::pair<int, int>> values;
        // The value after the formula's own rounding: 245 with 37 x 0.5 = 18.5 expects 19, and 248
        // with 95.5 x 1.5 x 0.5 = 71.625 expects 72. Stat 907 truncates instead, so -7 x 30 / 100
        // = -2.1 gives -2, where a floor would give -3.
        int expected;
        const char* what;
    };

    // The stats tables, the sample default monster rows (level n: life 20 + 10 n, rating n) and
    // the two raised-minion types (life 150 % and 50 %).
    Data::Testing::DataFiles FormulaData()
    {
        Data::Testing::DataFiles files = StatsTest::StatsDataFiles();
        // Stat 1127 multiplies the sample life of a level by these percentages: at level 10 that
        // life is 20 + 10 x 10 = 120, which gives 180 for 466 = 1 and 60 for 466 = 2. Changing a
        // percentage here means working those rows out again.
        Data::Testing::TableWriter varieties(Data::MonsterVarieties_Row::kLayout);
        varieties.AddRow().Set(L"Id", L"Metadata/Monsters/RaisedZombies/RaisedZombieStandard").Set(L"LifePercentage", 150);
        varieties.AddRow().Set(L"Id", L"Metadata/Monsters/RaisedSkeletons/RaisedSkeletonStandard").Set(L"LifePercentage", 50);
        files[Data::MonsterVarieties_Row::kLayout.Path()] = varieties.Write();
        return files;
    }

    // Values worked by hand with factors that are exact in single precision (I(-50) = 0.5,
    // I(50) = 1.5, I(100) = 2, F(50) = 0.5).
    const Case kCases[] = {
        // Capped sums.
        {243, {{4, 13}, {3, 11}, {499, 100}, {1114, 10}, {1110, 20}, {765, 5}, {20, 7}, {417, 1000}}, 42, "[4] = 13 ignores [3]"},
        {243, {{3, 11}, {499, 100}, {1114, 10}, {1110, 20}, {417, 3}}, 33, "[3] = 11"},
        {243, {{3, 12}, {4, 12}, {247, 1}, {499, 100}, {22, 1}, {1114, 10}, {1110, 20}, {1092, 4}, {765, 5}}, 40, "pair"},
        {243, {{3, 12}, {4, 12}, {247, 1}, {499, 30}, {22, 1}, {1114, 10}, {1110, 20}, {1092, 4}, {765, 5}}, 30, "pair capped"},
        {243, {{499, 100}, {1110, 20}}, 0, "no 1114"},
        {243, {{499, 25}, {1114, 10}, {1110, 20}}, 25, "capped"},
        {1096, {{499, 100}, {1097, 30}, {243, 40}}, 70, ""},
        {245, {{499, 100}, {243, 37}, {593, 1}, {876, 25}, {21, 25}}, 19, "37 x 0.5 rounds up"},
        {245, {{499, 100}, {243, 37}, {876, 25}, {21, 25}}, 9, "876 only with 593: 37 x 0.25"},
        {1099, {{499, 10}, {1096, 40}, {21, 50}}, 10, ""},
        {970, {{969, 1}, {499, 100}, {243, 40}}, 0, ""},
        {1100, {{499, 30}, {1096, 40}}, 30, ""},
        // Percentage with a base of 100.
        {246, {{182, 2}, {6, 3}, {181, 4}, {745, 10}, {1125, 50}}, 80, ""},
        {246, {{182, 2}, {6, 3}, {181, 4}, {745, 10}, {719, 1}, {1125, 50}}, 65, "719 drops 745"},
        {246, {{182, 2}, {6, 3}, {181, -300}, {745, 10}, {1125, 50}}, -376, "negative allowed"},
        // Pair flag.
        {247, {}, 1, "class 0 in both hands"},
        {247, {{4, 14}}, 0, ""},
        {247, {{3, 13}}, 0, ""},
        {247, {{3, 12}, {4, 12}}, 1, ""},
        {247, {{4, 15}}, 0, ""},
        {247, {{3, 99}}, 0, "outside the tables reads as no class"},
        // Pools by level.
        {248, {{714, 1}, {124, 500}}, 1, ""},
        {248, {{375, 10}, {1, 5}, {124, 50}, {584, 11}, {125, 30}, {378, 20}, {668, -50}}, 72, "95.5 x 1.5 x 0.5"},
        {248, {{124, -1000}}, 0, "R+"},
        {379, {{375, 10}, {1, 5}, {124, 50}, {584, 11}, {125, 50}, {668, -50}, {378, 1000}}, 72, "no 378"},
        {1240, {{714, 1}, {379, 50}}, 1, ""},
        {1240, {{379, 50}}, 50, ""},
        {249, {{716, 1}, {128, 50}}, 0, ""},
        {249, {{1, 5}, {376, 10}, {128, 50}, {587, 11}, {129, 50}}, 143, ""},
        {249, {{1, 5}, {376, 10}, {128, 50}, {587, 11}, {129, 50}, {715, 1}, {135, -2}, {248, 100}, {575, 50}, {134, 10}}, 233, "extra"},
        {249, {{1, 5}, {376, 10}, {128, 50}, {587, 11}, {129, 50}, {715, 1}, {708, 1}, {135, -2}, {248, 100}, {575, 50}, {134, 10}}, 143, "708 stops extra"},
        // Regeneration-style.
        {250, {{1240, 100}, {575, 50}, {134, 10}, {504, 4}, {24, 50}, {747, 100}, {768, -50}}, 66, ""},
        {250, {{708, 1}, {134, 10}}, 0, ""},
        {251, {{1116, 1}, {573, 7}}, 0, ""},
        {251, {{1030, 1}, {573, 7}, {1038, 50}, {248, 100}}, 11, "10.5 rounds away"},
        {251, {{573, 7}, {1038, 50}, {248, 100}, {593, 1}, {772, 20}, {127, 10}, {5, 2}, {459, 10}, {126, 3}}, 90, ""},
        {251, {{1226, 1}, {573, 7}, {1038, 50}, {248, 100}, {126, 3}}, 11, ""},
        {252, {{1031, 1}, {574, 5}, {1039, 100}, {132, 10}}, 10, ""},
        {252, {{574, 5}, {1039, 100}, {132, 10}, {249, 200}, {133, 10}, {7, 2}, {130, 30}, {495, 25}}, 340, ""},
        {253, {{139, 100}, {250, 30}, {138, 50}, {1040, -50}}, 15, ""},
        {1082, {{1080, 10}, {1226, 1}, {250, 30}, {459, 50}, {126, 5}, {1040, 100}}, 60, ""},
        {1082, {{1080, 10}, {1226, 1}, {1116, 1}, {250, 30}, {459, 50}, {126, 5}, {1040, 100}}, 20, ""},
        {662, {{816, 10}, {815, 30}, {335, 20}}, 15, ""},
        {665, {{839, 10}, {837, 30}, {336, 70}}, 20, ""},
        // Class-dependent sums.
        {254, {{41, 1}, {347, 10}, {498, 100}, {505, 1000}, {346, 10000}, {247, 1}, {342, 100000}}, 10111, "one-handed melee"},
        {254, {{3, 2}, {41, 1}, {347, 10}, {498, 100}, {505, 1000}, {346, 10000}, {247, 1}, {342, 100000}}, 110101, "two-handed melee"},
        {254, {{3, 6}, {42, 2}, {434, 3}, {7, 4}, {347, 10}, {498, 100}, {505, 1000}, {346, 10000}, {247, 1}}, 11014, "wand"},
        {254, {{3, 13}, {498, 100}, {346, 10000}, {247, 1}}, 10100, "shield: no class stat"},
        {254, {{507, 1}, {41, 1}, {347, 10}, {498, 100}, {505, 1000}, {346, 10000}, {247, 1}}, 11011, "507 takes 505"},
        {255, {{4, 9}, {3, 2}, {40, 5}, {342, 7}, {505, 1}}, 6, "off hand: two-handed ranged takes no 342"},
        // Damage kind P.
        {264, {{29, 100}, {1134, 50}, {25, 20}, {26, 30}}, 75, "first form adds 26"},
        {721, {{29, 100}, {1134, 50}, {25, 20}, {26, 30}}, 60, "second form without it"},
        {264, {{29, 100}, {647, 100}, {659, -50}}, 100, ""},
        {721, {{29, 100}, {647, 100}, {659, -50}}, 200, "no 659 in the second form"},
        {264, {{29, 100}, {631, 1}, {657, 100}, {632, 50}}, 300, "gated"},
        {265, {{30, 100}, {29, 7}}, 100, "second member reads 30"},
        {264, {{29, 100}, {711, 1}}, 0, ""},
        {722, {{30, 100}, {1229, 1}}, 0, ""},
        // Kind A.
        {256, {{29, 100}, {1135, 50}, {51, 10}, {483, 5}, {6, 2}, {1138, 50}, {652, 100}, {415, 50}}, 105, ""},
        {723, {{29, 100}, {1135, 50}, {51, 10}, {483, 5}, {6, 2}, {1138, 50}, {652, 100}, {415, 50}}, 70, ""},
        {257, {{52, 4}, {1138, 50}, {652, 100}, {415, 50}, {51, 100}}, 6, "second member reads 52"},
        // Kind B.
        {258, {{481, 2}, {5, 5}, {44, 10}, {29, 100}, {1134, 50}, {51, 10}, {483, 5}, {6, 2}, {1138, 50}, {50, 50}, {1135, 50}}, 123, "122.5"},
        {258, {{711, 1}, {1136, 60}, {481, 2}, {5, 5}, {44, 10}, {29, 100}, {1134, 50}, {51, 10}, {483, 5}, {6, 2}, {1138, 50}, {50, 50}, {1135, 50}}, 73, "k = 0"},
        {259, {{482, 2}, {5, 5}, {45, 10}, {44, 1000}}, 20, ""},
        // Kind C.
        {260, {{29, 100}, {1136, 25}, {457, 25}, {364, 3}, {7, 2}, {58, 4}, {57, 100}, {653, -50}}, 60, ""},
        {728, {{30, 100}, {1136, 25}, {457, 25}, {365, 3}, {7, 2}, {59, 4}, {57, 100}}, 120, ""},
        // Kind D: no PI even though 373, 6 and 27 are listed.
        {261, {{65, 10}, {29, 100}, {1137, 50}, {64, 50}, {373, 10}, {6, 2}, {27, 5}, {458, 30}}, 90, ""},
        {730, {{66, 10}, {30, 100}, {1137, 50}, {64, 50}, {26, 100}}, 90, ""},
        {261, {{65, -100}}, 0, "negative damage is 0"},
        // Totals.
        {688, {{264, 1}, {261, 2}, {260, 4}, {258, 8}, {256, 16}, {265, 32}}, 31, ""},
        {689, {{265, 1}, {263, 2}, {262, 4}, {259, 8}, {257, 16}, {264, 32}}, 31, ""},
        // Class family.
        {282, {{29, 100}, {31, 20}, {1117, 20}}, 100, ""},
        {282, {{29, 100}, {31, 20}, {1117, 500}}, 0, "clamped after the subtraction"},
        {282, {{29, 100}, {31, 20}, {1117, 20}, {648, 100}}, 220, "melee takes 648"},
        {282, {{3, 6}, {29, 100}, {31, 20}, {1117, 20}, {648, 100}}, 100, "free class does not"},
        {282, {{3, 6}, {29, 100}, {31, 20}, {1117, 20}, {506, 50}}, 160, "free class adds 506"},
        {282, {{3, 14}, {29, 100}, {31, 20}, {1117, 20}, {1086, 100}, {1108, 100}}, 220, "unarmed: 1086, no 1108"},
        {282, {{29, 100}, {31, 20}, {1117, 20}, {662, 10}, {254, 50}}, 115, "Y term"},
        {283, {{30, 100}, {32, 20}, {1117, 20}, {663, 10}, {254, 50}}, 115, ""},
        {284, {{29, 100}, {31, 20}, {1117, 20}}, 120, "no subtraction"},
        {285, {{30, 100}, {32, 20}, {887, 50}}, 60, ""},
        {284, {{29, 100}, {1187, 1}}, 0, ""},
        // Hit damage by kind, hand and bound.
        {270, {{44, 10}}, 10, "kind A base"},
        {270, {{44, 10}, {1229, 1}}, 0, ""},
        {270, {{44, -10}}, 0, "negative total"},
        {270, {{3, 6}, {44, 10}, {424, 20}, {434, 10}, {7, 3}}, 15, "wand adds 424 and 434 x 7"},
        {278, {{3, 6}, {65, 10}, {424, 20}, {434, 10}, {7, 3}}, 13, "kind D adds only 434 x 7"},
        {270, {{3, 5}, {44, 10}, {1123, 50}}, 15, "main hand class 5 adds 1123"},
        {272, {{4, 5}, {44, 10}, {1123, 50}}, 10, "off hand class 5 does not"},
        {272, {{4, 3}, {44, 10}, {1123, 50}}, 15, "off hand class 3 does"},
        {270, {{3, 14}, {44, 10}, {411, 50}, {656, 100}, {1108, 100}, {29, 100}, {1134, 50}, {1086, 100}}, 110, "unarmed"},
        {270, {{711, 1}, {1135, 60}, {1136, 41}, {44, 10}, {29, 100}, {455, 0}}, 10, "711 with shares over 100"},
        {270, {{711, 1}, {1135, 59}, {1136, 40}, {44, 10}, {29, 100}}, 11, "711 leaves 1 %"},
        {266, {{51, 10}, {29, 100}, {1135, 50}}, 60, "kind B keeps all without 1138"},
        {266, {{51, 10}, {29, 100}, {1135, 50}, {1138, 50}}, 30, "kind B keeps half"},
        {270, {{51, 10}, {29, 100}, {1135, 50}, {1138, 50}}, 30, "kind A takes the other half"},
        {271, {{45, 7}, {44, 1000}}, 7, "maximum reads 45"},
        {273, {{841, 7}, {819, 1000}}, 7, "off hand maximum reads 841"},
        {274, {{3, 6}, {58, 10}, {418, 5}}, 15, "kind C wand base"},
        {278, {{824, 3}, {67, 3}, {65, 4}}, 10, "kind D base"},
        {684, {{282, 1}, {278, 2}, {274, 4}, {270, 8}, {266, 16}, {283, 32}}, 31, ""},
        {687, {{285, 1}, {281, 2}, {277, 4}, {273, 8}, {269, 16}}, 31, ""},
        // Weapon-class, chance and summed stats.
        {286, {{226, 3}, {6, 4}, {225, 5}}, 17, ""},
        {287, {{709, 1}, {120, 100}}, 0, ""},
        {287, {{1, 1}, {120, 100}, {1103, 50}}, 150, ""},
        {287, {{1, 3}, {582, 50}, {120, 99}, {593, 1}, {771, 100}, {502, 10}, {501, 100}}, 220, "0.5 x 2 + 99 + 100, and 10 x 2"},
        {288, {{3, 2}, {227, 5}}, 5, ""},
        {288, {{3, 3}, {227, 5}}, 0, ""},
        {289, {{4, 0}, {3, 5}, {227, 5}}, 5, ""},
        {290, {{3, 6}, {96, -300}}, -300, "a negative sum goes below -100"},
        {290, {{3, 11}, {1177, 50}}, 50, "main hand class 11 adds 1177"},
        {291, {{4, 11}, {1177, 50}}, 0, "the off hand does not"},
        {290, {{3, 0}, {628, 20}, {635, 30}, {247, 1}, {674, 50}, {830, 100}}, 300, "(100 + 100) x 2 - 100"},
        {293, {{3, 6}, {114, 1}}, 1, "class table"},
        {293, {{3, 6}, {738, 1}}, 0, "738 only for melee"},
        {293, {{3, 0}, {738, 1}}, 1, ""},
        {294, {{4, 0}, {851, 1}}, 1, ""},
        {473, {{3, 9}, {476, 2}}, 1, ""},
        {488, {{487, 9}}, 9, ""},
        {489, {{487, 9}}, 9, ""},
        {295, {{3, 0}, {509, 10}, {590, 5}, {349, 50}}, 30, ""},
        {296, {{4, 9}, {510, 10}, {345, 100}, {856, 100}}, 20, "two-handed ranged takes no 345"},
        {297, {{3, 0}, {348, 20}, {73, 30}}, 50, ""},
        {297, {{3, 0}, {348, 20}, {73, 30}, {247, 1}, {1007, 100}}, 200, ""},
        {299, {{508, 2}, {6, 5}, {220, 40}, {1242, -50}}, -25, "150 x 0.5 - 100"},
        {313, {{761, 1}, {146, 50}, {147, 10}}, 0, ""},
        {313, {{146, 50}, {147, 10}}, 10, ""},
        {316, {{713, 1}, {151, 7}, {150, 9}}, 100, ""},
        {316, {{151, 7}, {150, 9}}, 7, ""},
        {317, {{4, 13}, {416, 5}, {143, 2}, {5, 3}, {142, 1}}, 12, ""},
        {244, {{707, 1}, {117, 10}}, 0, ""},
        {244, {{1103, 50}, {117, 10}, {1158, 100}}, 30, ""},
        {1095, {{1098, 50}, {1103, 1000}, {117, 10}, {1158, 100}}, 15, "1098, no final factor"},
        {244, {{709, 1}, {120, 10}, {502, 4}}, 14, "extra part"},
        {244, {{709, 1}, {120, 10}, {502, -4}}, 6, "502 signed"},
        {207, {{3, 2}, {343, 5}, {350, 1}}, 6, ""},
        {207, {{3, 11}, {343, 5}, {341, 10}, {350, 1}}, 16, ""},
        {207, {{3, 9}, {343, 5}, {351, 10}, {350, 1}}, 11, ""},
        {367, {{366, 10}, {219, 50}}, 15, ""},
        {359, {{523, 2}, {521, 3}, {248, 100}, {460, 50}, {461, 1}}, 57, ""},
        {561, {{710, 1}, {831, 1000}, {357, 1}}, 0, ""},
        {561, {{831, -5}, {580, 5}, {357, 1}}, 0, "non-positive pair"},
        {561, {{831, 1}, {357, 1}}, 10000, "certain, unclamped"},
        {561, {{831, 1000}}, 1000, ""},
        {561, {{831, 100}}, 500, "clamped up"},
        {561, {{831, 20000}}, 9500, "clamped down"},
        {561, {{3, 11}, {831, 1000}, {1176, 100}}, 2000, ""},
        {562, {{4, 11}, {853, 1000}, {1176, 100}}, 1000, "no class 11 term off hand"},
        {563, {{580, 1000}, {568, 100}}, 2000, ""},
        {732, {{580, 1000}, {568, 100}}, 1000, ""},
        {584, {{1, 5}, {670, 10}, {618, 1}, {586, 2}, {585, 3}}, 46, ""},
        {620, {}, 100, "floor"},
        {620, {{619, 300}, {290, 50}}, 450, ""},
        {731, {{619, 300}, {1178, 100}}, 600, ""},
        {680, {{802, 2}, {535, 3}}, 5, ""},
        // Rates, level-based chances and minion stats.
        {690, {{443, 1}, {701, 1}}, 0, ""},
        {690, {{701, 1}, {702, 1}, {247, 1}}, 100, "both forced"},
        {690, {}, 95, "level 0: chance of (0, 0)"},
        {690, {{1, 4}, {295, 1}}, 50, "level 4: 1 / (1 + 1)"},
        {690, {{1, 4}, {295, 1}, {247, 1}, {702, 1}}, 75, "(1 + 0.5) x 0.5"},
        {693, {{712, 1}}, 0, ""},
        {693, {}, 5, ""},
        {735, {{453, 30}, {116, 75}}, 30, "q = 0 without level and 244"},
        {735, {{453, 90}, {116, 75}}, 75, "capped"},
        {735, {{453, -50}, {116, 75}}, 0, "raised to 0"},
        {735, {{1, 10}, {244, 180}, {116, 100}}, 50, "180 / (180 + 12 x 15)"},
        {1101, {{1, 10}, {1095, 180}, {244, 9999}, {116, 100}}, 50, ""},
        {1139, {{329, 1000}, {297, 100}}, 500, ""},
        {1139, {{1142, 1}, {694, 2000}, {329, 1000}, {297, 100}}, 1000, ""},
        {1140, {{330, 1000}, {298, 100}}, 500, ""},
        {691, {{1139, 500}}, 200, ""},
        {691, {{1139, 500}, {247, 1}, {1140, 250}}, 300, ""},
        {691, {{1139, 0}}, std::numeric_limits<int>::min(), "1000 / 0"},
        {1141, {{694, 1000}, {299, 100}}, 500, ""},
        {695, {{1141, 500}}, 0, ""},
        {695, {{443, 1}, {1141, 500}}, 200, ""},
        {1147, {{1144, 3}}, 3, ""},
        {1147, {{1144, 3}, {1146, 1}}, 3, ""},
        {1147, {{1144, 3}, {1146, 1}, {247, 1}}, 7, "doubled plus one"},
        {692, {{684, 100}, {685, 200}, {691, 200}, {690, 50}}, 15000, ""},
        {692, {{684, 100}, {685, 200}, {691, 200}, {690, 50}, {1147, 1}}, 30000, ""},
        {692, {{684, 100}, {685, 200}, {686, 300}, {687, 500}, {247, 1}, {691, 200}, {690, 50}}, 27500, "both hands"},
        {692, {{443, 1}, {688, 100}, {689, 200}, {695, 200}}, 30000, "150 x 2 x 100"},
        {1150, {{1148, 5}, {1149, 6}}, 5, ""},
        {1150, {{1149, 6}}, 6, ""},
        {701, {{836, 3}}, 1, ""},
        {739, {{3, 6}, {879, 1}, {176, 4}}, 5, ""},
        {739, {{3, 9}, {879, 1}, {176, 4}}, 0, ""},
        {740, {{3, 9}, {878, 1}, {304, 4}}, 5, ""},
        {796, {{593, 1}, {791, 10}, {217, 3}}, 7, ""},
        {796, {{791, 10}, {217, 3}}, -3, ""},
        {706, {{797, 1}, {859, 5}}, 25, ""},
        {706, {{859, 5}}, 0, ""},
        {708, {{797, -4}}, 1, ""},
        {707, {{797, 4}}, 1, ""},
        {804, {{584, 11}}, 2, ""},
        {804, {{3, 6}, {584, 11}}, 0, ""},
        {804, {{3, 6}, {805, 1}, {584, 11}}, 2, ""},
        {892, {{882, 1}, {584, 13}}, 3, ""},
        {887, {{885, -4}, {886, -9}}, -4, ""},
        {891, {{890, 10}, {438, 30}, {219, 20}}, 15, ""},
        {907, {{908, 7}, {248, 30}}, 2, "truncated"},
        {907, {{908, -7}, {248, 30}}, -2, "toward zero"},
        {984, {{897, 2}, {983, 5}}, 7, ""},
        {1151, {{884, 1}, {984, 5}}, 5, ""},
        {1229, {{1228, 1}}, 1, ""},
        {1229, {{1228, 1}, {1227, 1}}, 0, ""},
        {1218, {{1219, 1}, {593, 1}}, 1, ""},
        {1134, {{490, 90}, {491, 60}}, 60, "shares of 150 scaled by 100 / 150"},
        {1135, {{490, 90}, {491, 60}}, 40, ""},
        {1134, {{490, 100}, {1129, 20}}, 100, "scaled by 80 / 100, then 20 added"},
        {1137, {{493, 30}, {1132, 5}}, 35, "no scaling at 100 or less"},
        {1138, {{623, 150}}, 100, ""},
        {1138, {{623, 50}, {1133, 20}}, 70, ""},
        {1127, {{466, 1}, {465, 10}}, 180, "zombie: 120 x 150 %"},
        {1127, {{466, 3}, {465, 10}}, 180, "any other value is the zombie"},
        {1127, {{466, 2}, {465, 10}}, 60, "skeleton"},
        {1127, {{466, 2}}, 0, ""},
        {1127, {{466, 2}, {465, 101}}, 0, "no such level"},
        {1128, {{466, 1}, {1127, 180}, {301, 50}, {579, 1000}}, 270, ""},
        {1128, {{466, 2}, {1127, 60}, {301, 1000}, {579, 100}}, 120, ""},
    };
    // Several rows use inputs chosen so that the total names its parts. Stat 688 gets 1, 2, 4, 8,
    // 16 and 32, and 31 means that all but 265 = 32 were added. Stat 254 gives its inputs a
    // decimal place each: 10111 is 1 + 10 + 100 + 10000, so 505 = 1000 and 342 = 100000 stayed
    // out, while with 3 = 2 the total 110101 shows 342 in and 347 = 10 out.
    TEST(FormulaVectorTest, HandComputedValues)
    {
        Data::Testing::DataPack pack{FormulaData()};
        // A failing row is reported and the loop goes on, so one run lists all mismatches. Rows of
        // one stat often differ by an input or two to show a branch at work: for 561 a sum of 1000
        // passes unchanged, 100 is raised to 500 and 20000 is cut to 9500, yet 357 = 1 gives
        // 10000, past that upper limit, unless the sum is 0 or less, as with -5 + 5.
        for (const Case& c : kCases)
            EXPECT_EQ(Compute(c.stat, StatValues(c.values)), c.expected) << "stat " << c.stat << ": " << c.what;
    }

    // A lookup of random values that notes every stat read.
    class TracingLookup : public Stats::StatLookup
    {
    public:
        // Notes the stat before looking it up, so a read of a stat without a value is recorded
        // too. That is the case the test is after: an undeclared stat is given no value and would
        // simply come back as 0.
        int GetStatValue(int stat) const override
        {
            read.insert(stat);
            const auto it = values.find(stat);
            return it != values.end() ? it->second : 0;
        }
        std::map<int, int> values;
        // Mutable because GetStatValue is const in the interface and still has to record the read.
        // A set is enough, as it matters which stats were read and not how often.
        mutable std::set<int> read;
    };

    // Takes the raw engine output modulo the table size instead of using a standard distribution:
    // the C++ standard fixes the output of mt19937 but not that of the distributions, so a seed
    // gives the same values with any conforming library.
    int RandomValue(std::mt19937& random)
    {
        // Picked to reach branches that evenly spread numbers would seldom hit: 11 to 15 are among
        // the values the rows give to the class stats 3 and 4, -100 and -150 take an Increase
        // factor to its floor of 0, and 0 stands three times so that flags are often off.
        static const int kChoices[] = {0, 0, 0, 1, -1, 2, 11, 12, 13, 14, 15, 50, 100, -100, -150, 16, 1000};
        return kChoices[random() % std::size(kChoices)];
    }

    TEST(FormulaInputsTest, RegistryHoldsEveryFormulaInOrder)
    {
        const Stats::CalculatedStatTable& table = Stats::GetCalculatedStatTable();
        int calculated = 0;
        // Counts by asking about each index, then compares with the length of the definitions
        // list: two definitions for one output would leave 220 entries but fewer calculated stats.
        // Both numbers have to go up when a formula for a new stat is added.
        for (int stat = 0; stat < Stats::kStatIndexCount; ++stat)
            calculated += table.IsCalculated(stat) ? 1 : 0;
        EXPECT_EQ(calculated, 220);
        EXPECT_EQ(Stats::GetCalculatedStatDefinitions().size(), 220u);
        auto dependants = [&](int stat) {
            auto span = table.GetDependants(stat);
            return std::vector<int>(span.begin(), span.end());
        };
        EXPECT_EQ(dependants(487), (std::vector<int>{488, 489}));
        // 706, 708, 707 is not in numeric order, so this also pins the order of the list, and
        // sorting it would fail the test.
        EXPECT_EQ(dependants(797), (std::vector<int>{706, 708, 707}));
    }

    // A set that updates by declared inputs would not run a formula again when an undeclared one
    // changes, and would keep an old value. Which stats are read can depend on the values, since
    // flags such as 714 settle 248 on their own, so each formula runs 400 times on different
    // inputs. A read on a branch that none of the rounds reaches goes unnoticed.
    TEST(FormulaInputsTest, NoFormulaReadsAStatItDoesNotDeclare)
    {
        Data::Testing::DataPack pack{FormulaData()};
        std::mt19937 random(17);
        for (const Stats::CalculatedStatDefinition& definition : Stats::GetCalculatedStatDefinitions())
        {
            const std::set<int> declared(definition.inputs.begin(), definition.inputs.end());
            // A formula that listed its own output would depend on itself, and no order of updates
            // could settle it.
            EXPECT_FALSE(declared.contains(definition.output)) << definition.output;
            for (int round = 0; round < 400; ++round)
            {
                TracingLookup lookup;
                // About a third of the inputs are left without a value and read as 0. With the
                // three zeros among the 17 choices of RandomValue, an input is nonzero in roughly
                // 2/3 x 14/17 = 55 % of the rounds.
                for (const int input : declared)
                    if (random() % 3 != 0)
                        lookup.values[input] = RandomValue(random);
                definition.compute(lookup);
                // ASSERT ends the test at the first undeclared read, which could otherwise be
                // reported again in up to 400 rounds. Definitions after it stay unchecked until
                // this one passes.
                for (const int stat : lookup.read)
                    ASSERT_TRUE(declared.contains(stat)) << "stat " << definition.output << " reads " << stat;
            }
        }
    }

    TEST(FormulaInputsTest, EveryCalculatedStatAgreesWithItsFormulaAfterRandomChanges)
    {
        Data::Testing::DataPack pack{FormulaData()};
        // The union also holds calculated stats, since formulas feed each other: 243 is an output
        // and also an input of 1096. The loops below skip those, as their values have to come from
        // their formulas and not from a modifier.
        std::set<int> inputs;
        for (const Stats::CalculatedStatDefinition& definition : Stats::GetCalculatedStatDefinitions())
            inputs.insert(definition.inputs.begin(), definition.inputs.end());
        const Stats::CalculatedStatTable& table = Stats::GetCalculatedStatTable();
        std::mt19937 random(23);
        for (int round = 0; round < 3; ++round)
        {
            Stats::StatSet set;
            // Touch every plain input once, so every formula has run; then change a few again.
            for (const int input : inputs)
                if (!table.IsCalculated(input))
                    set.AddModifier(input, Stats::SourceKey{0, static_cast<std::uint32_t>(round)}, RandomValue(random));
            for (int change = 0; change < 200; ++change)
            {
                auto it = inputs.begin();
                // A std::set has no index, so the iterator walks to its place step by step. The
                // modulo needs a set that is not empty, which holds as long as some definition has
                // inputs.
                std::advance(it, random() % inputs.size());
                if (!table.IsCalculated(*it))
                    set.AddModifier(*it, Stats::SourceKey{1, 0}, RandomValue(random));
            }
            // The set itself is the lookup for the fresh run, so a formula built on a stale stat
            // can still agree with its own result here. The stale stat fails at its own definition
            // instead, which is why the whole list is compared and not just the stats at the end
            // of a chain.
            for (const Stats::CalculatedStatDefinition& definition : Stats::GetCalculatedStatDefinitions())
                EXPECT_EQ(set.GetStat(definition.output), definition.compute(set)) << "stat " << definition.output;
        }
    }
}

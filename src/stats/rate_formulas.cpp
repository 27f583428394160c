// Chances against the default monster of a level, per-second rates, the average rate of hit
// damage, conversion shares scaled to at most 100, raised-minion values, flags and sums.

#include <cmath>

#include "data/level_tables.h"
#include "data/monster_world_tables.h"
#include "stats/calculated_stats.h"
#include "stats/default_monster_stats.h"
#include "stats/formula_support.h"

namespace Stats
{
    namespace
    {
        using namespace Formula;

        int Flag(bool condition) { return condition ? 1 : 0; }

        // Publishes a stat's value unchanged under a second number, as 741 does for 166.
        template <int Stat>
        int Copy(const StatLookup& set)
        {
            return set.GetStatValue(Stat);
        }

        // A whole percentage. Stat 701 forces the first chance to 1 and 702 the second; when 247
        // is set the result is their plain average, so 0.9 and 0.8 give 85. Stat692 multiplies by
        // this value, and a nonzero 443 makes it 0 because that branch uses no chance.
        int Stat690(const StatLookup& set)
        {
            const In s{set};
            if (s(443) != 0)
                return 0;
            const int level = GetLevelValueA(s(1));
            const bool quarter = s(997) != 0;
            const float b = s(701) != 0 ? 1.0f : GetRatingChance(level, s(295), quarter);
            if (s(247) == 0)
                return Round(b * 100.0f);
            const float c = s(702) != 0 ? 1.0f : GetRatingChance(level, s(296), quarter);
            return Round(((c + b) * 0.5f) * 100.0f);
        }
        int Stat693(const StatLookup& set)
        {
            const In s{set};
            if (s(712) != 0)
                return 0;
            // The roles are swapped against Stat690: the stat goes in first and the level's value
            // second, and the result is what remains of the chance, so 0.75 gives 25.
            return Round((1.0f - GetRatingChance(s(287), GetLevelValueB(s(1)), false)) * 100.0f);
        }
        template <int Defence>
        int Stat735(const StatLookup& set)
        {
            const In s{set};
            const int level = GetLevelValueC(s(1));
            const int d = s(Defence);
            float q = 0.0f;
            // With both values zero the division would be 0 / 0, and the resulting NaN would slip
            // through both clamps below because its comparisons are false.
            if (Add(d, level) != 0)
                q = static_cast<float>(static_cast<double>(d) / (static_cast<double>(d) + 12.0 * static_cast<double>(level)));
            float f = Plain(s(453)) + q;
            if (f > Plain(s(116)))
                f = Plain(s(116));
            // The floor comes after the cap, so a negative cap still ends at 0.
            if (f < 0.0f)
                f = 0.0f;
            return Round(f * 100.0f);
        }
        // Stat 1142 swaps the base from 329 to 694. The base is divided by the speed factor, so a
        // larger 297 shortens the result, which Stat691 then turns into a rate. Stat1140 does the
        // same for the second value with 330 and 298.
        int Stat1139(const StatLookup& set)
        {
            const In s{set};
            const int y = s(1142) != 0 ? s(694) : s(329);
            return Round((1.0f / (Plain(s(297)) + 1.0f)) * static_cast<float>(y));
        }
        int Stat1140(const StatLookup& set)
        {
            const In s{set};
            const int y = s(1142) != 0 ? s(694) : s(330);
            return Round(static_cast<float>(y) / Increase(s(298)));
        }
        // Rate per second in hundredths: a 1139 of 800 gives 1000 / 800 = 1.25, stored as 125.
        int Stat691(const StatLookup& set)
        {
            const In s{set};
            if (s(443) != 0)
                return 0;
            float c = 1000.0f / static_cast<float>(s(1139));
            if (s(247) != 0)
                c = (1000.0f / static_cast<float>(s(1140)) + c) * 0.5f;
            return Round(c * 100.0f);
        }
        int Stat1141(const StatLookup& set)
        {
            const In s{set};
            return Round(static_cast<float>(s(694)) / Increase(s(299)));
        }
        // Counterpart of Stat691 with the opposite gate on 443, so at most one of the two rates is
        // nonzero. A 1141 of 500 gives 200.
        int Stat695(const StatLookup& set)
        {
            const In s{set};
            if (s(443) == 0)
                return 0;
            return Round((1000.0f / static_cast<float>(s(1141))) * 100.0f);
        }
        // Stat692 adds 1 to this before multiplying, so the extra 1 here makes the final count
        // exactly double: a 1144 of 2 gives 3 normally, and 5 + 1 = 6 when both gates are set.
        int Stat1147(const StatLookup& set)
        {
            const In s{set};
            if (s(1146) == 0 || s(247) == 0)
                return s(1144);
            return Add(s(1144), s(1144), 1);
        }
        // Average hit times rate times an expected multiplier, and finally times one more than
        // 1147. The rate, chance and count it reads are themselves results of formulas above.
        int Stat692(const StatLookup& set)
        {
            const In s{set};
            float a;
            if (s(443) != 0)
            {
                // The last factor weights a multiplier by its chance, held in ten-thousandths. If
                // Plain gives 1.5 for stat 622 and 563 is 500, it is 0.5 * 0.05 + 1 = 1.025. The
                // other branch weights its hits in the same way.
                a = ((static_cast<float>(Add(s(689), s(688))) * 0.5f) * Plain(s(695))) *
                    ((Plain(s(622)) - 1.0f) * (static_cast<float>(s(563)) * 0.0001f) + 1.0f);
                // Brings this branch to the scale of the other one, where 690 is a whole
                // percentage and a certain hit multiplies by 100.
                a = a * 100.0f;
            }
            else
            {
                float f = ((Plain(s(620)) - 1.0f) * (static_cast<float>(s(561)) * 0.0001f) + 1.0f) *
                          (static_cast<float>(Add(s(685), s(684))) * 0.5f);
                if (s(247) != 0)
                {
                    // The second hit is weighted by its own multiplier and chance before the two
                    // are averaged.
                    const float f2 = ((Plain(s(621)) - 1.0f) * (static_cast<float>(s(562)) * 0.0001f) + 1.0f) *
                                     (static_cast<float>(Add(s(687), s(686))) * 0.5f);
                    f = (f2 + f) * 0.5f;
                }
                a = (Plain(s(691)) * f) * static_cast<float>(s(690));
            }
            return Round(a * static_cast<float>(Add(s(1147), 1)));
        }
        // The first nonzero stat wins, in the order 1145, 1148, 1149; with all three zero the
        // result is 0.
        int Stat1150(const StatLookup& set)
        {
            const In s{set};
            return s(1145) != 0 ? s(1145) : s(1148) != 0 ? s(1148) : s(1149);
        }
        // Used for 701 and 702 with 700 in common, so 700 makes both chances in Stat690 certain,
        // while 836 and 858 each affect one.
        template <int A, int B>
        int Either(const StatLookup& set)
        {
            const In s{set};
            return Flag(s(A) != 0 || s(B) != 0);
        }
        int Stat739(const StatLookup& set)
        {
            const In s{set};
            // Either of the first two stats opens the gate alone, while 879 counts only when stat
            // 3 is 6. The added 1 makes an open gate yield 1 even when 176 is 0.
            return s(507) != 0 || s(811) != 0 || (s(3) == 6 && s(879) != 0) ? Add(s(176), 1) : 0;
        }
        int Stat740(const StatLookup& set)
        {
            const In s{set};
            return s(3) == 9 && s(507) == 0 && s(878) != 0 ? Add(s(304), 1) : 0;
        }
        int Stat796(const StatLookup& set)
        {
            const In s{set};
            // The subtraction stands outside If, so 217 is taken off whatever 593 holds.
            return Sub(If(s(593) != 0, s(791)), s(217));
        }
        // The 20 belongs to the gate: a value of 5 gives 25 and a value of 0 still gives 20, but a
        // closed gate gives 0 whatever the value.
        template <int Gate, int Value>
        int PlusTwenty(const StatLookup& set)
        {
            const In s{set};
            return s(Gate) != 0 ? Add(s(Value), 20) : 0;
        }
        int Stat865(const StatLookup& set) { return set.GetStatValue(866) != 0 ? 100 : 0; }
        // Shared by 707 and 708.
        int Flag797(const StatLookup& set) { return Flag(set.GetStatValue(797) != 0); }
        int Stat716(const StatLookup& set) { return Flag(set.GetStatValue(870) != 0); }
        int Stat769(const StatLookup& set)
        {
            const In s{set};
            return s(798) != 0 && s(593) != 0 ? 30 : 0;
        }
        // Within this template Plain is a stat number and hides the helper function of that name.
        template <int Conditional, int Plain>
        int IfShockedPlus(const StatLookup& set)
        {
            const In s{set};
            return Add(If(s(593) != 0, s(Conditional)), s(Plain));
        }
        int FifthOf584(In s) { return Round(static_cast<float>(s(584)) * 0.2f); }
        int Stat804(const StatLookup& set)
        {
            const In s{set};
            // Passes when 805 is set, or when the class is a melee one and 507 is zero; 805
            // therefore overrides both other conditions.
            if ((!kIsMeleeClass[ClassOf(s(3))] || s(507) != 0) && s(805) == 0)
                return 0;
            return FifthOf584(s);
        }
        int Stat892(const StatLookup& set)
        {
            const In s{set};
            return s(882) != 0 ? FifthOf584(s) : 0;
        }
        // Stat 809 turns on all three results built from this (427, 430 and 436), while Own turns
        // on just the one.
        template <int Own>
        int Stat427(const StatLookup& set)
        {
            const In s{set};
            return s(809) != 0 || s(Own) != 0 ? 120 : 0;
        }
        int Stat437(const StatLookup& set) { return set.GetStatValue(881) != 0 ? 33 : 0; }
        int Stat887(const StatLookup& set)
        {
            const In s{set};
            return Max(s(885), s(886));
        }
        // The first argument is the value being scaled and the rest are percentages. They are
        // summed before Increase is applied, so they add up instead of compounding; putting a stat
        // in the wrong position changes its role.
        template <int Value, int... Percents>
        int ScaledBySum(const StatLookup& set)
        {
            const In s{set};
            return Round(static_cast<float>(s(Value)) * Increase(Sum<Percents...>(set)));
        }
        int Stat1216(const StatLookup& set)
        {
            const In s{set};
            // Stat 369 counts once per unit of stat 5: 3 and 4 contribute 12 to the sum with 219
            // and 169.
            return Round(static_cast<float>(s(1215)) * Increase(Add(Mul(s(369), s(5)), s(219), s(169))));
        }
        int Stat907(const StatLookup& set)
        {
            const In s{set};
            // Multiplying first keeps the fraction until the end: 15 and 50 give 750 / 100 = 7,
            // while 15 / 100 * 50 in integers would give 0.
            return Mul(s(908), s(248)) / 100; // truncates toward zero
        }
        int Stat911(const StatLookup& set)
        {
            const In s{set};
            return s(912) != 0 ? s(912) : s(896);
        }
        // The gate is also an addend, so a base of 10 gives 15 with a gate of 5 but 0 with a gate
        // of 0. The results 984, 981 and 982 are in turn the values passed through Gated for 1151,
        // 1152 and 1153.
        template <int Base, int Gate>
        int GatedSum(const StatLookup& set)
        {
            const In s{set};
            return s(Gate) != 0 ? Add(s(Base), s(Gate)) : 0;
        }
        template <int Gate, int Value>
        int Gated(const StatLookup& set)
        {
            const In s{set};
            return s(Gate) != 0 ? s(Value) : 0;
        }
        int Stat1218(const StatLookup& set)
        {
            const In s{set};
            // Stat 718 is enough by itself; 1219 counts only together with 593.
            return Flag(s(718) != 0 || (s(1219) != 0 && s(593) != 0));
        }
        template <int Set, int Unless>
        int SetUnless(const StatLookup& set)
        {
            const In s{set};
            return Flag(s(Set) != 0 && s(Unless) == 0);
        }

        // Conversion shares: scaled down together when they would pass 100.
        template <int Share, int Fixed>
        int ScaledShare(const StatLookup& set)
        {
            const In s{set};
            const int a = Add(s(1132), s(1131), s(1130), s(1129));
            const int e = Add(s(493), s(492), s(491), s(490));
            // The fixed shares (1129 to 1132) keep their size and the others shrink to fit the
            // room left. With fixed shares of 40 and others of 120 the scale is 60 / 120 = 0.5, so
            // a share of 80 with a fixed part of 10 becomes 50. All four results must use the same
            // sums to stay in proportion.
            const float scale = Add(e, a) <= 100 ? 1.0f : static_cast<float>(Sub(100, a)) / static_cast<float>(e);
            return Round(static_cast<float>(s(Share)) * scale + static_cast<float>(s(Fixed)));
        }
        int Stat1138(const StatLookup& set)
        {
            const In s{set};
            // The same rule for a single pair: 1133 at 30 and 623 at 140 give a scale of 70 / 140
            // = 0.5, and so 70 + 30 = 100.
            const float scale = Add(s(1133), s(623)) <= 100 ? 1.0f : static_cast<float>(Sub(100, s(1133))) / static_cast<float>(s(623));
            return Round(static_cast<float>(s(623)) * scale + static_cast<float>(s(1133)));
        }

        // These must match the row ids in the monster varieties table; an id that is not found
        // makes Stat1127 return 0.
        constexpr const wchar_t* kRaisedZombie = L"Metadata/Monsters/RaisedZombies/RaisedZombieStandard";
        constexpr const wchar_t* kRaisedSkeleton = L"Metadata/Monsters/RaisedSkeletons/RaisedSkeletonStandard";

        int Stat1127(const StatLookup& set)
        {
            const In s{set};
            // A 465 of zero has to leave here, because the lookup below subtracts 1 and casts to
            // unsigned, which would turn it into a huge row number.
            if (s(466) == 0 || s(465) == 0)
                return 0;
            const auto varieties = Data::GetMonsterVarietiesTable();
            // A 466 of 2 picks the skeleton and any other nonzero value the zombie; Stat1128
            // splits its inputs the same way.
            const Data::RowReference variety = Data::FindRowById(varieties, s(466) == 2 ? kRaisedSkeleton : kRaisedZombie);
            const auto defaults = Data::GetDefaultMonsterStatsTable();
            const Data::RowReference level = Data::GetDefaultMonsterStatsRow(static_cast<std::uint32_t>(s(465) - 1), defaults);
            // Content without the minion type or the level's row has no minion value to give.
            if (variety.IsNull() || level.IsNull())
                return 0;
            const int product = Mul(level.Get<Data::DefaultMonsterStats_Row>()->Life(),
                                    variety.Get<Data::MonsterVarieties_Row>()->LifePercentage());
            const float value = Plain(product);
            return Round(value > 0.0f ? value : 0.0f);
        }
        int Stat1128(const StatLookup& set)
        {
            const In s{set};
            if (s(466) == 0)
                return 0;
            const int x = s(466) == 2 ? s(579) : s(301);
            // The two increases are separate factors and so compound, unlike the summed
            // percentages in ScaledBySum.
            return Round((static_cast<float>(s(1127)) * Increase(x)) * Increase(s(666)));
        }

#define KESTRUNE_SHARE_INPUTS 1129, 1130, 1131, 1132, 490, 491, 492, 493
        // Inputs include stats read on only some paths, so 692 lists those of both its branches.
        // The list for 1134 also serves 1135 to 1137, since each of them needs both sums over all
        // eight shares.
        constexpr int kIn690[] = {443, 1, 701, 295, 997, 247, 702, 296};
        constexpr int kIn692[] = {443, 689, 688, 695, 622, 563, 620, 561, 685, 684, 247, 621, 562, 687, 686, 691, 690, 1147};
        constexpr int kIn1134[] = {KESTRUNE_SHARE_INPUTS};
#undef KESTRUNE_SHARE_INPUTS

        // Each row gives the result stat, its formula and the stats that formula reads; a formula
        // that starts reading another stat needs it added to its list. Row order is not dependency
        // order: 690 reads 701, which is defined further down.
        constexpr CalculatedStatDefinition kRateDefinitions[] = {
            {690, Stat690, kIn690},
            {693, Stat693, kList<712, 287, 1>},
            {735, Stat735<244>, kList<1, 244, 453, 116>},
            {1101, Stat735<1095>, kList<1, 1095, 453, 116>},
            {1139, Stat1139, kList<1142, 694, 329, 297>},
            {1140, Stat1140, kList<1142, 694, 330, 298>},
            {691, Stat691, kList<443, 1139, 247, 1140>},
            {1141, Stat1141, kList<694, 299>},
            {695, Stat695, kList<443, 1141>},
            {1147, Stat1147, kList<1146, 247, 1144>},
            {692, Stat692, kIn692},
            {1150, Stat1150, kList<1145, 1148, 1149>},
            {698, Sum<835, 696>, kList<835, 696>},
            {699, Sum<857, 696>, kList<857, 696>},
            {701, Either<700, 836>, kList<700, 836>},
            {702, Either<700, 858>, kList<700, 858>},
            {739, Stat739, kList<507, 811, 3, 879, 176>},
            {740, Stat740, kList<3, 507, 878, 304>},
            {741, Copy<166>, kList<166>},
            {742, Copy<165>, kList<165>},
            {743, Copy<617>, kList<617>},
            {744, Copy<559>, kList<559>},
            {796, Stat796, kList<593, 791, 217>},
            {706, PlusTwenty<797, 859>, kList<797, 859>},
            {861, PlusTwenty<860, 862>, kList<860, 862>},
            {865, Stat865, kList<866>},
            {708, Flag797, kList<797>},
            {707, Flag797, kList<797>},
            {869, Either<717, 870>, kList<717, 870>},
            {716, Stat716, kList<870>},
            {769, Stat769, kList<798, 593>},
            {802, IfShockedPlus<800, 154>, kList<593, 800, 154>},
            {801, IfShockedPlus<799, 152>, kList<593, 799, 152>},
            {804, Stat804, kList<3, 507, 805, 584>},
            {892, Stat892, kList<882, 584>},
            {427, Stat427<986>, kList<809, 986>},
            {430, Stat427<987>, kList<809, 987>},
            {436, Stat427<988>, kList<809, 988>},
            {872, Sum<873, 216>, kList<873, 216>},
            {437, Stat437, kList<881>},
            {887, Stat887, kList<885, 886>},
            {891, ScaledBySum<890, 438, 219>, kList<890, 438, 219>},
            {1164, ScaledBySum<366, 1165, 219>, kList<366, 1165, 219>},
            {899, ScaledBySum<898, 318, 219>, kList<898, 318, 219>},
            {906, ScaledBySum<905, 318, 219>, kList<905, 318, 219>},
            {894, ScaledBySum<893, 168>, kList<893, 168>},
            {907, Stat907, kList<908, 248>},
            {911, Stat911, kList<912, 896>},
            {984, GatedSum<983, 897>, kList<897, 983>},
            {1151, Gated<884, 984>, kList<884, 984>},
            {981, GatedSum<979, 900>, kList<900, 979>},
            {1152, Gated<339, 981>, kList<339, 981>},
            {982, GatedSum<980, 904>, kList<904, 980>},
            {1153, Gated<903, 982>, kList<903, 982>},
            {923, ScaledBySum<922, 219, 206>, kList<922, 219, 206>},
            {993, ScaledBySum<922, 219, 203>, kList<922, 219, 203>},
            {995, ScaledBySum<922, 219>, kList<922, 219>},
            {1002, Sum<1001, 999>, kList<1001, 999>},
            {1003, Sum<1001, 1000>, kList<1001, 1000>},
            {1127, Stat1127, kList<466, 465>},
            {1128, Stat1128, kList<466, 1127, 579, 301, 666>},
            {1134, ScaledShare<490, 1129>, kIn1134},
            {1135, ScaledShare<491, 1130>, kIn1134},
            {1136, ScaledShare<492, 1131>, kIn1134},
            {1137, ScaledShare<493, 1132>, kIn1134},
            {1138, Stat1138, kList<1133, 623>},
            {1171, Gated<1169, 1170>, kList<1169, 1170>},
            {1216, Stat1216, kList<1215, 369, 5, 219, 169>},
            {1218, Stat1218, kList<718, 1219, 593>},
            {1229, SetUnless<1228, 1227>, kList<1228, 1227>},
            {1231, SetUnless<1230, 443>, kList<1230, 443>},
        };
    }

    // The span views a constant array with static storage, so it stays valid for the whole run.
    std::span<const CalculatedStatDefinition> RateFormulaDefinitions() { return kRateDefinitions; }
}

// The first 49 calculated stats: capped sums, pools by level, regeneration-style values, scaled
// values, class-dependent sums, the five damage kinds in their two forms and the class family.

#include "stats/calculated_stats.h"
#include "stats/formula_support.h"

namespace Stats
{
    namespace
    {
        using namespace Formula;

        // Reads b just when flag a is nonzero and yields 0 otherwise, so a conditional bonus can
        // sit inside a plain sum. Input lists need both indices, since a change in either can
        // alter the result.
        int Cond(In s, int a, int b) { return s(a) != 0 ? s(b) : 0; }

        // --- Capped sums -------------------------------------------------------------------

        int Capped243(const StatLookup& set)
        {
            const In s{set};
            // The cases are tried in order and the first match returns, so 13 in stat 4 wins over
            // 11 in stat 3 and over a nonzero 247. With 1114 = 10, 1110 = 2, 765 = 3, 20 = 5 and
            // 499 = 15 the sum of 20 is cut to 15.
            if (s(4) == 13)
                return Min(s(499), Add(s(1114), s(1110), s(765), s(20)));
            if (s(3) == 11)
                return Min(s(499), Add(s(1114), s(1110), s(417)));
            // Stat 247 is itself calculated, by PairFlag247 from stats 3 and 4. 1092 joins the sum
            // just when both of those hold 12.
            if (s(247) != 0)
                return Min(s(499), Add(s(22), s(1114), s(1110), s(3) == 12 && s(4) == 12 ? s(1092) : 0, s(765)));
            // Outside the special cases 1110 cannot produce a value alone: 1114 = 0 with 1110 = 15
            // gives 0, while 1114 = 1 gives 16 before the cap.
            if (s(1114) == 0)
                return 0;
            return Min(s(499), Add(s(1114), s(1110)));
        }
        int Capped1096(const StatLookup& set)
        {
            const In s{set};
            // 243 arrives already capped, but 1097 can lift it past the cap again, hence the
            // second Min: 70 + 10 with 499 = 75 gives 75.
            return Min(s(499), Add(s(1097), s(243)));
        }
        template <int Base>
        int CappedFraction(const StatLookup& set)
        {
            const In s{set};
            // Base is a capped sum (243 or 1096). The share of it is taken and rounded first, and
            // the cap is applied to that rounded result.
            return Min(s(499), Round(static_cast<float>(s(Base)) * Fraction(Add(Cond(s, 593, 876), s(21)))));
        }
        template <int Base>
        int GatedMin(const StatLookup& set)
        {
            const In s{set};
            // A nonzero 969 forces 0 whatever Base holds.
            return s(969) != 0 ? 0 : Min(s(499), s(Base));
        }

        int Percentage246(const StatLookup& set)
        {
            const In s{set};
            // The 100 stands for the unmodified whole, so 1125 scales the whole and not just the
            // bonuses. The next step takes the 100 off again: bonuses of 20 with a neutral 1125
            // give 120 - 100 = 20. A nonzero 719 drops 745 from the sum.
            const int sum = Add(Mul(s(182), s(6)), Cond(s, 594, 810), Cond(s, 593, 795), s(719) != 0 ? 0 : s(745), s(181), 100);
            return Round(static_cast<float>(sum) * Increase(s(1125)) - 100.0f);
        }

        int PairFlag247(const StatLookup& set)
        {
            const In s{set};
            const int main = ClassOf(s(3)), off = ClassOf(s(4));
            // Both classes must be weapon classes, and the value 14 is refused in stat 4 but not
            // in stat 3. The test uses the raw stat, not the class from ClassOf. The result feeds
            // Capped243 and ClassSum as stat 247.
            return kIsWeaponClass[main] && kIsWeaponClass[off] && s(4) != 14 ? 1 : 0;
        }

        // --- Pools by level ----------------------------------------------------------------

        int Pool248(const StatLookup& set)
        {
            const In s{set};
            // This override comes before the formula, so no bonus can raise the pool above 1 while
            // 714 is set.
            if (s(714) != 0)
                return 1;
            // 375 counts once for each step of stat 1 above 1. With stat 1 = 10, 375 = 12, 124 =
            // 50 and 584 = 30 the base is 108 + 50 + 15 = 173. Half of an odd 584 keeps its
            // fraction until the final rounding.
            const float base = static_cast<float>(Add(Mul(s(375), Sub(s(1), 1)), s(124))) + static_cast<float>(s(584)) * 0.5f;
            // 125 and 378 are added together inside one Increase, while 668 and 1224 each multiply
            // separately. Moving a stat between these groups changes the result.
            return RoundPositive(base * Increase(Add(s(125), s(378))) * Increase(s(668)) * Increase(s(1224)));
        }
        int Pool379(const StatLookup& set)
        {
            const In s{set};
            // The same base as in Pool248. What follows leaves out 378 and 1224, and the 714
            // override is left to Pool1240.
            const float base = static_cast<float>(Add(s(124), Mul(s(375), Sub(s(1), 1)))) + static_cast<float>(s(584)) * 0.5f;
            return RoundPositive(base * Increase(s(125)) * Increase(s(668)));
        }
        int Pool1240(const StatLookup& set)
        {
            const In s{set};
            // Regeneration250 reads this value in place of 248, so its share of the pool is not
            // affected by 378 or 1224.
            return s(714) != 0 ? 1 : s(379);
        }
        int Pool249(const StatLookup& set)
        {
            const In s{set};
            if (s(716) != 0)
                return 0;
            float extra = 0.0f;
            // With 715 set, Regeneration250 returns 0 and a similar amount is added to this pool
            // instead. A nonzero 708 removes it from both places.
            if (s(715) != 0 && s(708) == 0)
            {
                // The fifth of 587 is rounded to a whole number before it joins the percentages:
                // 587 = 50 adds 10 to stat 135.
                const int t = Add(s(135), Round(static_cast<float>(s(587)) * 0.2f));
                // 497 and 24 raise just the part from 504, while t raises both parts. 129 is
                // already inside each Increase here, and 768 multiplies the extra alone.
                extra = Increase(s(768)) * (static_cast<float>(s(504)) * Increase(Add(s(497), s(24), t, s(129))) +
                                            Increase(Add(t, s(129))) * (static_cast<float>(s(248)) * Fraction(s(575)) + static_cast<float>(s(134))));
            }
            // With stat 1 = 10, 376 = 6, 128 = 40 and 587 = 20 the base is 54 + 40 + 10 = 104.
            const float base = static_cast<float>(Add(Mul(Sub(s(1), 1), s(376)), s(128))) + static_cast<float>(s(587)) * 0.5f;
            // 129 multiplies the base alone, because extra already contains it. Putting extra
            // inside the product would count 129 twice.
            return Round(Increase(s(129)) * base + extra);
        }

        // --- Regeneration-style values ------------------------------------------------------

        int Regeneration250(const StatLookup& set)
        {
            const In s{set};
            // Either flag gives 0. For 715 the amount is not lost, since Pool249 then adds its own
            // version of it to the pool.
            if (s(708) != 0 || s(715) != 0)
                return 0;
            const int e = Add(s(135), Round(static_cast<float>(s(587)) * 0.2f));
            // 24 and 497 raise just the part from 504; the flat 134 and the share of 1240 get e
            // alone.
            const float value = (static_cast<float>(s(134)) + static_cast<float>(s(1240)) * Fraction(s(575))) * Increase(e) +
                                static_cast<float>(s(504)) * Increase(Add(s(24), e, s(497)));
            return Round(value * Increase(s(747)) * Increase(s(768)));
        }
        float ShareOfPool(In s, int pool)
        {
            // The caller picks the pool: Regeneration251 passes 248 and Regeneration1082 passes
            // 250. 126 is a flat amount added after the share, so it counts even when the pool is
            // 0.
            return static_cast<float>(s(pool)) * Fraction(Add(Cond(s, 593, 772), Mul(s(127), s(5)), s(459))) + static_cast<float>(s(126));
        }
        int Regeneration251(const StatLookup& set)
        {
            const In s{set};
            // The order of the checks matters: 1116 gives 0 even when 1030 is set, and 1030 in
            // turn leaves just 573 with its multiplier.
            if (s(1116) != 0)
                return 0;
            if (s(1030) != 0)
                return Round(static_cast<float>(s(573)) * Increase(s(1038)));
            // A nonzero 1226 takes the share away here, and Regeneration1082 then computes it from
            // 250 instead. Both conditions must stay opposite, or the share would count twice or
            // not at all.
            const float extra = s(1226) != 0 ? 0.0f : ShareOfPool(s, 248);
            return Round((static_cast<float>(s(573)) + extra) * Increase(s(1038)));
        }
        int Regeneration252(const StatLookup& set)
        {
            const In s{set};
            if (s(1031) != 0)
                return Round(static_cast<float>(s(574)) * Increase(s(1039)));
            // 131 and 495 times stat 7 raise just this share. 574 is added afterwards, so the
            // final 1039 multiplier is the one factor that reaches both.
            const float share = (static_cast<float>(s(132)) + static_cast<float>(s(249)) * Fraction(Add(Mul(s(133), s(7)), s(130)))) *
                                Increase(Add(Mul(s(495), s(7)), s(131)));
            return Round((static_cast<float>(s(574)) + share) * Increase(s(1039)));
        }
        int Regeneration253(const StatLookup& set)
        {
            const In s{set};
            // The result is a share of 250, so it falls to 0 whenever Regeneration250 returns 0
            // for 708 or 715.
            return Round(Increase(s(139)) * (static_cast<float>(s(250)) * Fraction(s(138))) * Increase(s(1040)));
        }
        int Regeneration1082(const StatLookup& set)
        {
            const In s{set};
            // 1116 blocks the moved share here just as it blocks all of Regeneration251, but 1080
            // still counts.
            const float extra = s(1226) != 0 && s(1116) == 0 ? ShareOfPool(s, 250) : 0.0f;
            return Round((static_cast<float>(s(1080)) + extra) * Increase(s(1040)));
        }

        // --- Scaled values ------------------------------------------------------------------

        template <int Value, int Percent, int MorePercent>
        int Scaled(const StatLookup& set)
        {
            const In s{set};
            // The two percentages are added before they multiply, so they do not compound. The
            // results, 662 to 665, serve as the Y argument of ClassDamage.
            return Round(static_cast<float>(s(Value)) * Increase(Add(s(Percent), s(MorePercent))));
        }

        // --- Class-dependent sums ------------------------------------------------------------

        template <int ClassStat>
        int ClassSum(const StatLookup& set)
        {
            const In s{set};
            const int cls = ClassOf(s(ClassStat));
            // A 0 in kClassStat means that the class has no stat of its own; without the check the
            // sum would take in stat 0.
            int total = kClassStat[cls] != 0 ? s(kClassStat[cls]) : 0;
            // The two-handed test comes first, so 342 and 347 can never both be added. A class
            // that is not melee gets neither.
            if (kIsTwoHandedClass[cls] && kIsMeleeClass[cls])
                total = Add(total, s(342));
            else if (kIsOneHandedClass[cls] && kIsMeleeClass[cls])
                total = Add(total, s(347));
            // Classes that are not melee take 505, and melee classes take it just when 507 is set;
            // otherwise 498 applies. ClassDamage draws the same line with its free flag.
            total = Add(total, !kIsMeleeClass[cls] || s(507) != 0 ? s(505) : s(498));
            if (s(247) != 0)
                total = Add(total, s(346));
            // Class 6 alone gains from stat 7 here: 434 = 2 with stat 7 = 5 adds 10.
            if (cls == 6)
                total = Add(total, Mul(s(434), s(7)));
            return total;
        }

        // --- Damage family --------------------------------------------------------------------

        int CondSum(In s) { return Add(Cond(s, 507, 506), Cond(s, 593, 595), Cond(s, 594, 596), Cond(s, 631, 632)); }
        // Added just in the First forms of the damage kinds, which is why the input lists of the
        // other forms leave these stats out.
        int Attack(In s) { return Add(s(26), Mul(s(433), s(7)), s(892)); }
        // KindP applies this to its whole value. KindA, KindB and KindC add it just to the parts
        // that start from the physical member, never to the parts built from their own members.
        int PerItem(In s) { return Add(Mul(s(373), s(6)), s(27)); }
        float Gated(In s)
        {
            // A cleared flag yields the neutral factor 1, so the product can be multiplied in
            // without a test by the caller.
            const float a = s(631) != 0 ? Increase(s(657)) : 1.0f;
            const float b = s(507) != 0 ? Increase(s(660)) * Increase(s(803)) * Increase(s(868)) * Increase(s(1160)) *
                                              Increase(s(1161)) * Increase(s(1162))
                                        : 1.0f;
            return a * b;
        }
        float Global(In s, bool first)
        {
            // The first form has three factors more than the second: 659, 769 and 909. A factor
            // meant for both forms has to go into both products and into the shared input macro.
            if (first)
                return Increase(s(647)) * Increase(s(659)) * Increase(s(661)) * Increase(s(669)) * Increase(s(769)) *
                       Increase(s(915)) * Increase(s(918)) * Increase(s(926)) * Increase(s(909)) * Increase(s(1159)) *
                       Increase(s(1225)) * Gated(s);
            return Increase(s(647)) * Increase(s(661)) * Increase(s(669)) * Increase(s(915)) * Increase(s(918)) *
                   Increase(s(926)) * Increase(s(1159)) * Increase(s(1225)) * Gated(s);
        }
        float F(int value) { return static_cast<float>(value); }

        // Second (off) members read the stat beside the first member's: [30] for [29] and so on.
        struct Member
        {
            // The fields hold stat indices, not values, and are passed to s() to be read. This one
            // supplies the starting amount for KindP and for the converted parts of the other
            // kinds.
            int physical;  // 29 / 30
            // The first index is a flat amount and the second is multiplied by stat 6. KindB reads
            // them too, for the part that 1138 moves over from KindA.
            int a51, a483; // 51, 483 / 52, 484
            // 44 is flat and 481 is multiplied by stat 5; KindB adds the two.
            int b44, b481; // 44, 481 / 45, 482
            // 58 is flat and 364 is multiplied by stat 7; KindC adds the two.
            int c58, c364; // 58, 364 / 59, 365
            int d65;       // 65 / 66
        };
        // The values fill the fields by position. Since each is a plain int, a swapped pair would
        // compile and silently read the wrong stat.
        constexpr Member kFirstMember{29, 51, 483, 44, 481, 58, 364, 65};
        constexpr Member kSecondMember{30, 52, 484, 45, 482, 59, 365, 66};

        template <bool First, bool Second>
        int KindP(const StatLookup& set)
        {
            const In s{set};
            const Member& m = Second ? kSecondMember : kFirstMember;
            // 711 empties this kind alone; KindB then takes over what the conversions leave of the
            // physical member.
            if (s(1229) != 0 || s(711) != 0)
                return 0;
            int g = Add(s(25), PerItem(s), CondSum(s));
            if (First)
                g = Add(g, Attack(s));
            // 1134 to 1137 are the shares that KindB, KindA, KindC and KindD take from the
            // physical member, so just the remainder is counted here.
            return RoundPositive(F(s(m.physical)) * Remaining(Add(s(1134), s(1135), s(1136), s(1137))) * Increase(g) *
                                 Increase(s(649)) * Global(s, First));
        }

        template <bool First, bool Second>
        int KindA(const StatLookup& set)
        {
            const In s{set};
            const Member& m = Second ? kSecondMember : kFirstMember;
            if (s(1229) != 0)
                return 0;
            int g = Add(s(25), s(494), s(50), CondSum(s));
            if (First)
                g = Add(g, Attack(s), s(415));
            // The factors that apply to both parts are gathered once. 649 stays out because it
            // belongs just to the part that comes from the physical member.
            const float own = Increase(s(650)) * Increase(s(652)) * Global(s, First);
            // 456 enlarges the converted share without reducing what KindP keeps, since KindP
            // subtracts 1135 alone. Remaining(1138) leaves out the portion that KindB picks up.
            const float converted = Increase(Add(g, PerItem(s))) *
                                    (F(s(m.physical)) * Fraction(Add(s(1135), s(456))) * Remaining(s(1138))) * Increase(s(649)) * own;
            // The kind's own amount takes neither PerItem nor 649. With 51 = 20, 483 = 3 and stat
            // 6 = 10 it starts from 50.
            const float base = Increase(g) * (F(Add(s(m.a51), Mul(s(m.a483), s(6)))) * Remaining(s(1138))) * own;
            return RoundPositive(converted + base);
        }

        template <bool First, bool Second>
        int KindB(const StatLookup& set)
        {
            const In s{set};
            const Member& m = Second ? kSecondMember : kFirstMember;
            if (s(1229) != 0)
                return 0;
            int g = Add(s(25), s(494), s(43), CondSum(s));
            if (First)
                g = Add(g, Attack(s), s(415));
            const float own = Increase(s(650)) * Increase(s(651)) * Global(s, First);
            // With 711 set, this kind receives everything the other three conversions leave: 1135
            // = 30, 1136 = 20 and 1137 = 10 give 40. The Min keeps the share from going below 0
            // when they add up to more than 100.
            const int k = s(711) != 0 ? Sub(100, Min(Add(s(1135), s(1136), s(1137)), 100)) : s(1134);
            const int pi = PerItem(s);
            const float t1 = F(Add(Mul(s(m.b481), s(5)), s(m.b44))) * Increase(g) * own;
            const float t2 = F(s(m.physical)) * Fraction(Add(k, s(455))) * Increase(Add(g, pi)) * Increase(s(649)) * own;
            // The portion of KindA's own amount that 1138 moves here. It keeps KindA's 50 and 652
            // and also gains this kind's 43 and 651, through g and own.
            const float t3 = Increase(Add(g, s(50))) * (F(Add(s(m.a51), Mul(s(m.a483), s(6)))) * Fraction(s(1138))) *
                             Increase(s(652)) * own;
            // Two conversions in a row: from the physical member by 1135 and 456, then by 1138.
            // The modifiers of each stage stay attached, so PerItem, 649, 50 and 652 all apply.
            const float t4 = Increase(Add(g, pi, s(50))) * (F(s(m.physical)) * Fraction(Add(s(1135), s(456))) * Fraction(s(1138))) *
                             Increase(s(652)) * Increase(s(649)) * own;
            // The four parts are added as floats and rounded once, so small parts are not lost one
            // by one.
            return RoundPositive(t1 + t2 + t3 + t4);
        }

        template <bool First, bool Second>
        int KindC(const StatLookup& set)
        {
            const In s{set};
            const Member& m = Second ? kSecondMember : kFirstMember;
            if (s(1229) != 0)
                return 0;
            int g = Add(s(25), s(494), s(57), CondSum(s));
            if (First)
                g = Add(g, Attack(s), s(415));
            const float own = Increase(s(650)) * Increase(s(653)) * Global(s, First);
            // The share by 1136 starts from the physical member and therefore takes PerItem and
            // 649, which the kind's own part below does not.
            const float t1 = Increase(Add(g, PerItem(s))) * (F(s(m.physical)) * Fraction(Add(s(1136), s(457)))) * Increase(s(649)) * own;
            // With 364 = 2, stat 7 = 15 and 58 = 8 the starting amount is 38.
            const float t2 = Increase(g) * F(Add(Mul(s(m.c364), s(7)), s(m.c58))) * own;
            return RoundPositive(t1 + t2);
        }

        template <bool First, bool Second>
        int KindD(const StatLookup& set)
        {
            const In s{set};
            const Member& m = Second ? kSecondMember : kFirstMember;
            if (s(1229) != 0)
                return 0;
            // Unlike KindA, KindB and KindC, this kind uses neither 494 nor 415, and its own
            // factor leaves out 650.
            int g = Add(s(25), s(64), CondSum(s));
            if (First)
                g = Add(g, Attack(s));
            const float own = Increase(s(654)) * Global(s, First);
            const float t1 = F(s(m.d65)) * Increase(g) * own;
            const float t2 = Increase(g) * (F(s(m.physical)) * Fraction(s(1137))) * Increase(s(649)) * own;
            return RoundPositive(t1 + t2);
        }

        int Total688(const StatLookup& set)
        {
            const In s{set};
            // Adds the First forms of the five kinds for the first member. Each was rounded on its
            // own, so this is an exact sum of whole numbers; Total689 does the same for the second
            // member.
            return Add(s(264), s(261), s(260), s(258), s(256));
        }
        int Total689(const StatLookup& set)
        {
            const In s{set};
            return Add(s(265), s(263), s(262), s(259), s(257));
        }

        // --- Class family -----------------------------------------------------------------------

        template <int ClassStat, int X, int Y, int Physical, int Added, bool First>
        int ClassDamage(const StatLookup& set)
        {
            const In s{set};
            if (s(1229) != 0 || s(711) != 0 || s(1187) != 0)
                return 0;
            const int cls = ClassOf(s(ClassStat));
            // True for classes that are not melee, and for melee classes while 507 is set. It
            // chooses between two sets of modifiers below.
            const bool free = !kIsMeleeClass[cls] || s(507) != 0;
            // CondSum cannot be used here, because it ties 506 to 507 alone, while here a class
            // that is not melee also gets 506.
            const int g = Add(s(25), PerItem(s), Cond(s, 631, 632), Cond(s, 594, 596), Cond(s, 593, 595), free ? s(506) : 0);
            const float lr = Remaining(Add(s(1134), s(1135), s(1136), s(1137)));
            // X is an index whose value is the ClassSum result, and it raises just the part from
            // Y. The Physical and Added amounts get g alone: 29 = 40 and 31 = 10 enter as 50.
            const float base = F(Add(s(Physical), s(Added))) * lr * Increase(g) + F(s(Y)) * lr * Increase(Add(s(X), g, s(804)));
            // Each conditional falls back to 1, so a modifier that does not apply leaves the
            // product unchanged. 883 counts just when the class is not free and 594 is set.
            const float factor =
                (free ? 1.0f : Increase(s(648)) * Increase(s(655))) * (s(631) != 0 ? Increase(s(657)) : 1.0f) *
                (free ? Increase(s(660)) * Increase(s(803)) * Increase(s(868)) : (s(594) != 0 ? Fraction(Add(s(883), 100)) : 1.0f)) *
                (cls == 14 ? Increase(s(1086)) : 1.0f) * (kIsWeaponClass[cls] ? Increase(s(1108)) : 1.0f) *
                (free ? Increase(s(1160)) * Increase(s(1161)) * Increase(s(1162)) : 1.0f) * Increase(s(647)) * Increase(s(649)) *
                Increase(s(658)) * Increase(s(661)) * Increase(s(669)) * Increase(s(808)) * Remaining(s(887)) * Increase(s(915)) *
                Increase(s(918)) * Increase(s(926)) * Increase(s(1159)) * Increase(s(1225));
            // 1117 is a flat reduction taken after all multipliers and rounding, and the Max stops
            // it at zero: 12 less 20 gives 0, not -8.
            if (First)
                return Max(Sub(Round(factor * base), s(1117)), 0);
            return RoundPositive(factor * base);
        }

        // --- Inputs ----------------------------------------------------------------------------

        constexpr int kIn243[] = {4, 499, 1114, 1110, 765, 20, 3, 417, 247, 22, 1092};
        // 243 is listed, but not the stats behind it: they reach 1096 through the entry of 243. A
        // stat that is read but not listed would leave the output out of its dependants.
        constexpr int kIn1096[] = {499, 1097, 243};
        constexpr int kIn245[] = {499, 243, 593, 876, 21};
        constexpr int kIn1099[] = {499, 1096, 593, 876, 21};
        constexpr int kIn970[] = {969, 499, 243};
        constexpr int kIn1100[] = {969, 499, 1096};
        constexpr int kIn246[] = {182, 6, 594, 810, 593, 795, 719, 745, 181, 1125};
        constexpr int kIn247[] = {3, 4};
        constexpr int kIn248[] = {714, 375, 1, 124, 584, 125, 378, 668, 1224};
        constexpr int kIn379[] = {124, 375, 1, 584, 125, 668};
        constexpr int kIn1240[] = {714, 379};
        constexpr int kIn249[] = {716, 129, 1, 376, 128, 587, 715, 708, 135, 768, 504, 497, 24, 248, 575, 134};
        constexpr int kIn250[] = {708, 715, 135, 587, 134, 1240, 575, 504, 24, 497, 747, 768};
        constexpr int kIn251[] = {1116, 1030, 573, 1038, 1226, 248, 593, 772, 127, 5, 459, 126};
        constexpr int kIn252[] = {1031, 574, 1039, 132, 249, 133, 7, 130, 495, 131};
        constexpr int kIn253[] = {139, 250, 138, 1040};
        constexpr int kIn1082[] = {1080, 1226, 1116, 250, 593, 772, 127, 5, 459, 126, 1040};
        constexpr int kIn662[] = {816, 815, 335};
        constexpr int kIn663[] = {817, 815, 335};
        constexpr int kIn664[] = {838, 837, 336};
        constexpr int kIn665[] = {839, 837, 336};
        // The class decides at run time which entry of kClassStat is read, so the candidates 35 to
        // 42 are all listed.
        constexpr int kIn254[] = {3, 35, 36, 37, 38, 39, 40, 41, 42, 342, 347, 505, 507, 498, 247, 346, 434, 7};
        constexpr int kIn255[] = {4, 35, 36, 37, 38, 39, 40, 41, 42, 342, 347, 505, 507, 498, 247, 346, 434, 7};

#define KESTRUNE_COND_INPUTS 507, 506, 593, 595, 594, 596, 631, 632
// Covers the second form of Global together with the factors in Gated, and must change along with
// them.
#define KESTRUNE_GLOBAL2_INPUTS 647, 661, 669, 915, 918, 926, 1159, 1225, 657, 660, 803, 868, 1160, 1161, 1162
#define KESTRUNE_GLOBAL1_INPUTS KESTRUNE_GLOBAL2_INPUTS, 659, 769, 909
#define KESTRUNE_ATTACK_INPUTS 26, 433, 7, 892
        constexpr int kIn264[] = {1229, 711, 25, 373, 6, 27, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 29, 1134, 1135, 1136, 1137, 649, KESTRUNE_GLOBAL1_INPUTS};
        constexpr int kIn265[] = {1229, 711, 25, 373, 6, 27, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 30, 1134, 1135, 1136, 1137, 649, KESTRUNE_GLOBAL1_INPUTS};
        constexpr int kIn258[] = {1229, 25, 494, 43, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 415, 650, 651, KESTRUNE_GLOBAL1_INPUTS, 711, 1134, 1135, 1136, 1137,
                                  481, 5, 44, 29, 455, 373, 6, 27, 649, 50, 51, 483, 1138, 652, 456};
        constexpr int kIn259[] = {1229, 25, 494, 43, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 415, 650, 651, KESTRUNE_GLOBAL1_INPUTS, 711, 1134, 1135, 1136, 1137,
                                  482, 5, 45, 30, 455, 373, 6, 27, 649, 50, 52, 484, 1138, 652, 456};
        constexpr int kIn256[] = {1229, 25, 494, 50, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 415, 650, 652, KESTRUNE_GLOBAL1_INPUTS, 373, 6, 27, 29, 1135, 456, 1138, 649, 51, 483};
        constexpr int kIn257[] = {1229, 25, 494, 50, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 415, 650, 652, KESTRUNE_GLOBAL1_INPUTS, 373, 6, 27, 30, 1135, 456, 1138, 649, 52, 484};
        // Stat 7 comes in twice, through the attack macro and as the multiplier of 364. Register
        // keeps repeats, so 260 appears twice among its dependants.
        constexpr int kIn260[] = {1229, 25, 494, 57, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 415, 650, 653, KESTRUNE_GLOBAL1_INPUTS, 373, 6, 27, 29, 1136, 457, 649, 364, 7, 58};
        constexpr int kIn262[] = {1229, 25, 494, 57, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 415, 650, 653, KESTRUNE_GLOBAL1_INPUTS, 373, 6, 27, 30, 1136, 457, 649, 365, 7, 59};
        constexpr int kIn261[] = {1229, 25, 64, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 654, KESTRUNE_GLOBAL1_INPUTS, 65, 29, 1137, 649, 6, 27, 373, 458};
        constexpr int kIn263[] = {1229, 25, 64, KESTRUNE_COND_INPUTS, KESTRUNE_ATTACK_INPUTS, 654, KESTRUNE_GLOBAL1_INPUTS, 66, 30, 1137, 649, 6, 27, 373, 458};
        constexpr int kIn688[] = {264, 261, 260, 258, 256};
        constexpr int kIn689[] = {265, 263, 262, 259, 257};
        // From here on the lists serve the forms with First false, so the attack stats, 415 and
        // the three extra global factors are absent.
        constexpr int kIn721[] = {1229, 711, 25, 373, 6, 27, KESTRUNE_COND_INPUTS, 29, 1134, 1135, 1136, 1137, 649, KESTRUNE_GLOBAL2_INPUTS};
        constexpr int kIn722[] = {1229, 711, 25, 373, 6, 27, KESTRUNE_COND_INPUTS, 30, 1134, 1135, 1136, 1137, 649, KESTRUNE_GLOBAL2_INPUTS};
        constexpr int kIn725[] = {1229, 25, 494, 43, KESTRUNE_COND_INPUTS, 650, 651, KESTRUNE_GLOBAL2_INPUTS, 711, 1134, 1135, 1136, 1137,
                                  481, 5, 44, 29, 455, 373, 6, 27, 649, 50, 51, 483, 1138, 652, 456};
        constexpr int kIn726[] = {1229, 25, 494, 43, KESTRUNE_COND_INPUTS, 650, 651, KESTRUNE_GLOBAL2_INPUTS, 711, 1134, 1135, 1136, 1137,
                                  482, 5, 45, 30, 455, 373, 6, 27, 649, 50, 52, 484, 1138, 652, 456};
        constexpr int kIn723[] = {1229, 25, 494, 50, KESTRUNE_COND_INPUTS, 650, 652, KESTRUNE_GLOBAL2_INPUTS, 373, 6, 27, 29, 1135, 456, 1138, 649, 51, 483};
        constexpr int kIn724[] = {1229, 25, 494, 50, KESTRUNE_COND_INPUTS, 650, 652, KESTRUNE_GLOBAL2_INPUTS, 373, 6, 27, 30, 1135, 456, 1138, 649, 52, 484};
        constexpr int kIn727[] = {1229, 25, 494, 57, KESTRUNE_COND_INPUTS, 650, 653, KESTRUNE_GLOBAL2_INPUTS, 373, 6, 27, 29, 1136, 457, 649, 364, 7, 58};
        constexpr int kIn728[] = {1229, 25, 494, 57, KESTRUNE_COND_INPUTS, 650, 653, KESTRUNE_GLOBAL2_INPUTS, 373, 6, 27, 30, 1136, 457, 649, 365, 7, 59};
        constexpr int kIn729[] = {1229, 25, 64, KESTRUNE_COND_INPUTS, 654, KESTRUNE_GLOBAL2_INPUTS, 65, 29, 1137, 649, 6, 27, 373, 458};
        constexpr int kIn730[] = {1229, 25, 64, KESTRUNE_COND_INPUTS, 654, KESTRUNE_GLOBAL2_INPUTS, 66, 30, 1137, 649, 6, 27, 373, 458};
#define KESTRUNE_CLASS_FAMILY_INPUTS                                                                                      \
    1229, 711, 1187, 507, 25, 373, 6, 27, 631, 632, 594, 596, 593, 595, 506, 1134, 1135, 1136, 1137, 804, 648, 655, 657, \
        660, 803, 868, 883, 1086, 1108, 1160, 1161, 1162, 647, 649, 658, 661, 669, 808, 887, 915, 918, 926, 1159, 1225
        constexpr int kIn282[] = {3, 254, 662, 29, 31, 1117, KESTRUNE_CLASS_FAMILY_INPUTS};
        constexpr int kIn283[] = {3, 254, 663, 30, 32, 1117, KESTRUNE_CLASS_FAMILY_INPUTS};
        // 1117 is missing because ClassDamage subtracts it just when First is true, as for 282 and
        // 283.
        constexpr int kIn284[] = {4, 255, 664, 29, 31, KESTRUNE_CLASS_FAMILY_INPUTS};
        constexpr int kIn285[] = {4, 255, 665, 30, 32, KESTRUNE_CLASS_FAMILY_INPUTS};
#undef KESTRUNE_COND_INPUTS
#undef KESTRUNE_GLOBAL1_INPUTS
#undef KESTRUNE_GLOBAL2_INPUTS
#undef KESTRUNE_ATTACK_INPUTS
#undef KESTRUNE_CLASS_FAMILY_INPUTS

        // Each row must pair a function with the list that matches its template arguments. Row
        // order is also registration order: a change in 29 reaches 264 before 282.
        constexpr CalculatedStatDefinition kDefinitions[] = {
            {243, Capped243, kIn243},
            {1096, Capped1096, kIn1096},
            {245, CappedFraction<243>, kIn245},
            {1099, CappedFraction<1096>, kIn1099},
            {970, GatedMin<243>, kIn970},
            {1100, GatedMin<1096>, kIn1100},
            {246, Percentage246, kIn246},
            {247, PairFlag247, kIn247},
            {248, Pool248, kIn248},
            {379, Pool379, kIn379},
            {1240, Pool1240, kIn1240},
            {249, Pool249, kIn249},
            {250, Regeneration250, kIn250},
            {251, Regeneration251, kIn251},
            {252, Regeneration252, kIn252},
            {253, Regeneration253, kIn253},
            {1082, Regeneration1082, kIn1082},
            {662, Scaled<816, 815, 335>, kIn662},
            {663, Scaled<817, 815, 335>, kIn663},
            {664, Scaled<838, 837, 336>, kIn664},
            {665, Scaled<839, 837, 336>, kIn665},
            {254, ClassSum<3>, kIn254},
            {255, ClassSum<4>, kIn255},
            {264, KindP<true, false>, kIn264},
            {265, KindP<true, true>, kIn265},
            {258, KindB<true, false>, kIn258},
            {259, KindB<true, true>, kIn259},
            {256, KindA<true, false>, kIn256},
            {257, KindA<true, true>, kIn257},
            {260, KindC<true, false>, kIn260},
            {262, KindC<true, true>, kIn262},
            {261, KindD<true, false>, kIn261},
            {263, KindD<true, true>, kIn263},
            {688, Total688, kIn688},
            {689, Total689, kIn689},
            {721, KindP<false, false>, kIn721},
            {722, KindP<false, true>, kIn722},
            {725, KindB<false, false>, kIn725},
            {726, KindB<false, true>, kIn726},
            {723, KindA<false, false>, kIn723},
            {724, KindA<false, true>, kIn724},
            {727, KindC<false, false>, kIn727},
            {728, KindC<false, true>, kIn728},
            {729, KindD<false, false>, kIn729},
            {730, KindD<false, true>, kIn730},
            {282, ClassDamage<3, 254, 662, 29, 31, true>, kIn282},
            {283, ClassDamage<3, 254, 663, 30, 32, true>, kIn283},
            {284, ClassDamage<4, 255, 664, 29, 31, false>, kIn284},
            {285, ClassDamage<4, 255, 665, 30, 32, false>, kIn285},
        };
    }

    // The span views a constant array with static storage, so it stays valid for the whole run.
    std::span<const CalculatedStatDefinition> BaseFormulaDefinitions() { return kDefinitions; }
}

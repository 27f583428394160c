// Per-hand values that depend on the weapon class, chances with a floor and a cap, capped sums,
// totals by level and plain sums.

#include "stats/calculated_stats.h"
#include "stats/formula_support.h"

namespace Stats
{
    namespace
    {
        using namespace Formula;

        // Per-class input tables: the stat each class reads, 0 for none.
        constexpr int kClassInputs290[16] = {628, 628, 628, 675, 675, 675, 0, 627, 627, 629, 97, 0, 0, 0, 0, 0};
        // The position is the weapon class: class 6 reads stat 114, class 9 reads 112 and class 11
        // reads 113. Stat293 asks only whether the value read is nonzero, not how large it is.
        constexpr int kClassInputs293[16] = {0, 0, 0, 0, 0, 0, 114, 0, 0, 112, 0, 113, 0, 0, 0, 0};
        constexpr int kClassInputs473[16] = {0, 0, 0, 0, 0, 0, 477, 0, 0, 476, 0, 475, 0, 0, 0, 0};
        // Stat295 reads this table and the next one with the same class: the value found here goes
        // into Increase, the other into the flat base. Class 7, for example, takes stat 87 here
        // and stat 512 there. The ids must also stand in kIn295 and kIn296.
        constexpr int kClassInputs295A[16] = {93, 93, 93, 91, 91, 91, 94, 87, 87, 92, 90, 88, 89, 0, 0, 0};
        constexpr int kClassInputs295B[16] = {509, 509, 509, 515, 515, 515, 516, 512, 512, 510, 511, 514, 513, 0, 0, 0};
        constexpr int kClassInputs297[16] = {81, 81, 81, 79, 79, 79, 82, 75, 75, 80, 78, 76, 77, 0, 0, 0};

        // The class indexes the array with no range check, so it must be 0 to 15; the formulas
        // pass their class stat through ClassOf first. For a class marked 0 the result is 0 and no
        // stat is read.
        int Table(In s, const int (&table)[16], int cls) { return table[cls] != 0 ? s(table[cls]) : 0; }
        bool TwoM(int k) { return kIsTwoHandedClass[k] && kIsMeleeClass[k]; }
        bool OneM(int k) { return kIsOneHandedClass[k] && kIsMeleeClass[k]; }
        // A fifth of x, rounded to a whole number: 50 gives 10. Stat287 and Stat244 add this share
        // of stat 590 to the sums they pass to Increase.
        int H(int x) { return Round(static_cast<float>(x) * 0.2f); }
        // Holds a chance between 500 and 9500: 320 becomes 500 and 9800 becomes 9500. Results of
        // exactly 0 or 10000 have to be returned before this call, as it would move them.
        int ChanceClamp(int value) { return value < 500 ? 500 : value > 9500 ? 9500 : value; }


        int Stat286(const StatLookup& set)
        {
            const In s{set};
            return Add(Mul(s(226), s(6)), s(225));
        }
        // Stat 709 decides where this amount goes: when it is nonzero the result here is 0 and
        // Stat244 adds a similar term to its own value. The two tests have to stay opposite, or
        // the amount would count twice or not at all.
        int Stat287(const StatLookup& set)
        {
            const In s{set};
            if (s(709) != 0)
                return 0;
            const int b = Add(Mul(s(123), s(6)), s(1103), s(121), H(s(590)));
            // One is taken off stat 1, so at 1 the product adds nothing and at 10 it counts nine
            // times. The parts are added one by one in single precision, and regrouping them can
            // change the rounded result.
            float bracket = Plain(s(582)) * static_cast<float>(Sub(s(1), 1));
            bracket = bracket + static_cast<float>(s(120));
            bracket = bracket + static_cast<float>(If(s(593) != 0, s(771)));
            bracket = bracket + static_cast<float>(If(s(594) != 0, s(1172)));
            // The sum b scales both parts, while stats 24 and 501 raise only the part from stat
            // 502. The parts are joined before the one rounding, so no fraction is lost between
            // them.
            return Round(bracket * Increase(b) + static_cast<float>(s(502)) * Increase(Add(s(24), b, s(501))));
        }
        // ClassStat is 3 or 4, one for each hand. The class is compared as read, without ClassOf,
        // because it indexes no array here; classes 0, 1 and 2 pass the test.
        template <int ClassStat>
        int Stat288(const StatLookup& set)
        {
            const In s{set};
            const int k = s(ClassStat);
            return k >= 0 && k <= 2 ? s(227) : 0;
        }
        // Stat 338 is the variant that includes stat 337, and stat 1178 is the same sum without
        // it. Stat620 later reads both results as percentages, for stats 622 and 731.
        template <bool WithOwn>
        int Stat338(const StatLookup& set)
        {
            const In s{set};
            return Add(If(s(3) == 11, s(1177)), WithOwn ? s(337) : 0, s(96));
        }
        // Works as a whole percentage: 100 is added to the sum, the total is scaled, and the 100
        // comes off again. With 10 from stat 96, a b of 20 and a factor of 1.5, 130 * 1.5 - 100
        // gives 95. Stats 620 and 621 are built on the result.
        template <int ClassStat, int Percent, bool MainHand>
        int Stat290(const StatLookup& set)
        {
            const In s{set};
            const int k = ClassOf(s(ClassStat));
            // A class that is neither two-handed melee nor one-handed melee gets 0 from the middle
            // term. Class 11 adds stat 1177 in the main-hand variant only, which is why kIn291
            // does not list it.
            const int b = Add(Table(s, kClassInputs290, k), TwoM(k) ? s(637) : OneM(k) ? s(635) : 0, If(s(247) != 0, s(674)),
                              MainHand && k == 11 ? s(1177) : 0);
            // Product and difference in double precision, rounded to single before rounding.
            const double value = static_cast<double>(Add(s(96), b, 100)) * static_cast<double>(Increase(s(Percent))) - 100.0;
            return Round(static_cast<float>(value));
        }
        int Stat292(const StatLookup& set)
        {
            const In s{set};
            return Add(Mul(s(99), s(5)), s(98));
        }
        // A yes or no value: one source is enough, and several together still give 1. Stat 738
        // counts only while the class is a melee one, whereas stat 111 and the hand's own Flag
        // count with any class.
        template <int ClassStat, int Flag>
        int Stat293(const StatLookup& set)
        {
            const In s{set};
            const int k = ClassOf(s(ClassStat));
            return s(111) != 0 || Table(s, kClassInputs293, k) != 0 || s(Flag) != 0 || (s(738) != 0 && kIsMeleeClass[k]) ? 1 : 0;
        }
        template <int ClassStat>
        int Stat473(const StatLookup& set)
        {
            const In s{set};
            return s(469) != 0 || Table(s, kClassInputs473, ClassOf(s(ClassStat))) != 0 ? 1 : 0;
        }
        // The flat base is multiplied by two separate factors, the shared sum inc and the hand's
        // own Percent, so they compound: factors of 1.5 and 1.2 give 1.8, where one added sum
        // would give 1.7.
        template <int ClassStat, int Flat, int Percent>
        int Stat295(const StatLookup& set)
        {
            const In s{set};
            const int k = ClassOf(s(ClassStat));
            const int inc = Add(If(OneM(k), s(349)), s(85), If(TwoM(k), s(345)), Table(s, kClassInputs295A, k), If(s(247) != 0, s(86)));
            // Stat 590 counts here as a flat amount, at twice its value, unlike the fifth that
            // Stat287 and Stat244 use. Stat 581 counts once for each point of stat 1 above the
            // first: a value of 3 with stat 1 at 10 adds 27.
            const float base = static_cast<float>(Add(Table(s, kClassInputs295B, k), Mul(s(581), Sub(s(1), 1)), s(Flat), s(84))) +
                               static_cast<float>(s(590)) * 2.0f;
            return Round((base * Increase(inc)) * Increase(s(Percent)));
        }
        template <int ClassStat, int Percent>
        int Stat297(const StatLookup& set)
        {
            const In s{set};
            const int k = ClassOf(s(ClassStat));
            // The closing 100 makes the sum a whole percentage for the factors below, which take
            // it off again at the end. Stats 73, 74, 344 and 348 each depend on a condition; stat
            // 71 and the product with stat 6 do not.
            const int sum = Add(If(OneM(k), s(348)), Mul(s(372), s(6)), If(TwoM(k), s(344)), If(s(594) != 0, s(600)), If(s(593) != 0, s(599)),
                                Table(s, kClassInputs297, k), If(s(247) != 0, s(74)), If(kIsMeleeClass[k], s(73)), s(71), 100);
            // The factors compound. A sum of 120 with factors of 1.5, 1 and 1 gives 180, so 80 is
            // returned. Stat 1007 takes part only while stat 247 is nonzero, the same condition
            // that lets stat 74 into the sum.
            return Round(((static_cast<float>(sum) * Increase(s(Percent))) * Increase(s(887))) * (s(247) != 0 ? Increase(s(1007)) : 1.0f) -
                         100.0f);
        }
        // Because 100 is inside the product, stat 1242 has an effect even when the other inputs
        // are all 0: a factor of 1.5 then gives 100 * 1.5 - 100, which is 50.
        int Stat299(const StatLookup& set)
        {
            const In s{set};
            const int sum = Add(If(s(594) != 0, s(598)), Mul(s(508), s(6)), Mul(s(221), s(7)), If(s(593) != 0, s(597)), s(888), s(220), 100);
            return Round(static_cast<float>(sum) * Increase(s(1242)) - 100.0f);
        }
        // Classes 3, 4 and 5 add stat 110. The class is only compared, so it is used as read.
        template <int ClassStat, int Own>
        int Stat307(const StatLookup& set)
        {
            const In s{set};
            const int k = s(ClassStat);
            return Add(If(k >= 3 && k <= 5, s(110)), s(Own), s(109));
        }
        template <int ClassStat, int Own>
        int Stat309(const StatLookup& set)
        {
            const In s{set};
            return Add(If(s(ClassStat) == 12, s(104)), s(Own), s(102));
        }
        // The sum is limited by stat 146, which is itself computed in the table below: a sum of 90
        // under a limit of 75 gives 75.
        int Stat313(const StatLookup& set)
        {
            const In s{set};
            // A nonzero stat 761 sets the limit to 0, not the sum. A positive sum then gives 0,
            // but a negative one stays negative.
            const int a = s(761) != 0 ? 0 : s(146);
            return Min(a, Add(If(s(593) != 0, s(792)), s(317), s(147)));
        }
        // Serves stats 314 and 315, whose limits, stats 144 and 148, are sums computed in the
        // table below. Unlike Stat313, it has no switch that takes the limit to 0.
        template <int Own, int Cap>
        int Stat314(const StatLookup& set)
        {
            const In s{set};
            return Min(Add(If(s(593) != 0, s(792)), s(317), s(Own)), s(Cap));
        }
        // Either switch gives exactly 100 and skips the limit in stat 150, even when that limit is
        // lower.
        int Stat316(const StatLookup& set)
        {
            const In s{set};
            return s(713) != 0 || s(714) != 0 ? 100 : Min(s(151), s(150));
        }
        // Stats 313, 314 and 315 all add this result, so a change here moves the three of them.
        // The class test reads stat 4, not stat 3.
        int Stat317(const StatLookup& set)
        {
            const In s{set};
            return Add(If(s(4) == 13, s(416)), Mul(s(143), s(5)), s(142));
        }
        // Stats 244 and 1095 share this body. They differ in the stat read as Flat, 1103 or 1098,
        // and in the last factor from stat 1158, which only stat 244 applies.
        template <int Flat, bool WithFinalFactor>
        int Stat244(const StatLookup& set)
        {
            const In s{set};
            if (s(707) != 0)
                return 0;
            const int c = Add(s(Flat), s(118));
            float extra = 0.0f;
            // The counterpart of the early return in Stat287: with stat 709 nonzero the amount
            // left out there is added here. It is not an exact copy, since stats 594 and 1172 have
            // no part in it and stats 118 and 500 raise it.
            if (s(709) != 0)
            {
                float r = Plain(s(582)) * static_cast<float>(Sub(s(1), 1));
                r = r + static_cast<float>(s(120));
                r = r + static_cast<float>(If(s(593) != 0, s(771)));
                // Matches the sum b of Stat287 but for stat 1103, which reaches stat 244 through
                // Flat in c. Adding it here as well would count it twice.
                const int u = Add(Mul(s(123), s(6)), s(121), H(s(590)));
                // Both products and their sum are taken in double precision and narrowed once,
                // while the rest of the formula stays in single precision. Changing either can
                // shift a result that lies near a rounding edge.
                extra = static_cast<float>(static_cast<double>(s(502)) * static_cast<double>(Increase(Add(u, s(501), s(500), s(24), c))) +
                                           static_cast<double>(Increase(Add(u, c))) * static_cast<double>(r));
            }
            float x = static_cast<float>(s(503)) * Increase(Add(c, s(500), s(24))) + static_cast<float>(s(117)) * Increase(c);
            x = x + extra;
            return WithFinalFactor ? Round(x * Increase(s(1158))) : Round(x);
        }
        // The two-handed melee part is separate from the choice by class, so both can add to the
        // result. That choice takes one stat at most: 341 for class 11 or 351 for class 9.
        int Stat207(const StatLookup& set)
        {
            const In s{set};
            const int k = ClassOf(s(3));
            return Add(If(TwoM(k), s(343)), s(3) == 11 ? s(341) : s(3) == 9 ? s(351) : 0, s(350));
        }
        int Stat367(const StatLookup& set)
        {
            const In s{set};
            return Round(static_cast<float>(s(366)) * Increase(s(219)));
        }
        // Extends Stat367 with a flat part and a percentage part that grow with stat 5. With stats
        // 5 and 169 at 0 the two formulas give the same value.
        int Stat368(const StatLookup& set)
        {
            const In s{set};
            return Round(static_cast<float>(Add(s(366), Mul(s(720), s(5)))) * Increase(Add(s(169), Mul(s(369), s(5)), s(219))));
        }
        int Stat216(const StatLookup& set)
        {
            const In s{set};
            return Add(Mul(s(432), s(7)), s(442));
        }
        template <int Value>
        int IfSet443(const StatLookup& set)
        {
            const In s{set};
            return If(s(443) != 0, s(Value));
        }
        int Stat453(const StatLookup& set)
        {
            const In s{set};
            return Add(If(s(593) != 0, s(985)), Mul(s(454), s(5)), s(1062));
        }
        // The last two terms are added to each other before the product joins them. In single
        // precision that grouping is part of the result, so the inner brackets matter.
        int Stat359(const StatLookup& set)
        {
            const In s{set};
            return Round(static_cast<float>(Mul(s(523), s(521))) + (static_cast<float>(s(248)) * Pc(s(460)) + static_cast<float>(s(461))));
        }
        template <int ClassStat>
        int Stat519(const StatLookup& set)
        {
            const In s{set};
            return s(95) != 0 && s(ClassStat) == 10 ? 1 : 0;
        }
        // The order of the early returns sets the rule: stat 710 gives 0 whatever else is set, a
        // pair of 0 or less gives 0 even when stat 357 is set, and only after that does stat 357
        // give 10000, above the usual cap.
        template <int ClassStat, int Flat, int Percent, bool MainHand>
        int Stat561(const StatLookup& set)
        {
            const In s{set};
            if (s(710) != 0)
                return 0;
            const int pair = Add(s(Flat), s(580));
            if (pair <= 0)
                return 0;
            if (s(357) != 0)
                return 10000;
            const int k = ClassOf(s(ClassStat));
            // Starts from 100, unlike the sums passed to Increase, which leave it out. With stat
            // 567 at 2, stat 7 at 15 and stat 566 at 20, d is 30 + 20 + 100, or 150, before the
            // class parts.
            int d = Add(Mul(s(567), s(7)), s(566), 100);
            d = Add(d, k == 10 ? s(570) : k == 9 ? s(571) : k == 12 ? s(572) : MainHand && k == 11 ? s(1176) : 0);
            d = Add(d, OneM(k) ? s(626) : TwoM(k) ? s(636) : 0, If(s(247) != 0, s(673)));
            const float v = static_cast<float>(pair) * Pc(d);
            // Stat 750 applies to a class that is not melee without further conditions; a melee
            // class needs stat 507 to be nonzero as well.
            const float h = !kIsMeleeClass[k] || s(507) != 0 ? Increase(s(750)) : 1.0f;
            // Clamping comes after all the factors, so none of them can carry the chance past its
            // limits. A small positive pair therefore still yields at least 500.
            return ChanceClamp(Round((Increase(s(Percent)) * h) * v));
        }
        // Follows the order of Stat561, but reads stat 3 only to test for class 11 and has no
        // Percent factor of its own. Stat 563 includes stat 568; stat 732 is the same without it.
        template <bool With568>
        int Stat563(const StatLookup& set)
        {
            const In s{set};
            if (s(710) != 0)
                return 0;
            const int pair = Add(s(580), s(565));
            if (pair <= 0)
                return 0;
            if (s(357) != 0)
                return 10000;
            const int d = Add(s(566), Mul(s(567), s(7)), If(s(3) == 11, s(1176)), With568 ? s(568) : 0, 100);
            // Stat 507 alone decides here; there is no test for a melee class as in Stat561.
            const float h = s(507) != 0 ? Increase(s(750)) : 1.0f;
            return ChanceClamp(Round(h * (static_cast<float>(Add(s(565), s(580))) * Pc(d))));
        }
        // Grows by PerLevel for each level above the first: at level 10 with 2 per level and 14
        // from the other three stats, the result is 9 * 2 + 14, or 32. The variant for stat 590
        // feeds Stat287, Stat244 and Stat295.
        template <int PerLevel, int A, int B>
        int Stat584(const StatLookup& set)
        {
            const In s{set};
            return Add(Mul(Sub(s(1), 1), s(PerLevel)), s(618), s(A), s(B));
        }
        // The percentage is the result of another formula in this file, stat 290, 291, 338 or
        // 1178. However low it goes, the value returned does not fall below 100.
        template <int Percent>
        int Stat620(const StatLookup& set)
        {
            const In s{set};
            return Max(Round(static_cast<float>(s(619)) * Increase(s(Percent))), 100);
        }

        // Each of these lists names the stats its formula reads, including those behind a
        // condition or in a class table. A stat added to a formula has to be added to its list
        // too, once for each hand where there are two.
        constexpr int kIn287[] = {709, 123, 6, 1103, 121, 590, 582, 1, 120, 593, 771, 594, 1172, 502, 24, 501};
        constexpr int kIn288[] = {3, 227};
        constexpr int kIn289[] = {4, 227};
        constexpr int kIn338[] = {3, 1177, 337, 96};
        constexpr int kIn1178[] = {3, 1177, 96};
        constexpr int kIn290[] = {3, 628, 675, 627, 629, 97, 637, 635, 247, 674, 1177, 96, 830};
        constexpr int kIn291[] = {4, 628, 675, 627, 629, 97, 637, 635, 247, 674, 96, 852};
        constexpr int kIn293[] = {111, 3, 114, 112, 113, 829, 738};
        constexpr int kIn294[] = {111, 4, 114, 112, 113, 851, 738};
        constexpr int kIn473[] = {469, 3, 477, 476, 475};
        constexpr int kIn474[] = {469, 4, 477, 476, 475};
        constexpr int kIn295[] = {3, 349, 85, 345, 93, 91, 94, 87, 92, 90, 88, 89, 247, 86, 509, 515, 516, 512, 510, 511, 514, 513,
                                  581, 1, 833, 84, 590, 834};
        constexpr int kIn296[] = {4, 349, 85, 345, 93, 91, 94, 87, 92, 90, 88, 89, 247, 86, 509, 515, 516, 512, 510, 511, 514, 513,
                                  581, 1, 855, 84, 590, 856};
        constexpr int kIn297[] = {3, 348, 372, 6, 344, 594, 600, 593, 599, 81, 79, 82, 75, 80, 78, 76, 77, 247, 74, 73, 71, 826, 887, 1007};
        constexpr int kIn298[] = {4, 348, 372, 6, 344, 594, 600, 593, 599, 81, 79, 82, 75, 80, 78, 76, 77, 247, 74, 73, 71, 848, 887, 1007};
        constexpr int kIn299[] = {594, 598, 508, 6, 221, 7, 593, 597, 888, 220, 1242};
        constexpr int kIn307[] = {3, 110, 1238, 109};
        constexpr int kIn308[] = {4, 110, 1239, 109};
        constexpr int kIn309[] = {3, 104, 827, 102};
        constexpr int kIn310[] = {4, 104, 849, 102};
        constexpr int kIn313[] = {761, 146, 593, 792, 317, 147};
        constexpr int kIn314[] = {593, 792, 317, 145, 144};
        constexpr int kIn315[] = {593, 792, 317, 149, 148};
        constexpr int kIn316[] = {713, 714, 151, 150};
        constexpr int kIn317[] = {4, 416, 143, 5, 142};
        constexpr int kIn244[] = {707, 1103, 118, 709, 582, 1, 120, 593, 771, 123, 6, 121, 590, 502, 501, 500, 24, 503, 117, 1158};
        constexpr int kIn1095[] = {707, 1098, 118, 709, 582, 1, 120, 593, 771, 123, 6, 121, 590, 502, 501, 500, 24, 503, 117};
        constexpr int kIn207[] = {3, 343, 341, 351, 350};
        constexpr int kIn368[] = {366, 720, 5, 169, 369, 219};
        constexpr int kIn453[] = {593, 985, 454, 5, 1062};
        constexpr int kIn359[] = {523, 521, 248, 460, 461};
        constexpr int kIn519[] = {95, 3};
        constexpr int kIn520[] = {95, 4};
        constexpr int kIn561[] = {710, 831, 580, 357, 3, 567, 7, 566, 570, 571, 572, 1176, 626, 636, 247, 673, 507, 750, 832};
        constexpr int kIn562[] = {710, 853, 580, 357, 4, 567, 7, 566, 570, 571, 572, 626, 636, 247, 673, 507, 750, 854};
        constexpr int kIn563[] = {710, 580, 565, 357, 566, 567, 7, 3, 1176, 568, 507, 750};
        constexpr int kIn732[] = {710, 580, 565, 357, 566, 567, 7, 3, 1176, 507, 750};

        // The template arguments and the input list of a row have to agree: Stat290 with 3 and 830
        // goes with kIn290. Rows are not in order of dependence, as stat 313 stands before stats
        // 146 and 317, which it reads, so the position of a row says nothing about when its value
        // is ready.
        constexpr CalculatedStatDefinition kWeaponClassDefinitions[] = {
            {286, Stat286, kList<226, 6, 225>},
            {287, Stat287, kIn287},
            {288, Stat288<3>, kIn288},
            {289, Stat288<4>, kIn289},
            {338, Stat338<true>, kIn338},
            {1178, Stat338<false>, kIn1178},
            {290, Stat290<3, 830, true>, kIn290},
            {291, Stat290<4, 852, false>, kIn291},
            {292, Stat292, kList<99, 5, 98>},
            {293, Stat293<3, 829>, kIn293},
            {294, Stat293<4, 851>, kIn294},
            {473, Stat473<3>, kIn473},
            {474, Stat473<4>, kIn474},
            {488, Sum<487>, kList<487>},
            {489, Sum<487>, kList<487>},
            {295, Stat295<3, 833, 834>, kIn295},
            {296, Stat295<4, 855, 856>, kIn296},
            {297, Stat297<3, 826>, kIn297},
            {298, Stat297<4, 848>, kIn298},
            {299, Stat299, kIn299},
            {300, Sum<161, 160>, kList<161, 160>},
            {301, Sum<162, 160>, kList<162, 160>},
            {579, Sum<578, 160>, kList<578, 160>},
            {302, Sum<163, 160>, kList<163, 160>},
            {303, Sum<164, 160>, kList<164, 160>},
            {304, Sum<177, 176>, kList<177, 176>},
            {305, Sum<179, 178>, kList<179, 178>},
            {306, Sum<175, 174>, kList<175, 174>},
            {307, Stat307<3, 1238>, kIn307},
            {308, Stat307<4, 1239>, kIn308},
            {309, Stat309<3, 827>, kIn309},
            {310, Stat309<4, 849>, kIn310},
            {311, Sum<828, 103>, kList<828, 103>},
            {312, Sum<850, 103>, kList<850, 103>},
            {313, Stat313, kIn313},
            {144, Sum<977, 976, 972>, kList<977, 976, 972>},
            {146, Sum<977, 976, 973>, kList<977, 976, 973>},
            {148, Sum<977, 976, 974>, kList<977, 976, 974>},
            {150, Sum<976, 975>, kList<976, 975>},
            {314, Stat314<145, 144>, kIn314},
            {315, Stat314<149, 148>, kIn315},
            {316, Stat316, kIn316},
            {317, Stat317, kIn317},
            {244, Stat244<1103, true>, kIn244},
            {1095, Stat244<1098, false>, kIn1095},
            {207, Stat207, kIn207},
            {367, Stat367, kList<366, 219>},
            {368, Stat368, kIn368},
            {216, Stat216, kList<432, 7, 442>},
            {444, IfSet443<223>, kList<443, 223>},
            {446, IfSet443<440>, kList<443, 440>},
            {445, IfSet443<232>, kList<443, 232>},
            {453, Stat453, kIn453},
            {359, Stat359, kIn359},
            {519, Stat519<3>, kIn519},
            {520, Stat519<4>, kIn520},
            {561, Stat561<3, 831, 832, true>, kIn561},
            {562, Stat561<4, 853, 854, false>, kIn562},
            {563, Stat563<true>, kIn563},
            {732, Stat563<false>, kIn732},
            {584, Stat584<670, 586, 585>, kList<1, 670, 618, 586, 585>},
            {590, Stat584<671, 592, 591>, kList<1, 671, 618, 592, 591>},
            {587, Stat584<672, 589, 588>, kList<1, 672, 618, 589, 588>},
            {603, Sum<608, 605>, kList<608, 605>},
            {602, Sum<608, 606>, kList<608, 606>},
            {604, Sum<608, 607>, kList<608, 607>},
            {620, Stat620<290>, kList<619, 290>},
            {621, Stat620<291>, kList<619, 291>},
            {622, Stat620<338>, kList<619, 338>},
            {731, Stat620<1178>, kList<619, 1178>},
            {639, Sum<633, 194>, kList<633, 194>},
            {640, Sum<633, 195>, kList<633, 195>},
            {642, Sum<633, 197>, kList<633, 197>},
            {641, Sum<633, 196>, kList<633, 196>},
            {643, Sum<634, 208>, kList<634, 208>},
            {645, Sum<634, 210>, kList<634, 210>},
            {644, Sum<634, 209>, kList<634, 209>},
            {646, Sum<634, 211>, kList<634, 211>},
            {679, Sum<801, 536>, kList<801, 536>},
            {680, Sum<802, 535>, kList<802, 535>},
        };
    }

    // The span is a view of a constant array with static storage, so it stays valid for the whole
    // run and nothing is copied.
    std::span<const CalculatedStatDefinition> WeaponClassFormulaDefinitions() { return kWeaponClassDefinitions; }
}

// Hit damage per hand and bound for four damage kinds, and the per-hand totals.

#include "stats/calculated_stats.h"
#include "stats/formula_support.h"

namespace Stats
{
    namespace
    {
        using namespace Formula;

        enum class Kind
        {
            A,
            B,
            C,
            D
        };

        // The stats that take the main-hand minimum's place for one hand and bound.
        struct Column
        {
            // Position matters: kColumns fills these fields by order alone. The number in a name
            // such as a818 is the stat id column 0 holds there; column 1 has 819 in that place and
            // column 2 has 840.
            int classStat;
            bool offHand;
            int x1, x2, y, z;
            int a44, a46, a420, a481, a818;
            int b483, b53, b51, b820, b422;
            int c58, c60, c418, c364, c822;
            int d824, d67, d65;
        };
        // Columns 0 and 1 are the main hand, 2 and 3 the off hand, each pair holding the two
        // bounds. Between the hands only the ids in classStat, y, z, a818, b820, c822 and d824
        // differ.
        constexpr Column kColumns[4] = {
            {3, false, 29, 31, 662, 254, 44, 46, 420, 481, 818, 483, 53, 51, 820, 422, 58, 60, 418, 364, 822, 824, 67, 65},
            {3, false, 30, 32, 663, 254, 45, 47, 421, 482, 819, 484, 54, 52, 821, 423, 59, 61, 419, 365, 823, 825, 68, 66},
            {4, true, 29, 31, 664, 255, 44, 46, 420, 481, 840, 483, 53, 51, 842, 422, 58, 60, 418, 364, 844, 846, 67, 65},
            {4, true, 30, 32, 665, 255, 45, 47, 421, 482, 841, 484, 54, 52, 843, 423, 59, 61, 419, 365, 845, 847, 68, 66},
        };

        struct KindStats
        {
            int ownIncrease, ownWeaponIncrease, ownFactor;
        };
        constexpr KindStats Own(Kind kind)
        {
            switch (kind)
            {
            case Kind::A: return {43, 411, 651};
            case Kind::B: return {50, 412, 652};
            case Kind::C: return {57, 413, 653};
            case Kind::D: return {64, 414, 654};
            }
            return {0, 0, 0};
        }


        // Adds up terms of the form amount x increase factor x product of the other factors. Base
        // amounts use inc and more; the percentages taken of x and y use ext1 or ext2 and gm,
        // which includes conv.
        template <Kind K, int C>
        int HitDamage(const StatLookup& set)
        {
            const In s{set};
            constexpr Column col = kColumns[C];
            constexpr KindStats own = Own(K);
            if (s(1229) != 0)
                return 0;
            const int k = ClassOf(s(col.classStat));
            // Classes 6, 9 and 15 are not melee. A class value outside 0 to 15 reads as 15, so it
            // counts as proj with wk false; a nonzero 507 makes any class count as proj.
            const bool proj = !kIsMeleeClass[k] || s(507) != 0;
            const bool wk = kIsWeaponClass[k];
            const bool k6 = k == 6, k14 = k == 14;
            const bool classAdds1123 = k == 3 || (!col.offHand && k == 5);

            // Percentages gathered in inc add up before they become one factor: 20 and 30 give
            // 1.5. Those multiplied into more compound: 20 and 30 give 1.2 x 1.3 = 1.56. Moving a
            // stat from one to the other changes the result.
            int inc = Add(s(25), s(own.ownIncrease), If(s(631) != 0, s(632)), If(s(594) != 0, s(596)), If(s(593) != 0, s(595)),
                          If(proj, s(506)));
            if constexpr (K != Kind::D)
                inc = Add(inc, s(494), If(classAdds1123, s(1123)), If(k6, Add(s(424), Mul(s(434), s(7)))),
                          If(wk, Add(s(own.ownWeaponIncrease), s(340))));
            else
                inc = Add(inc, If(k6, Mul(s(434), s(7))), If(wk, s(own.ownWeaponIncrease)));
            // The sums are nested: ext1 contains inc and ext2 contains ext1, so a stat added to
            // inc reaches all terms, while 804 and col.z reach the y terms alone.
            const int ext1 = Add(inc, Mul(s(373), s(6)), s(27));
            const int ext2 = Add(ext1, s(804), s(col.z));

            float more;
            if constexpr (K != Kind::D)
                more = Increase(s(650)) * Increase(s(647)) * Increase(s(own.ownFactor)) * If(wk, Increase(s(656)));
            else
                more = Increase(s(654)) * Increase(s(647));
            // Leading with more keeps this one left-to-right chain, whose rounding depends on the
            // order. Remaining(887) is the factor that falls as its stat grows; from 100 on it is
            // 0, and the whole result with it.
            more = more * If(s(631) != 0, Increase(s(657))) * Increase(s(658)) * If(proj, Increase(s(660))) * Increase(s(661)) *
                   Increase(s(669)) * If(proj, Increase(s(803))) * Increase(s(808)) * If(proj, Increase(s(868))) * Remaining(s(887)) *
                   Increase(s(915)) * Increase(s(918)) * Increase(s(926)) * If(wk, Increase(s(1108))) * Increase(s(1159)) *
                   If(proj, Increase(s(1160))) * If(proj, Increase(s(1161))) * If(proj, Increase(s(1162))) * Increase(s(1225));

            float conv;
            // The two branches differ in the order of 648 and 649 alone. Single-precision products
            // can round differently by order, so merging them could change a result.
            if constexpr (K != Kind::D)
                conv = Increase(s(649)) * If(!proj, Increase(s(648))) * If(!proj, Increase(s(655))) *
                       If(!proj && s(594) != 0, Increase(s(883))) * If(k14, Increase(s(1086)));
            else
                conv = If(!proj, Increase(s(648))) * Increase(s(649)) * If(!proj, Increase(s(655))) *
                       If(!proj && s(594) != 0, Increase(s(883))) * If(k14, Increase(s(1086)));
            const float gm = conv * more;

            const float x = static_cast<float>(Add(s(col.x1), s(col.x2)));
            const float y = static_cast<float>(s(col.y));
            float total = 0.0f;
            if constexpr (K == Kind::A || K == Kind::B)
            {
                // Kind A needs this amount as well, since 1138 moves a percentage of B's damage
                // into A.
                const float base4 = static_cast<float>(Add(Mul(s(col.b483), s(6)), s(col.b53), s(col.b51), s(col.b820), If(k6, s(col.b422))));
                const int share = Add(s(1135), s(456));
                const int shareY = Add(share, If(k6, s(682)));
                if constexpr (K == Kind::A)
                {
                    int a = s(1134);
                    // With 711 set, a is what the three shares leave of 100: 20 + 30 + 10 leaves
                    // 40. Shares beyond 100 leave 0 instead of a negative percentage.
                    if (s(711) != 0)
                    {
                        const int c = Add(s(1135), s(1136), s(1137));
                        a = c > 100 ? 0 : Sub(100, c);
                    }
                    const float base1 = static_cast<float>(
                        Add(s(col.a44), s(col.a46), If(k6, s(col.a420)), Mul(s(col.a481), s(5)), s(col.a818)));
                    // The moved part gets B's increases on top of A's: inc already holds A's own,
                    // and withB adds 50 and, for a weapon class, 412.
                    const int withB = Add(s(50), If(wk, s(412)));
                    const float t1 = (base1 * Increase(inc)) * more;
                    const float t2 = (Increase(ext1) * (x * Pc(Add(a, s(455))))) * gm;
                    const float t3 = (Increase(ext2) * (y * Pc(Add(a, s(455), If(k6, s(681)))))) * gm;
                    // t4, t5 and t6 mirror the three terms of kind B, with Pc(1138) where B has
                    // Remaining(1138). At 1138 = 30, A gains 0.3 of each amount and B keeps 0.7,
                    // so a change to one side has to be matched on the other.
                    const float t4 = (Increase(Add(inc, withB)) * (base4 * Pc(s(1138)))) * (Increase(s(652)) * more);
                    const float t5 = (Increase(Add(ext1, withB)) * ((x * Pc(share)) * Pc(s(1138)))) * (Increase(s(652)) * gm);
                    const float t6 = (Increase(Add(ext2, withB)) * ((y * Pc(shareY)) * Pc(s(1138)))) * (Increase(s(652)) * gm);
                    total = t1 + t2 + t3 + t4 + t5 + t6;
                }
                else
                {
                    const float t1 = (Increase(ext1) * ((x * Pc(share)) * Remaining(s(1138)))) * gm;
                    const float t2 = (Increase(inc) * (base4 * Remaining(s(1138)))) * more;
                    const float t3 = (Increase(ext2) * ((y * Pc(shareY)) * Remaining(s(1138)))) * gm;
                    total = t1 + t2 + t3;
                }
            }
            else if constexpr (K == Kind::C)
            {
                const float base = static_cast<float>(
                    Add(s(col.c58), s(col.c60), If(k6, s(col.c418)), Mul(s(col.c364), s(7)), s(col.c822)));
                const float t1 = (base * Increase(inc)) * more;
                const float t2 = (Increase(ext1) * (x * Pc(Add(s(1136), s(457))))) * gm;
                const float t3 = (Increase(ext2) * (y * Pc(Add(s(1136), s(457), If(k6, s(683)))))) * gm;
                total = t1 + t2 + t3;
            }
            else
            {
                const float base = static_cast<float>(Add(s(col.d824), s(col.d67), s(col.d65)));
                const float t1 = (base * Increase(inc)) * more;
                const float t2 = (Increase(ext1) * (x * Pc(Add(s(1137), s(458))))) * gm;
                const float t3 = (Increase(ext2) * (y * Pc(Add(s(1137), s(458))))) * gm;
                total = t1 + t2 + t3;
            }
            // Round returns the most negative int for not a number or a total beyond the int
            // range, and Max turns that into 0 like any negative total.
            return Max(0, Round(total));
        }

        // Has to list each stat HitDamage reads for the same kind and column, so a new s(...)
        // there needs its id here. Stats behind a runtime condition are listed whether or not it
        // holds.
        template <Kind K, int C>
        constexpr InputCollector HitDamageInputs()
        {
            constexpr Column col = kColumns[C];
            constexpr KindStats own = Own(K);
            InputCollector in;
            in.Add({1229, col.classStat, 507, 25, own.ownIncrease, 631, 632, 594, 596, 593, 595, 506, 434, 7, own.ownWeaponIncrease,
                    373, 6, 27, 804, col.z, 647, 657, 658, 660, 661, 669, 803, 808, 868, 887, 915, 918, 926, 1108, 1159, 1160,
                    1161, 1162, 1225, 649, 648, 655, 883, 1086, col.x1, col.x2, col.y});
            if (K != Kind::D)
                in.Add({494, 1123, 424, 340, 650, own.ownFactor, 656});
            else
                in.Add({654});
            if (K == Kind::A || K == Kind::B)
                in.Add({col.b483, col.b53, col.b51, col.b820, col.b422, 1135, 456, 682, 1138});
            if (K == Kind::A)
                in.Add({1134, 711, 1136, 1137, col.a44, col.a46, col.a420, col.a481, 5, col.a818, 455, 681, 50, 412, 652});
            if (K == Kind::C)
                in.Add({col.c58, col.c60, col.c418, col.c364, col.c822, 1136, 457, 683});
            if (K == Kind::D)
                in.Add({col.d824, col.d67, col.d65, 1137, 458});
            return in;
        }

        // Gives each combination an array with static storage that a definition can refer to,
        // sized to the ids collected.
        template <Kind K, int C>
        constexpr auto kHitDamageInputs = CollectedInputs<HitDamageInputs<K, C>>();

        template <int A, int B, int C, int D, int E>
        int Sum5(const StatLookup& set)
        {
            const In s{set};
            return Add(s(A), s(B), s(C), s(D), s(E));
        }
        // Each array repeats the template arguments of its Sum5 entry below and has to change with
        // them. For 684, the inputs 278, 274, 270 and 266 are outputs of the same table; 282 to
        // 285 have no formula in it.
        constexpr int kIn684[] = {282, 278, 274, 270, 266};
        constexpr int kIn685[] = {283, 279, 275, 271, 267};
        constexpr int kIn686[] = {284, 280, 276, 272, 268};
        constexpr int kIn687[] = {285, 281, 277, 273, 269};

// Function and inputs come from the same kind and column, so an entry cannot pair one
// combination's formula with another's list.
#define KESTRUNE_HIT(kind, column, output) {output, HitDamage<Kind::kind, column>, kHitDamageInputs<Kind::kind, column>}
        constexpr CalculatedStatDefinition kHitDamageDefinitions[] = {
            KESTRUNE_HIT(A, 0, 270), KESTRUNE_HIT(A, 1, 271), KESTRUNE_HIT(A, 2, 272), KESTRUNE_HIT(A, 3, 273),
            KESTRUNE_HIT(B, 0, 266), KESTRUNE_HIT(B, 1, 267), KESTRUNE_HIT(B, 2, 268), KESTRUNE_HIT(B, 3, 269),
            KESTRUNE_HIT(C, 0, 274), KESTRUNE_HIT(C, 1, 275), KESTRUNE_HIT(C, 2, 276), KESTRUNE_HIT(C, 3, 277),
            KESTRUNE_HIT(D, 0, 278), KESTRUNE_HIT(D, 1, 279), KESTRUNE_HIT(D, 2, 280), KESTRUNE_HIT(D, 3, 281),
            {684, Sum5<282, 278, 274, 270, 266>, kIn684},
            {685, Sum5<283, 279, 275, 271, 267>, kIn685},
            {686, Sum5<284, 280, 276, 272, 268>, kIn686},
            {687, Sum5<285, 281, 277, 273, 269>, kIn687},
        };
#undef KESTRUNE_HIT
    }

    std::span<const CalculatedStatDefinition> HitDamageFormulaDefinitions() { return kHitDamageDefinitions; }
}

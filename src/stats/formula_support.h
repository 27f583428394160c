#pragma once
// Building blocks of the calculated-stat formulas. The server computes the same numbers, so every
// step keeps its exact precision: single-precision factors multiplied in the order written, ints
// that wrap, and rounding through double.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "stats/stat_lookup.h"

namespace Stats::Formula
{
    // Reads stats of the set being evaluated.
    struct In
    {
        const StatLookup& set;
        int operator()(int stat) const { return set.GetStatValue(stat); }
    };

    // 32-bit int arithmetic that wraps, as the formulas' ints do.
    constexpr int Add(int a, int b) { return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
    template <typename... More>
    constexpr int Add(int a, int b, More... more)
    {
        return Add(Add(a, b), more...);
    }
    constexpr int Sub(int a, int b) { return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
    constexpr int Mul(int a, int b) { return static_cast<int>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }

    inline constexpr float kHundredth = 0.01f; // bit pattern 0x3C23D70A

    // The increase factor of a percentage sum: float(x + 100) x 0.01, never below 0.
    inline float Increase(int x)
    {
        const float f = static_cast<float>(Add(x, 100)) * kHundredth;
        return f > 0.0f ? f : 0.0f;
    }
    // float(x) x 0.01 when positive, else 0.
    inline float Fraction(int x)
    {
        const float f = static_cast<float>(x) * kHundredth;
        return f > 0.0f ? f : 0.0f;
    }
    // float(100 - x) x 0.01 when positive, else 0.
    inline float Remaining(int x)
    {
        const float f = static_cast<float>(Sub(100, x)) * kHundredth;
        return f > 0.0f ? f : 0.0f;
    }
    // float(x) x 0.01 without a clamp.
    inline float Plain(int x) { return static_cast<float>(x) * kHundredth; }

    // Rounds half away from zero through double. Not a number and values outside the int range
    // give the most negative int (what the hardware conversion gives), never undefined behaviour.
    inline int Round(float x)
    {
        double d = static_cast<double>(x);
        d = d < 0.0 ? d - 0.5 : d + 0.5;
        if (!(d > -2147483649.0 && d < 2147483648.0))
            return std::numeric_limits<int>::min();
        return static_cast<int>(d);
    }
    inline int RoundPositive(float x)
    {
        const int r = Round(x);
        return r > 0 ? r : 0;
    }

    // float(x) x 0.01 when positive, else 0, under the name the damage formulas give it.
    inline float Pc(int x)
    {
        const float p = Plain(x);
        return p > 0.0f ? p : 0.0f;
    }
    // A term that counts only when its condition holds: a factor is then 1, a sum's term 0.
    inline float If(bool condition, float factor) { return condition ? factor : 1.0f; }
    inline int If(bool condition, int value) { return condition ? value : 0; }

    // The wrapped sum of the stats named, and the same stats as a formula's list of inputs.
    template <int... Stats>
    constexpr int kList[] = {Stats...};
    template <int... Stats>
    int Sum(const StatLookup& set)
    {
        const In s{set};
        int total = 0;
        ((total = Add(total, s(Stats))), ...);
        return total;
    }

    constexpr int Min(int a, int b) { return a < b ? a : b; }
    constexpr int Max(int a, int b) { return a > b ? a : b; }

    // Weapon classes 0 to 15 index the class tables; anything else reads as 15, no class.
    constexpr int ClassOf(int value) { return value >= 0 && value <= 15 ? value : 15; }

    inline constexpr int kClassStat[16] = {41, 41, 41, 39, 39, 39, 42, 35, 35, 40, 38, 36, 37, 0, 0, 0};
    inline constexpr bool kIsWeaponClass[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
    inline constexpr bool kIsTwoHandedClass[16] = {0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0};
    inline constexpr bool kIsOneHandedClass[16] = {1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0};
    inline constexpr bool kIsMeleeClass[16] = {1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0};

    // Collects a formula's inputs at compile time, each stat once.
    struct InputCollector
    {
        int stats[160] = {};
        std::size_t size = 0;
        constexpr InputCollector& Add(std::initializer_list<int> list)
        {
            for (const int stat : list)
            {
                bool present = false;
                for (std::size_t i = 0; i < size; ++i)
                    present = present || stats[i] == stat;
                if (!present && stat != 0)
                    stats[size++] = stat;
            }
            return *this;
        }
    };
    // The collected inputs as an array of exactly their number.
    template <auto Build>
    constexpr auto CollectedInputs()
    {
        constexpr InputCollector collected = Build();
        std::array<int, collected.size> inputs{};
        for (std::size_t i = 0; i < collected.size; ++i)
            inputs[i] = collected.stats[i];
        return inputs;
    }
}

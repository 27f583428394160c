// Server values at their extremes and objects that go away at any moment, through every skill class
// built on the melee and projectile bases: no crash, hang or unbounded allocation (the sanitizers
// watch the run).

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "skill_drive.h"

namespace
{
    std::vector<std::uint8_t> Le(std::int32_t value)
    {
        std::vector<std::uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    }

    TEST(HostileSkillInput, ExtremeStatsFarPointsAndVanishingObjectsAreSurvived)
    {
        SkillTest::SkillDriver driver;
        // Hand-made: every skill cast with each extreme value in each of its stats, aimed far
        // outside the area, then contact, frames, the target destroyed, the owner destroyed.
        for (std::int32_t extreme : {INT32_MIN, -1, INT32_MAX})
            for (std::uint8_t skill = 0; skill < 48; ++skill)
            {
                const auto stat = static_cast<std::uint8_t>((skill * 7 + static_cast<std::uint32_t>(extreme)) % 49);
                {
                    std::vector<std::uint8_t> input{0x05, 60, 60, 0, 5, 0, 1, 1, 50, 50, 14, 38};
                    // Cast: stats (one pair), skill, row, sequence, flags, far point, a target.
                    const auto value = Le(extreme);
                    for (std::uint8_t b : {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{1}, stat, std::uint8_t{0}})
                        input.push_back(b);
                    input.insert(input.end(), value.begin(), value.end());
                    for (std::uint8_t b : {skill, std::uint8_t{1}, std::uint8_t{7}, std::uint8_t{1}, std::uint8_t{0}})
                        input.push_back(b);
                    const auto far = Le(extreme == 0 ? 1000000 : extreme);
                    input.insert(input.end(), far.begin(), far.end());
                    input.insert(input.end(), far.begin(), far.end());
                    for (std::uint8_t b : {1, 0, 0, 1, 0, 0, 3, 50, 0, 3, 200, 0, 4, 0, 0, 3, 100, 0, 2, 0, 5})
                        input.push_back(b);
                    driver.Run(input.data(), input.size());
                }
            }
        // And arbitrary inputs of a fixed generator.
        std::mt19937 generator(20261213u);
        for (int run = 0; run < 150; ++run)
        {
            std::vector<std::uint8_t> input(generator() % 400);
            for (std::uint8_t& b : input)
                b = static_cast<std::uint8_t>(generator());
            driver.Run(input.data(), input.size());
        }
    }
}

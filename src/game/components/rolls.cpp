/*
 * Turns seed bytes and stat values into yes or no answers about strikes. RollHit has two stages:
 * the accuracy stage goes through the target's stored evasion entropy, and the stat 706 stage
 * depends on the seed alone. Because the first stage changes the target's Stats component, rolling
 * the same strike twice can give different answers, while RollAvoidance changes nothing.
 */
#include "game/components/rolls.h"

#include <algorithm>

#include "game/components/stats.h"
#include "game/game_object.h"
#include "stats/default_monster_stats.h"
#include "utility/clock.h"

namespace Game
{
    std::uint32_t RollOfSeed(std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2)
    {
        // For example 1, 0, 1 packs to 65537, and one step gives 1101480359, so the roll is 59. A
        // seed16 of 0x8000 or more makes the seed negative.
        const auto seed = static_cast<std::int32_t>((static_cast<std::uint32_t>(seed16) << 16) | (static_cast<std::uint32_t>(byte1) << 8) | byte2);
        return Components::MinimalStandardRoll(seed);
    }

    bool RollHit(GameObject& target, int hand, std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2, bool ranged,
                 const Stats::StatLookup& attacker)
    {
        return RollHit(target, hand, seed16, byte1, byte2, ranged, attacker, Utility::GetTickCount());
    }

    bool RollHit(GameObject& target, int hand, std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2, bool ranged,
                 const Stats::StatLookup& attacker, std::uint32_t now)
    {
        auto* stats = target.GetStats();
        if (stats == nullptr)
            return true;
        const Stats::StatLookup& defender = stats->GetLookup();
        const bool main = hand == 1;
        // A nonzero value in either stat skips the accuracy stage and leaves the target's entropy
        // as it was.
        if (attacker.GetStatValue(main ? 701 : 702) == 0 && defender.GetStatValue(712) == 0)
        {
            const int accuracy = attacker.GetStatValue(main ? 295 : 296);
            const bool isRanged = attacker.GetStatValue(3) == 9 || attacker.GetStatValue(3) == 6 || attacker.GetStatValue(507) != 0 || ranged;
            int evasion = defender.GetStatValue(287);
            float factor = 1.0f;
            if (isRanged)
            {
                const auto kept = static_cast<std::int64_t>(static_cast<float>(100 - static_cast<std::int64_t>(defender.GetStatValue(556))) * 0.01f);
                evasion = static_cast<int>(static_cast<std::int64_t>(evasion) * kept);
                factor = 1.0f + static_cast<float>(defender.GetStatValue(865)) * 0.01f;
            }
            const float chance = Stats::HitChance(evasion, accuracy, attacker.GetStatValue(997) != 0);
            // The factor scales the miss, not the hit: a chance of 0.8 with stat 865 at 50 gives
            // 0.2 * 1.5 = 0.3, so about 70 percent hit.
            const float miss = std::min((1.0f - std::min(chance, 1.0f)) * factor, 1.0f);
            // Keeps the percentage between 5 and 95, so neither outcome is ever certain at this
            // stage.
            const float hit = std::clamp(1.0f - miss, 0.05f, 0.95f);
            const auto percent = static_cast<std::uint32_t>(hit * 100.0f);
            if (!stats->RollEvasion(percent, seed16, now))
                return false;
        }
        // The roll is 0 to 99, so a stat of 0 or less always lets the strike through and 100 or
        // more never does.
        return static_cast<std::int64_t>(RollOfSeed(seed16, byte1, byte2)) >= defender.GetStatValue(706);
    }

    bool RollAvoidance(GameObject& target, std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2)
    {
        auto* stats = target.GetStats();
        if (stats == nullptr)
            return true;
        const int avoidance = stats->GetLookup().GetStatValue(861);
        if (avoidance == 0)
            return true;
        return static_cast<std::int64_t>(RollOfSeed(seed16, byte1, byte2)) >= avoidance;
    }
}

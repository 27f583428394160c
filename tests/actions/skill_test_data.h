#pragma once
// The skill tests' tables and types, shared with the skills' fuzz target and benchmark: the action
// tests' tables with active skills that name weapon classes, and a Projectiles table with a row
// and an object type for every projectile type the skills fly.

#include <cstdint>
#include <utility>
#include <vector>

#include "action_test_support.h"

namespace SkillTest
{
    // Level rows: 0 "fireball" (cast time 850 ms), 8 "spell" (500 ms), 10 a melee skill allowing
    // item classes 10 and 11, 11 the same with active-skill type 7 (main hand only), 12 "sweep"
    // (time 600 ms).
    constexpr std::uint32_t kFireballRow = 0, kSpellRow = 8, kBothHandsRow = 10, kMainOnlyRow = 11, kSweepRow = 12;

    // Buff rows 6 to 11: "fire_shield", "ice_shield", "lightning_shield", "righteous_fire",
    // "demon_righteous_fire", "phase_run"; 12 "endurance_counter" and 13 "frenzy_counter" (counter
    // buffs, kind 4); 14 "charge_counter" of kind 0.
    // MiscObjects rows 1 to 7, row 7 naming the frost wall's segment.
    Data::Testing::DataFiles SkillDataFiles();
    inline constexpr const wchar_t* kFrostWallSegment = L"Metadata/Effects/FrostWallSegment";
    // The object types of the projectiles ("Positioned" and "Animated") and the frost wall's segment.
    void InstallProjectileTypes(GameTest::TypeEnvironment& env);
    // A skill of the level row whose own stats are the pairs given.
    Actions::SkillPtr MakeSkill(std::uint32_t row, const std::vector<std::pair<int, int>>& stats = {});
}

#pragma once
// The projectile types that the game's content, not the skills, names: the boss minion's bolt (and
// its boss variant), the boss spray's and the boss summoning's projectiles.

namespace Actions::MonsterProjectileContent
{
    inline constexpr const wchar_t* kMinion = L"Metadata/Projectiles/QuorlMinion";
    inline constexpr const wchar_t* kBossMinion = L"Metadata/Projectiles/QuorlMinionBoss";
    inline constexpr const wchar_t* kBossSpray = L"Metadata/Projectiles/QuorlBossSpray";
    inline constexpr const wchar_t* kBossSummon = L"Metadata/Projectiles/QuorlBossSummon";
}

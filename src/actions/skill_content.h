#pragma once
// Content choices of the skill classes that no table holds: names the client's data must agree with.

namespace Actions::Content
{
    // The monster family whose run strides differ (0.75 s over 600 units): "Metadata/Monsters/",
    // the family's folder and "/", 24 characters in all.
    inline constexpr const wchar_t* kLongStrideMonsterFolder = L"Metadata/Monsters/Brute/";

    // The projectile type of a boss's ice shot (stat 356 = 1): named by no table of ours.
    inline constexpr const wchar_t* kBossIceArrow = L"Metadata/Projectiles/BossIceArrow";
}

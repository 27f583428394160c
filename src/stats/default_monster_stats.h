#pragma once
// Values of the default monster of a level ("Data/DefaultMonsterStats.dat", row level - 1) and the
// hit chance that compares an attacking value with a defending one.

namespace Stats
{
    // The int at byte 8 of the level's row; 0 for a level outside 1 to 100.
    int GetLevelValueA(int level);
    // The int at byte 12 of the level's row; 0 for a level outside 1 to 100.
    int GetLevelValueB(int level);
    // The int at byte 4 of the level's row, times 3, divided by 2 (truncated); 0 outside 1 to 100.
    int GetLevelValueC(int level);
    // v / (v + (b x 0.25)^0.8) in single precision, b and v read as unsigned, quartered when asked,
    // then clamped to 0.05..0.95; 0.95 when both are 0.
    float GetRatingChance(int b, int v, bool quarter);

    // The same functions under the names the hit rolls use.
    inline int DefaultMonsterDefenceValue(int level) { return GetLevelValueA(level); }
    inline int DefaultMonsterAttackValue(int level) { return GetLevelValueB(level); }
    inline int DefaultMonsterScaledValue(int level) { return GetLevelValueC(level); }
    inline float HitChance(int defence, int attack, bool reduced) { return GetRatingChance(defence, attack, reduced); }
}

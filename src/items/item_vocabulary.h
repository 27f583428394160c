/*
 * Fixed name tables read by position, so reordering one changes what existing numbers mean.
 */
#pragma once
// Fixed tables of names: attributes, weapon classes and character class type paths.

namespace Items
{
    // Same order as the attributes array passed to ItemDescription.
    inline constexpr const wchar_t* AttributeNames[3] = {L"Strength", L"Dexterity", L"Intelligence"};
    inline constexpr const wchar_t* AttributeShortNames[3] = {L"Str", L"Dex", L"Int"};
    inline constexpr const wchar_t* WeaponClassIds[16] = {
        L"OneHandSword", L"OneHandSwordThrusting", L"TwoHandSword", L"OneHandMace", L"TwoHandMace", L"Sceptre", L"Wand", L"OneHandAxe",
        L"TwoHandAxe",   L"Bow",                   L"Dagger",       L"Staff",       L"Claw",       L"Shield",  L"Unarmed", L"NotWeapon"};
    // Parallel to WeaponClassIds, so both must change together. Names repeat: positions 0 and 1
    // both show "One Handed Sword", 3 and 5 "One Handed Mace", so a shown name cannot be turned
    // back into one class.
    inline constexpr const wchar_t* WeaponClassDisplayNames[16] = {
        L"One Handed Sword", L"One Handed Sword", L"Two Handed Sword", L"One Handed Mace", L"Two Handed Mace", L"One Handed Mace",
        L"Wand",             L"One Handed Axe",   L"Two Handed Axe",   L"Bow",             L"Dagger",          L"Staff",
        L"Claw",             L"Shield",           L"Unarmed",          L"NotWeapon"};
    // Position 0 has all three attributes, 1 to 3 a single one, 4 to 6 the pairs.
    inline constexpr const wchar_t* CharacterClassPaths[7] = {
        L"Metadata/Characters/StrDexInt/StrDexInt", L"Metadata/Characters/Str/Str",       L"Metadata/Characters/Dex/Dex",
        L"Metadata/Characters/Int/Int",             L"Metadata/Characters/StrDex/StrDex", L"Metadata/Characters/StrInt/StrInt",
        L"Metadata/Characters/DexInt/DexInt"};
}

/*
 * Holds the wording as pieces to be joined, so the spaces, colons and line breaks at their ends
 * are part of the text and decide how neighbours fit. Pieces with %0 or %1 are templates in the
 * form FillItemTextTemplate takes. They are plain pointers, so joining two needs a std::wstring on
 * one side.
 */
#pragma once
// Every text the item code shows or writes by itself, in one place.

namespace Items::Strings
{
    inline constexpr const wchar_t* Superior = L"Superior ";
    inline constexpr const wchar_t* StackPrefixSeparator = L"x ";
    // Opens a bracket that whoever adds the level number must close.
    inline constexpr const wchar_t* LevelInTypeLine = L" (Level ";
    inline constexpr const wchar_t* ShiftClickToUnstack = L"\nShift click to unstack.";
    inline constexpr const wchar_t* GemSuffix = L" (gem)";
    inline constexpr const wchar_t* Max = L" (Max)";
    inline constexpr const wchar_t* Has = L"Has ";

    inline constexpr const wchar_t* MapLevel = L"Map Level";
    inline constexpr const wchar_t* ItemQuantity = L"Item Quantity";
    inline constexpr const wchar_t* Level = L"Level";
    inline constexpr const wchar_t* Levels = L" Levels ";
    inline constexpr const wchar_t* OneLevel = L" Level ";
    inline constexpr const wchar_t* FromSocket = L"From Socket";
    inline constexpr const wchar_t* Experience = L"Experience";
    inline constexpr const wchar_t* ManaCostMultiplier = L"Mana Cost Multiplier";
    inline constexpr const wchar_t* ManaReserved = L"Mana Reserved";
    inline constexpr const wchar_t* ManaCost = L"Mana Cost";
    inline constexpr const wchar_t* CooldownTime = L"Cooldown Time";
    inline constexpr const wchar_t* CastTime = L"Cast Time";
    inline constexpr const wchar_t* CriticalStrikeChance = L"Critical Strike Chance";
    inline constexpr const wchar_t* DamageEffectiveness = L"Damage Effectiveness";
    inline constexpr const wchar_t* Seconds = L" sec";
    inline constexpr const wchar_t* Quality = L"Quality";
    // The digit after % is the position of the value, so the life amount must come first and the
    // duration second. The trailing space leaves room for the unit: values 70 and 6 give "Recovers
    // 70 Life over 6 ", ready for "Seconds".
    inline constexpr const wchar_t* RecoversLife = L"Recovers %0 Life over %1 ";
    inline constexpr const wchar_t* RecoversMana = L"Recovers %0 Mana over %1 ";
    inline constexpr const wchar_t* Lasts = L"Lasts %0 ";
    inline constexpr const wchar_t* Second = L"Second";
    inline constexpr const wchar_t* SecondPlural = L"Seconds";
    // Values 20 and 50 give "Consumes 20 of 50 "; "Charges" and " on use" then complete the
    // sentence, the latter bringing its own leading space.
    inline constexpr const wchar_t* Consumes = L"Consumes %0 of %1 ";
    inline constexpr const wchar_t* Charge = L"Charge";
    inline constexpr const wchar_t* ChargePlural = L"Charges";
    inline constexpr const wchar_t* OnUse = L" on use";
    inline constexpr const wchar_t* CurrentlyHas = L"Currently has %0 ";
    inline constexpr const wchar_t* PhysicalDamage = L"Physical Damage";
    inline constexpr const wchar_t* ElementalDamage = L"Elemental Damage";
    inline constexpr const wchar_t* AttacksPerSecond = L"Attacks per Second";
    inline constexpr const wchar_t* ChanceToBlock = L"Chance to Block";
    inline constexpr const wchar_t* Armour = L"Armour";
    inline constexpr const wchar_t* EvasionRating = L"Evasion Rating";
    inline constexpr const wchar_t* EnergyShield = L"Energy Shield";
    inline constexpr const wchar_t* StackSize = L"Stack Size";

    // Starts with a space because it is appended straight to the value's text.
    inline constexpr const wchar_t* Augmented = L" (augmented)";
    inline constexpr const wchar_t* Unmet = L" (unmet)";
    inline constexpr const wchar_t* ValueSeparator = L", ";

    // Carries its own line break, unlike the headings below.
    inline constexpr const wchar_t* Separator = L"--------\n";
    // Already ends in a colon and space, so NameValueSeparator must not follow it.
    inline constexpr const wchar_t* RarityHeading = L"Rarity: ";
    inline constexpr const wchar_t* RequirementsHeading = L"Requirements:";
    inline constexpr const wchar_t* NextLevelRequirementsHeading = L"Next-level requirements:";
    inline constexpr const wchar_t* StatsIgnored = L"You cannot use this item. Its stats will be ignored. Please remove it.";
    inline constexpr const wchar_t* Unidentified = L"Unidentified";
    inline constexpr const wchar_t* Mirrored = L"Mirrored";
    inline constexpr const wchar_t* NameValueSeparator = L": ";
    // Six words, for indices 0 to 5; FrameKind also has Quest = 6, so an index needs checking
    // before the lookup.
    inline constexpr const wchar_t* RarityWords[] = {L"Normal", L"Magic", L"Rare", L"Unique", L"Gem", L"Currency"};

    inline constexpr const wchar_t* ItemStatDescriptions = L"Metadata/stat_descriptions.txt";
    inline constexpr const wchar_t* GemStatDescriptions = L"Metadata/gem_stat_descriptions.txt";
}

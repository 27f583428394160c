/*
 * Keeps two constants in one file-wide copy and maps fixed names to numbers. The first call for
 * the constants looks both up by id in their table, later calls return the stored copy, and a
 * reset makes the next call read them again. The name lookups need no data file: both go through
 * one binary search over arrays compiled into the program.
 */
#include "data/constants_talk_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(GameConstants)
KESTRUNE_DATA_TABLE_INSTANCE(NPCTalk)

#include <algorithm>

#include "utility/string_conversion.h"
#include "resource/exception.h"

namespace Data
{
    namespace
    {
        // GetGameConstants hands out a reference to this object, so a reload or reset changes what
        // its holders see.
        GameConstantValues constants;

        // Sorted by name in UTF-16 code unit order.
        constexpr NamedNumber kItemClasses[] = {
            {L"Active_Skill_Gem", 19}, {L"Amulet", 5}, {L"Belt", 22}, {L"Body_Armour", 25}, {L"Boots", 24},
            {L"Bow", 14}, {L"Claw", 7}, {L"Currency", 4}, {L"Dagger", 8}, {L"Gloves", 23}, {L"Helmet", 26},
            {L"HybridFlask", 3}, {L"LargeRelic", 30}, {L"LifeFlask", 1}, {L"ManaFlask", 2}, {L"Map", 36},
            {L"MediumRelic", 29}, {L"One_Hand_Axe", 12}, {L"One_Hand_Mace", 13}, {L"One_Hand_Sword", 10},
            {L"QuestItem", 32}, {L"Quiver", 21}, {L"Ring", 6}, {L"Sceptre", 33}, {L"Shield", 27},
            {L"SmallRelic", 28}, {L"StackableCurrency", 31}, {L"Staff", 15}, {L"Support_Skill_Gem", 20},
            {L"Thrusting_One_Hand_Sword", 11}, {L"Two_Hand_Axe", 17}, {L"Two_Hand_Mace", 18},
            {L"Two_Hand_Sword", 16}, {L"Unarmed", 37}, {L"UtilityFlask", 34}, {L"UtilityFlaskCritical", 35},
            {L"Wand", 9},
        };
        // Has to stay sorted by name, whatever the numbers, for the binary search to work.
        constexpr NamedNumber kArmourSurfaces[] = {
            {L"Energy", 7}, {L"Flesh", 1}, {L"Hard", 3}, {L"Light", 2}, {L"Mail", 4}, {L"Plate", 5}, {L"Stone", 6},
        };

        std::int32_t ReadConstant(const TableHandle<GameConstants_Row>& table, std::wstring_view name)
        {
            const RowReference row = FindRowById(table, name);
            if (row.IsNull())
                throw ::Resource::Exception(table->Path()) << L"GameConstants_Row has no constant " << name;
            return row.Get<GameConstants_Row>()->Value();
        }
    }

    void LoadGameConstants()
    {
        const auto table = GetGameConstantsTable();
        // Filled apart from the shared copy, so an exception from either read leaves that copy as
        // it was.
        GameConstantValues loaded;
        loaded.monsterLevelImprovement = ReadConstant(table, L"MonsterLevelImprovement");
        loaded.energyShieldRatioOfLife = ReadConstant(table, L"EnergyShieldRatioOfLife");
        loaded.loaded = true;
        constants = loaded;
    }

    const GameConstantValues& GetGameConstants()
    {
        if (!constants.loaded)
            LoadGameConstants();
        return constants;
    }

    void ResetGameConstants() { constants = {}; }

    int FindNamedNumber(std::span<const NamedNumber> sorted, std::wstring_view name, int notFound)
    {
        const auto found = std::lower_bound(sorted.begin(), sorted.end(), name, [](const NamedNumber& entry, std::wstring_view n) {
            return Utility::CompareUtf16(entry.name, n) < 0;
        });
        // The lower bound may be a different entry: among the armour surfaces, Mail is found and
        // gives 4, while Metal lands on Plate and gives notFound. A name past the last entry, or
        // an empty table, gives the end, which has to be tested before the entry is read.
        if (found == sorted.end() || found->name != name)
            return notFound;
        return found->number;
    }

    // The table's numbers run from 1 to 37, so 38 can't be confused with a match.
    int ItemClassFromName(std::wstring_view name) { return FindNamedNumber(kItemClasses, name, kNoItemClass); }
    int ArmourSurfaceFromName(std::wstring_view name) { return FindNamedNumber(kArmourSurfaces, name, kNoArmourSurface); }
}

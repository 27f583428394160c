/*
 * Turns a table identity known only at run time into a call to the loader for that table's row
 * type. One list of row types expands at compile time into an array indexed by the identity's
 * value, so opening a table needs no search. The layout queries read the same array, which keeps
 * loaders and layouts in step.
 */
#include <array>

#include "data/all_tables.h"
#include "resource/exception.h"

namespace Data
{
    namespace
    {
        // Wraps the typed handle in a TableBaseHandle, so that the loaders of all row types share
        // one signature and fit in one array.
        template <typename Row>
        TableBaseHandle Open(::Resource::Manager& manager)
        {
            return TableBaseHandle(GetTable<Row>(manager));
        }

        struct Entry
        {
            const RowLayout* layout;
            TableBaseHandle (*open)(::Resource::Manager&);
        };

        template <typename... Rows>
        constexpr std::array<Entry, sizeof...(Rows)> MakeEntries()
        {
            return {Entry{&Rows::kLayout, &Open<Rows>}...};
        }

        // Position here must equal the TableId value: ActiveSkills_Row is 0, BackendErrors_Row is
        // 1. A row inserted out of step stops the build at the assertion below.
        constexpr auto kEntries = MakeEntries<
            ActiveSkills_Row, BackendErrors_Row, BaseItemTypes_Row, BloodTypes_Row, BuffDefinitions_Row, CharacterAudioEvents_Row, Characters_Row, Chests_Row, ComponentArmour_Row, ComponentAttributeRequirements_Row, ComponentCharges_Row, CurrencyItems_Row, DefaultMonsterStats_Row, Difficulties_Row, DropPool_Row, Environments_Row, ExperienceLevels_Row, Flasks_Row, FlavourText_Row, GameConstants_Row, GemTags_Row, GrantedEffects_Row, GrantedEffectsPerLevel_Row, ItemExperiencePerLevel_Row, ItemVisualEffect_Row, ItemVisualIdentity_Row, ItemisedVisualEffect_Row, MapConnections_Row, MapPins_Row, Maps_Row, MiscAnimated_Row, MiscObjects_Row, Mods_Row, MonsterTypes_Row, MonsterVarieties_Row, Music_Row, NPCTalk_Row, NPCTextAudio_Row, NPCs_Row, PassiveSkills_Row, Pet_Row, Projectiles_Row, Quest_Row, QuestStates_Row, QuestStaticRewards_Row, Realms_Row, ShieldTypes_Row, Shrines_Row, SkillGems_Row, SoundEffects_Row, Stats_Row, Tags_Row, Topologies_Row, VoteState_Row, VoteType_Row, WeaponTypes_Row, Words_Row, WorldAreas_Row>();
    }

    static_assert([] {
        for (std::size_t i = 0; i < kEntries.size(); ++i)
            if (kEntries[i].layout->table != static_cast<TableId>(i))
                return false;
        return true;
    }(), "the loaders are listed in the order of the table identities");

    TableBaseHandle OpenTable(TableId id, ::Resource::Manager& manager)
    {
        // The entries are in the order of the identities.
        const auto index = static_cast<std::size_t>(id);
        // The bounds test must come first: FirstTestTable is 1000, past the end of the array, so
        // it goes straight to the exception.
        if (index < kEntries.size() && kEntries[index].layout->table == id)
            return kEntries[index].open(manager);
        throw Resource::Exception(std::wstring{TableName(id)}) << L"No loader for this game data table";
    }

    std::span<const RowLayout* const> AllLayouts()
    {
        // Built once, on the first call; static storage keeps the returned span valid afterwards.
        static const auto layouts = [] {
            std::vector<const RowLayout*> result;
            for (const Entry& entry : kEntries)
                result.push_back(entry.layout);
            return result;
        }();
        return layouts;
    }

    const RowLayout* FindLayout(std::wstring_view tableName)
    {
        // Linear search; a name that matches no layout gives null, which callers must check.
        for (const RowLayout* layout : AllLayouts())
            if (layout->tableName == tableName)
                return layout;
        return nullptr;
    }
}

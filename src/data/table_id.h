#pragma once
// Every game-data table has one identity, used to name its file and row type and to check what a
// row reference points into.

#include <cstdint>
#include <string_view>

namespace Data
{
    enum class TableId : std::uint16_t
    {
        ActiveSkills,
        BackendErrors,
        BaseItemTypes,
        BloodTypes,
        BuffDefinitions,
        CharacterAudioEvents,
        Characters,
        Chests,
        ComponentArmour,
        ComponentAttributeRequirements,
        ComponentCharges,
        CurrencyItems,
        DefaultMonsterStats,
        Difficulties,
        DropPool,
        Environments,
        ExperienceLevels,
        Flasks,
        FlavourText,
        GameConstants,
        GemTags,
        GrantedEffects,
        GrantedEffectsPerLevel,
        ItemExperiencePerLevel,
        ItemVisualEffect,
        ItemVisualIdentity,
        ItemisedVisualEffect,
        MapConnections,
        MapPins,
        Maps,
        MiscAnimated,
        MiscObjects,
        Mods,
        MonsterTypes,
        MonsterVarieties,
        Music,
        NPCTalk,
        NPCTextAudio,
        NPCs,
        PassiveSkills,
        Pet,
        Projectiles,
        Quest,
        QuestStates,
        QuestStaticRewards,
        Realms,
        ShieldTypes,
        Shrines,
        SkillGems,
        SoundEffects,
        Stats,
        Tags,
        Topologies,
        VoteState,
        VoteType,
        WeaponTypes,
        Words,
        WorldAreas,
        Count,
        // Identities from here on belong to tables that only tests define.
        FirstTestTable = 1000,
    };

    inline constexpr std::size_t kTableCount = static_cast<std::size_t>(TableId::Count);

    // The table's name as it appears in its file name ("Stats" for "Data/Stats.dat"); empty for
    // identities outside the game's tables.
    std::wstring_view TableName(TableId id);
}

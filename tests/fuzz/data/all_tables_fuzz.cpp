// Arbitrary bytes as any one of the game-data tables: the first byte picks the table (modulo their
// number), the rest is the table file. Every foreign reference resolves into the sample data's
// tables, so a reference index is checked against a real row count. Every table is read through the
// same loader, but each row type has its own field layout, list kinds and indexes; only the loader's
// documented refusal (Resource::Exception) is expected.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "data/all_tables.h"
#include "resource/exception.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_loading.h"

// Every game-data table, in the order of Data::TableId.
#define KESTRUNE_FUZZ_TABLES(X)                                                                                   \
    X(ActiveSkills) X(BackendErrors) X(BaseItemTypes) X(BloodTypes) X(BuffDefinitions) X(CharacterAudioEvents)      \
    X(Characters) X(Chests) X(ComponentArmour) X(ComponentAttributeRequirements) X(ComponentCharges) X(CurrencyItems) \
    X(DefaultMonsterStats) X(Difficulties) X(DropPool) X(Environments) X(ExperienceLevels) X(Flasks) X(FlavourText)  \
    X(GameConstants) X(GemTags) X(GrantedEffects) X(GrantedEffectsPerLevel) X(ItemExperiencePerLevel)                 \
    X(ItemVisualEffect) X(ItemVisualIdentity) X(ItemisedVisualEffect) X(MapConnections) X(MapPins) X(Maps)           \
    X(MiscAnimated) X(MiscObjects) X(Mods) X(MonsterTypes) X(MonsterVarieties) X(Music) X(NPCTalk) X(NPCTextAudio)   \
    X(NPCs) X(PassiveSkills) X(Pet) X(Projectiles) X(Quest) X(QuestStates) X(QuestStaticRewards) X(Realms)          \
    X(ShieldTypes) X(Shrines) X(SkillGems) X(SoundEffects) X(Stats) X(Tags) X(Topologies) X(VoteState) X(VoteType)  \
    X(WeaponTypes) X(Words) X(WorldAreas)

namespace
{
    constexpr Data::TableId kIds[] = {
#define KESTRUNE_ID(Name) Data::TableId::Name,
        KESTRUNE_FUZZ_TABLES(KESTRUNE_ID)
#undef KESTRUNE_ID
    };
    static_assert(std::size(kIds) == Data::kTableCount, "every table has a case");

    struct AllTables
    {
        AllTables()
        {
            const Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
#define KESTRUNE_SAMPLE(Name)                                                                                    \
    {                                                                                                         \
        Data::HandleResolver none;                                                                            \
        const auto& bytes = files.at(Data::Name##_Row::kLayout.Path());                                       \
        resolver.Add(Data::TableBaseHandle(Data::Testing::LoadTable<Data::Name##_Row>(manager, L"sample/" #Name, bytes, none))); \
    }
            KESTRUNE_FUZZ_TABLES(KESTRUNE_SAMPLE)
#undef KESTRUNE_SAMPLE
        }
        Resource::Manager manager;
        Data::HandleResolver resolver;
    };

    template <typename Row>
    void TryTable(AllTables& targets, std::span<const std::uint8_t> bytes, const wchar_t* path)
    {
        try
        {
            auto table = Data::Testing::LoadTable<Row>(targets.manager, path, bytes, targets.resolver);
            // Every row is reached once through the table's own accessor.
            std::size_t rows = 0;
            for (const Row& row : table->Rows())
            {
                (void)row;
                ++rows;
            }
            volatile std::size_t sink = rows;
            (void)sink;
        }
        catch (const Resource::Exception&)
        {
        }
        // The loaded table is parked on release; collect it so the next input loads anew.
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static AllTables targets;
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (kIds[data[0] % Data::kTableCount])
    {
#define KESTRUNE_CASE(Name)                                                                                      \
    case Data::TableId::Name: TryTable<Data::Name##_Row>(targets, bytes, L"f/" #Name); break;
        KESTRUNE_FUZZ_TABLES(KESTRUNE_CASE)
#undef KESTRUNE_CASE
    default: break;
    }
    return 0;
}

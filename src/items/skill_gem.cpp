/*
 * Turns a gem's stored experience into a level, and that level into requirements, bonuses from the
 * socketing item and a near-level-up test. Fill resolves the shared type data once from the
 * tables: percentages, granted effect, experience thresholds and two level limits. Each gem
 * carries only experience and flags on the wire; RecomputeLevel derives the level and its two
 * thresholds from the type, so it has to run after experience is replaced. The requirement and
 * bonus queries then look up granted-effect rows by that derived level.
 */
#include "items/skill_gem.h"

#include <cmath>
#include <cstring>

#include "data/granted_effect_tables.h"
#include "data/level_tables.h"
#include "data/monster_type_tables.h"
#include "items/base.h"
#include "items/item_components.h"
#include "network/packet.h"
#include "network/tcp_stream.h"
#include "utility/byte_order.h"
#include "resource/exception.h"

namespace Items
{
    ComponentLayout SkillGemType::GetComponentLayout() const { return ComponentLayout::Of<SkillGem, SkillGemType>(); }

    // A path without a base item row, or a base item without a gem row, returns early and leaves
    // the type's fields as they were.
    void SkillGemType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                            const Data::TableHandle<Data::SkillGems_Row>& skillGems)
    {
        const Data::RowReference base = Data::FindRowById(baseItemTypes, path);
        if (base.IsNull())
            return;
        const Data::RowReference row = Data::FindRowByReference(skillGems, base);
        const auto* gem = row.Get<Data::SkillGems_Row>();
        if (gem == nullptr)
            return;
        grantedEffect = gem->GrantedEffect();
        if (const auto* effect = grantedEffect.Get<Data::GrantedEffects_Row>())
            socketColour = effect->Colour();
        strengthPercentage = gem->StrengthWeighting();
        dexterityPercentage = gem->DexterityWeighting();
        intelligencePercentage = gem->IntelligenceWeighting();
        skillGemRow = row;
        // The base item row is taken from the sibling Base type, so that component must already be
        // present and filled. A gem type without it is a data error and throws.
        const int baseIndex = GetOwnerType().FindComponent(BaseType::kName);
        const auto* baseType = baseIndex < 0 ? nullptr : dynamic_cast<const BaseType*>(&GetOwnerType().GetComponentType(static_cast<std::size_t>(baseIndex)));
        if (baseType == nullptr)
            throw ::Resource::Exception(path) << L"Error: SkillGem needs the Base component listed before it\n";
        baseItemType = baseType->baseItemType;
        maximumLevel = Data::HighestGemExperienceLevel(experience, baseItemType);
        // Entry 0 belongs to level 2, because level 1 needs no experience: a maximum level of 20
        // gives 19 entries.
        levelExperience_.clear();
        for (std::int32_t gemLevel = 2; gemLevel <= maximumLevel; ++gemLevel)
        {
            const auto row = Data::FindItemExperiencePerLevelRow(experience, baseItemType, gemLevel).Get<Data::ItemExperiencePerLevel_Row>();
            // The maximum level comes from the unbroken rows, so the row exists.
            levelExperience_.push_back(row != nullptr ? static_cast<std::uint32_t>(row->Experience()) : 0);
        }
        // Separate from maximumLevel, which experience alone can reach: this one caps the level
        // after item bonuses are added.
        maximumEffectLevel = Data::HighestGemEffectLevel(Data::GetGrantedEffectsPerLevelTable(), grantedEffect);
    }

    SkillGem::SkillGem(Item& owner, const SkillGemType& type) : ItemComponent(owner), type_(&type) { RecomputeLevel(); }

    // The target may already hold a higher level, and RecomputeLevel only climbs, so level and
    // next threshold go back to zero before it runs.
    void SkillGem::CopyStateTo(ItemComponent& other) const
    {
        auto& target = static_cast<SkillGem&>(other);
        target.experience = experience;
        target.level = 0;
        target.nextLevelExperience = 0;
        target.RecomputeLevel();
    }

    void SkillGem::WriteState(RecordWriter& out) const
    {
        out.U32(experience);
        out.U8(flags);
    }

    void SkillGem::ReadState(Network::TcpStream& stream)
    {
        // Four big-endian bytes of experience and one of flags, in the order WriteState puts them.
        // They are taken as one block, so a short stream changes no field.
        std::uint8_t scratch[5];
        const std::uint8_t* bytes = stream.ReadView(sizeof scratch, scratch);
        if (bytes == nullptr)
            return;
        experience = Utility::ReadBE32(bytes);
        flags = bytes[4];
        level = 0;
        nextLevelExperience = 0;
        RecomputeLevel();
    }

    // Climbs one level per pass from the current level and threshold. From zero the first pass
    // always succeeds and gives level 1. With thresholds 100 and 300 and a maximum level of 3,
    // experience 350 passes 0, 100 and 300, then stops at level 3 with experience cut to 300.
    void SkillGem::RecomputeLevel()
    {
        if (level == type_->maximumLevel)
            return;
        while (nextLevelExperience <= experience)
        {
            ++level;
            if (level >= type_->maximumLevel)
            {
                levelExperience = nextLevelExperience;
                experience = nextLevelExperience;
                return;
            }
            levelExperience = nextLevelExperience;
            // Below the maximum level, so the next level has its row.
            nextLevelExperience = type_->GetLevelExperience(level + 1);
        }
    }

    Data::RowReference SkillGem::GetLevelRow(std::int32_t gemLevel) const
    {
        if (type_->grantedEffect.IsNull())
            return {};
        return Data::FindGrantedEffectsPerLevelRow(Data::GetGrantedEffectsPerLevelTable(), type_->grantedEffect, gemLevel);
    }

    std::int32_t SkillGem::GetLevelRequirement(std::int32_t levelOffset) const
    {
        const Data::RowReference reference = GetLevelRow(level + levelOffset);
        const auto* row = reference.Get<Data::GrantedEffectsPerLevel_Row>();
        return row != nullptr ? row->LevelRequirement() : 0;
    }

    // The attribute is 0 for strength, 1 for dexterity and 2 for intelligence; it indexes the
    // array unchecked. At 100 percent and attribute level 20, v is 71, so the result is 50 with
    // factor 0.7 and 36 with 0.5.
    std::int32_t SkillGem::GetAttributeRequirement(int attribute, std::int32_t levelOffset) const
    {
        const Data::RowReference reference = GetLevelRow(level + levelOffset);
        const auto* row = reference.Get<Data::GrantedEffectsPerLevel_Row>();
        if (row == nullptr)
            return 0;
        const std::int32_t percentages[3] = {type_->strengthPercentage, type_->dexterityPercentage, type_->intelligencePercentage};
        const float p = static_cast<float>(percentages[attribute]) * 0.01f;
        const auto* effect = type_->grantedEffect.Get<Data::GrantedEffects_Row>();
        const float f = effect != nullptr && effect->LowAttributeFactor() ? 0.5f : 0.7f;
        const auto v = static_cast<std::int32_t>(3u * static_cast<std::uint32_t>(row->AttributeLevel()) + 11u);
        const float r = std::pow(p, 0.9f) * static_cast<float>(v) * f + 0.5f;
        // The negated comparisons also reject NaN, which a negative percentage gives in pow, and
        // the upper bound keeps the cast in range. Results under 14 count as no requirement.
        if (!(r < 2147483648.0f) || !(r >= 14.0f))
            return 0;
        return static_cast<std::int32_t>(r);
    }

    std::int32_t SkillGem::GetLevelBonus(const Item* socketingItem) const
    {
        if (socketingItem == nullptr)
            return 0;
        const auto* local = socketingItem->GetComponent<LocalStats>();
        if (local == nullptr)
            return 0;
        // Indexed by the tag's row number, and not in ascending order, so entries must keep their
        // places. Stat 534 is added whatever the tags are.
        static constexpr int kTagStats[13] = {525, 526, 527, 528, 530, 529, 532, 531, 533, 773, 774, 775, 1088};
        std::int64_t bonus = local->GetStatValue(534);
        if (const auto* gem = type_->skillGemRow.Get<Data::SkillGems_Row>())
            for (const Data::RowReference& tag : gem->Tags())
            {
                // A null tag gets 23, outside the accepted 1 to 13, so it adds nothing, like tags
                // from row 13 on.
                const std::uint32_t position = tag.IsNull() ? 23 : tag.RowIndex() + 1;
                if (position >= 1 && position <= 13)
                    bonus += local->GetStatValue(kTagStats[position - 1]);
            }
        // Signed clamp: a negative bonus is not taken for a huge one.
        if (static_cast<std::int64_t>(level) + bonus > type_->maximumEffectLevel)
            bonus = static_cast<std::int64_t>(type_->maximumEffectLevel) - level;
        return static_cast<std::int32_t>(std::max<std::int64_t>(bonus, INT32_MIN));
    }

    Data::RowReference SkillGem::GetEffectiveLevelRow(const Item* socketingItem) const
    {
        return GetLevelRow(level + GetLevelBonus(socketingItem));
    }

    // Two limits must both hold: the missing experience is at most ten times the monster's
    // experience, and at most a quarter of the current level's span. From 1000 to 2000, that
    // quarter is 250, reached at 1750.
    bool SkillGem::IsNearLevelUp() const
    {
        if ((flags & LevelUpRequested) != 0)
            return false;
        const Data::RowReference reference = GetLevelRow(level + 1);
        const auto* row = reference.Get<Data::GrantedEffectsPerLevel_Row>();
        if (row == nullptr)
            return false;
        const std::int32_t monsterLevel = row->DefaultMonsterStatsIndex();
        if (monsterLevel < 0)
            return false;
        const auto monsters = Data::GetDefaultMonsterStatsTable();
        const Data::RowReference monsterRow = Data::GetDefaultMonsterStatsRow(static_cast<std::uint32_t>(monsterLevel), monsters);
        const auto* monster = monsterRow.Get<Data::DefaultMonsterStats_Row>();
        if (monster == nullptr)
            return false;
        const auto x = static_cast<std::uint32_t>(monster->Experience());
        // Below the maximum level RecomputeLevel leaves the next threshold above experience, so
        // this unsigned difference does not wrap.
        const std::uint32_t remaining = nextLevelExperience - experience;
        if (static_cast<std::uint64_t>(remaining) > 10ull * x)
            return false;
        return remaining <= ((nextLevelExperience - levelExperience) >> 2);
    }
}

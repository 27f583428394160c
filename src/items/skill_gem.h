#pragma once
// The "SkillGem" component: a gem's experience and flag byte from the wire, its level derived from
// the experience table of its base item type, and the requirements, level bonus and level-up
// notice test read from its granted effect's rows.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/base_item_types.h"
#include "data/row_reference.h"
#include "data/skill_gem_tables.h"
#include "items/item.h"

namespace Items
{
    class SkillGemType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "SkillGem";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        // Needs the item type's Base type: an item type that lists SkillGem before Base throws
        // Resource::Exception.
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                  const Data::TableHandle<Data::SkillGems_Row>& skillGems);

        Data::RowReference grantedEffect;
        std::int32_t socketColour = 5;
        Data::RowReference skillGemRow;
        std::int32_t maximumLevel = 1;
        std::int32_t maximumEffectLevel = 1;
        std::int32_t strengthPercentage = 0;
        std::int32_t dexterityPercentage = 0;
        std::int32_t intelligencePercentage = 0;
        // The Base type's base item type, taken at the fill.
        Data::RowReference baseItemType;
        Data::TableHandle<Data::ItemExperiencePerLevel_Row> experience = Data::GetItemExperiencePerLevelTable();

        // The experience at which a level begins, for levels 2 to the maximum level; 0 for a level
        // outside that range. Taken from the experience table once, at the fill, so that reading a
        // gem does no table search.
        std::uint32_t GetLevelExperience(std::int32_t gemLevel) const
        {
            const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(gemLevel) - 2u);
            return index < levelExperience_.size() ? levelExperience_[index] : 0;
        }

    private:
        std::vector<std::uint32_t> levelExperience_;
    };

    class SkillGem : public ItemComponent
    {
    public:
        static constexpr const char* kName = "SkillGem";
        static constexpr std::uint8_t LevelUpRequested = 2;
        SkillGem(Item& owner, const SkillGemType& type);

        // Experience only; the target's level is recomputed and its flags kept.
        void CopyStateTo(ItemComponent& other) const override;
        void WriteState(RecordWriter& out) const override;
        void ReadState(Network::TcpStream& stream) override;

        void RecomputeLevel();
        bool HasNextLevel() const { return level < type_->maximumLevel; }

        std::int32_t GetLevelRequirement(std::int32_t levelOffset) const;
        std::int32_t GetAttributeRequirement(int attribute, std::int32_t levelOffset) const;
        // Extra levels from the socketing item's local stats, clamped to the maximum effect level.
        std::int32_t GetLevelBonus(const Item* socketingItem) const;
        Data::RowReference GetEffectiveLevelRow(const Item* socketingItem) const;
        // The GrantedEffectsPerLevel row of a gem level; null when there is none.
        Data::RowReference GetLevelRow(std::int32_t gemLevel) const;
        bool IsNearLevelUp() const;
        const SkillGemType& GetType() const { return *type_; }

        std::uint8_t flags = 0;
        std::uint32_t experience = 0;
        std::int32_t level = 0;
        std::uint32_t levelExperience = 0;
        std::uint32_t nextLevelExperience = 0;

    private:
        const SkillGemType* type_;
    };
}

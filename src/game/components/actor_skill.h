#pragma once
// One skill of an actor's skill list (`Game::Components::Actor::Skill`), shared by the list and
// the actions made for it.

#include <cstdint>
#include <memory>
#include <vector>

#include "data/row_reference.h"
#include "stats/stat_lookup.h"

namespace Stats
{
    class StatOverlay;
}

namespace Game::Components
{
    enum class Hand
    {
        Main,
        Off,
    };

    // One skill an actor can use: what action it makes, whether the held weapons allow it, its
    // cost, and its stored uses with their cooldown.
    class ActorSkill
    {
    public:
        // `levelRow` and `supports` are rows of "Data/GrantedEffectsPerLevel.dat"; `now` is the
        // tick count in milliseconds.
        ActorSkill(std::uint16_t skillId, Data::RowReference levelRow, std::vector<Data::RowReference> supports,
                   std::unique_ptr<::Stats::StatLookup> stats, std::int32_t mainHandClass, std::int32_t offHandClass,
                   std::uint32_t grantingObjectId, std::uint16_t grantingSkillId, std::uint32_t now);
        ActorSkill(std::uint16_t skillId, Data::RowReference levelRow, std::vector<Data::RowReference> supports,
                   std::unique_ptr<::Stats::StatLookup> stats, std::int32_t mainHandClass, std::int32_t offHandClass,
                   std::uint32_t grantingObjectId, std::uint16_t grantingSkillId);
        // A basic action of the actor's type: no data, always usable, its stats over the owner's.
        ActorSkill(std::uint16_t skillId, std::uint16_t actionKey, std::unique_ptr<::Stats::StatLookup> stats, std::uint32_t now);

        // Recomputes whether the skill may be used with these item classes in the hands.
        void UpdateUsable(std::int32_t mainHandClass, std::int32_t offHandClass);
        bool CanUseWithHand(Hand hand) const;
        // Takes one stored use when one is available.
        bool TryUse();
        bool TryUse(std::uint32_t now);

        std::uint16_t GetSkillId() const { return skillId_; }
        std::uint16_t GetActionKey() const { return actionKey_; }
        const Data::RowReference& GetSkillData() const { return levelRow_; }
        std::uint32_t GetGrantingObjectId() const { return grantingObjectId_; }
        std::uint16_t GetGrantingSkillId() const { return grantingSkillId_; }
        bool IsUsable() const { return usable_; }
        void SetUsable(bool usable) { usable_ = usable; }
        std::int32_t GetBaseCost() const { return baseCost_; }
        std::int32_t GetStoredUses() const { return storedUses_; }
        std::int32_t GetCooldown() const { return cooldown_; }
        std::uint32_t GetReadyTime() const { return readyTime_; }
        const ::Stats::StatLookup& GetStats() const { return *stats_; }
        // The skill's own stat pairs when its stats are an overlay (replicated skills), else null.
        ::Stats::StatOverlay* GetOverlay() const;
        const std::vector<Data::RowReference>& GetSupports() const { return supports_; }
        // Which check decides when no use is left (1 to 3; 0 for none).
        std::int32_t alternativeKind = 0;

    private:
        std::uint16_t skillId_;
        std::uint16_t actionKey_ = 0;
        Data::RowReference levelRow_;
        std::uint32_t grantingObjectId_;
        std::uint16_t grantingSkillId_;
        bool usable_ = false;
        std::int32_t baseCost_ = 0;
        std::int32_t storedUses_ = 0;
        std::int32_t cooldown_ = 0;
        std::uint32_t readyTime_ = 0;
        std::unique_ptr<::Stats::StatLookup> stats_;
        std::vector<Data::RowReference> supports_;
    };
}

namespace Skills
{
    // The skill's active-skill types list 16 (it reserves mana) or 17 (its cost is a percentage);
    // false for a skill without data or without an active-skill row.
    bool IsManaReservationSkill(const Game::Components::ActorSkill& skill);
    bool HasPercentageManaCost(const Game::Components::ActorSkill& skill);
    // The skill's active-skill types list `type`.
    bool ListsActiveSkillType(const Game::Components::ActorSkill& skill, std::int32_t type);
    // The item class of a weapon class (0 to 15; others read as 15).
    std::int32_t ItemClassOfWeaponClass(std::int32_t weaponClass);
}

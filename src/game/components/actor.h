#pragma once
// The Actor component's skill record. Only the record is built so far: the Actor component that
// holds a list of them (its state, actions and replication) is not built yet, so `Actor` is a
// shell around the record here and the component's own issue fills it in.

#include <cstdint>
#include <memory>
#include <vector>

#include "data/row_reference.h"
#include "stats/stat_lookup.h"

namespace Game::Components
{
    class Actor
    {
    public:
        enum class Hand
        {
            Main,
            Off,
        };

        // One skill an actor can use: what action it makes, whether the held weapons allow it, its
        // cost, and its stored uses with their cooldown.
        class Skill
        {
        public:
            // `levelRow` and `supports` are rows of "Data/GrantedEffectsPerLevel.dat"; `now` is the
            // tick count in milliseconds.
            Skill(std::uint16_t skillId, Data::RowReference levelRow, std::vector<Data::RowReference> supports,
                  std::unique_ptr<Stats::StatLookup> stats, std::int32_t mainHandClass, std::int32_t offHandClass,
                  std::uint32_t grantingObjectId, std::uint16_t grantingSkillId, std::uint32_t now);
            Skill(std::uint16_t skillId, Data::RowReference levelRow, std::vector<Data::RowReference> supports,
                  std::unique_ptr<Stats::StatLookup> stats, std::int32_t mainHandClass, std::int32_t offHandClass,
                  std::uint32_t grantingObjectId, std::uint16_t grantingSkillId);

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
            std::int32_t GetBaseCost() const { return baseCost_; }
            std::int32_t GetStoredUses() const { return storedUses_; }
            std::int32_t GetCooldown() const { return cooldown_; }
            std::uint32_t GetReadyTime() const { return readyTime_; }
            const Stats::StatLookup& GetStats() const { return *stats_; }
            const std::vector<Data::RowReference>& GetSupports() const { return supports_; }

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
            std::unique_ptr<Stats::StatLookup> stats_;
            std::vector<Data::RowReference> supports_;
        };
    };
}

namespace Skills
{
    // The skill's active-skill types list 16 (it reserves mana) or 17 (its cost is a percentage);
    // false for a skill without data or without an active-skill row.
    bool IsManaReservationSkill(const Game::Components::Actor::Skill& skill);
    bool HasPercentageManaCost(const Game::Components::Actor::Skill& skill);
    // The item class of a weapon class (0 to 15; others read as 15).
    std::int32_t ItemClassOfWeaponClass(std::int32_t weaponClass);
}

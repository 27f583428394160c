/*
 * Works out one skill's cost, action key and cooldown from its level row and supports, whether the
 * held item classes allow it, and when a use is ready. UpdateUsable must run again when the held
 * classes change, while CanUseWithHand reads the weapon classes from the stats at each call.
 * storedUses_ is a limit that TryUse never counts down: the uses spent follow from readyTime_, the
 * tick at which all of them are back.
 */
#include <algorithm>
#include <span>
#include <string>

#include "utility/hash_name.h"
#include "data/granted_effect_tables.h"
#include "game/components/actor_skill.h"
#include "stats/stat_overlay.h"
#include "utility/clock.h"
#include "utility/string_conversion.h"

namespace Game::Components
{
    namespace
    {
        const Data::GrantedEffectsPerLevel_Row* Level(const Data::RowReference& row)
        {
            return row.Get<Data::GrantedEffectsPerLevel_Row>();
        }
        const Data::ActiveSkills_Row* Active(const Data::RowReference& levelRow)
        {
            const auto* level = Level(levelRow);
            return level != nullptr ? level->ActiveSkill().Get<Data::ActiveSkills_Row>() : nullptr;
        }
        // The 32-bit product as the server's int arithmetic gives it, wrapping instead of overflowing.
        std::int32_t WrappingProduct(std::int32_t a, std::int32_t b)
        {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
        }
        template <typename List>
        bool Holds(const List& list, std::int32_t value)
        {
            return std::find(list.begin(), list.end(), value) != list.end();
        }
    }

    ActorSkill::ActorSkill(std::uint16_t skillId, Data::RowReference levelRow, std::vector<Data::RowReference> supports,
                        std::unique_ptr<::Stats::StatLookup> stats, std::int32_t mainHandClass, std::int32_t offHandClass,
                        std::uint32_t grantingObjectId, std::uint16_t grantingSkillId)
        : ActorSkill(skillId, std::move(levelRow), std::move(supports), std::move(stats), mainHandClass, offHandClass, grantingObjectId,
                grantingSkillId, Utility::GetTickCount())
    {
    }

    ActorSkill::ActorSkill(std::uint16_t skillId, Data::RowReference levelRow, std::vector<Data::RowReference> supports,
                        std::unique_ptr<::Stats::StatLookup> stats, std::int32_t mainHandClass, std::int32_t offHandClass,
                        std::uint32_t grantingObjectId, std::uint16_t grantingSkillId, std::uint32_t now)
        : skillId_(skillId), levelRow_(std::move(levelRow)), grantingObjectId_(grantingObjectId), grantingSkillId_(grantingSkillId),
          stats_(std::move(stats)), supports_(std::move(supports))
    {
        // The key stays 0 without an active-skill row.
        if (const auto* active = Active(levelRow_))
            actionKey_ = Actions::HashName(Utility::ToNarrowString(active->ActionName()));
        const auto* level = Level(levelRow_);
        if (level != nullptr)
        {
            storedUses_ = level->StoredUses();
            cooldown_ = level->Cooldown();
        }
        readyTime_ = now;
        UpdateUsable(mainHandClass, offHandClass);

        // Integer arithmetic, each division truncating, as the server computes the cost.
        std::int32_t multiplier = level != nullptr ? level->ManaCostMultiplier() : 100;
        std::int32_t cost = level != nullptr ? level->ManaCost() : 0;
        const Data::GrantedEffectsPerLevel_Row* shortest = nullptr;
        for (const Data::RowReference& support : supports_)
        {
            const auto* row = Level(support);
            if (row == nullptr)
                continue;
            // Percentages multiply and flat costs add up: a multiplier of 100 with supports of 140
            // and 130 becomes 140, then 182, and a summed cost of 10 ends as 1820 / 100 = 18.
            multiplier = WrappingProduct(multiplier, row->ManaCostMultiplier()) / 100;
            cost = static_cast<std::int32_t>(static_cast<std::uint32_t>(cost) + static_cast<std::uint32_t>(row->ManaCost()));
            // The shortest positive cooldown among the supports wins, the first one on a tie. It
            // later replaces the skill's own cooldown and uses together, even when the skill's own
            // cooldown is shorter.
            if (row->Cooldown() > 0 && (shortest == nullptr || row->Cooldown() < shortest->Cooldown()))
                shortest = row;
        }
        baseCost_ = WrappingProduct(multiplier, cost) / 100;
        if (shortest != nullptr)
        {
            cooldown_ = shortest->Cooldown();
            storedUses_ = shortest->StoredUses();
        }
        // A skill that no object grants starts with its uses spent: a cooldown of 4000 with 2 uses
        // puts readyTime_ 8000 ahead, so one use is ready after 4000 and both after 8000.
        if (grantingObjectId_ == 0)
            readyTime_ += static_cast<std::uint32_t>(cooldown_) * static_cast<std::uint32_t>(storedUses_);
    }

    ActorSkill::ActorSkill(std::uint16_t skillId, std::uint16_t actionKey, std::unique_ptr<::Stats::StatLookup> stats, std::uint32_t now)
        : skillId_(skillId), actionKey_(actionKey), grantingObjectId_(0), grantingSkillId_(0), usable_(true), readyTime_(now),
          stats_(std::move(stats))
    {
    }

    ::Stats::StatOverlay* ActorSkill::GetOverlay() const { return dynamic_cast<::Stats::StatOverlay*>(stats_.get()); }

    void ActorSkill::UpdateUsable(std::int32_t main, std::int32_t off)
    {
        const auto* active = Active(levelRow_);
        // Keeps the flag as it was, so a basic action stays usable.
        if (Level(levelRow_) == nullptr)
            return;
        // A level row without an active skill has no types or class limits.
        const std::span<const std::int32_t> types = active != nullptr ? active->Types() : std::span<const std::int32_t>{};
        const std::span<const std::int32_t> allowed = active != nullptr ? active->WeaponClasses() : std::span<const std::int32_t>{};
        const bool offHandWeapon = !(off == 21 || off == 27 || off == 38 || main == 38);
        // Type 1 limits the off hand: a weapon there needs type 6 or 4 as well, and type 4 needs a
        // weapon there. Types 1 and 4 with off class 27 are refused, while type 1 alone passes
        // this limit with 27.
        if (Holds(types, 1))
        {
            if (main != 14 && main != 9 && stats_ != nullptr && stats_->GetStatValue(1230) != 0)
            {
                usable_ = false;
                return;
            }
            if (offHandWeapon && !Holds(types, 6) && !Holds(types, 4))
            {
                usable_ = false;
                return;
            }
            if (!offHandWeapon && Holds(types, 4))
            {
                usable_ = false;
                return;
            }
        }
        if (Holds(types, 14) && off != 27)
        {
            usable_ = false;
            return;
        }
        // A listed main class is enough, except that type 8 also wants an off-hand weapon to be
        // listed. With an unlisted main class a listed off-hand weapon still serves, unless type 7
        // or 8 is present: list 10, main 11, off 10 is usable without them.
        if (allowed.empty())
            usable_ = true;
        else if (Holds(allowed, main))
            usable_ = !(Holds(types, 8) && offHandWeapon && !Holds(allowed, off));
        else
            usable_ = !Holds(types, 7) && !Holds(types, 8) && offHandWeapon && Holds(allowed, off);
    }

    bool ActorSkill::CanUseWithHand(Hand hand) const
    {
        const auto* active = Active(levelRow_);
        if (active == nullptr)
            return true;
        const auto types = active->Types();
        const auto allowed = active->WeaponClasses();
        const int mainClass = stats_ != nullptr ? stats_->GetStatValue(3) : 0;
        // Here 14 is a weapon class, which ItemClassOfWeaponClass turns into item class 37; the 14
        // in UpdateUsable is an item class.
        if (hand == Hand::Off && (Holds(types, 7) || (!Holds(types, 6) && !Holds(types, 4)) || mainClass == 14))
            return false;
        if (allowed.empty())
            return hand == Hand::Main || (stats_ != nullptr && stats_->GetStatValue(247) != 0);
        // Null stats read as weapon class 0, which is item class 10.
        const int weaponClass = stats_ != nullptr ? stats_->GetStatValue(hand == Hand::Main ? 3 : 4) : 0;
        return Holds(allowed, Skills::ItemClassOfWeaponClass(weaponClass));
    }

    bool ActorSkill::TryUse() { return TryUse(Utility::GetTickCount()); }

    bool ActorSkill::TryUse(std::uint32_t now)
    {
        // No stored uses means no limit, not an empty store.
        if (storedUses_ == 0)
            return true;
        std::int32_t pending = 0;
        if (Level(levelRow_) != nullptr && cooldown_ != 0)
        {
            // Counts the cooldowns still running, rounded up. With a cooldown of 4000, 2 uses and
            // readyTime_ 10000: at 10000, 3999 / 4000 = 0 allows a use and moves it to 14000; at
            // 11000, 6999 / 4000 = 1 moves it to 18000; at 12000, 9999 / 4000 = 2 refuses.
            // Unsigned arithmetic read as signed carries this across a wrap of the tick count.
            const auto remaining = static_cast<std::int32_t>(readyTime_ + static_cast<std::uint32_t>(cooldown_) - now - 1u);
            pending = remaining / cooldown_;
            if (pending < 0)
                pending = 0;
        }
        if (pending >= storedUses_)
            return false;
        // A new cooldown queues behind the running ones; with none running it starts now, so idle
        // time stores no extra uses.
        readyTime_ = pending > 0 ? readyTime_ + static_cast<std::uint32_t>(cooldown_) : now + static_cast<std::uint32_t>(cooldown_);
        return true;
    }
}

namespace Skills
{
    bool ListsActiveSkillType(const Game::Components::ActorSkill& skill, std::int32_t type)
    {
        const auto* level = skill.GetSkillData().Get<Data::GrantedEffectsPerLevel_Row>();
        const auto* active = level != nullptr ? level->ActiveSkill().Get<Data::ActiveSkills_Row>() : nullptr;
        if (active == nullptr)
            return false;
        const auto types = active->Types();
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    bool IsManaReservationSkill(const Game::Components::ActorSkill& skill) { return ListsActiveSkillType(skill, 16); }
    bool HasPercentageManaCost(const Game::Components::ActorSkill& skill) { return ListsActiveSkillType(skill, 17); }

    std::int32_t ItemClassOfWeaponClass(std::int32_t weaponClass)
    {
        // Indexed by weapon class: 9 gives 14, while -1 and 20 both take the last entry, 38.
        static constexpr std::int32_t kItemClasses[16] = {10, 11, 16, 13, 18, 33, 9, 12, 17, 14, 8, 15, 7, 27, 37, 38};
        return kItemClasses[weaponClass >= 0 && weaponClass <= 15 ? weaponClass : 15];
    }
}

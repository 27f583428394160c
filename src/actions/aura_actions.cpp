/*
 * Turns a repeated aura cast into a switch-off by looking for a buff of the aura's definition that
 * the caster applied to itself. The cost and the start of the cast both depend on that search, so
 * they agree while the buff list is unchanged.
 */
#include "actions/aura_actions.h"

#include "actions/buff_skill_actions.h"
#include "game/components/actor_skill.h"
#include "game/components/buff.h"
#include "game/game_object.h"

namespace Actions
{
    const Game::BuffEntry* AuraAction::FindOwnAuraBuff() const
    {
        const Game::Components::Life* life = GetOwnerLife(*owner);
        if (life == nullptr)
            return nullptr;
        const Data::RowReference definition = FindBuffDefinition(buffId_);
        const std::uint32_t self = GetOwnerObject().GetId();
        // The same aura received from another object does not count.
        for (const auto& entry : life->GetBuffs())
            if (entry != nullptr && IsBuffOf(*entry, definition) && entry->buff->applierId == self)
                return entry.get();
        return nullptr;
    }

    void AuraAction::SkillStart()
    {
        const Game::BuffEntry* held = FindOwnAuraBuff();
        if (held == nullptr)
        {
            SpellAction::SkillStart();
            return;
        }
        OnAuraToggledOff();
        // The buff keeps the id of the skill that made it: the same skill toggles the aura off.
        if (skill != nullptr && held->buff->valueD == skill->GetSkillId())
        {
            // Ends without starting a cast. A buff made by a different skill falls through to a
            // normal cast.
            remainingUses = 0;
            SkillConsumeUse();
            return;
        }
        SpellAction::SkillStart();
    }

    std::int32_t AuraAction::GetManaCost()
    {
        return FindOwnAuraBuff() != nullptr ? 0 : Action::GetManaCost();
    }
}

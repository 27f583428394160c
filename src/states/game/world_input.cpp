/*
 * Turns plain facts about the player's input into decisions: what happens to an item on the
 * cursor, which request an input becomes and at what target, what a skill costs, and how flags and
 * positions are encoded. The functions share no state and read only their arguments, so they can
 * be called in any order.
 */
#include "states/game/world_input.h"

#include <cmath>

namespace States
{
    CursorDrop DecideCursorDrop(const CursorItemFacts& facts)
    {
        // Cosmetic items are refused everywhere, before the quest test.
        if (facts.cosmetic)
            return CursorDrop::RefuseCosmetic;
        if (facts.town)
            return facts.questItem ? CursorDrop::QuestItemVoice : CursorDrop::OfferDestroy;
        return facts.gemmed ? CursorDrop::ConfirmGemDrop : CursorDrop::DropNow;
    }

    // Rules run from weakest to strongest and a later match overwrites an earlier one, so the
    // order of the tests is the priority. Outside town, a type 2 skill on the left button over a
    // living hostile actor first becomes Move, then SkillOnTarget.
    ActionDecision DecideAction(const ActionFacts& facts)
    {
        ActionDecision decision;
        if (!facts.ready)
            return decision;
        const bool outside = !facts.town;
        const bool t1 = outside && facts.type1, t2 = outside && facts.type2, t3 = outside && facts.type3, t4 = outside && facts.type4,
                   t6 = outside && facts.type6;
        auto set = [&](ActionKind kind, ActionTarget target) {
            decision.kind = kind;
            decision.target = target;
        };
        if (t1)
            set(ActionKind::SkillAtLocation, ActionTarget::None);
        if ((facts.leftButton && !facts.standStill) || (facts.hasSkill && !facts.hasSkillData))
            set(ActionKind::Move, ActionTarget::None);
        if (t4)
            set(ActionKind::SkillOnSelf, ActionTarget::None);
        if (t6)
        {
            // A corpse under the pointer comes before one merely nearby; with neither, the earlier
            // choice stands.
            if (facts.hoverIsUsableCorpse)
                set(ActionKind::SkillOnTarget, ActionTarget::Hover);
            else if (facts.corpseNearby)
                set(ActionKind::SkillOnTarget, ActionTarget::Corpse);
        }
        if (outside && facts.deployed)
            set(ActionKind::SkillAtLocation, ActionTarget::None);
        if (facts.hoverTargetable)
        {
            if (facts.hoverNpcInteraction)
                set(ActionKind::Interact, ActionTarget::Hover);
            // Actors are left out, so a plain left press on one stays a Move unless another rule
            // claims it.
            if (facts.leftButton && !facts.standStill && !facts.hoverHostileActor && !facts.hoverFriendlyActor &&
                !(facts.hoverWorldItem && facts.pickupNeedsHighlight))
                set(ActionKind::Interact, ActionTarget::Hover);
            if (t2 && facts.hoverHostileActor && !facts.hoverIsUsableCorpse)
                set(ActionKind::SkillOnTarget, ActionTarget::Hover);
            if (t3 && facts.hoverFriendlyActor)
                set(ActionKind::SkillOnTarget, ActionTarget::Hover);
        }
        return decision;
    }

    std::int64_t SkillCost(const SkillCostFacts& facts)
    {
        std::int64_t cost = facts.baseCost;
        // Widened before multiplying so the product cannot overflow 32 bits; 15 percent of a base
        // of 200 gives 30.
        if (facts.percentageCost)
            cost = static_cast<std::int64_t>(facts.lifeCost ? facts.lifePercentStat : facts.manaPercentStat) * facts.baseCost / 100;
        // A negative stat lowers the cost: -25 on 80 gives 80 - 20 = 60, while +25 raises it to
        // 100.
        const std::int64_t reduction = -static_cast<std::int64_t>(facts.reservation ? facts.reservationReduction : facts.costReduction);
        if (reduction >= 100)
            return 0;
        return cost - cost * reduction / 100;
    }

    std::uint8_t RequestFlags(bool attackInPlace, bool inventoryOpen, bool control, bool autoEquip)
    {
        return static_cast<std::uint8_t>((attackInPlace ? 1 : 0) | (inventoryOpen ? 2 : 0) | (control ? 4 : 0) | (autoEquip ? 8 : 0));
    }

    bool ToSubTile(float world, std::int32_t& subTile)
    {
        const float scaled = world * 0.092f;
        // Converting an out-of-range float is undefined, and NaN would pass both comparisons,
        // hence the finite test. On false, subTile keeps its old value.
        if (!std::isfinite(scaled) || scaled >= 2147483648.0f || scaled < -2147483648.0f)
            return false;
        subTile = static_cast<std::int32_t>(scaled);
        return true;
    }
}

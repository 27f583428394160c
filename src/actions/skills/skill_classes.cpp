/*
 * Holds the cost and placement services of skills together with the shared parts of melee and
 * projectile actions. A melee action starts a swing, which faces the target and plays an
 * animation; when that animation reports its contact event, OnContact takes over. Objects offered
 * as area targets are filtered here before OnAreaTarget sees them. The hand chosen at the start of
 * a swing is shared state, since it decides which stat sets the swing's speed.
 */
#include "actions/skills/skill_classes.h"

#include <cstdlib>

#include "actions/area_actions.h"
#include "utility/hash_name.h"
#include "animation/components/animation_controller.h"
#include "game/components/actor_skill.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "terrain/tile_map.h"

namespace Actions
{
    namespace
    {
        constexpr std::uint16_t kContact = Animation::HashEventName("contact");

        // The single place that chooses between life and mana; without a Life component there is
        // no pool, and a cost that applies cannot be paid.
        Game::Components::Life::Pool* CostPool(const ActorContext& owner, bool useLife)
        {
            Game::Components::Life* life = GetOwnerLife(owner);
            if (life == nullptr)
                return nullptr;
            if (useLife || StatOf(GetOwnerStats(owner), 869) != 0)
                return &life->GetLifePool();
            return &life->GetManaPool();
        }
    }

    bool CanPayCost(const ActorContext& owner, std::int32_t cost, bool useLife)
    {
        if (owner.costsApply == 0)
            return true;
        const Game::Components::Life::Pool* pool = CostPool(owner, useLife);
        return pool != nullptr && pool->GetCurrent() >= cost;
    }

    bool PayCost(const ActorContext& owner, std::int32_t cost, bool useLife)
    {
        // A cost of 0 succeeds before the pool is looked up, so it needs no Life component,
        // whereas CanPayCost asks for a pool even then.
        if (owner.costsApply == 0 || cost == 0)
            return true;
        if (!CanPayCost(owner, cost, useLife))
            return false;
        Game::Components::Life::Pool* pool = CostPool(owner, useLife);
        pool->SetCurrent(pool->GetCurrent() - cost);
        return true;
    }

    Utility::Point FindFreePointTowards(const Action& action, Utility::Point from, Utility::Point towards)
    {
        const Terrain::TileMap& map = action.GetOwnerObject().GetWorld().GetTileMap();
        const std::int32_t size = GetOwnerSize(*action.owner) + 1;
        // Bresenham from `from` to `towards`.
        std::int32_t x = from.x, y = from.y;
        const std::int32_t dx = std::abs(towards.x - x), sx = x < towards.x ? 1 : -1;
        // dy is kept negative, so one error value serves both axes. From 0, 0 to 3, 1 the error
        // starts at 3 - 1 = 2 and the walk visits (0, 0), (1, 0), (2, 1) and (3, 1).
        const std::int32_t dy = -std::abs(towards.y - y), sy = y < towards.y ? 1 : -1;
        std::int32_t error = dx + dy;
        for (;;)
        {
            // The start is tested too, so a free `from` is returned unchanged.
            if (!Game::Components::Positioned::CheckPlacement(map, size, false, {x, y}))
                return {x, y};
            // The end is checked after the placement test, so the last point is returned even when
            // it is blocked; this is also what ends the loop.
            if (x == towards.x && y == towards.y)
                return towards;
            // Both tests below use the error from before this step, which lets x and y advance
            // together in a diagonal move.
            const std::int32_t twice = 2 * error;
            if (twice >= dy)
            {
                error += dy;
                x += sx;
            }
            if (twice <= dx)
            {
                error += dx;
                y += sy;
            }
        }
    }

    std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses(const Game::Components::ActorSkill* skill, const ActorContext& owner)
    {
        if (skill != nullptr && skill->GetGrantingObjectId() != 0)
        {
            Game::GameObject* granting = owner.object != nullptr ? owner.object->FindEntity(skill->GetGrantingObjectId()) : nullptr;
            // The cast passes null through, so a granting object without an Actor component ends
            // in the same fallback as a missing object.
            auto* actor = granting != nullptr ? dynamic_cast<ActionOwner*>(granting->FindComponent("Actor")) : nullptr;
            if (actor == nullptr)
                return {38, 38};
            return actor->GetWeaponItemClasses();
        }
        if (owner.actor == nullptr)
            return {38, 38};
        return owner.actor->GetWeaponItemClasses();
    }

    // The number of uses comes from stat 224 of the skill, or is 0 when there is no skill.
    MeleeAction::MeleeAction(ActorContext* ownerContext, const SkillPtr& skillRecord, std::uint16_t key)
        : CountedAction(ownerContext, skillRecord, key, skillRecord != nullptr ? skillRecord->GetStats().GetStatValue(224) : 0)
    {
    }

    // Stat 329 is scaled by 0.001 to give the base duration: 1200 becomes 1.2, before the attack
    // speed of the main hand is applied.
    void MeleeAction::Start() { BeginSwing(true, 1, static_cast<float>(StatOf(GetStatSource(), 329)) * 0.001f); }

    bool MeleeAction::CanPerform()
    {
        if (!Action::CanPerform())
            return false;
        Game::GameObject* target = GetTarget();
        // A swing without a target object is allowed; the tests below concern only an actual
        // target.
        if (target == nullptr)
            return true;
        if (target == &GetOwnerObject())
            return false;
        // Only the low seven bits name the team, so the top bit must be masked off on both sides
        // before comparing.
        if ((target->team & 0x7F) == (GetOwnerObject().team & 0x7F))
            return false;
        const auto* life = target->GetComponent<Game::Components::Life>("Life");
        // An object that has no Life component can still be struck; only one whose life has run
        // out is refused.
        return life == nullptr || life->IsAlive();
    }

    void MeleeAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContact)
            OnContact(event);
    }

    float MeleeAction::GetAttackTimeFactor() const
    {
        // The speed stat is a percentage, and time is its inverse: 50 gives 1 / 1.5, so a base of
        // 1.2 plays in 0.8.
        return 1.0f / (1.0f + static_cast<float>(StatOf(GetStatSource(), mainHand ? 297 : 298)) * 0.01f);
    }

    void MeleeAction::BeginSwing(bool mainHandSwing, int animationType, float baseDuration)
    {
        // Must be set before GetAttackTimeFactor is called below, which reads stat 297 or 298
        // depending on the hand.
        mainHand = mainHandSwing;
        FaceTarget();
        GetActor().ClearHoldTime();
        GetActor().PlayAnimationOfType(animationType, baseDuration * GetAttackTimeFactor(),
                                       static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(useCount));
    }

    // Passes the object on only if it is hostile to the owner's team and has a clear walking line
    // from its own cell to the point.
    void MeleeAction::OfferAreaTarget(Game::GameObject& target, Utility::Point point)
    {
        if (!IsHostileTarget(target, static_cast<std::uint8_t>(GetOwnerObject().team & 0x7F)))
            return;
        if (!GetOwnerObject().GetWorld().GetTileMap().WalkLine(1, 1, target.GetPositioned().GetCell(), point))
            return;
        OnAreaTarget(target);
    }

    void ProjectileAction::SkillStart()
    {
        FaceTarget();
        // The duration is a fixed 0.5, with no speed stat applied. The last argument is summed as
        // unsigned, so it wraps instead of overflowing.
        GetActor().PlayAnimationOfType(15, 0.5f, static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
    }
}

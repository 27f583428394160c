#pragma once
// Stand-ins for the skill action classes (the melee and projectile bases, the per-skill classes
// and the cost and placement helpers) that the action framework calls on. Each is the least that
// lets the framework run: costs and the melee base's ranges and use count are as the framework
// expects them; swings, projectiles and the per-skill behaviours (retargeting, hit rolls, flights,
// visuals) are not built here and come with the skill classes that replace this file.

#include <cstdint>
#include <utility>

#include "actions/action.h"
#include "actions/skill_action.h"

namespace Actions
{
    // True when costs do not apply to the actor; else whether the pool (life when `useLife` or the
    // owner's own stat 869 is set, otherwise mana) holds at least the cost.
    bool CanPayCost(const ActorContext& owner, std::int32_t cost, bool useLife);
    // True without paying when costs do not apply or the cost is 0; false when it cannot be paid;
    // otherwise lowers the pool by the cost.
    bool PayCost(const ActorContext& owner, std::int32_t cost, bool useLife);
    // Stand-in: walks the grid line from `from` back towards `towards` and returns the first point
    // where the owner's footprint (half-size + 1) is not blocked; `towards` when none is free.
    Utility::Point FindFreePointTowards(const Action& action, Utility::Point from, Utility::Point towards);
    // (main hand, off hand) item classes of the actor that owns the skill: for a granted skill the
    // granting object's actor, (38, 38) when that object is gone.
    std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses(const Game::Components::ActorSkill* skill, const ActorContext& owner);

    // Stand-in of the melee action base.
    class MeleeAction : public CountedAction
    {
    public:
        MeleeAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey);

        void Start() override;
        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationComplete() override { Finish(); }
        std::int32_t GetMinimumRange() override { return StatOf(GetStatSource(), 331); }
        std::int32_t GetRange() override { return StatOf(GetStatSource(), 333); }
        bool CanBeReplaced() override { return true; }

        virtual void OnContact(const Animation::AnimationEvent& /*event*/) {}
        virtual void Finish() { ConsumeUse(); }
        // Per-target hook of the area step.
        virtual void OnAreaTarget(Game::GameObject& /*target*/) {}
        float GetAttackTimeFactor() const;
        // Stand-in: faces the target and plays the type over the duration scaled by the attack
        // time factor, seeded by the sequence number and use count; no retargeting.
        void BeginSwing(bool mainHandSwing, int animationType, float baseDuration);
        // Stand-in: the hostile test and a clear walking line to the point; no hit roll.
        void OfferAreaTarget(Game::GameObject& target, Utility::Point point);

        bool mainHand = true;
    };

    // Stand-in of the projectile action base: plays a projectile animation and counts its uses;
    // nothing is launched.
    class ProjectileAction : public SkillAction
    {
    public:
        using SkillAction::SkillAction;
        void SkillStart() override;
        void SkillOnAnimationComplete() override { SkillConsumeUse(); }
    };

    // Stand-ins for the per-skill classes registered by name: one shape per family.
    class SkillMeleeStandIn final : public MeleeAction
    {
    public:
        using MeleeAction::MeleeAction;
    };
    class SkillProjectileStandIn final : public ProjectileAction
    {
    public:
        using ProjectileAction::ProjectileAction;
    };
    class SkillSpellStandIn final : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
    };
    // Behaviours of the skill classes on the root action (town portal, dances, stance changes):
    // ends when its animation completes.
    class SkillBehaviourStandIn final : public Action
    {
    public:
        using Action::Action;
        void OnAnimationComplete() override { GetActor().EndAction(); }
        bool CanBeReplaced() override { return false; }
        std::int32_t GetRange() override { return 255; }
    };
}

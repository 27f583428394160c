#pragma once
// The spells whose class adds nothing to the spell's defaults: cast animation type 16 for the
// skill's cast time, nothing at "contact", the use counted at the animation's end. "RaiseZombie",
// "DetonateDead" (which releases its results at "contact"), "FireWeapon", "MassFrenzy",
// "MassEndurance", "MassPower", "BloodChieftainSummonMonkeys", "BelrekClaimSoldierMinions",
// "SpawnInsect", "SummonSpawn", "SarnethSummonBloodElementals", and the action classes of
// "EnduringCry", "TotemTaunt", "ImmortalCall" and "BloodRage" (their client classes add the rest).
// ("Ignite", "LightningThorns" and "DamageInfusion" add a line or target check: skill_action.h.)
// Also the two ground traps, which differ only in their area and animation.

#include <cstdint>

#include "actions/skill_searches.h"

namespace Actions
{
    class DefaultSpellAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
    };

    // "DetonateDead": the spell's defaults, except that the corpse bursts at "contact": the results
    // the server queued for this use are released then (use counter + 1), not left for the end.
    class DetonateDeadAction : public DefaultSpellAction
    {
    public:
        using DefaultSpellAction::DefaultSpellAction;
        void OnContact(const Animation::AnimationEvent& /*event*/) override { ReleaseEvents(); }
    };

    // A trap laid on the ground at the target point: castable only where the ground takes it; its
    // area is (stat 216 x 15 + 1500) / 100.
    class GroundTrapAction : public BackgroundSkillAction
    {
    public:
        GroundTrapAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, int animationType)
            : BackgroundSkillAction(owner, skill, actionKey), animationType_(animationType)
        {
        }
        bool SkillCanPerform() override { return CanPerformAtGround(); }
        std::int32_t GetAreaRadius() override { return ScaledRadius(GetStatSource(), 15); }
        int GetAnimationType() override { return animationType_; }

    private:
        int animationType_;
    };

    // "TrapGroundFire": animation type 21.
    class TrapGroundFireAction : public GroundTrapAction
    {
    public:
        TrapGroundFireAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : GroundTrapAction(owner, skill, actionKey, 21) {}
    };

    // "TrapGroundPoison": the default cast animation, type 16.
    class TrapGroundPoisonAction : public GroundTrapAction
    {
    public:
        TrapGroundPoisonAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : GroundTrapAction(owner, skill, actionKey, 16) {}
    };
}

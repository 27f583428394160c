#pragma once
// The melee skills as the client shows them: each strike hook applies the server's result as the
// action class does and then shows a hit effect at the struck object; the leap slam shows its nova
// as it lands, and the flicker strike shows where its owner blinks from and to.

#include <cstdint>

#include "actions/leap_actions.h"
#include "actions/melee_action.h"
#include "actions/strike_actions.h"
#include "animation/effects/effect_pack.h"

namespace Game
{
    class GameObject;
}

namespace Skills
{
    // False for a chest that does not open when damaged: the hit shows nothing on it.
    bool ShowsHitEffect(const Game::GameObject& object);
    // The effect of the MiscAnimated row at the object's cell, from the action's owner.
    void ShowHitEffect(Actions::Action& action, Game::GameObject& object, int row, const char* animation = nullptr);

    // Single-target strikes of the strike classes: the effect when a result was applied (and the
    // chest test, where the class makes it, passes).
    class StrikeSkill : public Actions::StrikeAction
    {
    public:
        StrikeSkill(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey, Kind kind, int row, bool chestTest)
            : StrikeAction(owner, skill, actionKey, kind), row(row), chestTest(chestTest)
        {
        }
        void ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event) override;

        const int row;
        const bool chestTest;
    };

    class DoubleStrike final : public StrikeSkill
    {
    public:
        DoubleStrike(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : StrikeSkill(owner, skill, actionKey, Kind::DoubleStrike, 126, true)
        {
        }
    };

    class DualStrike final : public StrikeSkill
    {
    public:
        DualStrike(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : StrikeSkill(owner, skill, actionKey, Kind::DualStrike, 127, true)
        {
        }
    };

    class HeavyStrike final : public StrikeSkill
    {
    public:
        HeavyStrike(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : StrikeSkill(owner, skill, actionKey, Kind::HeavyStrike, 52, false)
        {
        }
    };

    // The plain weapon attack's strike with an effect: InfernalBlow (row 15), ViperStrike (22).
    class WeaponStrikeSkill : public Actions::WeaponAttackAction
    {
    public:
        WeaponStrikeSkill(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey, int row)
            : WeaponAttackAction(owner, skill, actionKey), row(row)
        {
        }
        void ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event) override;

        const int row;
        // The answer of the last result applied.
        bool hitApplied = false;
    };

    class InfernalBlow final : public WeaponStrikeSkill
    {
    public:
        InfernalBlow(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : WeaponStrikeSkill(owner, skill, actionKey, 15) {}
    };

    class ViperStrike final : public WeaponStrikeSkill
    {
    public:
        ViperStrike(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : WeaponStrikeSkill(owner, skill, actionKey, 22) {}
    };

    // Row 53 playing "convhit", only when the target is within the action's range.
    class ConversionStrike final : public WeaponStrikeSkill
    {
    public:
        ConversionStrike(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : WeaponStrikeSkill(owner, skill, actionKey, 53) {}
        void ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event) override;
    };

    // The melee Puncture: the impact sound on the target, whether or not a result was applied.
    class Puncture final : public Actions::WeaponAttackAction
    {
    public:
        using WeaponAttackAction::WeaponAttackAction;
        void ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event) override;
        bool hitApplied = false;
    };

    // Area swings: the effect on each struck object whose result was applied.
    class Cleave final : public Actions::AreaSwingAction
    {
    public:
        Cleave(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : AreaSwingAction(owner, skill, actionKey, Kind::Cleave) {}
        void ApplyHit(const HitRecord& record) override;
    };

    class Sweep final : public Actions::AreaSwingAction
    {
    public:
        Sweep(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : AreaSwingAction(owner, skill, actionKey, Kind::Sweep) {}
        void ApplyHit(const HitRecord& record) override;
    };

    // Each passed entry's result is applied here, with the effect on the object.
    class BladeFlurry final : public Actions::BladeFlurryAction
    {
    public:
        using BladeFlurryAction::BladeFlurryAction;
        void ReleaseDashEntry(const Entry& entry) override;
    };

    // The nova stands where the owner lands before the landing strike is applied.
    class LeapSlam final : public Actions::LeapSlamAction
    {
    public:
        using LeapSlamAction::LeapSlamAction;
        void Land() override;
    };

    // Row 128 on the struck target; row 12 where the owner blinks from ("blinkstrike_out") and
    // where it lands ("blinkstrike_in").
    class FlickerStrike final : public Actions::FlickerStrikeAction
    {
    public:
        using FlickerStrikeAction::FlickerStrikeAction;
        FlickerStrike(const FlickerStrike&) = delete;
        FlickerStrike& operator=(const FlickerStrike&) = delete;
        // Lets the camera snap again when this strike made it glide.
        ~FlickerStrike() override;
        // Without a target, one of the enemies around is chosen as the server chooses it; with
        // none the use is consumed instead of swung. A swing of the player's own (costs apply)
        // makes the camera glide after the jump until the action ends.
        void Start() override;
        void ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event) override;
        void TeleportToTarget() override;
        // The world whose camera this strike made glide; null when it made none.
        Game::World* GetSmoothedWorld() const { return smoothedWorld_; }

    private:
        Game::World* smoothedWorld_ = nullptr;
    };

    // Lights the swinging weapon with the lightning blade pack for the swing and shows a burst 8
    // sub-tiles out towards the target when the strike lands. The slash projectiles are the action's.
    class LightningStrike final : public Actions::StrikeAction
    {
    public:
        LightningStrike(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : StrikeAction(owner, skill, actionKey, Kind::LightningStrike)
        {
        }
        LightningStrike(const LightningStrike&) = delete;
        LightningStrike& operator=(const LightningStrike&) = delete;
        // The pack comes off the weapon when the strike never landed.
        ~LightningStrike() override;

        void Start() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        // The slash flies as a Skills::LightningSlash.
        std::unique_ptr<Actions::LightningStrikeProjectileAction> MakeSlash(std::uint16_t slashKey) override;
        // The burst's cell: 8 sub-tiles from the owner along the line to the target position.
        Utility::Point GetBurstCell() const;
        // The weapon the pack is on; null while none is.
        Animation::AnimatedObject* GetLitWeapon() const { return weapon_; }

    private:
        void TakePackOff();

        Animation::AnimatedObject* weapon_ = nullptr;
        std::size_t weaponSlot_ = 0;
        Animation::EffectPackHandle pack_;
    };

    // The multi-target hook: the result for the id, then the effect of the row on its object.
    bool ApplyAreaHit(Actions::Action& action, std::uint32_t objectId, int row);
}

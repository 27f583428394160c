#pragma once
// Visuals bound to a buff on the caster: the copy that the cast leaves behind watches the owner's
// Life and shows what it must when the buff goes.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "actions/buff_skill_actions.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/effect_pack.h"

namespace Animation
{
    class AnimatedObject;
}

namespace Skills
{
    // "BloodRage": the cast shows row 8 "bloodfrenzy_cast" at the caster; its copy ends with any
    // "blood_rage" removal and shows "bloodfrenzy_exit" only for the buff this cast applied. The
    // action's part is the spell defaults with animation type 17. A copy whose caster has no
    // "blood_rage" and gets none within 3 s ends showing nothing, as the shields' copies do: a
    // server that never sends the buff would otherwise leave a copy per cast waiting for ever.
    class BloodRage final : public Actions::BuffWatchAction // BloodRageSkill
    {
    public:
        static constexpr float kWaitSeconds = 3.0f;

        BloodRage(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : BuffWatchAction(owner, skill, actionKey, 17) {}
        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<BloodRage>(*this); }
        std::wstring_view GetBuffId() const override { return L"blood_rage"; }
        void OnContact(const Animation::AnimationEvent& event) override;
        void Activate() override;
        void OnBuffAdded(Game::Components::Life& life, Game::BuffEntry& entry) override;
        void OnWatchedBuffRemoved(const Game::BuffEntry& entry) override;
        void Update(float seconds) override;

        // The sequence id of the cast whose buff this copy waits for.
        std::uint32_t watchedSequence = 0;
        // Seconds left for a "blood_rage" to come; 0 when not waiting.
        float waitTime = 0.0f;
    };

    // "IceShield": the frozen barrier around the caster while "ice_shield" lasts (MiscAnimated 107,
    // "frozen_barrier", following the caster; 108 on the "root" bone with stat 356 = 1). A copy
    // whose buff has not come within 3 s ends without showing anything.
    class IceShield final : public Actions::IceShieldAction // IceShieldSkill
    {
    public:
        static constexpr float kWaitSeconds = 3.0f;

        using IceShieldAction::IceShieldAction;
        IceShield(const IceShield& other) : IceShieldAction(other), waitTime(other.waitTime) {}
        IceShield& operator=(const IceShield&) = delete;
        // Takes the barrier off at once.
        ~IceShield() override;

        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<IceShield>(*this); }
        void Activate() override;
        void OnBuffAdded(Game::Components::Life& life, Game::BuffEntry& entry) override;
        void OnWatchedBuffRemoved(const Game::BuffEntry& entry) override;
        void Update(float seconds) override;

        const std::shared_ptr<Animation::AnimatedObject>& GetBarrier() const { return barrier_; }
        // Seconds left for the buff to come; 0 when not waiting.
        float waitTime = 0.0f;

    private:
        void AttachBarrier();

        std::shared_ptr<Animation::AnimatedObject> barrier_;
    };

    // "PhaseRun": MiscAnimated 23 "start" at the caster as the run begins, "end" when the buff this
    // cast applied goes.
    class PhaseRun final : public Actions::PhaseRunAction // PhaseRunSkill
    {
    public:
        using PhaseRunAction::PhaseRunAction;
        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<PhaseRun>(*this); }
        void OnContact(const Animation::AnimationEvent& event) override;
        void OnPhaseRunEnded(bool ownCast) override;
    };

    // "RighteousFire": the ring of flames (MiscAnimated 84, scaled to the burn's area) around the
    // caster while its buff lasts; none with stat 356 = 1, which still waits for and follows the buff.
    class RighteousFire final : public Actions::RighteousFireAction // RighteousFireSkill
    {
    public:
        static constexpr float kWaitSeconds = 3.0f;

        using RighteousFireAction::RighteousFireAction;
        RighteousFire(const RighteousFire& other) : RighteousFireAction(other), waitTime(other.waitTime) {}
        RighteousFire& operator=(const RighteousFire&) = delete;
        ~RighteousFire() override;

        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<RighteousFire>(*this); }
        void Activate() override;
        void OnBuffAdded(Game::Components::Life& life, Game::BuffEntry& entry) override;
        void Update(float seconds) override;

        // floor((stat 216 x 5 + 500) x 2 / 100) / the burn's radius in cells.
        float GetRingScale() const;
        const std::shared_ptr<Animation::AnimatedObject>& GetRing() const { return ring_; }
        float waitTime = 0.0f;

    private:
        void AttachRing();

        std::shared_ptr<Animation::AnimatedObject> ring_;
        // The attachment follows this matrix, so it lives as long as the ring is attached.
        std::array<float, 16> ringTransform_{};
    };

    // "FireShield": the shield spinning around the caster while "fire_shield" lasts (MiscAnimated 69,
    // 117 with stat 356 = 1, "spinsheild"). When the buff goes the shield explodes and the copy ends
    // once the explosion has played; a copy whose buff has not come within 3 s ends showing nothing.
    class FireShield final : public Actions::FireShieldAction, public Animation::AnimationListener // FireShieldSkill
    {
    public:
        static constexpr float kWaitSeconds = 3.0f;

        using FireShieldAction::FireShieldAction;
        // A copy holds the same shield; only the copy that the cast registers ever shows one.
        FireShield(const FireShield& other) : FireShieldAction(other), AnimationListener(), waitTime(other.waitTime), shield_(other.shield_) {}
        FireShield& operator=(const FireShield&) = delete;
        // Takes the shield off at once.
        ~FireShield() override;

        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<FireShield>(*this); }
        void OnContact(const Animation::AnimationEvent& event) override;
        void Activate() override;
        void OnBuffAdded(Game::Components::Life& life, Game::BuffEntry& entry) override;
        void OnWatchedBuffRemoved(const Game::BuffEntry& entry) override;
        void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;
        void Update(float seconds) override;

        const std::shared_ptr<Animation::AnimatedObject>& GetShield() const { return shield_; }
        // Seconds left for the buff to come; 0 when not waiting.
        float waitTime = 0.0f;

    private:
        void ShowShield();
        void StopListening();

        std::shared_ptr<Animation::AnimatedObject> shield_;
        // The explosion's controller while the copy waits for it to finish.
        Animation::Components::AnimationController* exploding_ = nullptr;
    };

    // "LightningShield": the shield's effect pack on the caster's animated object for as long as the
    // copy lives. Packs count their uses, so two shields show it until both have gone.
    class LightningShield final : public Actions::LightningShieldAction // LightningShieldSkill
    {
    public:
        static constexpr const wchar_t* kEffectPack = L"Metadata/Effects/StatusAilments/spells/electrical_repulse/sheildepk.epk";

        using LightningShieldAction::LightningShieldAction;
        // A copy has added nothing of its own.
        LightningShield(const LightningShield& other) : LightningShieldAction(other) {}
        LightningShield& operator=(const LightningShield&) = delete;
        // Takes this copy's use of the pack off, unless the caster is going.
        ~LightningShield() override;

        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<LightningShield>(*this); }
        void Activate() override;
        // A record of kind 1 leaving the caster's inventories takes the pack with it: this copy
        // no longer removes it.
        void OnInventoryRecordRemoved(std::int32_t kind) override
        {
            if (kind == 1)
                packed_ = nullptr;
        }

        bool PackAdded() const { return packed_ != nullptr; }

    private:
        // The animated object the pack was added to: a replaced object took the pack with it.
        Animation::AnimatedObject* packed_ = nullptr;
        Animation::EffectPackHandle pack_;
    };
}

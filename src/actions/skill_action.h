#pragma once
// The base of every action that a skill runs: the use count comes from the skill, and a skill
// that places an object (laid at the actor's feet, thrown or cast at the target) answers every
// question itself; otherwise each question goes to a second set of operations the skill classes
// override. SpellAction is the common shape of skills that play one animation and act at its
// "contact" event.

#include "actions/action.h"
#include "animation/animation_metadata.h"

namespace Actions
{
    // The animation event at which most skills strike, release or launch.
    inline constexpr std::uint16_t kContactEvent = Animation::HashEventName("contact");

    class SkillAction : public CountedAction
    {
    public:
        SkillAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey);

        void Start() override;
        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationComplete() override;
        std::int32_t GetMinimumRange() override;
        std::int32_t GetRange() override;
        std::int32_t GetPathingMode(std::int32_t targetSize) override;
        bool CanBeReplaced() override;
        void ConsumeUse() override;

        virtual void SkillStart() {}
        virtual void SkillHandleAnimationEvent(const Animation::AnimationEvent& /*event*/) {}
        virtual void SkillOnAnimationComplete() {}
        virtual bool SkillCanBeReplaced() { return true; }
        virtual bool SkillCanPerform() { return Action::CanPerform(); }
        virtual std::int32_t SkillGetMinimumRange() { return 0; }
        virtual std::int32_t SkillGetRange() { return 0; }
        virtual std::int32_t SkillGetPathingMode() { return 1; }
        virtual std::int32_t GetAreaRadius() { return SkillGetRange(); }
        virtual void SkillConsumeUse() { CountedAction::ConsumeUse(); }

        bool IsPlacement() const { return laid || thrown || cast; }
        // The value given to the Actor with a thrown or laid placement, and with a cast one.
        std::int32_t GetLaidOrThrownValue();
        std::int32_t GetCastValue();

        ActorContext* context;
        void* objectSlot = nullptr;
        bool laid;
        bool thrown;
        bool cast;

    private:
        void StartPlacement();
        bool CanPerformPlacement();
    };

    class SpellAction : public SkillAction
    {
    public:
        using SkillAction::SkillAction;

        void SkillStart() override;
        void SkillHandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void SkillOnAnimationComplete() override { SkillConsumeUse(); }
        bool SkillCanBeReplaced() override { return true; }
        bool SkillCanPerform() override;
        std::int32_t SkillGetMinimumRange() override { return GetSpellMinimumRange(); }
        std::int32_t SkillGetRange() override;
        std::int32_t SkillGetPathingMode() override { return 1; }

        virtual float GetCastDuration();
        virtual std::int32_t GetSpellMinimumRange() { return 0; }
        virtual std::int32_t GetBaseRange() { return 120; }
        virtual void OnContact(const Animation::AnimationEvent& /*event*/) {}
        virtual int GetAnimationType() = 0;

        // The checks several skills share. Line-checked: with a target object and bit 0 of the
        // flags set, the line of walk from the owner to the target point must be clear (layer 1,
        // threshold 1); then the spell's own test (stat 1233 clear, the action's test).
        bool CanPerformLineChecked();
        // An infusion needs a target object with a Life component, then the line-checked test.
        bool CanPerformInfusion();
        // Stat 1233 clear and the action's test, then whether the owner is in the stance.
        bool CanPerformInStance(const wchar_t* stance);
    };

    // A spell of the defaults (cast animation type 16) that is line-checked: "Ignite",
    // "LightningThorns".
    class LineCheckedSpellAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
        bool SkillCanPerform() override { return CanPerformLineChecked(); }
    };

    // "DamageInfusion": the defaults, cast only on a living target.
    class InfusionSpellAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
        bool SkillCanPerform() override { return CanPerformInfusion(); }
    };

    // The cast time in milliseconds of the skill's active-skill row, 0 without one.
    std::int32_t GetSkillCastTime(const SkillPtr& skill);
}

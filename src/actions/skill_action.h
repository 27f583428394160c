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
    };

    // The cast time in milliseconds of the skill's active-skill row, 0 without one.
    std::int32_t GetSkillCastTime(const SkillPtr& skill);
}

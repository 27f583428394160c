#pragma once
// The plain behaviours the server starts by name: standing idle, emerging, walking, fleeing,
// being thrown, getting up, a remote mine arming itself, and interacting with an object.

#include "actions/action.h"

namespace Actions
{
    class DoNothingAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override;
        void Update(float seconds) override;
        bool CanPerform() override { return true; }

        bool updatedOnce = false;
    };

    class EmergeAction final : public Action
    {
    public:
        EmergeAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, int type = 30)
            : Action(owner, skill, actionKey), animationType(type)
        {
        }
        void Start() override;
        void OnAnimationComplete() override { GetActor().EndAction(); }
        std::int32_t GetRange() override { return 255; }
        bool CanBeReplaced() override { return false; }

        int animationType;
    };

    class MoveAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override { GetActor().EndAction(); }
        // Not performable within 3 grid units of the target position.
        bool CanPerform() override;
    };

    class FleeAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override { GetActor().EndAction(); }
    };

    class BeThrownAction final : public Action
    {
    public:
        using Action::Action;
        // Throws std::runtime_error "No hit event in thrown" when the animation has no "hit_ground".
        void Start() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationComplete() override { GetActor().EndAction(); }
        std::int32_t GetRange() override { return 255; }
        bool CanBeReplaced() override { return false; }
    };

    class ReviveAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override;
        void OnAnimationComplete() override { GetActor().EndAction(); }
        std::int32_t GetRange() override { return 255; }
        bool CanBeReplaced() override { return false; }
    };

    class ArmAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override;
        void OnAnimationComplete() override { GetActor().EndAction(); }
        std::int32_t GetRange() override { return 255; }
        bool CanBeReplaced() override { return false; }
    };

    class InteractionAction : public Action
    {
    public:
        using Action::Action;
        void Start() override;
        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationComplete() override { GetActor().EndAction(); }
        std::int32_t GetRange() override;
        bool CanBeReplaced() override { return false; }
        // What interacting does at contact; nothing for the plain interaction.
        virtual void OnInteractionContact() {}
    };

    // Plays a variant of the type drawn with the program-wide generator, at speed 1.
    void PlayRandomVariant(ActionOwner& actor, int type);
    // Sets the controller back to no animation, so that the next one starts from its beginning.
    void ResetAnimationController(ActionOwner& actor);
}

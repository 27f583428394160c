#pragma once
// "Dance": the action ends after its first frame; a copy stays until the owner starts another
// animation or loses its animated object.

#include <memory>

#include "actions/small_skill_actions.h"
#include "animation/components/animation_controller.h"
#include "game/components/positioned.h"

namespace Skills
{
    class Dance final : public Actions::DanceAction, public Game::AnimatedListener, public Animation::AnimationListener // DanceSkill
    {
    public:
        using DanceAction::DanceAction;
        // A copy listens to nothing until it is made to.
        Dance(const Dance& other);
        Dance& operator=(const Dance&) = delete;
        ~Dance() override;

        void Start() override;
        void Update(float seconds) override;
        void OnAnimationStarted(const Animation::PlaybackState& state, bool interrupted) override;
        void OnAnimatedObjectChanged(Game::Components::Animated&) override {}
        void OnAnimatedObjectRemoved(Game::Components::Animated& animated) override;

        bool listeningToAnimated = false;
        bool listeningToController = false;
        bool done = false;

    private:
        void Listen();

        Animation::Components::AnimationController* controller_ = nullptr;
    };
}

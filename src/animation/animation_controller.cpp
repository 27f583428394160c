/*
 * Starts, seeks and ends one animation at a time and tells the registered listeners of each step.
 * The controller borrows a type that holds the animation list; currentAnimation is an index into
 * that list, or -1 when nothing plays. State changes before the listeners run, and they are called
 * from a copy of their list, so a listener may add or remove listeners, or start another
 * animation, during its call.
 */
#include "animation/animation_controller.h"

#include <algorithm>
#include <stdexcept>

namespace Animation
{
    int AnimationControllerType::AddAnimation(AnimationDescription animation)
    {
        const int index = static_cast<int>(animations_.size());
        // The name is copied before the description is moved away. emplace keeps the first index
        // of a repeated name; the later animation is then reached by index alone.
        byName_.emplace(animation.name, index);
        animations_.push_back(std::move(animation));
        return index;
    }

    int AnimationControllerType::GetAnimationIndex(const std::string& name) const
    {
        auto it = byName_.find(name);
        return it == byName_.end() ? -1 : it->second;
    }

    void AnimationController::PlayAnimation(int index, float newSpeed, bool flag)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= type_->GetAnimations().size())
            throw std::runtime_error("Trying to play an animation that doesn't exist or otherwise has an invalid index");
        const bool wasPlaying = currentAnimation != -1;
        currentAnimation = index;
        currentTime = 0.0f;
        speed = newSpeed;
        looping = flag;
        const std::vector<AnimationListener*> listeners = listeners_;
        // The last argument is true when flag is set or something was already playing.
        for (AnimationListener* listener : listeners)
            listener->OnAnimationStarted(*this, true, flag ? true : wasPlaying);
    }

    void AnimationController::SetCurrentTime(float seconds)
    {
        if (currentAnimation == -1)
            return;
        currentTime = seconds;
        const std::vector<AnimationListener*> listeners = listeners_;
        for (AnimationListener* listener : listeners)
            listener->OnAnimationSeek(*this, currentAnimation);
    }

    void AnimationController::RaiseEvent(const AnimationEvent& event)
    {
        const std::vector<AnimationListener*> listeners = listeners_;
        for (AnimationListener* listener : listeners)
            listener->OnAnimationEvent(*this, event);
    }

    void AnimationController::Finish()
    {
        // Kept because the field is cleared first, so that a listener calling PlayAnimation here
        // is not undone afterwards. With nothing playing, listeners receive -1.
        const int finished = currentAnimation;
        currentAnimation = -1;
        const std::vector<AnimationListener*> listeners = listeners_;
        for (AnimationListener* listener : listeners)
            listener->OnAnimationFinished(*this, finished);
    }

    void AnimationController::RemoveListener(AnimationListener* listener)
    {
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        if (it != listeners_.end())
            listeners_.erase(it);
    }

    const AnimationDescription* AnimationController::GetCurrentAnimation() const
    {
        if (currentAnimation < 0 || static_cast<std::size_t>(currentAnimation) >= type_->GetAnimations().size())
            return nullptr;
        // Points into the type's vector, so a later AddAnimation may leave it dangling.
        return &type_->GetAnimations()[static_cast<std::size_t>(currentAnimation)];
    }
}

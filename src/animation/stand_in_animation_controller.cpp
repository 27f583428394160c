/*
 * Keeps the list of animations a type offers and the playback state of a controller that plays one
 * of them at a time, with -1 meaning none. Each playback call changes the state first and then
 * tells the listeners, who thus see the new state and may call back into the controller. Time does
 * not advance here: SetCurrentTime, RaiseEvent and Finish are driven from outside.
 */
#include "animation/stand_in_animation_controller.h"

#include <algorithm>
#include <stdexcept>

namespace AnimationStandIn
{
    namespace
    {
        // Calls f on a copy of the listeners (a listener may add or remove listeners meanwhile); a
        // few are copied without allocating.
        template <typename F>
        void TellCopy(const std::vector<AnimationListener*>& listeners, F&& f)
        {
            // Up to 8 pointers are copied to the stack; a ninth listener moves the copy to the
            // heap. A listener removed during the round is still called from the copy, so it must
            // stay alive until the round ends.
            constexpr std::size_t kInline = 8;
            if (listeners.size() <= kInline)
            {
                AnimationListener* copy[kInline] = {};
                const std::size_t count = listeners.size();
                std::copy(listeners.begin(), listeners.end(), copy);
                for (std::size_t i = 0; i < count; ++i)
                    f(*copy[i]);
                return;
            }
            const std::vector<AnimationListener*> copy = listeners;
            for (AnimationListener* listener : copy)
                f(*listener);
        }
    }

    int AnimationControllerType::AddAnimation(AnimationDescription animation)
    {
        const int index = static_cast<int>(animations_.size());
        // The name is copied into the map before the description is moved from on the next line.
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
        // Checked before any change, so a throw leaves the current playback as it was. The -1 that
        // GetAnimationIndex returns for an unknown name ends up here.
        if (index < 0 || static_cast<std::size_t>(index) >= type_->GetAnimations().size())
            throw std::runtime_error("Trying to play an animation that doesn't exist or otherwise has an invalid index");
        const bool wasPlaying = currentAnimation != -1;
        currentAnimation = index;
        currentTime = 0.0f;
        speed = newSpeed;
        looping = flag;
        // The last argument is false just for a non-looping start with nothing playing before it.
        TellCopy(listeners_, [&](AnimationListener& l) { l.OnAnimationStarted(*this, true, flag ? true : wasPlaying); });
    }

    void AnimationController::SetCurrentTime(float seconds)
    {
        if (currentAnimation == -1)
            return;
        currentTime = seconds;
        TellCopy(listeners_, [&](AnimationListener& l) { l.OnAnimationSeek(*this, currentAnimation); });
    }

    void AnimationController::RaiseEvent(const AnimationEvent& event)
    {
        TellCopy(listeners_, [&](AnimationListener& l) { l.OnAnimationEvent(*this, event); });
    }

    void AnimationController::Finish()
    {
        const int finished = currentAnimation;
        // Cleared before the listeners are told, so one of them can start the next animation from
        // its callback without having it overwritten. The saved index still tells them which one
        // ended.
        currentAnimation = -1;
        TellCopy(listeners_, [&](AnimationListener& l) { l.OnAnimationFinished(*this, finished); });
    }

    void AnimationController::RemoveListener(AnimationListener* listener)
    {
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        // An unknown listener is ignored; one present twice loses its first entry.
        if (it != listeners_.end())
            listeners_.erase(it);
    }

    const AnimationDescription* AnimationController::GetCurrentAnimation() const
    {
        if (currentAnimation < 0 || static_cast<std::size_t>(currentAnimation) >= type_->GetAnimations().size())
            return nullptr;
        return &type_->GetAnimations()[static_cast<std::size_t>(currentAnimation)];
    }
}

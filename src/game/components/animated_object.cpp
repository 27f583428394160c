/*
 * Keeps the playback state of an animated object and passes each change on to the controller's
 * listeners. An object is built from a shared definition, which decides whether it gets a
 * controller and how many segment bits each mesh has. Playing, seeking and pausing change the
 * state first and notify afterwards, so a listener that reads the controller sees the new values.
 * Finishing is the delicate path, because a listener may destroy the controller during the call.
 */
#include "game/components/animated_object.h"

#include <algorithm>

#include "game/object_type.h"

namespace Animation
{
    int AnimatedObjectDefinition::FindComponent(std::string_view name) const
    {
        for (std::size_t i = 0; i < components.size(); ++i)
            if (components[i] == name)
                return static_cast<int>(i);
        return -1;
    }

    std::uint32_t AnimatedObjectDefinition::PathHash() const
    {
        return Game::HashTypePath(path);
    }

    AnimatedObjectDefinitionHandle (*AnimatedObject::resolveFile)(const std::wstring& file) = nullptr;

    namespace Components
    {
        void AnimationController::PlayAnimation(int index, float newSpeed, bool flag)
        {
            // Checked before any state changes, so a refused call leaves the running animation
            // untouched. With three animations, 0 to 2 pass while -1 and 3 throw.
            if (index < 0 || static_cast<std::size_t>(index) >= type_->animations.size())
                throw std::runtime_error("Trying to play an animation that doesn't exist or otherwise has an invalid index");
            // Must be read before the index is overwritten, since listeners are told whether this
            // start replaced an earlier animation.
            const bool wasPlaying = currentAnimation >= 0;
            currentAnimation = index;
            currentTime = 0.0f;
            speed = newSpeed;
            played.push_back(index);
            const bool reported = flag ? flag : wasPlaying;
            // Indexing with a fresh size check keeps the loop valid when a listener adds another,
            // which is then told as well.
            for (std::size_t i = 0; i < listeners.size(); ++i)
                listeners[i]->OnAnimationStarted(*this, IsPlaying(), reported);
        }

        void AnimationController::PlayAnimationByName(std::string_view name, float newSpeed)
        {
            // An unknown name becomes -1, which PlayAnimation refuses by throwing.
            PlayAnimation(GetAnimationIndex(name), newSpeed);
        }

        void AnimationController::SetCurrentTime(float seconds)
        {
            // With no animation chosen there is nothing to seek, so the time stays as it was and
            // nobody is told.
            if (currentAnimation < 0)
                return;
            currentTime = seconds;
            for (std::size_t i = 0; i < listeners.size(); ++i)
                listeners[i]->OnAnimationSeek(*this, IsPlaying());
        }

        void AnimationController::Pause()
        {
            savedSpeed = speed;
            speed = 0.0f;
            // The speed is already zero here, so listeners receive false for playing.
            for (std::size_t i = 0; i < listeners.size(); ++i)
                listeners[i]->OnSpeedChanged(*this, IsPlaying());
        }

        void AnimationController::Finish()
        {
            const int animation = currentAnimation;
            if (animation < 0)
                return;
            // Lengths are in milliseconds and the time is in seconds: 1500 becomes 1.5.
            currentTime = static_cast<float>(type_->animations[static_cast<std::size_t>(animation)].lengthMs) * 0.001f;
            // Listeners may go away while told (a finished animation may delete its object).
            const std::vector<AnimationListener*> told = listeners;
            // This copy outlives the controller, whose destructor sets the shared value to false;
            // the loop must test it before touching any member.
            const std::shared_ptr<bool> alive = alive_;
            for (AnimationListener* listener : told)
            {
                if (!*alive)
                    return;
                // The loop walks a copy, so a listener removed by an earlier one is skipped here.
                if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                    listener->OnAnimationFinished(*this, animation);
            }
        }

        int AnimationController::GetAnimationIndex(std::string_view name) const
        {
            for (std::size_t i = 0; i < type_->animations.size(); ++i)
                if (type_->animations[i].name == name)
                    return static_cast<int>(i);
            return -1;
        }
    }

    AnimatedObject::AnimatedObject(AnimatedObjectDefinitionHandle type) : type_(std::move(type))
    {
        // The controller keeps a plain pointer to the definition, which the handle in type_ keeps
        // alive.
        if (type_->FindComponent("AnimationController") >= 0)
            controller_ = std::make_unique<Components::AnimationController>(*type_);
        for (const auto& segments : type_->meshSegments)
            visibleSegments.emplace_back(segments.size(), true);
    }

    void AnimatedObject::SetVisibleSegments(std::size_t mesh, const std::vector<bool>& segments)
    {
        // An unknown mesh changes no visibility, but the request is still recorded below.
        if (mesh < visibleSegments.size())
            visibleSegments[mesh] = segments;
        appliedSegments.push_back(segments);
    }

    void AnimatedObject::AttachObjectFromFile(const std::wstring& file, std::uint32_t bone)
    {
        if (resolveFile == nullptr)
            return;
        if (AnimatedObjectDefinitionHandle type = resolveFile(file))
            attachments.push_back({std::make_shared<AnimatedObject>(std::move(type)), bone});
    }
}

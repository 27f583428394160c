#pragma once
// The AnimationController component: plays one animation at a time, walks its timeline of events
// and tells its listeners when an animation starts, changes speed, is seeked, passes an event and
// finishes.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "animation/animated_object.h"
#include "animation/animation_metadata.h"
#include "utility/recycled_memory.h"

namespace Animation
{
    namespace Components
    {
        class AnimationController;
    }

    // The playing state of a controller, handed to its listeners by reference.
    struct PlaybackState
    {
        // -1 when none plays.
        int animation = -1;
        // Seconds since the animation started (after loop wraps).
        float time = 0.0f;
        // The next event of the animation's list to fire; the list's length when the end is next.
        int cursor = 0;
        // The time of the event at the cursor, or the animation's length at the end.
        float nextTime = 0.0f;
        float speed = 0.0f;
        // A second factor on the time step (attack or cast speed).
        float rate = 1.0f;
        // Kept by Pause for Resume.
        float savedSpeed = 0.0f;
    };

    // Every operation does nothing unless overridden.
    class AnimationListener
    {
    public:
        virtual ~AnimationListener() = default;
        virtual void OnAnimationStarted(const PlaybackState& /*state*/, bool /*interrupted*/) {}
        virtual void OnSpeedChanged(const PlaybackState& /*state*/) {}
        virtual void OnAnimationSeek(const PlaybackState& /*state*/) {}
        // Events of every kind; tell them apart by kind (and kind-0 events by id).
        virtual void OnAnimationEvent(const AnimationEvent& /*event*/) {}
        virtual void OnAnimationFinished(Components::AnimationController& /*controller*/, int /*animation*/) {}
    };

    namespace Components
    {
        class AnimationControllerType : public AnimatedObjectComponentType
        {
        public:
            static constexpr const char* Name = "AnimationController";

            using AnimatedObjectComponentType::AnimatedObjectComponentType;

            Game::Component* CreateComponent(Game::Object& owner) const override;
            // "metadata", "default_animation"; throws std::runtime_error "Default animation set to
            // invalid value" + name for a name the metadata lacks.
            bool SetString(const std::string& name, const std::wstring& value) override;
            // "randomise_start_position".
            bool SetBool(const std::string& name, bool value) override;
            // Throws Resource::Exception "Metadata file not specified" without metadata; files the
            // metadata's events in each animation's list and sorts every list by time (stably: equal
            // times keep the order in which they were added).
            void Validate() override;
            // Keeps the stem that names the errors of Validate, then validates.
            void OnLoaded(const std::wstring& typePath) override
            {
                stem_ = typePath;
                Validate();
            }
            void WriteAsText(std::wostream& out) const override;

            // Acquires the metadata (global manager), replacing any earlier one, and sizes the event
            // lists to its animation count (lists that exist keep their entries).
            void SetMetadata(const std::wstring& path);
            // -1 when absent or without metadata.
            int GetAnimationIndex(const std::string& name) const;
            // Appends an event of a kind other than 0 to the animation's list; the record must live
            // as long as this type.
            void AddEvent(int animation, const AnimationEvent& event);

            const AnimationMetadataHandle& GetMetadata() const { return metadata_; }
            const std::vector<const AnimationEvent*>& GetEvents(int animation) const { return events_[static_cast<std::size_t>(animation)]; }
            int GetDefaultAnimation() const { return defaultAnimation_; }
            bool GetRandomiseStart() const { return randomiseStart_; }
            // Seconds; 0 for -1.
            float GetAnimationLength(int animation) const;
            bool IsLooping(int animation) const;

        private:
            AnimationMetadataHandle metadata_;
            std::vector<std::vector<const AnimationEvent*>> events_;
            int defaultAnimation_ = -1;
            bool randomiseStart_ = false;
            std::wstring stem_;
        };

        class AnimationController : public AnimatedObjectComponent
        {
        public:
            static constexpr const char* Name = "AnimationController";
            using PlaybackState = Animation::PlaybackState;

            AnimationController(AnimatedObject& owner, const AnimationControllerType& type);

            // Plays the default animation and draws the random start, when the type asks.
            void Initialise() override;
            // Moves the time on and dispatches what it passes; no allocation, no search.
            void Update(float dt) override;
            // The step of Update when it passes no event and not the end: the time moves on exactly
            // as Update would move it and true is answered; otherwise nothing changes and false is
            // answered (Update then takes the whole step). Lets an owner whose only frame work is
            // this clock step it without the calls that lead to Update.
            bool StepQuietly(float dt)
            {
                if (state_.animation == -1)
                    return true;
                const float time = SteppedTime(dt);
                if (!std::isfinite(time) || time > state_.nextTime)
                    return false;
                state_.time = time;
                return true;
            }

            // Throws std::runtime_error for -1 (state unchanged). interrupted becomes true when an
            // animation was playing.
            void PlayAnimation(int index, float speed, bool interrupted = false);
            void PlayAnimationByName(const std::string& name, float speed);
            int FindAnimation(const std::string& name) const { return type_->GetAnimationIndex(name); }
            // Nothing without an animation; else the cursor goes to the first event not before t.
            void SetCurrentTime(float seconds);
            // Seconds; 0 when none plays.
            float GetCurrentAnimationLength() const;
            void SetRate(float rate);
            void Pause();
            void Resume();
            // The speed of the running animation changes (game code keeping a run in step with the
            // legs); OnSpeedChanged to every listener.
            void SetSpeed(float speed);
            // Leaves no animation playing, time and speed 0; tells nobody.
            void Stop()
            {
                state_.animation = -1;
                state_.time = 0.0f;
                state_.speed = 0.0f;
            }

            void AddListener(AnimationListener* listener) { listeners_.push_back(listener); }
            // The first occurrence; a listener never added is ignored.
            void RemoveListener(AnimationListener* listener);

            const PlaybackState& GetState() const { return state_; }
            int GetCurrentAnimation() const { return state_.animation; }
            float GetCurrentTime() const { return state_.time; }
            float GetSpeed() const { return state_.speed; }
            float GetRate() const { return state_.rate; }
            const AnimationControllerType& GetType() const { return *type_; }

            ~AnimationController() override;

        private:
            // The time a step of dt seconds reaches, before any wrap or end.
            float SteppedTime(float dt) const
            {
                const float step = state_.rate * state_.speed;
                return state_.time + step * dt;
            }
            void AdvanceEventCursor();
            void UpdateNextEvent();
            // Calls f on each listener in order. Listeners may add or remove listeners and may
            // destroy this controller meanwhile: false when it was destroyed (touch nothing then).
            template <typename F>
            bool Dispatch(F&& f);

            const AnimationControllerType* type_;
            // Removed entries are nulled while a dispatch runs and dropped after it.
            std::vector<AnimationListener*, Utility::RecycledAllocator<AnimationListener*>> listeners_;
            int dispatching_ = 0;
            bool removedWhileDispatching_ = false;
            // Cleared by the destructor, for a dispatch in progress to see.
            std::shared_ptr<bool> alive_;
            PlaybackState state_;
            // A time step that was not a number, or infinite, was reported once.
            bool warnedNonFiniteStep_ = false;
        };
    }
}

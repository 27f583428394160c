#pragma once
// The "SoundEvents" component: the sounds of an animated object. Its section lists, per animation,
// the moments at which a sound group plays; the component plays them at the object's position as
// the controller passes them, keeps looping ones going until the next animation starts, and is the
// object's sound anchor for code outside the animation.

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "audio/sound_buffer.h"
#include "audio/sound_group.h"
#include "audio/sound_system.h"

#include <memory>
#include <string>
#include <vector>

namespace Animation::Components
{
    class AnimatedRender;

    struct SoundEvent : AnimationEvent
    {
        int animation = -1;
        ::Resource::Handle<Audio::SoundGroup> group;
        std::int8_t priority = 1;
        bool loop = false;
        float volume = 1.0f;
        float volumeVariance = 0.0f;
        float pitchDown = 0.0f;
        float pitchUp = 0.0f;
    };

    // A value in [a, b) in steps of (b - a) / 1024: one draw, none when the range is empty (a).
    float RandomInRange(float a, float b);

    class SoundEventsType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "SoundEvents";
        static constexpr std::uint32_t kEventKind = 1;

        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "animation", and times: "<sound file>@<volume> <priority> <variance> <pitch down> <pitch
        // up>". Resource exceptions: value + " animation not found when setting sound event.", "No
        // current animation set", " unable to read sound filename.", and the sound group's errors.
        bool SetString(const std::string& name, const std::wstring& value) override;
        void WriteAsText(std::wostream& out) const override;

        const std::vector<std::unique_ptr<SoundEvent>>& Events() const { return events_; }

    private:
        std::vector<std::unique_ptr<SoundEvent>> events_;
        int currentAnimation_ = -1;
    };

    class SoundEvents : public AnimatedObjectComponent, public AnimationListener
    {
    public:
        static constexpr const char* Name = "SoundEvents";
        // Weapon, ground, armour, object size, hit success: "not set".
        static constexpr Audio::SoundContext kDefaultContext{6, 6, 7, 3, 2};

        SoundEvents(AnimatedObject& owner, const SoundEventsType& type);
        // Stops every sound that follows the object.
        ~SoundEvents() override;

        // Finds the AnimatedRender it follows (every component of the owner is built by now).
        void Initialise() override;
        // Follows the AnimatedRender's transform (audio units) and its velocity.
        void Update(float dt) override;
        void OnAnimationStarted(const PlaybackState& state, bool interrupted) override;
        void OnAnimationEvent(const AnimationEvent& event) override;

        void PlaySoundGroup(const ::Resource::Handle<Audio::SoundGroup>& group, std::int32_t priority);
        const SoundEventsType& GetType() const { return *type_; }

        Audio::SoundContext context = kDefaultContext;
        Audio::SoundPosition& Position() { return position_; }
        const Audio::SoundPosition& Position() const { return position_; }
        struct Loop
        {
            const SoundEvent* event = nullptr;
            std::int32_t index = -1;
        };
        const std::vector<Loop>& Loops() const { return loops_; }

    private:
        void StopLoops();

        const SoundEventsType* type_;
        AnimationController* controller_ = nullptr;
        const AnimatedRender* render_ = nullptr;
        Audio::SoundPosition position_;
        // The pool holds the entries' addresses while they play: the vector only grows after every
        // loop has been stopped.
        std::vector<Loop> loops_;
    };
}

namespace Audio
{
    // Plays the buffer at the component's position: priority 2, gain 1.0, pitch 1.0.
    void PlaySoundAtObject(Animation::Components::SoundEvents& component, const ::Resource::Handle<SoundBuffer>& buffer);
}

#pragma once
// Stand-in for the animation controller of animated objects: only what actors and their actions
// use of it: the type's animations (name, length, events) and the playing state with its
// listeners. Nothing is animated; the controller's own update, skeleton and pose come with the
// animated-object code that replaces this header.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Animation
{
    struct AnimationEvent
    {
        // The event name's key: the action-name hash with bit 15 set.
        std::uint16_t id = 0;
        float time = 0.0f;
        // 0 for events of the animation metadata; other kinds belong to the components that add them.
        std::uint32_t kind = 0;
        // Carried from the metadata for listeners (a launch point's local x, y and z offset).
        float values[3] = {0.0f, 0.0f, 0.0f};
    };

    struct AnimationDescription
    {
        std::string name;
        std::uint32_t lengthMs = 0;
        // In time order.
        std::vector<AnimationEvent> events;
    };

    // Stand-in: the "AnimationController" component type of an animated-object type.
    class AnimationControllerType
    {
    public:
        // Appends an animation and returns its index.
        int AddAnimation(AnimationDescription animation);
        // -1 when the type has no animation of that name.
        int GetAnimationIndex(const std::string& name) const;
        const std::vector<AnimationDescription>& GetAnimations() const { return animations_; }

    private:
        std::vector<AnimationDescription> animations_;
        std::unordered_map<std::string, int> byName_;
    };

    class AnimationController;

    class AnimationListener
    {
    public:
        virtual void OnAnimationStarted(AnimationController&, bool /*playing*/, bool /*flag*/) {}
        virtual void OnSpeedChanged(AnimationController&, bool /*playing*/) {}
        virtual void OnAnimationSeek(AnimationController&, int /*current*/) {}
        virtual void OnAnimationEvent(AnimationController&, const AnimationEvent&) {}
        virtual void OnAnimationFinished(AnimationController&, int /*animation*/) {}

    protected:
        ~AnimationListener() = default;
    };

    // Stand-in: the playing state of one animated object's controller.
    class AnimationController
    {
    public:
        explicit AnimationController(const AnimationControllerType& type) : type_(&type) {}

        // Throws std::runtime_error "Trying to play an animation that doesn't exist or otherwise
        // has an invalid index" for -1 (and, here, for any index outside the type's list).
        void PlayAnimation(int index, float speed, bool flag);
        void SetCurrentTime(float seconds);
        // Tells the listeners of an event or of the end of the current animation (what the real
        // controller's update does as time passes).
        void RaiseEvent(const AnimationEvent& event);
        void Finish();

        void AddListener(AnimationListener* listener) { listeners_.push_back(listener); }
        void RemoveListener(AnimationListener* listener);

        const AnimationControllerType& GetType() const { return *type_; }
        // The current animation, or null.
        const AnimationDescription* GetCurrentAnimation() const;

        int currentAnimation = -1;
        float currentTime = 0.0f;
        float speed = 1.0f;
        float savedSpeed = 1.0f;
        // Multiplies every speed the actor asks for.
        float speedFactor = 1.0f;
        bool looping = false;

    private:
        const AnimationControllerType* type_;
        std::vector<AnimationListener*> listeners_;
    };
}

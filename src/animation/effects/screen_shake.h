#pragma once
// The "ScreenShake" component: animations shake the camera of the scene the object is in, along
// the vertical or the object's own downward axis, weakened by distance from the view unless global.

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"

#include <memory>
#include <string>
#include <vector>

namespace Animation::Components
{
    struct ScreenShakeEvent : AnimationEvent
    {
        int animation = -1;
        float frequency = 0.0f;
        float amplitude = 0.0f;
        float duration = 0.0f;
        bool oriented = false;
        bool fade = false;
        bool global = false;
    };

    class ScreenShakeType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "ScreenShake";
        static constexpr std::uint32_t kEventKind = 4;

        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // "animation", and times: "<frequency> <amplitude> <duration> <oriented> <fade> [global]".
        // Resource exceptions: value + " animation not found when setting screen shake.", "No
        // current animation set", "Unable to parse screen shake event".
        bool SetString(const std::string& name, const std::wstring& value) override;
        void WriteAsText(std::wostream& out) const override;

        const std::vector<std::unique_ptr<ScreenShakeEvent>>& Events() const { return events_; }

    private:
        std::vector<std::unique_ptr<ScreenShakeEvent>> events_;
        int currentAnimation_ = -1;
    };

    class ScreenShake : public AnimatedObjectComponent, public AnimationListener
    {
    public:
        static constexpr const char* Name = "ScreenShake";

        ScreenShake(AnimatedObject& owner, const ScreenShakeType& type);
        ~ScreenShake() override;

        // Hands the shake to the camera of the object's scene; nothing outside a scene.
        void OnAnimationEvent(const AnimationEvent& event) override;

    private:
        AnimationController* controller_ = nullptr;
    };
}

#pragma once
// The "LimitedLifespan" component of short-lived objects (effects, debris) that delete themselves
// once an animation of their animated object has finished.

#include "object_model/component.h"
#include "animation/components/animation_controller.h"
#include "game/components/positioned.h"

namespace Game::Components
{
    class LimitedLifespanType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override;
        void OnLoaded(const std::wstring& typePath) override;

        bool deleteWhenAnimationDone = false;
        int animatedIndex = -1;
    };

    class LimitedLifespan : public NetworkedComponent, public Animation::AnimationListener, public AnimatedListener
    {
    public:
        LimitedLifespan(Object& owner, const LimitedLifespanType& type) : NetworkedComponent(owner), type_(&type) {}
        ~LimitedLifespan() override;

        void Initialise() override;
        void OnAnimatedObjectChanged(Animated& animated) override;
        void OnAnimatedObjectRemoved(Animated& animated) override;
        // Flags the owner; it is deleted at once when no walk of the registry is under way, else
        // when the walk is over.
        void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;

    private:
        const LimitedLifespanType* type_;
        Animated* animated_ = nullptr;
    };
}

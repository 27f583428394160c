#include "game/components/limited_lifespan.h"

#include <algorithm>

#include "game/components/animated.h"
#include "game/game_object.h"
#include "game/object_registry.h"

namespace Game::Components
{
    Component* LimitedLifespanType::CreateComponent(Object& owner) const
    {
        return new LimitedLifespan(owner, *this);
    }

    bool LimitedLifespanType::SetBool(const std::string& name, bool value)
    {
        if (name != "delete_when_animation_done")
            return false;
        deleteWhenAnimationDone = value;
        return true;
    }

    void LimitedLifespanType::OnLoaded(const std::wstring& typePath)
    {
        animatedIndex = GetOwnerType().FindComponent("Animated");
        ComponentType::OnLoaded(typePath);
    }

    LimitedLifespan::~LimitedLifespan()
    {
        // The animated objects belong to the Animated component: while it is still there, so are they.
        if (animated_ == nullptr)
            return;
        animated_->RemoveListener(this);
        OnAnimatedObjectRemoved(*animated_);
    }

    void LimitedLifespan::Initialise()
    {
        if (!type_->deleteWhenAnimationDone || type_->animatedIndex < 0)
            return;
        auto& animated = static_cast<Animated&>(GetOwner().GetComponent(static_cast<std::size_t>(type_->animatedIndex)));
        OnAnimatedObjectChanged(animated);
        if (ListedBefore(GetOwner(), animated, *this))
        {
            animated.AddListener(this);
            animated_ = &animated;
        }
    }

    void LimitedLifespan::OnAnimatedObjectChanged(Animated& animated)
    {
        if (Animation::Components::AnimationController* controller = animated.GetController())
            controller->AddListener(this);
    }

    void LimitedLifespan::OnAnimatedObjectRemoved(Animated& animated)
    {
        if (Animation::Components::AnimationController* controller = animated.GetController())
            controller->RemoveListener(this);
    }

    void LimitedLifespan::OnAnimationFinished(Animation::Components::AnimationController&, int)
    {
        GameObject& owner = GetGameObject();
        if (owner.IsBeingDestroyed())
            return;
        // Destroy flags the object and deletes it now, or once the walk under way is over when this
        // client made it (whatever its id); one of the server waits for its removal record.
        owner.Destroy();
    }
}

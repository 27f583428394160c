#include "game/components/animated.h"

namespace Game::Components
{
    Component* AnimatedType::CreateComponent(Object& owner) const
    {
        return new Animated(owner, *this);
    }

    void Animated::Initialise()
    {
        if (type_->definition != nullptr && object_ == nullptr)
            SetAnimatedObject(type_->definition);
    }

    void Animated::SetHull(std::shared_ptr<const Terrain::HullShape> hull)
    {
        hull_ = std::move(hull);
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnAnimatedObjectChanged(*this);
    }

    void Animated::SetAnimatedObject(Animation::AnimatedObjectDefinitionHandle definition)
    {
        object_ = std::make_unique<Animation::AnimatedObject>(std::move(definition));
        SetHull(object_->GetHull());
    }
}

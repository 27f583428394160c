#include "game/components/animated.h"

namespace Game::Components
{
    Component* AnimatedType::CreateComponent(Object& owner) const
    {
        return new Animated(owner);
    }

    void Animated::SetHull(std::shared_ptr<const Terrain::HullShape> hull)
    {
        hull_ = std::move(hull);
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnAnimatedObjectChanged(*this);
    }
}

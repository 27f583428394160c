#include "animation/animated_object.h"

#include <stdexcept>

namespace Animation
{
    AnimatedObjectComponent::AnimatedObjectComponent(AnimatedObject& owner) : Game::Component(owner) {}

    AnimatedObject& AnimatedObjectComponent::GetAnimatedObject() const
    {
        return static_cast<AnimatedObject&>(GetOwner());
    }

    AnimatedObject::AnimatedObject(AnimatedObjectTypeHandle type) : Game::Object(type->GetObjectType()), type_(std::move(type))
    {
        const Game::ObjectType& objectType = type_->GetObjectType();
        components_.reserve(objectType.GetComponentCount());
        updated_.reserve(objectType.GetComponentCount());
        try
        {
            for (std::size_t i = 0; i < objectType.GetComponentCount(); ++i)
            {
                components_.push_back(objectType.GetComponentType(i).CreateComponent(*this));
                auto* component = dynamic_cast<AnimatedObjectComponent*>(components_.back());
                if (component == nullptr)
                    throw std::logic_error("An animated-object type made a component that is not an animated-object component");
                updated_.push_back(component);
            }
            for (std::size_t i = 0; i < components_.size(); ++i)
                components_[i]->Initialise();
        }
        catch (...)
        {
            // Before the type handle goes: components may use their types until they are gone.
            DestroyComponents();
            throw;
        }
    }

    void AnimatedObject::DestroyComponents()
    {
        for (std::size_t i = components_.size(); i-- > 0;)
            delete components_[i];
        components_.clear();
        updated_.clear();
    }

    AnimatedObject::~AnimatedObject()
    {
        // Components may use their types until they are gone: they go before the type handle.
        DestroyComponents();
    }

    void AnimatedObject::Update(float dt)
    {
        for (std::size_t i = 0; i < updated_.size(); ++i)
            updated_[i]->Update(dt);
    }

    std::shared_ptr<AnimatedObject> CreateAttachment(const AnimatedObjectTypeHandle& type)
    {
        return std::make_shared<AnimatedObject>(type);
    }
}

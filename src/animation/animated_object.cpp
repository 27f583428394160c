#include "animation/animated_object.h"

#include <algorithm>
#include <stdexcept>

#include "resource/exception.h"
#include "utility/short_list.h"

namespace Animation
{
    AnimatedObjectComponent::AnimatedObjectComponent(AnimatedObject& owner) : Game::Component(owner) {}

    AnimatedObject& AnimatedObjectComponent::GetAnimatedObject() const
    {
        return static_cast<AnimatedObject&>(GetOwner());
    }

    bool AnimatedObjectComponent::UpdatesEachFrame()
    {
#if defined(__GNUC__) && !defined(__clang__)
        // GCC resolves a bound member function to the address its call would reach: the empty base
        // Update is the one worth leaving out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
        using UpdateFunction = void (*)(AnimatedObjectComponent*, float);
        return reinterpret_cast<UpdateFunction>(this->*(&AnimatedObjectComponent::Update)) !=
               reinterpret_cast<UpdateFunction>(&AnimatedObjectComponent::Update);
#pragma GCC diagnostic pop
#else
        return true;
#endif
    }

    namespace
    {
        // The types whose objects are being built on this thread, outermost first: a component that
        // builds an object of one of them (an attachment of the type itself, or a ring of types
        // attaching each other) would recurse without end.
        std::vector<const AnimatedObjectType*>& TypesBeingBuilt()
        {
            thread_local std::vector<const AnimatedObjectType*> types;
            return types;
        }
    }

    AnimatedObject::AnimatedObject(AnimatedObjectTypeHandle type) : Game::Object(type->GetObjectType()), type_(std::move(type))
    {
        std::vector<const AnimatedObjectType*>& building = TypesBeingBuilt();
        if (std::find(building.begin(), building.end(), type_.Get()) != building.end())
            throw ::Resource::Exception(type_->Path()) << L"Error: an object of this type is built again while it is being built";
        building.push_back(type_.Get());
        struct Built
        {
            std::vector<const AnimatedObjectType*>& building;
            ~Built() { building.pop_back(); }
        } built{building};
        const Game::ObjectType& objectType = type_->GetObjectType();
        components_.reserve(objectType.GetComponentCount());
        try
        {
            for (std::size_t i = 0; i < objectType.GetComponentCount(); ++i)
            {
                components_.push_back(objectType.GetComponentType(i).CreateComponent(*this));
                if (dynamic_cast<AnimatedObjectComponent*>(components_.back()) == nullptr)
                    throw std::logic_error("An animated-object type made a component that is not an animated-object component");
            }
            for (std::size_t i = 0; i < components_.size(); ++i)
                components_[i]->Initialise();
            // Attachments are updated by their parent every frame: most have nothing to do. The usual
            // few go straight into the object; a list is made only past them.
            for (Game::Component* each : components_)
                if (auto* component = static_cast<AnimatedObjectComponent*>(each); component->UpdatesEachFrame())
                    Utility::AppendToShortList(updatedInline_, updatedMore_, updatedCount_, component);
            if (!updatedMore_.empty())
                updated_ = updatedMore_.data();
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
        updatedCount_ = 0;
    }

    AnimatedObject::~AnimatedObject()
    {
        // Components may use their types until they are gone: they go before the type handle.
        DestroyComponents();
    }

    std::shared_ptr<AnimatedObject> CreateAttachment(const AnimatedObjectTypeHandle& type)
    {
        return std::make_shared<AnimatedObject>(type);
    }
}

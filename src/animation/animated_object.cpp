#include "animation/animated_object.h"

#include <algorithm>
#include <stdexcept>

#include "animation/components/animation_controller.h"
#include "resource/exception.h"
#include "utility/short_list.h"

namespace Animation
{
    AnimatedObjectComponent::AnimatedObjectComponent(AnimatedObject& owner) : Game::Component(owner) {}

    AnimatedObject& AnimatedObjectComponent::GetAnimatedObject() const
    {
        return static_cast<AnimatedObject&>(GetOwner());
    }

    namespace
    {
        using UpdateFunction = void (*)(AnimatedObjectComponent*, float);

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
        // GCC resolves a bound member function to the address its call would reach.
        UpdateFunction UpdateReachedBy(AnimatedObjectComponent& component)
        {
            return reinterpret_cast<UpdateFunction>(component.*(&AnimatedObjectComponent::Update));
        }
        template <typename T>
        UpdateFunction UpdateOf()
        {
            return reinterpret_cast<UpdateFunction>(&T::Update);
        }
#pragma GCC diagnostic pop
        constexpr bool kKnowsUpdates = true;
#else
        UpdateFunction UpdateReachedBy(AnimatedObjectComponent&) { return nullptr; }
        template <typename T>
        UpdateFunction UpdateOf()
        {
            return nullptr;
        }
        constexpr bool kKnowsUpdates = false;
#endif
    }

    bool AnimatedObjectComponent::UpdatesEachFrame()
    {
        // The empty base Update is the one worth leaving out.
        return !kKnowsUpdates || UpdateReachedBy(*this) != UpdateOf<AnimatedObjectComponent>();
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
            controller_ = GetComponent<Components::AnimationController>();
            for (std::size_t i = 0; i < components_.size(); ++i)
                components_[i]->Initialise();
            // Attachments are updated by their parent every frame: most have nothing to do. The usual
            // few go straight into the object; a list is made only past them.
            for (Game::Component* each : components_)
                if (auto* component = static_cast<AnimatedObjectComponent*>(each); component->UpdatesEachFrame())
                    Utility::AppendToShortList(updatedInline_, updatedMore_, updatedCount_, component);
            if (!updatedMore_.empty())
                updated_ = updatedMore_.data();
            // An effect that only plays out its animation: its owner may step the clock directly.
            if (kKnowsUpdates && updatedCount_ == 1 && UpdateReachedBy(*updated_[0]) == UpdateOf<Components::AnimationController>())
                clockOnly_ = static_cast<Components::AnimationController*>(updated_[0]);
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
        clockOnly_ = nullptr;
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

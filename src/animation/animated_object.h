#pragma once
// An animated object: one live instance of an animated-object type, with one component per
// component type in type order; and the bases of its components and component types.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "animation/animated_object_type.h"
#include "object_model/component.h"
#include "object_model/object.h"

namespace Animation
{
    class AnimatedObject;
    namespace Components
    {
        class AnimationController;
    }

    // A component of an animated object: its owner calls Update once per frame.
    class AnimatedObjectComponent : public Game::Component
    {
    public:
        explicit AnimatedObjectComponent(AnimatedObject& owner);
        virtual void Update(float /*dt*/) {}
        // Whether Update does anything for this object: asked once, when every component of the
        // object is initialised; those that answer no are not called each frame. By default, whether
        // the class overrides Update.
        virtual bool UpdatesEachFrame();
        AnimatedObject& GetAnimatedObject() const;
    };

    // A component type of animated-object types: writes its section back in the form it reads.
    class AnimatedObjectComponentType : public Game::ComponentType
    {
    public:
        using Game::ComponentType::ComponentType;
        // Writes nothing unless the component has something to write.
        virtual void WriteAsText(std::wostream& /*out*/) const {}
        // The number of bones of the skeleton this component poses the object with; -1 for a
        // component that poses none. Lets the core check a bone index from content (an attachment's)
        // without knowing skeletons.
        virtual int PosedBoneCount() const { return -1; }
    };

    class AnimatedObject : public Game::Object
    {
    public:
        // Builds every component in type order, then initialises them in order; a failure destroys
        // what was built (last first) and passes the exception on.
        explicit AnimatedObject(AnimatedObjectTypeHandle type);
        ~AnimatedObject();

        const AnimatedObjectTypeHandle& GetTypeHandle() const { return type_; }
        const AnimatedObjectType& GetAnimatedObjectType() const { return *type_; }
        const std::wstring& GetPath() const { return type_->Path(); }

        // Null when the type has no component of that name.
        Game::Component* GetComponent(std::string_view name) const { return FindComponent(name); }
        // The typed form: T names its component with a static Name.
        template <typename T>
        T* GetComponent() const { return static_cast<T*>(FindComponent(T::Name)); }
        using Game::Object::GetComponent;
        // GetComponent<Components::AnimationController>(), found once when the object is built (its
        // components never change): skills reach the controller of their effects every frame.
        Components::AnimationController* GetController() const { return controller_; }

        // Update of every component in type order (those with nothing to do left out).
        void Update(float dt)
        {
            for (std::uint32_t i = 0; i < updatedCount_; ++i)
                updated_[i]->Update(dt);
        }
        // Whether Update does anything: most attachments are only drawn.
        bool HasFrameWork() const { return updatedCount_ != 0; }
        // The AnimationController when running its clock is all that Update does (no other
        // component has frame work, and the controller's class adds none); null otherwise.
        Components::AnimationController* GetClockOnly() const { return clockOnly_; }
        // Asks for the memory that Update reads next: the components it calls.
        void PrefetchUpdated() const
        {
            for (std::uint32_t i = 0; i < updatedCount_; ++i)
                __builtin_prefetch(updated_[i]);
        }

    private:
        void DestroyComponents();

        AnimatedObjectTypeHandle type_;
        // The components whose Update does something, in type order: in the object itself when
        // they are few (one cache line less per object and frame), otherwise in updatedMore_.
        AnimatedObjectComponent** updated_ = updatedInline_;
        std::uint32_t updatedCount_ = 0;
        AnimatedObjectComponent* updatedInline_[4] = {};
        std::vector<AnimatedObjectComponent*> updatedMore_;
        Components::AnimationController* clockOnly_ = nullptr;
        Components::AnimationController* controller_ = nullptr;
    };

    // A new animated object held by shared references (attachments, effect packs).
    std::shared_ptr<AnimatedObject> CreateAttachment(const AnimatedObjectTypeHandle& type);
}

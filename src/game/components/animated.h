#pragma once
// The "Animated" component as game objects see it: it names the object's animated-object type,
// holds the object's animated object and tells its listeners when the animated object changes.
// The animated object here is the stand-in model of animated_object.h; the terrain needs its hull.

#include <memory>
#include <string>
#include <vector>

#include "game/component.h"
#include "game/components/animated_object.h"
#include "game/components/positioned.h"
#include "resource/handle.h"
#include "terrain/tile_map.h"

namespace Game::Components
{
    class AnimatedType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        // "animated_object": the .ao type of that path (stand-in: resolved by
        // Animation::Model::AnimatedObject::resolveFile; a path it does not know fails the load).
        bool SetString(const std::string& name, const std::wstring& value) override;

        // The animated-object type the component type names (none until one is given).
        Animation::Model::AnimatedObjectDefinitionHandle definition;
    };

    class Animated : public NetworkedComponent
    {
    public:
        Animated(Object& owner, const AnimatedType& type) : NetworkedComponent(owner), type_(&type) {}

        // Builds the animated object of the type's animated-object type, when it names one.
        void Initialise() override;

        std::vector<AnimatedListener*>& GetListeners() { return listeners_; }
        // Installs the animated object's hull (none when its type has no "Hull") and tells the listeners.
        void SetHull(std::shared_ptr<const Terrain::HullShape> hull);
        const Terrain::HullShape* GetHull() const { return hull_.get(); }
        // Gives the object its animated-object type; the animated object itself is not built yet.
        void SetAnimatedObject(::Resource::Handle<::Resource::Resource> type, bool isExplicit)
        {
            animatedObjectType_ = std::move(type);
            explicit_ = isExplicit;
        }
        // Builds and installs an animated object of that type (its hull too), then tells the listeners.
        void SetAnimatedObject(Animation::Model::AnimatedObjectDefinitionHandle definition);
        const ::Resource::Handle<::Resource::Resource>& GetAnimatedObjectType() const { return animatedObjectType_; }
        bool IsExplicit() const { return explicit_; }
        // Null while the object has none.
        Animation::Model::AnimatedObject* GetAnimatedObject() const { return object_.get(); }
        const AnimatedType& GetType() const { return *type_; }

    private:
        const AnimatedType* type_;
        std::vector<AnimatedListener*> listeners_;
        std::shared_ptr<const Terrain::HullShape> hull_;
        ::Resource::Handle<::Resource::Resource> animatedObjectType_;
        bool explicit_ = false;
        std::unique_ptr<Animation::Model::AnimatedObject> object_;
    };

    // Gives the "Animated" type of the owner type the animated-object type of a data row's path,
    // in place of the one it held. A type without "Animated", or an empty path, leaves it as it is;
    // a path that names no animated-object type fails as the "animated_object" parameter does.
    void SetAnimatedObjectFromRow(ObjectType& owner, const std::wstring& path);
}

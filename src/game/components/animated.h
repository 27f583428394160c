#pragma once
// The "Animated" component as game objects see it: it names the object's animated-object type and
// tells its listeners when the animated object changes. The animated object itself (skeleton, mesh,
// hull) is built by the animation code; here it is only what the tile map needs: its hull.

#include <memory>
#include <string>
#include <vector>

#include "game/component.h"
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
    };

    class Animated : public NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;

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
        const ::Resource::Handle<::Resource::Resource>& GetAnimatedObjectType() const { return animatedObjectType_; }
        bool IsExplicit() const { return explicit_; }

    private:
        std::vector<AnimatedListener*> listeners_;
        std::shared_ptr<const Terrain::HullShape> hull_;
        ::Resource::Handle<::Resource::Resource> animatedObjectType_;
        bool explicit_ = false;
    };
}

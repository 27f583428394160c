#pragma once
// "Hull", a component of animated-object types: the object's footprint as triangles in its own
// sub-tile coordinates, walk triangles blocking walking and projectile triangles blocking projectiles.

#include <ostream>

#include "animation/animated_object.h"
#include "animation/components/hull_shape.h"

namespace Animation::Components
{
    class HullType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "Hull";
        using AnimatedObjectComponentType::AnimatedObjectComponentType;
        // The instance has no behaviour of its own.
        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "walk_tri" and "proj_tri": six numbers; throws Resource::Exception " Couldn't read triangle".
        bool SetString(const std::string& name, const std::wstring& value) override;
        // Nothing for a hull without triangles.
        void WriteAsText(std::wostream& out) const override;

        Terrain::HullShape shape;
    };

    class Hull : public AnimatedObjectComponent
    {
    public:
        static constexpr const char* Name = "Hull";
        using AnimatedObjectComponent::AnimatedObjectComponent;
    };
}

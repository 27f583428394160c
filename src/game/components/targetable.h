#pragma once
// The base of the client's "Targetable" component: the two flags the object scripts write
// (targetable, highlighting) and the three parameters of its type. The client object library
// derives the component that the "otc" kind builds from it.

#include <cstdint>

#include "object_model/component.h"

namespace Game::Components
{
    class TargetableType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override;

        bool attackable = false;
        bool targetable = true;
        bool noHighlight = false;
    };

    class Targetable : public NetworkedComponent
    {
    public:
        Targetable(Object& owner, const TargetableType& type)
            : NetworkedComponent(owner), targetable(type.targetable ? 1 : 0), highlighting(type.noHighlight ? 0 : 1)
        {
        }

        // The in-game state sets the two flags below, then refreshes the outline; on leaving it
        // clears them and the outline. The client's component draws it; here nothing is drawn.
        virtual void RefreshHighlight() {}
        virtual void ClearHighlight() {}

        std::uint8_t targetable;
        std::uint8_t highlighting;
        // Set while the object is the hover target; ally when it is on the player's team.
        std::uint8_t highlighted = 0;
        std::uint8_t allyHighlight = 0;
    };
}

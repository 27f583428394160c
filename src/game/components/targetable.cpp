/*
 * Builds Targetable components and reads their type's switches; a component copies targetable and
 * noHighlight when built, so later SetBool calls do not reach it.
 */
#include "game/components/targetable.h"

namespace Game::Components
{
    Component* TargetableType::CreateComponent(Object& owner) const
    {
        return new Targetable(owner, *this);
    }

    bool TargetableType::SetBool(const std::string& name, bool value)
    {
        if (name == "attackable")
            attackable = value;
        else if (name == "targetable")
            targetable = value;
        else if (name == "no_highlight")
            noHighlight = value;
        else
            return false;
        return true;
    }
}

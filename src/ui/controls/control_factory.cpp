/*
 * Turns a type name into a new control. Create and Exists share the one table behind GetMap, and
 * Create calls LinkRegisteredControls before its lookup so that the registering unit is linked in.
 */
#include "ui/controls/control_factory.h"

namespace UI::Controls
{
    // Defined beside the registrations of every control type (registered_controls.cpp).
    void LinkRegisteredControls();

    ControlFactory::Map& ControlFactory::GetMap()
    {
        static Map map;
        return map;
    }

    Element* ControlFactory::Create(const std::wstring& name)
    {
        LinkRegisteredControls();
        const Map& map = GetMap();
        const auto found = map.find(name);
        return found == map.end() ? nullptr : found->second();
    }

    bool ControlFactory::Exists(const std::wstring& name) { return GetMap().contains(name); }
}

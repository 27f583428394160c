#include "ui/controls/control_factory.h"

namespace UI::Controls
{
    ControlFactory::Map& ControlFactory::GetMap()
    {
        static Map map;
        return map;
    }

    Element* ControlFactory::Create(const std::wstring& name)
    {
        const Map& map = GetMap();
        const auto found = map.find(name);
        return found == map.end() ? nullptr : found->second();
    }

    bool ControlFactory::Exists(const std::wstring& name) { return GetMap().contains(name); }
}

#pragma once
// Controls created by type name, as a layout file names them. Each creatable type registers itself
// beside its declaration; every unit that includes the declaration registers it again, which leaves
// the table as it was. Names are compared exactly.

#include <functional>
#include <string>
#include <unordered_map>

namespace UI::Controls
{
    class Element;

    class ControlFactory
    {
    public:
        using Creator = std::function<Element*()>;
        using Map = std::unordered_map<std::wstring, Creator>;

        // Stores a creator of T under the name (replacing what the name held); returns true so that
        // a unit can keep the result as its registration.
        template <typename T>
        static bool Register(const std::wstring& name)
        {
            GetMap()[name] = [] { return static_cast<Element*>(new T()); };
            return true;
        }
        // A new control of the named type (the caller owns it), or null for an unknown name.
        static Element* Create(const std::wstring& name);
        static bool Exists(const std::wstring& name);
        // Built on first use, destroyed at exit.
        static Map& GetMap();
    };
}

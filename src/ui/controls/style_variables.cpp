/*
 * Stores named constants in one hash map for each kind of value, with a shared set of names that
 * keeps a name from being used twice across the maps. The AddStyle functions go through Add, which
 * asks that set first; the lookups go through Find and see only the map of their own kind. All of
 * them work on the single StyleTables object that Tables returns, without any locking.
 */
#include "ui/controls/style_variables.h"

#include "ui/float_to_int.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace UI::Controls
{
    namespace
    {
        struct StyleTables
        {
            // Holds each name found in the maps below; Add and ClearStyleTables have to keep the
            // two in step.
            std::unordered_set<std::wstring> names;
            std::unordered_map<std::wstring, std::wstring> strings;
            std::unordered_map<std::wstring, bool> booleans;
            std::unordered_map<std::wstring, float> numbers;
            std::unordered_map<std::wstring, StylePoint> points;
            std::unordered_map<std::wstring, StyleSize> sizes;
            std::unordered_map<std::wstring, std::uint32_t> colours;
        };

        StyleTables& Tables()
        {
            // Built on the first call, so the tables can already be used while other static
            // objects are being set up.
            static StyleTables tables;
            return tables;
        }

        // The map passed in must be one of those in Tables(). After a number is stored as $a,
        // adding a colour as $a returns false and the number stays.
        template <typename Map, typename Value>
        bool Add(Map& map, const std::wstring& name, const Value& value)
        {
            auto& tables = Tables();
            if (tables.names.contains(name))
                return false;
            map.emplace(name, value);
            tables.names.insert(name);
            return true;
        }

        // The pointer leads into the map itself. Later additions leave it valid, because
        // unordered_map does not move its elements when it grows, but ClearStyleTables invalidates
        // it.
        template <typename Map>
        const typename Map::mapped_type* Find(const Map& map, const std::wstring& name)
        {
            const auto found = map.find(name);
            return found == map.end() ? nullptr : &found->second;
        }
    }

    bool AddStyleString(const std::wstring& name, const std::wstring& value) { return Add(Tables().strings, name, value); }
    bool AddStyleBoolean(const std::wstring& name, bool value) { return Add(Tables().booleans, name, value); }
    bool AddStyleNumber(const std::wstring& name, float value) { return Add(Tables().numbers, name, value); }
    bool AddStylePoint(const std::wstring& name, StylePoint value) { return Add(Tables().points, name, value); }
    bool AddStyleSize(const std::wstring& name, StyleSize value) { return Add(Tables().sizes, name, value); }
    bool AddStyleColour(const std::wstring& name, std::uint32_t value) { return Add(Tables().colours, name, value); }

    std::pair<bool, std::wstring> FindStyleString(const std::wstring& name)
    {
        const auto* value = Find(Tables().strings, name);
        return value ? std::pair{true, *value} : std::pair{false, std::wstring{}};
    }

    const float* FindStyleNumber(const std::wstring& name) { return Find(Tables().numbers, name); }

    // Values beyond 16 bits wrap round instead of stopping at the limit: -3.5 gives -3, and 70000
    // gives 4464 (70000 - 65536).
    std::pair<bool, std::int16_t> FindStyleInteger(const std::wstring& name)
    {
        const float* value = FindStyleNumber(name);
        if (!value)
            return {false, 0};
        // Truncated toward zero, then kept to 16 bits.
        return {true, static_cast<std::int16_t>(static_cast<std::uint16_t>(TruncateWrapped(*value)))};
    }

    std::pair<bool, float> FindStyleFloat(const std::wstring& name)
    {
        const float* value = FindStyleNumber(name);
        return value ? std::pair{true, *value} : std::pair{false, 0.0f};
    }

    // A missing name leaves value untouched, so a caller can put its default there beforehand.
    bool TryGetStyleNumber(const std::wstring& name, float& value)
    {
        const float* found = FindStyleNumber(name);
        if (found)
            value = *found;
        return found != nullptr;
    }

    std::pair<bool, std::uint32_t> FindStyleColour(const std::wstring& name)
    {
        const auto* value = Find(Tables().colours, name);
        return value ? std::pair{true, *value} : std::pair{false, 0u};
    }

    const std::uint32_t* FindStyleColourNode(const std::wstring& name) { return Find(Tables().colours, name); }
    const StylePoint* FindStylePointNode(const std::wstring& name) { return Find(Tables().points, name); }
    // The pointer tells a stored false from a missing name.
    const bool* FindStyleBoolean(const std::wstring& name) { return Find(Tables().booleans, name); }
    const StyleSize* FindStyleSize(const std::wstring& name) { return Find(Tables().sizes, name); }
    bool StyleNameExists(const std::wstring& name) { return Tables().names.contains(name); }

    void ClearStyleTables()
    {
        auto& tables = Tables();
        // The names must go along with the values; a name left behind would make Add refuse its
        // new definition.
        tables.names.clear();
        tables.strings.clear();
        tables.booleans.clear();
        tables.numbers.clear();
        tables.points.clear();
        tables.sizes.clear();
        tables.colours.clear();
    }
}

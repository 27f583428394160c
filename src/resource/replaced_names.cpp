/*
 * Keeps one process-wide map from old paths to new ones, together with a switch that only affects
 * lookups: entries can be set or removed while it is off.
 */
#include "resource/replaced_names.h"

#include <map>

#include "utility/log.h"

namespace Resource
{
    namespace
    {
        struct ReplacementTable
        {
            bool active = false;
            // The transparent comparison lets find take a string_view without building a wstring.
            std::map<std::wstring, std::wstring, std::less<>> names;
        };

        ReplacementTable& Table()
        {
            static ReplacementTable table;
            return table;
        }
    }

    bool IsReplacementTableActive()
    {
        return Table().active;
    }

    void SetReplacementTableActive(bool active)
    {
        Table().active = active;
    }

    void SetReplacedName(std::wstring_view oldPath, std::wstring_view newPath)
    {
        if (newPath.empty())
        {
            if (auto it = Table().names.find(oldPath); it != Table().names.end())
                Table().names.erase(it);
            return;
        }
        Table().names.insert_or_assign(std::wstring(oldPath), std::wstring(newPath));
    }

    std::wstring ResolveReplacedName(std::wstring_view path)
    {
        const ReplacementTable& table = Table();
        if (!table.active)
            return {};
        // Only one step is followed: with A replaced by B and B by C, asking for A gives B.
        auto it = table.names.find(path);
        if (it == table.names.end())
            return {};
        LOG_WARN(L"Resource " << path << L" is missing; using its replacement " << it->second);
        return it->second;
    }
}

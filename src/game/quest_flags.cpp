/*
 * Keeps one program-wide sorted name list and finds a name's number in it by binary search; until
 * a list is installed, lookups find nothing.
 */
#include "game/quest_flags.h"

#include <algorithm>

namespace Game
{
    namespace
    {
        std::vector<std::wstring>& Names()
        {
            static std::vector<std::wstring> names;
            return names;
        }
    }

    void SetQuestFlagNames(std::vector<std::wstring> sortedNames)
    {
        Names() = std::move(sortedNames);
    }

    std::uint32_t FindQuestFlag(std::wstring_view name)
    {
        const std::vector<std::wstring>& names = Names();
        auto it = std::lower_bound(names.begin(), names.end(), name, [](const std::wstring& a, std::wstring_view b) { return a < b; });
        // lower_bound stops at the first name not less than the wanted one, so equality still
        // needs checking.
        if (it == names.end() || *it != name)
            return 485;
        return static_cast<std::uint32_t>(it - names.begin()) + 1;
    }
}

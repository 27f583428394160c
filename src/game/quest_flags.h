#pragma once
// Quest flag names to numbers (1 to 484; 485 = none). The names are game content: the sample
// content installs its table at start-up, tests install their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Game
{
    // Sorted by name; the number of a name is its position plus one.
    void SetQuestFlagNames(std::vector<std::wstring> sortedNames);
    std::uint32_t FindQuestFlag(std::wstring_view name);
}

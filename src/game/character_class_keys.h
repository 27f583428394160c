#pragma once
// The seven character class keys, indexed by class number (the Player component's class, the
// passive allocation's class and the Characters rows' class number all count in this order). Names
// of class art, icons and sounds are built from them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Game
{
    inline constexpr std::size_t kCharacterClassCount = 7;
    inline constexpr std::array<const wchar_t*, kCharacterClassCount> CharacterClassKeys = {L"StrDexInt", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt",
                                                                                            L"DexInt"};

    // The key of a class number; null for a number that names no class (the Player component
    // starts at 7, and the server's class is a byte).
    constexpr const wchar_t* GetCharacterClassKey(std::int64_t classNumber)
    {
        return classNumber >= 0 && classNumber < static_cast<std::int64_t>(kCharacterClassCount) ? CharacterClassKeys[static_cast<std::size_t>(classNumber)]
                                                                                                 : nullptr;
    }
}

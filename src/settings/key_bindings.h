#pragma once
// The thirty player actions that can be bound to keys, and the names of the keys. Bindings are
// stored as Windows virtual-key codes (0 = unbound); the window layer maps the platform's keys to
// those codes.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Client
{
    constexpr int ActionCount = 30;

    struct ActionInfo
    {
        const wchar_t* name;        // key in the ACTION_KEYS section
        const wchar_t* displayText; // shown by the options panel
        std::int32_t defaultKey;    // virtual-key code
    };

    // Indexed by action number.
    const std::array<ActionInfo, ActionCount>& GetActions();

    struct KeyName
    {
        std::int32_t code;
        std::wstring name;      // display name, "Not Set" for 0
        std::wstring shortName; // label of the HUD slots, "NIL" for 0
    };

    // The key-name table, in its fixed row order.
    const std::vector<KeyName>& GetKeyNames();
    // The row of a code, or null when the code has no name.
    const KeyName* FindKeyName(std::int32_t code);

    // (action index, code) pairs.
    using ActionKeyList = std::vector<std::pair<int, std::int32_t>>;
    ActionKeyList GetDefaultActionKeys();

    // Key names written by older versions in their KEYBINDING section, with the codes they stand for.
    const std::vector<std::pair<std::wstring, std::int32_t>>& GetLegacyKeyNames();
}

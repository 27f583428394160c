/*
 * Holds the fixed tables behind key bindings: the actions with their default keys, the current key
 * names, and the legacy key names. Both name tables are filled by ForEachNamedKey, so a key added
 * there appears in both, while code 0 and the NUM= key are added separately because their names
 * differ. Each table is built on first use and then only read.
 */
#include "settings/key_bindings.h"

#include <set>

namespace Client
{
    const std::array<ActionInfo, ActionCount>& GetActions()
    {
        // A row's position is its action number, so moving or inserting a row changes which action
        // a stored (action index, code) pair means. Each default code also has a row in the
        // key-name table, and no two actions share one.
        static const std::array<ActionInfo, ActionCount> actions = {{
            {L"use_flask_in_slot1", L"Use flask in slot 1", 49},
            {L"use_flask_in_slot2", L"Use flask in slot 2", 50},
            {L"use_flask_in_slot3", L"Use flask in slot 3", 51},
            {L"use_flask_in_slot4", L"Use flask in slot 4", 52},
            {L"use_flask_in_slot5", L"Use flask in slot 5", 53},
            {L"use_bound_skill1", L"Use bound skill 1", 81},
            {L"use_bound_skill2", L"Use bound skill 2", 87},
            {L"use_bound_skill3", L"Use bound skill 3", 69},
            {L"use_bound_skill4", L"Use bound skill 4", 82},
            {L"use_bound_skill5", L"Use bound skill 5", 84},
            {L"attack_in_place", L"Attack in place", 16},
            {L"weapon_swap", L"Weapon Swap", 88},
            {L"detonate_mines", L"Detonate mines", 68},
            {L"highlight", L"Highlight items and objects", 18},
            {L"highlight_toggle", L"Toggle highlighting", 90},
            {L"enable_corpse_targeting", L"Enable corpse targeting", 65},
            {L"chat", L"Chat", 13},
            {L"open_map", L"Open/close the map", 9},
            {L"open_options", L"Open the options panel", 79},
            {L"open_character_panel", L"Open the character panel", 67},
            {L"open_social_panel", L"Open the social panel", 83},
            {L"open_ladder_panel", L"Open the ladder panel", 76},
            {L"open_inventory_panel", L"Open the inventory panel", 73},
            {L"open_world_panel", L"Open the world panel", 85},
            {L"open_passive_skills_panel", L"Open the passive skills panel", 80},
            {L"open_microtransaction_panel", L"Open the microtransaction stash", 77},
            {L"close_panels", L"Close all panels", 32},
            {L"take_screenshot", L"Take a screenshot", 119},
            {L"zoom_in", L"Zoom the camera in", 33},
            {L"zoom_out", L"Zoom the camera out", 34},
        }};
        return actions;
    }

    namespace
    {
        // Display and legacy names share their rows except for code 0 and NUM=.
        template <typename Add>
        void ForEachNamedKey(Add add)
        {
            // The character's own value serves as the key code here, so A gives 65 and Z gives 90;
            // the digits below give 48 to 57 in the same way.
            for (wchar_t c = L'A'; c <= L'Z'; ++c)
                add(static_cast<std::int32_t>(c), std::wstring(1, c), std::wstring(1, c));
            for (wchar_t c = L'0'; c <= L'9'; ++c)
                add(static_cast<std::int32_t>(c), std::wstring(1, c), std::wstring(1, c));
            add(32, L"SPACE", L"SPC");
            add(9, L"TAB", L"TAB");
            add(13, L"ENTER", L"ENT");
            add(18, L"ALT", L"ALT");
            add(16, L"SHIFT", L"SHFT");
            add(33, L"PGUP", L"PGU");
            add(34, L"PGDOWN", L"PGD");
            add(186, L";", L";");
            add(191, L"/", L"/");
            add(192, L"`", L"`");
            add(219, L"[", L"[");
            add(220, L"\\", L"\\");
            add(221, L"]", L"]");
            add(222, L"'", L"'");
            add(188, L",", L",");
            add(190, L".", L".");
            add(187, L"+", L"+");
            add(189, L"-", L"-");
            // F1 becomes 112 and F12 becomes 123.
            for (int i = 1; i <= 12; ++i)
                add(111 + i, L"F" + std::to_wstring(i), L"F" + std::to_wstring(i));
            // NUM0 becomes 96 and NUM9 becomes 105; the short labels run from N0 to N9.
            for (int i = 0; i <= 9; ++i)
                add(96 + i, L"NUM" + std::to_wstring(i), L"N" + std::to_wstring(i));
        }
    }

    const std::vector<KeyName>& GetKeyNames()
    {
        static const std::vector<KeyName> names = [] {
            std::vector<KeyName> rows;
            std::set<std::int32_t> codes;
            std::set<std::wstring> displayNames;
            // The sets get their own copy of the name, which is why it can still be moved into the
            // row afterwards.
            const auto add = [&](std::int32_t code, std::wstring name, std::wstring shortName) {
                // A duplicate code or display name is refused, as the table keeps both unique.
                if (codes.insert(code).second && displayNames.insert(name).second)
                    rows.push_back({code, std::move(name), std::move(shortName)});
            };
            add(0, L"Not Set", L"NIL");
            ForEachNamedKey(add);
            add(146, L"NUM=", L"N=");
            return rows;
        }();
        return names;
    }

    const KeyName* FindKeyName(std::int32_t code)
    {
        // A plain scan over the table. The pointer it yields stays usable for the rest of the run,
        // because the table is not changed once it is built.
        for (const KeyName& row : GetKeyNames())
            if (row.code == code)
                return &row;
        return nullptr;
    }

    ActionKeyList GetDefaultActionKeys()
    {
        // The pairs are in action order, so the pair at index i belongs to action i.
        ActionKeyList keys;
        keys.reserve(ActionCount);
        for (int i = 0; i < ActionCount; ++i)
            keys.emplace_back(i, GetActions()[static_cast<std::size_t>(i)].defaultKey);
        return keys;
    }

    const std::vector<std::pair<std::wstring, std::int32_t>>& GetLegacyKeyNames()
    {
        // The pairs run the other way from the key-name table, text first and code second, and the
        // short label is dropped. No duplicate check is made here, so the rows added above must
        // keep their names distinct themselves.
        static const std::vector<std::pair<std::wstring, std::int32_t>> names = [] {
            std::vector<std::pair<std::wstring, std::int32_t>> rows;
            rows.emplace_back(L"NOT SET", 0);
            ForEachNamedKey([&](std::int32_t code, std::wstring name, const std::wstring&) { rows.emplace_back(std::move(name), code); });
            rows.emplace_back(L"NUMEQUALS", 146);
            return rows;
        }();
        return names;
    }
}

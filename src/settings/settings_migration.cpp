/*
 * Brings a settings document up to the current key names. The steps edit a scratch copy: dropped
 * entries go first, then renamed ones move, then key bindings stored as names become numeric codes
 * under ACTION_KEYS. The live document is assigned and saved only if the copy ended up different,
 * so a second run on migrated settings writes nothing.
 */
#include "settings/client_settings.h"

namespace Client
{
    void Settings::MigrateLegacySettings(Utility::SettingsFileOnDisk& file)
    {
        // Work on a copy so that the live file changes at most once.
        Utility::SettingsFile copy;
        copy.Assign(file);

        // The key stays and only its value is blanked; the check keeps SetString from creating it
        // where it was absent.
        if (copy.HasSetting(L"LOGIN", L"hashed_password"))
            copy.SetString(L"LOGIN", L"hashed_password", L"");

        static const std::pair<const wchar_t*, const wchar_t*> removed[] = {
            {L"KEYBINDING", L"open_quest_panel"},
            {L"KEYBINDING", L"open_contacts"},
            {L"LOGIN", L"server"},
            {L"LOGIN", L"password"},
        };
        for (const auto& [category, key] : removed)
            copy.RemoveSetting(category, key);

        struct Move
        {
            const wchar_t* category;
            const wchar_t* from;
            const wchar_t* to;
        };
        // In this order: the second move feeds the third.
        static const Move moves[] = {
            {L"SOUND", L"mute_on_minimise", L"mute_in_background"},
            {L"LOGIN", L"remember_login", L"remember_password"},
            {L"LOGIN", L"remember_password", L"save_login"},
        };
        // A moved value replaces one already under the new name: remember_login=1 passes through
        // remember_password and ends as save_login=1, whatever those two held.
        for (const Move& move : moves)
        {
            std::wstring value;
            if (copy.GetString(move.category, move.from, value) == Utility::SettingsFile::Found)
            {
                copy.SetString(move.category, move.to, value);
                copy.RemoveSetting(move.category, move.from);
            }
        }

        if (copy.HasCategory(L"KEYBINDING"))
        {
            for (const ActionInfo& action : GetActions())
            {
                std::wstring name;
                if (copy.GetString(L"KEYBINDING", action.name, name) != Utility::SettingsFile::Found)
                    continue;
                // A name missing from the table gets no code, and its binding goes with the
                // category below.
                for (const auto& [legacyName, code] : GetLegacyKeyNames())
                    if (legacyName == name)
                    {
                        copy.SetInt(L"ACTION_KEYS", action.name, code);
                        break;
                    }
            }
            copy.RemoveCategory(L"KEYBINDING");
        }

        if (!(file == copy))
        {
            file.Assign(copy);
            file.SaveIfDirty();
        }
    }
}

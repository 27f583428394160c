/*
 * Backs the in-game UI's settings with process-wide registrations and an in-memory store. The free
 * functions look the registered object up on each call and fall back to one built-in store, so
 * callers work before and after an application registers its own. In the store, key codes sit in
 * an array indexed by action, and display names sit in a separate list searched by code. Changing
 * a binding marks the store dirty and raises the change event.
 */
#include "ui/ingame/common/in_game_settings.h"

#include "platform/input/input_queue.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Indexed by action number, so the order must match the Action enum: entry 27 is the
        // screenshot text, as kActionScreenshot is 27. A list that is too short still compiles and
        // leaves null pointers at its end.
        constexpr const wchar_t* kActionDisplayNames[kActionCount] = {
            L"Use flask in slot 1",
            L"Use flask in slot 2",
            L"Use flask in slot 3",
            L"Use flask in slot 4",
            L"Use flask in slot 5",
            L"Use bound skill 1",
            L"Use bound skill 2",
            L"Use bound skill 3",
            L"Use bound skill 4",
            L"Use bound skill 5",
            L"Attack in place",
            L"Weapon Swap",
            L"Detonate mines",
            L"Highlight items and objects",
            L"Toggle highlighting",
            L"Enable corpse targeting",
            L"Chat",
            L"Open/close the map",
            L"Open the options panel",
            L"Open the character panel",
            L"Open the social panel",
            L"Open the ladder panel",
            L"Open the inventory panel",
            L"Open the world panel",
            L"Open the passive skills panel",
            L"Open the microtransaction stash",
            L"Close all panels",
            L"Take a screenshot",
            L"Zoom the camera in",
            L"Zoom the camera out",
        };

        // Built on first call and returned by reference, so the setter can swap it in place
        // whatever the order of static initialisation.
        ScreenshotTaker& RegisteredScreenshotTaker()
        {
            static ScreenshotTaker taker;
            return taker;
        }

        InGameSettings*& RegisteredSettings()
        {
            static InGameSettings* settings = nullptr;
            return settings;
        }
    }

    const wchar_t* GetActionDisplayName(int action) { return action >= 0 && action < kActionCount ? kActionDisplayNames[action] : L""; }

    bool InGameSettingsStore::GetActionKey(int action, std::int32_t& code) const
    {
        // A negative stored code fails here, but 0 succeeds: a fresh store answers true with code
        // 0 for all 30 actions.
        if (action < 0 || action >= kActionCount || keys_[static_cast<std::size_t>(action)] < 0)
            return false;
        code = keys_[static_cast<std::size_t>(action)];
        return true;
    }

    bool InGameSettingsStore::GetActionKeyName(int action, std::wstring& name) const
    {
        std::int32_t code = 0;
        if (!GetActionKey(action, code))
            return false;
        for (const auto& [named, text] : keyNames_)
            if (named == code)
            {
                name = text;
                return true;
            }
        return false;
    }

    void InGameSettingsStore::SetActionKey(int action, std::int32_t code)
    {
        if (action < 0 || action >= kActionCount || keys_[static_cast<std::size_t>(action)] == code)
            return;
        keys_[static_cast<std::size_t>(action)] = code;
        dirty = true;
        static const std::wstring section = L"ACTION_KEYS";
        // Raised after the new code is stored, so a handler reading it back sees the change. The
        // key is the index in decimal, "13" for the highlight action.
        SettingChanged.Raise(section, std::to_wstring(action));
    }

    void InGameSettingsStore::SetKeyName(std::int32_t code, std::wstring name)
    {
        // Replacing an existing entry keeps one name per code, so the first match in
        // GetActionKeyName is the only one.
        for (auto& [named, text] : keyNames_)
            if (named == code)
            {
                text = std::move(name);
                return;
            }
        keyNames_.emplace_back(code, std::move(name));
    }

    // Only the pointer is kept: the caller owns the object and must register another or null
    // before destroying it.
    InGameSettings* SetInGameSettings(InGameSettings* settings) { return std::exchange(RegisteredSettings(), settings); }

    InGameSettings& GetInGameSettings()
    {
        static InGameSettingsStore builtIn;
        InGameSettings* registered = RegisteredSettings();
        return registered != nullptr ? *registered : builtIn;
    }

    bool IsActionKeyHeld(int action)
    {
        std::int32_t code = 0;
        // GetActionKey has to run first because it fills the code. The range test then leaves 1 to
        // 255, shutting out the unbound 0 before the cast to unsigned.
        return GetInGameSettings().GetActionKey(action, code) && code > 0 && code < 256 &&
               Platform::GetKeyboardState().IsPressed(static_cast<std::uint32_t>(code));
    }

    ScreenshotTaker SetScreenshotTaker(ScreenshotTaker taker) { return std::exchange(RegisteredScreenshotTaker(), std::move(taker)); }

    bool TakeInGameScreenshot()
    {
        const ScreenshotTaker& taker = RegisteredScreenshotTaker();
        // Calling an empty std::function throws, so an unregistered taker is tested first and
        // gives false.
        return taker && taker();
    }
}

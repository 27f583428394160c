#pragma once
// The settings the in-game UI reads and writes: the ACTION_KEYS bindings and the "UI" section. The
// application's settings object lives above this library, so the application registers an adapter
// over it at start-up; without one, an in-memory store with no keys bound and the file's defaults
// serves (tests and tools give their own stores).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "utility/event.h"

namespace UI::Controls::InGame
{
    inline constexpr int kActionCount = 30;

    // The action indices the in-game UI handles by name.
    enum Action : int
    {
        kActionUseFlask1 = 0,
        kActionUseBoundSkill1 = 5,
        kActionAttackInPlace = 10,
        kActionWeaponSwap = 11,
        kActionDetonateMines = 12,
        kActionHighlight = 13,
        kActionHighlightToggle = 14,
        kActionCorpseTargeting = 15,
        kActionChat = 16,
        kActionOpenMap = 17,
        kActionOpenOptions = 18,
        kActionOpenCharacter = 19,
        kActionOpenSocial = 20,
        kActionOpenLadder = 21,
        kActionOpenInventory = 22,
        kActionOpenWorld = 23,
        kActionOpenPassives = 24,
        kActionOpenMicrotransactions = 25,
        kActionClosePanels = 26,
        kActionScreenshot = 27,
        kActionZoomIn = 28,
        kActionZoomOut = 29,
    };

    // The display name of an action ("Open the inventory panel"), empty outside 0 to 29.
    const wchar_t* GetActionDisplayName(int action);

    class InGameSettings
    {
    public:
        virtual ~InGameSettings() = default;

        // False when the action has no readable binding (code untouched); 0 means unbound.
        virtual bool GetActionKey(int action, std::int32_t& code) const = 0;
        // The key's display name ("ENTER"); false when the binding is unreadable or has no name.
        virtual bool GetActionKeyName(int action, std::wstring& name) const = 0;
        virtual bool GetAlwaysHighlight() const = 0;
        virtual void SetAlwaysHighlight(bool value) = 0;
        virtual bool GetAlwaysShowSockets() const = 0;
        virtual bool GetAutoRecenterMap() const = 0;
        // "corpse_targeting" is "key".
        virtual bool IsCorpseTargetingByKey() const = 0;
        virtual bool GetShowCornerMap() const = 0;
        virtual float GetMinimapAlpha() const = 0;
        virtual bool GetShowLifeLevels() const = 0;
        virtual bool GetHideGlobalChat() const = 0;
        virtual void SetHideGlobalChat(bool value) = 0;
        virtual bool GetHideTradeChat() const = 0;
        virtual void SetHideTradeChat(bool value) = 0;
        virtual bool GetFilterWhiteItems() const = 0;
        virtual bool GetKeyPickup() const = 0;
        // "auto_equip": items picked up while the inventory is closed are worn when they fit.
        virtual bool GetAutoEquip() const = 0;
        // "screen_shake" of the "DISPLAY" section.
        virtual bool GetScreenShake() const = 0;
        // 0 mini, 1 full, 2 both.
        virtual std::int32_t GetGroundItemDescriptions() const = 0;
        // Writes the file when it has unsaved changes; false only when a needed write failed.
        virtual bool SaveIfDirty() = 0;

        // Raised with (section, key) whenever a setting changes.
        using ChangedEvent = Utility::Event<const std::wstring&, const std::wstring&>;
        ChangedEvent SettingChanged;
    };

    // Settings kept in memory: what a test, a tool or a client without a settings file uses.
    // Setters raise SettingChanged exactly when the value changes, as the file does.
    class InGameSettingsStore : public InGameSettings
    {
    public:
        struct Values
        {
            bool alwaysHighlight = false;
            bool alwaysShowSockets = false;
            bool autoRecenterMap = true;
            bool corpseTargetingByKey = false;
            bool showCornerMap = true;
            float minimapAlpha = 0.55f;
            bool showLifeLevels = false;
            bool hideGlobalChat = false;
            bool hideTradeChat = true;
            bool filterWhiteItems = false;
            bool keyPickup = false;
            bool autoEquip = true;
            bool screenShake = true;
            std::int32_t groundItemDescriptions = 1;
        };

        InGameSettingsStore() = default;
        explicit InGameSettingsStore(const Values& values) : values_(values) {}

        bool GetActionKey(int action, std::int32_t& code) const override;
        bool GetActionKeyName(int action, std::wstring& name) const override;
        bool GetAlwaysHighlight() const override { return values_.alwaysHighlight; }
        void SetAlwaysHighlight(bool value) override { Set(&Values::alwaysHighlight, value, L"always_highlight"); }
        bool GetAlwaysShowSockets() const override { return values_.alwaysShowSockets; }
        bool GetAutoRecenterMap() const override { return values_.autoRecenterMap; }
        bool IsCorpseTargetingByKey() const override { return values_.corpseTargetingByKey; }
        bool GetShowCornerMap() const override { return values_.showCornerMap; }
        float GetMinimapAlpha() const override { return values_.minimapAlpha; }
        bool GetShowLifeLevels() const override { return values_.showLifeLevels; }
        bool GetHideGlobalChat() const override { return values_.hideGlobalChat; }
        void SetHideGlobalChat(bool value) override { Set(&Values::hideGlobalChat, value, L"hide_global_chat"); }
        bool GetHideTradeChat() const override { return values_.hideTradeChat; }
        void SetHideTradeChat(bool value) override { Set(&Values::hideTradeChat, value, L"hide_trade_chat"); }
        bool GetFilterWhiteItems() const override { return values_.filterWhiteItems; }
        bool GetKeyPickup() const override { return values_.keyPickup; }
        bool GetAutoEquip() const override { return values_.autoEquip; }
        bool GetScreenShake() const override { return values_.screenShake; }
        std::int32_t GetGroundItemDescriptions() const override { return values_.groundItemDescriptions; }
        bool SaveIfDirty() override
        {
            ++saves;
            dirty = false;
            return true;
        }

        // Binds an action ("ACTION_KEYS" changes); 0 unbinds, a negative code makes it unreadable.
        void SetActionKey(int action, std::int32_t code);
        // Names shown for codes (display names); a code without a name has none.
        void SetKeyName(std::int32_t code, std::wstring name);
        // Changes a value and announces it under its section ("UI" unless given) and key.
        template <typename T>
        void Set(T Values::*field, T value, const wchar_t* key, const wchar_t* section = L"UI")
        {
            if (values_.*field == value)
                return;
            values_.*field = value;
            dirty = true;
            SettingChanged.Raise(section, key);
        }
        const Values& GetValues() const { return values_; }

        bool dirty = false;
        int saves = 0;

    private:
        Values values_;
        std::array<std::int32_t, kActionCount> keys_{};
        std::vector<std::pair<std::int32_t, std::wstring>> keyNames_;
    };

    // The settings the in-game UI built without an explicit store uses. The application registers
    // its adapter; null restores the built-in store. Answers the previous registration.
    InGameSettings* SetInGameSettings(InGameSettings* settings);
    InGameSettings& GetInGameSettings();
    // Whether the key bound to the action is down on the keyboard now.
    bool IsActionKeyHeld(int action);

    // Saves a picture of the screen; false when none was saved. The application registers its own;
    // without one the screenshot key saves nothing. Answers the previous registration.
    using ScreenshotTaker = std::function<bool()>;
    ScreenshotTaker SetScreenshotTaker(ScreenshotTaker taker);
    bool TakeInGameScreenshot();
}

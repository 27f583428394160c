/*
 * Lets UI code work against an abstract settings interface while the real values stay in the
 * client settings. An adapter is tied to one settings object for its whole life and listens to its
 * change event from construction to destruction.
 */
#pragma once
// The settings file's key bindings and "UI" section, handed to the in-game UI: forwards every read
// and write to the client settings and re-raises their change event.

#include "ui/ingame/common/in_game_settings.h"

namespace Client
{
    // A forward declaration is enough for the reference member, so users of this header do not
    // pull in the settings header.
    class Settings;

    class InGameSettingsAdapter : public UI::Controls::InGame::InGameSettings
    {
    public:
        explicit InGameSettingsAdapter(Settings& settings);
        ~InGameSettingsAdapter() override;
        // A copy would not be subscribed itself, yet its destructor would still unsubscribe.
        InGameSettingsAdapter(const InGameSettingsAdapter&) = delete;
        InGameSettingsAdapter& operator=(const InGameSettingsAdapter&) = delete;

        bool GetActionKey(int action, std::int32_t& code) const override;
        bool GetActionKeyName(int action, std::wstring& name) const override;
        bool GetAlwaysHighlight() const override;
        void SetAlwaysHighlight(bool value) override;
        bool GetAlwaysShowSockets() const override;
        bool GetAutoRecenterMap() const override;
        bool IsCorpseTargetingByKey() const override;
        bool GetShowCornerMap() const override;
        float GetMinimapAlpha() const override;
        bool GetShowLifeLevels() const override;
        bool GetHideGlobalChat() const override;
        void SetHideGlobalChat(bool value) override;
        bool GetHideTradeChat() const override;
        void SetHideTradeChat(bool value) override;
        bool GetFilterWhiteItems() const override;
        bool GetKeyPickup() const override;
        bool GetAutoEquip() const override;
        bool GetScreenShake() const override;
        std::int32_t GetGroundItemDescriptions() const override;
        bool SaveIfDirty() override;

    private:
        // Passes section and key on unchanged, so UI subscribers never need the Settings type.
        void OnChanged(const std::wstring& section, const std::wstring& key) { SettingChanged.Raise(section, key); }

        Settings& settings_;
    };
}

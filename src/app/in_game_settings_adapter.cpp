/*
 * Connects the in-game UI's settings interface to the client settings. Calls from the UI pass
 * straight through and no value is cached here, so a read shows the current setting. Changes
 * travel the other way: the settings' event reaches OnChanged, which raises the adapter's own
 * event for the UI.
 */
#include "app/in_game_settings_adapter.h"

#include "settings/client_settings.h"

namespace Client
{
    // The settings object is borrowed and has to outlive the adapter, because the destructor still
    // uses it.
    InGameSettingsAdapter::InGameSettingsAdapter(Settings& settings) : settings_(settings)
    {
        settings_.SettingChanged.Subscribe(this, &InGameSettingsAdapter::OnChanged);
    }

    // Names the same object and method as the subscription; without this the settings would go on
    // calling a destroyed adapter.
    InGameSettingsAdapter::~InGameSettingsAdapter() { settings_.SettingChanged.Unsubscribe(this, &InGameSettingsAdapter::OnChanged); }

    // The result and the output argument both come from the settings unchanged, so a caller has to
    // check the result before using the code.
    bool InGameSettingsAdapter::GetActionKey(int action, std::int32_t& code) const { return settings_.GetActionKey(action, code); }
    bool InGameSettingsAdapter::GetActionKeyName(int action, std::wstring& name) const { return settings_.GetActionKeyName(action, name); }
    bool InGameSettingsAdapter::GetAlwaysHighlight() const { return settings_.GetAlwaysHighlight(); }
    void InGameSettingsAdapter::SetAlwaysHighlight(bool value) { settings_.SetAlwaysHighlight(value); }
    bool InGameSettingsAdapter::GetAlwaysShowSockets() const { return settings_.GetAlwaysShowSockets(); }
    bool InGameSettingsAdapter::GetAutoRecenterMap() const { return settings_.GetAutoRecenterMap(); }
    // The one getter that translates: the setting is compared with 1, and any other value reads as
    // false.
    bool InGameSettingsAdapter::IsCorpseTargetingByKey() const { return settings_.GetCorpseTargeting() == 1; }
    bool InGameSettingsAdapter::GetShowCornerMap() const { return settings_.GetShowCornerMap(); }
    float InGameSettingsAdapter::GetMinimapAlpha() const { return settings_.GetMinimapAlpha(); }
    bool InGameSettingsAdapter::GetShowLifeLevels() const { return settings_.GetShowLifeLevels(); }
    bool InGameSettingsAdapter::GetHideGlobalChat() const { return settings_.GetHideGlobalChat(); }
    void InGameSettingsAdapter::SetHideGlobalChat(bool value) { settings_.SetHideGlobalChat(value); }
    bool InGameSettingsAdapter::GetHideTradeChat() const { return settings_.GetHideTradeChat(); }
    void InGameSettingsAdapter::SetHideTradeChat(bool value) { settings_.SetHideTradeChat(value); }
    bool InGameSettingsAdapter::GetFilterWhiteItems() const { return settings_.GetFilterWhiteItems(); }
    bool InGameSettingsAdapter::GetKeyPickup() const { return settings_.GetKeyPickup(); }
    bool InGameSettingsAdapter::GetAutoEquip() const { return settings_.GetAutoEquip(); }
    bool InGameSettingsAdapter::GetScreenShake() const { return settings_.GetScreenShake(); }
    std::int32_t InGameSettingsAdapter::GetGroundItemDescriptions() const { return settings_.GetGroundItemDescriptions(); }
    // Setters do not save by themselves here; the UI calls this to have the settings written.
    bool InGameSettingsAdapter::SaveIfDirty() { return settings_.SaveIfDirty(); }
}

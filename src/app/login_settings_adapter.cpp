/*
 * Forwards the login screen's calls straight to the client's settings and keeps no copy, so a read
 * gives what the settings return at that moment.
 */
#include "app/login_settings_adapter.h"

#include "settings/client_settings.h"

namespace Client
{
    bool LoginSettingsAdapter::GetSaveLogin() const { return settings_.GetSaveLogin(); }
    void LoginSettingsAdapter::SetUsername(const std::wstring& name) { settings_.SetUsername(name); }
    void LoginSettingsAdapter::SetGateway(const std::wstring& gateway) { settings_.SetGateway(gateway); }

    std::wstring LoginSettingsAdapter::GetUsername() const { return settings_.GetUsername(); }
    std::wstring LoginSettingsAdapter::GetGateway() const { return settings_.GetGateway(); }
    void LoginSettingsAdapter::SetSaveLogin(bool value) { settings_.SetSaveLogin(value); }
    bool LoginSettingsAdapter::HasHashedPassword() const { return settings_.HasHashedPassword(); }
    // Subscribers attach to the settings' own event, so the pointer is good only while that object
    // lives.
    States::LoginSettings::ChangedEvent* LoginSettingsAdapter::SettingChanged() { return &settings_.SettingChanged; }

    void LoginSettingsAdapter::RemoveHashedPasswordAndSave()
    {
        // Removed first, so that the save covers the removal.
        settings_.RemoveHashedPassword();
        settings_.SaveIfDirty();
    }
}

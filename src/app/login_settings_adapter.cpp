#include "app/login_settings_adapter.h"

#include "app/client_settings.h"

namespace Client
{
    bool LoginSettingsAdapter::GetSaveLogin() const { return settings_.GetSaveLogin(); }
    void LoginSettingsAdapter::SetUsername(const std::wstring& name) { settings_.SetUsername(name); }
    void LoginSettingsAdapter::SetGateway(const std::wstring& gateway) { settings_.SetGateway(gateway); }

    void LoginSettingsAdapter::RemoveHashedPasswordAndSave()
    {
        settings_.RemoveHashedPassword();
        settings_.SaveIfDirty();
    }
}

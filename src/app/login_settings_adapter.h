/*
 * Lets code that knows only the States::LoginSettings interface work on the client's settings,
 * through a reference given at construction.
 */
#pragma once
// The settings file's login section, handed to the front end's login screen.

#include "states/front_end/login_flow.h"

namespace Client
{
    class Settings;

    class LoginSettingsAdapter : public States::LoginSettings
    {
    public:
        explicit LoginSettingsAdapter(Settings& settings) : settings_(settings) {}
        bool GetSaveLogin() const override;
        void SetUsername(const std::wstring& name) override;
        void SetGateway(const std::wstring& gateway) override;
        void RemoveHashedPasswordAndSave() override;
        std::wstring GetUsername() const override;
        std::wstring GetGateway() const override;
        void SetSaveLogin(bool value) override;
        bool HasHashedPassword() const override;
        ChangedEvent* SettingChanged() override;

    private:
        // Not owned: the settings object must outlive this adapter, as almost every call goes
        // through it.
        Settings& settings_;
    };
}

#pragma once
// The login screen's conversation with the login server: the login button, the server's answers
// (connect result, authentication result, queue place, disconnect), cancelling and the saved login.
// The login state feeds it the controls' texts and mirrors the screen record onto its controls;
// what belongs to the application (settings, message list, dialogs, changing state) comes in through
// LoginSettings and LoginFlow::Hooks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "network/login_messages.h"
#include "utility/event.h"
#include "states/front_end/login_rules.h"

namespace Sessions
{
    class LoginSession;
}

namespace States
{
    // The settings file's login section, as the application exposes it to the front end.
    class LoginSettings
    {
    public:
        virtual ~LoginSettings() = default;
        virtual bool GetSaveLogin() const = 0;
        virtual void SetUsername(const std::wstring& name) = 0;
        virtual void SetGateway(const std::wstring& gateway) = 0;
        // Removes the legacy "hashed_password" setting and saves the file if anything changed.
        virtual void RemoveHashedPasswordAndSave() = 0;
        // What the login screen reads and writes besides; a store without them has none of these.
        virtual std::wstring GetUsername() const { return {}; }
        virtual std::wstring GetGateway() const { return {}; }
        virtual void SetSaveLogin(bool) {}
        virtual bool HasHashedPassword() const { return false; }
        // Raised with (section, key) whenever a setting changes; null when the store has none.
        using ChangedEvent = Utility::Event<const std::wstring&, const std::wstring&>;
        virtual ChangedEvent* SettingChanged() { return nullptr; }
    };

    class LoginFlow
    {
    public:
        // What the screen shows outside the controls' own texts.
        struct Screen
        {
            bool connectingShown = false;
            bool queueShown = false;
            bool controlsEnabled = true;
            bool unlockShown = false;
            std::wstring queueText;
        };

        struct Hooks
        {
            std::function<void(const std::wstring&)> queueMessage;
            // Title and message of a one-button confirmation window.
            std::function<void(const std::wstring&, const std::wstring&)> showConfirmation;
            // Status to the testing master, when one is connected.
            std::function<void(const std::string&)> sendStatus;
            std::function<void()> changeToSelectCharacter;
            std::function<std::wstring(std::uint8_t)> errorText;
            // Seconds since 1970 UTC.
            std::function<std::int64_t()> now;
            // Called whenever the saved-login presence may have changed (the password hint).
            std::function<void()> refreshPasswordHint;
        };

        // The login port the connection uses unless the command line gives another.
        static constexpr const wchar_t* DefaultLoginPort = L"20481";

        LoginFlow(LoginSettings& settings, Hooks hooks);
        ~LoginFlow();
        LoginFlow(const LoginFlow&) = delete;
        LoginFlow& operator=(const LoginFlow&) = delete;

        // Subscribes the four answers to the session (and unsubscribes from the previous one).
        void SetSession(Sessions::LoginSession* session);
        void SetLoginPort(std::wstring port) { port_ = std::move(port); }

        // The login button with the boxes' texts; false when nothing was started.
        bool Login(const std::wstring& userName, const std::wstring& password, const std::wstring& gatewayText,
                   const std::vector<Login::RealmServer>& realms, std::uint32_t tickCount);
        // The queue frame's cancel button or Escape while queued.
        void CancelQueuedLogin();
        // The exit button's part: with remember-login off, a cleared saved login file.
        void OnExit();

        void OnConnectResult(bool connected, const std::wstring& text);
        void OnAuthenticationResult(std::uint8_t code, const Sessions::Digest& digest);
        void OnQueuePosition(std::uint32_t ahead);
        void OnDisconnected(std::uint8_t code);

        const Screen& GetScreen() const { return screen_; }
        // The password box empties after a successful login.
        bool PasswordCleared() const { return passwordCleared_; }
        const std::wstring& GetLoginUserName() const { return loginUserName_; }

    private:
        void Unsubscribe();
        void StoreLoginDetails(const Sessions::Digest& digest);

        LoginSettings& settings_;
        Hooks hooks_;
        Sessions::LoginSession* session_ = nullptr;
        std::wstring port_ = DefaultLoginPort;
        Screen screen_;
        std::uint8_t lastCode_ = 0;
        std::wstring userName_;
        std::wstring password_;
        std::wstring gateway_;
        std::wstring loginUserName_;
        bool passwordCleared_ = false;
    };
}

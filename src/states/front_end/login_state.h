#pragma once
// The login screen ("LoginState"): gateway box, user name, password, remember-login, the login,
// exit, options and new-account buttons, the news feed, the build label, the queue and connecting
// frames. It lays "LoginScreen.ui" out into the pre-game state's first area and drives the shared
// login session through LoginFlow; the pre-game state shows its messages and message boxes.
//
// The account unlock dialog, the terms-of-use window and the open-beta timer are made by factories
// the application gives; the screen runs without them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state_stack/state_stack.h"
#include "states/front_end/front_end_sub_state.h"
#include "states/front_end/login_flow.h"
#include "states/front_end/pre_game_host.h"

namespace Network
{
    class HttpRequest;
}

namespace UI::Controls
{
    struct KeyEventArgs;
    namespace Standard
    {
        class Button;
        class CheckBox;
        class ComboBox;
        class Frame;
        class Label;
        class TextBox;
    }
}

namespace States
{
    class LoginState : public State, public FrontEndScreen, public LoginScreenAccess
    {
    public:
        static constexpr const wchar_t* LayoutPath = L"Metadata/UI/PreGameState/LoginScreen.ui";
        static constexpr std::uint32_t NewsInterval = 600000;
        static constexpr const wchar_t* NewsPath = L"/public/motd.txt";
        static constexpr const wchar_t* AccountPagePath = L"/account/create";

        // What the screen needs of the machine and the application; tests give recorders.
        struct Services
        {
            // Milliseconds of the steady clock, wrapping at 32 bits.
            std::function<std::uint32_t()> tickCount;
            // Seconds since 1970 UTC.
            std::function<std::int64_t()> now;
            std::function<void(const std::wstring& url)> openBrowser;
            // Ends the application (the exit button, Escape on an idle screen).
            std::function<void()> closeWindow;
            // Status to the testing master, when one is connected.
            std::function<void(const std::string& status)> sendStatus;
        };

        // The unlock dialog: a hidden control for the root, calling back with the typed code or a
        // resend request.
        struct UnlockHandlers
        {
            std::function<void(const std::wstring& code)> unlock;
            std::function<void()> resend;
        };
        using UnlockDialogFactory = std::function<UI::Controls::Element*(UnlockHandlers handlers)>;
        // The terms-of-use window, calling back once the player agreed or declined.
        using TermsWindowFactory = std::function<UI::Controls::Element*(std::function<void()> answered)>;
        using BetaTimerFactory = std::function<UI::Controls::Element*()>;

        LoginState(StateStack& stack, LoginSettings& settings, Services services);
        ~LoginState() override;

        void Enter() override;
        void Exit() override;
        // The news feed.
        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;

        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) override;
        void SetScreenArea(PreGameHost* host, UI::Controls::Element* area) override;
        void SetLoginPort(std::wstring port);
        // "host[:port]" the news and the account page come from.
        void SetWebHost(std::wstring host) { webHost_ = std::move(host); }
        void SetUnlockDialogFactory(UnlockDialogFactory factory) { makeUnlockDialog_ = std::move(factory); }
        void SetTermsWindowFactory(TermsWindowFactory factory) { makeTermsWindow_ = std::move(factory); }
        void SetBetaTimerFactory(BetaTimerFactory factory) { makeBetaTimer_ = std::move(factory); }

        // The buttons' and keys' actions, as a click or key press runs them.
        void OnButtonClicked(UI::Controls::Element* sender);
        void OnKeyPressed(UI::Controls::KeyEventArgs* args);
        // LoginScreenAccess: what the account screens change on this screen.
        bool HasControls() const override;
        void SetUserNameText(const std::wstring& text) override;
        void ClearPassword() override;
        void RefreshPasswordHint() override;

        const LoginFlow& GetFlow() const { return *flow_; }
        const std::wstring& GetNewsUrl() const;
        UI::Controls::Standard::ComboBox* GatewayBox() const { return gatewayBox_; }
        UI::Controls::Standard::TextBox* UsernameBox() const { return usernameBox_; }
        UI::Controls::Standard::TextBox* PasswordBox() const { return passwordBox_; }
        UI::Controls::Standard::CheckBox* RememberBox() const { return rememberBox_; }
        UI::Controls::Element* LoginButton() const { return loginButton_; }
        UI::Controls::Element* ExitButton() const { return exitButton_; }
        UI::Controls::Element* OptionsButton() const { return optionsButton_; }
        UI::Controls::Element* NewAccountButton() const { return newAccountButton_; }
        UI::Controls::Element* LoginFrame() const { return loginFrame_; }
        UI::Controls::Element* QueueFrame() const { return queueFrame_; }
        UI::Controls::Element* ConnectingFrame() const { return connectingFrame_; }
        UI::Controls::Element* MessageLabel() const { return messageLabel_; }
        UI::Controls::Element* NewsText() const { return newsText_; }
        UI::Controls::Standard::Label* BuildLabel() const { return buildLabel_; }
        UI::Controls::Element* UnlockDialog() const { return unlockDialog_; }
        UI::Controls::Element* TermsOverlay() const { return termsOverlay_; }
        bool NewsInFlight() const { return news_ != nullptr; }

    private:
        void FindControls();
        void PopulateFromSettings();
        void SetControlsEnabled(bool enabled);
        void MirrorScreen();
        void StartLogin();
        void OnSessionConnect(bool connected, const std::wstring& text);
        void OnSessionLogin(std::uint8_t code, const Sessions::Digest& digest);
        void OnSessionQueue(std::uint32_t ahead);
        void OnSessionDisconnect(std::uint8_t code);
        void OnPasswordTextChanged(UI::Controls::Standard::TextBox*);
        void OnRememberLoginToggled(UI::Controls::Element*);
        void OnCancelLogin(UI::Controls::Element*);
        void OnGatewayFocusGained(UI::Controls::Element*);
        void OnGatewayFocusLost(UI::Controls::Element*);
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);
        void OnUnlockDialogVisibilityChanged(UI::Controls::Element*);
        void HideTermsOverlay();
        void UpdateNewsFeed();
        void ForgetControls();
        void SetText(UI::Controls::Element* control, const std::wstring& text);
        bool IsShownControl(UI::Controls::Element* control) const;
        std::vector<Login::RealmServer> Realms() const;

        StateStack& stack_;
        LoginSettings& settings_;
        Services services_;
        std::unique_ptr<LoginFlow> flow_;
        std::shared_ptr<Sessions::LoginSession> session_;
        PreGameHost* host_ = nullptr;
        UI::Controls::Element* area_ = nullptr;
        std::unique_ptr<Network::HttpRequest> news_;
        std::uint32_t nextNewsTime_ = 0;
        std::wstring webHost_;
        mutable std::wstring newsUrl_;
        std::wstring loginUserName_;
        bool entered_ = false;
        UnlockDialogFactory makeUnlockDialog_;
        TermsWindowFactory makeTermsWindow_;
        BetaTimerFactory makeBetaTimer_;

        UI::Controls::Element* loginFrame_ = nullptr;
        UI::Controls::Standard::ComboBox* gatewayBox_ = nullptr;
        UI::Controls::Standard::TextBox* usernameBox_ = nullptr;
        UI::Controls::Standard::TextBox* passwordBox_ = nullptr;
        UI::Controls::Element* loginButton_ = nullptr;
        UI::Controls::Element* exitButton_ = nullptr;
        UI::Controls::Element* optionsButton_ = nullptr;
        UI::Controls::Element* newAccountButton_ = nullptr;
        UI::Controls::Standard::CheckBox* rememberBox_ = nullptr;
        UI::Controls::Element* queueFrame_ = nullptr;
        UI::Controls::Element* messageLabel_ = nullptr;
        UI::Controls::Element* cancelLoginButton_ = nullptr;
        UI::Controls::Element* connectingFrame_ = nullptr;
        UI::Controls::Element* motdFrame_ = nullptr;
        UI::Controls::Element* newsText_ = nullptr;
        UI::Controls::Element* logo_ = nullptr;
        UI::Controls::Standard::Label* buildLabel_ = nullptr;
        UI::Controls::Element* termsOverlay_ = nullptr;
        UI::Controls::Element* termsWindow_ = nullptr;
        UI::Controls::Element* betaTimer_ = nullptr;
        UI::Controls::Element* unlockDialog_ = nullptr;
    };
}

/*
 * Carries a login attempt from the button press to character selection through handlers subscribed
 * to a session it does not own. Login checks that an attempt may start, keeps the typed texts and
 * begins connecting; the connect handler sends the credentials, and the authentication handler
 * stores the details and moves on, or reports the refusal. Outcomes go into screen_ for the login
 * state to mirror. The hooks are called without a test for emptiness, so all of them must be
 * filled in.
 */
#include "states/front_end/login_flow.h"

#include "settings/current_account.h"
#include "network/login_session.h"
#include "states/front_end/saved_login.h"

namespace States
{
    LoginFlow::LoginFlow(LoginSettings& settings, Hooks hooks) : settings_(settings), hooks_(std::move(hooks)) {}

    // The session is a plain pointer, so its owner must call SetSession(nullptr) before destroying
    // it if this object lives longer.
    LoginFlow::~LoginFlow() { Unsubscribe(); }

    void LoginFlow::Unsubscribe()
    {
        if (session_ == nullptr)
            return;
        session_->OnConnectionResult.Unsubscribe(this, &LoginFlow::OnConnectResult);
        session_->OnLoginResult.Unsubscribe(this, &LoginFlow::OnAuthenticationResult);
        session_->OnQueuePosition.Unsubscribe(this, &LoginFlow::OnQueuePosition);
        session_->OnDisconnected.Unsubscribe(this, &LoginFlow::OnDisconnected);
        session_ = nullptr;
    }

    void LoginFlow::SetSession(Sessions::LoginSession* session)
    {
        // Runs before the new pointer is stored, so passing the same session again does not double
        // the subscriptions.
        Unsubscribe();
        session_ = session;
        if (session_ == nullptr)
            return;
        session_->OnConnectionResult.Subscribe(this, &LoginFlow::OnConnectResult);
        session_->OnLoginResult.Subscribe(this, &LoginFlow::OnAuthenticationResult);
        session_->OnQueuePosition.Subscribe(this, &LoginFlow::OnQueuePosition);
        session_->OnDisconnected.Subscribe(this, &LoginFlow::OnDisconnected);
    }

    bool LoginFlow::Login(const std::wstring& userName, const std::wstring& password, const std::wstring& gatewayText,
                          const std::vector<Login::RealmServer>& realms, std::uint32_t tickCount)
    {
        // Returns before any member changes, so a press during a running attempt cannot replace
        // the name and password that attempt will send.
        if (!screen_.controlsEnabled || session_ == nullptr ||
            session_->GetState() != Sessions::LoginSession::State::NotConnected || session_->IsConnecting())
            return false;
        // A text that matches no listed gateway comes back unchanged and is used as the server
        // itself; the next check stops an empty text or the placeholder.
        const std::wstring server = Login::PickLoginServer(gatewayText, realms, tickCount);
        if (!Login::IsUsableServer(server))
        {
            hooks_.queueMessage(L"You must select a gateway before you can log in.");
            return false;
        }
        userName_ = userName;
        // From here a crash report names the account being logged in.
        Client::CurrentAccountName::Set(userName);
        // Kept because the credentials are sent only later, in OnConnectResult.
        password_ = password;
        gateway_ = gatewayText;
        passwordCleared_ = false;
        hooks_.queueMessage(L"Connecting to login server...");
        // The screen is updated before ConnectAsync, so a result handled during that call would
        // not be overwritten.
        screen_.connectingShown = true;
        screen_.controlsEnabled = false;
        session_->ConnectAsync(server, port_);
        return true;
    }

    void LoginFlow::CancelQueuedLogin()
    {
        if (session_ != nullptr)
            session_->Disconnect();
        // Reset here as well, so the screen unlocks whether or not Disconnect raises
        // OnDisconnected.
        screen_.connectingShown = false;
        screen_.queueShown = false;
        screen_.controlsEnabled = true;
    }

    void LoginFlow::OnExit()
    {
        if (!settings_.GetSaveLogin())
            Client::SavedLogin::Write(Client::SavedLogin::Digest{});
    }

    void LoginFlow::OnConnectResult(bool connected, const std::wstring& text)
    {
        if (!connected)
        {
            screen_.connectingShown = false;
            screen_.controlsEnabled = true;
            hooks_.queueMessage(text);
        }
        else if (session_ != nullptr && session_->GetState() == Sessions::LoginSession::State::Secured)
        {
            hooks_.queueMessage(text);
            hooks_.queueMessage(L"Authenticating user...");
            // A typed password wins over the saved login, which is used only with an empty box,
            // remember-login on and the file present.
            const bool useSaved = password_.empty() && settings_.GetSaveLogin() && Client::SavedLogin::Exists();
            if (!useSaved)
            {
                Sessions::Digest digest{};
                if (!password_.empty())
                    digest = Sessions::ComputePasswordDigest(password_);
                session_->SendLogin(userName_, digest, settings_.GetSaveLogin());
            }
            else
            {
                Client::SavedLogin::Digest saved{};
                if (Client::SavedLogin::Read(saved))
                    session_->SendSavedLogin(userName_, saved);
                else
                {
                    // The file can exist and still fail to read. The connection is dropped because
                    // Login starts only from NotConnected, and the player has to try again with a
                    // typed password.
                    screen_.connectingShown = false;
                    hooks_.queueMessage(L"Failed to load login details file.");
                    session_->Disconnect();
                    hooks_.showConfirmation(L"Login Error",
                                            L"Failed to load login details file.\nPlease re-enter your password.");
                }
            }
        }
        // Reached on every path. After credentials are sent, connectingShown stays set until the
        // authentication answer, and Login's check of the session state turns away another press
        // meanwhile.
        screen_.queueShown = false;
        screen_.controlsEnabled = true;
    }

    void LoginFlow::OnAuthenticationResult(std::uint8_t code, const Sessions::Digest& digest)
    {
        screen_.connectingShown = false;
        screen_.controlsEnabled = true;
        // Read before it is overwritten, because a 0 means something else right after an 87.
        // Answers 87, 0, 0 show the unlock frame, then the unlocked message, and only the third
        // enters character selection.
        const std::uint8_t previous = lastCode_;
        lastCode_ = code;
        if (code == 0)
        {
            hooks_.queueMessage(L"Authenticated.");
            if (previous == 87)
            {
                hooks_.showConfirmation(L"Account Unlocked",
                                        L"Account successfully unlocked.\nYou can now attempt to log in again.");
                return;
            }
            StoreLoginDetails(digest);
            hooks_.changeToSelectCharacter();
            return;
        }
        const std::wstring text = hooks_.errorText(code);
        hooks_.queueMessage(text);
        hooks_.sendStatus("FailedAuthentication");
        if (code == 87)
        {
            // Returns early, so a locked account gets no error window and keeps its saved login.
            screen_.unlockShown = true;
            return;
        }
        if (code != Sessions::ConnectionClosedCode)
            hooks_.showConfirmation(L"Login Error", text);
        // Any other refusal that gets this far discards the saved login, so the next attempt needs
        // a typed password; 88 keeps it.
        if (code != 88)
        {
            Client::SavedLogin::Delete();
            hooks_.refreshPasswordHint();
        }
    }

    void LoginFlow::StoreLoginDetails(const Sessions::Digest& digest)
    {
        loginUserName_ = userName_;
        settings_.SetGateway(gateway_);
        // The gateway is remembered after each successful login, the user name only with
        // remember-login on.
        if (settings_.GetSaveLogin())
            settings_.SetUsername(loginUserName_);
        Client::SavedLogin::StoreAfterLogin(settings_.GetSaveLogin(), digest);
        settings_.RemoveHashedPasswordAndSave();
        // The typed password is no longer needed. The hint is refreshed last, after the saved
        // login has been updated.
        password_.clear();
        passwordCleared_ = true;
        hooks_.refreshPasswordHint();
    }

    void LoginFlow::OnQueuePosition(std::uint32_t ahead)
    {
        screen_.queueShown = true;
        screen_.controlsEnabled = false;
        // Becomes 0 once the opening moment has passed, which switches the text from "not yet
        // online" to "currently full".
        const std::int64_t left = Login::SecondsUntil(Login::OpenBetaStart(), hooks_.now());
        screen_.queueText = Login::QueueMessageText(ahead, left);
    }

    void LoginFlow::OnDisconnected(std::uint8_t code)
    {
        screen_.connectingShown = false;
        screen_.unlockShown = false;
        screen_.queueShown = false;
        screen_.controlsEnabled = true;
        // A closed connection only resets the screen; other codes also open a window with their
        // text.
        if (code != Sessions::ConnectionClosedCode)
            hooks_.showConfirmation(L"Abnormal Disconnection", hooks_.errorText(code));
    }
}

/*
 * Runs the login screen: Enter loads the layout, finds its controls by path, subscribes to their
 * events and adds the controls made by the factories, and Exit takes it all down again. The login
 * decisions lie in LoginFlow; StartLogin hands it the typed texts, and MirrorScreen copies the
 * flow's screen state onto the controls after login actions and session events. SetScreenArea has
 * to come before Enter, and without a session StartLogin does nothing. A control pointer is null
 * while the screen is not built or when the layout lacks that control, so the code checks before
 * use. FrameMove keeps the news text up to date.
 */
#include "states/front_end/login_state.h"
#include "states/front_end/unlock_account_dialog.h"

#include <exception>

#include "data/realm_tables.h"
#include "network/http_request.h"
#include "network/login_session.h"
#include "states/front_end/login_rules.h"
#include "states/front_end/saved_login.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "states/front_end/web_host.h"
#include "ui/controls/child_list.h"
#include "ui/controls/element.h"
#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace States
{
    namespace
    {
        using UI::Controls::Element;
        namespace Standard = UI::Controls::Standard;

        constexpr const wchar_t* kSavedLoginHint = L"[Saved Login Details]";
        constexpr const wchar_t* kPasswordHint = L"Type your password here...";

        // Finds a control by path below the parent and checks its kind. A null parent gives null,
        // so lookups can be chained: without the login frame, everything looked up inside it comes
        // back null as well.
        template <typename Control>
        Control* FindIn(Element* parent, const wchar_t* path)
        {
            if (parent == nullptr)
                return nullptr;
            Element* found = parent->children.FindByPath(path);
            auto* control = dynamic_cast<Control*>(found);
            // Only a control of the wrong kind is logged; a path that finds nothing gives null
            // silently.
            if (found != nullptr && control == nullptr)
                LOG_WARN(L"Login screen control \"" << path << L"\" is not of the kind the screen needs");
            return control;
        }

        void Show(Element* control, bool shown)
        {
            if (control != nullptr)
                control->SetVisible(shown);
        }

        // Cuts white space from both ends: for two blanks, "abc" and one blank, first is 2 and
        // last is 4, so three characters from index 2 remain.
        std::wstring Trim(const std::wstring& text)
        {
            const auto first = text.find_first_not_of(L" \t\r\n\v\f");
            // Text of nothing but white space has no first character to keep; going on with npos
            // as the start would make substr throw.
            if (first == std::wstring::npos)
                return {};
            const auto last = text.find_last_not_of(L" \t\r\n\v\f");
            return text.substr(first, last - first + 1);
        }
    }

    LoginState::LoginState(StateStack& stack, LoginSettings& settings, Services services)
        : State(L"LoginState", false, false, false), stack_(stack), settings_(settings), services_(std::move(services)),
          webHost_(Deployment::WebHost)
    {
        // The hooks read host_ and services_ when they are called, not now, so the host may be set
        // or cleared after construction. They capture this, and the flow that holds them belongs
        // to this state.
        LoginFlow::Hooks hooks;
        hooks.queueMessage = [this](const std::wstring& text) {
            if (host_ != nullptr)
                host_->QueueMessage(text);
        };
        hooks.showConfirmation = [this](const std::wstring& title, const std::wstring& message) {
            if (host_ != nullptr)
                host_->ShowMessageBox(title, message);
        };
        hooks.sendStatus = [this](const std::string& status) {
            if (services_.sendStatus)
                services_.sendStatus(status);
        };
        hooks.changeToSelectCharacter = [this] {
            // The target is looked up before anything is popped; when it is missing, the login
            // screen stays where it is.
            const std::shared_ptr<State> selection = stack_.FindState(L"SelectCharacterState");
            if (!selection)
            {
                LOG_CRIT(L"No state named SelectCharacterState to go to after logging in");
                return;
            }
            // Popped only when this state is on top, so another screen lying over it is not
            // removed by mistake. The pop comes before the push so that character selection
            // replaces the login screen instead of covering it.
            if (stack_.GetTopState().get() == this)
                stack_.PopStates(1);
            stack_.PushState(selection);
        };
        hooks.errorText = [](std::uint8_t code) { return Data::GetBackendErrorText(code); };
        // Without a clock the flow sees time 0.
        hooks.now = [this] { return services_.now ? services_.now() : std::int64_t(0); };
        hooks.refreshPasswordHint = [this] { RefreshPasswordHint(); };
        flow_ = std::make_unique<LoginFlow>(settings_, std::move(hooks));
    }

    LoginState::~LoginState()
    {
        // The session is shared and may outlive this state, so it must not keep handlers that
        // point here.
        if (session_)
        {
            session_->OnConnectionResult.Unsubscribe(this, &LoginState::OnSessionConnect);
            session_->OnLoginResult.Unsubscribe(this, &LoginState::OnSessionLogin);
            session_->OnQueuePosition.Unsubscribe(this, &LoginState::OnSessionQueue);
            session_->OnDisconnected.Unsubscribe(this, &LoginState::OnSessionDisconnect);
        }
        // The flow was given a bare pointer, so it lets go while session_ still keeps the session
        // alive.
        flow_->SetSession(nullptr);
        // A request in flight is stopped and its thread waited for.
        news_.reset();
    }

    // Swaps the session; null leaves the screen without one. The old session loses its
    // subscriptions first, so that a late event from it can no longer move this screen.
    void LoginState::SetLoginSession(std::shared_ptr<Sessions::LoginSession> session)
    {
        if (session_)
        {
            session_->OnConnectionResult.Unsubscribe(this, &LoginState::OnSessionConnect);
            session_->OnLoginResult.Unsubscribe(this, &LoginState::OnSessionLogin);
            session_->OnQueuePosition.Unsubscribe(this, &LoginState::OnSessionQueue);
            session_->OnDisconnected.Unsubscribe(this, &LoginState::OnSessionDisconnect);
        }
        // The flow leaves the old session while it still lives: this may hold its last reference.
        flow_->SetSession(session.get());
        session_ = std::move(session);
        // The flow answers first; the screen then shows what it decided.
        if (session_)
        {
            session_->OnConnectionResult.Subscribe(this, &LoginState::OnSessionConnect);
            session_->OnLoginResult.Subscribe(this, &LoginState::OnSessionLogin);
            session_->OnQueuePosition.Subscribe(this, &LoginState::OnSessionQueue);
            session_->OnDisconnected.Subscribe(this, &LoginState::OnSessionDisconnect);
        }
    }

    void LoginState::SetScreenArea(PreGameHost* host, UI::Controls::Element* area)
    {
        host_ = host;
        area_ = area;
        // Without an area the controls are no longer this state's to use; with null pointers,
        // handlers that still run find nothing to touch.
        if (area_ == nullptr)
            ForgetControls();
    }

    void LoginState::SetLoginPort(std::wstring port) { flow_->SetLoginPort(std::move(port)); }

    // Rebuilds the address in a member at each call so that a reference can be returned. The next
    // call writes to the same string, so copy it to keep it.
    const std::wstring& LoginState::GetNewsUrl() const
    {
        newsUrl_ = L"http://" + webHost_ + NewsPath;
        return newsUrl_;
    }

    // Reads the realms table in row order, which matters because ListGateways reports row indices.
    // A failure is logged and not passed on: the rows read so far are returned, possibly none, and
    // a host typed by hand can still be used.
    std::vector<Login::RealmServer> LoginState::Realms() const
    {
        std::vector<Login::RealmServer> realms;
        try
        {
            const auto table = Data::GetRealmsTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
                realms.push_back({std::wstring((*table)[i].Gateway()), std::wstring((*table)[i].Address())});
        }
        catch (const std::exception& e)
        {
            LOG_WARN(L"Realms table could not be read: " << Utility::ToWideStringReplacingInvalid(e.what()));
        }
        return realms;
    }

    // Builds the screen. The order counts in several places: controls are found before they are
    // wired, start values are set before the handlers that would react to them, and the settings
    // event is subscribed last.
    void LoginState::Enter()
    {
        entered_ = true;
        // The state counts as entered even here, but HasControls stays false because no text box
        // was found.
        if (host_ == nullptr || area_ == nullptr)
        {
            LOG_WARN(L"Login screen entered without the pre-game state's area");
            return;
        }
        UI::Controls::UIRoot& root = host_->GetUIRoot();
        root.unhandledInput.keyDown.Subscribe(this, &LoginState::OnKeyPressed);
        try
        {
            // A layout that fails to load does not stop the screen: the lookups below give null
            // for what is absent, and the steps that need those controls are skipped.
            area_->LoadLayout(LayoutPath);
        }
        catch (const std::exception& e)
        {
            LOG_WARN(L"Layout \"" << LayoutPath << L"\" could not be loaded: " << Utility::ToWideStringReplacingInvalid(e.what()));
        }
        FindControls();

        if (passwordBox_ != nullptr)
            passwordBox_->TextChanged.Subscribe(this, &LoginState::OnPasswordTextChanged);
        if (newAccountButton_ != nullptr)
        {
            auto* tooltip = new Standard::ThemedLabel();
            tooltip->SetText(L"Open the account creation webpage in a browser");
            newAccountButton_->SetAttachedControl(UI::Controls::Element::kAttachAbove, tooltip);
        }
        if (rememberBox_ != nullptr)
        {
            // Takes the stored value before the handler is subscribed, so filling in the box is
            // not mistaken for a click and written back to the settings.
            rememberBox_->SetChecked(settings_.GetSaveLogin(), false);
            rememberBox_->CheckedChanged.Subscribe(this, &LoginState::OnRememberLoginToggled);
        }
        if (usernameBox_ != nullptr)
            usernameBox_->allowWhiteSpace = false;
        // This button has a handler of its own because OnButtonClicked ignores clicks while the
        // login frame is disabled, and cancelling has to work during a login.
        if (cancelLoginButton_ != nullptr)
            if (auto* button = dynamic_cast<Standard::ButtonBase*>(cancelLoginButton_))
                button->Click.Subscribe(this, &LoginState::OnCancelLogin);
        Show(connectingFrame_, false);
        if (connectingFrame_ != nullptr)
            SetText(connectingFrame_->children.FindByPath(L"notice"), L"Contacting Server...");

        // The frame is looked up as a plain element, so a layout with another kind of control here
        // still works, only without the scrolling policies.
        if (auto* scrolling = dynamic_cast<Standard::ScrollableFrame*>(motdFrame_))
        {
            // No horizontal bar; a vertical one once the text overflows.
            scrolling->horizontalPolicy = Standard::kScrollNone;
            scrolling->verticalPolicy = Standard::kScrollAsNeeded;
            scrolling->SetAutoSize(false, false);
        }
        // Stands until UpdateNewsFeed puts in the first answer or its failure text.
        SetText(newsText_, L"Downloading...");
        if (motdFrame_ != nullptr && motdFrame_->GetParent() != nullptr)
            motdFrame_->GetParent()->children.SendToBack(motdFrame_);

        if (gatewayBox_ != nullptr)
        {
            // The item carries the index of the gateway's first row: rows A, A, B give A with 0
            // and B with 2. The FindItem check also keeps out a name that the box already holds.
            for (const Login::GatewayItem& item : Login::ListGateways(Realms()))
                if (gatewayBox_->FindItem(item.name) == -1)
                    gatewayBox_->AddItem(item.name, item.firstRow);
            gatewayBox_->SetText(Login::SelectGatewayText);
            if (gatewayBox_->textField != nullptr)
            {
                // The focus events are taken from the inner text field, where the user types the
                // gateway.
                gatewayBox_->textField->FocusGained.Subscribe(this, &LoginState::OnGatewayFocusGained);
                gatewayBox_->textField->FocusLost.Subscribe(this, &LoginState::OnGatewayFocusLost);
            }
        }
        // One handler serves all four and tells them apart by pointer. The cast of a null pointer
        // is null, so missing buttons drop out here.
        for (Element* button : {loginButton_, exitButton_, optionsButton_, newAccountButton_})
            if (auto* clickable = dynamic_cast<Standard::ButtonBase*>(button))
                clickable->Click.Subscribe(this, &LoginState::OnButtonClicked);

        // Runs after the gateway box has received its prompt, so that a saved gateway replaces the
        // prompt and not the other way round.
        PopulateFromSettings();
        if (loginFrame_ != nullptr)
        {
            loginFrame_->SetHorizontalAnchor(UI::Controls::kAnchorCentre, loginFrame_->anchorOffset);
            loginFrame_->SetVisible(true);
        }
        if (motdFrame_ != nullptr)
            motdFrame_->SetHorizontalAnchor(UI::Controls::kAnchorInsideRight, 20.0f);

        // Made in code and not by the layout; as a child of the area it goes when Exit clears the
        // area.
        buildLabel_ = new Standard::Label();
        area_->children.Append(buildLabel_);
        buildLabel_->SetName(L"build_label");
        buildLabel_->SetFont(UI::Controls::InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        buildLabel_->SetForegroundColour(0xFFFFFFFFu);
        buildLabel_->SetText(Login::BuildLabelText());
        buildLabel_->SetHorizontalAnchor(UI::Controls::kAnchorInsideRight, 50.0f);
        // Placed 50 units above the lower edge: in an area 768 high, y is 718.
        buildLabel_->SetY(area_->GetHeight() - 50.0f);

        if (services_.sendStatus)
            services_.sendStatus("AtLoginScreen");
        // Each entry starts with the queue hidden and the controls usable, whatever an earlier
        // login left behind.
        Show(queueFrame_, false);
        SetControlsEnabled(true);

        // Both a missing factory and one that returns null leave the screen without a countdown.
        if (makeBetaTimer_)
            if ((betaTimer_ = makeBetaTimer_()) != nullptr)
            {
                area_->children.Append(betaTimer_);
                betaTimer_->SetName(L"ob_timer");
                betaTimer_->SetHorizontalAnchor(UI::Controls::kAnchorCentre, betaTimer_->anchorOffset);
                if (logo_ != nullptr)
                    betaTimer_->SetY(logo_->GetPosition().y + logo_->GetHeight() + 14.0f);
                const std::int64_t now = services_.now ? services_.now() : 0;
                // Decided once on entry; this state does not check the deadline again while the
                // screen stays open.
                betaTimer_->SetVisible(now <= Login::OpenBetaTimerDeadline());
            }

        // The overlay covers the screen and is the parent of the terms window, so showing or
        // hiding it takes the window along. OnKeyPressed looks at the overlay to tell whether the
        // terms are up.
        auto* overlay = new Standard::Frame();
        area_->children.Append(overlay);
        termsOverlay_ = overlay;
        overlay->SetName(L"terms_overlay");
        overlay->SetBackgroundColour(0xC8000000u);
        overlay->SetScaleMode(UI::Controls::kScaleBoth);
        const UI::FloatSize screen = PreGameHost::ScreenSize();
        overlay->SetSizeXY(screen.width, screen.height);
        overlay->SetVisible(false);
        if (makeTermsWindow_)
            if ((termsWindow_ = makeTermsWindow_([this] { HideTermsOverlay(); })) != nullptr)
            {
                overlay->children.Append(termsWindow_);
                termsWindow_->SetHorizontalAnchor(UI::Controls::kAnchorCentre, termsWindow_->anchorOffset);
                termsWindow_->CentreVertically();
            }

        // The dialog hangs from the root control and not from the area, so clearing the area does
        // not remove it; Exit has to do that separately.
        if (makeUnlockDialog_)
        {
            UnlockHandlers handlers;
            handlers.unlock = [this](const std::wstring& code) {
                // Without a session there is nobody to send the code to, and the dialog stays
                // open.
                if (!session_)
                    return;
                session_->SendUnlockCode(code);
                // Hidden without ending the connection: the answer is still to come.
                if (unlockDialog_ != nullptr)
                {
                    // OnUnlockDialogVisibilityChanged disconnects when the dialog hides, so it is
                    // taken off around this one call and put back for a later closing by the user.
                    // The host's handler stays subscribed and still learns of the change.
                    unlockDialog_->VisibilityChanged.Unsubscribe(this, &LoginState::OnUnlockDialogVisibilityChanged);
                    unlockDialog_->SetVisible(false);
                    unlockDialog_->VisibilityChanged.Subscribe(this, &LoginState::OnUnlockDialogVisibilityChanged);
                }
            };
            // The dialog is left as it is, so the user can enter the code once the mail arrives.
            handlers.resend = [this] {
                if (session_)
                    SendResendUnlockEmail(*session_);
            };
            if ((unlockDialog_ = makeUnlockDialog_(std::move(handlers))) != nullptr)
            {
                root.GetRootControl().children.Append(unlockDialog_);
                // Hidden before either visibility handler is subscribed, so this first hide
                // neither ends a connection nor reaches the host.
                unlockDialog_->SetVisible(false);
                unlockDialog_->VisibilityChanged.Subscribe(this, &LoginState::OnUnlockDialogVisibilityChanged);
                unlockDialog_->SetHorizontalAnchor(UI::Controls::kAnchorCentre, unlockDialog_->anchorOffset);
                unlockDialog_->VisibilityChanged.Subscribe(host_, &PreGameHost::OnModalVisibilityChanged);
            }
        }

        // The settings may offer no change event; the remember box then follows only its own
        // clicks.
        if (LoginSettings::ChangedEvent* changed = settings_.SettingChanged())
            changed->Subscribe(this, &LoginState::OnSettingChanged);
    }

    // Frames are looked up before the controls inside them, since each lookup starts from the
    // parent's pointer. Buttons are taken as plain elements, so any kind of control passes here,
    // and the click subscriptions in Enter check the kind later.
    void LoginState::FindControls()
    {
        loginFrame_ = FindIn<Element>(area_, L"LoginFrame");
        gatewayBox_ = FindIn<Standard::ComboBox>(loginFrame_, L"gatewayBox");
        usernameBox_ = FindIn<Standard::TextBox>(loginFrame_, L"usernameBox");
        passwordBox_ = FindIn<Standard::TextBox>(loginFrame_, L"passwordBox");
        loginButton_ = FindIn<Element>(loginFrame_, L"loginButton");
        exitButton_ = FindIn<Element>(loginFrame_, L"exitButton");
        optionsButton_ = FindIn<Element>(loginFrame_, L"optionsButton");
        newAccountButton_ = FindIn<Element>(loginFrame_, L"newAccountButton");
        rememberBox_ = FindIn<Standard::CheckBox>(loginFrame_, L"remember_login_checkbox");
        queueFrame_ = FindIn<Element>(area_, L"queueFrame");
        messageLabel_ = FindIn<Element>(queueFrame_, L"messageLabel");
        cancelLoginButton_ = FindIn<Element>(queueFrame_, L"cancelLoginButton");
        connectingFrame_ = FindIn<Element>(area_, L"connectingFrame");
        motdFrame_ = FindIn<Element>(loginFrame_, L"MotdFrame");
        newsText_ = FindIn<Element>(motdFrame_, L"messageTextBox");
        logo_ = FindIn<Element>(area_, L"KSRLogo");
    }

    // Undoes Enter. The subscriptions to the settings and the root's keys come off first, because
    // those outlive the controls. The session is not disconnected, and loginUserName_ is kept for
    // the next entry.
    void LoginState::Exit()
    {
        entered_ = false;
        if (LoginSettings::ChangedEvent* changed = settings_.SettingChanged())
            changed->Unsubscribe(this, &LoginState::OnSettingChanged);
        if (host_ != nullptr)
            host_->GetUIRoot().unhandledInput.keyDown.Unsubscribe(this, &LoginState::OnKeyPressed);
        // Takes away the layout's controls together with the build label, the countdown and the
        // terms overlay that Enter appended.
        if (area_ != nullptr)
            area_->children.Clear();
        if (unlockDialog_ != nullptr && host_ != nullptr)
        {
            // The member is cleared before the removal, so code that runs during it no longer
            // finds a dialog to act on.
            Element* dialog = unlockDialog_;
            unlockDialog_ = nullptr;
            // Removed without running the hide's hook: leaving the screen is not a refusal.
            dialog->VisibilityChanged.Unsubscribe(this, &LoginState::OnUnlockDialogVisibilityChanged);
            host_->GetUIRoot().GetRootControl().children.Remove(dialog);
        }
        // Comes last, since the pointers into the emptied tree must not be used again.
        ForgetControls();
    }

    // The counterpart of FindControls and of the controls Enter creates: a new control pointer has
    // to be cleared here too, or it would still point into the old screen after Exit.
    void LoginState::ForgetControls()
    {
        loginFrame_ = nullptr;
        gatewayBox_ = nullptr;
        usernameBox_ = passwordBox_ = nullptr;
        loginButton_ = exitButton_ = optionsButton_ = newAccountButton_ = nullptr;
        rememberBox_ = nullptr;
        queueFrame_ = messageLabel_ = cancelLoginButton_ = connectingFrame_ = nullptr;
        motdFrame_ = newsText_ = logo_ = nullptr;
        buildLabel_ = nullptr;
        termsOverlay_ = termsWindow_ = betaTimer_ = nullptr;
        unlockDialog_ = nullptr;
    }

    // Goes through the control's text source, so labels and text boxes of different kinds can be
    // set alike; a control without one is left alone.
    void LoginState::SetText(Element* control, const std::wstring& text)
    {
        if (control == nullptr)
            return;
        if (auto* source = control->GetTextSource())
            source->SetText(text);
    }

    // Fills the boxes for a fresh screen. The name remembered from a login during this run goes
    // before the stored one, and an empty name or gateway leaves its box as it was.
    void LoginState::PopulateFromSettings()
    {
        if (loginUserName_.empty())
            loginUserName_ = settings_.GetUsername();
        if (!loginUserName_.empty() && usernameBox_ != nullptr)
            usernameBox_->SetText(loginUserName_);
        if (passwordBox_ != nullptr)
            passwordBox_->SetText(L"");
        // After the password box is emptied, because the warning colour depends on its length.
        RefreshPasswordHint();
        const std::wstring gateway = settings_.GetGateway();
        if (!gateway.empty() && gatewayBox_ != nullptr)
            gatewayBox_->SetText(gateway);
        // Puts the caret behind the text, at 5 for a name of five letters, so typing continues at
        // the end.
        for (Standard::TextBox* box : {usernameBox_, passwordBox_, gatewayBox_ ? gatewayBox_->textField : nullptr})
            if (box != nullptr)
                box->PlaceCaret(box->GetLength());
    }

    // False as well when the screen was entered but the layout gave no name or password box.
    bool LoginState::HasControls() const { return entered_ && usernameBox_ != nullptr && passwordBox_ != nullptr; }

    void LoginState::SetUserNameText(const std::wstring& text)
    {
        if (usernameBox_ != nullptr)
            usernameBox_->SetText(text);
    }

    void LoginState::ClearPassword()
    {
        if (passwordBox_ != nullptr)
            passwordBox_->SetText(L"");
        // Emptying the box can bring the warning back, so the hint is worked out again afterwards.
        RefreshPasswordHint();
    }

    // Chooses the text shown in the empty password box. With saving switched on and a saved login
    // present, the hint says so and the colour is left alone; otherwise the box asks for a
    // password and gets its colour below.
    void LoginState::RefreshPasswordHint()
    {
        if (passwordBox_ == nullptr)
            return;
        if (settings_.GetSaveLogin() && Client::SavedLogin::Exists())
        {
            passwordBox_->placeholder = kSavedLoginHint;
            return;
        }
        passwordBox_->placeholder = kPasswordHint;
        // The warning colour needs both a stored hashed password and an empty box; one typed
        // character is enough for the normal input colour.
        const bool warn = settings_.HasHashedPassword() && passwordBox_->GetLength() == 0;
        passwordBox_->SetForegroundColour(warn ? 0xFFFF0000u : UI::Controls::InGame::StyleColour(L"$inputTextColour", 0xFFFFFFFFu));
    }

    // Switches the login frame and its main controls together. The frame's own flag matters most,
    // since OnButtonClicked tests it for mouse and keyboard alike. The cancel button is not in the
    // list, so it stays usable during a login.
    void LoginState::SetControlsEnabled(bool enabled)
    {
        for (Element* control : {loginFrame_, static_cast<Element*>(gatewayBox_), static_cast<Element*>(usernameBox_),
                                 static_cast<Element*>(passwordBox_), loginButton_, exitButton_, optionsButton_, newAccountButton_})
            if (control != nullptr)
                control->SetEnabled(enabled);
    }

    // Copies the flow's screen state onto the controls. It keeps no state of its own, so it can
    // run after any event, and missing controls are passed over.
    void LoginState::MirrorScreen()
    {
        const LoginFlow::Screen& screen = flow_->GetScreen();
        Show(connectingFrame_, screen.connectingShown);
        Show(queueFrame_, screen.queueShown);
        // The label keeps its old text while the queue frame is hidden.
        if (screen.queueShown)
            SetText(messageLabel_, screen.queueText);
        SetControlsEnabled(screen.controlsEnabled);
        // Touched only on a difference, because a change of visibility runs
        // OnUnlockDialogVisibilityChanged, which ends a live connection when the dialog hides.
        if (unlockDialog_ != nullptr && unlockDialog_->IsVisible() != screen.unlockShown)
            unlockDialog_->SetVisible(screen.unlockShown);
        // A box that is already empty is left alone, so repeated calls do not set its text again.
        if (flow_->PasswordCleared() && passwordBox_ != nullptr && passwordBox_->GetLength() != 0)
        {
            passwordBox_->SetText(L"");
            RefreshPasswordHint();
        }
    }

    void LoginState::OnSessionConnect(bool, const std::wstring&) { MirrorScreen(); }
    void LoginState::OnSessionLogin(std::uint8_t code, const Sessions::Digest&)
    {
        // Only code 0 makes the name stick, and PopulateFromSettings then prefers it to the stored
        // one. If the screen has already been left, the pointers are null and MirrorScreen changes
        // no control.
        if (code == 0)
            loginUserName_ = flow_->GetLoginUserName();
        MirrorScreen();
    }
    void LoginState::OnSessionQueue(std::uint32_t) { MirrorScreen(); }
    void LoginState::OnSessionDisconnect(std::uint8_t) { MirrorScreen(); }

    bool LoginState::IsShownControl(Element* control) const { return control != nullptr && control->IsVisible(); }

    // Collects the typed texts and lets the flow decide. Only a session that is not connected may
    // start, so a second click or Enter during a login has no effect.
    void LoginState::StartLogin()
    {
        if (!session_ || session_->GetState() != Sessions::LoginSession::State::NotConnected)
            return;
        // A missing box counts as empty text, and the flow judges it like any other input.
        const std::wstring user = usernameBox_ ? usernameBox_->GetText() : std::wstring();
        const std::wstring password = passwordBox_ ? passwordBox_->GetText() : std::wstring();
        const std::wstring gateway = gatewayBox_ ? gatewayBox_->GetText() : std::wstring();
        // Realms and tick count are what PickLoginServer needs to choose a server. Without a tick
        // source the count is 0, so the shuffle is seeded alike each time.
        const std::uint32_t ticks = services_.tickCount ? services_.tickCount() : 0;
        // When the flow refuses, the options panel stays as it is and nothing is mirrored.
        if (!flow_->Login(user, password, gateway, Realms(), ticks))
            return;
        if (host_ != nullptr && host_->GetOptionsPanel() != nullptr)
            host_->GetOptionsPanel()->SetVisible(false);
        MirrorScreen();
    }

    void LoginState::OnButtonClicked(Element* sender)
    {
        // The sender can be null, because OnKeyPressed passes button pointers that the layout may
        // not have filled. Without the check, a null sender would equal a missing login button and
        // start a login.
        if (loginFrame_ == nullptr || !loginFrame_->IsEnabled() || sender == nullptr)
            return;
        if (sender == loginButton_)
            StartLogin();
        else if (sender == exitButton_)
        {
            // The flow is told before the window is asked to close.
            flow_->OnExit();
            if (services_.closeWindow)
                services_.closeWindow();
        }
        else if (sender == optionsButton_)
        {
            // The same button opens and closes the panel.
            if (host_ != nullptr && host_->GetOptionsPanel() != nullptr)
                host_->GetOptionsPanel()->SetVisible(!host_->GetOptionsPanel()->IsVisible());
        }
        else if (sender == newAccountButton_)
        {
            if (services_.openBrowser)
                services_.openBrowser(L"https://" + webHost_ + AccountPagePath);
        }
    }

    void LoginState::OnKeyPressed(UI::Controls::KeyEventArgs* args)
    {
        // A key another screen already acted on (the one that brought this screen back) is spent.
        if (args == nullptr || args->handled || host_ == nullptr || host_->GetShownPanel() != nullptr)
            return;
        // A screen pushed over this one (account creation) takes the keys: Escape there must not
        // quit the game from here.
        if (stack_.GetTopState().get() != this)
            return;
        // Key 13 is Enter and acts as a click on the login button, unless the terms overlay is in
        // front.
        if (args->key == 13)
        {
            if (!IsShownControl(termsOverlay_))
                OnButtonClicked(loginButton_);
        }
        else if (args->key == 27)
        {
            // Marked before acting, since the action may change the screen and the same Escape
            // must not be used twice.
            args->handled = true;
            // Escape goes from front to back. With the overlay over the queue, the first press
            // hides the overlay, the second cancels the queued login, and a later one acts as the
            // exit button, which OnButtonClicked ignores while the login frame is disabled.
            if (IsShownControl(termsOverlay_))
                HideTermsOverlay();
            else if (IsShownControl(queueFrame_))
            {
                flow_->CancelQueuedLogin();
                MirrorScreen();
            }
            else
                OnButtonClicked(exitButton_);
        }
    }

    void LoginState::OnPasswordTextChanged(Standard::TextBox*)
    {
        if (passwordBox_ == nullptr)
            return;
        // Typed text gets the normal colour back after a warning; once the box is empty again,
        // RefreshPasswordHint decides anew.
        passwordBox_->SetForegroundColour(UI::Controls::InGame::StyleColour(L"$inputTextColour", 0xFFFFFFFFu));
        if (passwordBox_->GetLength() == 0)
            RefreshPasswordHint();
    }

    void LoginState::OnRememberLoginToggled(Element*)
    {
        if (rememberBox_ == nullptr)
            return;
        // If this write raises the settings event, OnSettingChanged finds box and setting equal
        // and only refreshes the hint, so the two do not set each other off endlessly.
        settings_.SetSaveLogin(rememberBox_->IsChecked());
        settings_.SetUsername(loginUserName_);
    }

    void LoginState::OnCancelLogin(Element*)
    {
        if (!session_)
            return;
        // The flow changes its screen state first; MirrorScreen then shows the result, as it does
        // for Escape in the queue.
        flow_->CancelQueuedLogin();
        MirrorScreen();
    }

    void LoginState::OnGatewayFocusGained(Element*)
    {
        // Only the prompt is cleared on focus; a gateway already chosen or typed stays for
        // editing.
        if (gatewayBox_ != nullptr && gatewayBox_->GetText() == Login::SelectGatewayText)
            gatewayBox_->SetText(L"");
    }

    void LoginState::OnGatewayFocusLost(Element*)
    {
        if (gatewayBox_ == nullptr)
            return;
        // Trimmed so that a host typed with stray blanks still matches its row by name; if nothing
        // remains, the prompt returns.
        const std::wstring text = Trim(gatewayBox_->GetText());
        gatewayBox_->SetText(text.empty() ? std::wstring(Login::SelectGatewayText) : text);
    }

    // Follows a change of the saved-login setting made elsewhere; other settings are ignored.
    void LoginState::OnSettingChanged(const std::wstring& section, const std::wstring& key)
    {
        if (section != L"LOGIN" || key != L"save_login" || rememberBox_ == nullptr)
            return;
        if (rememberBox_->IsChecked() != settings_.GetSaveLogin())
        {
            // The box is set before the event is raised by hand: OnRememberLoginToggled writes the
            // box's value to the settings, and the old value would undo the change.
            rememberBox_->SetChecked(settings_.GetSaveLogin(), false);
            rememberBox_->CheckedChanged.Raise(rememberBox_);
        }
        // The hint depends on the setting itself, so it is refreshed even when the box already
        // agreed.
        RefreshPasswordHint();
    }

    // A dialog that hides while the session is still in use means that the user gave up, so the
    // connection ends. Code that hides it for another reason has to unsubscribe this handler
    // first, as the unlock handler and Exit do.
    void LoginState::OnUnlockDialogVisibilityChanged(Element* dialog)
    {
        if (dialog != nullptr && !dialog->IsVisible() && session_ &&
            session_->GetState() != Sessions::LoginSession::State::NotConnected)
            session_->Disconnect();
    }

    void LoginState::HideTermsOverlay() { Show(termsOverlay_, false); }

    // The news is polled once a frame, so the request never holds up drawing; its own clock is the
    // tick count, not the parameters.
    void LoginState::FrameMove(std::uint64_t, std::uint32_t) { UpdateNewsFeed(); }

    // Starts a request when none is running and its time has come, then collects the answer in
    // whichever later call finds it finished.
    void LoginState::UpdateNewsFeed()
    {
        const std::uint32_t now = services_.tickCount ? services_.tickCount() : 0;
        if (!news_ && now >= nextNewsTime_)
        {
            news_ = std::make_unique<Network::HttpRequest>(GetNewsUrl(), L"");
            // Counted from the start of the request: one begun at tick 5000 allows the next at
            // 5000 plus NewsInterval, or as soon as it has ended if it takes longer.
            nextNewsTime_ = now + NewsInterval;
        }
        if (news_ && news_->IsFinished())
        {
            const std::wstring body = news_->GetResult();
            // If the screen has been left meanwhile, newsText_ is null and the answer is dropped.
            SetText(newsText_, news_->Failed() ? std::wstring(L"News feed not available.") : body);
            // Frees the slot, without which no further request would start.
            news_.reset();
        }
    }
}

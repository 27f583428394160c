/*
 * Runs the front end as one state under the login, account and character screens: it owns the UI
 * root and the scenery, and shares one login session with the screens. Enter builds the control
 * tree, makes a new session, gives each screen its area and pushes the login screen. Every frame
 * then shows queued lines, updates the session and moves the UI. Session events do not switch to
 * the game directly: the instance details are stored and the next frame hands the session over. A
 * closed or failed session leads back to the login screen. Exit takes the areas back before the
 * tree is reset.
 */
#include "states/front_end/pre_game_host.h"

#include <exception>

#include "audio/stream.h"
#include "data/realm_tables.h"
#include "network/login_session.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/hud/message_list.h"
#include "ui/ingame/options/options_graphics_tab.h"
#include "ui/ingame/options/options_panel.h"
#include "ui/ingame/options/options_sound_tab.h"
#include "settings/client_settings.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace States
{
    namespace
    {
        const std::wstring kLoginState = L"LoginState";

    }

    UI::FloatSize PreGameHost::ScreenSize()
    {
        // The back buffer in the units of a control of scale mode 3 (the UI scale setting shrinks
        // or grows them); the reference size before there is a screen.
        const UI::Renderer2D& renderer = UI::Renderer2D::Get();
        // A zero scale or back buffer means there is no usable screen yet and would divide by zero
        // or give an empty size. A 1920 pixel wide buffer at scale 1.5 gives 1280 units.
        if (renderer.scaleX > 0.0f && renderer.scaleY > 0.0f && renderer.backBufferWidth != 0 && renderer.backBufferHeight != 0)
            return {float(renderer.backBufferWidth) / renderer.scaleX, float(renderer.backBufferHeight) / renderer.scaleY};
        return {renderer.referenceWidth != 0 ? float(renderer.referenceWidth) : 1024.0f,
                renderer.referenceHeight != 0 ? float(renderer.referenceHeight) : 768.0f};
    }

    namespace
    {

        // Makes a control that fills the screen and hangs it in the parent's child list. The
        // caller gets a plain pointer, which must be dropped once the tree is reset.
        template <typename Control>
        Control* NewScreenFrame(UI::Controls::Element& parent, const wchar_t* name)
        {
            auto* frame = new Control();
            if (name != nullptr)
                frame->SetName(name);
            parent.children.Append(frame);
            frame->SetScaleMode(UI::Controls::kScaleBoth);
            const UI::FloatSize screen = PreGameHost::ScreenSize();
            frame->SetSizeXY(screen.width, screen.height);
            return frame;
        }
    }

    // Wiring the session, giving out areas and taking both back walk this list, so a screen left
    // out of it would get neither. Names the stack does not know are skipped by the casts at those
    // places.
    const std::vector<std::wstring>& PreGameHost::ScreenNames()
    {
        static const std::vector<std::wstring> names{L"LoginState",          L"CreateAccountState", L"SelectCharacterState",
                                                     L"CreateCharacterState", L"DeleteCharacterState", L"ChangePasswordState"};
        return names;
    }

    // Decides which of the two overlapping areas a screen is laid out in; a name not listed here
    // gets the first one.
    bool PreGameHost::UsesSecondArea(const std::wstring& name)
    {
        return name == L"ChangePasswordState" || name == L"CreateCharacterState" || name == L"DeleteCharacterState";
    }

    PreGameHost::PreGameHost(StateStack& stack, HandOver handOver, SessionFactory makeSession)
        : stack_(stack), handOver_(std::move(handOver)), makeSession_(std::move(makeSession)), uiRoot_(std::make_unique<UI::Controls::UIRoot>())
    {
        // Without a factory from the caller a plain session is made, so WireScreens can call
        // makeSession_ without a check.
        if (!makeSession_)
            makeSession_ = [] { return std::make_shared<Sessions::LoginSession>(); };
    }

    // The stack may be going too: only Exit tells the screens that the tree goes.
    PreGameHost::~PreGameHost()
    {
        // The settings subscription is made once and survives Exit, so it has to end here;
        // otherwise the settings would call into a destroyed object.
        if (hotkeySettings_ != nullptr)
            hotkeySettings_->SettingChanged.Unsubscribe(this, &PreGameHost::OnSettingsChanged);
        Unsubscribe();
    }

    namespace
    {
        // A function-local static, so the taker is shared by every host and can be set before one
        // exists.
        std::function<void()>& PreGameScreenshotTaker()
        {
            static std::function<void()> take;
            return take;
        }
        constexpr int kTakeScreenshotAction = 27;
    }

    void PreGameHost::SetScreenshotTaker(std::function<void()> take) { PreGameScreenshotTaker() = std::move(take); }

    // Starts from an empty table, so a key that was rebound loses its old binding. A missing
    // action or a key code of 0 leaves the screenshot unbound.
    void PreGameHost::RebuildHotkeys()
    {
        uiRoot_->keyBindings.clear();
        std::int32_t code = 0;
        if (hotkeySettings_ == nullptr || !hotkeySettings_->GetActionKey(kTakeScreenshotAction, code) || code == 0)
            return;
        // The taker is looked up at the key press and not captured, so one set or replaced later
        // still takes effect without a rebuild.
        uiRoot_->keyBindings[code][UI::Controls::kKeyPress] = {true, [] {
                                                                   if (PreGameScreenshotTaker())
                                                                       PreGameScreenshotTaker()();
                                                               }};
    }

    void PreGameHost::OnSettingsChanged(const std::wstring& section, const std::wstring&)
    {
        if (section == L"ACTION_KEYS")
            RebuildHotkeys();
    }

    // Removes only the host's own two handlers and leaves session_ set, because the hand-over
    // still passes the session on afterwards. The first Enter comes here with no session.
    void PreGameHost::Unsubscribe()
    {
        if (!session_)
            return;
        session_->OnInstanceDetails.Unsubscribe(this, &PreGameHost::OnInstanceDetails);
        session_->OnDisconnected.Unsubscribe(this, &PreGameHost::OnSessionClosed);
    }

    void PreGameHost::Enter()
    {
        // The scenery first: a ship that cannot be shown fails the Enter before anything else.
        scenery_.reset();
        if (makeScenery_)
            scenery_ = makeScenery_();
        // Has to come before the hotkeys and the areas below: it loads the layout into the root
        // and creates firstArea_ and secondArea_.
        SetUpUI();
        // The screenshot key follows the settings, rebound or not.
        if (hotkeySettings_ == nullptr)
        {
            hotkeySettings_ = &UI::Controls::InGame::GetOptionsSettings();
            hotkeySettings_->SettingChanged.Subscribe(this, &PreGameHost::OnSettingsChanged);
        }
        RebuildHotkeys();
        if (audio_.enter)
            audio_.enter();
        for (const std::wstring& name : ScreenNames())
            if (auto* screen = dynamic_cast<FrontEndScreen*>(stack_.FindState(name).get()))
                screen->SetScreenArea(this, UsesSecondArea(name) ? secondArea_ : firstArea_);
        // Pushed last, when the login screen already has its session and its area.
        if (const std::shared_ptr<State> login = stack_.FindState(kLoginState))
            stack_.PushState(login);
    }

    // Builds the tree from back to front: overlay, options panel, the three screen-sized frames,
    // then the confirmation box. Children appended later start above earlier ones, and
    // OnModalVisibilityChanged reorders the overlay and the modal panels when one is shown.
    void PreGameHost::SetUpUI()
    {
        using namespace UI::Controls;
        UI::Controls::ClearStyleTables();
        try
        {
            if (!uiRoot_->LoadLayoutOnce(LayoutPath))
                return;  // entered again without an Exit: everything is in place
        }
        catch (const std::exception& e)
        {
            // The front end still works without the layout's styles and art: the screens' own
            // layouts and the controls made here carry on.
            LOG_WARN(L"Layout \"" << LayoutPath << L"\" could not be loaded: " << Utility::ToWideStringReplacingInvalid(e.what()));
        }
        WireScreens();
        Element& root = uiRoot_->GetRootControl();

        overlay_ = NewScreenFrame<Standard::Frame>(root, L"overlay");
        overlay_->SetBackgroundColour(OverlayColour);
        overlay_->SetVisible(false);

        auto* options = new UI::Controls::InGame::OptionsPanel(UI::Controls::InGame::GetOptionsSettings(), UI::Controls::InGame::GetDisplayDevice());
        root.children.Append(options);
        optionsPanel_ = options;
        // The front end's voice samples for the effects slider.
        Client::PreloadSoundDirectory(L"Audio/Sound Effects/CharacterSounds/Vocal/Dex", options->GetSoundTab().samples);
        options->CloseEvent.Subscribe(this, &PreGameHost::OnOptionsClose);
        options->VisibilityChanged.Subscribe(this, &PreGameHost::Layout);
        // The options panel and the confirmation box share this handler, which is what makes them
        // exclude each other and use the same overlay.
        options->VisibilityChanged.Subscribe(this, &PreGameHost::OnModalVisibilityChanged);

        visibleArea_ = NewScreenFrame<Standard::Frame>(root, L"visible_area");
        firstArea_ = NewScreenFrame<Standard::Frame>(root, L"sub_state_area");
        secondArea_ = NewScreenFrame<Standard::Frame>(root, L"sub_state_area");
        visibleArea_->SetPropagateProperties(false);
        firstArea_->SetPropagateProperties(false);
        root.ScreenResized.Subscribe(this, &PreGameHost::Layout);
        // Focus remembered for an earlier tree must not be given back when a panel of this one
        // closes.
        uiRoot_->savedFocus = nullptr;

        // Lines stack upwards from the list's origin, just above the bottom of the screen.
        messageList_ = new InGame::MessageList();
        visibleArea_->children.Append(messageList_);
        messageList_->SetSizeXY(MessageListWidth, 0.0f);
        messageList_->SetPosition(MessageListX, PreGameHost::ScreenSize().height - 10.0f);
        messageList_->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeSmall"));

        warningLabel_ = new Standard::Label();
        visibleArea_->children.Append(warningLabel_);
        warningLabel_->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        warningLabel_->SetForegroundColour(0xFFFF0000u);
        warningLabel_->SetPosition(10.0f, 10.0f);
        if (!CanDrawOceanWater())
            warningLabel_->SetText(OceanWaterWarning);

        confirmation_ = new InGame::ConfirmationWindow();
        root.children.Append(confirmation_);
        confirmation_->SetVisible(false);
        confirmation_->SetHorizontalAnchor(kAnchorCentre, confirmation_->anchorOffset);
        // Subscribed after the box was hidden, so that this first hiding does not reach the
        // handler.
        confirmation_->VisibilityChanged.Subscribe(this, &PreGameHost::OnModalVisibilityChanged);
        Layout();
    }

    // The old handlers go before session_ is replaced, since Unsubscribe works on the current
    // session. Afterwards the screens and the host listen to the same new one.
    void PreGameHost::WireScreens()
    {
        // A new session each time; the previous one goes here (the game, which was handed it with
        // the instance details, may still hold it until its Exit).
        Unsubscribe();
        session_ = makeSession_();
        for (const std::wstring& name : ScreenNames())
            if (auto* screen = dynamic_cast<FrontEndScreen*>(stack_.FindState(name).get()))
                screen->SetLoginSession(session_);
        session_->OnInstanceDetails.Subscribe(this, &PreGameHost::OnInstanceDetails);
        session_->OnDisconnected.Subscribe(this, &PreGameHost::OnSessionClosed);
    }

    void PreGameHost::Layout(UI::Controls::Element*)
    {
        using namespace UI::Controls;
        // Visibility events can arrive while SetUpUI is still building. The message list is made
        // after both areas, so once it exists the areas used below exist too.
        if (visibleArea_ == nullptr || overlay_ == nullptr || messageList_ == nullptr)
            return;
        const UI::FloatSize screen = PreGameHost::ScreenSize();
        if (optionsPanel_ != nullptr && optionsPanel_->IsVisible())
        {
            // The screens move aside to the part of the screen beside the panel.
            const Element& root = uiRoot_->GetRootControl();
            visibleArea_->SetHorizontalAnchor(kAnchorInsideRight, 0.0f);
            const float own = visibleArea_->GetScale().x;
            // Without a screen yet (no scale) the widths are taken in the layout's own units.
            const float width = own > 0.0f ? (root.GetWidth() * root.GetScale().x - optionsPanel_->GetWidth() * optionsPanel_->GetScale().x) / own
                                           : screen.width - optionsPanel_->GetWidth();
            visibleArea_->SetWidth(width);
        }
        else
        {
            visibleArea_->SetHorizontalAnchor(kAnchorInsideLeft, 0.0f);
            visibleArea_->SetSizeXY(screen.width, screen.height);
        }
        overlay_->SetSizeXY(screen.width, screen.height);
        messageList_->SetY(screen.height - 10.0f);
        // Both screen areas copy the visible area's anchor and size, so the screens stay in line
        // with the message list and the warning when the options panel opens.
        for (Element* area : {firstArea_, secondArea_})
        {
            area->SetHorizontalAnchor(visibleArea_->anchorMode, visibleArea_->anchorOffset);
            area->SetSize(visibleArea_->GetSize());
        }
    }

    // An unknown device or unknown capabilities count as able, so the warning appears only when
    // the device reports that it lacks ocean water.
    bool PreGameHost::CanDrawOceanWater()
    {
        const UI::Controls::InGame::DisplayDevice* device = UI::Controls::InGame::GetDisplayDevice();
        const UI::Controls::InGame::DisplayCapabilities* capabilities = device != nullptr ? device->GetCapabilities() : nullptr;
        return capabilities == nullptr || capabilities->oceanWater;
    }

    // Closing only hides the panel. The visibility handlers do the rest: the layout widens again,
    // the overlay goes and the focus returns.
    void PreGameHost::OnOptionsClose(UI::Controls::Element*)
    {
        if (optionsPanel_ != nullptr)
            optionsPanel_->SetVisible(false);
    }

    // Showing a panel makes it the one modal panel above the overlay; hiding that panel undoes
    // this. The hiding of any other control is ignored.
    void PreGameHost::OnModalVisibilityChanged(UI::Controls::Element* control)
    {
        if (control == nullptr || overlay_ == nullptr)
            return;
        if (control->IsVisible())
        {
            // One modal panel at a time: the one shown so far goes (and gives the focus back).
            if (shownPanel_ != nullptr && shownPanel_ != control && shownPanel_->IsVisible())
                shownPanel_->SetVisible(false);
            overlay_->SetVisible(true);
            // The overlay is raised first and the panel after it, so the panel ends on top and
            // everything else lies beneath the overlay.
            if (UI::Controls::Element* parent = overlay_->GetParent())
                parent->children.BringToFront(overlay_);
            shownPanel_ = control;
            if (UI::Controls::Element* parent = control->GetParent())
                parent->children.BringToFront(control);
            control->CentreInParent();
            UI::Controls::Element* focused = uiRoot_->GetFocusedControl();
            uiRoot_->savedFocus = focused;
            // Keys must not go on reaching the control that is now covered.
            uiRoot_->ClearFocus();
        }
        else if (control == shownPanel_)
        {
            shownPanel_ = nullptr;
            overlay_->SetVisible(false);
            if (uiRoot_->savedFocus != nullptr)
                uiRoot_->SetFocus(uiRoot_->savedFocus);
        }
    }

    // Outside Enter and Exit there is no box and the message is dropped; QueueMessage is the way
    // to keep text until the front end is back. The callback does nothing, as closing is handled
    // through the visibility event.
    void PreGameHost::ShowMessageBox(const std::wstring& title, const std::wstring& message)
    {
        if (confirmation_ != nullptr)
            confirmation_->Show(title, message, L"Ok", L"", false, [] {});
    }

    void PreGameHost::Exit()
    {
        // The session, the queued lines and any pending details outlive Exit: the next Enter makes
        // a new session, and the lines show once the front end is back.
        scenery_.reset();
        // The screens give up their areas while the controls still exist; after the reset their
        // pointers into the tree would dangle.
        for (const std::wstring& name : ScreenNames())
            if (auto* screen = dynamic_cast<FrontEndScreen*>(stack_.FindState(name).get()))
                screen->SetScreenArea(nullptr, nullptr);
        uiRoot_->Reset();
        // These pointers went stale with the reset. Null makes Layout, ShowMessageBox and the
        // message loop skip them until the next Enter.
        visibleArea_ = firstArea_ = secondArea_ = nullptr;
        overlay_ = nullptr;
        messageList_ = nullptr;
        warningLabel_ = nullptr;
        optionsPanel_ = nullptr;
        confirmation_ = nullptr;
        shownPanel_ = nullptr;
        if (audio_.exit)
            audio_.exit();
    }

    // The order matters: lines first, then a pending hand-over, then the session and the UI.
    // Details or text that arrive during the session's update are therefore dealt with in the next
    // frame.
    void PreGameHost::FrameMove(std::uint64_t now, std::uint32_t elapsed)
    {
        if (!queuedMessages.empty())
        {
            // Swap first: a sink that queues again must not grow the list being walked.
            std::vector<std::wstring> lines;
            lines.swap(queuedMessages);
            for (const std::wstring& line : lines)
            {
                if (messageList_ != nullptr)
                    messageList_->AddLine(L"> " + line);
                if (sink_)
                    sink_(L"> " + line);
            }
        }
        if (pendingDetails_)
        {
            // The hand-over empties the state stack, so neither the session nor the UI is updated
            // by the host in this frame.
            HandOverToGame();
            return;
        }
        if (session_)
        {
            try
            {
                session_->Update();
            }
            catch (const std::exception& e)
            {
                // A broken or unexpected server message must not end the client: report it and go
                // back to the login screen with a clean connection.
                const std::wstring text = Utility::ToWideStringReplacingInvalid(e.what());
                LOG_CRIT(L"Login session failed: " << text);
                QueueMessage(text);
                ReturnToLogin();
            }
        }
        (void)now;
        UpdateUI(elapsed);
    }

    void PreGameHost::UpdateUI(std::uint32_t elapsed)
    {
        // Milliseconds to seconds: 16 ms give a step of 0.016.
        const float step = float(elapsed) * 0.001f;
        try
        {
            uiRoot_->totalTime += step;
            uiRoot_->UpdateControl(uiRoot_->GetRootControl(), uiRoot_->totalTime, step);
            if (scenery_)
                scenery_->Update(step);
            // A frame that gets through clears the flag, so a later fault is logged again. An
            // exception from the controls also skips the scenery's update for that frame.
            uiBroken_ = false;
        }
        catch (const std::exception& e)
        {
            // The screen keeps being drawn as it stands; the fault is reported once, not per frame.
            if (!uiBroken_)
                LOG_CRIT(L"Front end update failed: " << Utility::ToWideStringReplacingInvalid(e.what()));
            uiBroken_ = true;
        }
    }

    void PreGameHost::FrameRender(Platform::GraphicsDevice& device, double, double)
    {
        // Set before the UI draws, so that its colours are converted to sRGB when written to the
        // target.
        device.SetRenderState(Platform::kRsSrgbWriteEnable, 1);
        uiRoot_->Render();
    }

    Platform::HResult PreGameHost::OnDeviceReset(Platform::GraphicsDevice&, const Platform::SurfaceDescription& surface)
    {
        // The scenery learns the new size even if the UI's own reset then fails. A negative result
        // is passed on as the failure; anything else becomes kOk.
        if (scenery_)
            scenery_->OnViewportChanged(surface.width, surface.height);
        const std::int32_t result = uiRoot_->OnResetDevice();
        return result < 0 ? Platform::HResult(result) : Platform::kOk;
    }

    bool PreGameHost::HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                                          Platform::LParam lParam)
    {
        // The controls come first, so a character they use never closes a panel.
        if (uiRoot_->HandleWindowMessage(window, message, wParam, lParam))
            return true;
        if (message != Platform::Message::kChar || shownPanel_ == nullptr)
            return false;
        // Character 27 is Escape and closes whichever panel is shown; 13 is Enter and closes only
        // the confirmation box. Hiding the panel also restores the focus through
        // OnModalVisibilityChanged.
        if (wParam == 27 || (wParam == 13 && shownPanel_ == confirmation_))
        {
            shownPanel_->SetVisible(false);
            return true;
        }
        return false;
    }

    void PreGameHost::HandOverToGame()
    {
        const Sessions::InstanceDetails details = std::move(*pendingDetails_);
        // Moving out of an optional leaves it engaged, so without this reset the next FrameMove
        // would hand over a second time.
        pendingDetails_.reset();
        // Pops every state, this one included, while the code below still uses the host's members.
        // The host must therefore be kept alive by something other than its place on the stack.
        stack_.PopStates(stack_.GetStateCount());
        const std::shared_ptr<State> inGame = stack_.FindState(L"InGameState");
        Unsubscribe();
        // The game reads the session from now on: the screens, which are not shown, let go of it so
        // that what the login server sends during play reaches none of their handlers.
        for (const std::wstring& name : ScreenNames())
            if (auto* screen = dynamic_cast<FrontEndScreen*>(stack_.FindState(name).get()))
                screen->SetLoginSession(nullptr);
        if (!inGame)
        {
            LOG_CRIT(L"No state named InGameState to enter the game with");
            return;
        }
        // The game state is entered before it receives the session and the details, so its Enter
        // cannot count on having them.
        stack_.PushState(inGame);
        if (handOver_)
            handOver_(inGame, session_, details);
    }

    void PreGameHost::OnInstanceDetails(const std::vector<Network::SocketAddressRecord>& addresses, std::uint32_t ticket,
                                        const std::wstring& characterName, const Data::RowReference& area,
                                        const Network::KeyBlock& keyBlock)
    {
        // Acted on at the next frame, outside the session's own update; a later record replaces it.
        pendingDetails_ = Sessions::InstanceDetails{addresses, ticket, characterName, area, keyBlock};
    }

    // Code 0 goes back to the login screen without a message. For other codes the text is queued
    // and shows at the next FrameMove, when the login screen is already up.
    void PreGameHost::OnSessionClosed(std::uint8_t code)
    {
        if (code != 0)
            QueueMessage(Data::GetBackendErrorText(code));
        ReturnToLogin();
    }

    // Moves the scenery and the sound together; either may be absent, and the other still changes.
    void PreGameHost::ChangeDeck(bool toLowerDeck)
    {
        if (scenery_)
        {
            if (toLowerDeck)
                scenery_->Descend();
            else
                scenery_->Ascend();
        }
        if (deckAudio_)
            deckAudio_(toLowerDeck);
    }

    // Both fades take the same time, so the loops overlap. Either stream may be null, which leaves
    // a plain fade in or fade out.
    void PreGameHost::CrossFadeDeckLoops(::Audio::Stream* leaving, ::Audio::Stream* reached)
    {
        if (leaving != nullptr)
            leaving->FadeOut(DeckFadeSeconds);
        if (reached != nullptr)
        {
            reached->FadeIn(DeckFadeSeconds);
            reached->Play(1.0f);
        }
    }

    void PreGameHost::ReturnToLogin()
    {
        if (session_ && session_->GetState() != Sessions::LoginSession::State::NotConnected)
            session_->Disconnect();
        const std::shared_ptr<State> login = stack_.FindState(kLoginState);
        // A repeated call stops here, so a login screen that is already on top is not popped and
        // entered again.
        if (stack_.GetTopState() == login)
            return;
        // Leaves the bottom state in place and drops the rest: with the host and a character
        // screen on the stack, the count is 2, one is popped and login goes on top of the host. An
        // empty stack is skipped, as the count less one would make no sense.
        if (stack_.GetStateCount() > 0)
            stack_.PopStates(stack_.GetStateCount() - 1);
        if (login)
            stack_.PushState(login);
    }
}

/*
 * Runs the menu laid over the game: it loads its layout on entry, wires four buttons, and turns a
 * key or a click into a wish to close. The handlers set closing_ and leave the pop to FrameMove,
 * so the state is not removed while its own interface is still dispatching an event. The element
 * pointers lead into the loaded layout and hold from Enter to Exit. Actions on the game go through
 * the InGameState found on the stack by name.
 */
#include "states/game/escape_state.h"

#include "session/instance_session.h"
#include "states/game/in_game_state.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/button_base.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/in_game_ui.h"

namespace States
{
    namespace
    {
        constexpr std::int32_t KeyEscape = 27;
        constexpr std::int32_t KeySpace = 32;
    }

    EscapeState::EscapeState(StateStack& stack, std::function<void()> closeWindow)
        : State(L"EscapeState", false, false, true), stack_(stack), closeWindow_(std::move(closeWindow)), uiRoot_(new UI::Controls::UIRoot())
    {
        uiRoot_->unhandledInput.keyDown.Subscribe(this, &EscapeState::OnKey);
    }

    EscapeState::~EscapeState() { uiRoot_->unhandledInput.keyDown.Unsubscribe(this, &EscapeState::OnKey); }

    void EscapeState::Enter()
    {
        SendStatus(L"EscapeScreenShown", L"");
        closing_ = false;
        // "exit_game" clears the flag so that its close message reaches the game; the menu shown
        // again is modal again.
        m_modal = true;
        if (!uiRoot_->LoadLayoutOnce(L"Metadata/UI/InGameState/EscapeMenu.ui"))
            return;
        menu_ = uiRoot_->GetRootControl().children.FindByPath(L"escape_menu");
        UI::Controls::Element* inner = menu_ != nullptr ? menu_->children.FindByPath(L"escape_menu_inner") : nullptr;
        if (inner == nullptr)
            return;
        exitToLogIn_ = inner->children.FindByPath(L"exit_to_log_in");
        exitGame_ = inner->children.FindByPath(L"exit_game");
        options_ = inner->children.FindByPath(L"options");
        resume_ = inner->children.FindByPath(L"resume_game");
        // A button the layout lacks, or an element of another type, turns into null in the cast
        // and is passed over.
        for (UI::Controls::Element* button : {exitToLogIn_, exitGame_, options_, resume_})
            if (auto* clickable = dynamic_cast<UI::Controls::Standard::ButtonBase*>(button))
                clickable->Click.Subscribe(this, &EscapeState::OnButton);
        menu_->SetVisible(true);
    }

    void EscapeState::Exit()
    {
        uiRoot_->Reset();
        // The pointers lead into the layout that was just reset, so they are cleared until the
        // next Enter looks the elements up again.
        menu_ = exitToLogIn_ = exitGame_ = options_ = resume_ = nullptr;
    }

    void EscapeState::OnKey(UI::Controls::KeyEventArgs* args)
    {
        if (args->key != KeyEscape && args->key != KeySpace)
            return;
        closing_ = true;
        args->handled = true;
    }

    void EscapeState::OnButton(UI::Controls::Element* button)
    {
        auto game = std::dynamic_pointer_cast<InGameState>(stack_.FindState(L"InGameState"));
        UI::Controls::InGame::InGameUI* ui = game ? game->GetInGameUI() : nullptr;
        if (button == exitToLogIn_)
        {
            if (ui != nullptr)
            {
                // A plain logout must not end the program, so a wish to quit left from an earlier
                // close request is cancelled before the logout goes out.
                ui->exitAfterLogout = false;
                if (Sessions::InstanceSession* session = ui->GetSession())
                    session->SendLogout();
            }
            menu_->SetVisible(false);
        }
        else if (button == exitGame_)
        {
            menu_->SetVisible(false);
            m_modal = false;
            // The menu goes even when the game answers the close request with a logout countdown
            // and the window stays open.
            closing_ = true;
            if (closeWindow_)
                closeWindow_();
        }
        else if (button == options_)
        {
            if (ui != nullptr)
                ui->SetOptionsPanelOpen(true);
        }
        else if (button == resume_)
            menu_->SetVisible(false);
        closing_ = true;
    }

    void EscapeState::FrameMove(std::uint64_t, std::uint32_t elapsed)
    {
        const float dt = static_cast<float>(elapsed) * 0.001f;
        // The interface runs on this clock in seconds: an elapsed of 16 adds 0.016. Entering the
        // menu again does not set it back.
        clock_ += dt;
        uiRoot_->UpdateControl(uiRoot_->GetRootControl(), clock_, dt);
        if (!closing_)
            return;
        // closing_ stays set here; Enter clears it when the menu is shown again.
        SendStatus(L"EscapeScreenClosed", L"");
        stack_.PopStates(1);
    }

    void EscapeState::FrameRender(Platform::GraphicsDevice&, double, double) { uiRoot_->Render(); }

    Platform::HResult EscapeState::OnDeviceReset(Platform::GraphicsDevice&, const Platform::SurfaceDescription&)
    {
        const std::int32_t result = uiRoot_->OnResetDevice();
        return result < 0 ? result : Platform::kOk;
    }

    bool EscapeState::HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        return uiRoot_->HandleWindowMessage(window, message, wParam, lParam);
    }
}

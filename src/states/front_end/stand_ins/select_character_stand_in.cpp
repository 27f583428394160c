/*
 * Puts a notice and a Log Out button into the screen area supplied by the host, and sends the
 * player back to the login screen. SetScreenArea has to come before Enter, which builds nothing
 * without both a host and an area. The button and the key handler both end in LogOut, and Exit
 * undoes what Enter set up.
 */
#include "states/front_end/stand_ins/select_character_stand_in.h"

#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/hud_support.h"

namespace States::StandIns
{
    void SelectCharacterState::SetScreenArea(PreGameHost* host, UI::Controls::Element* area)
    {
        host_ = host;
        area_ = area;
        // The button lives among the area's children, so the pointer to it is dropped along with
        // the area.
        if (area_ == nullptr)
            logOut_ = nullptr;
    }

    void SelectCharacterState::Enter()
    {
        if (host_ == nullptr || area_ == nullptr)
            return;
        using namespace UI::Controls;
        auto* notice = new Standard::Label();
        area_->children.Append(notice);
        notice->SetName(L"logged_in_notice");
        notice->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeLarge", 16));
        notice->SetForegroundColour(0xFFDCD2B4u);
        notice->SetText(L"Logged in. Character selection is not available yet.");
        notice->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        notice->SetY(300.0f);

        logOut_ = new Standard::Button();
        area_->children.Append(logOut_);
        logOut_->SetName(L"log_out");
        logOut_->SetSizeXY(200.0f, 40.0f);
        // A button keeps its font and colour to itself unless told to pass them to its caption.
        logOut_->SetPropagateProperties(true);
        logOut_->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal", 14));
        logOut_->SetBackgroundColour(0xFF563C1Eu);
        // A caption takes the button's foreground colour, which starts transparent.
        logOut_->SetForegroundColour(0xFFECE4CEu);
        logOut_->SetText(L"Log Out");
        logOut_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        logOut_->SetY(360.0f);
        logOut_->Click.Subscribe(this, &SelectCharacterState::LogOut);
        host_->GetUIRoot().unhandledInput.keyDown.Subscribe(this, &SelectCharacterState::OnKey);
    }

    void SelectCharacterState::Exit()
    {
        // The UI root belongs to the host rather than to this state, so a subscription left behind
        // would still call this state after it was left.
        if (host_ != nullptr)
            host_->GetUIRoot().unhandledInput.keyDown.Unsubscribe(this, &SelectCharacterState::OnKey);
        if (area_ != nullptr)
            area_->children.Clear();
        logOut_ = nullptr;
    }

    void SelectCharacterState::OnKey(UI::Controls::KeyEventArgs* args)
    {
        // The key counts only if nobody else has handled it and the host shows no panel, so a
        // press meant for an open panel does not log the player out.
        if (args != nullptr && !args->handled && args->key == 27 && host_ != nullptr && host_->GetShownPanel() == nullptr)
        {
            args->handled = true;
            LogOut();
        }
    }

    void SelectCharacterState::LogOut(UI::Controls::Element*)
    {
        if (host_ != nullptr)
            host_->ReturnToLogin();
    }
}

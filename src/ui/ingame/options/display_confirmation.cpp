/*
 * Builds the dialog from one centred panel holding a message, a countdown and two buttons, then
 * moves it between an applying state and a question state. ShowApplying makes it visible and takes
 * the focus, and ShowConfirm later brings back the buttons and starts the countdown that Update
 * runs down. Pressing Esc, clicking Revert and running out of time meet in FinishWithRevert, while
 * OnKeepClicked is the only way to raise Keep. A countdown_ of zero or less means that no question
 * is running.
 */
#include "ui/ingame/options/display_confirmation.h"

#include "ui/controls/border_definition.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/options/options_table.h"
#include "ui/renderer_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace UI::Controls::InGame
{
    namespace
    {
        // Whole seconds as fixed notation with no decimals prints them (14.6 shows 15).
        std::wstring CountdownText(float seconds)
        {
            wchar_t buffer[64];
            std::swprintf(buffer, 64, L"%.0f", double(seconds));
            return L"Reverting to previous settings in: " + std::wstring(buffer);
        }
    }

    // Positions are worked out from finished sizes, so the order matters: the panel is sized
    // first, the countdown sits at its bottom, the buttons sit above the countdown, and Revert is
    // placed from the width of Keep.
    DisplaySettingsConfirmDialog::DisplaySettingsConfirmDialog()
    {
        using namespace Standard;
        const Renderer2D& renderer = Renderer2D::Get();
        SetSizeXY(float(renderer.referenceWidth), float(renderer.referenceHeight));
        SetScaleMode(kScaleBoth);
        SetBackgroundColour(0xC8000000u);
        acceptsFocus = true;
        mouseEnabled = true;
        const FontDescriptor font = OptionsFont(L"$fontNameSmallcaps");
        const float buttonHeight = OptionsButtonHeight();
        const std::uint32_t textColour = OptionsStyleColour(L"$globalTextColour", 0xFFFFFFFFu);

        inner_ = new Frame();
        children.Append(inner_);
        inner_->SetPropagateProperties(false);
        inner_->SetSizeXY(700.0f, 282.0f);
        inner_->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        inner_->SetBackgroundDisplayType(2);
        inner_->SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/OrnateTopLeft", L"Art/2DArt/UIImages/Borders/OrnateTop",
                                                 L"Art/2DArt/UIImages/Borders/OrnateTopRight", L"Art/2DArt/UIImages/Borders/OrnateLeft",
                                                 L"Art/2DArt/UIImages/Borders/OrnateRight", L"Art/2DArt/UIImages/Borders/OrnateBottomLeft",
                                                 L"Art/2DArt/UIImages/Borders/OrnateBottom", L"Art/2DArt/UIImages/Borders/OrnateBottomRight"));
        inner_->SetFont(font);
        inner_->CentreInParent();

        messageLabel_ = new Label();
        inner_->children.Append(messageLabel_);
        messageLabel_->SetFont(font);
        messageLabel_->SetAutoSize(false, true);
        messageLabel_->SetWidth(inner_->GetWidth() - 30.0f);
        messageLabel_->SetPosition(30.0f, 22.0f);
        messageLabel_->SetText(L"...");
        messageLabel_->SetForegroundColour(textColour);

        countdownLabel_ = new Label();
        inner_->children.Append(countdownLabel_);
        countdownLabel_->SetFont(font);
        // Text goes in before the position is set, because the next line reads the label's height
        // to keep 22 units free below it.
        countdownLabel_->SetText(L"!");
        countdownLabel_->SetPosition(30.0f, inner_->GetHeight() - countdownLabel_->GetHeight() - 22.0f);
        countdownLabel_->SetForegroundColour(textColour);

        const float buttonY = countdownLabel_->GetPosition().y - buttonHeight - 15.0f;
        keepButton_ = new Button();
        inner_->children.Append(keepButton_);
        keepButton_->SetSizeXY(308.0f, buttonHeight);
        keepButton_->SetText(L"Keep Changes");
        keepButton_->SetPosition(inner_->GetWidth() - 20.0f - keepButton_->GetWidth(), buttonY);
        keepButton_->Click.Subscribe(this, &DisplaySettingsConfirmDialog::OnKeepClicked);

        revertButton_ = new Button();
        inner_->children.Append(revertButton_);
        revertButton_->SetSizeXY(198.0f, buttonHeight);
        revertButton_->SetText(L"Revert");
        // With the 700-wide panel, Keep starts at 700 - 20 - 308 = 372 and Revert at 700 - 20 -
        // 308 - 15 - 198 = 159, which leaves 15 units between them.
        revertButton_->SetPosition(inner_->GetWidth() - 20.0f - keepButton_->GetWidth() - 15.0f - revertButton_->GetWidth(), buttonY);
        revertButton_->Click.Subscribe(this, &DisplaySettingsConfirmDialog::OnRevertClicked);
    }

    DisplaySettingsConfirmDialog::~DisplaySettingsConfirmDialog()
    {
        keepButton_->Click.Unsubscribe(this, &DisplaySettingsConfirmDialog::OnKeepClicked);
        revertButton_->Click.Unsubscribe(this, &DisplaySettingsConfirmDialog::OnRevertClicked);
    }

    // Takes the focus so that OnKeyDown receives the keys. The buttons stay hidden because there
    // is nothing to decide until the settings have been applied.
    void DisplaySettingsConfirmDialog::ShowApplying()
    {
        messageLabel_->SetText(L"Applying display settings.\nPlease wait...");
        keepButton_->SetVisible(false);
        revertButton_->SetVisible(false);
        countdownLabel_->SetVisible(false);
        SetVisible(true);
        if (UIRoot* root = GetUIRoot())
            root->SetFocus(this);
    }

    // Changes only the contents and restarts the count at 15; the visibility of the dialog itself
    // is left as it was.
    void DisplaySettingsConfirmDialog::ShowConfirm()
    {
        countdown_ = kCountdownSeconds;
        messageLabel_->SetText(L"Do you want to keep these display settings?");
        keepButton_->SetVisible(true);
        revertButton_->SetVisible(true);
        countdownLabel_->SetVisible(true);
    }

    // Negative frame times count as 0 and non-finite ones as 1, so 0.25 takes off 0.25 and 4.0
    // takes off 1. At zero or below the revert runs once, because FinishWithRevert clears the
    // count that guards this block.
    void DisplaySettingsConfirmDialog::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (countdown_ > 0.0f)
        {
            // A long frame (the device reset itself) takes at most one second off.
            countdown_ -= std::min(std::isfinite(elapsed) ? std::max(elapsed, 0.0f) : 1.0f, 1.0f);
            countdownLabel_->SetText(CountdownText(countdown_));
            if (countdown_ <= 0.0f)
                FinishWithRevert();
        }
    }

    void DisplaySettingsConfirmDialog::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        // The panel was centred for the old size, so it has to be centred again once the base
        // class has handled the new one.
        inner_->CentreInParent();
    }

    void DisplaySettingsConfirmDialog::OnKeyDown(KeyEventArgs& args)
    {
        // Every key stops here while the dialog has the focus; only Esc does anything.
        args.handled = true;
        if (args.key == 27)
            FinishWithRevert();
    }

    // The count is cleared before Keep is raised, so a later Update cannot time out and revert
    // settings the player has accepted.
    void DisplaySettingsConfirmDialog::OnKeepClicked(Element*)
    {
        SetVisible(false);
        countdown_ = 0.0f;
        Keep.Raise();
    }

    void DisplaySettingsConfirmDialog::OnRevertClicked(Element*) { FinishWithRevert(); }

    // Hides the dialog and stops the count before raising Revert, so handlers find it already
    // closed and the timer cannot raise the event a second time.
    void DisplaySettingsConfirmDialog::FinishWithRevert()
    {
        SetVisible(false);
        countdown_ = 0.0f;
        Revert.Raise();
    }
}

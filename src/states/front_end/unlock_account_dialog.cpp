/*
 * Shows the dialog that asks for an account's unlock code and connects it to the login session.
 * The dialog only checks input and raises events; UnlockDialogLink turns those into messages on
 * the session's stream. Visibility carries meaning here: hiding the dialog disconnects a session
 * that is still connected, except when it is hidden because a code was submitted. The dialog hangs
 * in the UI root's tree, so the link reaches it through GetDialog, which returns null once it is
 * gone.
 */
#include "states/front_end/unlock_account_dialog.h"

#include "network/login_session.h"
#include "network/tcp_stream.h"
#include "states/front_end/account_rules.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/text_box.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/text.h"

namespace UI::Controls::PreGame
{
    namespace
    {
        using InGame::StyleColour;
        using InGame::StyleFont;
        using InGame::StyleNumber;
        // Text alignment MiddleCentre, as layouts number it.
        constexpr std::int32_t kMiddleCentreAlignment = 4;

        constexpr const wchar_t* kUnlockMessage =
            L"Your account has been locked because it was accessed from another location. An unlock code has been sent to your email "
            L"address. Make sure to check your spam folder if you can't find it.";

        // The row owns the new button. The anchor alone places it horizontally, so three buttons
        // with left, centre and right anchors share a row without computed positions.
        Standard::Button* MakeDialogButton(Standard::Frame& row, const std::wstring& caption, float width, std::int32_t anchor)
        {
            auto* button = new Standard::Button(true);
            row.children.Append(button);
            button->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
            button->SetSizeXY(width, StyleNumber(L"$buttonHeight"));
            button->SetText(caption);
            button->SetHorizontalAnchor(anchor, 0.0f);
            return button;
        }
    }

    UnlockAccountDialog::UnlockAccountDialog()
    {
        SetWidth(1100.0f);
        SetAutoSize(false, true);
        SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        SetPadding({20.0f, 20.0f, 20.0f, 20.0f});
        SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/OrnateTopLeft", L"Art/2DArt/UIImages/Borders/OrnateTop",
                                         L"Art/2DArt/UIImages/Borders/OrnateTopRight", L"Art/2DArt/UIImages/Borders/OrnateLeft",
                                         L"Art/2DArt/UIImages/Borders/OrnateRight", L"Art/2DArt/UIImages/Borders/OrnateBottomLeft",
                                         L"Art/2DArt/UIImages/Borders/OrnateBottom", L"Art/2DArt/UIImages/Borders/OrnateBottomRight"));

        auto* stack = new Layout::LayoutFrame();
        children.Append(stack);
        stack->SetY(20.0f);
        stack->SetAutoSpan(true, false);
        stack->SetAutoSize(false, true);
        // Layout is held back until all rows are added and sized, and resumed once below.
        stack->SuspendLayout();

        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        codeBox_ = new Standard::TextBox();
        stack->children.Append(codeBox_);
        codeBox_->SetFont(font);
        codeBox_->SetBackgroundColour(0xFF000000u);
        codeBox_->SetForegroundColour(StyleColour(L"$inputTextColour"));
        codeBox_->maximumLength = static_cast<std::uint32_t>(States::Account::UnlockCodeBoxLimit);
        codeBox_->SetAutoSpan(true, false);
        codeBox_->SetMaxWidth(600.0f);
        codeBox_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        codeBox_->SetHeight(StyleNumber(L"$buttonHeight"));
        codeBox_->SetMargin({0.0f, 0.0f, 0.0f, 15.0f});

        auto* message = new Standard::AdvancedLabel();
        stack->children.Append(message);
        message->SetFont(font);
        message->SetForegroundColour(StyleColour(L"$globalTextColour"));
        message->SetAutoSpan(true, false);
        message->SetAutoSize(false, true);
        message->SetMargin({0.0f, 0.0f, 0.0f, 15.0f});
        message->SetText(kUnlockMessage);

        errorLine_ = new Standard::AdvancedLabel();
        stack->children.Append(errorLine_);
        errorLine_->SetFont(font);
        errorLine_->SetForegroundColour(0xFFFF0000u);
        errorLine_->SetAutoSpan(true, false);
        // The error line has a fixed height even while empty, so the dialog, whose height follows
        // its content, does not jump when an error appears.
        errorLine_->SetHeight(40.0f);
        errorLine_->SetMargin({0.0f, 0.0f, 0.0f, 15.0f});
        errorLine_->SetTextAlign(kMiddleCentreAlignment);

        auto* row = new Standard::Frame();
        stack->children.Append(row);
        row->SetAutoSpan(true, false);
        row->SetAutoSize(false, true);
        const float buttonWidth = StyleNumber(L"$buttonWidth");
        cancelButton_ = MakeDialogButton(*row, L"Cancel", buttonWidth, kAnchorInsideLeft);
        resendButton_ = MakeDialogButton(*row, L"Resend Email", buttonWidth + 20.0f, kAnchorCentre);
        unlockButton_ = MakeDialogButton(*row, L"Unlock", buttonWidth, kAnchorInsideRight);
        stack->ResumeLayout();

        auto* tooltip = new Standard::ThemedLabel();
        tooltip->SetText(L"Unlock your account later");
        cancelButton_->SetAttachedControl(kAttachAbove, tooltip);

        // All three buttons share one handler, which tells them apart by the sender.
        for (Standard::Button* button : {unlockButton_, resendButton_, cancelButton_})
            button->Click.Subscribe(this, &UnlockAccountDialog::OnButtonClicked);
        codeBox_->FocusGained.Subscribe(this, &UnlockAccountDialog::OnCodeFocusGained);
        codeBox_->FocusLost.Subscribe(this, &UnlockAccountDialog::OnCodeFocusLost);
        codeBox_->TextChanged.Subscribe(this, &UnlockAccountDialog::OnCodeTextChanged);
        // The box starts empty and without focus, so the focus-lost handler is called by hand to
        // put in the placeholder.
        OnCodeFocusLost(codeBox_);
    }

    UnlockAccountDialog::~UnlockAccountDialog()
    {
        // The root can outlive the dialog, and a subscription left on it would call into a
        // destroyed object on the next key press.
        if (keyRoot_ != nullptr)
            keyRoot_->previewInput.keyDown.Unsubscribe(this, &UnlockAccountDialog::OnKeyPressed);
    }

    std::wstring UnlockAccountDialog::GetEnteredCode() const
    {
        return States::Account::CleanUnlockCode(codeBox_->GetText());
    }

    void UnlockAccountDialog::OnVisibilityChanged()
    {
        // Pressing Resend Email disables that button, and showing the dialog again is what enables
        // it, so each showing allows one request.
        if (IsVisible())
            resendButton_->SetEnabled(true);
        Frame::OnVisibilityChanged();
    }

    void UnlockAccountDialog::OnUIRootChanged(UIRoot* newRoot, UIRoot* oldRoot)
    {
        Frame::OnUIRootChanged(newRoot, oldRoot);
        // The key subscription follows the dialog from root to root. An unchanged root returns
        // early, which avoids a second subscription, and a null root leaves the dialog with none.
        if (keyRoot_ == newRoot)
            return;
        if (keyRoot_ != nullptr)
            keyRoot_->previewInput.keyDown.Unsubscribe(this, &UnlockAccountDialog::OnKeyPressed);
        keyRoot_ = newRoot;
        if (keyRoot_ != nullptr)
            keyRoot_->previewInput.keyDown.Subscribe(this, &UnlockAccountDialog::OnKeyPressed);
    }

    void UnlockAccountDialog::OnButtonClicked(Element* sender)
    {
        if (sender == unlockButton_)
        {
            const std::wstring code = GetEnteredCode();
            // CheckUnlockCode returns an empty string for an acceptable code. Any other result
            // raises no event, and the user sees the fixed kInvalidCode text. The dialog does not
            // hide itself after a good code; the listener does that.
            if (States::Account::CheckUnlockCode(code).empty())
                UnlockEvent.Raise(code);
            else
                errorLine_->SetText(kInvalidCode);
        }
        else if (sender == resendButton_)
        {
            // Disabled before the event is raised, so a second click cannot ask for another email
            // while the dialog stays open.
            resendButton_->SetEnabled(false);
            ResendEvent.Raise();
        }
        else if (sender == cancelButton_)
            SetVisible(false);
    }

    void UnlockAccountDialog::OnCodeFocusGained(Element*)
    {
        // Only the placeholder is cleared. A code typed earlier stays in the box when the user
        // comes back to it.
        if (Utility::TrimWhitespace(codeBox_->GetText()) != kPlaceholder)
            return;
        codeBox_->SetText(std::wstring());
        codeBox_->SetFontItalic(false);
        codeBox_->SetForegroundColour(StyleColour(L"$inputTextColour"));
    }

    void UnlockAccountDialog::OnCodeFocusLost(Element*)
    {
        // Text made only of whitespace counts as empty and is replaced by the placeholder. The
        // placeholder's colour keeps the style's red, green and blue and swaps the alpha:
        // 0xFFECE4CE would become 0x80ECE4CE.
        if (!Utility::TrimWhitespace(codeBox_->GetText()).empty())
            return;
        codeBox_->SetText(kPlaceholder);
        codeBox_->SetFontItalic(true);
        // Half transparent, so the placeholder does not read as typed text.
        codeBox_->SetForegroundColour((StyleColour(L"$inputTextColour") & 0x00FFFFFFu) | 0x80000000u);
    }

    void UnlockAccountDialog::OnCodeTextChanged(Standard::TextBox*)
    {
        // Any edit withdraws the previous error, which was about the old text.
        errorLine_->SetText(std::wstring());
    }

    void UnlockAccountDialog::OnKeyPressed(KeyEventArgs* args)
    {
        // The handler listens on the root and so also hears keys while the dialog is hidden;
        // without the IsShown test, key 13 pressed elsewhere would submit a code.
        if (args->handled || args->key != 13 || !IsShown())
            return;
        // Marked as handled before submitting, so that later handlers that respect the flag do not
        // act on the same key press. The submission then takes the same path as a click on Unlock,
        // including the check of the code.
        args->handled = true;
        OnButtonClicked(unlockButton_);
    }
}

namespace States
{
    using UI::Controls::PreGame::UnlockAccountDialog;

    UnlockDialogLink::UnlockDialogLink(UI::Controls::UIRoot& root)
    {
        dialog_ = new UnlockAccountDialog();
        alive_ = UI::Controls::ElementRef(dialog_);
        // Hidden before the visibility handler is subscribed, so this first hide cannot reach
        // OnVisibilityChanged and be taken for a cancel.
        dialog_->SetVisible(false);
        root.GetRootControl().children.Append(dialog_);
        dialog_->SetHorizontalAnchor(UI::Controls::kAnchorCentre, dialog_->anchorOffset);
        dialog_->UnlockEvent.Subscribe(this, &UnlockDialogLink::OnUnlockCodeEntered);
        dialog_->ResendEvent.Subscribe(this, &UnlockDialogLink::OnResendUnlockEmail);
        dialog_->VisibilityChanged.Subscribe(this, &UnlockDialogLink::OnVisibilityChanged);
    }

    UnlockDialogLink::~UnlockDialogLink()
    {
        // The link deletes the dialog itself, but only if the UI tree has not destroyed it
        // already, which prevents a double delete. The handlers come off first, so nothing raised
        // during destruction calls back into this half-destroyed link.
        if (UnlockAccountDialog* dialog = GetDialog())
        {
            dialog->VisibilityChanged.Unsubscribe(this, &UnlockDialogLink::OnVisibilityChanged);
            dialog->UnlockEvent.Unsubscribe(this, &UnlockDialogLink::OnUnlockCodeEntered);
            dialog->ResendEvent.Unsubscribe(this, &UnlockDialogLink::OnResendUnlockEmail);
            delete dialog;
        }
    }

    UnlockAccountDialog* UnlockDialogLink::GetDialog() const
    {
        return alive_.Get() != nullptr ? dialog_ : nullptr;
    }

    void UnlockDialogLink::Show()
    {
        if (UnlockAccountDialog* dialog = GetDialog())
            dialog->SetVisible(true);
    }

    void UnlockDialogLink::Hide()
    {
        // This hide goes through OnVisibilityChanged like a cancel, so calling it while a session
        // is connected also ends that connection.
        if (UnlockAccountDialog* dialog = GetDialog())
            dialog->SetVisible(false);
    }

    void UnlockDialogLink::OnUnlockCodeEntered(const std::wstring& code)
    {
        // Without a session or an open stream the code is not sent, yet the dialog is still hidden
        // below.
        if (session_ != nullptr && session_->GetStream() != nullptr)
            session_->SendUnlockCode(code);
        // The connection stays open for the server's answer to the code.
        UnlockAccountDialog* dialog = GetDialog();
        if (dialog == nullptr)
            return;
        // The handler is taken off around this one hide because it would otherwise disconnect the
        // session. It is put back straight afterwards so that a cancel in a later showing still
        // disconnects.
        dialog->VisibilityChanged.Unsubscribe(this, &UnlockDialogLink::OnVisibilityChanged);
        dialog->SetVisible(false);
        dialog->VisibilityChanged.Subscribe(this, &UnlockDialogLink::OnVisibilityChanged);
    }

    // The request is the single byte 21 with no payload. Without a stream nothing is written and
    // the caller is not told.
    void SendResendUnlockEmail(Sessions::LoginSession& session)
    {
        if (Network::TcpStream* stream = session.GetStream())
        {
            const std::uint8_t resendUnlockEmail = 21;
            stream->Write(&resendUnlockEmail, 1);
            stream->Flush(false);
        }
    }

    void UnlockDialogLink::OnResendUnlockEmail()
    {
        if (session_ != nullptr)
            SendResendUnlockEmail(*session_);
    }

    void UnlockDialogLink::OnVisibilityChanged(UI::Controls::Element* dialog)
    {
        // Becoming visible needs no action, so only a hide continues. Cancel thus takes this path:
        // the button hides the dialog, this handler runs, and the session is disconnected unless
        // it already is.
        if (dialog->IsVisible() || session_ == nullptr)
            return;
        if (session_->GetState() != Sessions::LoginSession::State::NotConnected)
            session_->Disconnect();
    }
}

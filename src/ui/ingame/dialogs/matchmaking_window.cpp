/*
 * Shows the state of a match search and lets the player leave the queue. The constructor builds
 * the fixed parts, but the divider and the button get their vertical places only in
 * ShowQueueStatus, because these depend on the height of the status text. ShowQueueStatus fills in
 * the text, restacks the controls below it and shows the window. Cancel only sends a request
 * through the session and changes nothing on screen.
 */
#include "ui/ingame/dialogs/matchmaking_window.h"

#include "session/instance_session.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    // Splits the colour into its four bytes from the top down, alpha first. For 0xFFE3D7A6 the
    // shifts and masks give 255, 227, 215 and 166. The first shift needs no mask, as only eight
    // bits are left after it.
    std::wstring ColourText(const std::wstring& value, std::uint32_t colour)
    {
        return L"<colour:argb(" + std::to_wstring(colour >> 24) + L"," + std::to_wstring((colour >> 16) & 0xFFu) + L"," +
               std::to_wstring((colour >> 8) & 0xFFu) + L"," + std::to_wstring(colour & 0xFFu) + L")>{" + value + L"}";
    }

    std::wstring ColourText(std::uint32_t value, std::uint32_t colour) { return ColourText(std::to_wstring(value), colour); }

    MatchmakingWindow::MatchmakingWindow()
    {
        SetPropagateProperties(false);
        // The width stays at 701 while the height follows the contents, which is why
        // ShowQueueStatus has to call UpdateAutoSize after moving them.
        SetAutoSize(false, true);
        SetWidth(701.0f);
        SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        SetPadding({0.0f, 0.0f, 0.0f, 15.0f});

        auto* bar = new Standard::Picture();
        children.Append(bar);
        bar->SetImage(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/NPC/speechbar"), true);
        bar->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        auto* title = new Standard::AdvancedLabel();
        bar->children.Append(title);
        title->SetFont(StyleFont(L"$fontName", L"$globalFontSizeMediumLarge"));
        title->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        title->SetForegroundColour(0xFFE3D7A6u);
        title->SetText(L"Matchmaking");
        title->SetY(29.0f - title->GetHeight() / 2.0f);

        statusLabel_ = new Standard::AdvancedLabel();
        children.Append(statusLabel_);
        statusLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeMediumLarge"));
        statusLabel_->SetForegroundColour(StyleColour(L"$globalTextColour"));
        // Placed from the bar's height, so the bar must have its image before this line.
        statusLabel_->SetY(bar->GetPosition().y + bar->GetHeight() + 5.0f);
        statusLabel_->SetTextAlign(1);
        statusLabel_->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        divider_ = new Standard::Picture();
        children.Append(divider_);
        divider_->SetImage(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/NPC/divider"), true);
        divider_->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        cancelButton_ = new Standard::Button();
        children.Append(cancelButton_);
        cancelButton_->SetText(L"Cancel");
        cancelButton_->SetWidth(170.0f);
        cancelButton_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        cancelButton_->Click.Subscribe(this, &MatchmakingWindow::OnCancelClicked);
    }

    MatchmakingWindow::~MatchmakingWindow() { cancelButton_->Click.Unsubscribe(this, &MatchmakingWindow::OnCancelClicked); }

    void MatchmakingWindow::ShowQueueStatus(const std::wstring& matchName, std::uint8_t otherPlayers)
    {
        if (session_ == nullptr)
            return;
        const std::uint32_t colour = StyleColour(L"$globalTitleTextColour");
        statusLabel_->SetText(L"Finding match for " + ColourText(matchName, colour) + L"..." + L"\n" + ColourText(otherPlayers, colour) + L" other " +
                              (otherPlayers == 1 ? L"player" : L"players in party."));
        // The text must be set before this, since its height drives both positions. With the label
        // at 60 and 40 high, the divider goes to 110; a divider 12 high then puts the button at
        // 132.
        divider_->SetY(statusLabel_->GetPosition().y + statusLabel_->GetHeight() + 10.0f);
        cancelButton_->SetY(divider_->GetPosition().y + divider_->GetHeight() + 10.0f);
        UpdateAutoSize();
        SetVisible(true);
    }

    void MatchmakingWindow::OnCancelClicked(Element*)
    {
        // The window stays until the server confirms with its queue-left message.
        if (session_ != nullptr)
            session_->SendLeavePvPQueue();
    }
}

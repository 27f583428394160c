/*
 * Shows the inventory named by a reward offer as a grid and sizes the window around it.
 * ShowRewards swaps in a new grid built on the current session, then lays out and shows the
 * window; a screen resize repeats only the layout. The grid comes and goes while the caption
 * stays, so a null grid_ is a normal state that both layout and dropping accept.
 */
#include "ui/ingame/dialogs/reward_window.h"

#include "session/instance_session.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/item_container_grids.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    InteractionWindow::InteractionWindow() : Window(L"Reward", L"", true, true, true, true)
    {
        caption_ = new Standard::Label();
        children.Append(caption_);
        caption_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        caption_->SetForegroundColour(StyleColour(L"$globalLabelTextColour"));
        caption_->SetText(L"Select One Reward");

        if (Standard::ImageButton* close = GetCloseButton())
        {
            auto* tip = new Standard::ThemedLabel();
            tip->SetText(L"Choose Later");
            close->SetAttachedControl(1, tip);
            close->Click.Subscribe(this, &InteractionWindow::OnCloseClicked);
        }
    }

    InteractionWindow::~InteractionWindow()
    {
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Unsubscribe(this, &InteractionWindow::OnCloseClicked);
    }

    void InteractionWindow::SetSession(Sessions::InstanceSession* session)
    {
        // The grid was built with the old session, so it goes before the pointer changes.
        DropGrid();
        session_ = session;
    }

    void InteractionWindow::DropGrid()
    {
        if (grid_ == nullptr)
            return;
        children.Remove(grid_);
        grid_ = nullptr;
    }

    void InteractionWindow::ShowRewards(std::uint32_t inventoryId)
    {
        if (session_ == nullptr)
            return;
        DropGrid();
        // An unknown inventory is only logged; the grid is still made and the window still opens.
        if (!session_->GetOtherInventories().GetInventory(inventoryId))
            LOG_WARN(L"The reward offer names inventory " << inventoryId << L", which the session does not hold; the grid is empty");
        grid_ = new ItemControls::OfferGrid(session_, inventoryId, 0);
        children.Append(grid_);
        grid_->SetBorderImages(L"10x6");
        // Drawn first, beneath the title bar's pieces.
        children.SendToBack(grid_);
        UpdateLayout();
        SetVisible(true);
    }

    void InteractionWindow::UpdateLayout()
    {
        if (grid_ == nullptr)
            return;
        const Standard::Frame* bar = GetTitleBar();
        caption_->SetPosition(10.0f, bar != nullptr ? bar->GetPosition().y + bar->GetHeight() + 10.0f : 10.0f);
        const float left = ImageWidth(grid_->GetBorderLeft()), right = ImageWidth(grid_->GetBorderRight());
        const float top = ImageHeight(grid_->GetBorderTop()), bottom = ImageHeight(grid_->GetBorderBottom());
        // The positions chain downwards: a title bar at 0 and 30 high puts the caption at 40; with
        // a caption 20 high and a top border of 6, the grid lands at 76.
        grid_->SetPosition(left, caption_->GetPosition().y + caption_->GetHeight() + top + 10.0f);
        SetSizeXY(grid_->GetWidth() + left + right, grid_->GetPosition().y + grid_->GetHeight() + bottom);
    }

    void InteractionWindow::OnScreenResized(FloatSize size)
    {
        Window::OnScreenResized(size);
        UpdateLayout();
    }

    void InteractionWindow::Close(bool notify)
    {
        // Stops a repeated close from sending the end of the interaction twice.
        if (!IsShown())
            return;
        SetVisible(false);
        DropGrid();
        if (notify && session_ != nullptr)
            session_->SendEndInteraction();
        if (cursor_ != nullptr)
            cursor_->DropUnlessFromCursorInventory();
    }
}

/*
 * Shows one inventory of the session as a grid and sends an activation request when the button is
 * pressed. SetSession drops the old grid and tries to build a new one from the receptacle slot.
 * OnVisibilityChanged tries again when the window is shown, so a grid that could not be built at
 * first appears later. A grid belongs to the session it was built with and is never moved to
 * another.
 */
#include "ui/ingame/dialogs/map_device_window.h"

#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_container_grids.h"

namespace UI::Controls::InGame
{
    MapDeviceWindow::MapDeviceWindow() : Window(L"Map Receptacle", L"Art/2DArt/UIImages/IconMapDeviceWindow", true, true, false, false)
    {
        ClearBorder();
        SetBackgroundDisplayType(kBackgroundCentre);
        SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Receptacle"));
        SetSizeXY(582.0f, 662.0f);

        activate_ = new Standard::Button();
        children.Append(activate_);
        activate_->SetText(L"Activate");
        activate_->Click.Subscribe(this, &MapDeviceWindow::OnActivateClicked);
        activate_->SetMargin({0.0f, 0.0f, 5.0f, 0.0f});
        activate_->SetPosition(197.0f, 526.0f);
        activate_->SetSizeXY(190.0f, StyleNumber(L"$buttonHeight"));

        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.SubscribeFunctor(HideOnEvent(*this));
    }

    MapDeviceWindow::~MapDeviceWindow() { activate_->Click.Unsubscribe(this, &MapDeviceWindow::OnActivateClicked); }

    void MapDeviceWindow::SetSession(Sessions::InstanceSession* session)
    {
        // The old grid has to go first: MakeGrid returns early while grid_ is set, so the previous
        // session's inventory would stay on display.
        DropGrid();
        session_ = session;
        MakeGrid();
    }

    void MapDeviceWindow::DropGrid()
    {
        if (grid_ == nullptr)
            return;
        children.Remove(grid_);
        grid_ = nullptr;
    }

    void MapDeviceWindow::MakeGrid()
    {
        if (session_ == nullptr || grid_ != nullptr)
            return;
        const std::uint32_t receptacle = session_->GetOwnInventories().GetSlotId(kReceptacleSlot);
        // An id of 0 means there is no receptacle inventory to show yet; grid_ stays null and the
        // next showing tries again.
        if (receptacle == 0)
            return;
        grid_ = new ItemControls::PlayerInventoryGrid(session_, receptacle);
        children.Append(grid_);
        grid_->SetPosition(kGridX, kGridY);
    }

    void MapDeviceWindow::OnVisibilityChanged()
    {
        if (IsVisible())
            MakeGrid();
        Window::OnVisibilityChanged();
    }

    void MapDeviceWindow::OnActivateClicked(Element* sender)
    {
        if (sender != activate_ || session_ == nullptr)
            return;
        session_->SendActivateMapDevice();
        // The grid is not dropped here, so it is still there at the next showing.
        SetVisible(false);
    }
}

/*
 * Shows an offer as a window with one tab and one grid per inventory id, and takes it down again
 * on closing. SetItems drops the previous offer, builds a fresh tab container and shows the
 * window; ArrangeContent then sizes everything around the grids, and does so again after a screen
 * resize. The container holds the grids through its pages while grids_ only points at them, so
 * ClearItems drops both together.
 */
#include "ui/ingame/items/purchase_panel.h"

#include <algorithm>
#include <string>

#include "session/instance_session.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_panel_host.h"
#include "ui/ingame/items/item_container_grids.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::uint16_t kSmallestFontSize = 11;
    }

    PurchasePanel::PurchasePanel() : Window(L"Purchase", L"Art/2DArt/UIImages/IconPurchasesPanel", true, true, true, true)
    {
        heading_ = new Standard::Label();
        children.Append(heading_);
        heading_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal", kSmallestFontSize));
        // Without the theme's label colour the label keeps its own.
        if (const auto [found, colour] = FindStyleColour(L"$globalLabelTextColour"); found)
            heading_->SetForegroundColour(colour);
        heading_->SetText(kHeading);
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Subscribe(this, &PurchasePanel::OnCloseClicked);
        // Starts hidden, since there is nothing to show until SetItems brings an offer.
        SetVisible(false);
    }

    PurchasePanel::~PurchasePanel()
    {
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Unsubscribe(this, &PurchasePanel::OnCloseClicked);
    }

    void PurchasePanel::ClearItems()
    {
        // The pointers go first, even when there is no container, so that grids_ never names a
        // grid of a container already removed.
        grids_.clear();
        if (tabs_ == nullptr)
            return;
        children.Remove(tabs_);
        tabs_ = nullptr;
    }

    void PurchasePanel::SetItems(const std::vector<std::uint32_t>& inventoryIds)
    {
        // Each grid below is given session_ as it stands at this moment, so SetSession has to come
        // before the offer.
        ClearItems();
        tabs_ = new Standard::TabContainer();
        children.Append(tabs_);
        tabs_->stripAlignment = Standard::TabContainer::kStripCentre;
        tabs_->UpdateTabStrip();
        for (std::size_t i = 0; i < inventoryIds.size(); ++i)
        {
            // Titles count from 1 but the grid is given the index from 0: the third inventory has
            // the tab -3- and index 2.
            Standard::Frame* page = tabs_->AddTab(L"-" + std::to_wstring(i + 1) + L"-");
            page->SetAutoSpan(true, true);
            auto* grid = new ItemControls::OfferGrid(session_, inventoryIds[i], static_cast<std::int32_t>(i));
            page->children.Append(grid);
            grids_.push_back(grid);
        }
        SetVisible(true);
        if (Element* parent = GetParent())
            parent->children.BringToFront(this);
        ArrangeContent();
    }

    void PurchasePanel::ArrangeContent()
    {
        if (tabs_ == nullptr)
            return;
        const Standard::Frame* titleBar = GetTitleBar();
        const float titleBottom = titleBar != nullptr ? titleBar->GetPosition().y + titleBar->GetHeight() : 0.0f;
        heading_->SetPosition(kSpacing, titleBottom + kSpacing);
        float widest = 0.0f, tallest = 0.0f;
        for (const ItemControls::OfferGrid* grid : grids_)
        {
            // Width and height are taken separately so that every grid fits: 100 x 300 and 200 x
            // 50 give 200 x 300.
            widest = std::max(widest, grid->GetWidth());
            tallest = std::max(tallest, grid->GetHeight());
        }
        const float tabsY = heading_->GetPosition().y + heading_->GetHeight() + kSpacing;
        tabs_->SetPosition(0.0f, tabsY);
        const float strip = tabs_->buttonsContainer != nullptr ? tabs_->buttonsContainer->GetHeight() : 0.0f;
        // With a strip 30 high and grids of at most 200 x 300 this is 210 x 340; if the tabs start
        // at y = 60, the window becomes 210 x 400.
        tabs_->SetSizeXY(widest + 2.0f * kGridInset, strip + kGridInset + tallest + kGridInset);
        for (ItemControls::OfferGrid* grid : grids_)
            grid->SetPosition(kGridInset, kGridInset);
        SetSizeXY(tabs_->GetWidth(), tabsY + tabs_->GetHeight());
    }

    void PurchasePanel::OnScreenResized(FloatSize size)
    {
        Window::OnScreenResized(size);
        ArrangeContent();
    }

    void PurchasePanel::Close(bool notify)
    {
        // A second call ends here, so the end of the interaction is not sent twice.
        if (!IsShown())
            return;
        SetVisible(false);
        ClearItems();
        if (notify && session_ != nullptr)
            session_->SendEndInteraction();
        ItemPanelHost* ui = ItemPanelHost::GetActive();
        CursorItemFrame* cursor = ui != nullptr ? ui->GetCursorItemFrame() : nullptr;
        if (cursor != nullptr && cursor->GetKind() != CursorItemFrame::kServerCursor)
            cursor->SetItem(0, CursorItemFrame::kNothing, false, 0, -1);
    }

    void PurchasePanel::PreviousTab()
    {
        if (tabs_ != nullptr)
            tabs_->SelectPreviousTab();
    }

    void PurchasePanel::NextTab()
    {
        if (tabs_ != nullptr)
            tabs_->SelectNextTab();
    }
}

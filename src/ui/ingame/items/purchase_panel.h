#pragma once
// The items an NPC offers: a window titled "Purchase" with one tab per offered inventory, each
// holding that inventory's grid. An item taken from a tab goes on the pointer as a local selection
// carrying the tab's index; the purchase is the player placing it in one of the player's grids,
// which asks the server with that index. Closing by the close button ends the interaction.

#include <cstdint>
#include <vector>

#include "ui/ingame/common/in_game_window.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class Label;
    class TabContainer;
}

namespace UI::Controls::ItemControls
{
    class OfferGrid;
}

namespace UI::Controls::InGame
{
    class PurchasePanel : public Window
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<PurchasePanel>(); }
        static constexpr const wchar_t* kHeading = L"Select Items To Buy";
        static constexpr float kSpacing = 10.0f;
        static constexpr float kGridInset = 5.0f;

        PurchasePanel();
        ~PurchasePanel() override;
        PurchasePanel(const PurchasePanel&) = delete;
        PurchasePanel& operator=(const PurchasePanel&) = delete;

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

        // A new offer: one tab per inventory (of the session's other set), titled -1-, -2-, ...;
        // shows the panel.
        void SetItems(const std::vector<std::uint32_t>& inventoryIds);
        void ClearItems();
        // Hides and empties a shown panel; with notify the interaction ends (47). An item taken
        // from an offer leaves the pointer; one the server holds there stays.
        void Close(bool notify);
        void ArrangeContent();
        void PreviousTab();
        void NextTab();

        void OnScreenResized(FloatSize size) override;

        Standard::Label* GetHeading() const { return heading_; }
        Standard::TabContainer* GetTabs() const { return tabs_; }
        const std::vector<ItemControls::OfferGrid*>& GetGrids() const { return grids_; }

    private:
        void OnCloseClicked(Element*) { Close(true); }

        Sessions::InstanceSession* session_ = nullptr;
        Standard::Label* heading_ = nullptr;
        Standard::TabContainer* tabs_ = nullptr;
        std::vector<ItemControls::OfferGrid*> grids_;
    };
}

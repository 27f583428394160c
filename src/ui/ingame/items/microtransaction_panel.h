#pragma once
// The microtransaction stash: a side panel with one tab per hidden stash tab of the account (the
// tabs holding bought cosmetic items, which the stash leaves out), in the order of their positions,
// each page holding its inventory's grid once the server has sent the contents. A button opens the
// online shop in the browser; another enters or leaves reclaim mode, in which the next item clicked
// gives its cosmetic effect back to this stash (the cursor carries the mode).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/ingame/in_game_panel.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI
{
    class Image;
}

namespace UI::Controls::Standard
{
    class Button;
    class TabContainer;
}

namespace UI::Controls::ItemControls
{
    class PlayerInventoryGrid;
}

namespace UI::Controls::InGame
{
    class CursorItemFrame;

    class MicrotransactionPanel : public InGamePanel
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<MicrotransactionPanel>(); }
        static constexpr std::uint32_t kTabColour = 0xFF57712Cu;
        static constexpr float kGridY = 46.0f;
        static constexpr FloatPoint kTabsAt{103.0f, 265.0f};
        static constexpr FloatSize kTabsSize{780.0f, 826.0f};
        static constexpr FloatPoint kBackgroundAt{5.0f, 133.0f};
        static constexpr const wchar_t* kBackgroundImage = L"Art/2DArt/UIImages/MicrotransactionPanel/MicrotransactionPanelBackground";
        static constexpr const wchar_t* kShopPath = L"/shop/";
        static constexpr const wchar_t* kShopText = L"Online Shop";
        static constexpr const wchar_t* kReclaimText = L"Reclaim Effect";
        static constexpr const wchar_t* kCancelReclaimText = L"Cancel Reclaim";
        static constexpr const wchar_t* kReclaimTip = L"Reclaim a cosmetic effect from an item (click on this button then click on the item)";
        static constexpr const wchar_t* kCancelReclaimTip = L"Cancel cosmetic effect reclamation (escape)";
        static constexpr const wchar_t* kReclaimNotice =
            L"Click on an item to reclaim a cosmetic effect from it. This will move the effect back to your microtransaction stash.";
        static constexpr const wchar_t* kEmptyCursorNotice = L"You must empty your cursor before you can enter reclaim mode.";

        struct TabRecord
        {
            ItemControls::PlayerInventoryGrid* grid = nullptr;
            // The tab's page: it finds the record while the container moves tabs, before the
            // records follow.
            Standard::Frame* page = nullptr;
            std::uint16_t record = 0;
            std::uint16_t position = 0;
        };

        MicrotransactionPanel();
        ~MicrotransactionPanel() override;
        MicrotransactionPanel(const MicrotransactionPanel&) = delete;
        MicrotransactionPanel& operator=(const MicrotransactionPanel&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void PreviousTab();
        void NextTab();
        // Places the tab container so that its pages start at y = 265 whatever its strip's height.
        void Layout();
        // "https://" + the game's web host + "/shop/".
        static std::wstring ShopAddress();

        void OnVisibilityChanged() override;
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;
        void Draw(const DrawContext& context) override;

        Standard::TabContainer* GetTabs() const { return tabs_; }
        const std::vector<TabRecord>& GetRecords() const { return records_; }
        Standard::Button* GetShopButton() const { return shopButton_; }
        Standard::Button* GetReclaimButton() const { return reclaimButton_; }

    private:
        void Build();
        void Clear();
        void MakeGrid(std::uint16_t record);
        TabRecord* RecordOfTab(std::int32_t position);
        void RequestSelectedContents();
        void WatchCursor(CursorItemFrame* cursor);
        void OnStashTabChanged(std::uint16_t record);
        void OnRecordsArrived();
        void OnTabSelected(std::int32_t position);
        void OnTabsSwapped(std::int32_t a, std::int32_t b);
        void OnShopClick(Element*);
        void OnReclaimClick(Element*);
        void OnCursorChanged(std::int32_t kind);

        Sessions::InstanceSession* session_ = nullptr;
        bool built_ = false;
        Standard::TabContainer* tabs_ = nullptr;
        std::vector<TabRecord> records_;
        Standard::Button* shopButton_ = nullptr;
        Standard::Button* reclaimButton_ = nullptr;
        std::shared_ptr<Image> background_;
        // The in-game UI's cursor frame, followed for the reclaim button's text; the UI owns it.
        ElementRef cursor_;
    };
}

#pragma once
// The stash: a side panel with one tab per stash tab of the account that is not hidden, in the
// order of the tabs' positions, each page holding the grid of that tab's inventory once the
// server has sent its contents. A tab's contents are asked for the first time it is seen; tabs
// are reordered by dragging (every tab whose place changed is told to the server) and a right
// click on a customisable tab opens the window that renames and recolours it.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls/ingame/in_game_panel.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class TabContainer;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::ItemControls
{
    class PlayerInventoryGrid;
}

namespace UI::Controls::InGame
{
    class StashTabCustomiseWindow;

    class StashPanel : public InGamePanel
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<StashPanel>(); }
        static constexpr std::uint16_t kNoTab = 0xFFFF;
        static constexpr float kTabsSide = 946.0f;
        static constexpr FloatPoint kGridAt{5.0f, 5.0f};
        // Sockets show on the highlight key and with a gem on the cursor, not for "always_highlight".
        static constexpr std::int32_t kSocketMask = 14;
        static constexpr std::uint32_t kRemoveOnlyColour = 0xFFFF0000u;
        static constexpr const wchar_t* kRemoveOnlySuffix = L" (Remove-only)";
        static constexpr const wchar_t* kRemoveOnlyText = L"This is a remove-only tab. You cannot place items in it.";
        static constexpr const wchar_t* kCustomiseHint = L"Right click to customise";

        struct TabEntry
        {
            ItemControls::PlayerInventoryGrid* grid = nullptr;
            // The tab's page: it finds the entry while the container moves tabs, before the
            // entries follow.
            Standard::Frame* page = nullptr;
            std::uint16_t record = 0;
            std::uint16_t position = 0;
            bool customisable = false;
        };

        StashPanel();
        ~StashPanel() override;
        StashPanel(const StashPanel&) = delete;
        StashPanel& operator=(const StashPanel&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void PreviousTab();
        void NextTab();
        // The stash tab record index of the selected tab; kNoTab while none is selected.
        std::uint16_t GetSelectedStashTabIndex() const;

        void OnVisibilityChanged() override;
        void OnScreenResized(FloatSize size) override;
        void OnSizeChanged() override;

        Standard::TabContainer* GetTabs() const { return tabs_; }
        const std::vector<TabEntry>& GetEntries() const { return entries_; }
        Standard::AdvancedLabel* GetRemoveOnlyLabel() const { return removeOnly_; }

    private:
        void Build();
        void Clear();
        void MakeGrid(std::uint16_t record);
        void SizeTabs();
        void RequestSelectedContents();
        TabEntry* EntryOfTab(std::int32_t position);
        std::wstring Title(std::uint16_t record) const;
        void OnStashTabChanged(std::uint16_t record);
        void OnRecordsArrived();
        void OnTabSelected(std::int32_t position);
        void OnTabsSwapped(std::int32_t a, std::int32_t b);
        void OnTabPressed(std::int32_t position, std::int32_t button);
        void OnCustomiseDone(std::uint16_t record, std::int32_t position, const std::wstring& name, std::uint32_t colour);
        void OnLayoutResized(Element*);

        Sessions::InstanceSession* session_ = nullptr;
        bool built_ = false;
        Layout::LayoutFrame* content_ = nullptr;
        Standard::TabContainer* tabs_ = nullptr;
        std::vector<TabEntry> entries_;
        Standard::AdvancedLabel* removeOnly_ = nullptr;
        // Found on first use; the in-game UI owns it.
        ElementRef customise_;
    };
}

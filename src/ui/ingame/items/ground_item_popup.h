#pragma once
// The box naming an item on the ground: the item's name (and base name) in its rarity colour, a
// small diagram of its sockets and links beside it, and, while the item is reserved for a player,
// a shrinking bar over that player's name. A box reserved for another player is drawn dark and
// grey; a map item has a border in its rarity colour. The world labels make one per world item,
// place it by its name's centre, light it up under the mouse and feed it the reservation.

#include <array>
#include <cstdint>
#include <string>

#include "items/item_description.h"
#include "ui/controls/standard/frame.h"
#include "ui/ui_geometry.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class Item;
}

namespace Game::Components
{
    class WorldItem;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class ProgressBar;
}

namespace UI::Controls::Layout
{
    class FlowFrame;
    class LayoutFrame;
}

namespace UI::Controls::ItemControls
{
    // The sockets of a described item as coloured squares joined by their links: one column for an
    // item one cell wide, else two columns walked as a snake (left to right, then right to left).
    // The metrics follow the vertical scale in whole pixels, with floors that keep a tiny diagram
    // readable.
    class SocketDiagram : public Standard::Frame
    {
    public:
        static constexpr std::uint32_t kLinkColour = 0xFFC3C3C3u;
        static constexpr std::uint32_t kGemColour = 0xFF000000u;
        static constexpr std::array<std::uint32_t, 4> kSocketColours{0xFFCA1736u, 0xFF9ECB16u, 0xFF5B83FFu, 0xFFC8C8C8u};

        struct Metrics
        {
            std::uint32_t socketSize = 0, linkThickness = 0, gap = 0, linkOffset = 0, gemInset = 0;
            friend bool operator==(const Metrics&, const Metrics&) = default;
        };

        // The description must outlive the diagram (the popup owns both).
        SocketDiagram(const Items::ItemDescription& description, std::int32_t widthInCells);
        Element* Clone() const override { return nullptr; }

        static Metrics ComputeMetrics(float verticalScale);
        // Column and row of socket j.
        static std::pair<std::uint32_t, std::uint32_t> SocketCell(std::uint32_t j, bool singleColumn);

        const Metrics& GetMetrics() const { return metrics_; }
        bool IsSingleColumn() const { return singleColumn_; }

        void Draw(const DrawContext& context) override;
        void OnScreenResized(FloatSize size) override;

    private:
        void UpdateMetrics();

        const Items::ItemDescription& description_;
        bool singleColumn_ = false;
        Metrics metrics_;
    };

    class GroundItemPopup : public Standard::Frame
    {
    public:
        static constexpr std::array<std::uint32_t, 7> kRarityColours{0xFFC8C8C8u, 0xFF8888FFu, 0xFFFFFF77u, 0xFFAF6025u,
                                                                     0xFF1BA29Bu, 0xFFFFDFACu, 0xFF4AE63Au};
        static constexpr std::uint32_t kHighlight = 0x002B2B2Bu;
        static constexpr float kOtherBrightness = 0.45f;
        static constexpr float kOtherSaturation = 0.4f;

        static std::uint32_t RarityColour(std::int32_t rarity);

        GroundItemPopup(Sessions::InstanceSession* session, const Items::Item* item);
        ~GroundItemPopup() override;
        GroundItemPopup(const GroundItemPopup&) = delete;
        GroundItemPopup& operator=(const GroundItemPopup&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetHighlighted(bool on);
        bool IsHighlighted() const { return highlighted_; }
        // Starts counting down the world item's reservation for its owner, unless it is already over.
        void SetAllocation(const std::wstring& owner, const Game::Components::WorldItem* worldItem, bool mine);
        const std::wstring& GetOwnerText() const { return owner_; }
        const Game::Components::WorldItem* GetAllocation() const { return allocation_; }
        bool IsMine() const { return mine_; }
        // The centre of the name row, in this control's units.
        FloatPoint GetNameCentre() const;
        const Items::Item* GetItem() const { return item_; }
        const Items::ItemDescription& GetDescription() const { return description_; }

        void Update(float totalTime, float elapsed) override;
        void OnScreenResized(FloatSize size) override;

        Standard::AdvancedLabel* GetNameLabel() const { return name_; }
        SocketDiagram* GetDiagram() const { return diagram_; }
        Layout::FlowFrame* GetNameRow() const { return nameRow_; }
        Layout::LayoutFrame* GetAllocationFrame() const { return allocationFrame_; }
        Standard::ProgressBar* GetBar() const { return bar_; }
        Standard::AdvancedLabel* GetOwnerLabel() const { return ownerLabel_; }

    private:
        void Rebuild();
        void UpdateAllocation();
        void EndAllocation();
        void ShowOwner();

        const Items::Item* item_;
        const Game::Components::WorldItem* allocation_ = nullptr;
        Items::ItemDescription description_;
        Layout::LayoutFrame* outer_ = nullptr;
        Layout::FlowFrame* nameRow_ = nullptr;
        Standard::AdvancedLabel* name_ = nullptr;
        SocketDiagram* diagram_ = nullptr;
        Layout::LayoutFrame* allocationFrame_ = nullptr;
        Standard::ProgressBar* bar_ = nullptr;
        Standard::AdvancedLabel* ownerLabel_ = nullptr;
        std::wstring owner_;
        bool mine_ = false;
        bool highlighted_ = false;
    };
}

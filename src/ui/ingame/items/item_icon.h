#pragma once
// The item icon: one item of one inventory drawn as its art scaled to its size in cells, with its
// stack count, a "+" on a skill gem ready to level, and on demand its sockets with their links and
// gems. It dims itself for an item that cannot be used now, and while hovered shows the item's
// tooltip in a pop-up group beside the tooltips of comparable worn items and its gems' tooltips.
// Clicks on sockets are raised as events; the owning grid turns them into requests.

#include <cstdint>
#include <memory>
#include <vector>

#include "items/inventory.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class Item;
    class Sockets;
}

namespace UI::Controls::ItemControls
{
    class ItemIcon;
    class ItemPopupGroup;
    class ItemTooltip;

    // Flasks (classes 1, 2, 3, 34, 35) are never compared; other classes compare within a group.
    bool AreComparable(const Items::Item& a, const Items::Item& b);

    class SocketPicture : public Standard::Picture
    {
    public:
        static constexpr float kSize = 60.0f;
        static constexpr std::uint32_t kDimmedColour = 0xFF9F9F9Fu;
        static constexpr float kDimmedSaturation = 0.7f;

        SocketPicture(ItemIcon* owner, std::int32_t index, std::int32_t colour, const Items::Item* gem, bool interactive);
        ~SocketPicture() override;
        Element* Clone() const override { return nullptr; }

        void DrawBackground(const DrawContext& context) override;
        void Draw(const DrawContext& context) override;

        void SetDimmed(bool dimmed);
        void SetHoverMatch(bool match);
        void Link(SocketPicture& other);
        // Drops the gem tooltip (out of the icon's group) and the links; the socket draws on alone.
        void Release();
        // The socket's centre in its parent's units; a socket without art counts as 60 x 60.
        FloatPoint GetCentre() const;

        std::int32_t GetIndex() const { return index_; }
        std::int32_t GetColour() const { return colour_; }
        const Items::Item* GetGem() const { return gem_; }
        bool HasGem() const { return hasGem_; }
        bool IsDimmed() const { return dimmed_; }
        bool IsHoverMatch() const { return hoverMatch_; }
        Standard::Picture& GetGemPicture() const { return *gemPicture_; }
        ItemTooltip* GetGemTooltip() const { return gemTooltip_; }
        void SetGemTooltip(ItemTooltip* tooltip) { gemTooltip_ = tooltip; }
        const std::vector<SocketPicture*>& GetNeighbours() const { return neighbours_; }

    private:
        std::int32_t colour_;
        const Items::Item* gem_;
        Standard::Picture* gemPicture_ = nullptr;
        std::shared_ptr<Image> glow_;
        std::shared_ptr<Image> link_;
        std::int32_t index_;
        bool hasGem_;
        bool interactive_;
        bool hoverMatch_ = false;
        bool dimmed_ = false;
        ItemIcon* owner_;
        ItemTooltip* gemTooltip_ = nullptr;
        std::vector<SocketPicture*> neighbours_;
    };

    class SocketsFrame : public Standard::Frame
    {
    public:
        static constexpr std::size_t kMaxSockets = 6;

        // The owner may be null (an item's picture): its sockets then have no tooltips.
        SocketsFrame(ItemIcon* owner, bool hasPopup);
        Element* Clone() const override { return nullptr; }
        // Its update is its frame's: at rest while no layout is pending.
        bool HasUpdateWork() const override { return FrameUpdateWork<SocketsFrame>(); }

        void SetItem(Sessions::InstanceSession* session, std::uint32_t itemId, const Items::Item& item, bool interactive);
        void SetCellSize(float cellSize);
        void Rebuild();
        // Every socket drops its gem tooltip and links (before the icon's group goes).
        void Release();
        void OnVisibilityChanged() override;
        void OnSizeChanged() override;

        // Highlights the socket under a point in the frame's units (none when outside all).
        void RefreshHover(FloatPoint local);
        void ClearHover();
        // The socket whose centre lies within 0.3 cells of the point; null when none.
        SocketPicture* FindSocketAt(FloatPoint local) const;
        // A mouse-up at a point in the frame's units; true when it raised a socket event.
        bool Click(FloatPoint local, std::int32_t button);

        bool IsInteractive() const { return interactive_; }
        float GetCellSize() const { return cellSize_; }
        std::vector<SocketPicture*> GetSockets() const;
        const std::vector<std::vector<SocketPicture*>>& GetLinkGroups() const { return linkGroups_; }

        Utility::Event<std::uint32_t, std::uint32_t> SocketGemRequested, UnsocketGemRequested;
        Utility::Event<std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t> SocketOfferGemRequested;

    private:
        ItemIcon* owner_;
        float cellSize_ = 0.0f;
        std::int32_t itemWidth_ = 1;
        bool interactive_ = false;
        Sessions::InstanceSession* session_ = nullptr;
        std::uint32_t itemId_ = 0;
        const Items::Item* item_ = nullptr;
        const Items::Sockets* sockets_ = nullptr;
        std::vector<std::vector<SocketPicture*>> linkGroups_;
        bool hasPopup_;
        FloatPoint lastMouse_{-1.0e9f, -1.0e9f};
    };

    class ItemIcon : public Standard::Frame
    {
    public:
        static constexpr float kDimmedOpacity = 0.55f;
        static constexpr std::uint32_t kGemNoteBackground = 0xE6000000u;
        static constexpr float kGemNoteWidth = 360.0f;
        static constexpr const wchar_t* kPortalScroll = L"Metadata/Items/Currency/CurrencyPortal";

        // The item is looked up by id in the inventory; callers make sure it is there
        // (CreateItemIcon checks).
        ItemIcon(Sessions::InstanceSession* session, std::uint32_t itemId, bool hasPopup, bool tooltipVariant, bool showsItemLevel,
                 bool withSocketsFrame, Items::Inventory& inventory);
        ~ItemIcon() override;
        ItemIcon(const ItemIcon&) = delete;
        ItemIcon& operator=(const ItemIcon&) = delete;
        Element* Clone() const override { return nullptr; }

        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext& context) override;
        bool PlaceAttachedControl(Element* control, std::size_t slot) override;
        void OnMouseEnter(MouseEventArgs& args) override;
        void OnMouseLeave(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        // The whole image at the position and size, flipped left to right when mirrored.
        virtual void DrawItemArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint position, FloatSize size, bool mirrored);

        // filter: 1 to 4 a socket colour, 5 none.
        void ShowSockets(bool show, std::int32_t filter);
        void SetCellSize(float cellSize);
        // The art keeps its size and is centred in a control of the given size.
        void SetCellSize(float cellSize, FloatSize controlSize);
        std::pair<std::int32_t, std::int32_t> GetItemSize() const;
        std::wstring GetTooltipText() const;
        void RefreshComparisons();
        void SetCompare(bool compare) { compare_ = compare; }
        bool GetCompare() const { return compare_; }
        void SetSeen(bool seen) { seen_ = seen; }
        bool IsSeen() const { return seen_; }

        Items::Item* GetItem() const { return item_; }
        std::uint32_t GetItemId() const { return itemId_; }
        Items::Inventory& GetInventory() const { return *inventory_; }
        Sessions::InstanceSession* GetSession() const { return session_; }
        const std::shared_ptr<Image>& GetArt() const { return art_; }
        FloatSize GetArtSize() const { return artSize_; }
        bool IsMirrored() const { return mirrored_; }
        bool IsGemReady() const { return gemReady_; }
        bool IsPortalBlocked() const { return portalBlocked_; }
        bool HasPopup() const { return hasPopup_; }
        Standard::Label& GetStackLabel() const { return *stackLabel_; }
        SocketsFrame* GetSocketsFrame() const { return socketsFrame_; }
        ItemPopupGroup* GetPopupGroup() const { return group_; }
        ItemTooltip* GetTooltip() const { return tooltip_; }
        Standard::AdvancedLabel* GetGemNote() const { return gemNote_; }
        Element* GetItemLevelLabel() const { return itemLevelLabel_; }
        const std::shared_ptr<Image>& GetGemPlusImage() const { return gemPlus_; }

        Utility::Event<std::uint32_t, std::uint32_t> SocketGemRequested, UnsocketGemRequested;
        Utility::Event<std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t> SocketOfferGemRequested;

    private:
        void OnGemReady(const Items::Item& item, std::uint32_t inventoryId, std::uint32_t itemId);
        void OnFrameSocketGem(std::uint32_t itemId, std::uint32_t socket) { SocketGemRequested.Raise(itemId, socket); }
        void OnFrameUnsocketGem(std::uint32_t itemId, std::uint32_t socket) { UnsocketGemRequested.Raise(itemId, socket); }
        void OnFrameSocketOfferGem(std::uint32_t itemId, std::uint32_t socket, std::uint32_t key, std::int32_t offer)
        {
            SocketOfferGemRequested.Raise(itemId, socket, key, offer);
        }
        void SetGemReady(bool ready);

        Sessions::InstanceSession* session_;
        ItemTooltip* tooltip_ = nullptr;
        ItemPopupGroup* group_ = nullptr;
        bool compare_ = false;
        Standard::AdvancedLabel* gemNote_ = nullptr;
        std::shared_ptr<Image> art_;
        FloatSize artSize_;
        bool mirrored_ = false;
        Standard::Label* stackLabel_ = nullptr;
        Items::Inventory* inventory_;
        std::uint32_t itemId_;
        Items::Item* item_;
        std::shared_ptr<Image> gemPlus_;
        bool gemReady_ = false;
        bool socketsRequested_ = false;
        SocketsFrame* socketsFrame_ = nullptr;
        bool hasPopup_;
        bool portalBlocked_ = false;
        bool seen_ = true;
        bool showsItemLevel_;
        Element* itemLevelLabel_ = nullptr;
        bool subscribed_ = false;
    };

    // An icon for the item with that key in the inventory: a flask icon for flasks, else an item
    // icon; null when the inventory has no such item.
    ItemIcon* CreateItemIcon(Sessions::InstanceSession* session, std::uint32_t itemId, bool hasPopup, bool tooltipVariant, bool showsItemLevel,
                             bool withSocketsFrame, Items::Inventory& inventory);
}

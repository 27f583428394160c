#pragma once
// The item preview: an item that is in none of the player's grids (on the ground, in a chat link)
// shown as its picture (with its sockets) on its inventory-size background with its full tooltip
// beside it. Flasks
// show their front over their back, never a liquid level.

#include <memory>

#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/drawing.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class Item;
}

namespace UI::Controls::ItemControls
{
    class ItemTooltip;

    // Classes 1, 2, 3, 34 and 35 of the item's base row.
    bool IsFlaskItem(const Items::Item& item);

    class SocketsFrame;

    // An item's art at its size in cells of the given size, with the stack count at the top left
    // for types that stack, and its sockets (hidden until shown).
    class ItemPicture : public Standard::Frame
    {
    public:
        ItemPicture(float cellSize, const Items::Item& item);
        // Shows the sockets, none of them dimmed.
        void ShowSockets();
        Element* Clone() const override { return nullptr; }
        void Draw(const DrawContext& context) override;
        // The whole art scaled to the size, flipped left to right when mirrored.
        virtual void DrawArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint origin, FloatSize size, bool mirrored);

        const std::shared_ptr<Image>& GetArt() const { return art_; }
        bool IsMirrored() const { return mirrored_; }
        const Standard::Label& GetStackLabel() const { return *stackLabel_; }
        SocketsFrame& GetSocketsFrame() const { return *socketsFrame_; }

    private:
        std::shared_ptr<Image> art_;
        bool mirrored_ = false;
        Standard::Label* stackLabel_ = nullptr;
        SocketsFrame* socketsFrame_ = nullptr;
    };

    // A flask's art holds its front, back and content side by side, each "$flask_width" wide and
    // "$flask_bottom" high: the picture draws the back, then the front over it. Without those
    // styles it draws the whole art like any item.
    class FlaskPicture : public ItemPicture
    {
    public:
        FlaskPicture(float cellSize, const Items::Item& item);
        void DrawArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint origin, FloatSize size, bool mirrored) override;

        bool HasFrames() const { return hasFrames_; }
        const SourceRect& GetFront() const { return front_; }
        const SourceRect& GetBack() const { return back_; }

    private:
        bool hasFrames_ = false;
        SourceRect front_, back_;
    };

    class ItemPreview : public Standard::Frame
    {
    public:
        // playerEvaluated: the tooltip follows the player (flag 4); hideCannotUse: never the
        // "cannot use" notice (flag 8).
        ItemPreview(Sessions::InstanceSession* session, const Items::Item& item, bool playerEvaluated, bool hideCannotUse);
        Element* Clone() const override { return nullptr; }
        // Shown: the tooltip builds what waited and the preview sizes itself to it.
        void OnVisibilityChanged() override;

        ItemPicture& GetPicture() const { return *picture_; }
        ItemTooltip& GetTooltip() const { return *tooltip_; }

    private:
        ItemPicture* picture_ = nullptr;
        ItemTooltip* tooltip_ = nullptr;
    };

    // A preview sized to its picture and tooltip.
    ItemPreview* CreateItemPreview(Sessions::InstanceSession* session, const Items::Item& item, bool playerEvaluated, bool hideCannotUse);
}

/*
 * Builds a still picture of an item and pairs it with its tooltip. An ItemPicture gathers the art,
 * stack count, mirroring and sockets once in its constructor, and its Draw hands the art to the
 * virtual DrawArt, which FlaskPicture overrides to layer two regions. An ItemPreview picks the
 * picture type, puts the tooltip to its right and sizes itself around both. The tooltip may hold
 * its content back until it is shown, so the size is settled at creation and again when the
 * preview becomes visible.
 */
#include "ui/ingame/items/item_preview.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "items/base.h"
#include "items/item.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_art.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/item_tooltip.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        constexpr float kPreviewCellSize = 78.0f;

        // A style number as art pixels; none when missing, not a number or out of range.
        bool ArtPixels(const wchar_t* name, std::uint16_t& out)
        {
            const float value = InGame::StyleNumber(name);
            // The negated test also rejects NaN, which fails every comparison. The ceiling is half
            // the 16-bit range because FlaskPicture doubles the width: 32767 passes, and twice
            // that, 65534, still fits.
            if (!(value >= 1.0f) || value > 65535.0f / 2.0f)
                return false;
            out = static_cast<std::uint16_t>(value);
            return true;
        }
    }

    bool IsFlaskItem(const Items::Item& item)
    {
        for (std::int32_t itemClass : {1, 2, 3, 34, 35})
            if (Items::IsItemClass(item, itemClass))
                return true;
        return false;
    }

    ItemPicture::ItemPicture(float cellSize, const Items::Item& item)
    {
        auto* label = new Standard::Label();
        children.Append(label);
        stackLabel_ = label;
        label->SetPosition(8.0f, 0.0f);
        label->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal", 11));
        label->SetForegroundColour(0xFFFFFFFFu);
        label->SetTextAlign(0);
        label->SetAutoSize(true, true);
        label->SetVisible(false);
        art_ = FindItemArt(item);
        // Not interactive and without a session: a picture's sockets take no clicks and show no
        // gem tooltips.
        socketsFrame_ = new SocketsFrame(nullptr, false);
        children.Append(socketsFrame_);
        socketsFrame_->SetItem(nullptr, 0, item, false);
        // A type that stacks shows its count even when it is 1; a type limited to one per stack
        // keeps the label hidden.
        if (const auto* stack = item.GetComponent<Items::Stack>(); stack != nullptr && stack->GetType().maximumStackSize > 1)
        {
            label->SetText(std::to_wstring(stack->stackSize));
            label->SetVisible(true);
        }
        if (const auto* mods = item.GetComponent<Items::Mods>())
            mirrored_ = mods->mirrored;
        // The size is the item's cell counts times the cell size: a 2 by 3 item at 78 becomes 156
        // by 234. An item without a Base component keeps the frame's default size.
        if (const auto* base = item.GetComponent<Items::Base>())
            SetSizeXY(cellSize * static_cast<float>(base->GetType().width), cellSize * static_cast<float>(base->GetType().height));
        socketsFrame_->SetCellSize(cellSize);
    }

    void ItemPicture::ShowSockets() { socketsFrame_->SetVisible(true); }

    void ItemPicture::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        DrawArt(context, art_, {0.0f, 0.0f}, GetSize(), mirrored_);
    }

    void ItemPicture::DrawArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint origin, FloatSize size, bool mirrored)
    {
        DrawImageRegion({}, art, {}, context, origin, size, 0.0f, mirrored, false);
    }

    FlaskPicture::FlaskPicture(float cellSize, const Items::Item& item) : ItemPicture(cellSize, item)
    {
        std::uint16_t w = 0, b = 0;
        // Both styles must be usable. Otherwise the rectangles stay unset and DrawArt falls back
        // to the whole art.
        hasFrames_ = ArtPixels(L"$flask_width", w) && ArtPixels(L"$flask_bottom", b);
        if (hasFrames_)
        {
            // The rectangles are left, top, right, bottom: with a width of 78, the front covers x
            // 0 to 78 and the back x 78 to 156.
            front_ = {0, 0, w, b};
            back_ = {w, 0, static_cast<std::uint16_t>(2 * w), b};
        }
    }

    void FlaskPicture::DrawArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint origin, FloatSize size, bool mirrored)
    {
        if (!hasFrames_)
        {
            ItemPicture::DrawArt(context, art, origin, size, mirrored);
            return;
        }
        DrawImageRegion(back_, art, {}, context, origin, size, 0.0f, mirrored, false);
        DrawImageRegion(front_, art, {}, context, origin, size, 0.0f, mirrored, false);
    }

    ItemPreview::ItemPreview(Sessions::InstanceSession* session, const Items::Item& item, bool playerEvaluated, bool hideCannotUse)
    {
        SetAutoSize(true, true);
        picture_ = IsFlaskItem(item) ? new FlaskPicture(kPreviewCellSize, item) : new ItemPicture(kPreviewCellSize, item);
        children.Append(picture_);
        picture_->SetBackgroundDisplayType(kBackgroundStretch);
        picture_->mouseEnabled = false;
        picture_->ShowSockets();
        if (const auto* base = item.GetComponent<Items::Base>())
            picture_->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Items/Background" + std::to_wstring(base->GetType().width) + L"x" +
                                                             std::to_wstring(base->GetType().height)));
        const std::int32_t flags = (playerEvaluated ? ItemTooltip::kPlayerEvaluated : 0) | (hideCannotUse ? ItemTooltip::kHideCannotUse : 0);
        tooltip_ = new ItemTooltip(session, item, nullptr, flags);
        children.Append(tooltip_);
        // Without an anchor nothing else places the tooltip, so it starts at the picture's right
        // edge.
        if (tooltip_->anchorMode == kAnchorNone)
            tooltip_->SetX(picture_->GetPosition().x + picture_->GetWidth());
    }

    void ItemPreview::OnVisibilityChanged()
    {
        Frame::OnVisibilityChanged();
        if (!IsVisible())
            return;
        // The order matters: the waiting build creates the tooltip's rows, the layout pass places
        // them, and only then can the preview measure its real size.
        tooltip_->BuildPending();
        UpdatePendingLayout();
        ApplyAutoSize(true, true);
    }

    ItemPreview* CreateItemPreview(Sessions::InstanceSession* session, const Items::Item& item, bool playerEvaluated, bool hideCannotUse)
    {
        auto* preview = new ItemPreview(session, item, playerEvaluated, hideCannotUse);
        // If the tooltip's build is still waiting, this size covers little beyond the picture;
        // OnVisibilityChanged measures again.
        preview->UpdatePendingLayout();
        preview->ApplyAutoSize(true, true);
        return preview;
    }
}

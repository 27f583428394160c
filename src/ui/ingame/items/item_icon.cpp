/*
 * Draws one inventory item as an icon and handles the pointer over it: art, stack count, tooltip
 * with comparisons, and the sockets laid over the art. The icon holds a sockets frame, the frame
 * holds the socket pictures, and clicks travel back up as gem requests that the icon subscribes to
 * in its constructor. Gem tooltips cross these layers: a socket picture deletes its tooltip, but
 * the icon's popup group lists it as a note, so sockets must be released while that group still
 * exists. Nothing is laid out in the sockets frame until it has both an item and a positive cell
 * size.
 */
#include "ui/ingame/items/item_icon.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "client_world/client_world.h"
#include "data/granted_effect_tables.h"
#include "items/base.h"
#include "items/inventory_set.h"
#include "items/item.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "session/instance_session.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/flask_icon.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_art.h"
#include "ui/ingame/items/item_preview.h"
#include "ui/ingame/items/item_tooltip.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        constexpr std::size_t kPopupSlot = Element::kAttachAbove;
        constexpr std::size_t kSocketsNoteSlot = Element::kAttachCursor;
        constexpr std::size_t kItemLevelSlot = Element::kAttachLeft;
        // A fraction of the cell size, measured from a socket's centre: with 50 pixel cells the
        // pointer hits a socket within 15 pixels.
        constexpr float kHoverReach = 0.3f;
        // Three quarters of a full turn in radians, used to stand the link picture upright between
        // two sockets in a column.
        constexpr float kVerticalLink = 4.712389f;
        // The colour that fits everything: a white socket takes any gem colour and a white gem
        // fits any socket. It is also the highest colour that ColourName knows, which ShowSockets
        // relies on for its filter.
        constexpr std::int32_t kWhite = 4;
        // Items in the inventory with this id get a sockets frame that does not react to the
        // pointer.
        constexpr std::uint32_t kFlaskInventoryId = 11;
        constexpr std::int32_t kSocketLeftButton = 1, kSocketRightButton = 2;
        const std::wstring kSocketArt = L"Art/2DArt/UIImages/Items/";

        // Gives -1 when the item has no base component or its type row cannot be found. That value
        // is in no flask class and no comparison group, so such an item is never comparable.
        std::int32_t ItemClass(const Items::Item& item)
        {
            const auto* base = item.GetComponent<Items::Base>();
            const auto* row = base != nullptr ? base->GetType().baseItemType.Get<Data::BaseItemTypes_Row>() : nullptr;
            return row != nullptr ? row->ItemClass() : -1;
        }

        bool IsFlaskClass(std::int32_t itemClass)
        {
            return itemClass == 1 || itemClass == 2 || itemClass == 3 || itemClass == 34 || itemClass == 35;
        }

        // The groups an item class compares in, as bits: 3 belongs to two of them.
        std::uint32_t ComparisonGroups(std::int32_t c)
        {
            // Two classes compare when their masks share a bit, so a class can sit in several
            // groups without a table of pairs.
            std::uint32_t bits = 0;
            if (c == 1 || c == 3)
                bits |= 1u << 0;
            if (c == 2 || c == 3)
                bits |= 1u << 1;
            if (c == 34 || c == 35)
                bits |= 1u << 2;
            if ((c >= 7 && c <= 18) || c == 33)
                bits |= 1u << 3;
            constexpr std::int32_t kSingles[] = {5, 6, 21, 22, 23, 24, 25, 26, 27};
            // Each of these classes gets a bit of its own, from 4 for class 5 up to 12 for class
            // 27, and so compares only with itself. Class 21, at index 2, gets bit 6.
            for (std::uint32_t i = 0; i < std::size(kSingles); ++i)
                if (c == kSingles[i])
                    bits |= 1u << (4 + i);
            return bits;
        }

        // Forms part of the art path, so the spelling must match the image names. Any colour
        // outside 1 to 4 gives null, and callers then set no image.
        const wchar_t* ColourName(std::int32_t colour)
        {
            switch (colour)
            {
            case 1: return L"Red";
            case 2: return L"Green";
            case 3: return L"Blue";
            case 4: return L"White";
            default: return nullptr;
            }
        }

        bool IsSkillGem(const Items::Item* item) { return item != nullptr && item->GetComponent<Items::SkillGem>() != nullptr; }

        // An item that is not a gem gives 0, which has no colour name and equals none of the named
        // socket colours.
        std::int32_t GemColour(const Items::Item& gem)
        {
            const auto* skill = gem.GetComponent<Items::SkillGem>();
            return skill != nullptr ? skill->GetType().socketColour : 0;
        }

        // Whether a gem is a support is stored per level, so a level row is needed. A gem at level
        // 0 is looked up as level 1.
        bool IsSupportGem(const Items::SkillGem& gem)
        {
            // The reference holds the table: the row must not outlive it.
            const Data::RowReference level = gem.GetLevelRow(std::max(gem.level, 1));
            const auto* row = level.Get<Data::GrantedEffectsPerLevel_Row>();
            return row != nullptr && row->IsSupport();
        }

        // Finds the id by the address of the inventory, searching the player's own set and then
        // the other one. Without a session or a match the result is 0, which differs from the
        // flask id, so the icon's sockets stay interactive.
        std::uint32_t InventoryIdOf(Sessions::InstanceSession* session, const Items::Inventory& inventory)
        {
            if (session == nullptr)
                return 0;
            for (const auto* set : {&session->GetOwnInventories(), &session->GetOtherInventories()})
                for (const auto& entry : set->GetEntries())
                    if (entry.inventory.get() == &inventory)
                        return entry.id;
            return 0;
        }
    }

    // Flask classes are ruled out first, and then one shared group bit is enough. Classes 7 and 33
    // both carry bit 3 and compare; classes 21 and 22 carry bits 6 and 7 and do not.
    bool AreComparable(const Items::Item& a, const Items::Item& b)
    {
        const std::int32_t ca = ItemClass(a), cb = ItemClass(b);
        return !IsFlaskClass(ca) && !IsFlaskClass(cb) && (ComparisonGroups(ca) & ComparisonGroups(cb)) != 0;
    }

    // ---- socket picture

    SocketPicture::SocketPicture(ItemIcon* owner, std::int32_t index, std::int32_t colour, const Items::Item* gem, bool interactive)
        : colour_(colour), gem_(gem), index_(index), hasGem_(gem != nullptr), interactive_(interactive), owner_(owner)
    {
        ImageLibrary& images = ImageLibrary::Get();
        glow_ = images.Find(L"Art/2DArt/UIImages/Glow01");
        link_ = images.Find(kSocketArt + L"SocketConnection");
        // The icon underneath must receive the mouse itself. Sockets are found by distance in
        // SocketsFrame::FindSocketAt instead of by their own mouse events.
        mouseEnabled = false;
        if (const wchar_t* name = ColourName(colour))
            SetImage(images.Find(kSocketArt + L"Socket" + name), true);
        gemPicture_ = new Standard::Picture();
        children.Append(gemPicture_);
        gemPicture_->mouseEnabled = false;
        if (gem != nullptr)
        {
            const auto* skill = gem->GetComponent<Items::SkillGem>();
            const wchar_t* gemColour = ColourName(GemColour(*gem));
            if (skill != nullptr && gemColour != nullptr)
            {
                const auto image = images.Find(kSocketArt + (IsSupportGem(*skill) ? L"Support" : L"Active") + L"Socketed" + gemColour);
                gemPicture_->SetImage(image, image != nullptr);
            }
        }
        // The picture has no size when its colour has no name or its image gave none, so kSize
        // stands in and the gem can still be centred.
        const float w = GetWidth() > 0.0f ? GetWidth() : kSize, h = GetHeight() > 0.0f ? GetHeight() : kSize;
        // Truncation keeps the gem on whole pixels: a 27 pixel gem in a 40 pixel socket starts at
        // 6, not 6.5.
        gemPicture_->SetPosition(std::trunc((w - gemPicture_->GetWidth()) * 0.5f), std::trunc((h - gemPicture_->GetHeight()) * 0.5f));
    }

    SocketPicture::~SocketPicture() { Release(); }

    // Cuts every tie to the icon, its popup group and the neighbouring sockets. It may run twice,
    // once from the frame and again from the destructor; the second run finds no tooltip and no
    // owner.
    void SocketPicture::Release()
    {
        if (gemTooltip_ != nullptr)
        {
            // The group lists the tooltip without owning it, so the note has to leave the group
            // before the delete below or the group would keep a dangling pointer.
            if (owner_ != nullptr && owner_->GetPopupGroup() != nullptr)
                owner_->GetPopupGroup()->RemoveNote(gemTooltip_);
            delete std::exchange(gemTooltip_, nullptr);
        }
        neighbours_.clear();
        owner_ = nullptr;
    }

    // The centre is in the sockets frame's coordinates, the same space that FindSocketAt and the
    // link drawing work in.
    FloatPoint SocketPicture::GetCentre() const
    {
        const float w = GetWidth() > 0.0f ? GetWidth() : kSize, h = GetHeight() > 0.0f ? GetHeight() : kSize;
        return {GetPosition().x + w * 0.5f, GetPosition().y + h * 0.5f};
    }

    void SocketPicture::SetDimmed(bool dimmed)
    {
        // The flag dims the socket's own picture in Draw; the gem picture is a separate child and
        // carries its own tint and saturation.
        dimmed_ = dimmed;
        gemPicture_->SetTintColour(dimmed ? kDimmedColour : 0);
        gemPicture_->SetSaturation(dimmed ? kDimmedSaturation : 1.0f);
    }

    void SocketPicture::SetHoverMatch(bool match)
    {
        hoverMatch_ = match;
        // Changing the tooltip's visibility also makes the icon refresh its comparisons, through
        // the subscription made in SocketsFrame::Rebuild. A visible gem tooltip takes the place of
        // the equipment comparisons.
        if (gemTooltip_ != nullptr)
            gemTooltip_->SetVisible(match);
    }

    // Both ends store the other, so both draw the link at the same midpoint. The pointers are raw,
    // which is why SocketsFrame::Release releases all its sockets together.
    void SocketPicture::Link(SocketPicture& other)
    {
        neighbours_.push_back(&other);
        other.neighbours_.push_back(this);
    }

    void SocketPicture::DrawBackground(const DrawContext& context)
    {
        Picture::DrawBackground(context);
        if (!interactive_ || !hoverMatch_ || !glow_)
            return;
        const FloatSize size{static_cast<float>(glow_->width), static_cast<float>(glow_->height)};
        // Taking the position off again turns the centre into one relative to this socket, because
        // drawing here is in local coordinates.
        const FloatPoint centre{GetCentre().x - GetPosition().x, GetCentre().y - GetPosition().y};
        DrawImageRegion({}, glow_, {}, context, {centre.x - size.width * 0.5f, centre.y - size.height * 0.5f}, size, 0.0f, false, false);
    }

    void SocketPicture::Draw(const DrawContext& context)
    {
        if (dimmed_ && context.batch != nullptr)
        {
            PushTintColour(context, kDimmedColour);
            context.batch->PushSaturation(kDimmedSaturation);
        }
        Picture::Draw(context);
        if (dimmed_ && context.batch != nullptr)
        {
            // The pops run in the reverse order of the pushes above and under the same condition,
            // so the batch's stacks stay balanced. The links below are drawn after the dimming has
            // ended.
            PopSaturation(context);
            PopTintColour(context);
        }
        if (!link_)
            return;
        const FloatSize size{static_cast<float>(link_->width), static_cast<float>(link_->height)};
        const FloatPoint own = GetCentre();
        for (const SocketPicture* other : neighbours_)
        {
            const FloatPoint theirs = other->GetCentre();
            const FloatPoint middle{(own.x + theirs.x) * 0.5f - GetPosition().x, (own.y + theirs.y) * 0.5f - GetPosition().y};
            // Linked sockets lie side by side or one above the other. Equal heights, within a
            // small tolerance for rounding, mean a horizontal link; otherwise the picture is
            // turned upright about its own middle.
            const bool level = std::fabs(other->GetPosition().y - GetPosition().y) < 0.001f;
            DrawImageRegion({}, link_, {size.width * 0.5f, size.height * 0.5f}, context, middle, size, level ? 0.0f : kVerticalLink, false, false);
        }
    }

    // ---- sockets frame

    SocketsFrame::SocketsFrame(ItemIcon* owner, bool hasPopup) : owner_(owner), hasPopup_(hasPopup)
    {
        // Stays hidden until the pointer enters the icon or ItemIcon::ShowSockets asks for it.
        SetVisible(false);
        mouseEnabled = false;
    }

    // Keeps a pointer to the item and to its sockets component, so the item must outlive the
    // frame's use of it. An item without that component leaves the frame empty, since Rebuild
    // returns at once.
    void SocketsFrame::SetItem(Sessions::InstanceSession* session, std::uint32_t itemId, const Items::Item& item, bool interactive)
    {
        session_ = session;
        itemId_ = itemId;
        item_ = &item;
        interactive_ = interactive;
        sockets_ = item.GetComponent<Items::Sockets>();
        // The width in cells decides where the socket path turns, and at least one column is
        // needed for that.
        if (const auto* base = item.GetComponent<Items::Base>())
            itemWidth_ = std::max(1, base->GetType().width);
        Rebuild();
    }

    void SocketsFrame::SetCellSize(float cellSize)
    {
        cellSize_ = cellSize;
        Rebuild();
    }

    std::vector<SocketPicture*> SocketsFrame::GetSockets() const
    {
        std::vector<SocketPicture*> out;
        for (Element* child : children.Items())
            if (auto* socket = dynamic_cast<SocketPicture*>(child))
                out.push_back(socket);
        return out;
    }

    void SocketsFrame::Rebuild()
    {
        // Either SetItem or SetCellSize can come first, so the call that arrives before the
        // other's data does nothing. The negated test also turns away a cell size that is not a
        // number.
        if (sockets_ == nullptr || !(cellSize_ > 0.0f))
            return;
        // Release finds the sockets through the child list, so it must run before the list is
        // cleared. Otherwise the old gem tooltips would stay listed in the popup group.
        Release();
        children.Clear();
        bool leftToRight = true;
        float x = 0.0f, y = 0.0f, right = 0.0f, bottom = 0.0f;
        std::size_t total = 0;
        // The link groups hold sizes, so groups of 3 and 2 make five sockets.
        for (std::uint8_t size : sockets_->linkGroups)
            total += size;
        if (total > kMaxSockets)
        {
            LOG_WARN(L"An item lists " << total << L" sockets in its link groups; six are shown");
            // The loop below uses the socket number as an index into the item's gems and colours,
            // so the count must not go past the limit.
            total = kMaxSockets;
        }
        std::size_t group = 0, inGroup = 0;
        ItemPopupGroup* popupGroup = owner_ != nullptr ? owner_->GetPopupGroup() : nullptr;
        for (std::size_t i = 0; i < total; ++i)
        {
            // A new group starts with the first socket and whenever the current group is full.
            // With sizes 3 and 1, sockets 0 to 2 form the first group; at socket 3 the count
            // inGroup has reached 3, so it opens the second.
            const bool newGroup = linkGroups_.empty() || (group < sockets_->linkGroups.size() ? inGroup >= sockets_->linkGroups[group] : true);
            if (newGroup)
            {
                if (!linkGroups_.empty())
                    ++group;
                linkGroups_.emplace_back();
                inGroup = 0;
            }
            const Items::Item* gem = sockets_->items[i].get();
            auto* socket = new SocketPicture(owner_, static_cast<std::int32_t>(i), sockets_->colours[i], gem, interactive_);
            children.Append(socket);
            if (hasPopup_ && session_ != nullptr && gem != nullptr && popupGroup != nullptr)
            {
                auto* tooltip = new ItemTooltip(session_, *gem, item_, ItemTooltip::kPlayerEvaluated);
                // The socket picture deletes this tooltip in Release, so the popup group must not
                // delete it as well.
                tooltip->ownedByParent = false;
                tooltip->SetVisible(false);
                popupGroup->AddNote(tooltip);
                // Comparisons give way to a visible gem tooltip and have to return when it hides,
                // so each change of visibility refreshes them.
                tooltip->VisibilityChanged.SubscribeFunctor([icon = owner_](Element*) { icon->RefreshComparisons(); });
                socket->SetGemTooltip(tooltip);
            }
            socket->SetPosition(x, y);
            right = std::max(right, x + SocketPicture::kSize);
            bottom = std::max(bottom, y + SocketPicture::kSize);
            // Sockets run in a snake, so that each one is a single cell away from the one before.
            // With 50 pixel cells and a width of 2 the places are (0,0), (50,0), (50,50), (0,50),
            // (0,100), (50,100): at an edge only the row and the direction change. An item one
            // cell wide gives a straight column.
            const float nextX = x + (leftToRight ? cellSize_ : -cellSize_);
            if (nextX >= cellSize_ * static_cast<float>(itemWidth_) || nextX < 0.0f)
            {
                leftToRight = !leftToRight;
                y += cellSize_;
            }
            else
                x = nextX;
            // A socket links only to the one before it in the same group, so the first of each
            // group leaves a gap after the previous group.
            if (!linkGroups_.back().empty())
                socket->Link(*linkGroups_.back().back());
            linkGroups_.back().push_back(socket);
            ++inGroup;
        }
        SetSizeXY(right, bottom);
        CentreInParent();
    }

    void SocketsFrame::Release()
    {
        // Sockets may outlive this call (a removal during input waits for its end): they let go of
        // the icon's group and of each other now.
        for (SocketPicture* socket : GetSockets())
            socket->Release();
        // These are raw pointers to the child sockets, so they must go before the children do.
        linkGroups_.clear();
    }

    void SocketsFrame::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        // Centring after a resize moves the sockets under a pointer that has not moved, so the
        // hover is worked out again from the last known position.
        CentreInParent();
        if (IsVisible())
            RefreshHover(lastMouse_);
    }

    void SocketsFrame::OnVisibilityChanged()
    {
        Frame::OnVisibilityChanged();
        // Hiding the frame must also end the hover, or a gem's tooltip would remain in the popup
        // group without its socket.
        if (!IsVisible())
            ClearHover();
    }

    void SocketsFrame::ClearHover()
    {
        for (SocketPicture* socket : GetSockets())
            socket->SetHoverMatch(false);
    }

    // Picks the nearest socket within reach, shrinking the allowed distance with each better hit.
    // Neighbouring sockets are a whole cell apart and the reach is 0.3 of a cell, so their circles
    // do not overlap. Null means that the pointer is on none of them.
    SocketPicture* SocketsFrame::FindSocketAt(FloatPoint local) const
    {
        SocketPicture* best = nullptr;
        float bestDistance = kHoverReach * cellSize_;
        for (Element* child : children.Items())
            if (auto* socket = dynamic_cast<SocketPicture*>(child))
            {
                const FloatPoint c = socket->GetCentre();
                const float d = std::hypot(c.x - local.x, c.y - local.y);
                if (d <= bestDistance)
                {
                    bestDistance = d;
                    best = socket;
                }
            }
        return best;
    }

    void SocketsFrame::RefreshHover(FloatPoint local)
    {
        // Stored even when no socket is hit, because OnSizeChanged repeats the test with it.
        lastMouse_ = local;
        // Clearing first keeps at most one socket matched at a time.
        ClearHover();
        SocketPicture* socket = FindSocketAt(local);
        if (socket == nullptr)
            return;
        const InGame::CursorItemFrame* cursor = InGame::CursorItemFrame::GetActive();
        const Items::Item* held = cursor != nullptr ? cursor->GetItem() : nullptr;
        bool match = false;
        // With an empty cursor, a socket matches when it has a gem to show or take out. With a gem
        // on the cursor the colours decide, and any other held item matches nothing.
        if (cursor == nullptr || cursor->GetKind() == InGame::CursorItemFrame::kNothing)
            match = socket->HasGem();
        else if (IsSkillGem(held))
        {
            const std::int32_t gemColour = GemColour(*held);
            // A gem of colour 1 matches sockets of colour 1 and 4, while a gem of colour 4 matches
            // every socket.
            match = socket->GetColour() == kWhite || gemColour == kWhite || gemColour == socket->GetColour();
        }
        socket->SetHoverMatch(match);
    }

    // Returns true only when a request was raised, which ItemIcon::OnMouseUp uses to mark the
    // click as handled. On false the click goes on to the grid as a click on the item itself.
    bool SocketsFrame::Click(FloatPoint local, std::int32_t button)
    {
        SocketPicture* socket = FindSocketAt(local);
        if (socket == nullptr || session_ == nullptr)
            return false;
        const InGame::CursorItemFrame* cursor = InGame::CursorItemFrame::GetActive();
        const std::int32_t kind = cursor != nullptr ? cursor->GetKind() : InGame::CursorItemFrame::kNothing;
        const auto index = static_cast<std::uint32_t>(socket->GetIndex());
        // A kind other than kNothing implies that there is a cursor frame, so reading its item
        // here needs no further null check.
        if (button == kSocketLeftButton && kind != InGame::CursorItemFrame::kNothing && IsSkillGem(cursor->GetItem()))
        {
            // An item taken from an offer is held only locally, so its request has to carry the
            // item's key and the offer index as well.
            if (cursor->HoldsOfferItem())
                SocketOfferGemRequested.Raise(itemId_, index, cursor->GetItemId(), cursor->GetOfferIndex());
            else
                SocketGemRequested.Raise(itemId_, index);
            return true;
        }
        // While the cursor is applying an item, a right click is left unhandled here, even on a
        // socket that has a gem.
        if (button == kSocketRightButton && socket->HasGem() && kind != InGame::CursorItemFrame::kApply)
        {
            UnsocketGemRequested.Raise(itemId_, index);
            return true;
        }
        return false;
    }

    // ---- icon

    ItemIcon::ItemIcon(Sessions::InstanceSession* session, std::uint32_t itemId, bool hasPopup, bool tooltipVariant, bool showsItemLevel,
                       bool withSocketsFrame, Items::Inventory& inventory)
        : session_(session), inventory_(&inventory), itemId_(itemId), item_(inventory.GetItem(itemId)), hasPopup_(hasPopup),
          showsItemLevel_(showsItemLevel)
    {
        // Hovered and clicked itself (frames are not, by default).
        mouseEnabled = true;
        // Created before the check for a missing item, so the label exists in every icon.
        stackLabel_ = new Standard::Label();
        children.Append(stackLabel_);
        stackLabel_->SetPosition(8.0f, 0.0f);
        const FontDescriptor font = InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal", 11);
        stackLabel_->SetFont(font);
        stackLabel_->SetForegroundColour(0xFFFFFFFFu);
        stackLabel_->SetTextAlign(0);
        stackLabel_->SetAutoSize(true, true);
        stackLabel_->SetVisible(false);
        stackLabel_->mouseEnabled = false;
        // An icon without an item ends here, with no tooltip, sockets frame or session
        // subscription. The other methods therefore check these pointers before using them.
        if (item_ == nullptr)
            return;
        art_ = FindItemArt(*item_);
        if (withSocketsFrame)
        {
            socketsFrame_ = new SocketsFrame(this, hasPopup);
            children.Append(socketsFrame_);
        }
        // Whether a count is shown depends on the largest possible stack, not the current one: a
        // single item of a stackable type still shows 1.
        if (const auto* stack = item_->GetComponent<Items::Stack>(); stack != nullptr && stack->GetType().maximumStackSize >= 2)
        {
            stackLabel_->SetText(std::to_wstring(stack->stackSize));
            stackLabel_->SetVisible(true);
        }
        const auto* mods = item_->GetComponent<Items::Mods>();
        if (mods != nullptr)
            mirrored_ = mods->mirrored;
        if (hasPopup)
        {
            group_ = new ItemPopupGroup();
            tooltip_ = new ItemTooltip(session, *item_, nullptr, tooltipVariant ? ItemTooltip::kPlayerEvaluated | ItemTooltip::kShowCost
                                                                                 : ItemTooltip::kPlayerEvaluated);
            group_->SetMainTooltip(tooltip_);
            SetAttachedControl(kPopupSlot, group_);
            if (showsItemLevel && mods != nullptr)
            {
                auto* label = new Standard::ThemedLabel();
                label->SetText(L"Item Level " + std::to_wstring(mods->itemLevel));
                // Hidden at first; Update shows it while the highlight key is held.
                label->SetVisible(false);
                itemLevelLabel_ = label;
                SetAttachedControl(kItemLevelSlot, label);
            }
        }
        // The "+" belongs to the gem, not to its pop-up: a ready gem keeps it on the pointer, where
        // icons have no pop-up. Only the note needs the group.
        if (const auto* gem = item_->GetComponent<Items::SkillGem>(); gem != nullptr)
        {
            gemPlus_ = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/GemPlus");
            if (group_ != nullptr)
            {
                gemNote_ = new Standard::AdvancedLabel();
                gemNote_->SetMaxWidth(kGemNoteWidth);
                gemNote_->SetBorderPosition(kBorderOutside);
                gemNote_->SetFont(font);
                gemNote_->SetForegroundColour(0xFFFFFFFFu);
                gemNote_->SetBackgroundColour(kGemNoteBackground);
                gemNote_->SetText(L"This skill gem is ready to level up.");
                group_->SetCornerNote(gemNote_);
            }
            // Ready means that the experience stands exactly one point short of the next level and
            // the gem is not at its maximum: 999 of 1000 is ready, 998 is not.
            SetGemReady(gem->level != gem->GetType().maximumLevel && gem->nextLevelExperience == gem->experience + 1);
        }
        // Comes after the popup group has been made, because the frame asks this icon for that
        // group when it adds gem tooltips.
        if (socketsFrame_ != nullptr)
            socketsFrame_->SetItem(session, itemId, *item_, InventoryIdOf(session, inventory) != kFlaskInventoryId);
        if (const auto* sockets = item_->GetComponent<Items::Sockets>(); sockets != nullptr && sockets->dataWithheld != 0 &&
                                                                          GetAttachedControl(kSocketsNoteSlot) == nullptr)
        {
            auto* note = new Standard::ThemedLabel();
            note->SetText(L"[Sockets not shown]");
            SetAttachedControl(kSocketsNoteSlot, note);
        }
        // Worked out once, when the icon is made. Update then keeps a portal scroll dimmed in a
        // town.
        portalBlocked_ = session != nullptr && session->GetWorld().IsTown() && item_->GetTypePath() == kPortalScroll;
        if (socketsFrame_ != nullptr)
        {
            socketsFrame_->SocketGemRequested.Subscribe(this, &ItemIcon::OnFrameSocketGem);
            socketsFrame_->UnsocketGemRequested.Subscribe(this, &ItemIcon::OnFrameUnsocketGem);
            socketsFrame_->SocketOfferGemRequested.Subscribe(this, &ItemIcon::OnFrameSocketOfferGem);
        }
        if (session != nullptr)
        {
            session->GemReadyToLevel.Subscribe(this, &ItemIcon::OnGemReady);
            subscribed_ = true;
        }
        if (const auto* base = item_->GetComponent<Items::Base>())
            artSize_ = {static_cast<float>(base->GetType().width), static_cast<float>(base->GetType().height)};
    }

    ItemIcon::~ItemIcon()
    {
        // The session is touched only if the constructor got as far as subscribing, and it must
        // then still exist. Without this step the event would call into a destroyed icon.
        if (subscribed_)
            session_->GemReadyToLevel.Unsubscribe(this, &ItemIcon::OnGemReady);
        // The gem tooltips are notes of the group: they go before it.
        if (socketsFrame_ != nullptr)
            socketsFrame_->Release();
    }

    void ItemIcon::SetGemReady(bool ready)
    {
        gemReady_ = ready;
        if (gemNote_ != nullptr)
            gemNote_->SetVisible(ready);
    }

    void ItemIcon::OnGemReady(const Items::Item& item, std::uint32_t, std::uint32_t)
    {
        // The session reports any gem, so the address picks out the one that this icon shows. A
        // gem socketed in this item is a different object and does not match.
        if (&item == item_ && item_->GetComponent<Items::SkillGem>() != nullptr)
            SetGemReady(true);
    }

    std::pair<std::int32_t, std::int32_t> ItemIcon::GetItemSize() const
    {
        const auto* base = item_ != nullptr ? item_->GetComponent<Items::Base>() : nullptr;
        return base != nullptr ? std::pair{base->GetType().width, base->GetType().height} : std::pair{0, 0};
    }

    void ItemIcon::SetCellSize(float cellSize)
    {
        const auto [w, h] = GetItemSize();
        SetCellSize(cellSize, {static_cast<float>(w) * cellSize, static_cast<float>(h) * cellSize});
    }

    // The control may be larger than the item, as in a slot of fixed size. The art keeps its size
    // in cells and Draw centres it: art 50 wide in a control 70 wide starts at 10.
    void ItemIcon::SetCellSize(float cellSize, FloatSize controlSize)
    {
        const auto [w, h] = GetItemSize();
        artSize_ = {static_cast<float>(w) * cellSize, static_cast<float>(h) * cellSize};
        SetSizeXY(controlSize.width, controlSize.height);
        if (socketsFrame_ != nullptr)
            socketsFrame_->SetCellSize(cellSize);
    }

    std::wstring ItemIcon::GetTooltipText() const { return tooltip_ != nullptr ? tooltip_->GetText() : std::wstring(); }

    void ItemIcon::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (item_ == nullptr)
            return;
        // Checked on every update, since the item's flags and the seen mark can change while the
        // icon exists. Any one of the three reasons is enough to grey the icon out.
        const bool dimmed = item_->flags != 0 || !seen_ || portalBlocked_;
        SetOpacity(dimmed ? kDimmedOpacity : 1.0f);
        SetSaturation(dimmed ? 0.0f : 1.0f);
        if (!dimmed)
            SetBrightness(1.0f);
        if (showsItemLevel_ && itemLevelLabel_ != nullptr)
            itemLevelLabel_->SetVisible(InGame::IsActionKeyHeld(InGame::kActionHighlight));
    }

    void ItemIcon::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        const FloatSize size = GetSize();
        DrawItemArt(context, art_, {(size.width - artSize_.width) * 0.5f, (size.height - artSize_.height) * 0.5f}, artSize_, mirrored_);
        if (gemReady_ && gemPlus_)
        {
            // The plus sits in the top right corner of the control, not of the art, which may be
            // smaller.
            const FloatSize plus{static_cast<float>(gemPlus_->width), static_cast<float>(gemPlus_->height)};
            DrawImageRegion({}, gemPlus_, {}, context, {size.width - plus.width, 0.0f}, plus, 0.0f, false, false);
        }
    }

    void ItemIcon::DrawItemArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint position, FloatSize size, bool mirrored)
    {
        DrawImageRegion({}, art, {}, context, position, size, 0.0f, mirrored, false);
    }

    void ItemIcon::OnMouseEnter(MouseEventArgs& args)
    {
        Frame::OnMouseEnter(args);
        // Comparisons are built anew on each entry, so they follow the equipment as it is now.
        RefreshComparisons();
        if (socketsFrame_ != nullptr && socketsFrame_->IsInteractive())
        {
            socketsFrame_->SetVisible(true);
            // The frame must be given the pointer at once, or no socket would match until the
            // mouse next moved.
            socketsFrame_->RefreshHover(socketsFrame_->ScreenToLocal({args.screenX, args.screenY}));
        }
    }

    void ItemIcon::OnMouseLeave(MouseEventArgs& args)
    {
        // The root's hover pointer is cleared only if it still names this icon; by now it may
        // already name another.
        if (UIRoot* root = GetUIRoot(); root != nullptr && root->hovered == this)
            root->hovered = nullptr;
        NotifyAttachedControls(false);
        Frame::OnMouseLeave(args);
        // The sockets stay when they were asked for through ShowSockets or while Alt is held, so
        // leaving the icon does not undo that display.
        if (socketsFrame_ != nullptr && socketsFrame_->IsInteractive() && !socketsRequested_ && !UIRoot::IsAltDown())
            socketsFrame_->SetVisible(false);
    }

    void ItemIcon::OnMouseMove(MouseEventArgs& args)
    {
        Frame::OnMouseMove(args);
        if (socketsFrame_ != nullptr && socketsFrame_->IsVisible())
            socketsFrame_->RefreshHover(socketsFrame_->ScreenToLocal({args.screenX, args.screenY}));
    }

    void ItemIcon::OnMouseUp(MouseEventArgs& args)
    {
        // A click on a socket comes first: the grid listening to this icon's release then sees it
        // handled and neither picks the item up nor drops the held gem onto the item.
        if (socketsFrame_ != nullptr && socketsFrame_->IsVisible() && !args.handled &&
            socketsFrame_->Click(socketsFrame_->ScreenToLocal({args.screenX, args.screenY}), args.button))
            args.handled = true;
        // The root is looked up after the socket click, since a handler of the gem request may
        // have taken the icon out of the tree.
        if (GetUIRoot() != nullptr)
            Frame::OnMouseUp(args);
    }

    void ItemIcon::ShowSockets(bool show, std::int32_t filter)
    {
        // Stores the caller's wish before the pointer test below can change it, so that
        // OnMouseLeave knows whether to hide the frame.
        socketsRequested_ = show;
        if (socketsFrame_ == nullptr)
            return;
        if (IsShown() && socketsFrame_->IsInteractive())
            if (UIRoot* root = GetUIRoot())
            {
                const FloatRect r = GetScreenRect();
                const float mx = static_cast<float>(root->mouseX), my = static_cast<float>(root->mouseY);
                // A pointer over the icon keeps the sockets shown even when the caller turns them
                // off. The right and bottom edges are excluded, so touching icons never both claim
                // the pointer.
                if (mx >= r.left && my >= r.top && mx < r.right && my < r.bottom)
                    show = true;
            }
        socketsFrame_->SetVisible(show);
        // A filter of 4 or more dims nothing, and white sockets are never dimmed. With filter 1,
        // sockets of colour 1 and 4 stay bright while 2 and 3 are dimmed. Hiding the sockets
        // clears the dimming.
        for (SocketPicture* socket : socketsFrame_->GetSockets())
            socket->SetDimmed(show && !(filter > kWhite || socket->GetColour() == kWhite || filter == kWhite || filter == socket->GetColour()));
    }

    void ItemIcon::RefreshComparisons()
    {
        if (!hasPopup_ || group_ == nullptr || inventory_->IsEquipment())
            return;
        // The old comparisons go before the early returns below, so a visible gem tooltip or
        // corner note is left without any beside it.
        group_->ClearComparisons();
        for (Element* note : group_->GetNotes())
            if (note->IsVisible())
                return;
        if (group_->GetCornerNote() != nullptr && group_->GetCornerNote()->IsVisible())
            return;
        // Holds back the layout while several tooltips are added. No return may be placed between
        // here and ResumeLayout, or the group would stay suspended.
        group_->SuspendLayout();
        if (GetParent() != nullptr)
        {
            const float centre = GetScreenRect().left + GetScreenRect().Width() * 0.5f;
            // Comparisons open towards the wider side of the screen: on a width of 1920, an icon
            // centred at 400 lies left of 960 and gets them on its right.
            const bool right = centre < static_cast<float>(Renderer2D::Get().backBufferWidth) * 0.5f;
            if (right != group_->GetComparisonsRight())
                group_->SetComparisonsRight(right);
        }
        if (compare_ && session_ != nullptr && item_ != nullptr)
            for (const auto& entry : session_->GetOwnInventories().GetEntries())
            {
                const auto inventory = session_->GetOwnInventories().GetInventory(entry.id);
                if (!inventory || !inventory->IsEquipment())
                    continue;
                for (const auto& [key, placed] : inventory->GetItems())
                    if (placed && placed->item && placed->item.get() != item_ && AreComparable(*item_, *placed->item))
                        group_->AddComparison(new ItemTooltip(session_, *placed->item, nullptr, 0));
            }
        group_->ResumeLayout();
        group_->RequestLayout();
    }

    bool ItemIcon::PlaceAttachedControl(Element* control, std::size_t slot)
    {
        // Places only the popup group; false leaves the other attached controls, such as the item
        // level label, to the caller.
        if (slot != kPopupSlot || control != group_ || group_ == nullptr || tooltip_ == nullptr)
            return false;
        // Comparisons may have just changed the group, so its layout must be up to date before the
        // rectangles are read.
        group_->UpdatePendingLayout();
        const FloatRect i = GetScreenRect(), t = tooltip_->GetScreenRect(), g = group_->GetScreenRect();
        const float gw = g.Width(), gh = g.Height();
        // Centres the main tooltip over the icon rather than the whole group, which may have
        // comparisons at one side. If the tooltip's centre lies 300 into the group and the icon's
        // centre is at 700, the group starts at 400.
        float x = (i.left + i.right) * 0.5f - ((t.left + t.right) * 0.5f - g.left);
        // Puts the tooltip's bottom edge on the icon's top. With the icon at 500, a group 300 high
        // and a tooltip ending 20 above the group's bottom, y is 220 and the tooltip ends at 500.
        float y = i.top - gh + (g.bottom - t.bottom);
        if (x < 0.0f)
            x = 0.0f;
        // With no room above, the group moves beside the icon so as not to cover it: to the left
        // if it fits there, otherwise to the right.
        if (y < 0.0f)
        {
            y = 0.0f;
            x = i.left - gw > 0.0f ? i.left - gw : i.right;
        }
        const Renderer2D& renderer = Renderer2D::Get();
        const float screenW = static_cast<float>(renderer.backBufferWidth), screenH = static_cast<float>(renderer.backBufferHeight);
        // The right and bottom limits come last, because the move to the icon's right can push the
        // group off the screen.
        if (x + gw > screenW)
            x = screenW - gw;
        if (y + gh > screenH)
            y = screenH - gh;
        group_->SetScreenPosition({x, y});
        return true;
    }

    // Returns null when the inventory has no item with this id, so callers must check the result.
    // The item class chooses between the flask icon and the plain one.
    ItemIcon* CreateItemIcon(Sessions::InstanceSession* session, std::uint32_t itemId, bool hasPopup, bool tooltipVariant, bool showsItemLevel,
                             bool withSocketsFrame, Items::Inventory& inventory)
    {
        const Items::Item* item = inventory.GetItem(itemId);
        if (item == nullptr)
            return nullptr;
        if (IsFlaskClass(ItemClass(*item)))
            return new FlaskIcon(session, itemId, hasPopup, tooltipVariant, showsItemLevel, withSocketsFrame, inventory);
        return new ItemIcon(session, itemId, hasPopup, tooltipVariant, showsItemLevel, withSocketsFrame, inventory);
    }
}

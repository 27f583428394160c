/*
 * Shows one inventory as a grid of item icons and turns mouse gestures on it into item operations.
 * The inventory's add events fill a queue that Update empties into icons while the grid is shown;
 * removals take the item out of the queue or drop its icon. Update also aims at the cell under the
 * mouse, and the resulting target cell, drop target and drop state are shared by the drop handler,
 * which aims once more at the release, and by the drawing. The methods that aim and draw read the
 * cursor pointer that FindCursor last stored, so it must be refreshed before them. Every live grid
 * is also in a common list, through which the free functions at the end reach all icons.
 */
#include "ui/ingame/items/inventory_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "client_world/client_world.h"
#include "data/base_item_types.h"
#include "game/client/render_item.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "items/base.h"
#include "items/inventory_set.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "platform/window/clipboard.h"
#include "session/instance_session.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/ui_root.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/items/item_panel_host.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/item_tooltip.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        using InGame::CursorItemFrame;
        using InGame::PlayHudSound;
        constexpr std::int32_t kLeftButton = 1, kRightButton = 2;
        // This is the ASCII code of C, which with Control makes the usual copy shortcut.
        constexpr std::int32_t kCopyKey = 0x43;
        constexpr std::int32_t kWeaponSlotType = 2, kOffHandSlotType = 3;
        constexpr std::int32_t kUnarmedWeaponClass = 9;
        constexpr std::int32_t kGridStrength = 584, kGridDexterity = 590, kGridIntelligence = 587;
        const std::wstring kGlowPrefix = L"Art/2DArt/UIImages/Borders/InventoryGlow";

        // Every grid alive, in the order made.
        std::vector<InventoryGrid*>& Grids()
        {
            // Built on first use, so it does not depend on the order in which static objects are
            // initialised. The pointers are not owned: the constructor adds a grid and the
            // destructor takes it out.
            static std::vector<InventoryGrid*> grids;
            return grids;
        }

        // One border shared by all grids. DrawOverlay sets all eight images before each use, so
        // nothing may rely on what an earlier draw left in it.
        Controls::BorderDefinition& GlowBorder()
        {
            static Controls::BorderDefinition border;
            return border;
        }

        // Never less than one cell each way, so that the placement arithmetic and the loops over
        // covered cells have something to work on.
        std::pair<std::int32_t, std::int32_t> SizeOf(const Items::Item* item)
        {
            const auto* base = item != nullptr ? item->GetComponent<Items::Base>() : nullptr;
            return base != nullptr ? std::pair{std::max(1, base->GetType().width), std::max(1, base->GetType().height)} : std::pair{1, 1};
        }

        // Gives -1 when the item has no Base or its type has no table row, so such an item matches
        // no real class.
        std::int32_t ItemClassOf(const Items::Item& item)
        {
            const auto* base = item.GetComponent<Items::Base>();
            const auto* row = base != nullptr ? base->GetType().baseItemType.Get<Data::BaseItemTypes_Row>() : nullptr;
            return row != nullptr ? row->ItemClass() : -1;
        }

        // The values come out as strength, dexterity, intelligence, the order in which
        // requirements are indexed below. Everything is zeroed first, but the lookup pointer is
        // written only when the player has stats, so callers start it at null and test it.
        void ReadAttributes(const Game::GameObject* player, std::uint32_t (&values)[3], std::uint32_t& level, const Stats::StatLookup** lookup)
        {
            values[0] = values[1] = values[2] = 0;
            level = 0;
            if (player == nullptr)
                return;
            if (const auto* component = player->GetComponent<Game::Components::Player>("Player"))
                level = component->GetLevel();
            if (const auto* stats = player->GetComponent<Game::Components::Stats>("Stats"))
            {
                const int order[3] = {kGridStrength, kGridDexterity, kGridIntelligence};
                // Negative stats become 0 before the unsigned cast, which would otherwise wrap
                // them to huge values.
                for (int i = 0; i < 3; ++i)
                    values[i] = static_cast<std::uint32_t>(std::max(0, stats->GetLookup().GetStatValue(order[i])));
                if (lookup != nullptr)
                    *lookup = &stats->GetLookup();
            }
        }

        // Whether the gem on the cursor (if any) is a skill gem, and its socket colour (5 none).
        std::int32_t CursorGemFilter(const CursorItemFrame* cursor)
        {
            const Items::Item* held = cursor != nullptr ? cursor->GetItem() : nullptr;
            const auto* gem = held != nullptr ? held->GetComponent<Items::SkillGem>() : nullptr;
            return gem != nullptr ? gem->GetType().socketColour : 5;
        }

        Game::GameObject* LocalPlayerOf(Sessions::InstanceSession* session) { return session != nullptr ? session->GetWorld().GetLocalPlayer() : nullptr; }
    }

    // Adding or removing an item of these classes makes the tooltips that show costs refresh in
    // all grids.
    bool IsItemOfClass4Or31(const Items::Item& item)
    {
        const std::int32_t itemClass = ItemClassOf(item);
        return itemClass == 4 || itemClass == 31;
    }

    // The inventory may not exist yet; the grid then has size 0 and Update takes the inventory up
    // once it arrives.
    InventoryGrid::InventoryGrid(Sessions::InstanceSession* session, bool ownSet, std::uint32_t inventoryId, bool tooltipVariant, bool showsItemLevel,
                                 Element* linked, bool withSockets)
        : ownSet_(ownSet), inventoryId_(inventoryId), session_(session), tooltipVariant_(tooltipVariant), showsItemLevel_(showsItemLevel),
          withSockets_(withSockets), linked_(linked)
    {
        SetPropagateProperties(false);
        mouseEnabled = true;
        SetGlowBorder(kGlowPrefix, kGlowOffset);
        square_ = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/InventorySquare");
        if (session != nullptr)
            inventory_ = (ownSet ? session->GetOwnInventories() : session->GetOtherInventories()).GetInventory(inventoryId);
        // The inventory keeps a pointer to this grid from here on, which the destructor has to
        // withdraw.
        if (inventory_)
            inventory_->AddListener(this);
        SetCellSize(kDefaultCellSize);
        // Only queues the items already in the inventory; their icons are made by the first Update
        // with the grid shown.
        RebuildIcons();
        Grids().push_back(this);
    }

    void InventoryGrid::SetGlowBorder(const std::wstring& prefix, float offset)
    {
        ImageLibrary& images = ImageLibrary::Get();
        // DrawOverlay picks the images by index, so this order and the assignments there must
        // change together.
        const wchar_t* glowNames[8] = {L"TopLeft", L"Top", L"TopRight", L"Left", L"Right", L"BottomLeft", L"Bottom", L"BottomRight"};
        for (std::size_t i = 0; i < glow_.size(); ++i)
            glow_[i] = images.Find(prefix + glowNames[i]);
        glowOffset_ = offset;
    }

    // The key event, the inventory and the grid list each hold a plain pointer to this grid, so it
    // is withdrawn from all three before it goes.
    InventoryGrid::~InventoryGrid()
    {
        SubscribeKeys(keyRoot_, false);
        if (inventory_)
            inventory_->RemoveListener(this);
        std::erase(Grids(), this);
    }

    void InventoryGrid::OnUIRootChanged(UIRoot* newRoot, UIRoot* oldRoot)
    {
        Frame::OnUIRootChanged(newRoot, oldRoot);
        // Leaves the root actually subscribed to, as recorded in keyRoot_, rather than the one the
        // caller names as old. Doing so before subscribing means a call with the same root still
        // ends with one subscription.
        SubscribeKeys(keyRoot_, false);
        SubscribeKeys(newRoot, true);
    }

    void InventoryGrid::SubscribeKeys(UIRoot* root, bool subscribe)
    {
        if (root == nullptr)
            return;
        if (subscribe)
        {
            root->unhandledInput.keyDown.Subscribe(this, &InventoryGrid::OnUnhandledKeyDown);
            keyRoot_ = root;
        }
        else
        {
            root->unhandledInput.keyDown.Unsubscribe(this, &InventoryGrid::OnUnhandledKeyDown);
            // Forgotten only if it is the recorded root, so that a later call cannot unsubscribe
            // from it again.
            if (keyRoot_ == root)
                keyRoot_ = nullptr;
        }
    }

    // Asks for the active cursor afresh and stores it for UpdateTargetCell, UpdateDropState,
    // TintOf and DrawPlacement, which read the member directly. May be null.
    CursorItemFrame* InventoryGrid::FindCursor()
    {
        // The cursor frame of another (older) UI is never kept: it may have gone with it.
        cursor_ = CursorItemFrame::GetActive();
        return cursor_;
    }

    // ---- icons follow the inventory

    void InventoryGrid::RebuildIcons()
    {
        // The pointers to single icons are cleared before the icons are removed, so none is left
        // naming a removed control. Children without the icon tag stay.
        dropTarget_ = nullptr;
        hoveredIcon_ = nullptr;
        pressedIcon_ = nullptr;
        dropState_ = kNoDrop;
        children.RemoveWithTag(kItemViewTag);
        iconsByKey_.clear();
        keysByItem_.clear();
        pending_.clear();
        if (!inventory_)
            return;
        for (const auto& [key, placed] : inventory_->GetItems())
            if (placed && placed->item)
                pending_.push_back({placed->item.get(), key});
    }

    void InventoryGrid::OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle)
    {
        // The key is looked up by the item's top left cell; a negative position gives key 0
        // without asking the inventory, since the cast would make it a huge cell number.
        const std::uint32_t key = rectangle.left < 0 || rectangle.top < 0
                                      ? 0
                                      : inventory.GetItemIdAt(static_cast<std::uint32_t>(rectangle.left), static_cast<std::uint32_t>(rectangle.top));
        // Queued instead of built at once, so a hidden grid makes no icons and a removal before
        // the next Update just drops the entry.
        pending_.push_back({item, key});
        OnInventoryItemAdded(item);
        if (item == nullptr)
            return;
        if (const auto* render = item->GetComponent<Items::RenderItem>(); render != nullptr && render->GetDropSound())
            PlayHudSound(render->GetDropSound()->Path());
        if (IsItemOfClass4Or31(*item))
            RefreshAllGridTooltips();
    }

    void InventoryGrid::OnItemRemoved(Items::Inventory&, Items::Item* item)
    {
        OnInventoryItemRemoved(item);
        // An item removed before its icon was made exists only in the queue. Leaving the entry
        // there would have Update make an icon from a stale key.
        const auto queued = std::find_if(pending_.begin(), pending_.end(), [item](const Pending& p) { return p.item == item; });
        if (queued != pending_.end())
        {
            pending_.erase(queued);
            return;
        }
        // Looked up by item pointer, since the event does not bring the key. The item must still
        // be alive here, as its class is read below.
        const auto found = keysByItem_.find(item);
        if (found == keysByItem_.end())
            return;
        RemoveItemIcon(found->second);
        if (item != nullptr && IsItemOfClass4Or31(*item))
            RefreshAllGridTooltips();
    }

    ItemIcon* InventoryGrid::FindIcon(std::uint32_t key) const
    {
        const auto found = iconsByKey_.find(key);
        return found != iconsByKey_.end() ? found->second : nullptr;
    }

    void InventoryGrid::AddItemIcon(std::uint32_t key)
    {
        // A key that already has an icon is skipped, so an item queued twice does not get two.
        if (!inventory_ || iconsByKey_.contains(key))
            return;
        ItemIcon* icon = CreateItemIcon(session_, key, true, tooltipVariant_, showsItemLevel_, withSockets_, *inventory_);
        if (icon == nullptr)
            return;
        // The tag is the promise that a child is an ItemIcon: DrawTints and the free functions at
        // the end cast on the strength of it. It must not be given to other children.
        icon->tag = kItemViewTag;
        PlaceIcon(*icon);
        iconsByKey_[key] = icon;
        keysByItem_[icon->GetItem()] = key;
        icon->MouseEnter.Subscribe(this, &InventoryGrid::OnIconEnter);
        icon->MouseLeave.Subscribe(this, &InventoryGrid::OnIconLeave);
        icon->MouseDown.Subscribe(this, &InventoryGrid::OnIconMouseDown);
        icon->MouseUp.Subscribe(this, &InventoryGrid::OnIconMouseUp);
        icon->MouseEnter.Subscribe(this, &InventoryGrid::OnIconGridEnter);
        icon->MouseLeave.Subscribe(this, &InventoryGrid::OnIconGridLeave);
        icon->MouseMove.Subscribe(this, &InventoryGrid::OnIconMove);
        icon->MouseUp.Subscribe(this, &InventoryGrid::OnIconDrop);
        // The icon reports its own item and socket, and the grid turns that into a request. The
        // lambdas hold this grid, which therefore has to outlive the icon's events.
        icon->SocketGemRequested.SubscribeFunctor([this](std::uint32_t item, std::uint32_t socket) { SocketCursorGem(item, socket); });
        icon->UnsocketGemRequested.SubscribeFunctor([this](std::uint32_t item, std::uint32_t socket) { UnsocketGem(item, socket); });
        icon->SocketOfferGemRequested.SubscribeFunctor(
            [this](std::uint32_t item, std::uint32_t socket, std::uint32_t gem, std::int32_t offer) { SocketCursorOfferGem(item, socket, gem, offer); });
        children.Append(icon);
        // RefreshSocketDisplay reaches only the icons that exist when it runs, so a new one takes
        // on the current state here.
        if ((GetInGameSettingsMask() & socketMask_) != 0)
            icon->ShowSockets(true, CursorGemFilter(FindCursor()));
        // An icon made under a resting pointer is hovered at once.
        UIRoot* root = GetUIRoot();
        if (immediateHover_ && root != nullptr && icon->IsShown())
        {
            const FloatRect r = icon->GetScreenRect();
            const float mx = static_cast<float>(root->mouseX), my = static_cast<float>(root->mouseY);
            // The rectangle alone is not enough: FindControlAt must also name this icon, or one
            // lying under another control would be hovered. The right and bottom edges are
            // outside.
            if (mx >= r.left && my >= r.top && mx < r.right && my < r.bottom && root->GetRootControl().FindControlAt({mx, my}) == icon)
            {
                hoveredIcon_ = icon;
                MouseEventArgs args;
                args.screenX = mx;
                args.screenY = my;
                // The enter event is raised by hand, so the root is told as well; otherwise it and
                // the grid would disagree on what is hovered.
                root->hovered = icon;
                icon->OnMouseEnter(args);
            }
        }
    }

    // Single position inventories give the icon the whole slot; others put it at its top left
    // cell, so column 3 with cells of 40 gives x = 120. An item not found in the inventory goes to
    // 0, 0.
    void InventoryGrid::PlaceIcon(ItemIcon& icon)
    {
        if (inventory_ && inventory_->IsSinglePosition())
        {
            icon.SetCellSize(cellSize_, GetSize());
            if (icon.GetPosition().x != 0.0f || icon.GetPosition().y != 0.0f)
                icon.SetPosition(icon.anchorMode == kAnchorNone ? 0.0f : icon.GetPosition().x, 0.0f);
            return;
        }
        icon.SetCellSize(cellSize_);
        float x = 0.0f, y = 0.0f;
        if (inventory_)
            for (const auto& [key, placed] : inventory_->GetItems())
                if (placed && placed->item.get() == icon.GetItem())
                {
                    x = cellSize_ * static_cast<float>(placed->rectangle.left);
                    y = cellSize_ * static_cast<float>(placed->rectangle.top);
                    break;
                }
        // An anchored icon keeps its x, which the anchor determines; only its y follows the cell.
        // The position is then set only if it differs.
        const float newX = icon.anchorMode == kAnchorNone ? x : icon.GetPosition().x;
        if (icon.GetPosition().x != newX || icon.GetPosition().y != y)
            icon.SetPosition(newX, y);
    }

    // Drops every reference to the icon before the icon itself: press, target, hover, both maps
    // and the root's. The removal from the children comes last because the item pointer is still
    // read from the icon before that.
    void InventoryGrid::RemoveItemIcon(std::uint32_t key)
    {
        ItemIcon* icon = FindIcon(key);
        if (icon == nullptr)
            return;
        if (pressedIcon_ == icon)
            ResetPress();
        if (dropTarget_ == icon)
            dropTarget_ = nullptr;
        if (hoveredIcon_ == icon)
            hoveredIcon_ = nullptr;
        iconsByKey_.erase(key);
        keysByItem_.erase(icon->GetItem());
        if (UIRoot* root = GetUIRoot())
            root->ForgetControl(icon);
        children.Remove(icon);
    }

    void InventoryGrid::SetCellSize(float size)
    {
        // Kept even without an inventory, so Update can use it when the inventory arrives.
        cellSize_ = size;
        if (inventory_)
            SetSizeXY(static_cast<float>(inventory_->GetWidth()) * size, static_cast<float>(inventory_->GetHeight()) * size);
        else
            SetSizeXY(0.0f, 0.0f);
        // Icon sizes and positions are derived from the cell size, so each existing icon is placed
        // again.
        for (const auto& [key, icon] : iconsByKey_)
            PlaceIcon(*icon);
    }

    void InventoryGrid::SetBorderImages(const std::wstring& prefix)
    {
        const std::wstring stem = L"Art/2DArt/UIImages/Borders/" + prefix + L"_InventoryBorder";
        ImageLibrary& images = ImageLibrary::Get();
        // The order is left, right, top, bottom.
        borders_ = {images.Find(stem + L"Left"), images.Find(stem + L"Right"), images.Find(stem + L"Top"), images.Find(stem + L"Bottom")};
    }

    // ---- mouse rules

    void InventoryGrid::ResetPress()
    {
        // Leaves dragPickedUp_ alone on purpose: HandleMove resets the press before it sets that
        // flag, and the release still needs to see it.
        pressedIcon_ = nullptr;
        pressPoint_ = {};
    }

    void InventoryGrid::OnIconMouseDown(Element* element, MouseEventArgs* args)
    {
        auto* icon = static_cast<ItemIcon*>(element);
        CursorItemFrame* cursor = FindCursor();
        // A press counts only with an empty cursor. With something on it the event stays
        // unhandled, because the release is then a drop.
        if (args->handled || (cursor != nullptr && cursor->GetKind() != CursorItemFrame::kNothing))
            return;
        args->handled = true;
        // Other buttons are marked as handled too, but only the left one can start a drag.
        if (args->button != kLeftButton)
            return;
        pressedIcon_ = icon;
        pressPoint_ = {args->screenX, args->screenY};
        dragPickedUp_ = false;
        // With the capture the icon goes on receiving the mouse after the pointer has left it, so
        // the drag distance and the release are still seen.
        if (UIRoot* root = GetUIRoot())
            root->SetMouseCapture(icon);
    }

    void InventoryGrid::HandleMove(MouseEventArgs& args)
    {
        if (pressedIcon_ != nullptr)
        {
            // Half a cell on the screen, whatever the scale the grid is shown at.
            const float threshold = 0.5f * cellSize_ * GetScale().y;
            // With cells of 40 units at a scale of 1.5 the pointer has to travel more than 30
            // pixels; a shorter move remains a click.
            if (std::hypot(args.screenX - pressPoint_.x, args.screenY - pressPoint_.y) > threshold)
            {
                // Copied first, because ResetPress clears the member and the icon is still needed
                // for the capture and the request.
                ItemIcon* icon = pressedIcon_;
                ResetPress();
                if (UIRoot* root = GetUIRoot(); root != nullptr && root->GetCapturedControl() == icon)
                    root->ReleaseMouseCapture();
                // An item with any flag set is not picked up, the same condition a click applies.
                if (inventory_ && icon->GetItemId() != 0 && icon->GetItem() != nullptr && icon->GetItem()->flags == 0)
                {
                    dragPickedUp_ = true;
                    PickUpItem(icon->GetItemId());
                }
            }
        }
        args.handled = true;
    }

    void InventoryGrid::OnIconMouseUp(Element* element, MouseEventArgs* args)
    {
        auto* icon = static_cast<ItemIcon*>(element);
        if (args->button == kLeftButton)
            if (UIRoot* root = GetUIRoot(); root != nullptr && root->GetCapturedControl() == icon)
                root->ReleaseMouseCapture();
        // The press ends with the release of any button, before the checks that may return early.
        ResetPress();
        CursorItemFrame* cursor = FindCursor();
        // With something on the cursor the event is left unhandled, so that HandleDrop, which
        // skips handled events, can treat the release as a drop.
        if (args->handled || (cursor != nullptr && cursor->GetKind() != CursorItemFrame::kNothing))
            return;
        args->handled = true;
        // The release that ends a drag which already asked for the item: the server has not put
        // it on the cursor yet, and a second request would ask for it twice.
        if (args->button == kLeftButton && std::exchange(dragPickedUp_, false))
            return;
        Items::Item* item = icon->GetItem();
        if (item == nullptr || item->flags != 0)
            return;
        if (args->button == kLeftButton)
        {
            // Tested in the order Shift, Alt, Control. Alt together with Control therefore arrives
            // at the Alt handler, which links the item in chat when Control is down as well.
            if (UIRoot::IsShiftDown())
                OnItemShiftClick(*icon);
            else if (UIRoot::IsAltDown())
                OnItemAltClick(*icon);
            else if (UIRoot::IsControlDown())
                OnItemCtrlClick(*icon);
            else
                PickUpItem(icon->GetItemId());
        }
        else if (args->button == kRightButton)
        {
            if (item->GetComponent<Items::Usable>() == nullptr)
                return;
            // Usable items split in two: an appliable one needs a target and goes onto the cursor
            // selection by BeginApplyItem, any other is used at once.
            const auto* usable = item->GetType().FindComponentType("Usable");
            const bool appliable = usable != nullptr && static_cast<const Items::UsableType*>(usable)->appliable;
            if (!appliable)
                UseItem(icon->GetItemId());
            else
                BeginApplyItem(icon->GetItemId());
        }
    }

    // Carries out what the cursor's kind and the drop state call for, then clears the aim and any
    // local cursor state. Runs only for an unhandled left release with something on the cursor.
    void InventoryGrid::HandleDrop(MouseEventArgs& args)
    {
        CursorItemFrame* cursor = FindCursor();
        // Clears the drag flag on a release that OnIconMouseUp did not consume, so it cannot
        // swallow the next click.
        if (args.button == kLeftButton && !args.handled)
            dragPickedUp_ = false;
        if (args.handled || args.button != kLeftButton || cursor == nullptr || cursor->GetKind() == CursorItemFrame::kNothing)
            return;
        args.handled = true;
        if (!inventory_)
            return;
        // The release acts on the cell under the pointer at the release: a move and a release that
        // arrive within one frame would otherwise use the cell the last frame's update found.
        AimAt({args.screenX, args.screenY});
        const std::int32_t kind = cursor->GetKind();
        if (kind == CursorItemFrame::kReclaim)
        {
            // Uses the cell under the pointer, not the target cell, which is shifted by the held
            // item's size. A negative cell gives key 0.
            const std::uint32_t key =
                mouseCellX_ < 0 || mouseCellY_ < 0
                    ? 0
                    : inventory_->GetItemIdAt(static_cast<std::uint32_t>(mouseCellX_), static_cast<std::uint32_t>(mouseCellY_));
            if (const Items::Item* item = inventory_->GetItem(key))
            {
                // Answered locally with a notice; a request goes to the session only for an item
                // that has such effects.
                if (!Items::HasCosmeticEffects(*item))
                    {
                    if (InGame::ItemPanelHost* ui = InGame::ItemPanelHost::GetActive())
                        ui->PrintNotice(L"Item doesn't have any cosmetic effects to reclaim.");
                }
                else if (session_ != nullptr)
                    session_->SendReclaimCosmeticEffects(inventoryId_, key);
            }
        }
        else
            switch (dropState_)
            {
            case kDropPlace:
                // An item held from an offer is named by its id and offer index; otherwise the
                // target cell is enough.
                if (cursor->HoldsOfferItem())
                    PlaceCursorOfferItem(targetX_, targetY_, cursor->GetItemId(), cursor->GetOfferIndex());
                else
                    PlaceCursorItem(targetX_, targetY_);
                break;
            case kDropSwap: SwapCursorItem(targetX_, targetY_); break;
            case kDropMerge:
                // The target is null when the covered stack lies in another inventory of the set,
                // and then nothing is merged.
                if (dropTarget_ != nullptr)
                    MergeCursorStack(dropTarget_->GetItemId());
                break;
            case kDropApply:
            {
                // Applies to the item under the pointer itself. The drop target is found from the
                // held item's whole rectangle and may be null or a different one.
                const std::uint32_t target =
                    mouseCellX_ < 0 || mouseCellY_ < 0
                        ? 0
                        : inventory_->GetItemIdAt(static_cast<std::uint32_t>(mouseCellX_), static_cast<std::uint32_t>(mouseCellY_));
                // Keys are compared together with the inventory id, since the same key in another
                // inventory is another item. An item is never applied to itself.
                const bool sameItem = cursor->GetInventoryId() == inventoryId_ && cursor->GetItemId() == target;
                if (target != 0 && cursor->GetInventoryId() != 0 && !sameItem)
                    ApplyCursorItem(cursor->GetInventoryId(), cursor->GetItemId(), target);
                break;
            }
            default: break;
            }
        // The aim belongs to the state before the operation; the next Update finds a new one.
        dropTarget_ = nullptr;
        dropState_ = kNoDrop;
        // The cursor may have gone with a window the operation closed.
        cursor = FindCursor();
        if (cursor == nullptr)
            return;
        // A selection, application or reclaim ends with this release whatever came of it. The
        // kServerCursor kind is left as it is.
        if (cursor->GetKind() != CursorItemFrame::kServerCursor)
            cursor->SetItem(0, CursorItemFrame::kNothing, true, 0, -1);
        const Items::Item* held = cursor->GetItem();
        // An item still held over an equipment slot of its type leads to a spoken line if an
        // attribute is too low. The index returned, 0 to 2 for strength, dexterity and
        // intelligence, picks the voice.
        if (inventory_->IsEquipment() && held != nullptr && CursorFitsSlot(*held, true))
        {
            static const wchar_t* const kVoices[3] = {L"LowSTR", L"LowDEX", L"LowINT"};
            const std::int32_t unmet = GetUnmetAttribute(*held, LocalPlayerOf(session_));
            InGame::ItemPanelHost* ui = InGame::ItemPanelHost::GetActive();
            if (unmet < kNoUnmetAttribute && ui != nullptr)
                ui->PlayVoiceEvent(kVoices[unmet]);
        }
    }

    void InventoryGrid::HandleEnter(MouseEventArgs& args)
    {
        FindCursor();
        mouseOver_ = true;
        args.handled = true;
    }

    void InventoryGrid::HandleLeave(MouseEventArgs& args)
    {
        // A leave whose point still lies within the grid, as when the pointer crosses onto an
        // icon, is ignored; otherwise hover and aim would drop out while the mouse is over the
        // grid.
        const FloatRect r = GetScreenRect();
        if (args.screenX >= r.left && args.screenY >= r.top && args.screenX < r.right && args.screenY < r.bottom)
            return;
        mouseOver_ = false;
        hoveredIcon_ = nullptr;
        dropTarget_ = nullptr;
        dropState_ = kNoDrop;
        args.handled = true;
    }

    // This and the next three overrides serve the bare cells: the base class handles the event
    // first, then the grid's own rule is applied.
    void InventoryGrid::OnMouseUp(MouseEventArgs& args)
    {
        Frame::OnMouseUp(args);
        HandleDrop(args);
    }

    void InventoryGrid::OnMouseMove(MouseEventArgs& args)
    {
        Frame::OnMouseMove(args);
        HandleMove(args);
    }

    void InventoryGrid::OnMouseEnter(MouseEventArgs& args)
    {
        Frame::OnMouseEnter(args);
        HandleEnter(args);
    }

    void InventoryGrid::OnMouseLeave(MouseEventArgs& args)
    {
        Frame::OnMouseLeave(args);
        HandleLeave(args);
    }

    void InventoryGrid::OnIconEnter(Element* element, MouseEventArgs*) { SetHoveredIcon(static_cast<ItemIcon*>(element)); }

    void InventoryGrid::OnIconLeave(Element*, MouseEventArgs*) { hoveredIcon_ = nullptr; }

    void InventoryGrid::SetHoveredIcon(ItemIcon* icon)
    {
        hoveredIcon_ = icon;
        OnIconHovered(icon);
    }

    void InventoryGrid::OnIconHovered(ItemIcon*) {}

    void InventoryGrid::OnItemAltClick(ItemIcon& icon) { LinkItemInChat(icon); }

    void InventoryGrid::LinkItemInChat(ItemIcon& icon)
    {
        InGame::ItemPanelHost* ui = InGame::ItemPanelHost::GetActive();
        // Reached from an Alt click, so Alt and Control are both needed for a link. Without an
        // active host nothing happens.
        if (UIRoot::IsControlDown() && ui != nullptr)
            ui->LinkItemInChat(ownSet_, inventoryId_, icon.GetItemId());
    }

    void InventoryGrid::OnUnhandledKeyDown(KeyEventArgs* args)
    {
        // Each grid with a root listens for this key, so only one with a hovered icon may answer.
        // Marking the event handled keeps the others from copying as well.
        if (args->handled || args->key != kCopyKey || !UIRoot::IsControlDown() || hoveredIcon_ == nullptr || !IsShown())
            return;
        args->handled = true;
        if (!Platform::GetClipboard().SetText(Utility::ToUtf16(hoveredIcon_->GetTooltipText())))
            LOG_WARN(L"The item's text could not be put on the clipboard");
    }

    // ---- per frame

    void InventoryGrid::Update(float totalTime, float elapsed)
    {
        // An inventory the server sends after the grid was made (the HUD's grids are made as the
        // session is bound) is taken up when it arrives.
        if (!inventory_ && session_ != nullptr)
            if ((inventory_ = (ownSet_ ? session_->GetOwnInventories() : session_->GetOtherInventories()).GetInventory(inventoryId_)))
            {
                // The same steps as in the constructor. The size has to be set again because it
                // was 0 without an inventory.
                inventory_->AddListener(this);
                SetCellSize(cellSize_);
                RebuildIcons();
            }
        if (IsShown())
            while (!pending_.empty())
            {
                // Copied and taken off before the icon is made, so the queue no longer holds the
                // entry while AddItemIcon raises events.
                const Pending next = pending_.front();
                pending_.pop_front();
                AddItemIcon(next.key);
            }
        // Worked out anew each frame, so the slot stops glowing as soon as the cursor is emptied
        // or the pointer enters the grid.
        slotFits_ = false;
        CursorItemFrame* cursor = FindCursor();
        UIRoot* root = GetUIRoot();
        if (root != nullptr && IsShown())
        {
            // AimAt stands first so that it runs on each shown frame, whatever the other
            // conditions are. The glow is for an equipment slot the pointer is not over, pointing
            // out where the held item could go.
            if (!AimAt({static_cast<float>(root->mouseX), static_cast<float>(root->mouseY)}) && inventory_ && inventory_->IsEquipment() &&
                cursor != nullptr && cursor->IsShown())
            {
                const std::int32_t kind = cursor->GetKind();
                const Items::Item* held = cursor->GetItem();
                // A local selection counts as held only for an inventory with more than one
                // position.
                const bool holds = kind == CursorItemFrame::kServerCursor || kind == CursorItemFrame::kApply ||
                                   (kind == CursorItemFrame::kLocalSelection && !inventory_->IsSinglePosition());
                if (holds && held != nullptr && CursorFitsSlot(*held, false))
                {
                    slotFits_ = true;
                    std::uint32_t attributes[3], level = 0;
                    const Stats::StatLookup* stats = nullptr;
                    ReadAttributes(LocalPlayerOf(session_), attributes, level, &stats);
                    // The slot glows either way; the colour tells whether the player meets the
                    // item's requirements. Without player stats it takes the unmet colour.
                    slotColour_ = stats != nullptr && Items::CanUseItem(*held, level, *stats) ? kSlotFitsColour : kSlotUnmetColour;
                }
            }
        }
        else
            mouseOver_ = false;
        Frame::Update(totalTime, elapsed);
    }

    // Starts from no target and no drop, since UpdateDropState returns early in several cases and
    // relies on that default. Returns whether the mouse is inside, with the right and bottom edges
    // outside.
    bool InventoryGrid::AimAt(FloatPoint mouse)
    {
        dropTarget_ = nullptr;
        dropState_ = kNoDrop;
        const FloatRect r = GetScreenRect();
        mouseOver_ = mouse.x >= r.left && mouse.y >= r.top && mouse.x < r.right && mouse.y < r.bottom;
        if (mouseOver_)
        {
            UpdateTargetCell(mouse);
            UpdateDropState();
        }
        return mouseOver_;
    }

    // An item fits the slot of its own type. A weapon also fits the off hand slot, and with
    // weaponsInBothHands the weapon slot too. An item without Mods fits nowhere.
    bool InventoryGrid::CursorFitsSlot(const Items::Item& held, bool weaponsInBothHands) const
    {
        const auto* mods = held.GetComponent<Items::Mods>();
        if (mods == nullptr || !inventory_)
            return false;
        const std::int32_t slotType = inventory_->GetType();
        if (mods->GetType().inventoryType == slotType)
            return true;
        if (held.GetComponent<Items::Weapon>() == nullptr)
            return false;
        return weaponsInBothHands ? slotType == kWeaponSlotType || slotType == kOffHandSlotType : slotType == kOffHandSlotType;
    }

    void InventoryGrid::UpdateTargetCell(FloatPoint mouse)
    {
        CursorItemFrame* cursor = cursor_;
        // Without a cursor or an inventory the cells keep their last values.
        if (cursor == nullptr || !inventory_)
            return;
        if (inventory_->IsSinglePosition())
        {
            // A slot with one position has a single cell, so the pointer's place within it does
            // not matter.
            targetX_ = targetY_ = mouseCellX_ = mouseCellY_ = 0;
            placementOrigin_ = {};
            return;
        }
        const FloatPoint local = ScreenToLocal(mouse);
        const auto [w, h] = cursor->GetItem() != nullptr ? SizeOf(cursor->GetItem()) : std::pair{1, 1};
        const float cx = local.x / cellSize_, cy = local.y / cellSize_;
        // Centres the item on the pointer and keeps it inside. Two cells wide at 4.3 gives 4.3 -
        // 0.5 = 3.8, so cell 3; at 11.8 in a grid of 12 it gives 11, which is pulled back to 10.
        // An item larger than the grid ends at 0.
        auto fit = [](float centred, std::int32_t size, std::int32_t limit) {
            auto cell = static_cast<std::int32_t>(centred - static_cast<float>(size - 1) * 0.5f);
            if (cell + size > limit)
                cell = limit - size;
            return std::max(cell, 0);
        };
        targetX_ = fit(cx, w, inventory_->GetWidth());
        targetY_ = fit(cy, h, inventory_->GetHeight());
        // The cell right under the pointer, without the centring shift; reclaiming and applying
        // use this one.
        mouseCellX_ = static_cast<std::int32_t>(cx);
        mouseCellY_ = static_cast<std::int32_t>(cy);
        const std::int32_t kind = cursor->GetKind();
        // The origin is in control units, cut to whole numbers, and is where DrawPlacement puts
        // its rectangle. It stays unchanged while nothing is placed.
        if (kind != CursorItemFrame::kNothing && kind != CursorItemFrame::kReclaim)
            placementOrigin_ = {std::max(0.0f, std::trunc(cellSize_ * static_cast<float>(targetX_))),
                                std::max(0.0f, std::trunc(cellSize_ * static_cast<float>(targetY_)))};
    }

    // Decides what a release would do now. It needs the target cell, so UpdateTargetCell has to
    // run first.
    void InventoryGrid::UpdateDropState()
    {
        CursorItemFrame* cursor = cursor_;
        const Items::Item* held = cursor != nullptr ? cursor->GetItem() : nullptr;
        if (held == nullptr || !inventory_ || session_ == nullptr)
            return;
        const auto [w, h] = SizeOf(held);
        const std::int32_t kind = cursor->GetKind();
        if (kind == CursorItemFrame::kApply)
        {
            dropState_ = kDropApply;
            // The one item under the held item's rectangle (none when two or more are).
            std::uint32_t only = 0;
            bool several = false;
            // The bounds are cut to the inventory, as the held item may be larger than the grid.
            // Held over cells with keys 7, 7, 0 and 9 it covers two items, so there is no single
            // target.
            for (std::int32_t y = targetY_; y < std::min(targetY_ + h, inventory_->GetHeight()) && !several; ++y)
                for (std::int32_t x = targetX_; x < std::min(targetX_ + w, inventory_->GetWidth()); ++x)
                    if (const std::uint32_t key = inventory_->GetItemIdAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); key != 0)
                    {
                        if (only != 0 && only != key)
                        {
                            several = true;
                            break;
                        }
                        only = key;
                    }
            dropTarget_ = several ? nullptr : FindIcon(only);
            return;
        }
        // A local selection cannot be dropped on equipment; the state stays at no drop.
        if (kind == CursorItemFrame::kLocalSelection && inventory_->IsEquipment())
            return;
        const Items::InventorySet& set = ownSet_ ? session_->GetOwnInventories() : session_->GetOtherInventories();
        std::int32_t coveredInventory = -1;
        std::uint32_t coveredKey = 0;
        // Besides the answer this gives the one item in the way. Its inventory may differ from
        // this one, so both the inventory and the key are needed.
        if (!set.CanPlaceItem(*held, inventoryId_, targetX_, targetY_, coveredInventory, coveredKey))
        {
            dropState_ = kNoDrop;
            return;
        }
        if (coveredKey == 0)
        {
            dropState_ = kDropPlace;
            return;
        }
        // Only an item of this inventory has an icon here to mark as the target.
        if (coveredInventory == static_cast<std::int32_t>(inventoryId_))
            dropTarget_ = FindIcon(coveredKey);
        const Items::Item* covered = coveredInventory < 0 ? nullptr : set.GetItem(static_cast<std::uint32_t>(coveredInventory), coveredKey);
        // Two stacks merge only if they are of the same type. Anything else is a swap, except that
        // an item from an offer cannot be swapped.
        if (covered != nullptr && covered->GetComponent<Items::Stack>() != nullptr && held->GetComponent<Items::Stack>() != nullptr &&
            covered->GetType().GetId() == held->GetType().GetId())
            dropState_ = kDropMerge;
        else
            dropState_ = cursor->HoldsOfferItem() ? kNoDrop : kDropSwap;
    }

    // ---- drawing

    void InventoryGrid::DrawCells(const DrawContext& context)
    {
        // The test for a positive cell size also guards the loops below, which step by it and
        // would never end at 0.
        if (!inventory_ || !square_ || !(cellSize_ > 0.0f))
            return;
        const float right = static_cast<float>(inventory_->GetWidth()) * cellSize_, bottom = static_cast<float>(inventory_->GetHeight()) * cellSize_;
        for (float y = 0.0f; y < bottom; y += cellSize_)
            for (float x = 0.0f; x < right; x += cellSize_)
                DrawImageScaled(square_, context, {x, y}, {cellSize_, cellSize_});
    }

    void InventoryGrid::DrawSlotHighlight(const DrawContext& context)
    {
        if (slotFits_ || forcedHighlight_)
            DrawFilledRectangle(slotColour_, {0.0f, 0.0f, GetWidth(), GetHeight()}, context);
    }

    // The first match wins: the item on the cursor, the drop target, the hovered icon, then
    // whether the player can use the item. 0 means no tint.
    std::uint32_t InventoryGrid::TintOf(const ItemIcon& icon) const
    {
        const CursorItemFrame* cursor = cursor_;
        // Key and item pointer must both match, so a different item that has come under the same
        // key is not shown as held.
        if (cursor != nullptr && cursor->GetKind() != CursorItemFrame::kNothing && cursor->GetInventoryId() == inventoryId_ &&
            cursor->GetItemId() == icon.GetItemId() && cursor->GetItem() == icon.GetItem())
            return kHeldColour;
        if (&icon == dropTarget_ && dropState_ != kDropApply)
            return kTargetColour;
        if (&icon == hoveredIcon_)
            return kHoveredColour;
        const Items::Item* item = icon.GetItem();
        if (item == nullptr)
            return 0;
        std::uint32_t attributes[3], level = 0;
        const Stats::StatLookup* stats = nullptr;
        ReadAttributes(LocalPlayerOf(session_), attributes, level, &stats);
        // Items with neither a gem nor a Mods component have nothing to check and count as usable.
        bool usable = true;
        if (const auto* gem = item->GetComponent<Items::SkillGem>())
        {
            // Compared as signed 64 bit values, so the unsigned level and the requirement keep
            // their true size.
            usable = static_cast<std::int64_t>(level) >= gem->GetLevelRequirement(0);
            for (int i = 0; i < 3 && usable; ++i)
                usable = static_cast<std::int64_t>(attributes[i]) >= gem->GetAttributeRequirement(i, 0);
        }
        else if (item->GetComponent<Items::Mods>() != nullptr)
            usable = stats != nullptr && Items::CanUseItem(*item, level, *stats);
        return usable ? kUsableColour : kUnusableColour;
    }

    void InventoryGrid::DrawPlacement(const DrawContext& context)
    {
        const CursorItemFrame* cursor = cursor_;
        if (!drawsHighlights_ || !mouseOver_ || cursor == nullptr || cursor->GetKind() == CursorItemFrame::kNothing || !inventory_)
            return;
        // Merging and applying leave this at 0 and draw no rectangle; their target icon is the
        // only hint.
        std::uint32_t colour = 0;
        if (dropState_ == kNoDrop)
            colour = kBlockedColour;
        else if (dropState_ == kDropPlace || dropState_ == kDropSwap)
            colour = kFreeColour;
        if (colour == 0)
            return;
        if (inventory_->IsSinglePosition())
        {
            DrawFilledRectangle(colour, {0.0f, 0.0f, GetWidth(), GetHeight()}, context);
            return;
        }
        const auto [w, h] = cursor->GetItem() != nullptr ? SizeOf(cursor->GetItem()) : std::pair{1, 1};
        // Cut at the grid's right and bottom edges, which an item larger than the grid would
        // cross.
        const FloatRect r{placementOrigin_.x, placementOrigin_.y, std::min(placementOrigin_.x + static_cast<float>(w) * cellSize_, GetWidth()),
                          std::min(placementOrigin_.y + static_cast<float>(h) * cellSize_, GetHeight())};
        DrawFilledRectangle(colour, r, context);
    }

    void InventoryGrid::DrawBackground(const DrawContext& context)
    {
        Frame::DrawBackground(context);
        if (!inventory_)
            return;
        if (!inventory_->IsSinglePosition())
            DrawCells(context);
        DrawSlotHighlight(context);
        // The left image decides whether there is a frame at all; the other three may be missing.
        // The sides run past the corners: with a height of 100 and top and bottom images of 8 they
        // start at -8 and are 116 high.
        if (const auto left = GetBorderLeft())
        {
            const auto right = GetBorderRight(), top = GetBorderTop(), bottom = GetBorderBottom();
            const float topHeight = top ? static_cast<float>(top->height) : 0.0f;
            const float w = GetWidth(), h = GetHeight();
            DrawImageScaled(left, context, {-static_cast<float>(left->width), -topHeight},
                            {static_cast<float>(left->width), h + topHeight + (bottom ? static_cast<float>(bottom->height) : 0.0f)});
            if (right)
                DrawImageScaled(right, context, {w, -topHeight},
                                {static_cast<float>(right->width), h + topHeight + (bottom ? static_cast<float>(bottom->height) : 0.0f)});
            if (top)
                DrawImageScaled(top, context, {0.0f, -topHeight}, {w, topHeight});
            if (bottom)
                DrawImageScaled(bottom, context, {0.0f, h}, {w, static_cast<float>(bottom->height)});
        }
        if (drawsHighlights_)
        {
            // Placement first, so the tints of the icons lie over it.
            DrawPlacement(context);
            DrawTints(context);
        }
        DrawTwoHandedGhost();
    }

    void InventoryGrid::DrawTints(const DrawContext& context)
    {
        if (!drawsHighlights_ || !inventory_)
            return;
        const bool single = inventory_->IsSinglePosition();
        for (Element* child : children.Items())
            if (child->tag == kItemViewTag && child->IsVisible())
                if (const std::uint32_t tint = TintOf(*static_cast<ItemIcon*>(child)); tint != 0)
                {
                    const FloatPoint p = child->GetPosition();
                    // In a slot with one position the tint fills the whole slot, not just the
                    // icon's own rectangle.
                    const FloatRect r = single ? FloatRect{0.0f, 0.0f, GetWidth(), GetHeight()}
                                               : FloatRect{p.x, p.y, p.x + child->GetWidth(), p.y + child->GetHeight()};
                    DrawFilledRectangle(tint, r, context);
                }
    }

    void InventoryGrid::DrawTwoHandedGhost()
    {
        // Draws a two-handed weapon's art a second time, tinted, on the linked control, while that
        // control is shown.
        if (linked_ == nullptr || !inventory_ || !linked_->IsShown())
            return;
        const std::int32_t kind = inventory_->GetSlot();
        if (kind != 2 && kind != 14)
            return;
        ItemIcon* icon = FindIcon(inventory_->GetItemIdAt(0, 0));
        const Items::Item* item = icon != nullptr ? icon->GetItem() : nullptr;
        const auto* weapon = item != nullptr ? item->GetComponent<Items::Weapon>() : nullptr;
        if (weapon == nullptr || !weapon->IsTwoHanded() || weapon->GetWeaponClass() == kUnarmedWeaponClass)
            return;
        // The art goes onto another control, so it needs that control's own context and
        // coordinates. A context without a batch cannot be drawn to.
        const DrawContext context = linked_->GetDrawContext();
        if (context.batch == nullptr)
            return;
        PushTintColour(context, kTwoHandedGhostColour);
        const FloatSize art = icon->GetArtSize();
        // Centred in the linked control: art 40 wide in a control of 80 starts at 20.
        icon->DrawItemArt(context, icon->GetArt(), {(linked_->GetWidth() - art.width) * 0.5f, (linked_->GetHeight() - art.height) * 0.5f}, art,
                          icon->IsMirrored());
        PopTintColour(context);
    }

    void InventoryGrid::DrawOverlay(const DrawContext& context)
    {
        Frame::DrawOverlay(context);
        if (!(slotFits_ || forcedHighlight_))
            return;
        Controls::BorderDefinition& glow = GlowBorder();
        glow.topLeft = glow_[0];
        glow.top = glow_[1];
        glow.topRight = glow_[2];
        glow.left = glow_[3];
        glow.right = glow_[4];
        glow.bottomLeft = glow_[5];
        glow.bottom = glow_[6];
        glow.bottomRight = glow_[7];
        // The sign is turned twice, so a positive offset moves the border inwards: 10 gives a
        // rectangle from 10, 10 to the width and height less 10. A negative offset puts it outside
        // the grid.
        const float a = -glowOffset_;
        // The slot colour may be translucent for the fill; the glow uses the same hue with full
        // alpha. The tint must be popped again after the border.
        PushTintColour(context, slotColour_ | 0xFF000000u);
        DrawBorder(glow, {-a, -a, GetWidth() + a, GetHeight() + a}, context, false);
        PopTintColour(context);
    }

    // ---- sockets, comparisons, tooltips

    std::int32_t InventoryGrid::GetInGameSettingsMask()
    {
        // Collects the reasons for showing sockets as bits: 1 and 2 for the two settings, 4 for
        // the held key, 8 for a skill gem on the cursor. A grid shows them when any bit in its own
        // mask is set.
        const InGame::InGameSettings& settings = InGame::GetInGameSettings();
        std::int32_t mask = 0;
        if (settings.GetAlwaysHighlight())
            mask |= 1;
        if (settings.GetAlwaysShowSockets())
            mask |= 2;
        if (InGame::IsActionKeyHeld(InGame::kActionHighlight))
            mask |= 4;
        if (CursorGemFilter(CursorItemFrame::GetActive()) != 5)
            mask |= 8;
        return mask;
    }

    void InventoryGrid::RefreshSocketDisplay()
    {
        const bool show = (GetInGameSettingsMask() & socketMask_) != 0;
        const std::int32_t filter = CursorGemFilter(FindCursor());
        for (const auto& [key, icon] : iconsByKey_)
            if (icon != dropTarget_)
                icon->ShowSockets(show, filter);
    }

    // Returns the first attribute that is too low, 0 to 2 in the order strength, dexterity,
    // intelligence. With 50, 20, 30 against requirements of 0, 25, 40 the answer is 1, although
    // the third falls short too.
    std::int32_t InventoryGrid::GetUnmetAttribute(const Items::Item& item, const Game::GameObject* player)
    {
        std::uint32_t attributes[3], level = 0;
        ReadAttributes(player, attributes, level, nullptr);
        if (const auto* gem = item.GetComponent<Items::SkillGem>())
        {
            for (int i = 0; i < 3; ++i)
                if (static_cast<std::int64_t>(gem->GetAttributeRequirement(i, 0)) > static_cast<std::int64_t>(attributes[i]))
                    return i;
        }
        else if (const auto* requirements = item.GetComponent<Items::AttributeRequirements>())
        {
            for (int i = 0; i < 3; ++i)
                if (requirements->GetRequirement(i) > attributes[i])
                    return i;
        }
        // The item's own needs come first, then those of the gems in its sockets, found by calling
        // this method on each gem. Empty sockets are skipped.
        if (const auto* sockets = item.GetComponent<Items::Sockets>())
            for (std::size_t i = 0; i < Items::Sockets::MaxSockets; ++i)
                if (const Items::Item* gem = sockets->items[i].get())
                    if (const std::int32_t unmet = GetUnmetAttribute(*gem, player); unmet != kNoUnmetAttribute)
                        return unmet;
        return kNoUnmetAttribute;
    }

    void SetIconCompareMode(bool compare)
    {
        for (InventoryGrid* grid : Grids())
            for (Element* child : grid->children.Items())
                if (child->tag == kItemViewTag)
                {
                    auto* icon = static_cast<ItemIcon*>(child);
                    // Compared before the mode is set, so a call that changes nothing costs no
                    // refresh. Only the icon under the pointer then has its comparisons refreshed
                    // at once.
                    const bool changed = icon->GetCompare() != compare;
                    icon->SetCompare(compare);
                    if (changed && icon->GetUIRoot() != nullptr && icon->GetUIRoot()->hovered == icon)
                        icon->RefreshComparisons();
                }
    }

    // Touches only tooltips that already exist and show a cost, in grids made with the tooltip
    // variant.
    void RefreshAllGridTooltips()
    {
        for (InventoryGrid* grid : Grids())
            if (grid->HasTooltipVariant())
                for (Element* child : grid->children.Items())
                    if (child->tag == kItemViewTag)
                        if (ItemTooltip* tooltip = static_cast<ItemIcon*>(child)->GetTooltip();
                            tooltip != nullptr && (tooltip->GetFlags() & ItemTooltip::kShowCost) != 0)
                            tooltip->Refresh(false);
    }

    // Needed when one of the reasons in GetInGameSettingsMask changes; each grid applies its own
    // mask to them.
    void RefreshAllSocketDisplays()
    {
        for (InventoryGrid* grid : Grids())
            grid->RefreshSocketDisplay();
    }
}

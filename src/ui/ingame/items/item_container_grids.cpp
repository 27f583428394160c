/*
 * Turns clicks and drops on item grids into session requests or into selections held by the
 * cursor. The player's grids choose between the two by the open trade id, where -1 is taken as no
 * trade and 0 as a trade with an NPC. The flask grids reuse that behaviour with their own drawing,
 * and the flask bar also changes what a click does while the inventory panel is closed. The offer
 * and trade grids are read-only grids with their own pick-up or tracking rules. Items going into a
 * trade pass through ConfirmTrade first, which may hold the request back until the player answers.
 */
#include "ui/ingame/items/item_container_grids.h"

#include "data/base_item_types.h"
#include "data/itemised_visual_effect.h"
#include "game/client/render_item.h"
#include "items/base.h"
#include "items/inventory_set.h"
#include "items/item_components.h"
#include "items/sockets.h"
#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_panel_host.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/split_stack_window.h"
#include "ui/ingame/items/stash_panel.h"
#include "utility/log.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        using InGame::CursorItemFrame;
        using InGame::ItemPanelHost;
        using InGame::PlayHudSound;
        // QuickMove takes nothing out of the stash while this is the selected tab index.
        constexpr std::uint16_t kNoStashTab = 0xFFFF;
        // Sent as both x and y by QuickMove, which has no particular cell to name.
        constexpr std::uint8_t kAnyCell = 255;

        // Stays silent when the item lacks the charges for one use: 5 charges at 10 per use play
        // nothing. Items without charges skip that test.
        void PlayUseSound(const Items::Item& item)
        {
            if (const auto* charges = item.GetComponent<Items::Charges>())
                if (static_cast<std::int64_t>(charges->currentCharges) < charges->GetType().chargesPerUse)
                    return;
            const auto* render = item.GetComponent<Items::RenderItem>();
            if (render != nullptr && render->GetType().GetUseSound())
                PlayHudSound(render->GetType().GetUseSound()->Path());
        }

        // With both flags false the item can go into a trade without a question.
        struct Inspection
        {
            // Set by a gem in any socket position.
            bool gem = false;
            // Set by effects on the item itself or on a gem it holds; ConfirmTrade then refuses
            // the item.
            bool cosmetic = false;
        };

        // What a trade needs to know of an item: a gem in a socket, cosmetic effects on it or its gems.
        Inspection Inspect(const Items::Item& item)
        {
            Inspection result;
            if (const auto* base = item.GetComponent<Items::Base>(); base != nullptr && !base->GetEffects().empty())
                result.cosmetic = true;
            const auto* sockets = item.GetComponent<Items::Sockets>();
            if (sockets == nullptr)
                return result;
            // Effects on gems count just for an item that reports sockets, while the gem flag is
            // set either way.
            const bool hasSockets = sockets->GetSocketCount() > 0;
            // Goes through the full array and not just the reported socket count, so a gem held
            // past that count is found too.
            for (std::size_t i = 0; i < Items::Sockets::MaxSockets; ++i)
                if (const Items::Item* gem = sockets->items[i].get())
                {
                    result.gem = true;
                    if (const auto* gemBase = gem->GetComponent<Items::Base>(); hasSockets && gemBase != nullptr && !gemBase->GetEffects().empty())
                        result.cosmetic = true;
                }
            return result;
        }

        // The confirmations before an item goes into a trade; true when it may go at once.
        bool ConfirmTrade(const Items::Item& item, bool swapButtons, std::function<void()> send)
        {
            // The cosmetic test comes before the gem test, so an item with both is refused and
            // never offered as "trade anyway".
            const Inspection inspection = Inspect(item);
            ItemPanelHost* ui = ItemPanelHost::GetActive();
            if (inspection.cosmetic)
            {
                // Purely a message: it has one button and no action to run.
                if (ui != nullptr)
                    ui->ShowConfirmation({L"", L"Items with cosmetic effects cannot be traded.", L"", L"Ok", false, nullptr});
                return false;
            }
            if (inspection.gem)
            {
                if (ui != nullptr)
                {
                    const std::wstring title = ui->GetOpenTradeId() == 0 ? L"<fg:rgb(255,0,0)>{Gems in items traded with an NPC will be lost.}"
                                                                         : L"<fg:rgb(255,0,0)>{Item has a socketed gem.}";
                    // The dialog keeps the action and may run it after the caller has returned, so
                    // callers must capture by value.
                    ui->ShowConfirmation({title, L"Place into trade anyway?", L"Yes", L"No", swapButtons, std::move(send)});
                }
                // Reached with no active UI as well: without a way to ask, nothing is sent.
                return false;
            }
            // The action is not run here; on true the caller sends the request itself.
            return true;
        }

        // Goes from the effect row to its base item and takes that name. A missing row at either
        // step gives an empty string.
        std::wstring EffectName(const Data::RowReference& effect)
        {
            const auto* row = effect.Get<Data::ItemisedVisualEffect_Row>();
            const auto* base = row != nullptr ? row->BaseItemType().Get<Data::BaseItemTypes_Row>() : nullptr;
            return base != nullptr ? std::wstring(base->Name()) : std::wstring();
        }
    }

    // ---- player inventory grid

    PlayerInventoryGrid::PlayerInventoryGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, Element* linked)
        : InventoryGrid(session, true, inventoryId, false, false, linked, true)
    {
    }

    // Without an active host the answer is -1, the same as having no trade open.
    std::int32_t PlayerInventoryGrid::OpenTradeId()
    {
        const ItemPanelHost* ui = ItemPanelHost::GetActive();
        return ui != nullptr ? ui->GetOpenTradeId() : -1;
    }

    // With no trade open the server is asked to lift the item. During a trade the cursor merely
    // refers to it as a local selection, and no request is sent.
    void PlayerInventoryGrid::PickUpItem(std::uint32_t key)
    {
        if (GetSession() == nullptr)
            return;
        if (OpenTradeId() == -1)
            GetSession()->SendPickUpItem(GetInventoryId(), key);
        else if (CursorItemFrame* cursor = FindCursor())
            cursor->SetItem(GetInventoryId(), CursorItemFrame::kLocalSelection, true, key, -1);
    }

    // Opens the split window for a stack of at least 2. A single item, an item without a stack or
    // an open trade ends it quietly.
    void PlayerInventoryGrid::OnItemShiftClick(ItemIcon& icon)
    {
        const Items::Item* item = icon.GetItem();
        const auto* stack = item != nullptr ? item->GetComponent<Items::Stack>() : nullptr;
        if (OpenTradeId() != -1 || stack == nullptr || stack->stackSize <= 1)
            return;
        ItemPanelHost* ui = ItemPanelHost::GetActive();
        if (ui == nullptr || ui->GetSplitStackWindow() == nullptr)
            return;
        const FloatRect r = icon.GetScreenRect();
        icon.NotifyAttachedControls(false);
        InGame::SplitStackWindow& window = *ui->GetSplitStackWindow();
        window.Open(icon.GetItemId(), GetInventoryId(), stack->stackSize);
        // Given the middle of the icon's top edge: an icon at left 100, top 300 and 40 wide gives
        // (120, 300).
        window.PlaceAbove({r.left + r.Width() * 0.5f, r.top});
    }

    // Alt with Ctrl links the item in chat; Alt alone acts as a normal pick-up.
    void PlayerInventoryGrid::OnItemAltClick(ItemIcon& icon)
    {
        if (UIRoot::IsControlDown())
            LinkItemInChat(icon);
        else
            PickUpItem(icon.GetItemId());
    }

    void PlayerInventoryGrid::OnItemCtrlClick(ItemIcon& icon) { QuickMove(icon); }

    // Without a trade the item moves between inventory and stash, which needs the stash panel to
    // be shown. With a trade open it goes into the trade.
    void PlayerInventoryGrid::QuickMove(ItemIcon& icon)
    {
        Sessions::InstanceSession* session = GetSession();
        const Items::Item* item = icon.GetItem();
        if (session == nullptr || item == nullptr)
            return;
        const std::uint32_t key = icon.GetItemId();
        if (OpenTradeId() == -1)
        {
            ItemPanelHost* ui = ItemPanelHost::GetActive();
            InGame::StashPanel* stash = ui != nullptr ? ui->GetStashPanel() : nullptr;
            if (stash == nullptr || !stash->IsShown())
                return;
            const std::uint16_t tab = stash->GetSelectedStashTabIndex();
            // Slot 0 is the backpack, whose items go to the selected tab. Other grids send an item
            // out of the stash just when they show the selected tab's own inventory. The tab index
            // is checked against the list size before it is used.
            if (GetInventory() != nullptr && GetInventory()->GetSlot() == 0)
                session->SendMoveItemToStash(key, tab);
            else if (tab != kNoStashTab && tab < session->GetStashTabs().size() && session->GetStashTabs()[tab].inventoryId == GetInventoryId())
                session->SendMoveItemFromStash(key, tab);
            return;
        }
        const std::uint32_t inventoryId = GetInventoryId();
        // Holds copies of the ids, because the dialog may run it when this icon no longer exists.
        auto send = [session, inventoryId, key] { session->SendPlaceTradeItem(inventoryId, key, kAnyCell, kAnyCell); };
        if (ConfirmTrade(*item, true, send))
            send();
    }

    // The item is looked up before anything is sent, so a key that is no longer in the inventory
    // does nothing.
    void PlayerInventoryGrid::UseItem(std::uint32_t key)
    {
        Sessions::InstanceSession* session = GetSession();
        if (session == nullptr || GetInventory() == nullptr)
            return;
        const Items::Item* item = GetInventory()->GetItem(key);
        if (item == nullptr)
            return;
        session->SendUseItem(GetInventoryId(), key);
        PlayUseSound(*item);
    }

    // The cell must not be negative: the cast would turn -1 into 4294967295.
    void PlayerInventoryGrid::PlaceCursorItem(std::int32_t x, std::int32_t y)
    {
        if (GetSession() != nullptr)
            GetSession()->SendPlaceCursorItem(GetInventoryId(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }

    // Swapping sends the same request as placing. The qualified call does not reach a derived
    // class's PlaceCursorItem, so a class that restricts placing has to override this method too.
    void PlayerInventoryGrid::SwapCursorItem(std::int32_t x, std::int32_t y) { PlayerInventoryGrid::PlaceCursorItem(x, y); }

    // The item is named by its offer and key, and this grid's inventory is the destination. The
    // offer index is cut to one byte, so it has to lie between 0 and 255.
    void PlayerInventoryGrid::PlaceCursorOfferItem(std::int32_t x, std::int32_t y, std::uint32_t key, std::int32_t offerIndex)
    {
        if (GetSession() != nullptr)
            GetSession()->SendPlaceOfferItem(key, GetInventoryId(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                             static_cast<std::uint8_t>(offerIndex));
    }

    // cursorKey is the gem in the offer and itemKey the item that receives it; the request takes
    // the gem's key first.
    void PlayerInventoryGrid::SocketCursorOfferGem(std::uint32_t itemKey, std::uint32_t socket, std::uint32_t cursorKey, std::int32_t offerIndex)
    {
        if (GetSession() != nullptr)
            GetSession()->SendSocketOfferGem(cursorKey, GetInventoryId(), itemKey, socket, static_cast<std::uint8_t>(offerIndex));
    }

    // Just the target stack is named, since the request concerns whatever the cursor holds.
    void PlayerInventoryGrid::MergeCursorStack(std::uint32_t targetKey)
    {
        if (GetSession() != nullptr)
            GetSession()->SendStackItem(GetInventoryId(), targetKey);
    }

    // Puts the item on the cursor in apply mode. Nothing is sent until a target is chosen and
    // ApplyCursorItem runs.
    void PlayerInventoryGrid::BeginApplyItem(std::uint32_t key)
    {
        if (CursorItemFrame* cursor = FindCursor())
            cursor->SetItem(GetInventoryId(), CursorItemFrame::kApply, true, key, -1);
    }

    // Checks an itemised visual effect against those already on the target, and sends the request
    // if nothing conflicts. A conflict ends in a message with no request sent.
    void PlayerInventoryGrid::ApplyCursorItem(std::uint32_t sourceInventoryId, std::uint32_t sourceKey, std::uint32_t targetKey)
    {
        Sessions::InstanceSession* session = GetSession();
        if (session == nullptr)
            return;
        // Both items are looked up again by id among the player's own inventories, so one that has
        // gone since the cursor took it stops the action.
        Items::Item* source = session->GetOwnInventories().GetItem(sourceInventoryId, sourceKey);
        Items::Item* target = session->GetOwnInventories().GetItem(GetInventoryId(), targetKey);
        if (source == nullptr || target == nullptr)
            return;
        const auto* sourceBase = source->GetComponent<Items::Base>();
        const auto* targetBase = target->GetComponent<Items::Base>();
        if (sourceBase != nullptr && targetBase != nullptr)
        {
            // Looks for an effect row that refers to the source's base item. Ordinary items have
            // none, so they skip the conflict check.
            const Data::RowReference effect = Data::FindRowByReference(Data::GetItemisedVisualEffectTable(), sourceBase->GetType().baseItemType);
            const auto* row = effect.Get<Data::ItemisedVisualEffect_Row>();
            // A null reference here fits any target; otherwise the target must be of exactly that
            // base type for the check to apply.
            if (row != nullptr && (row->BaseItemType52().IsNull() || row->BaseItemType52() == targetBase->GetType().baseItemType))
            {
                const std::vector<std::size_t> conflicts = targetBase->FindOverriddenEffects(effect);
                if (!conflicts.empty())
                {
                    std::wstring list;
                    for (std::size_t position : conflicts)
                    {
                        const Data::RowReference& applied = targetBase->GetEffects()[position];
                        // Finding the very same effect takes priority: the notice is shown and the
                        // list gathered so far is dropped.
                        if (applied == effect)
                        {
                            if (ItemPanelHost* ui = ItemPanelHost::GetActive())
                                ui->PrintNotice(L"Item already has \"" + EffectName(effect) + L"\"");
                            return;
                        }
                        // Puts a line break between names but not before the first, so two effects
                        // read as two lines.
                        if (!list.empty())
                            list += L'\n';
                        list += EffectName(applied);
                    }
                    if (ItemPanelHost* ui = ItemPanelHost::GetActive())
                        ui->ShowConfirmation(
                            {L"The following effects must be removed before you can apply " + EffectName(effect) + L":", list, L"", L"OK", false, nullptr});
                    // Returns even when there was no UI to show the message, so a conflicting
                    // effect is never sent.
                    return;
                }
            }
        }
        PlayUseSound(*source);
        session->SendUseItemOnItem(sourceInventoryId, sourceKey, GetInventoryId(), targetKey);
    }

    // Names the receiving item and socket but not the gem, which is the one on the cursor.
    void PlayerInventoryGrid::SocketCursorGem(std::uint32_t itemKey, std::uint32_t socket)
    {
        if (GetSession() != nullptr)
            GetSession()->SendSocketGem(GetInventoryId(), itemKey, socket);
    }

    void PlayerInventoryGrid::UnsocketGem(std::uint32_t itemKey, std::uint32_t socket)
    {
        if (GetSession() != nullptr)
            GetSession()->SendUnsocketGem(GetInventoryId(), itemKey, socket);
    }

    // ---- flask slots

    FlaskSlotGrid::FlaskSlotGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId) : PlayerInventoryGrid(session, inventoryId) {}

    // Draws these three layers in this order and does not call the inherited background.
    void FlaskSlotGrid::DrawBackground(const DrawContext& context)
    {
        DrawSlotHighlight(context);
        DrawPlacement(context);
        DrawTints(context);
    }

    // ---- flask bar

    FlaskBarGrid::FlaskBarGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId) : PlayerInventoryGrid(session, inventoryId) {}

    // No active host counts as the panel being closed, which makes a click on the flask bar use
    // the flask.
    bool FlaskBarGrid::InventoryPanelShown()
    {
        const ItemPanelHost* ui = ItemPanelHost::GetActive();
        return ui != nullptr && ui->IsInventoryPanelOpen();
    }

    // A click uses the flask during play and lifts it while the inventory panel is open. The lift
    // goes straight to the session, without the trade check of the parent class.
    void FlaskBarGrid::PickUpItem(std::uint32_t key)
    {
        if (!InventoryPanelShown())
            UseItem(key);
        else if (GetSession() != nullptr)
            GetSession()->SendPickUpItem(GetInventoryId(), key);
    }

    // With the panel closed a drop on the bar is ignored.
    void FlaskBarGrid::PlaceCursorItem(std::int32_t x, std::int32_t y)
    {
        if (InventoryPanelShown())
            PlayerInventoryGrid::PlaceCursorItem(x, y);
    }

    // Overridden so that swapping obeys the panel check as well; the inherited version calls the
    // parent's PlaceCursorItem directly and would pass it by.
    void FlaskBarGrid::SwapCursorItem(std::int32_t x, std::int32_t y) { FlaskBarGrid::PlaceCursorItem(x, y); }

    // The slot highlight needs the open panel or a forced highlight, while placement is drawn
    // either way.
    void FlaskBarGrid::DrawBackground(const DrawContext& context)
    {
        if (InventoryPanelShown() || IsHighlightForced())
            DrawSlotHighlight(context);
        DrawPlacement(context);
    }

    // Otherwise goes to Frame directly, which leaves out what InventoryGrid adds to the overlay.
    void FlaskBarGrid::DrawOverlay(const DrawContext& context)
    {
        if (InventoryPanelShown() || IsHighlightForced())
            InventoryGrid::DrawOverlay(context);
        else
            Frame::DrawOverlay(context);
    }

    // ---- offers

    OfferGrid::OfferGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, std::int32_t offerIndex)
        : ReadOnlyGrid(session, false, inventoryId, true, false, nullptr, true), offerIndex_(offerIndex)
    {
    }

    // Selects the item locally together with its offer index, which PlaceCursorOfferItem and
    // SocketCursorOfferGem later need to name it. No request is sent here.
    void OfferGrid::PickUpItem(std::uint32_t key)
    {
        if (CursorItemFrame* cursor = FindCursor())
            cursor->SetItem(GetInventoryId(), CursorItemFrame::kLocalSelection, IsOwnSet(), key, offerIndex_);
    }

    // ---- trade offers

    TradeOfferGrid::TradeOfferGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, const std::wstring& hint)
        : ReadOnlyGrid(session, false, inventoryId, false, false, nullptr, true), hint_(new Standard::AdvancedLabel())
    {
        children.Append(hint_);
        hint_->SetFont(InGame::StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        hint_->SetForegroundColour(0xFFFFFFFFu);
        hint_->SetAutoSize(true, true);
        // The hint lies over the cells, so it must not take mouse input meant for them.
        hint_->mouseEnabled = false;
        // The anchor handles the horizontal centring; CentreHint deals with the vertical.
        hint_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        hint_->SetText(hint);
        // A missing inventory counts as empty, so the hint shows until there are items.
        hint_->SetVisible(GetInventory() == nullptr || GetInventory()->GetItems().empty());
        CentreHint();
    }

    // A grid 200 high and a label 40 high give y = 80. It runs every frame, so the position is set
    // just when it changes.
    void TradeOfferGrid::CentreHint()
    {
        const float y = (GetHeight() - hint_->GetHeight()) * 0.5f;
        if (hint_->GetPosition().y != y)
            hint_->SetY(y);
    }

    void TradeOfferGrid::OnSizeChanged()
    {
        InventoryGrid::OnSizeChanged();
        CentreHint();
    }

    void TradeOfferGrid::Update(float totalTime, float elapsed)
    {
        InventoryGrid::Update(totalTime, elapsed);
        // The label takes its size from its text as it is first laid out.
        CentreHint();
    }

    // One item is enough to hide the hint, whatever else the grid holds.
    void TradeOfferGrid::OnInventoryItemAdded(Items::Item*) { hint_->SetVisible(false); }

    void TradeOfferGrid::OnInventoryItemRemoved(Items::Item*)
    {
        // The inventory lets its listeners know once the item has left it.
        if (GetInventory() != nullptr && GetInventory()->GetItems().empty())
            hint_->SetVisible(true);
    }

    // The request carries just the key, with no inventory id.
    void TradeOfferGrid::PickUpItem(std::uint32_t key)
    {
        if (GetSession() != nullptr)
            GetSession()->SendPickUpTradeItem(key);
    }

    // Ctrl-click takes the item back out of the trade, just as picking it up does.
    void TradeOfferGrid::OnItemCtrlClick(ItemIcon& icon) { PickUpItem(icon.GetItemId()); }

    // The item on the cursor may come from another inventory, so its own inventory id is sent and
    // this grid supplies the cell.
    void TradeOfferGrid::PlaceCursorItem(std::int32_t x, std::int32_t y)
    {
        Sessions::InstanceSession* session = GetSession();
        CursorItemFrame* cursor = FindCursor();
        const Items::Item* item = cursor != nullptr ? cursor->GetItem() : nullptr;
        if (session == nullptr || item == nullptr)
            return;
        const std::uint32_t inventoryId = cursor->GetInventoryId(), key = cursor->GetItemId();
        // The cell travels as two bytes, so each coordinate has to fit in 0 to 255.
        const auto cellX = static_cast<std::uint8_t>(x), cellY = static_cast<std::uint8_t>(y);
        // The ids and cell are copied now, since the cursor may hold something else by the time
        // the dialog is answered.
        auto send = [session, inventoryId, key, cellX, cellY] { session->SendPlaceTradeItem(inventoryId, key, cellX, cellY); };
        if (ConfirmTrade(*item, false, send))
            send();
    }

    // With trackSeen false no item is recorded as seen, SeenChanged is never raised and the icons'
    // seen state is left alone.
    TradePartnerGrid::TradePartnerGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, bool trackSeen, bool showsItemLevel)
        : ReadOnlyGrid(session, false, inventoryId, false, showsItemLevel, nullptr, true), trackSeen_(trackSeen)
    {
    }

    void TradePartnerGrid::OnIconHovered(ItemIcon* icon)
    {
        if (icon == nullptr || icon->GetItem() == nullptr || !trackSeen_)
            return;
        // The insert succeeds once per item, so hovering over it again raises no further event.
        if (seen_.insert(icon->GetItem()).second)
            SeenChanged.Raise();
    }

    // A new item starts out unseen, so listeners have to check again whether everything has been
    // looked at.
    void TradePartnerGrid::OnInventoryItemAdded(Items::Item*)
    {
        if (trackSeen_)
            SeenChanged.Raise();
    }

    // The set holds raw pointers, so an item must leave it on removal; a later item at the same
    // address would otherwise count as seen.
    void TradePartnerGrid::OnInventoryItemRemoved(Items::Item* item)
    {
        if (seen_.erase(item) != 0)
            SeenChanged.Raise();
    }

    void TradePartnerGrid::Update(float totalTime, float elapsed)
    {
        InventoryGrid::Update(totalTime, elapsed);
        if (!trackSeen_)
            return;
        // The children may include other elements, and the tag is what makes the cast to ItemIcon
        // valid.
        for (Element* child : children.Items())
            if (child->tag == kItemViewTag)
            {
                auto* icon = static_cast<ItemIcon*>(child);
                // Set again each frame, so an icon made later for the same item shows the right
                // state.
                icon->SetSeen(seen_.contains(icon->GetItem()));
            }
    }
}

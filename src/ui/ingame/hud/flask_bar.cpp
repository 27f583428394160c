/*
 * Shows the session's flask inventory as one grid child, writes the key names over its slots and
 * turns a flask key into a use request. SetSession stores the session, builds the grid and
 * subscribes to the inventory events; from then on OnInventoriesChanged rebuilds the grid when the
 * flask inventory becomes a different object. Drawing and use look the inventory up by type each
 * time, so they follow a replacement by themselves. The session is held as a plain pointer, and
 * SetSession(nullptr) has to come before it dies, because the handlers are unsubscribed through
 * it.
 */
#include "ui/ingame/hud/flask_bar.h"

#include <cmath>

#include "game/client/render_item.h"
#include "items/inventory.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "session/instance_session.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/text_drawing.h"

namespace UI::Controls::InGame
{
    FlaskBar::FlaskBar()
    {
        SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal", 11));
        SetClipping(false);
        SetAutoSize(true, true);
    }

    // Gives the first entry of the flask type, or null without a session or while no entry
    // matches. The shared pointer keeps the inventory alive for as long as the caller holds it.
    std::shared_ptr<Items::Inventory> FlaskBar::FlaskInventory() const
    {
        if (session_ == nullptr)
            return nullptr;
        for (const auto& entry : session_->GetOwnInventories().GetEntries())
            if (entry.inventory && entry.inventory->GetType() == static_cast<std::int32_t>(Items::InventoryType::Flask))
                return entry.inventory;
        return nullptr;
    }

    // The session's events would otherwise keep calling into a destroyed bar.
    FlaskBar::~FlaskBar() { SetSession(nullptr); }

    void FlaskBar::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            session_->GetOwnInventories().InventoryAdded.Unsubscribe(this, &FlaskBar::OnInventoriesChanged);
            session_->GetOwnInventories().InventoryRemoved.Unsubscribe(this, &FlaskBar::OnInventoriesChanged);
        }
        session_ = session;
        // Runs before the null test, so that clearing the session also takes the old grid away.
        MakeGrid();
        if (session == nullptr)
            return;
        // The server may send the flask inventory after the player, or send it again to replace
        // it: the grid is made again for the one there is then.
        session->GetOwnInventories().InventoryAdded.Subscribe(this, &FlaskBar::OnInventoriesChanged);
        session->GetOwnInventories().InventoryRemoved.Subscribe(this, &FlaskBar::OnInventoriesChanged);
        for (std::size_t i = 0; i < keyLabels_.size(); ++i)
            UpdateKeyLabel(i);
    }

    void FlaskBar::MakeGrid()
    {
        if (grid_ != nullptr)
        {
            children.Remove(grid_);
            grid_ = nullptr;
        }
        if (session_ == nullptr)
            return;
        // The id stays 0 when no entry matches; a grid is still made then, so the bar has one
        // whenever it has a session.
        std::uint32_t id = 0;
        for (const auto& entry : session_->GetOwnInventories().GetEntries())
            if (entry.inventory && entry.inventory->GetType() == static_cast<std::int32_t>(Items::InventoryType::Flask))
                id = entry.id;
        grid_ = new ItemControls::FlaskBarGrid(session_, id);
        children.Append(grid_);
        grid_->SetCellSize(StyleNumber(L"$flaskBarSquareSize"));
        if (grid_->GetPosition().x != 0.0f || grid_->GetPosition().y != 0.0f)
            grid_->SetPosition(0.0f, 0.0f);
    }

    // The session needs no null test, since the handler is subscribed only while one is set.
    void FlaskBar::OnInventoriesChanged(std::uint32_t)
    {
        // Only a change of the flask inventory itself makes the grid again.
        std::shared_ptr<Items::Inventory> flasks;
        for (const auto& entry : session_->GetOwnInventories().GetEntries())
            if (entry.inventory && entry.inventory->GetType() == static_cast<std::int32_t>(Items::InventoryType::Flask))
                flasks = entry.inventory;
        // Compares the object and not the id, so an inventory sent again under its old id is still
        // noticed.
        if (grid_ == nullptr || grid_->GetInventory() != flasks.get())
            MakeGrid();
    }

    void FlaskBar::UpdateKeyLabel(std::size_t slot)
    {
        // The flask actions are numbered in a row: slot 2 reads the key of kUseFlaskAction + 2.
        if (slot < keyLabels_.size())
            GetActionKeyShortName(kUseFlaskAction + static_cast<int>(slot), keyLabels_[slot]);
    }

    namespace
    {
        Items::Item* FlaskIn(const Items::Inventory* inventory, std::uint32_t slot)
        {
            // A slot is a column of row 0, so the inventory's width is the limit.
            if (inventory == nullptr || slot >= static_cast<std::uint32_t>(inventory->GetWidth()))
                return nullptr;
            return inventory->GetItem(inventory->GetItemIdAt(slot, 0));
        }
    }

    // Don't keep the result: nothing here holds the inventory after the return.
    Items::Item* FlaskBar::FlaskInSlot(std::uint32_t slot) const { return FlaskIn(FlaskInventory().get(), slot); }

    void FlaskBar::UseFlask(std::uint32_t slot)
    {
        Items::Item* flask = FlaskInSlot(slot);
        // A null session has already given a null flask, so the call through session_ is reached
        // only with a session.
        if (flask == nullptr || !session_->SendUseFlask(slot))
            return;
        // The request is already sent; the charges decide only about the sound. With 20 charges
        // and 30 per use the flask stays silent.
        if (const auto* charges = flask->GetComponent<Items::Charges>())
            if (static_cast<std::int64_t>(charges->currentCharges) < charges->GetType().chargesPerUse)
                return;
        const auto* render = flask->GetComponent<Items::RenderItem>();
        if (render != nullptr && render->GetType().GetUseSound())
            PlayHudSound(render->GetType().GetUseSound()->Path());
    }

    // Each slot takes a fifth of the width: at width 300, slot 2 starts at trunc(60 × 2 + 3) =
    // 123.
    float FlaskBar::SlotTextLeft(std::size_t slot) const { return std::trunc(GetWidth() * 0.2f * static_cast<float>(slot) + 3.0f); }

    void FlaskBar::DrawOverlay(const DrawContext& context)
    {
        Frame::DrawOverlay(context);
        const float width = GetWidth(), height = GetHeight();
        if (session_ == nullptr || grid_ == nullptr || !(width > 0.0f) || !(height > 0.0f))
            return;
        const float s = grid_->GetCellSize();
        const float fs = static_cast<float>(GetFont().GetSize());
        // With height 60 and font size 11 the text runs from 49 to 57.
        const float top = std::trunc(height - fs), bottom = std::trunc(height - 3.0f);
        // The name is made once: a wide literal this long would allocate on every frame.
        static const std::wstring kTextColour = L"$globalTextColour";
        const std::uint32_t c = StyleColour(kTextColour);
        // Halving may touch the alpha as well; the OR makes the dimmed colour opaque again.
        const std::uint32_t d = ScaleColour(c, 0.5f) | 0xFF000000u;
        // Found once for the five slots.
        const std::shared_ptr<Items::Inventory> inventory = FlaskInventory();
        // Has to come before the first label of the frame, as all of them share this one cache in
        // slot order.
        keyText_.Rewind();
        for (std::size_t i = 0; i < keyLabels_.size(); ++i)
        {
            if (keyLabels_[i].empty())
                continue;
            const float left = SlotTextLeft(i);
            const FloatRect rect{left, top, std::trunc(left + s), bottom};
            if (FlaskIn(inventory.get(), static_cast<std::uint32_t>(i)) != nullptr)
                DrawText(rect, context, GetFont(), keyLabels_[i], -1, 0, c, 0xFF000000u, 0, &keyText_);
            else
                DrawText(rect, context, GetFont(), keyLabels_[i], -1, 0, d, 0, 0, &keyText_);
        }
    }
}

#pragma once
// The flask bar: the local player's five flask slots with the name of each slot's key at its
// foot, dimmed over an empty slot; a flask key uses its slot through the session and plays the
// flask's sound when the flask has the charges for a use.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/controls/standard/frame.h"
#include "ui/text_drawing.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class Inventory;
    class Item;
}

namespace UI::Controls::ItemControls
{
    class FlaskBarGrid;
}

namespace UI::Controls::InGame
{
    class FlaskBar : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<FlaskBar>(); }
        FlaskBar();
        ~FlaskBar() override;
        virtual void SetSession(Sessions::InstanceSession* session);
        void UpdateKeyLabel(std::size_t slot);
        void UseFlask(std::uint32_t slot);
        void DrawOverlay(const DrawContext& context) override;

        const std::wstring& GetKeyLabel(std::size_t slot) const { return keyLabels_[slot]; }
        ItemControls::FlaskBarGrid* GetGrid() const { return grid_; }
        // The text rectangle's left edge of a slot: trunc(width × 0.2 × i + 3).
        float SlotTextLeft(std::size_t slot) const;
        // The flask in a slot, or null.
        Items::Item* FlaskInSlot(std::uint32_t slot) const;

    private:
        std::shared_ptr<Items::Inventory> FlaskInventory() const;
        // The grid of the session's flask inventory (of none while the server has sent none).
        void MakeGrid();
        void OnInventoriesChanged(std::uint32_t id);

        Sessions::InstanceSession* session_ = nullptr;
        ItemControls::FlaskBarGrid* grid_ = nullptr;
        std::array<std::wstring, 5> keyLabels_;
        // The key names drawn over the slots every frame.
        TextGlyphCache keyText_;
    };
}

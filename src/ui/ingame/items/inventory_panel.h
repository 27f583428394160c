#pragma once
// The inventory panel: the player's equipment as a paper doll of fourteen item grids (helmet,
// amulet, body armour, both weapon sets, rings, gloves, belt, boots, the 12 x 5 backpack and the
// flask belt), the buttons that swap weapon sets, the pictures of the set not in use, and the
// list of skill gems ready to level. Its one request of its own is the weapon swap; moving items
// happens in its grids.

#include <array>
#include <cstdint>

#include "ui/controls/ingame/in_game_panel.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class ButtonBase;
    class ImageButton;
    class Picture;
}

namespace UI::Controls::ItemControls
{
    class InventoryGrid;
}

namespace UI::Controls::InGame
{
    class GemButtonList;

    class InventoryPanel : public InGamePanel
    {
    public:
        // The grids in the order of their slots in the panel's table.
        enum GridIndex : std::size_t
        {
            kHelmet,
            kAmulet,
            kBodyArmour,
            kMainHand,
            kOffHand,
            kSecondMainHand,
            kSecondOffHand,
            kLeftRing,
            kRightRing,
            kGloves,
            kBelt,
            kBoots,
            kBackpack,
            kFlasks,
            kGridCount
        };
        static constexpr float kSecondSetCellSize = 28.0f;
        static constexpr FloatPoint kGemNoticesAt{28.0f, 1296.0f};
        static constexpr FloatSize kGemNoticesSize{930.0f, 223.0f};

        // Takes the list of gems ready to level as a child.
        explicit InventoryPanel(GemButtonList* gemNotices);
        ~InventoryPanel() override;
        InventoryPanel(const InventoryPanel&) = delete;
        InventoryPanel& operator=(const InventoryPanel&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void Layout();
        void Update(float totalTime, float elapsed) override;
        void OnScreenResized(FloatSize size) override;
        void OnSizeChanged() override;

        ItemControls::InventoryGrid* GetGrid(GridIndex index) const { return grids_[index]; }
        GemButtonList* GetGemNotices() const { return gemNotices_; }
        Standard::ImageButton* GetSwapButton(std::size_t i) const { return swapButtons_[i]; }
        Standard::Picture* GetSwapPicture(std::size_t i) const { return swapPictures_[i]; }
        Standard::ButtonBase* GetSwapArea(std::size_t i) const { return swapAreas_[i]; }
        // The top-left corner of the content: inside the side border, under the title bar.
        FloatPoint GetOrigin() const;

    private:
        void SwapWeapons(Element*);
        void OnWeaponSetChanged(std::uint8_t set);
        void SetSwapImages(bool secondSet);
        void RemoveGrids();

        Sessions::InstanceSession* session_ = nullptr;
        std::array<ItemControls::InventoryGrid*, kGridCount> grids_{};
        GemButtonList* gemNotices_ = nullptr;
        std::array<Standard::ImageButton*, 2> swapButtons_{};
        std::array<Standard::Picture*, 2> swapPictures_{};
        std::array<Standard::ButtonBase*, 2> swapAreas_{};
        // The inventory ids the grids were made for: a slot the server fills later remakes them.
        std::array<std::uint32_t, kGridCount> gridIds_{};
    };
}

#pragma once
// The name label floating over a labelled world object that is not an item (chests, area
// transitions and the like): the name in a dark box, 15 units of room each side, lighter while its
// object is hovered.

#include <cstdint>
#include <string>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "utility/hash_name.h"

namespace UI::Controls::InGame
{
    inline constexpr std::uint16_t kWorldObjectPopupTag = Actions::HashName("WorldObjectPopup");
    inline constexpr std::uint16_t kItemPopupGroundTag = Actions::HashName("ItemPopupGround");

    class WorldObjectPopup : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<WorldObjectPopup>(); }
        static constexpr std::uint32_t kBackground = 0xF0000000u;
        static constexpr std::uint32_t kHoveredBackground = 0xF02B2B2Bu;
        static constexpr std::uint32_t kTextColour = 0xFFC8C8DCu;
        static constexpr float kSideRoom = 15.0f;

        explicit WorldObjectPopup(const std::wstring& name);
        ~WorldObjectPopup() override;
        WorldObjectPopup(const WorldObjectPopup&) = delete;
        WorldObjectPopup& operator=(const WorldObjectPopup&) = delete;

        void SetHighlight(bool on);
        Standard::AdvancedLabel& GetLabel() { return *label_; }

    private:
        // The box follows its text: a new font scale or name re-fits it.
        void OnLabelSizeChanged(Element*);
        void Fit();

        Standard::AdvancedLabel* label_ = nullptr;
    };
}

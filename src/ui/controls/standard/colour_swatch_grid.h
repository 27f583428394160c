#pragma once
// A fixed palette shown as a grid of nine coloured squares a row; a left press on a square reports
// its colour. Only whole rows are shown.

#include "ui/controls/standard/frame.h"

#include <cstddef>
#include <cstdint>

namespace UI::Controls::Standard
{
    class ColourSwatchGrid : public Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<ColourSwatchGrid>(); }
        static constexpr std::size_t kColumns = 9;

        // cellSize: the pitch of the squares in units; each square is 2 units smaller.
        ColourSwatchGrid(const std::uint32_t* colours, std::size_t count, std::uint32_t cellSize);
        ~ColourSwatchGrid() override = default;

        Utility::Event<std::uint32_t> ColourChosen;
        std::uint32_t GetChosenColour() const { return chosenColour; }
        // The owner's choice (a stored colour shown again); raises nothing.
        void SetChosenColour(std::uint32_t colour) { chosenColour = colour; }

    private:
        void OnSwatchMouseDown(Element* swatch, MouseEventArgs* args);

        std::uint32_t chosenColour = 0;
    };
}

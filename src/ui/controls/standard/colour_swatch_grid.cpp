/*
 * Builds one small frame per colour, each reporting its mouse presses to the same handler. The
 * handler reads the colour back from the pressed square, so no index has to be kept.
 */
#include "ui/controls/standard/colour_swatch_grid.h"

namespace UI::Controls::Standard
{
    ColourSwatchGrid::ColourSwatchGrid(const std::uint32_t* colours, std::size_t count, std::uint32_t cellSize)
    {
        const BoolPair autoSize = GetAutoSize();
        if (!(autoSize.first && autoSize.second))
            SetAutoSize(true, true);
        const float pitch = static_cast<float>(cellSize);
        // Integer division drops an incomplete row: 20 colours give 2 rows, and the last 2 colours
        // get no square.
        const std::size_t rows = count / kColumns;
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < kColumns; ++c)
            {
                auto* swatch = new Frame();
                children.Append(swatch);
                swatch->SetBackgroundColour(colours[r * kColumns + c]);
                swatch->mouseEnabled = true;
                // With a pitch of 16, colour 12 lands in row 1, column 3, at (48, 16), and is 14
                // wide.
                swatch->SetPosition(static_cast<float>(c) * pitch, static_cast<float>(r) * pitch);
                // In floats: a pitch below 2 gives an empty square, not a huge one.
                swatch->SetSizeXY(pitch - 2.0f, pitch - 2.0f);
                swatch->SetPixelBorderColour(0xFF000000u);
                swatch->MouseDown.Subscribe(this, &ColourSwatchGrid::OnSwatchMouseDown);
            }
        UpdatePendingLayout();
    }

    void ColourSwatchGrid::OnSwatchMouseDown(Element* swatch, MouseEventArgs* args)
    {
        if (args->button != 1)
            return;
        Appearance* appearance = swatch->GetAppearance();
        if (appearance == nullptr)
            return;
        // Stored before the event, so a handler can also read it through GetChosenColour.
        chosenColour = appearance->GetBackgroundColour();
        ColourChosen.Raise(chosenColour);
    }
}

#pragma once
// The outer ground fill: every cell of an area still empty after its tiles are placed is covered
// with the outer ground type's first fill tile; where the area has raised tiles the filler takes
// heights that blend with its surroundings, spreading inward from the placed tiles.

#include <cstdint>
#include <optional>
#include <string>

#include "terrain/generation/tile_grid_view.h"
#include "tile_map/ground_type.h"

namespace Terrain::Generation
{
    // Throws CriticalTerrainGenerationError "Ground-type mismatch filling black at (x, y)" when a
    // set corner under the filler holds another ground type, and "Could not fix heights in dungeon"
    // when empty cells can get no height from any placed neighbour.
    void FillOuterGround(const GroundTypeHandle& outerGround, TileGridView& view, const std::wstring& fillTilesName, bool raised);

    // The mean of the lowest and highest height levels of the cell's placed neighbours (left,
    // above, right, below, inside the view); none when it has none.
    std::optional<std::int32_t> NeighbourHeight(const TileGridView& view, std::int32_t x, std::int32_t y);

    // The height level halfway between the highest and lowest of the four view corners of a
    // w x h box at (x, y), rounded towards the highest.
    std::int32_t MidpointCornerHeight(const TileGridView& view, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    std::int32_t MidpointCornerHeight(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
}

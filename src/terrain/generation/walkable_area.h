#pragma once
// The walkable-area check: floods the outside of an area from the view's border (and from ground
// painted impassable) over open corners without crossing an edge, paints the outside impassable,
// marks it and its rim in the corner bits, and refuses a map with too little open ground inside.

#include <cstdint>
#include <string_view>

#include "utility/geometry.h"
#include "terrain/generation/tile_grid_view.h"

namespace Terrain::Generation
{
    bool IsCornerInsideTile(const TileGridView& view, Utility::Point corner);
    bool EdgeOnCellSide(const TileGridView& view, Utility::Point cell, std::int32_t side);
    // Whether the grid line from one corner to its neighbour in direction d is blocked. Throws
    // CriticalTerrainGenerationError "Bad dir passed to EdgeInTheWay()" for d outside 0-3.
    bool EdgeInTheWay(Utility::Point to, const TileGridView& view, Utility::Point from, std::int32_t d);
    bool CellHasObjectOfType(const TileGridView& view, Utility::Point cell, std::wstring_view objectTypePath);
    bool CornerTouchesObjectOfType(const TileGridView& view, std::wstring_view objectTypePath, Utility::Point corner);

    // Throws CriticalTerrainGenerationError "No walkable area in the level" when fewer than 1 % of
    // the inner corners of a view larger than 100 cells are open and not outside; a corner that
    // refuses the impassable ground type fails the attempt with "Mismatching ground types at ...".
    void CheckWalkableArea(TileGridView& view);
}

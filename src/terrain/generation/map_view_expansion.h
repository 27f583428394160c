#pragma once
// The map-view expansion: after an area is generated inside its window, the margin around it is
// filled so that the area's border runs on to the map's edge: corner heights and ground types are
// carried outward, edges that cross the window's border are continued with edge tiles, and the
// rest of the margin gets the fill tiles of the border's ground types.

#include <cstdint>

#include "terrain/generation/dungeon/tile_set.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/terrain_settings.h"
#include "terrain/generation/tile_grid_view.h"

namespace Terrain
{
    class TileMap;
}

namespace Terrain::Generation
{
    // The edge type of the cell's tile that crosses the side at the position (the cell's index
    // along the side from the tile's origin); none for an empty cell or where nothing crosses.
    // secondOffset tells which of the side's two offsets gave it.
    EdgeTypeHandle EdgeTypeAtSide(const TileMap& map, Utility::Point cell, std::int32_t side, std::int32_t position, bool* secondOffset = nullptr);

    // Throws CriticalTerrainGenerationError "Could not find edge tile to expand map view" when no
    // tile fits a border crossing, and the terrain failure "Mismatching ground types at (x, y)"
    // where a carried corner refuses its ground type.
    void ExpandMapView(const TerrainSettings& settings, const TileGridView& view, const TileSet& tileSet);
}

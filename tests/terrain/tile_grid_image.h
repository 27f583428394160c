#pragma once
// A picture of a generated tile grid for a person to look at when a golden case changes: one
// colour per ground type (the cell's top-left corner), black for an empty cell, a white dot on
// each cell that holds a doodad.

#include <string>
#include <vector>

#include "utility/geometry.h"

namespace Terrain
{
    class TileMap;
}

namespace TerrainTest
{
    // False when the file cannot be written.
    bool WriteTileGridImage(const Terrain::TileMap& map, const std::vector<Utility::Point>& doodadSubTiles, const std::string& path);
}

#pragma once
// Where an edge crosses a tile's side: taken from the neighbour already placed across that side,
// or from a hash of the position that the future neighbour computes the same way.

#include <array>
#include <cstdint>

#include "utility/geometry.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation
{
    // Fills the first offsets of the key's sides whose edge type takes its crossing from the
    // neighbours, for a tile with its top-left cell at the view position.
    void ComputeEdgeOffsets(const TileGridView& view, TileKey& key, Utility::Point position);
    // The offset on side a (b tiles long) of a tile at the position that meets the edge of the
    // placed neighbour at view cell n. Throws CriticalTerrainGenerationError "Neighbour does not
    // exist" or "Could not connect edge tiles".
    std::uint32_t ConnectToNeighbour(const TileGridView& view, Utility::Point n, Utility::Point position, std::int32_t a, std::int32_t b);
    // Moves first offsets to the middle of their side where the edge type allows it.
    bool CentreEdgeOffsets(TileKey& key, std::array<bool, 4>& changed);
}

#pragma once
// Helpers of edge tilisation: the order in which roads are laid, which side of a block a laid path
// leaves through, the smoothed displacement of a path and the edge offset it gives.

#include <cstdint>
#include <utility>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation
{
    struct TileGridView;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;

    // An edge and the index (0 first, 1 second) of the node at which its walk starts.
    using EdgeStart = std::pair<OutdoorEdge*, std::int32_t>;

    // Shuffles the edges whose ends stand on tiles (one draw per entry but the last), then moves the
    // split ones to the front, each group keeping its order.
    void OrderTiledEndEdges(std::vector<EdgeStart>& edges);

    // The side of block a through which the laid path goes on to block b; throws
    // CriticalTerrainGenerationError "Cannot find side: tiles are not adjacent (a) & (b)".
    std::int32_t FindSide(const TileGridView& view, Utility::Point a, Utility::Point b, std::int32_t blockSize);

    // Per path step, how far the smoothed path lies from the straight one (sub-tiles).
    std::vector<Utility::FloatPoint> SmoothOffsets(const std::vector<Utility::Point>& cellPath, std::int32_t blockSize, bool loop);

    // The edge offset (in thirds of a cell) on a side for a smoothed displacement.
    std::int32_t SideOffset(std::int32_t side, Utility::FloatPoint displacement, std::int32_t blockSize);
}

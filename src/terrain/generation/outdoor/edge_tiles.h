#pragma once
// Helpers of edge tilisation: the order in which roads are laid, which side of a block a laid path
// leaves through, the smoothed displacement of a path and the edge offset it gives.

#include <cstdint>
#include <utility>
#include <vector>

#include "utility/geometry.h"

#include "terrain/generation/ground_fill_tiles.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation
{
    struct EdgeCellList;
    class TileSet;
    struct TileGridView;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;
    struct PathInfo;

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

    // The two corner ground types (and bytes) at one side of an edge tile's key; flag tells which
    // way round the edge runs there.
    void SetEdgeCorners(TileKey& key, std::int32_t side, const OutdoorEdge& edge, bool flag);

    // The key of the edge tile of cell path entry k: the edge enters by side f (towards the previous
    // entry) and leaves by side g, with crossing offsets and corner ground types. offsets are the
    // smoothed displacements of the path (unused for centred or hashed edge types).
    TileKey MakeEdgeTileKey(const TileGridView& view, const PathInfo& path, std::size_t k, const std::vector<Utility::FloatPoint>& offsets);

    // Places the edge tiles of a laid path: every entry but the first and last of an open path,
    // every entry of a loop. Cells of edge types that the fill tiles list join the edge cell list.
    void PlacePath(TileGridView& view, const TileSet& tileSet, const GroundFillTiles* fillTiles, EdgeCellList& cells, const PathInfo& path);
}

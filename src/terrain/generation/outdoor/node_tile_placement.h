#pragma once
// Node tiles found for a batch of nodes: relaxed apart (every node and internal point pushed away
// from the other tiles of the batch), then placed on a free spot near their node, stamped, and the
// node split into one end node per link at the tile's edge points.

#include <cstdint>
#include <string>
#include <vector>

#include "utility/geometry.h"
#include "terrain/generation/edge_sides.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorGenerator;
    class OutdoorNode;

    struct NodeTilePlacement
    {
        // The cached path of the tile (.tdt) or room; empty when no tile was found.
        std::wstring resource;
        TileKey key;
        std::int32_t rotation = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        OutdoorNode* node = nullptr;
        SideAssignment sides{4, 4, 4, 4};
        std::uint32_t snap = 1;
    };

    // v - v mod snap, plus snap when the remainder is above half of it (unsigned).
    std::int32_t SnapToGrid(std::int32_t v, std::uint32_t snap);
    // Keeps a placement with edges on a side at least snap (twice for a virtual edge) off that border.
    void KeepOffBorders(const OutdoorGenerator& generator, const TileKey& key, std::int32_t& x, std::int32_t& y, std::uint32_t snap);
    void RelaxPlacements(OutdoorGenerator& generator, std::vector<NodeTilePlacement>& placements, bool firstStep);
    // Throws TerrainGenerationFailure "Overlapping node tiles at (x, y)" when no free spot is found.
    void PlaceNodeTile(OutdoorGenerator& generator, NodeTilePlacement& placement);
    // The sub-tile position of an edge point relative to the tile's top-left corner.
    Utility::Point EdgePointPosition(std::int32_t height, std::int32_t side, std::uint32_t offset, std::int32_t width);
}

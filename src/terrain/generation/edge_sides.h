#pragma once
// Which side of a placed piece each link of a graph node leaves through: sides from the links'
// directions, moves that resolve sides taken by more than one link, and the tests of an
// assignment against a tile key under rotations and mirrors.

#include <array>
#include <cstdint>

#include "utility/geometry.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation
{
    class GraphNode;

    // Per link slot: 0 top, 1 right, 2 bottom, 3 left, 4 none.
    using SideAssignment = std::array<std::int32_t, 4>;

    // The direction in which the link of the slot leaves the node.
    Utility::Point LinkDirection(const GraphNode& node, std::int32_t slot);
    // The angle between two integer vectors in single precision (not a number for a zero vector).
    float SideAngle(Utility::Point a, Utility::Point t);

    // True when every side ends with at most one link.
    bool AssignEdgeSides(const GraphNode& node, SideAssignment& sides);
    float SideAngleSum(const SideAssignment& sides, const GraphNode& node);
    // Per side, the link slot on it (4 for none).
    SideAssignment InvertSides(const SideAssignment& sides);
    SideAssignment RotateSides(const SideAssignment& sides, std::int32_t k);
    SideAssignment MirrorSides(const SideAssignment& sides, std::int32_t m);
    bool SidesFitKey(const SideAssignment& sides, const TileKey& key, const GraphNode& node, bool checkHeights);
    // Leaves the first transform that fits in the assignment; throws TerrainGenerationFailure
    // "Edge to side doesn't work for node at (x, y)" when none does.
    void FitSidesToKey(const GraphNode& node, SideAssignment& sides, const TileKey& key);
}

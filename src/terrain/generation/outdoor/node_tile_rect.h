#pragma once
// The rectangle a node tile keeps clear around itself, and the forces with which it pushes the
// graph's points away while node tiles are relaxed. The server relaxes the same way, so every
// division truncates as its 32-bit integer arithmetic does.

#include <cstdint>

#include "utility/geometry.h"

namespace Terrain::Generation
{
    class GraphNode;
}

namespace Terrain::Generation::Outdoor
{
    // [left, right) x [top, bottom) in sub-tile units, and the node whose tile it is.
    struct NodeTileRect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        Utility::Point node;

        // The push on a point: outward from the tile, fading over six cells around it.
        Utility::Point ForceOn(Utility::Point p) const;
        // The push of the area's border (resolutions in sub-tile units) on the tile: minus the tile's
        // force on the middles of the four sides of the area.
        Utility::Point BorderForce(std::uint32_t resolutionX, std::uint32_t resolutionY) const;
    };
}

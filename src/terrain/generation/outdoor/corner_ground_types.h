#pragma once
// The ground types of the corners that outdoor tiles left open: flooded outward from the tiles for
// ground types that flood, then the graph's top, bottom and default ground types.

#include <cstdint>

#include "utility/geometry.h"
#include "tile_map/ground_type.h"

namespace Terrain::Generation
{
    struct TileGridView;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorGenerator;

    void FloodCornerGroundTypes(OutdoorGenerator& generator);
    // From view corner start in direction d (0 up, 1 right, 2 down, 3 left) over unset corners, never
    // across an edge; nothing for a ground type that does not flood.
    void FloodGroundType(TileGridView& view, Utility::Point start, const GroundTypeHandle& groundType, std::int32_t d);
    void FillDefaultCornerGroundTypes(OutdoorGenerator& generator);
    void ApplyGroundTypeAtHeight(OutdoorGenerator& generator, std::int32_t height, const GroundTypeHandle& groundType);
}

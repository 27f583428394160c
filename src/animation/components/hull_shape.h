#pragma once
// The footprint an object's "Hull" component reads and the tile map blocks cells with. It lives
// here, below the tile map, because the hull component holds one and the tile map stands above the
// animated objects.

#include <array>
#include <vector>

#include "utility/geometry.h"

namespace Terrain
{
    // The triangles of a hull, in sub-tiles relative to the object.
    struct HullShape
    {
        using Triangle = std::array<Utility::FloatPoint, 3>;
        std::vector<Triangle> walk;
        std::vector<Triangle> projectile;
    };
}

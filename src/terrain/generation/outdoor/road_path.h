#pragma once
// The path of one chain of outdoor edges on its way to becoming edge tiles: the chain reduced to
// coarse points, and the chain of grid blocks laid along them by the road search.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;
    class OutdoorNode;
    class RoadGrid;

    struct PathInfo
    {
        std::vector<Utility::Point> cellPath;
        std::vector<Utility::Point> coarsePoints;
        // Bit k: the edge carrying segment k was walked from its second node to its first.
        std::vector<bool> segmentBits;
        std::int32_t loop = 0;
        OutdoorNode* endNode = nullptr;
        OutdoorEdge* edge = nullptr;
        std::int32_t startIndex = 0;
        Utility::Point entryBlock{-1, -1};
        Utility::Point exitBlock{-1, -1};
        std::unordered_set<OutdoorEdge*> edges;
    };

    // Walks the chain from the edge's node startIndex, marking its edges visited. viewWidth and
    // viewHeight are the area's size in cells.
    PathInfo BuildPathInfo(OutdoorEdge& edge, std::int32_t startIndex, OutdoorNode* endNode, std::uint32_t viewWidth, std::uint32_t viewHeight);
    // Lays the path's blocks with the road search; false (and an empty cell path) when it cannot.
    bool LayPath(RoadGrid& grid, PathInfo& path);
}

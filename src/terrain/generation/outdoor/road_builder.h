#pragma once
// Turns every outdoor edge into a row of edge tiles: chains of edges through two-link nodes become
// coarse paths, the road search lays blocks along them, paths cut by later ones are lifted and laid
// again, and each laid path is handed to the edge tile placement. Every draw follows the server's
// order, so the order of laying and placing is part of the result.

#include <cstdint>
#include <list>
#include <vector>

#include "terrain/generation/fill_request.h"
#include "terrain/generation/outdoor/edge_tiles.h"
#include "terrain/generation/outdoor/road_grid.h"
#include "terrain/generation/outdoor/road_path.h"

namespace Terrain::Generation
{
    class GraphNode;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorGenerator;

    class RoadBuilder
    {
    public:
        // Sets every edge up in graph order: end directions become points, wear is stroked along
        // it, and the blocks next to tiled ends are reserved.
        explicit RoadBuilder(OutdoorGenerator& generator);
        RoadBuilder(const RoadBuilder&) = delete;
        RoadBuilder& operator=(const RoadBuilder&) = delete;

        void Run();
        void ProcessEdge(OutdoorEdge& edge, std::int32_t startIndex);

        std::vector<EdgeStart> tiledEndEdges;
        std::vector<EdgeStart> freeEdges;
        OutdoorGenerator* generator;
        RoadGrid grid;
        std::vector<PathInfo> failedPaths;
        std::list<PathInfo> laidPaths;
        const GroundFillTiles* fillTiles = nullptr;
        EdgeCellList edgeCells;

    private:
        void Place(const PathInfo& path);
        bool NothingToLay(OutdoorEdge& edge, std::int32_t startIndex, const GraphNode& a, const GraphNode& b) const;
    };
}

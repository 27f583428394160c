#pragma once
// The dungeon edge connector: each graph edge becomes a chain of blocks from the room of one end
// node to the room of the other, found by a best-first search whose cost mixes the distance
// between block centres with a random value per block, so that corridors meander. Connected
// paths may sprout branches and extra doors; blocks no path uses are removed.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "tile_map/edge_type.h"

namespace Terrain::Generation::Dungeon
{
    class NodePlacer;

    struct ConnectorRoom
    {
        bool impassable = false;
        bool used = false;
        std::int32_t impenetrability = 0;
        std::int32_t previous = 0;
        std::uint32_t jitter = 0;
        std::int32_t costSoFar = 0;
        std::int32_t estimate = 0;
        std::set<std::int32_t> doorHeights;
    };

    struct ConnectorPath
    {
        std::vector<std::int32_t> rooms;  // from the target end back to the start
        EdgeTypeHandle edgeType;
        std::uint32_t branchingPercent = 0;
        std::uint32_t branchingFactor = 0;
        std::uint32_t extraDoorPercent = 0;
        std::int32_t level = 0;
    };

    // Whether a door of the edge type at the height can lead from block a toward block b.
    bool DoorTest(const RoomInstance& a, const RoomInstance& b, const EdgeTypeHandle& edgeType, std::int32_t height, bool flag);

    class EdgeConnector
    {
    public:
        EdgeConnector(std::shared_ptr<RoomLayout> layout, const NodePlacer& placer);

        void Prepare(const NodePlacer& placer);
        bool ConnectEdge(const DungeonEdge& edge);
        void Commit(const DungeonEdge& firstEdge);
        void Close();
        void Finish();

        std::vector<ConnectorRoom> rooms;
        std::vector<ConnectorPath> paths;

    private:
        void Grow();
        bool Search(std::int32_t a, std::int32_t b, std::int32_t level, std::uint32_t fuzzy, const EdgeTypeHandle& edgeType, bool direction);
        void RecordWalls(std::int32_t m, std::int32_t before, std::int32_t after, const EdgeTypeHandle& edgeType, bool direction);
        void RecordSide(std::int32_t m, std::int32_t side);
        struct Offer
        {
            std::int32_t candidate;
            std::int32_t origin;
            const ConnectorPath* path;
        };
        void OfferNeighbours(std::int32_t origin, const ConnectorPath& path, std::vector<Offer>& queue) const;
        RoomInstance& Instance(std::int32_t number) { return layout_->rooms[static_cast<std::size_t>(number - 2)]; }
        ConnectorRoom& Record(std::int32_t number) { return rooms[static_cast<std::size_t>(number - 2)]; }

        std::shared_ptr<RoomLayout> layout_;
        const NodePlacer& placer_;
    };
}

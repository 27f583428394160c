#pragma once
// Node tilisation: every node of the outdoor graph where edges meet, end or change their kind gets a
// node tile (a tile or a room) whose sides carry the edge types of its links. The tiliser sorts the
// nodes into lists when it is built; the driver runs its three placing steps at fixed points.

#include <cstdint>
#include <optional>
#include <vector>

#include "terrain/generation/outdoor/node_tile_placement.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorGenerator;
    class OutdoorNode;

    struct NodeTileCandidate
    {
        std::wstring resource;
        std::int32_t rotation = 0;
        TileKey key;
    };

    class NodeTiliser
    {
    public:
        explicit NodeTiliser(OutdoorGenerator& generator);

        void TileFirst();
        void TileSecond();
        void TileLast();
        // The node's tile and its position; none (empty resource) when no candidate fits.
        NodeTilePlacement FindNodeTile(OutdoorNode& node);
        std::vector<NodeTileCandidate> Candidates(OutdoorNode& node, SideAssignment& sides);
        bool IsBorderDeadEnd(const OutdoorNode& node) const;
        void MoveToBorder(OutdoorNode& node);
        // The open rotation of a node that may face any way: the placement turned a quarter back or
        // forward when its links then point better and face no border.
        void ChooseOpenRotation(NodeTilePlacement& placement);

        std::vector<OutdoorNode*> virtualNodes;
        std::vector<OutdoorNode*> plainNodes;
        std::vector<OutdoorNode*> specialNodes;
        std::vector<OutdoorNode*> describedNodes;
        std::vector<OutdoorNode*> pendingNodes;
        OutdoorGenerator* generator;

    private:
        Utility::Point CellOf(const OutdoorNode& node) const;
        bool NeighboursAgree(const TileKey& key, std::int32_t x, std::int32_t y) const;
    };
}

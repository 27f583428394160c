#pragma once
// Dungeon node placement: each graph node becomes a room of its type, a block sized for a
// sub-graph, a template room matching its links, or a plain filler block; blocks placed without a
// room get one later (room fitting). The door-cell map records the heights at which placed rooms'
// edges meet the cells around them.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "utility/geometry.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/room_set.h"

namespace Terrain::Generation::Dungeon
{
    class NodePlacer
    {
    public:
        NodePlacer(RoomLayout& layout, const RoomSet& roomSet, DungeonGraph& graph, std::uint32_t sizePercent, Utility::Point tileOffset);

        void PlaceNode(DungeonNode& node);
        // The node's cell in the layout.
        Utility::Point CellOf(const GraphNode& node) const;
        RoomTemplate ChooseRoom(DungeonNode& node, Utility::Point& position);
        // Throws CriticalTerrainGenerationError "Room is too big to place: (w, h) > (W, H)".
        Utility::Point ClampToLayout(Utility::Point position, std::int32_t w, std::int32_t h) const;
        bool FitsWithDoors(const RoomTemplate& candidate, Utility::Point position, std::int32_t required) const;
        void FitRoom(std::int32_t number);
        void RegisterDoors(std::int32_t number);
        bool NeighbourConflict(Utility::Point position, const RoomHandle& room, std::int32_t w, std::int32_t h) const;

        // Door heights by layout cell.
        std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> doorCells;

    private:
        RoomTemplate Pick(const std::vector<RoomChoice>& candidates, const DungeonNode& node, Utility::Point& position, std::int32_t required,
                          const Utility::Point& original);
        void PlaceTemplateNode(DungeonNode& node, Utility::Point position, bool accessible, bool solid);
        void PlaceFillerNode(DungeonNode& node, Utility::Point position, bool accessible, bool solid);
        void RegisterDoorCell(Utility::Point cell, std::int32_t height);
        [[noreturn]] void NoMatch(const DungeonNode& node, Utility::Point position) const;

        RoomLayout& layout_;
        const RoomSet& roomSet_;
        DungeonGraph& graph_;
        std::uint32_t sizePercent_;
        Utility::Point tileOffset_;
    };

    // The place on a placed room's perimeter of its own exit i (room exit order), for a room of
    // sizeX x sizeY units in the orientation.
    std::int32_t ExitPerimeterPlace(std::int32_t i, std::int32_t sizeX, std::int32_t sizeY, std::int32_t orientation);
}

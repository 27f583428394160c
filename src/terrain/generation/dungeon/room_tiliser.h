#pragma once
// The room tiliser: turns a finished room layout into tiles. Rooms are stamped tile by tile;
// plain floor is queued for the ground fill; border tiles in the band two rooms share are
// combined and resolved afterwards; cells at open exits that two rooms report become doors; an
// outer edge rings the dungeon; corners without ground get one; the fill closes the rest.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utility/geometry.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/fill_request.h"
#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/terrain_settings.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation::Dungeon
{
    struct FillCellRecord
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        GroundTypeHandle groundType;
        bool accessible = false;
        std::int32_t heightLevel = 0;
    };

    struct RoomTiliserContext
    {
        RoomTiliserContext(const TerrainSettings& settings, const TileSet& tileSet, TileGridView& view, GroundTypeHandle defaultGround,
                           GroundTypeHandle bottomGround, GroundTypeHandle topGround);

        std::int32_t roomUnitSize;
        std::int32_t roomOverlap;
        std::vector<FillCellRecord> fillCells;
        std::wstring outerGroundTypeName;
        EdgeTypeCombinerHandle edgeTypeCombiner;
        const TileSet& tileSet;
        TileGridView& view;
        EdgeTypeHandle outerEdgeType;
        const std::vector<std::pair<EdgeTypeHandle, std::uint32_t>>* edgeFillList = nullptr;
        EdgeCellList edgeCells;
        GroundTypeHandle defaultGroundType;
        GroundTypeHandle bottomGroundType;
        GroundTypeHandle topGroundType;
    };

    struct OverlapEntry
    {
        TileKey key;
        std::int32_t heightLevel = 0;
        std::uint8_t sides = 0;
    };

    class RoomTiliser
    {
    public:
        RoomTiliser(RoomTiliserContext& context, RoomLayout& layout);

        static void Run(RoomTiliserContext& context, RoomLayout& layout, const std::wstring& fillTilesName);

        void TileRoom(const RoomInstance& instance);
        void ResolveOverlapTiles();
        void PlaceDoors();
        void BuildOuterEdge();
        void FillMissingCornerGroundTypes();

        void QueueFill(const TileKey& key, Utility::Point position, std::int32_t heightLevel, bool accessible);
        void AddOverlapTile(const TileKey& key, Utility::Point position, std::int32_t fx, std::int32_t fy, std::int32_t heightLevel, bool accessible,
                            const std::set<std::pair<std::int32_t, std::int32_t>>& exitCells);
        TileKey CombineTileKeys(const TileKey& existing, std::int32_t existingLevel, std::uint8_t existingSides, const TileKey& added,
                                std::int32_t addedLevel, std::uint8_t addedSides, Utility::Point position) const;
        void ReportDoorCell(Utility::Point cell);
        void AutoCorrectNeighbours(Utility::Point position, const TileKey& key, const std::array<bool, 4>& changed);
        void RecordEdgeCells(const TileKey& key, Utility::Point position);

        // The exit cells of a placed room: three border cells around the middle of each open exit.
        std::set<std::pair<std::int32_t, std::int32_t>> ExitCells(const RoomInstance& instance) const;

        std::int32_t unitSize;
        std::int32_t overlap;
        std::set<std::pair<std::int32_t, std::int32_t>> doorCandidates;
        // Walked by x, then y.
        std::map<std::pair<std::int32_t, std::int32_t>, OverlapEntry> overlapMap;
        std::vector<std::vector<Utility::Point>> doorGroups;
        std::vector<std::int32_t> doorGroupOfCell;

    private:
        void FillOverlapEntry(Utility::Point position, const OverlapEntry& entry);
        void Stamp(Utility::Point position, const TileChoice& choice, std::int32_t heightLevel, bool writeHeights);

        RoomTiliserContext& context_;
        RoomLayout& layout_;
    };
}

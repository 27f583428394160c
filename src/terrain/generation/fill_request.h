#pragma once
// The fill stages that close the gaps left after rooms or nodes are tiled: fill pieces beside the
// tiles that carry a listed edge type, fill tiles or fill rooms on still-empty cells, and the
// stamping of a fill room.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "utility/geometry.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/room.h"
#include "terrain/generation/tile_grid_view.h"

namespace Terrain::Generation
{
    // Cell (i, j) of a w x h room turned by rotation c (0-7).
    Utility::Point RotateRoomCell(std::int32_t c, std::int32_t i, std::int32_t j, std::int32_t w, std::int32_t h);
    // Added to the turned position of a w x h piece's first cell to address its top-left cell.
    Utility::Point RotationOriginCorrection(std::int32_t c, std::int32_t w, std::int32_t h);
    // A piece of orientation d inside a room of rotation c.
    std::int32_t ComposeRotations(std::int32_t d, std::int32_t c);
    // A rotation for a fill piece of w x h beside a side, swapping w and h where it turns the piece.
    std::int32_t ChooseFillOrientation(std::int32_t orientation, std::int32_t& w, std::int32_t& h, std::int32_t side);

    class FillRequest
    {
    public:
        using RoomCallback = std::function<void(const RoomHandle&, Utility::Point, std::int32_t rotation, std::int32_t heightLevel)>;
        using HeightProvider = std::function<std::int32_t(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)>;

        FillRequest(TileGridView& view, const TileSet& tileSet, GroundFillTilesHandle fillTiles);

        void FillAlongSide(std::int32_t x, std::int32_t y, const GroundTypeHandle& groundType, const std::pair<EdgeTypeHandle, std::uint32_t>& edge,
                           std::int32_t heightLevel, std::int32_t side, std::uint32_t chirality);
        void FillEmptyCells();
        // The row step for the scan of FillEmptyCells: the placed piece's height minus 1, or 1
        // after the fallback tile. Throws CriticalTerrainGenerationError "Tried to fill with default
        // fill tile but failed. (x, y)" when not even the first tile fits.
        std::int32_t FillCell(std::int32_t x, std::int32_t y, const GroundTypeHandle& groundType, const HeightProvider& height);
        std::int32_t FillCellAtHeight(std::int32_t x, std::int32_t y, const GroundTypeHandle& groundType, std::int32_t heightLevel);
        void StampFillRoom(std::int32_t x, std::int32_t y, const RoomHandle& room, std::int32_t rotation, std::int32_t heightLevel,
                           const GroundTypeHandle& groundType);
        bool FillTileFitsRoomCells(const Room& room, std::int32_t i, std::int32_t j, const TileData& tile, std::int32_t orientation) const;

        TileGridView& view;
        const TileSet& tileSet;
        GroundFillTilesHandle fillTiles;
        std::vector<RoomCallback> roomCallbacks;

    private:
        bool HoldsPiece(std::int32_t x, std::int32_t y) const;
        bool CanPlace(Utility::Point viewCell, const TileData& tile, std::int32_t rotation) const;
    };

    struct EdgeCell
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint32_t edgeIndex = 0;
    };

    struct EdgeCellList
    {
        std::vector<EdgeCell> cells;
        void FillAlongEdges(FillRequest& request) const;
    };
}

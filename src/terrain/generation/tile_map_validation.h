#pragma once
// The last check of a generated map: every edge a placed tile declares on a side meets a matching
// edge of its neighbour at the same place, and no neighbour's edge runs into an open side.

#include <cstdint>
#include <memory>
#include <vector>

#include "tile_map/tile_data.h"
#include "tile_map/tile_key.h"

namespace Terrain
{
    class TileMap;
}

namespace Terrain::Generation
{
    // One placed tile, shared by every cell it covers, with its key turned as placed.
    struct PlacedTile
    {
        TileDataHandle tile;
        std::int32_t rotation = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t w = 0;
        std::int32_t h = 0;
        TileKey key;
    };

    class PlacedTileGrid
    {
    public:
        PlacedTileGrid(std::int32_t width, std::int32_t height);
        // Null for an empty cell and for a cell off the grid.
        const PlacedTile* GetAt(std::int32_t x, std::int32_t y) const;
        std::shared_ptr<const PlacedTile> Share(std::int32_t x, std::int32_t y) const;
        void Set(std::int32_t x, std::int32_t y, std::shared_ptr<const PlacedTile> tile);
        std::int32_t Width() const { return width_; }
        std::int32_t Height() const { return height_; }

    private:
        std::int32_t width_;
        std::int32_t height_;
        std::vector<std::shared_ptr<const PlacedTile>> cells_;
    };

    bool CheckSide(const PlacedTileGrid& grid, const PlacedTile& tile, std::int32_t side);

    // Throws CriticalTerrainGenerationError "Invalid TileMap: Mismatched edges at (x, y)" naming the
    // first bad tile in row-major order of origins; changes nothing.
    void ValidateTileMap(const TileMap& map);
}

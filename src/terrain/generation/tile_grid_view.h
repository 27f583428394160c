#pragma once
// The window through which generation addresses the area inside the tile map's margin: view cell
// (x, y) is tile-map cell (x + left, y + top); view corner (x, y) likewise.

#include <cstdint>

#include "utility/geometry.h"
#include "tile_map/tile_data.h"
#include "tile_map/tile_key.h"

namespace Terrain
{
    class TileMap;
}

namespace Terrain::Generation
{
    class Room;

    struct TileGridView
    {
        TileGridView(TileMap& map, std::int32_t left, std::int32_t top, std::uint32_t width, std::uint32_t height);

        TileMap* map;
        std::int32_t left;
        std::int32_t top;
        std::int32_t right;
        std::int32_t bottom;
        std::uint32_t width;
        std::uint32_t height;
        // Set once a tile is placed with a non-zero height level.
        bool raised = false;

        GroundTypeHandle GetCornerGroundType(std::int32_t x, std::int32_t y) const;
        bool IsCellOccupied(std::int32_t x, std::int32_t y) const;
        bool IsRegionFree(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
        // Spawner tiles are never mirrored: their rotation is taken modulo 4.
        void PlaceTile(std::int32_t heightLevel, std::int32_t x, std::int32_t y, const TileDataHandle& tile, std::int32_t rotation);
        // A non-wildcard edge may not face the view's border; then the key's corners must suit the
        // ground types already set around the footprint.
        bool TileKeyFitsAt(Utility::Point position, const TileKey& key) const;
        void ResetEmptyCellOrigins();
        void SetCornerBit(std::int32_t x, std::int32_t y);
        bool TestCornerBit(std::int32_t x, std::int32_t y) const;

        // Sub-tile clamps (the view's offset is not applied).
        static void ClampToView(Utility::Point& point, const TileGridView& view);
        static void ClampToViewWithMargin(Utility::Point& point, const TileGridView& view);
    };

    // A tile with an object whose name contains "Spawner" and no side edge type but the wildcard.
    bool IsSpawnerTile(const TileDataHandle& tile);

    // Writes a room's interior corner ground types, turned by the rotation, at the view position.
    void StampRoomCornerGroundTypes(TileGridView& view, const Room& room, Utility::Point position, std::int32_t rotation);

    // Point (j, i) of a w x h box of corners (0..w by 0..h) under a rotation.
    Utility::Point RotateInBox(std::int32_t rotation, std::int32_t j, std::int32_t i, std::int32_t w, std::int32_t h);
}

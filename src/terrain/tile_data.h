#pragma once
// Tile resources as the tile map reads them: the tile, its pieces (one per cell), the ground types
// of its corners, and the eight orientations in which a tile is placed. The tile map only needs
// these fields and mappings; the readers of the tile and ground-type files fill them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "animation/animated_object_type.h"
#include "utility/geometry.h"
#include "game/object_type.h"

namespace Terrain
{
    inline constexpr std::int32_t SubTilesPerCell = 23;
    inline constexpr float WorldToSubTile = 0.092f;
    inline constexpr float WorldUnitsPerSubTile = 10.869565f;
    inline constexpr float WorldUnitsPerHeightUnit = 7.8125f;

    // Height units per storey; the terrain settings may change it.
    extern std::int32_t HeightUnitsPerStorey;
    extern float StoreyWorldHeight;

    struct GroundType
    {
        std::wstring name;
        std::int32_t kind = 0;
        std::array<bool, 5> flags{true, true, true, true, false};
        // A wildcard ground type is compatible with every other one in the corner rules.
        bool IsWildcard() const { return flags[3]; }
    };
    using GroundTypeHandle = std::shared_ptr<const GroundType>;

    struct TilePiece
    {
        std::wstring name;
        std::array<std::int8_t, 23 * 23> heights{};
        // 31 x 31 around the 23 x 23 sub-tiles; low nibble layer 0, high nibble layer 1.
        std::array<std::uint8_t, 31 * 31> pathing{};
        // Bit 0 / bit 1: layer 0 / layer 1 uniform.
        std::uint8_t flags = 0;

        // Height byte of a placed local sub-tile, read through the inverse of the rotation.
        std::int8_t GetHeight(std::int32_t rotation, std::int32_t x, std::int32_t y) const;
        // Pathing value of a placed local sub-tile (-4 to 26 on each axis), through the inverse rotation.
        std::uint8_t GetPathing(std::int32_t x, std::int32_t y, std::int32_t rotation, std::int32_t layer) const;
    };

    // One object a tile brings: where it stands inside the tile and what is built there.
    struct TileObject
    {
        float x = 0.0f;       // world units from the tile's top-left corner
        float y = 0.0f;
        float height = 0.0f;  // relative to the tile
        float angle = 0.0f;   // radians
        std::int32_t subTileX = 0;
        std::int32_t subTileY = 0;
        Animation::AnimatedObjectTypeHandle animatedObjectType;
        std::wstring objectTypePath;
    };
    using TileObjectList = std::vector<TileObject>;

    // The ambient sound a tile plays on the client.
    struct TileSoundEmitter
    {
        std::wstring soundName;
        float minimumDelay = 0.0f;
        float maximumDelay = 0.0f;
        float volume = 1.0f;
        float volumeVariance = 0.0f;
        float minimumPitch = 1.0f;
        float maximumPitch = 1.0f;
    };

    // A doodad chosen by generation, to be built at a sub-tile.
    struct DoodadRecord
    {
        bool mirrored = false;
        bool hasHeight = false;
        std::int32_t subTileX = 0;
        std::int32_t subTileY = 0;
        float height = 0.0f;
        float angle = 0.0f;  // radians
        float scale = 1.0f;
        std::wstring animatedObjectPath;
        Game::GameObjectTypeHandle objectType;
    };

    struct TileData
    {
        std::wstring path;  // the tile file the tile was read from
        std::int32_t width = 1;
        std::int32_t height = 1;
        std::vector<TilePiece> pieces;                    // width x height, row-major, own frame
        std::vector<GroundTypeHandle> cornerGroundTypes;  // (width + 1) x (height + 1)
        std::vector<std::int32_t> cornerHeights;          // (width + 1) x (height + 1)
        std::optional<TileObjectList> objectList;
        std::optional<TileSoundEmitter> soundEmitter;

        // The first piece's name, cut at its last '_' for a tile of several cells (when it has
        // one), else without its four-character extension, followed by ".tmd".
        std::wstring GetObjectListPath() const;

        const GroundTypeHandle& GetCornerGroundType(std::int32_t x, std::int32_t y) const
        {
            return cornerGroundTypes[static_cast<std::size_t>(x + y * (width + 1))];
        }
        // Corner (x, y) of the placed tile of the given rotation; placedExtent is the placed corner extent.
        std::int32_t GetRotatedCornerHeight(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const;
        const GroundTypeHandle& GetRotatedCornerGroundType(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const;
    };
    using TileDataHandle = std::shared_ptr<const TileData>;

    // {swap axes, keep x, keep y} of each orientation, and the inverse orientations.
    struct OrientationRow
    {
        std::int32_t swap;
        std::int32_t keepX;
        std::int32_t keepY;
    };
    inline constexpr std::array<OrientationRow, 8> Orientations{{
        {0, 1, 1}, {1, 0, 1}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}};
    inline constexpr std::array<std::int32_t, 8> InverseOrientation{0, 3, 2, 1, 4, 5, 6, 7};

    // Where point (x, y) of an extent lands under an orientation.
    inline Utility::Point MapPoint(std::int32_t orientation, std::int32_t x, std::int32_t y, std::int32_t extentX, std::int32_t extentY)
    {
        const std::int32_t a[4] = {extentX - 1 - x, x, extentY - 1 - y, y};
        const OrientationRow& r = Orientations[static_cast<std::size_t>(orientation & 7)];
        return {a[r.keepX + 2 * r.swap], a[r.keepY + 2 * (1 - r.swap)]};
    }
}

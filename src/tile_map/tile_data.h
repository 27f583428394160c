#pragma once
// Tiles: the unit that generation places on the area grid. A tile is read from a .tdt file, or
// made flat and fully walkable from the placeholder files of a .tgt tile, and shared through the
// resource cache by path.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "animation/animated_object_type.h"
#include "utility/geometry.h"
#include "object_model/object_type.h"
#include "resource/handle.h"
#include "tile_map/ground_type.h"
#include "tile_map/tile_key.h"

namespace Terrain
{
    inline constexpr std::int32_t SubTilesPerCell = 23;
    inline constexpr float WorldToSubTile = 0.092f;
    inline constexpr float WorldUnitsPerSubTile = 10.869565f;
    inline constexpr float WorldUnitsPerHeightUnit = 7.8125f;

    // Height units per storey; the terrain settings may change it.
    extern std::int32_t HeightUnitsPerStorey;
    extern float StoreyWorldHeight;

    // One cell of a tile.
    struct TilePiece
    {
        // Flag bits.
        static constexpr std::uint8_t Layer0Uniform = 1;
        static constexpr std::uint8_t Layer1Uniform = 2;
        static constexpr std::uint8_t OpenGround = 4;     // random doodads, decals and critters may go here
        static constexpr std::uint8_t NoObjectList = 8;   // first piece only
        static constexpr std::uint8_t SoundEmitter = 16;  // first piece only

        std::wstring name;
        std::array<std::int8_t, 23 * 23> heights{};
        std::array<std::uint8_t, 4> cornerBytes{};
        // 31 x 31 around the 23 x 23 sub-tiles; low nibble layer 0, high nibble layer 1.
        std::array<std::uint8_t, 31 * 31> pathing{};
        std::uint8_t flags = 0;

        // Height byte of a placed local sub-tile, read through the inverse of the rotation.
        std::int8_t GetHeight(std::int32_t rotation, std::int32_t x, std::int32_t y) const;
        // Pathing value of a placed local sub-tile (-4 to 26 on each axis), through the inverse rotation.
        std::uint8_t GetPathing(std::int32_t x, std::int32_t y, std::int32_t rotation, std::int32_t layer) const;

        // Where GetPathing reads under a rotation, as a walk over the pathing bytes: the byte of
        // placed sub-tile (x, y) is first + (x + 4) * stepX + (y + 4) * stepY.
        struct PathingWalk
        {
            std::int32_t first;
            std::int32_t stepX;
            std::int32_t stepY;
        };
        static PathingWalk WalkPathing(std::int32_t rotation);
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
        std::wstring name;  // the object name of the list (the stem of its .ao file)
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
        // The model's orientation, x, y, z, w; the client's renderer takes it in place of the angle.
        std::array<float, 4> quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        std::wstring animatedObjectPath;
        Game::GameObjectTypeHandle objectType;
    };

    // The orientation of a turn by the angle (radians) about the vertical axis, in single precision.
    inline std::array<float, 4> VerticalTurnQuaternion(float angle)
    {
        return {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
    }

    class TileData;
    using TileDataHandle = ::Resource::Handle<TileData>;

    class TileData : public ::Resource::Resource
    {
    public:
        // Reads the tile at the path: a .tgt tile from its placeholder files, else a .tdt file.
        // Throws File::FileNotFound, std::runtime_error "Old format .tdt detected" or
        // Resource::Exception named by the path; a truncated or inconsistent file is refused with
        // the field it broke in.
        TileData(std::wstring path, ::Resource::Manager& owner);
        // A flat, fully walkable tile of the size made in memory (tools and tests), as a .tgt
        // piece is: pieces named by the path, no ground or edge types, no objects.
        TileData(std::wstring path, ::Resource::Manager& owner, std::int32_t width, std::int32_t height);

        // The first string of the string table (a tag such as "door"); empty for .tgt tiles.
        std::wstring tag;
        std::wstring name;
        TileKey key;
        // Copies of the key's size, read by the tile map on every placed cell.
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<TilePiece> pieces;                    // width x height, row-major, own frame
        std::vector<GroundTypeHandle> cornerGroundTypes;  // (width + 1) x (height + 1)
        std::vector<std::int32_t> cornerHeights;          // (width + 1) x (height + 1), in storeys
        std::optional<TileObjectList> objectList;
        std::optional<TileSoundEmitter> soundEmitter;

        // The first piece's name, cut at its last '_' for a tile of several cells (when it has
        // one), else without its four-character extension, followed by ".tmd".
        std::wstring GetObjectListPath() const;

        const TilePiece& GetPiece(std::int32_t x, std::int32_t y) const { return pieces[static_cast<std::size_t>(x + y * width)]; }
        const GroundTypeHandle& GetCornerGroundType(std::int32_t x, std::int32_t y) const
        {
            return cornerGroundTypes[static_cast<std::size_t>(x + y * (width + 1))];
        }
        // Corner (x, y) of the placed tile of the given rotation; placedExtent is the placed corner extent.
        std::int32_t GetRotatedCornerHeight(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const;
        const GroundTypeHandle& GetRotatedCornerGroundType(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const;

        // The first / second edge offset that placed side s shows; mirrored orientations count
        // from the other end but, unlike the rotated key, do not exchange the pair.
        static std::uint32_t GetRotatedFirstEdgeOffset(std::int32_t orientation, std::int32_t side, const TileData& tile);
        static std::uint32_t GetRotatedEdgeOffset(std::int32_t orientation, std::int32_t side, const TileData& tile);

    private:
        void LoadPlaceholderTile();
        void LoadBinaryTile();
        void SizeTile(std::int32_t tileWidth, std::int32_t tileHeight);
    };

    // Get-or-load by path.
    TileDataHandle GetTileData(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    // A placeholder piece: flat, pathing 5 in both layers, both layers uniform, open ground.
    TilePiece MakePlaceholderPiece(std::wstring name);
}

/*
 * Answers questions about a placed tile from arrays kept in the tile's own unrotated frame. The
 * lookups map the placed point back through the inverse orientation, then index row by row, so
 * points must lie within the extent given.
 */
#include "terrain/tile_data.h"

namespace Terrain
{
    std::int32_t HeightUnitsPerStorey = 16;
    // Agrees with the default above, 16 * 7.8125 = 125, but is not computed from it.
    float StoreyWorldHeight = 125.0f;

    std::int8_t TilePiece::GetHeight(std::int32_t rotation, std::int32_t x, std::int32_t y) const
    {
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], x, y, 23, 23);
        // Rotation 1 has inverse 3: placed (0, 5) reads own (5, 22), index 511.
        return heights[static_cast<std::size_t>(p.x + p.y * 23)];
    }

    std::uint8_t TilePiece::GetPathing(std::int32_t x, std::int32_t y, std::int32_t rotation, std::int32_t layer) const
    {
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], x + 4, y + 4, 31, 31);
        return static_cast<std::uint8_t>((pathing[static_cast<std::size_t>(p.x + p.y * 31)] >> (4 * layer)) & 0x0F);
    }

    std::int32_t TileData::GetRotatedCornerHeight(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const
    {
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], corner.x, corner.y, placedExtent.x, placedExtent.y);
        // Rows are the tile's own width + 1 long, not the placed width: for a 2 x 1 tile at
        // rotation 1, placed extent (2, 3), corner (0, 0) reads own (0, 1), index 3.
        return cornerHeights[static_cast<std::size_t>(p.x + p.y * (width + 1))];
    }

    const GroundTypeHandle& TileData::GetRotatedCornerGroundType(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const
    {
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], corner.x, corner.y, placedExtent.x, placedExtent.y);
        return GetCornerGroundType(p.x, p.y);
    }

    std::wstring TileData::GetObjectListPath() const
    {
        if (pieces.empty())
            return {};
        const std::wstring& name = pieces.front().name;
        const std::size_t cut = name.rfind(L'_');
        if (width * height > 1 && cut != std::wstring::npos)
            return name.substr(0, cut) + L".tmd";
        // A name under four characters gives just ".tmd"; unguarded, the unsigned subtraction
        // would wrap.
        return name.substr(0, name.size() < 4 ? 0 : name.size() - 4) + L".tmd";
    }
}

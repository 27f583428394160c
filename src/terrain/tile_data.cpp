#include "terrain/tile_data.h"

namespace Terrain
{
    std::int32_t HeightUnitsPerStorey = 16;
    float StoreyWorldHeight = 125.0f;

    std::int8_t TilePiece::GetHeight(std::int32_t rotation, std::int32_t x, std::int32_t y) const
    {
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], x, y, 23, 23);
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
        return cornerHeights[static_cast<std::size_t>(p.x + p.y * (width + 1))];
    }

    const GroundTypeHandle& TileData::GetRotatedCornerGroundType(std::int32_t rotation, Utility::Point corner, Utility::Point placedExtent) const
    {
        const Utility::Point p = MapPoint(InverseOrientation[static_cast<std::size_t>(rotation & 7)], corner.x, corner.y, placedExtent.x, placedExtent.y);
        return GetCornerGroundType(p.x, p.y);
    }
}

#pragma once
// The eight orientations in which a tile is placed, the tables every placed read goes through,
// and the tile key: a tile's outside (size, corner ground types, side edge types and where an
// edge crosses each side).
//
// x grows to the right and y downwards. Sides are numbered clockwise from the top (0 top, 1 right,
// 2 bottom, 3 left) and corners clockwise from the top left (0 at (0, 0), 1 at (W, 0), 2 at (W, H),
// 3 at (0, H)). Orientation o mirrors left to right first when o >= 4, then turns (o mod 4)
// quarter turns clockwise.

#include <array>
#include <cstdint>
#include <utility>

#include "utility/geometry.h"
#include "tile_map/edge_type.h"
#include "tile_map/ground_type.h"

namespace Terrain
{
    // {swap axes, keep x, keep y} of each orientation.
    struct OrientationRow
    {
        std::int32_t swap;
        std::int32_t keepX;
        std::int32_t keepY;
    };
    inline constexpr std::array<OrientationRow, 8> Orientations{{
        {0, 1, 1}, {1, 0, 1}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}};
    inline constexpr std::array<std::int32_t, 8> InverseOrientation{0, 3, 2, 1, 4, 5, 6, 7};
    // Placed side s shows tile side SideTable[o][s]; placed corner c shows tile corner CornerTable[o][c].
    inline constexpr std::array<std::array<std::int32_t, 4>, 8> SideTable{{
        {0, 1, 2, 3}, {3, 0, 1, 2}, {2, 3, 0, 1}, {1, 2, 3, 0}, {0, 3, 2, 1}, {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 2, 1, 0}}};
    inline constexpr std::array<std::array<std::int32_t, 4>, 8> CornerTable{{
        {0, 1, 2, 3}, {3, 0, 1, 2}, {2, 3, 0, 1}, {1, 2, 3, 0}, {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 2, 1, 0}, {0, 3, 2, 1}}};

    // The side table as a formula: (K[INV[o]] + (s when INV[o] < 4, else -s - 1)) mod 4.
    constexpr std::int32_t RotatedSide(std::int32_t orientation, std::int32_t side)
    {
        constexpr std::int32_t k[8] = {0, 1, 2, 3, 1, 2, 3, 4};
        const std::int32_t inverse = InverseOrientation[static_cast<std::size_t>(orientation & 7)];
        const std::int32_t value = k[inverse] + (inverse < 4 ? side : -side - 1);
        return ((value % 4) + 4) % 4;
    }

    // Where point (x, y) of an extent lands under an orientation. Used for cells, sub-tiles (23 x
    // 23), pathing bytes (31 x 31, after adding 4) and corners ((W + 1) x (H + 1)) alike.
    inline Utility::Point MapPoint(std::int32_t orientation, std::int32_t x, std::int32_t y, std::int32_t extentX, std::int32_t extentY)
    {
        const std::int32_t a[4] = {extentX - 1 - x, x, extentY - 1 - y, y};
        const OrientationRow& r = Orientations[static_cast<std::size_t>(orientation & 7)];
        return {a[r.keepX + 2 * r.swap], a[r.keepY + 2 * (1 - r.swap)]};
    }

    // A placed point read back in the tile's own frame; the extent is the placed one.
    inline Utility::Point InverseRotatePoint(std::int32_t orientation, Utility::Point placedExtent, Utility::Point placed)
    {
        return MapPoint(InverseOrientation[static_cast<std::size_t>(orientation & 7)], placed.x, placed.y, placedExtent.x, placedExtent.y);
    }

    // The sub-tile point of a placed tile of W x H cells where an edge at offset v crosses the side.
    Utility::Point GetEdgePointOnBorder(std::int32_t side, std::uint32_t offset, std::int32_t width, std::int32_t height);

    using EdgeTypeHandle = Generation::EdgeTypeHandle;

    class TileKey
    {
    public:
        // Eight empty handles; the rest is filled by the reader or by generation.
        TileKey() = default;
        // The key as seen after placing its tile with the orientation.
        TileKey(const TileKey& key, std::int32_t orientation);

        // Per side: no edge type -> both offsets none; a plain edge type -> second offset none; a
        // virtual one -> the two in ascending order.
        void NormaliseEdgeOffsets();
        // The same for one side whose "no edge" offset is none.
        static void NormaliseSideOffsets(const Generation::EdgeType* edgeType, std::uint32_t none, std::uint32_t& first, std::uint32_t& second)
        {
            if (edgeType == nullptr)
                first = second = none;
            else if (!edgeType->isVirtual)
                second = none;
            else if (first > second)
                std::swap(first, second);
        }
        // 3 x the side's length: the offset that means "no edge".
        std::uint32_t NoEdgeOffset(std::int32_t side) const { return 3u * static_cast<std::uint32_t>((side & 1) == 0 ? width : height); }

        std::array<EdgeTypeHandle, 4> edgeTypes;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::array<GroundTypeHandle, 4> groundTypes;
        std::array<std::uint8_t, 4> cornerBytes{};
        std::array<std::uint32_t, 4> firstEdgeOffsets{};
        std::array<std::uint32_t, 4> secondEdgeOffsets{};
    };

    // destination[s] = source[SideTable[o][s]].
    void RotateSideHandles(std::array<EdgeTypeHandle, 4>& destination, const std::array<EdgeTypeHandle, 4>& source, std::int32_t orientation);
}

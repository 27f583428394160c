/*
 * Carries a tile's outside into its placed orientation and turns edge offsets into sub-tile
 * points. The placed key is read from the source through the orientation tables and then, for
 * mirrored orientations, its offsets are counted from the other end. Offsets run clockwise round
 * the tile, three per cell, and 3 times the side's length stands for no edge.
 */
#include "tile_map/tile_key.h"

namespace Terrain
{
    Utility::Point GetEdgePointOnBorder(std::int32_t side, std::uint32_t offset, std::int32_t width, std::int32_t height)
    {
        // Each cell side has three crossings: offset 4 is slot 1 of the second cell, 23 + 11 = 34.
        // On the bottom of a tile two cells wide it counts from the right, 45 - 34 = 11.
        constexpr std::int32_t slots[3] = {3, 11, 19};
        // Unsigned, as offsets are; only offsets inside the side give meaningful points.
        const std::uint32_t pos = 23u * (offset / 3u) + static_cast<std::uint32_t>(slots[offset % 3u]);
        const auto along = static_cast<std::int32_t>(pos);
        const std::int32_t right = 23 * width - 1;
        const std::int32_t bottom = 23 * height - 1;
        switch (side)
        {
        case 0:
            return {along, 0};
        case 1:
            return {right, along};
        case 2:
            return {static_cast<std::int32_t>(static_cast<std::uint32_t>(right) - pos), bottom};
        case 3:
            return {0, static_cast<std::int32_t>(static_cast<std::uint32_t>(bottom) - pos)};
        default:
            return {0, 0};
        }
    }

    TileKey::TileKey(const TileKey& key, std::int32_t orientation)
        : width(key.width), height(key.height)
    {
        const std::size_t o = static_cast<std::size_t>(orientation & 7);
        // Swapped before the offsets are mirrored, since NoEdgeOffset below must measure the
        // placed sides, not the source's.
        if (o & 1)
            std::swap(width, height);
        for (std::size_t i = 0; i < 4; ++i)
        {
            const auto side = static_cast<std::size_t>(SideTable[o][i]);
            edgeTypes[i] = key.edgeTypes[side];
            firstEdgeOffsets[i] = key.firstEdgeOffsets[side];
            secondEdgeOffsets[i] = key.secondEdgeOffsets[side];
            const auto corner = static_cast<std::size_t>(CornerTable[o][i]);
            groundTypes[i] = key.groundTypes[corner];
            cornerBytes[i] = key.cornerBytes[corner];
        }
        if (o < 4)
            return;
        // Mirroring reverses the direction in which offsets are counted; a pair stays sorted.
        for (std::int32_t s = 0; s < 4; ++s)
        {
            const std::uint32_t none = NoEdgeOffset(s);
            std::uint32_t& first = firstEdgeOffsets[static_cast<std::size_t>(s)];
            std::uint32_t& second = secondEdgeOffsets[static_cast<std::size_t>(s)];
            if (first == none)
                continue;
            if (second == none)
            {
                first = none - first - 1;
                continue;
            }
            // On a side of two cells none is 6, so the pair 0 and 4 becomes 1 and 5. The new first
            // comes from the old second, which must be read before it is overwritten.
            const std::uint32_t newFirst = none - second - 1;
            second = none - first - 1;
            first = newFirst;
        }
    }

    void TileKey::NormaliseEdgeOffsets()
    {
        for (std::int32_t s = 0; s < 4; ++s)
        {
            const auto i = static_cast<std::size_t>(s);
            NormaliseSideOffsets(edgeTypes[i].Get(), NoEdgeOffset(s), firstEdgeOffsets[i], secondEdgeOffsets[i]);
        }
    }

    void RotateSideHandles(std::array<EdgeTypeHandle, 4>& destination, const std::array<EdgeTypeHandle, 4>& source, std::int32_t orientation)
    {
        // Through a copy, so that rotating an array into itself works.
        const std::array<EdgeTypeHandle, 4> from = source;
        for (std::size_t s = 0; s < 4; ++s)
            destination[s] = from[static_cast<std::size_t>(SideTable[static_cast<std::size_t>(orientation & 7)][s])];
    }
}

/*
 * Works out where an edge crosses each side of a new tile, counted in thirds of a cell along the
 * side. For sides whose edge type asks for it, ComputeEdgeOffsets either has ConnectToNeighbour
 * read the crossing off a placed tile and convert it to the new tile's side, or hashes the
 * position when no tile is there. CentreEdgeOffsets is a separate step that replaces offsets
 * already in the key.
 */
#include "terrain/generation/edge_offsets.h"

#include "tile_map/edge_type.h"
#include "terrain/generation/room_set.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        constexpr Utility::Point Step[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

        // Gives null outside the map as well as for a cell without a piece or a tile, so callers
        // need a single test. The sums are 64-bit so that cell plus view origin cannot overflow.
        const TileMap::Cell* PlacedCell(const TileGridView& view, Utility::Point n)
        {
            const std::int64_t x = static_cast<std::int64_t>(n.x) + view.left;
            const std::int64_t y = static_cast<std::int64_t>(n.y) + view.top;
            if (x < 0 || y < 0 || x >= view.map->GetWidth() || y >= view.map->GetHeight())
                return nullptr;
            const TileMap::Cell& cell = view.map->GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            return cell.piece != nullptr && cell.tile ? &cell : nullptr;
        }

        // The result as the server's unsigned 32-bit arithmetic gives it.
        std::uint32_t Offset(std::int64_t value) { return static_cast<std::uint32_t>(value); }
    }

    std::uint32_t ConnectToNeighbour(const TileGridView& view, Utility::Point n, Utility::Point position, std::int32_t a, std::int32_t b)
    {
        const TileMap::Cell* cell = PlacedCell(view, n);
        if (cell == nullptr)
            throw CriticalTerrainGenerationError() << L"Neighbour does not exist";
        const TileData& data = *cell->tile;
        const Utility::Point size = cell->GetTileSize();
        const std::int64_t wN = size.x;
        const std::int64_t hN = size.y;
        const std::int32_t r = cell->rotation & 7;
        const std::int64_t bx = static_cast<std::int64_t>(cell->originX) - view.left;
        const std::int64_t by = static_cast<std::int64_t>(cell->originY) - view.top;
        // The neighbour's side that faces side a: the new tile's top (0) meets the neighbour's
        // bottom (2).
        const std::int32_t h = (a + 2) & 3;

        const std::int32_t q = InverseOrientation[static_cast<std::size_t>(r)];
        const auto s = static_cast<std::int32_t>(ExitStartWidthFactor[q] + ExitStartHeightFactor[q]);
        // Side of the unrotated tile data that the rotation has turned onto side h. Mirrored
        // orientations run the sides in the opposite order, hence the minus.
        const std::int32_t o = q < 4 ? (s + h) & 3 : (s - h - 1) & 3;
        // Offsets are unsigned 32-bit: mirroring a side without a crossing (3 x its length) wraps,
        // and the crossing then lies nowhere along the side.
        std::uint32_t first = data.key.firstEdgeOffsets[static_cast<std::size_t>(o)];
        if (r >= 4)
            first = 3u * static_cast<std::uint32_t>((o & 1) != 0 ? data.height : data.width) - first - 1u;
        std::int64_t t = first;
        // Three offsets fall on each cell, so offset 4 lies in cell 1 of the side.
        const std::int64_t along = first / 3u;

        // An offset of three times the side's length means no crossing, so there is nothing left
        // to connect to.
        const auto second = [&](std::int32_t side, std::int64_t length) {
            const std::int64_t value = TileData::GetRotatedEdgeOffset(r, side, data);
            if (value == 3 * length)
                throw CriticalTerrainGenerationError() << L"Could not connect edge tiles";
            return value;
        };
        switch (h)
        {
        case 0:
        case 1:
        {
            const std::int64_t c = h == 0 ? position.x : position.y;
            const std::int64_t base = h == 0 ? bx : by;
            // The first crossing serves only if its cell lies within the b cells of the new side;
            // otherwise the second is taken.
            if (!(c <= base + along && base + along < c + b))
                t = second(h, h == 0 ? wN : hN);
            // The two facing sides count in opposite directions: c 5, b 2, base 6 and t 1 give (5
            // + 2 - 6) * 3 - 1 - 1 = 1.
            return Offset((c + b - base) * 3 - t - 1);
        }
        default:
        {
            const std::int64_t p = h == 2 ? position.x : position.y;
            const std::int64_t base = h == 2 ? bx : by;
            const std::int64_t length = h == 2 ? wN : hN;
            // These sides count from their far end. With length 3, base 4 and first offset 4,
            // along is 1 and f is 5; for p 5 the result is (3 + 4 - 5) * 3 - 4 - 1 = 1.
            const std::int64_t f = length + base - along - 1;
            if (!(p <= f && f < p + b))
                t = second(h, length);
            return Offset((length + base - p) * 3 - t - 1);
        }
        }
    }

    void ComputeEdgeOffsets(const TileGridView& view, TileKey& key, Utility::Point position)
    {
        for (std::int32_t i = 0; i < 4; ++i)
        {
            const EdgeTypeHandle& edge = key.edgeTypes[static_cast<std::size_t>(i)];
            if (!edge || !edge->optionalFlag1)
                continue;
            const auto length = static_cast<std::int32_t>(edge->edgeSize);
            const Utility::Point n{position.x + length * Step[i].x, position.y + length * Step[i].y};
            // A negative coordinate becomes a huge unsigned one, so one comparison per axis covers
            // both ends.
            const bool inside = static_cast<std::uint32_t>(n.x) < view.width && static_cast<std::uint32_t>(n.y) < view.height;
            key.firstEdgeOffsets[static_cast<std::size_t>(i)] =
                inside && PlacedCell(view, n) != nullptr
                    ? ConnectToNeighbour(view, n, position, i, length)
                    : Utility::HashEdgePoint(static_cast<std::uint32_t>(position.x), static_cast<std::uint32_t>(position.y), static_cast<std::uint32_t>(i),
                                             static_cast<std::uint32_t>(length));
        }
    }

    // Flags in changed are set but not cleared here, so the caller decides what they start from.
    bool CentreEdgeOffsets(TileKey& key, std::array<bool, 4>& changed)
    {
        bool any = false;
        for (std::int32_t i = 0; i < 4; ++i)
        {
            const std::uint32_t length = static_cast<std::uint32_t>((i & 1) == 0 ? key.width : key.height);
            // Rounds down: lengths 1, 2 and 3 give the offsets 1, 3 and 4.
            const std::uint32_t middle = (3u * length) >> 1;
            const EdgeTypeHandle& edge = key.edgeTypes[static_cast<std::size_t>(i)];
            if (key.firstEdgeOffsets[static_cast<std::size_t>(i)] != middle && edge && edge->optionalFlag2)
            {
                key.firstEdgeOffsets[static_cast<std::size_t>(i)] = middle;
                changed[static_cast<std::size_t>(i)] = true;
                any = true;
            }
        }
        return any;
    }
}

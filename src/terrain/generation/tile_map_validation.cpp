/*
 * Checks a finished tile map for edges that do not meet. ValidateTileMap first builds a grid in
 * which all cells of a tile share one PlacedTile, then runs CheckSide on each side of each tile
 * that does not lie on the map's border. CheckSide splits by what the side declares: an edge must
 * find its counterpart across the border, while an open side must have no neighbour's edge running
 * into it. Sides are numbered 0 top, 1 right, 2 bottom, 3 left, and offsets run clockwise in
 * thirds of a cell.
 */
#include "terrain/generation/tile_map_validation.h"

#include "tile_map/edge_type.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        bool IsWildcard(const EdgeTypeHandle& edge) { return edge && edge->name == L"WildcardEdge"; }

        // The map coordinate along the side where an edge at the offset crosses it: for P's own
        // side (own = true) or for a neighbour N's facing side.
        std::int64_t OwnCoordinate(const PlacedTile& p, std::int32_t side, std::uint32_t offset)
        {
            // Three offsets make one cell, so t is the cell along the side. Sides 2 and 3 count
            // from the far end because the offsets run clockwise round the tile.
            const std::int64_t t = offset / 3;
            switch (side)
            {
            case 0: return p.x + t;
            case 1: return p.y + t;
            case 2: return p.x + p.w - 1 - t;
            default: return p.y + p.h - 1 - t;
            }
        }

        // The neighbour's coordinate for its facing side (the side opposite ours).
        std::int64_t FacingCoordinate(const PlacedTile& n, std::int32_t side, std::uint32_t offset)
        {
            // Here side is still P's side, so case 0 measures along the neighbour's bottom, which
            // runs from right to left.
            const std::int64_t t = offset / 3;
            switch (side)
            {
            case 0: return n.x + n.w - 1 - t;
            case 1: return n.y + n.h - 1 - t;
            case 2: return n.x + t;
            default: return n.y + t;
            }
        }

        // The cell just outside P's side at position t along it.
        void OutsideCell(const PlacedTile& p, std::int32_t side, std::int64_t t, std::int64_t& x, std::int64_t& y)
        {
            // t follows the same clockwise direction as the offsets, so an edge's offset / 3 can
            // be passed directly.
            switch (side)
            {
            case 0: x = p.x + t; y = p.y - 1; break;
            case 1: x = p.x + p.w; y = p.y + t; break;
            case 2: x = p.x + p.w - 1 - t; y = p.y + p.h; break;
            default: x = p.x - 1; y = p.y + p.h - 1 - t; break;
            }
        }

        const PlacedTile* At(const PlacedTileGrid& grid, std::int64_t x, std::int64_t y)
        {
            // The range is tested on the 64-bit values, before they are narrowed for GetAt.
            if (x < 0 || y < 0 || x >= grid.Width() || y >= grid.Height())
                return nullptr;
            return grid.GetAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        }

        // Tests one edge crossing of P: the tile across the border must have a matching edge on
        // its facing side at the same map coordinate and the same third of the cell. A missing
        // neighbour fails.
        bool CheckAt(const PlacedTileGrid& grid, const PlacedTile& p, std::int32_t side, std::uint32_t offset)
        {
            const EdgeTypeHandle& own = p.key.edgeTypes[static_cast<std::size_t>(side)];
            std::int64_t x = 0;
            std::int64_t y = 0;
            OutsideCell(p, side, offset / 3, x, y);
            const PlacedTile* n = At(grid, x, y);
            if (n == nullptr)
                return false;
            const std::size_t facing = static_cast<std::size_t>((side + 2) & 3);
            const EdgeTypeHandle& f = n->key.edgeTypes[facing];
            // With nothing declared on the neighbour's side, only a wall may end against it.
            if (!f)
                return own->isWall;
            if (IsWildcard(f))
                return true;
            const std::int64_t here = OwnCoordinate(p, side, offset);
            // The two sides count in opposite directions, so the thirds are mirrored. For two
            // tiles 3 wide, one directly above the other, at x 10, offset 3 on the lower one's top
            // is cell 11, third 0; the upper one's bottom must have offset 5, which is cell 11,
            // third 2.
            const std::uint32_t third = 2 - offset % 3;
            const auto samePlace = [&](std::uint32_t theirs) { return FacingCoordinate(*n, side, theirs) == here && theirs % 3 == third; };
            // A virtual edge crosses its side at two offsets, and either of them may be the one
            // that meets P's.
            const bool placed = samePlace(n->key.firstEdgeOffsets[facing]) || (f->isVirtual && samePlace(n->key.secondEdgeOffsets[facing]));
            return placed && EdgeType::Matches(own, f);
        }

        bool OpenSideConflicts(const PlacedTileGrid& grid, const PlacedTile& p, std::int32_t side)
        {
            const std::int32_t length = (side & 1) == 0 ? p.w : p.h;
            const std::int64_t low = (side & 1) == 0 ? p.x : p.y;
            const std::int64_t high = low + length - 1;
            const std::size_t facing = static_cast<std::size_t>((side + 2) & 3);
            // Every cell along the side is visited, since several neighbours may lie against it.
            // Missing edges, wildcards and walls do no harm to an open side.
            for (std::int32_t t = 0; t < length; ++t)
            {
                std::int64_t x = 0;
                std::int64_t y = 0;
                OutsideCell(p, side, t, x, y);
                const PlacedTile* n = At(grid, x, y);
                if (n == nullptr)
                    continue;
                const EdgeTypeHandle& f = n->key.edgeTypes[facing];
                if (!f || IsWildcard(f) || f->isWall)
                    continue;
                const std::uint32_t offset = f->isVirtual ? n->key.secondEdgeOffsets[facing] : n->key.firstEdgeOffsets[facing];
                const std::int64_t at = FacingCoordinate(*n, side, offset);
                // A long neighbour can reach past P, so its edge counts only when it crosses
                // within P's own span. With P at x 4 and 2 wide, and a neighbour above at x 3 and
                // 4 wide, its offset 3 falls on x 5 and conflicts, while offset 0 falls on x 6 and
                // does not.
                if (at >= low && at <= high)
                    return true;
            }
            return false;
        }
    }

    PlacedTileGrid::PlacedTileGrid(std::int32_t width, std::int32_t height)
        : width_(width), height_(height), cells_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    {
    }

    const PlacedTile* PlacedTileGrid::GetAt(std::int32_t x, std::int32_t y) const
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return nullptr;
        return cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)].get();
    }

    std::shared_ptr<const PlacedTile> PlacedTileGrid::Share(std::int32_t x, std::int32_t y) const
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return nullptr;
        return cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    }

    // Unlike the getters this does no range check, so x and y must lie on the grid.
    void PlacedTileGrid::Set(std::int32_t x, std::int32_t y, std::shared_ptr<const PlacedTile> tile)
    {
        cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = std::move(tile);
    }

    bool CheckSide(const PlacedTileGrid& grid, const PlacedTile& p, std::int32_t side)
    {
        const EdgeTypeHandle& own = p.key.edgeTypes[static_cast<std::size_t>(side)];
        if (!own)
            return !OpenSideConflicts(grid, p, side);
        if (IsWildcard(own))
            return true;
        if (!CheckAt(grid, p, side, p.key.firstEdgeOffsets[static_cast<std::size_t>(side)]))
            return false;
        // A virtual edge has a second crossing, and both must be matched.
        return !own->isVirtual || CheckAt(grid, p, side, p.key.secondEdgeOffsets[static_cast<std::size_t>(side)]);
    }

    void ValidateTileMap(const TileMap& map)
    {
        const auto width = static_cast<std::int32_t>(map.GetWidth());
        const auto height = static_cast<std::int32_t>(map.GetHeight());
        PlacedTileGrid grid(width, height);
        std::vector<std::shared_ptr<const PlacedTile>> origins;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
            {
                const TileMap::Cell& cell = map.GetCell(x, y);
                if (cell.piece == nullptr || !cell.tile)
                    continue;
                // Each tile is built once, at its origin cell; the other cells it covers take the
                // same object from there.
                if (cell.originX == x && cell.originY == y)
                {
                    auto placed = std::make_shared<PlacedTile>();
                    placed->tile = cell.tile;
                    placed->rotation = cell.rotation;
                    placed->x = x;
                    placed->y = y;
                    const Utility::Point size = cell.GetTileSize();
                    placed->w = size.x;
                    placed->h = size.y;
                    // The key is turned by the cell's rotation, so that side 0 is the side facing
                    // up on the map, whichever way the tile lies.
                    placed->key = TileKey(cell.tile->key, cell.rotation);
                    // The grid gets a copy of the pointer before the move below, so both hold the
                    // same tile.
                    grid.Set(x, y, placed);
                    origins.push_back(std::move(placed));
                }
                else
                    // Tiles extend from their origin towards larger x and y, so it is built.
                    grid.Set(x, y, grid.Share(cell.originX, cell.originY));
            }

        for (const auto& tile : origins)
        {
            const PlacedTile& p = *tile;
            // Sides on the map's border are skipped: nothing lies beyond them, and CheckAt would
            // reject any edge there for want of a neighbour.
            const bool valid = (p.x <= 0 || CheckSide(grid, p, 3)) && (p.x + p.w >= width || CheckSide(grid, p, 1)) &&
                               (p.y + p.h >= height || CheckSide(grid, p, 2)) && (p.y <= 0 || CheckSide(grid, p, 0));
            if (!valid)
                throw CriticalTerrainGenerationError() << L"Invalid TileMap: Mismatched edges at " << Utility::Point{p.x, p.y};
        }
    }
}

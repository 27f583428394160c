/*
 * Works out which corners of a view are closed to walking and fails the level if too little is
 * left. CheckWalkableArea floods inwards from the view's border and from interior impassable
 * corners, setting the corner bit on what it reaches and on the closed corners that stop it.
 * EdgeInTheWay keeps the flood from crossing tile edges, using the cell helpers here to find the
 * tiles beside each step. A second pass widens the blocked rim, and the final count reads the
 * bits, so the three stages must stay in this order.
 */
#include "terrain/generation/walkable_area.h"

#include <deque>
#include <vector>

#include "terrain/generation/doodad_set.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/resource_getters.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_key.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        // Directions are 0 up, 1 right, 2 down, 3 left; the flood and EdgeInTheWay both depend on
        // this order.
        constexpr Utility::Point NeighbourStep[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

        const TileMap::Cell* ViewCell(const TileGridView& view, Utility::Point c)
        {
            // Callers also pass corners, which run up to width and height inclusive. Those on the
            // far border have no cell of that number and give null, as empty cells do.
            if (c.x < 0 || c.y < 0 || static_cast<std::uint32_t>(c.x) >= view.width || static_cast<std::uint32_t>(c.y) >= view.height)
                return nullptr;
            const std::int32_t x = c.x + view.left;
            const std::int32_t y = c.y + view.top;
            if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= view.map->GetWidth() || static_cast<std::uint32_t>(y) >= view.map->GetHeight())
                return nullptr;
            const TileMap::Cell& cell = view.map->GetCell(x, y);
            return cell.piece != nullptr && cell.tile ? &cell : nullptr;
        }

        // A corner without a ground type counts as having the flag.
        bool ThirdFlag(const GroundTypeHandle& ground) { return !ground || ground->flags[2]; }

        struct Flood
        {
            TileGridView& view;
            GroundTypeHandle impassable;
            std::vector<bool> visited;
            // Each entry is x, y and the direction in which the corner was reached.
            std::deque<std::array<std::int32_t, 3>> queue;
            // The closed corners at which the flood stopped, kept for the widening pass.
            std::vector<Utility::Point> rim;

            const TileMap::Corner& Corner(Utility::Point p) const { return view.map->GetCorner(p.x + view.left, p.y + view.top); }

            bool IsOpen(Utility::Point p) const
            {
                const GroundTypeHandle& ground = Corner(p).groundType;
                return ThirdFlag(ground) || ground.Get() == impassable.Get();
            }

            void PushNeighbour(Utility::Point from, std::int32_t d)
            {
                const Utility::Point n{from.x + NeighbourStep[d].x, from.y + NeighbourStep[d].y};
                if (n.x < 0 || n.x > static_cast<std::int32_t>(view.width) || n.y < 0 || n.y > static_cast<std::int32_t>(view.height))
                    return;
                // The flood does not enter the inside of a tile that holds an area transition
                // object.
                if (IsCornerInsideTile(view, n) && CellHasObjectOfType(view, n, AreaTransitionObjectTypePath))
                    return;
                if (IsOpen(n))
                {
                    // Nothing is marked as visited here, so a corner may be queued several times;
                    // the main loop drops the repeats.
                    if (!EdgeInTheWay(n, view, from, d))
                        queue.push_back({n.x, n.y, d});
                }
                else
                {
                    // A closed corner is blocked but not queued, so the flood ends at it.
                    view.SetCornerBit(n.x, n.y);
                    rim.push_back(n);
                }
            }
        };
    }

    // Both comparisons are strict, so corners on the tile's outline are not inside: a 2 x 2 tile
    // at (4, 4) has only (5, 5).
    bool IsCornerInsideTile(const TileGridView& view, Utility::Point p)
    {
        const TileMap::Cell* cell = ViewCell(view, p);
        if (cell == nullptr)
            return false;
        const std::int32_t ox = cell->originX - view.left;
        const std::int32_t oy = cell->originY - view.top;
        const Utility::Point size = cell->GetTileSize();
        // The bound on x adds the width to the origin's row, as the server's test does.
        return ox < p.x && p.x < oy + size.x && oy < p.y && p.y < oy + size.y;
    }

    bool EdgeOnCellSide(const TileGridView& view, Utility::Point c, std::int32_t side)
    {
        const TileMap::Cell* cell = ViewCell(view, c);
        if (cell == nullptr)
            return false;
        const Utility::Point size = cell->GetTileSize();
        const std::int32_t ox = cell->originX - view.left;
        const std::int32_t oy = cell->originY - view.top;
        const TileKey key(cell->tile->key, cell->rotation);
        // Position is c's place along the side, counted clockwise like the key's offsets. For a
        // tile at x 4 that is 3 wide, cell x 4 on side 2 is position 2, which matches offsets 6 to
        // 8 after division by 3.
        std::int64_t position = 0;
        switch (side & 3)
        {
        case 0: position = c.x - ox; break;
        case 1: position = c.y - oy; break;
        case 2: position = static_cast<std::int64_t>(ox) + size.x - 1 - c.x; break;
        default: position = static_cast<std::int64_t>(oy) + size.y - 1 - c.y; break;
        }
        const EdgeTypeHandle& edge = key.edgeTypes[static_cast<std::size_t>(side & 3)];
        if (!edge)
            return false;
        if (position == key.firstEdgeOffsets[static_cast<std::size_t>(side & 3)] / 3)
            return true;
        return edge->isVirtual && position == TileData::GetRotatedEdgeOffset(cell->rotation, side & 3, *cell->tile) / 3;
    }

    bool EdgeInTheWay(Utility::Point to, const TileGridView& view, Utility::Point from, std::int32_t d)
    {
        // Steps within a tile's interior are free and so is entering one, but leaving it is
        // blocked. The test is therefore not symmetric in from and to.
        if (IsCornerInsideTile(view, from))
            return !IsCornerInsideTile(view, to);
        if (IsCornerInsideTile(view, to))
            return false;
        // A step along the grid runs between two cells, and an edge from either side blocks it.
        // Going up from (5, 5) to (5, 4), these are the left side of cell (5, 4) and the right
        // side of cell (4, 4).
        switch (d)
        {
        case 0: return EdgeOnCellSide(view, to, 3) || EdgeOnCellSide(view, {to.x - 1, to.y}, 1);
        case 1: return EdgeOnCellSide(view, from, 0) || EdgeOnCellSide(view, {from.x, from.y - 1}, 2);
        case 2: return EdgeOnCellSide(view, from, 3) || EdgeOnCellSide(view, {from.x - 1, from.y}, 1);
        case 3: return EdgeOnCellSide(view, to, 0) || EdgeOnCellSide(view, {to.x, to.y - 1}, 2);
        default: throw CriticalTerrainGenerationError() << L"Bad dir passed to EdgeInTheWay()";
        }
    }

    bool CellHasObjectOfType(const TileGridView& view, Utility::Point c, std::wstring_view objectTypePath)
    {
        const TileMap::Cell* cell = ViewCell(view, c);
        if (cell == nullptr || !cell->tile->objectList)
            return false;
        for (const TileObject& object : *cell->tile->objectList)
            if (object.objectTypePath == objectTypePath)
                return true;
        return false;
    }

    bool CornerTouchesObjectOfType(const TileGridView& view, std::wstring_view objectTypePath, Utility::Point p)
    {
        // The four cells that meet at the corner: for (5, 5) these are (5, 5), (4, 5), (5, 4) and
        // (4, 4).
        const Utility::Point cells[4] = {{p.x, p.y}, {p.x - 1, p.y}, {p.x, p.y - 1}, {p.x - 1, p.y - 1}};
        for (const Utility::Point c : cells)
            if (c.x >= 0 && c.y >= 0 && static_cast<std::uint32_t>(c.x) < view.width && static_cast<std::uint32_t>(c.y) < view.height &&
                CellHasObjectOfType(view, c, objectTypePath))
                return true;
        return false;
    }

    void CheckWalkableArea(TileGridView& view)
    {
        const auto w = static_cast<std::int32_t>(view.width);
        const auto h = static_cast<std::int32_t>(view.height);
        // There is one more corner than cells in each direction, so a 10 x 5 view needs 11 * 6 =
        // 66 flags.
        Flood flood{view, Outdoor::GetImpassableGroundType(), std::vector<bool>((static_cast<std::size_t>(w) + 1) * (static_cast<std::size_t>(h) + 1)), {}, {}};

        for (std::int32_t x = 0; x < w; ++x)
        {
            // Border corners start with the direction pointing into the view: down from the top,
            // up from the bottom, and below, right from the left side and left from the right
            // side.
            if (flood.IsOpen({x, 0}))
                flood.queue.push_back({x, 0, 2});
            if (flood.IsOpen({x, h}))
                flood.queue.push_back({x, h, 0});
        }
        for (std::int32_t y = 0; y < h; ++y)
        {
            if (flood.IsOpen({0, y}))
                flood.queue.push_back({0, y, 1});
            if (flood.IsOpen({w, y}))
                flood.queue.push_back({w, y, 3});
        }
        for (std::int32_t y = 1; y < h; ++y)
            for (std::int32_t x = 1; x < w; ++x)
                if (flood.Corner({x, y}).groundType.Get() == flood.impassable.Get() && flood.impassable &&
                    !CornerTouchesObjectOfType(view, AreaTransitionObjectTypePath, {x, y}))
                    for (std::int32_t d = 0; d < 4; ++d)
                        flood.PushNeighbour({x, y}, d);

        while (!flood.queue.empty())
        {
            const auto [x, y, d] = flood.queue.front();
            flood.queue.pop_front();
            const std::size_t bit = static_cast<std::size_t>(y) * (static_cast<std::size_t>(w) + 1) + static_cast<std::size_t>(x);
            // Skipping repeats on removal makes the first arrival's direction the one that counts,
            // and lets the loop end.
            if (flood.visited[bit])
                continue;
            flood.visited[bit] = true;
            const TileMap::Corner& corner = flood.Corner({x, y});
            // Reached corners with no ground set become impassable ground, so the flood changes
            // the map's ground as well as its bits.
            if (!corner.set || !corner.groundType)
                view.map->SetCornerGroundType(x + view.left, y + view.top, flood.impassable, false);
            view.SetCornerBit(x, y);
            flood.PushNeighbour({x, y}, d);
            // The flood goes on ahead and to both sides, not back. The mask wraps the direction:
            // from 0, (0 - 1) & 3 is 3.
            flood.PushNeighbour({x, y}, (d - 1) & 3);
            flood.PushNeighbour({x, y}, (d + 1) & 3);
        }

        // Widens the blocked rim by one corner: direct neighbours of a rim corner are blocked too
        // if they have ground without the flag.
        for (const Utility::Point p : flood.rim)
        {
            const Utility::Point around[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
            for (const Utility::Point q : around)
                if (q.x >= 0 && q.x <= w && q.y >= 0 && q.y <= h)
                {
                    const GroundTypeHandle& ground = flood.Corner(q).groundType;
                    if (ground && !ground->flags[2])
                        view.SetCornerBit(q.x, q.y);
                }
        }

        const std::uint64_t area = static_cast<std::uint64_t>(view.width) * view.height;
        // Views of up to 100 cells are not held to a minimum.
        if (static_cast<std::uint32_t>(area) <= 100)
            return;
        // One corner per hundred cells must remain: a 40 x 30 view needs 12. The return above
        // keeps this at 1 or more.
        const std::uint32_t need = static_cast<std::uint32_t>(area) / 100;
        std::uint32_t count = 0;
        for (std::int32_t y = 1; y < h; ++y)
            for (std::int32_t x = 1; x < w; ++x)
                if (ThirdFlag(flood.Corner({x, y}).groundType) && !view.TestCornerBit(x, y) && ++count >= need)
                    return;
        // The bits and ground types written above stay in the map when this throws.
        throw CriticalTerrainGenerationError() << L"No walkable area in the level";
    }
}

/*
 * Keeps wear and blocked flags for the cells of an outdoor area and runs an A* search over square
 * blocks of len cells, so that new roads stay off tiles and laid paths and shun worn ground.
 * Strokes walk an edge's polyline in sub-tile points, 23 to a cell, and raise or lower the wear
 * that BlockCost later averages. BeginSearch has to come before FindRoad, ReserveBlock and
 * ClearBlock, because it sets the block size they work with and the list FindRoad fills. FindRoad
 * grows from a range of candidate points towards one goal; Trace then follows the parent links,
 * appending and reserving the blocks it passes.
 */
#include "terrain/generation/outdoor/road_grid.h"

#include <cstdlib>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "utility/random.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        // v - v mod size, as the server's signed remainder gives it.
        std::int32_t Snap(std::int32_t v, std::uint32_t size)
        {
            // A zero size would make the remainder below a division by zero.
            if (size == 0)
                throw CriticalTerrainGenerationError() << L"Road block size is zero";
            // The remainder keeps the sign of v, so this rounds towards zero: with size 2, 5
            // becomes 4 and -3 becomes -2.
            return v - v % static_cast<std::int32_t>(size);
        }
    }

    // Scans the map once and marks the footprint of each tile as blocked, so that the search
    // treats node tiles as obstacles from the start.
    RoadGrid::RoadGrid(TileGridView& view) : view(&view), width(view.width), height(view.height)
    {
        cells.resize(static_cast<std::size_t>(width) * height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
            {
                const TileMap::Cell& cell = view.map->GetCell(static_cast<std::int32_t>(x) + view.left, static_cast<std::int32_t>(y) + view.top);
                // A tile covers several cells but is handled once, at its origin. An origin left
                // of or above the area wraps to a huge unsigned value and matches no x or y.
                if (cell.piece == nullptr || U(cell.originX - view.left) != x || U(cell.originY - view.top) != y)
                    continue;
                const Point size = cell.GetTileSize();
                for (std::int32_t j = 0; j < size.y; ++j)
                    for (std::int32_t i = 0; i < size.x; ++i)
                        if (Inside({static_cast<std::int32_t>(x) + i, static_cast<std::int32_t>(y) + j}))
                            CellAt({static_cast<std::int32_t>(x) + i, static_cast<std::int32_t>(y) + j}).blocked = true;
            }
    }

    // Moves a block that stands on a tile to the tile's origin, so that the whole tile acts as one
    // node of the search. The origin can lie outside the area, so a caller that indexes cells with
    // the result has to check it again.
    Point RoadGrid::MapToTile(Point block) const
    {
        if (!Inside(block))
            return block;
        const TileMap::Cell& cell = view->map->GetCell(block.x + view->left, block.y + view->top);
        if (cell.piece == nullptr)
            return block;
        return {cell.originX - view->left, cell.originY - view->top};
    }

    // With len 2, a sub-tile x of 120 lies in cell 5 (120 / 23) and snaps to block 4.
    Point RoadGrid::BlockOf(Point p) const { return MapToTile({Snap(p.x / 23, len), Snap(p.y / 23, len)}); }

    // Stores the state that the following FindRoad calls share. The address of cellPath is kept,
    // so the vector has to outlive the search, and new blocks are appended to whatever it already
    // holds.
    void RoadGrid::BeginSearch(std::vector<Point>& cellPath, std::uint32_t blockSize, Point start, Point end, bool noisy)
    {
        output = &cellPath;
        len = blockSize;
        startBlock = MapToTile(start);
        endBlock = MapToTile(end);
        noise = noisy;
        unused = false;
    }

    // Calls f for the cells of a block whose top left cell is index. Being a template on the grid,
    // it serves both the const readers and the methods that change cells.
    template <typename Grid, typename F>
    void RoadGrid::ForBlockCells(Grid& grid, std::size_t index, std::uint32_t size, F f)
    {
        const std::uint32_t width = grid.width;
        if (width == 0)
            return;
        const auto x = static_cast<std::int32_t>(index % width);
        const auto y = static_cast<std::int32_t>(index / width);
        for (std::uint32_t j = 0; j < size; ++j)
            for (std::uint32_t i = 0; i < size; ++i)
            {
                const Point cell{x + static_cast<std::int32_t>(i), y + static_cast<std::int32_t>(j)};
                if (grid.Inside(cell))
                    f(grid.cells[static_cast<std::size_t>(cell.y) * width + static_cast<std::size_t>(cell.x)]);
            }
    }

    // Averages the wear of the block in whole numbers, with 1 added to the sum first. For len 2
    // and four cells of wear 80 that is 321 / 4 = 80, and for four unworn cells 1 / 4 = 0. Cells
    // beyond the border add no wear but still count in the divisor.
    std::uint32_t RoadGrid::BlockCost(std::size_t index) const
    {
        std::uint32_t sum = 1;
        ForBlockCells(*this, index, len, [&](const RoadCell& cell) { sum += U(cell.wear); });
        return len == 0 ? sum : sum / (len * len);
    }

    bool RoadGrid::IsBlockBlocked(std::size_t index) const
    {
        bool blocked = false;
        ForBlockCells(*this, index, len, [&](const RoadCell& cell) { blocked = blocked || cell.blocked; });
        return blocked;
    }

    // Takes the block for a path: later searches find it blocked, and its wear rises by 80, as
    // much as one Add stroke gives.
    void RoadGrid::ReserveBlock(std::size_t index)
    {
        ForBlockCells(*this, index, len, [](RoadCell& cell) {
            cell.blocked = true;
            cell.wear = static_cast<std::int32_t>(U(cell.wear) + 80u);
        });
    }

    // Undoes a reservation when a path backs up. Wear goes to 0 rather than down by 80, so wear
    // that other edges left on the block is wiped as well.
    void RoadGrid::ClearBlock(Point block)
    {
        if (!Inside(block))
            return;
        ForBlockCells(*this, static_cast<std::size_t>(block.y) * width + static_cast<std::size_t>(block.x), len, [](RoadCell& cell) {
            cell.wear = 0;
            cell.blocked = false;
        });
    }

    // Changes the one cell at each path entry, not its whole block, and leaves out the first and
    // last entry.
    void RoadGrid::AddWearAlongRoute(const std::vector<Point>& cellPath, std::int32_t amount)
    {
        for (std::size_t k = 1; k + 1 < cellPath.size(); ++k)
        {
            if (!Inside(cellPath[k]))
                continue;
            RoadCell& cell = CellAt(cellPath[k]);
            // A negative amount relies on unsigned wraparound. The threshold keeps an amount of -1
            // from going below zero: wear 100 drops to 20, while wear 60 stays.
            if (amount > 0 || U(cell.wear) > 79u)
                cell.wear = static_cast<std::int32_t>(U(cell.wear) + U(amount) * 80u);
        }
    }

    // Frees the inner blocks of a path and leaves their wear alone. Two entries at either end keep
    // their flag, since a path may begin or end with an outside block followed by the block of its
    // node; of six entries, only those at 2 and 3 are freed.
    void RoadGrid::ClearBlockedAlongRoute(const std::vector<Point>& cellPath, std::uint32_t size)
    {
        for (std::size_t k = 2; k + 2 < cellPath.size(); ++k)
        {
            const Point p = cellPath[k];
            for (std::uint32_t j = 0; j < size; ++j)
                for (std::uint32_t i = 0; i < size; ++i)
                {
                    const Point cell{p.x + static_cast<std::int32_t>(i), p.y + static_cast<std::int32_t>(j)};
                    if (Inside(cell))
                        CellAt(cell).blocked = false;
                }
        }
    }

    void RoadGrid::Visit(Point p, BlockAction& action)
    {
        // This test has to come before the division, which rounds towards zero and would put a
        // point at -5 into cell 0.
        if (p.x < 0 || p.y < 0 || U(p.x) >= width * 23u || U(p.y) >= height * 23u)
            return;
        const Point block{Snap(p.x / 23, action.size), Snap(p.y / 23, action.size)};
        // Many sub-tile points in a row fall into one block, and the block may change only once
        // for them. The initial last of -1, -1 matches no block inside the area.
        if (block == action.last)
            return;
        action.last = block;
        for (std::uint32_t j = 0; j < action.size; ++j)
            for (std::uint32_t i = 0; i < action.size; ++i)
            {
                const Point c{block.x + static_cast<std::int32_t>(i), block.y + static_cast<std::int32_t>(j)};
                if (!Inside(c))
                    continue;
                RoadCell& cell = CellAt(c);
                switch (action.kind)
                {
                case Stroke::Add: cell.wear = static_cast<std::int32_t>(U(cell.wear) + 80u); break;
                // Ease takes 60 of the 80 that Add gave, and Soften can take the remaining 20.
                // Each checks that enough wear is left, so that neither pushes a cell below zero.
                case Stroke::Ease:
                    if (U(cell.wear) > 79u)
                        cell.wear = static_cast<std::int32_t>(U(cell.wear) - 60u);
                    break;
                case Stroke::Soften:
                    if (U(cell.wear) > 19u)
                        cell.wear = static_cast<std::int32_t>(U(cell.wear) - 20u);
                    break;
                }
            }
    }

    // Walks a Bresenham line, but visits an extra point at each sideways step, so that consecutive
    // points share an edge and no block is skipped at a corner. Direction matters because of
    // rounding: from (0,0) to (3,1) the line rises at x = 1, but on the way back it drops at x =
    // 2.
    void RoadGrid::WalkStroke(Point from, Point to, BlockAction& action)
    {
        const bool steep = Magnitude(to.y - from.y) > Magnitude(to.x - from.x);
        // Swapping the axes makes x the longer one, so at most one y step is due per x step; visit
        // swaps them back.
        if (steep)
        {
            std::swap(from.x, from.y);
            std::swap(to.x, to.y);
        }
        const auto dx = static_cast<std::int32_t>(Magnitude(to.x - from.x));
        const auto dy = static_cast<std::int32_t>(Magnitude(to.y - from.y));
        const std::int32_t ystep = to.y > from.y ? 1 : (to.y < from.y ? -1 : 0);
        const std::int32_t xstep = from.x < to.x ? 1 : -1;
        const auto visit = [&](std::int32_t x, std::int32_t y) { Visit(steep ? Point{y, x} : Point{x, y}, action); };
        std::int32_t x = from.x;
        std::int32_t y = from.y;
        if (from.x != to.x)
        {
            std::int32_t error = -(dx / 2);
            do
            {
                visit(x, y);
                error += dy;
                if (error > 0)
                {
                    error -= dx;
                    y += ystep;
                    visit(x, y);
                }
                x += xstep;
            } while (x != to.x);
        }
        // The loop stops before its last point, so the end is visited here. A stroke of zero
        // length gets its single visit here too.
        visit(x, y);
    }

    void RoadGrid::AddWearStroke(const OutdoorEdge& edge)
    {
        // One action serves the whole chain, so the block where two segments meet is counted once.
        // An edge without a type is stroked one cell wide.
        BlockAction action{Stroke::Add, edge.edgeType ? edge.edgeType->edgeSize : 1u};
        std::vector<Point> chain{{edge.first->x, edge.first->y}};
        chain.insert(chain.end(), edge.points.begin(), edge.points.end());
        chain.push_back({edge.second->x, edge.second->y});
        for (std::size_t i = 0; i + 1 < chain.size(); ++i)
            WalkStroke(chain[i], chain[i + 1], action);
    }

    // Follows the same chain in the same direction as AddWearStroke, so that it reaches the very
    // blocks that were worn.
    void RoadGrid::EaseWearStroke(const OutdoorEdge& edge)
    {
        BlockAction action{Stroke::Ease, edge.edgeType ? edge.edgeType->edgeSize : 1u};
        std::vector<Point> chain{{edge.first->x, edge.first->y}};
        chain.insert(chain.end(), edge.points.begin(), edge.points.end());
        chain.push_back({edge.second->x, edge.second->y});
        for (std::size_t i = 0; i + 1 < chain.size(); ++i)
            WalkStroke(chain[i], chain[i + 1], action);
    }

    void RoadGrid::SoftenWearStroke(Point from, Point to, std::uint32_t blockSize)
    {
        BlockAction action{Stroke::Soften, blockSize};
        WalkStroke(from, to, action);
    }

    // Appends the chain starting at the goal. LayPath passes the current end of its path as the
    // goal and later points as candidates, so the blocks come out in laying order.
    void RoadGrid::Trace(Point goal)
    {
        const std::size_t goalIndex = static_cast<std::size_t>(goal.y) * width + static_cast<std::size_t>(goal.x);
        // The goal is often the last block laid already; adding it again would double the entry
        // and its wear.
        if (output->empty() || !(output->back() == goal))
        {
            output->push_back(goal);
            ReserveBlock(goalIndex);
        }
        if (!Inside(goal))
            return;
        std::int32_t parent = cells[goalIndex].parent;
        // A chain of parents visits each cell once; more steps than cells means a broken chain.
        for (std::size_t steps = 0; parent != 0; ++steps)
        {
            if (steps > cells.size())
                throw CriticalTerrainGenerationError() << L"Road search traced a loop";
            const auto index = static_cast<std::size_t>(parent - 1);
            ReserveBlock(index);
            output->push_back({static_cast<std::int32_t>(index % width), static_cast<std::int32_t>(index / width)});
            parent = cells[index].parent;
        }
    }

    // Needs a BeginSearch first. The point at first is read even when the range is empty, so it
    // has to be readable.
    bool RoadGrid::FindRoad(Point goal, const Point* first, const Point* last)
    {
        if (len == 0 || output == nullptr)
            throw CriticalTerrainGenerationError() << L"Road search has no block size";
        const Point g = BlockOf(goal);
        const Point s0 = BlockOf(*first);
        // Clears only the search scratch; wear and blocked flags carry over between searches.
        for (RoadCell& cell : cells)
        {
            cell.parent = 0;
            cell.g = cell.h = 0;
            cell.closed = false;
            cell.open = false;
        }
        open_.clear();
        // The first candidate already shares the goal's block, so no search is needed, and no
        // random number is drawn on this way out.
        if (s0 == g)
        {
            Trace(g);
            return true;
        }
        const std::uint32_t goalIndex = U(g.y) * width + U(g.x);
        const auto blockFits = [&](Point b) {
            return U(b.x) < width && U(b.y) < height && U(b.x) + len <= width && U(b.y) + len <= height &&
                   view->map->IsRegionEmpty(b.x + view->left, b.y + view->top, static_cast<std::int32_t>(len), static_cast<std::int32_t>(len));
        };
        // The differences may wrap below zero, but their squares still come out right in unsigned
        // arithmetic.
        const auto distance = [&](Point b) {
            const std::uint32_t dx = U(g.x) - U(b.x);
            const std::uint32_t dy = U(g.y) - U(b.y);
            return Utility::IntegerSquareRoot(dx * dx + dy * dy);
        };
        for (const Point* r = first; r != last; ++r)
        {
            const Point b = BlockOf(*r);
            const std::size_t index = static_cast<std::size_t>(b.y) * width + static_cast<std::size_t>(b.x);
            // The end block may be used even when it is reserved, otherwise a path could not reach
            // an end that was blocked beforehand.
            if (!blockFits(b) || !(b == endBlock || !IsBlockBlocked(index)))
                continue;
            // The term last - r favours points further along: of three candidates with equal wear,
            // the first pays 3 and the last 1. With noise on, the first candidate starts at no
            // cost.
            const std::uint32_t gValue = noise && r == first ? 0u : BlockCost(index) * 100u + static_cast<std::uint32_t>(last - r);
            const std::uint32_t hValue = 100u * distance(b);
            RoadCell& cell = cells[index];
            // Two candidates can fall into one block; the cheaper one stays. The set is keyed by
            // f, so the old entry has to go before f changes.
            if (cell.open)
            {
                if (cell.f <= gValue + hValue)
                    continue;
                open_.erase({cell.f, static_cast<std::uint32_t>(index)});
            }
            cell.h = hValue;
            cell.g = gValue;
            cell.f = gValue + hValue;
            cell.open = true;
            open_.insert({cell.f, static_cast<std::uint32_t>(index)});
        }
        // Both weights are drawn even without noise or candidates, because skipping a draw would
        // shift the random sequence for everything after it.
        const std::uint32_t c = Utility::RandomBelow(16384);
        const std::uint32_t r1 = (c + 20000u) * (c + 20000u) + (c + 20001u) * (c + 20001u);
        const std::uint32_t d = Utility::RandomBelow(16384);
        const std::uint32_t r2 = (d + 20000u) * (d + 20000u) + (d + 20001u) * (d + 20001u);
        while (!open_.empty())
        {
            // The set is sorted by f and then by index, so ties go to the upper row and then to
            // the left.
            const std::uint32_t i = open_.begin()->second;
            const Point current{static_cast<std::int32_t>(i % width), static_cast<std::int32_t>(i / width)};
            if (i == goalIndex)
            {
                Trace(g);
                return true;
            }
            open_.erase(open_.begin());
            RoadCell& here = cells[i];
            here.closed = true;
            here.open = false;
            const TileMap::Cell& mapCell = view->map->GetCell(current.x + view->left, current.y + view->top);
            // A tile is left along its whole outline: with len 2 a 4 x 4 tile yields eight
            // neighbours, a plain block four.
            const Point size = mapCell.piece != nullptr ? mapCell.GetTileSize() : Point{static_cast<std::int32_t>(len), static_cast<std::int32_t>(len)};
            const auto step = static_cast<std::int32_t>(len);
            std::vector<Point> neighbours;
            for (std::int32_t s = 0; s < size.x; s += step)
            {
                neighbours.push_back({current.x + s, current.y - step});
                neighbours.push_back({current.x + s, current.y + size.y});
            }
            for (std::int32_t t = 0; t < size.y; t += step)
            {
                neighbours.push_back({current.x - step, current.y + t});
                neighbours.push_back({current.x + size.x, current.y + t});
            }
            for (Point n : neighbours)
            {
                n = MapToTile(n);
                if (!Inside(n))
                    continue;
                const std::uint32_t index = U(n.y) * width + U(n.x);
                RoadCell& cell = cells[index];
                // The goal is exempt from the blocked test because it is usually the reserved last
                // block of the path being laid.
                if (cell.closed || here.parent == static_cast<std::int32_t>(index) + 1 || !blockFits(n) ||
                    (index != goalIndex && IsBlockBlocked(index)))
                    continue;
                // Gives a value from 0 to 6, for instance 350 / 101 = 3, that depends only on the
                // block and the two weights. Within one search a block therefore has the same bump
                // from whichever side it is reached.
                const std::uint32_t bump = ((U(n.x) + 1u) * r1 + (U(n.y) + 1u) * r2) % 707u / 101u * (noise ? 1u : 0u);
                // With len 2 and a bump of 3, an unworn block costs (0 + 3 + 2) * 100 = 500 and
                // one of wear 80 costs 8500, so the search accepts long detours around worn
                // ground.
                const std::uint32_t cost = (BlockCost(index) + bump + len) * 100u + here.g;
                if (!cell.open)
                {
                    cell.h = distance(n);
                    cell.g = cost;
                    cell.f = cost + cell.h;
                    cell.open = true;
                    open_.insert({cell.f, index});
                    cell.parent = static_cast<std::int32_t>(i) + 1;
                }
                else if (cost < cell.g)
                {
                    // The entry is found by its old f, so it has to be erased before f is updated.
                    open_.erase({cell.f, index});
                    cell.g = cost;
                    cell.f = cost + cell.h;
                    open_.insert({cell.f, index});
                    cell.parent = static_cast<std::int32_t>(i) + 1;
                }
            }
        }
        // Nothing was appended or reserved, so the caller can try again from another point.
        return false;
    }
}

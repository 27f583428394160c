/*
 * Turns a chain of edges into the list of blocks its road will cover. BuildPathInfo walks the
 * chain and collects its points, the direction of each segment, the edges passed and the blocks
 * just outside the area; LayPath needs all of these and must run second. LayPath searches the grid
 * from point to point, backs up when it gets stuck, and adds the end blocks. A path that cannot be
 * laid ends with an empty cellPath.
 */
#include "terrain/generation/outdoor/road_path.h"

#include <algorithm>
#include <map>
#include <utility>

#include "terrain/generation/outdoor/edge_chain_cursor.h"
#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/outdoor/road_grid.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        // The block of a point outside the area, one block beyond the border.
        Point OutsideBlock(Point p, std::int32_t s)
        {
            // Adding s cells before dividing keeps points just before the border from rounding
            // into the area: with s = 2, -5 gives 41 / 23 = 1, snaps to 0 and ends at -2. This
            // holds for points up to s cells before the border.
            const auto axis = [&](std::int32_t v) {
                const auto q = S((U(v) + U(23 * s)) / 23u);
                return q - q % s - s;
            };
            return {axis(p.x), axis(p.y)};
        }

        // Moves a point to the nearest sub-tile inside the area; a width of 10 cells allows 0 to
        // 229. Neither size may be zero, as the upper bound would fall below the lower.
        Point Clamp(Point p, std::uint32_t w, std::uint32_t h)
        {
            return {std::clamp(p.x, 0, S(w * 23u) - 1), std::clamp(p.y, 0, S(h * 23u) - 1)};
        }

        // LayPath takes an entry or exit block with this value as absent.
        constexpr Point None{-1, -1};
    }

    // After each pass there are as many segment bits as points, and the closing point makes one
    // more, so bit k belongs to the segment from point k to k + 1.
    PathInfo BuildPathInfo(OutdoorEdge& edge, std::int32_t startIndex, OutdoorNode* endNode, std::uint32_t w, std::uint32_t h)
    {
        PathInfo p;
        p.endNode = endNode;
        p.edge = &edge;
        p.startIndex = startIndex;
        const std::int32_t s = SizeOf(edge);
        GraphNode* start = startIndex == 0 ? edge.first : edge.second;
        EdgeChainCursor cursor;
        cursor.node = cursor.stop = start;
        cursor.edge = &edge;
        cursor.reversed = start != edge.first;
        // The start point is already in c, so the walk begins at its neighbour: the last inner
        // point when reversed, the first when not.
        cursor.index = cursor.reversed ? static_cast<std::int32_t>(edge.points.size()) : 1;
        cursor.setVisited = true;
        Point c{start->x, start->y};
        // Block keys of the points from the third on, with the index each point took.
        std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> keys;
        std::size_t repetition = 0;
        for (;;)
        {
            if (repetition++ < 2)
                p.coarsePoints.push_back(c);
            else
            {
                const Point q = {S((U(c.x) + U(23 * s)) / 23u), S((U(c.y) + U(23 * s)) / 23u)};
                // Uses the same shift as OutsideBlock, so that points just outside the area get a
                // block of their own.
                const std::pair<std::int32_t, std::int32_t> key{q.x - q.x % s - s, q.y - q.y % s - s};
                const auto found = keys.find(key);
                if (found == keys.end())
                {
                    keys.emplace(key, p.coarsePoints.size());
                    p.coarsePoints.push_back(c);
                }
                else
                {
                    // The chain came back to a block it passed: the loop between is dropped.
                    const std::size_t k = found->second;
                    // The earlier point k stays and the later ones go. Bits are cut to k because
                    // the push below adds the one for the segment that now leaves point k; with k
                    // = 3, four points and four bits remain.
                    p.coarsePoints.resize(k + 1);
                    std::erase_if(keys, [k](const auto& entry) { return entry.second > k; });
                    p.segmentBits.resize(k);
                }
            }
            p.segmentBits.push_back(cursor.reversed);
            c = PolylinePoint(*cursor.edge, cursor.index);
            // Edges of a dropped loop stay in this set, so LayPath eases their wear too.
            p.edges.insert(cursor.edge);
            if (!cursor.Step())
                break;
        }
        // The last point is kept without a block check, so a closed chain can end where it began.
        p.coarsePoints.push_back(PolylinePoint(*cursor.edge, cursor.index));
        cursor.edge->visited = true;
        const Point first = p.coarsePoints.front();
        const Point last = p.coarsePoints.back();
        const std::uint32_t dx = U(first.x) - U(last.x);
        const std::uint32_t dy = U(first.y) - U(last.y);
        // Ends a single sub-tile apart leave no road to lay; LayPath rejects the empty point list.
        if (dx * dx + dy * dy == 1u)
        {
            p.coarsePoints.clear();
            return p;
        }
        const auto outside = [&](Point q) { return q.x < 0 || q.y < 0 || U(q.x) >= 23u * w || U(q.y) >= 23u * h; };
        if (outside(p.coarsePoints.front()))
        {
            // The outside block has to be taken before the point is clamped, which loses its true
            // position.
            p.entryBlock = OutsideBlock(p.coarsePoints.front(), s);
            p.coarsePoints.front() = Clamp(p.coarsePoints.front(), w, h);
        }
        if (outside(p.coarsePoints.back()))
        {
            p.exitBlock = OutsideBlock(p.coarsePoints.back(), s);
            p.coarsePoints.back() = Clamp(p.coarsePoints.back(), w, h);
        }
        p.loop = p.coarsePoints.front() == p.coarsePoints.back() ? 1 : 0;
        return p;
    }

    bool LayPath(RoadGrid& grid, PathInfo& p)
    {
        const OutdoorEdge& edge = *p.edge;
        const std::int32_t s = SizeOf(edge);
        const auto n = static_cast<std::int32_t>(p.coarsePoints.size());
        const auto bits = static_cast<std::int32_t>(p.segmentBits.size());
        std::vector<Point>& cells = p.cellPath;
        const auto fail = [&] {
            cells.clear();
            return false;
        };
        if (n < 2 || bits == 0)
            return fail();
        cells.clear();
        const std::uint32_t w = grid.width;
        const std::uint32_t h = grid.height;
        const bool loop = p.loop != 0;
        std::vector<std::int32_t> stack;
        std::vector<std::size_t> lengths;
        std::size_t floor = 0;
        std::int32_t i = 0;
        const GraphNode* start = p.startIndex == 0 ? edge.first : edge.second;
        if (!loop)
        {
            if (!(p.entryBlock == None))
                cells.push_back(p.entryBlock);
            // An open path starts with its node's block unsearched; the search sets out from point
            // 1.
            cells.push_back(grid.MapToTile(Snap(Clamp({start->x, start->y}, w, h), s)));
            i = 1;
            stack.push_back(1);
            lengths.push_back(cells.size());
        }
        // Only types with "Road" in their name are searched without noise; an edge without a type
        // gets it.
        const bool noise = !edge.edgeType || edge.edgeType->name.find(L"Road") == std::wstring::npos;
        grid.BeginSearch(cells, static_cast<std::uint32_t>(s), Snap(p.coarsePoints[static_cast<std::size_t>(i)], s),
                         Snap(p.coarsePoints[static_cast<std::size_t>(n - i - 1)], s), noise);
        // The chain's own strokes would otherwise drive the path away from its course. Easing
        // leaves 20 of each 80, and soften removes that only for segments the path has reached, so
        // parts further ahead stay slightly dearer.
        for (OutdoorEdge* e : p.edges)
            grid.EaseWearStroke(*e);
        const auto soften = [&](std::int32_t k) {
            const Point a = p.coarsePoints[static_cast<std::size_t>(k)];
            const Point b = p.coarsePoints[static_cast<std::size_t>(k + 1)];
            // The stroke has to run in the edge's own direction, since a line walked backwards can
            // round into other blocks.
            if (p.segmentBits[static_cast<std::size_t>(k)])
                grid.SoftenWearStroke(b, a, static_cast<std::uint32_t>(s));
            else
                grid.SoftenWearStroke(a, b, static_cast<std::uint32_t>(s));
        };
        std::int32_t next = i + 1;
        if (i + 1 < n)
            soften(i);
        // An open path of its two end points alone has no point between them to search from: it is
        // laid as its end blocks, where a search would read a candidate past the last point.
        const bool endsOnly = !loop && n == 2;
        // Each pass lays blocks or backs up; backing up is bounded by the stack, laying by the points.
        for (std::size_t guard = 0; !endsOnly; ++guard)
        {
            if (guard > 100000)
                return fail();
            // An open path leaves its last point out because the end block is added after the
            // loop. A loop offers its last point only once no other is left.
            const std::int32_t last = loop && next == n - 1 ? n : n - 1;
            const Point* candidates = p.coarsePoints.data();
            // An empty candidate range still searches: its first candidate, the point after the
            // range, is compared with the goal, and the search draws its two weights.
            if (next < n && grid.FindRoad(p.coarsePoints[static_cast<std::size_t>(i)], candidates + next, candidates + std::max(last, next)))
            {
                std::int32_t m = i;
                // The search may have skipped points, so this finds the one whose block was
                // reached and softens the segments on the way. Starting from i = 3, a match at
                // point 6 stops with m = 5, and i becomes 6.
                while (!(cells.back() == Snap(p.coarsePoints[static_cast<std::size_t>(std::min(m + 1, n - 1))], s)))
                {
                    ++m;
                    if (m + 1 >= bits)
                        break;
                    soften(m);
                }
                i = std::max(next, m + 1);
                // A step that laid no new block gets no entry, so backing up always removes
                // something.
                if (lengths.empty() || lengths.back() != cells.size())
                {
                    stack.push_back(i);
                    lengths.push_back(cells.size());
                    // Limits backing up to about the last ten steps: with 13 entries the floor is
                    // 3, and it does not sink again.
                    if (stack.size() > 10)
                        floor = stack.size() - 10;
                }
                next = i + 1;
                if (next < n)
                    soften(i);
            }
            else
            {
                if (stack.empty())
                    return fail();
                // Drops the point that led nowhere and returns to the one before. next stays as it
                // is, so if point 6 found no way on to 7, the retry from point 3 starts its
                // candidates at 7.
                stack.pop_back();
                if (!lengths.empty())
                    lengths.pop_back();
                if (lengths.size() <= floor || stack.empty())
                {
                    // Gives up and frees what was laid, except the first two entries, which can be
                    // the entry block and the start block.
                    for (std::size_t k = 2; k < cells.size(); ++k)
                        grid.ClearBlock(cells[k]);
                    return fail();
                }
                for (std::size_t k = lengths.back(); k < cells.size(); ++k)
                    grid.ClearBlock(cells[k]);
                i = stack.back();
                cells.resize(lengths.back());
            }
            // There is one bit fewer than points: with six points an open path stops at point 4,
            // next to its end, and a loop at point 5.
            if (i + (loop ? 0 : 1) >= bits)
                break;
        }
        if (!loop)
        {
            const GraphNode* end = p.endNode != nullptr ? p.endNode : (p.startIndex == 0 ? edge.second : edge.first);
            const Point block = grid.MapToTile(Snap(Clamp({end->x, end->y}, w, h), s));
            if (cells.empty() || !(cells.back() == block))
                cells.push_back(block);
            if (!(p.exitBlock == None))
                cells.push_back(p.exitBlock);
        }
        for (std::size_t k = 2; k < cells.size();)
        {
            // Cuts out a step to a block and straight back: 5, 6, 5, 7 becomes 5, 7. k stays put
            // because the next entry has moved into its place.
            if (cells[k] == cells[k - 2])
                cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(k - 1), cells.begin() + static_cast<std::ptrdiff_t>(k + 1));
            else
                ++k;
        }
        return !cells.empty();
    }
}

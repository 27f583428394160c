/*
 * Lays every edge of the graph anew over a grid of cells 23 units wide, keeping routes out of
 * cells that hold a tile or a stamp, apart from the two ends of a search. PermuteOutdoorEdges sets
 * the costs, stamps all edges on their old paths, marks the tiles, then has RouteEdge move one
 * edge at a time. RouteEdge lifts a segment's stamp, calls FindRoute, reads the way back through
 * ParentOf and stamps the cells it took. The cells carry the stamps from edge to edge, while the
 * nodes belong to the latest search alone.
 */
#include "terrain/generation/outdoor/routing_grid.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "utility/random.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;
    }

    RoutingGrid::RoutingGrid(OutdoorGenerator& generator)
        : graph(generator.graph), generator(&generator), width(generator.graph->width * 23u / 23u), height(generator.graph->height * 23u / 23u)
    {
        // Both vectors are declared ahead of width and height, so they are sized here, once those
        // two hold their values.
        nodes.resize(static_cast<std::size_t>(width) * height);
        cells.resize(static_cast<std::size_t>(width) * height);
    }

    // Gives each cell a random base cost from 0 to 1023 and zeroes its usage, which drops earlier
    // stamps as well. The blocked flags keep their values. The draws run in index order, row by
    // row, so changing the loop would hand the same random values to other cells.
    void RoutingGrid::InitialiseCosts()
    {
        for (RoutingCell& cell : cells)
        {
            cell.cost = static_cast<std::int32_t>(Utility::RandomBelow(1024));
            cell.usage = 0;
        }
        if (width == 0 || height == 0)
            return;
        const auto w = static_cast<std::int32_t>(width);
        const auto h = static_cast<std::int32_t>(height);
        for (std::int32_t x = 0; x < w; ++x)
        {
            CellAt({x, 0}).cost += 1024;
            CellAt({x, h - 1}).cost += 1024;
        }
        // The rows above have already covered the corners, so the columns run from 1 to h - 2.
        // With at least two rows and two columns, a corner is thus raised by 1024 once, like the
        // rest of the border.
        for (std::int32_t y = 1; y < h - 1; ++y)
        {
            CellAt({0, y}).cost += 1024;
            CellAt({w - 1, y}).cost += 1024;
        }
    }

    // The cell itself gets usage, which bars it to a search; the cells beside it get only a higher
    // cost, so a route may still pass there. The parameter width hides the grid's member of that
    // name, while Contains still tests against the member. Cells off the grid are skipped one by
    // one.
    void RoutingGrid::StampCell(Point cell, std::int32_t sign, std::int32_t width, bool steep)
    {
        if (Contains(cell))
            CellAt(cell).usage += sign;
        for (std::int32_t k = 1; k <= width; ++k)
        {
            // The penalty falls off with distance: for width 2 it is 2000 at k = 1 and 1000 at k =
            // 2. A width of 0 never gets here, so the division is by at least 1.
            const std::int32_t penalty = static_cast<std::int32_t>(2000 * static_cast<std::int64_t>(width - k + 1) / width);
            for (const std::int32_t offset : {-k, k})
            {
                const Point side = steep ? Point{cell.x + offset, cell.y} : Point{cell.x, cell.y + offset};
                if (Contains(side))
                    CellAt(side).cost = Add(CellAt(side).cost, Mul(penalty, sign));
            }
        }
    }

    // Steps along the longer axis, swapping x and y for a steep segment, and marks both end cells
    // too. The ends are ordered first, so a segment covers the same cells in either direction;
    // taking a stamp off with sign -1 relies on that.
    void RoutingGrid::StampSegment(Point from, Point to, std::int32_t sign, std::int32_t width)
    {
        const bool steep = Magnitude(to.y - from.y) > Magnitude(to.x - from.x);
        if (steep)
        {
            std::swap(from.x, from.y);
            std::swap(to.x, to.y);
        }
        if (from.x > to.x)
            std::swap(from, to);
        const std::int32_t dx = to.x - from.x;
        const auto dy = static_cast<std::int32_t>(Magnitude(to.y - from.y));
        // From (0, 0) to (4, 2), dx is 4, dy is 2 and the error starts at -2. It exceeds 0 after x
        // = 1 and x = 3, which gives the cells (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
        std::int32_t error = -(dx / 2);
        std::int32_t y = from.y;
        const std::int32_t step = from.y < to.y ? 1 : -1;
        for (std::int32_t x = from.x; x <= to.x; ++x)
        {
            StampCell(steep ? Point{y, x} : Point{x, y}, sign, width, steep);
            error += dy;
            if (error > 0)
            {
                y += step;
                error -= dx;
            }
        }
    }

    Point RoutingGrid::GetWaypoint(const OutdoorEdge& edge, std::size_t k) const
    {
        // End directions are (x, y) at the first node, then (x, y) at the second.
        if (k == 0)
            return {edge.first->x / CellSize + edge.endDirections[0], edge.first->y / CellSize + edge.endDirections[1]};
        // The internal points are waypoints 1 to points.size(), held in units of which 23 make a
        // cell: an x of 50 falls in column 2.
        if (k <= edge.points.size())
            return {edge.points[k - 1].x / CellSize, edge.points[k - 1].y / CellSize};
        return {edge.second->x / CellSize + edge.endDirections[2], edge.second->y / CellSize + edge.endDirections[3]};
    }

    // Counts the cells on each side of the line that get a penalty, not the full breadth. A
    // virtual edge with a maxWidth of 46 gets 46 / 23 + 3 = 5.
    std::int32_t RoutingGrid::CorridorWidth(const OutdoorEdge& edge) const
    {
        if (!edge.edgeType)
            return 2;
        if (edge.edgeType->isVirtual)
            return static_cast<std::int32_t>(edge.maxWidth / 23u + 3u);
        return static_cast<std::int32_t>(edge.edgeType->edgeSize + 2u);
    }

    // An edge with n points has n + 1 segments. A waypoint between two of them is stamped by both,
    // so its usage rises by 2.
    void RoutingGrid::StampEdge(const OutdoorEdge& edge)
    {
        const std::int32_t w = CorridorWidth(edge);
        for (std::size_t k = 0; k <= edge.points.size(); ++k)
            StampSegment(GetWaypoint(edge, k), GetWaypoint(edge, k + 1), 1, w);
    }

    // The start must be on the grid, but a goal off it merely makes the search run dry and return
    // false. If start and goal are the same cell, the result is true with no parent set, so
    // RouteEdge handles that case before calling.
    bool RoutingGrid::FindRoute(Point start, Point goal)
    {
        std::fill(nodes.begin(), nodes.end(), RoutingNode{});
        open_.clear();
        if (!Contains(start))
            throw CriticalTerrainGenerationError() << L"Initial A* node is out-of-bounds!";
        open_.insert({0u, static_cast<std::uint32_t>(IndexOf(start))});
        while (!open_.empty())
        {
            const std::uint32_t index = open_.begin()->second;
            const Point current{static_cast<std::int32_t>(index % width), static_cast<std::int32_t>(index / width)};
            if (current == goal)
            {
                open_.clear();
                return true;
            }
            open_.erase(open_.begin());
            nodes[index].open = false;
            nodes[index].closed = true;
            Point neighbours[4];
            std::size_t count = 0;
            if (current.x > 0)
                neighbours[count++] = {current.x - 1, current.y};
            if (current.y > 0)
                neighbours[count++] = {current.x, current.y - 1};
            if (static_cast<std::uint32_t>(current.x) + 1 < width)
                neighbours[count++] = {current.x + 1, current.y};
            if (static_cast<std::uint32_t>(current.y) + 1 < height)
                neighbours[count++] = {current.x, current.y + 1};
            for (std::size_t i = 0; i < count; ++i)
            {
                const Point n = neighbours[i];
                const std::size_t at = IndexOf(n);
                RoutingNode& node = nodes[at];
                const RoutingCell& cell = cells[at];
                if (node.closed)
                    continue;
                // The goal is let through even when occupied, since a waypoint may lie under a
                // tile or another edge's stamp. The start is not tested at all.
                if (!(n == goal) && Add(cell.blocked ? 1 : 0, cell.usage) != 0)
                    continue;
                const std::int32_t t = Add(Add(node.g, cell.cost), 100);
                if (!node.open)
                    node.h = static_cast<std::int32_t>((Magnitude(goal.y - n.y) + Magnitude(goal.x - n.x)) * 100u);
                else
                {
                    if (t >= node.g)
                        continue;
                    // The entry's key is made from g, so it has to be erased before g changes or
                    // it could no longer be found.
                    open_.erase({static_cast<std::uint32_t>(node.g) + static_cast<std::uint32_t>(node.h), static_cast<std::uint32_t>(at)});
                }
                node.g = t;
                open_.insert({static_cast<std::uint32_t>(node.g) + static_cast<std::uint32_t>(node.h), static_cast<std::uint32_t>(at)});
                node.open = true;
                node.parent = static_cast<std::int32_t>(index) + 1;
            }
        }
        return false;
    }

    // Valid only for cells reached by the latest FindRoute. The start has no parent, so a walk
    // must stop on reaching it instead of asking for one more step.
    Point RoutingGrid::ParentOf(Point cell) const
    {
        const std::int32_t parent = nodes[IndexOf(cell)].parent;
        if (parent == 0)
            throw CriticalTerrainGenerationError() << L"A* route broken at " << cell;
        const auto index = static_cast<std::uint32_t>(parent - 1);
        return {static_cast<std::int32_t>(index % width), static_cast<std::int32_t>(index / width)};
    }

    // The edge must be stamped on its present points when this is called, because each segment's
    // stamp is lifted before its search. Here r is the last waypoint reached and i the one being
    // tried.
    bool RoutingGrid::RouteEdge(OutdoorEdge& edge)
    {
        const std::size_t n = edge.points.size();
        const std::int32_t w = CorridorWidth(edge);
        const auto exact = [&](std::size_t k) { return k <= n ? edge.points[k - 1] : PositionOf(edge.second); };
        std::vector<Point> route;
        std::vector<Point> laid;
        std::size_t r = 0;
        const std::uint32_t subWidth = graph->width * 23u;
        const std::uint32_t subHeight = graph->height * 23u;
        for (std::size_t i = 1; i <= n + 1; ++i)
        {
            const Point a = GetWaypoint(edge, r);
            const Point b = GetWaypoint(edge, i);
            if (a == b)
            {
                if (r > 0)
                    route.push_back(exact(r));
                continue;
            }
            // The stamp to lift is that of the old segment from i - 1 to i, even when waypoints
            // were dropped and the search starts further back at r. Left in place, it would bar
            // the edge from its own path.
            StampSegment(GetWaypoint(edge, i - 1), b, -1, w);
            if (!FindRoute(b, a))
            {
                // A waypoint in between that cannot be reached is dropped: r stays, and the next
                // one is tried from the same cell. Only the last waypoint, at the second node, has
                // to be reached.
                if (i == n + 1)
                {
                    for (std::size_t k = 1; k < laid.size(); ++k)
                        StampSegment(laid[k - 1], laid[k], -1, w);
                    return false;
                }
                continue;
            }
            if (r > 0 && (route.empty() || !(route.back() == exact(r))))
                route.push_back(exact(r));
            Point previous = a;
            std::uint32_t j = 0;
            // The search ran from b to a, so following the parents from a yields the cells in
            // travel order. The walk ends at b, which is the search's start and has no parent.
            for (Point cell = ParentOf(a); !(cell == b); cell = ParentOf(cell))
            {
                laid.push_back(cell);
                StampSegment(previous, cell, 1, w);
                previous = cell;
                if (++j % 6 == 0)
                {
                    // Every sixth cell leaves a point at a random place inside it, so a leg with
                    // 13 cells between its ends leaves two. The y offset is drawn before x, and
                    // swapping the two draws would change the result for a given seed.
                    const std::uint32_t ry = Utility::RandomBelow(std::min(23u, subHeight - 23u * static_cast<std::uint32_t>(cell.y)));
                    const std::uint32_t rx = Utility::RandomBelow(std::min(23u, subWidth - 23u * static_cast<std::uint32_t>(cell.x)));
                    const Point jittered{static_cast<std::int32_t>(23u * static_cast<std::uint32_t>(cell.x) + rx),
                                         static_cast<std::int32_t>(23u * static_cast<std::uint32_t>(cell.y) + ry)};
                    if (route.empty() || !(route.back() == jittered))
                        route.push_back(jittered);
                }
            }
            laid.push_back(b);
            StampSegment(b, previous, 1, w);
            r = i;
        }
        // The points are replaced only now, because GetWaypoint and exact read the old ones
        // throughout. When false is returned they are unchanged, and the caller can stamp them
        // again.
        edge.points = std::move(route);
        return true;
    }

    // All edges are stamped before the first is routed, so each one also keeps clear of those
    // still waiting on their old paths.
    void RoutingGrid::PermuteOutdoorEdges()
    {
        InitialiseCosts();
        for (const auto& edge : graph->edges)
            StampEdge(static_cast<const OutdoorEdge&>(*edge));
        const TileGridView& view = *generator->view;
        for (std::uint32_t y = 0; y < view.height && y < height; ++y)
            for (std::uint32_t x = 0; x < view.width && x < width; ++x)
                CellAt({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}).blocked =
                    view.map->GetCell(view.left + static_cast<std::int32_t>(x), view.top + static_cast<std::int32_t>(y)).piece != nullptr;
        std::vector<OutdoorEdge*> failed;
        for (const auto& owned : graph->edges)
        {
            auto& edge = static_cast<OutdoorEdge&>(*owned);
            if (!RouteEdge(edge))
            {
                failed.push_back(&edge);
                // RouteEdge has lifted the stamps of the old path, and the next attempt expects to
                // find them there.
                StampEdge(edge);
            }
        }
        while (!failed.empty())
        {
            std::vector<OutdoorEdge*> still;
            for (OutdoorEdge* edge : failed)
                if (!RouteEdge(*edge))
                {
                    still.push_back(edge);
                    StampEdge(*edge);
                }
            // Each pass has to route at least one edge, or the loop would never end. Going from
            // three failed edges to two earns another pass; two again throws.
            if (still.size() == failed.size())
            {
                std::wostringstream text;
                text << L"Could not permute OutdoorEdges:";
                for (const OutdoorEdge* edge : still)
                    text << L" " << PositionOf(edge->first) << L"-" << PositionOf(edge->second);
                throw TerrainGenerationFailure() << text.str();
            }
            failed = std::move(still);
        }
    }
}

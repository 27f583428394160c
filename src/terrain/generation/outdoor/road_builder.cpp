/*
 * Turns the edge chains of the graph into roads on the tile map. The constructor adds end points
 * to the edges, marks wear and reserved blocks on a grid, and sorts the edges by whether an end is
 * tiled. Run then finds a route for each chain that needs one, starting with the tiled ends, and
 * retries the failed ones by lifting the reservations of routes already laid. Ordinary routes are
 * placed on the map only once settled, so until then they can still be moved. Grid, laid paths and
 * failed paths are shared state that has to be updated together.
 */
#include "terrain/generation/outdoor/road_builder.h"

#include <algorithm>
#include <array>

#include "terrain/generation/outdoor/edge_chain_cursor.h"
#include "terrain/generation/outdoor/outdoor_arithmetic.h"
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

        OutdoorNode& NodeAt(const OutdoorEdge& edge, std::int32_t index)
        {
            return static_cast<OutdoorNode&>(index == 0 ? *edge.first : *edge.second);
        }

        // A walk along the chain from the edge's node startIndex.
        EdgeChainCursor StartWalk(OutdoorEdge& edge, std::int32_t startIndex, bool setVisited)
        {
            EdgeChainCursor cursor;
            // Stop is the start node itself, so a chain that closes on itself ends when it comes
            // back round.
            cursor.node = cursor.stop = &NodeAt(edge, startIndex);
            cursor.edge = &edge;
            cursor.reversed = cursor.node != edge.first;
            // The index counts as PolylinePoint does, with 0 for the first node, then the inner
            // points, then the second node. It begins at the point next to the start: 1 going
            // forward, the last inner point going back. Without inner points that is already the
            // opposite node, 1 or 0.
            cursor.index = cursor.reversed ? static_cast<std::int32_t>(edge.points.size()) : 1;
            cursor.setVisited = setVisited;
            return cursor;
        }

        // Chains end at a branch, a dead end or their own start; every step visits a point, so a
        // walk longer than all points of the graph has gone wrong.
        std::size_t WalkLimit(const Graph& graph)
        {
            std::size_t points = 0;
            // The 2 stands for the edge's end nodes. Two edges with 3 and 0 inner points give 5 +
            // 2, and the final 1 makes the limit 8.
            for (const auto& edge : graph.edges)
                points += edge->points.size() + 2;
            return points + 1;
        }

        bool InsideView(Point cell, const TileGridView& view)
        {
            // The signs are tested first, since a negative coordinate cast to unsigned would
            // become a huge number. Cells are counted from the window's corner, not the map's.
            return cell.x >= 0 && cell.y >= 0 && static_cast<std::uint32_t>(cell.x) < view.width && static_cast<std::uint32_t>(cell.y) < view.height;
        }
    }

    RoadBuilder::RoadBuilder(OutdoorGenerator& gen) : generator(&gen), grid(*gen.view), fillTiles(gen.fillTiles.Get())
    {
        for (const auto& item : gen.graph->edges)
        {
            auto& e = static_cast<OutdoorEdge&>(*item);
            const std::int32_t s = SizeOf(e);
            // This comes before the inner points are read below, so the added point is the one
            // whose block gets reserved. A first node at (46, 69) with direction (0, -23) gains
            // the inner point (46, 46).
            if (e.endDirections[0] != 0 || e.endDirections[1] != 0)
                e.points.insert(e.points.begin(), Point{e.first->x + e.endDirections[0], e.first->y + e.endDirections[1]});
            if (e.endDirections[2] != 0 || e.endDirections[3] != 0)
                e.points.push_back({e.second->x + e.endDirections[2], e.second->y + e.endDirections[3]});
            grid.AddWearStroke(e);
            const auto reserve = [&](Point p) {
                // For s = 2 the position (80, 30) is tile (3, 1) and snaps to block (2, 0).
                const Point block = Snap(p, s);
                if (!InsideView(block, *gen.view))
                    return;
                grid.len = static_cast<std::uint32_t>(s);
                grid.ReserveBlock(static_cast<std::size_t>(block.y) * grid.width + static_cast<std::size_t>(block.x));
            };
            // An edge without inner points uses the opposite node's position, so there is a block
            // to reserve either way.
            const Point firstInner = e.points.empty() ? PositionOf(*e.second) : e.points.front();
            const Point lastInner = e.points.empty() ? PositionOf(*e.first) : e.points.back();
            const bool firstTiled = NodeAt(e, 0).tiled;
            const bool secondTiled = NodeAt(e, 1).tiled;
            if (firstTiled)
            {
                // With both ends tiled the edge is entered once, starting at its first node, but
                // the blocks at both ends are reserved.
                tiledEndEdges.emplace_back(&e, 0);
                reserve(firstInner);
                if (secondTiled)
                    reserve(lastInner);
            }
            else if (secondTiled)
            {
                tiledEndEdges.emplace_back(&e, 1);
                reserve(lastInner);
            }
            else
                freeEdges.emplace_back(&e, e.first->LinkCount() == 1 ? 0 : 1);
        }
    }

    void RoadBuilder::Place(const PathInfo& path) { PlacePath(*generator->view, *generator->tileSet, fillTiles, edgeCells, path); }

    // True when the tiles at both ends already touch and the chain between them never leaves their
    // two blocks, so no road is needed.
    bool RoadBuilder::NothingToLay(OutdoorEdge& edge, std::int32_t startIndex, const GraphNode& a, const GraphNode& b) const
    {
        const TileGridView& view = *generator->view;
        const std::int32_t s = SizeOf(edge);
        const Point blockA = Snap(PositionOf(a), s);
        const Point blockB = Snap(PositionOf(b), s);
        if (!InsideView(blockA, view) || !InsideView(blockB, view) || !view.IsCellOccupied(blockA.x, blockA.y) ||
            !view.IsCellOccupied(blockB.x, blockB.y))
            return false;
        // Block positions are relative to the window; left and top turn them into map positions.
        const TileMap::Cell& cellA = view.map->GetCell(blockA.x + view.left, blockA.y + view.top);
        const TileMap::Cell& cellB = view.map->GetCell(blockB.x + view.left, blockB.y + view.top);
        const std::int32_t x1 = cellA.originX, y1 = cellA.originY, x2 = cellB.originX, y2 = cellB.originY;
        const Point sizeA = cellA.GetTileSize();
        const Point sizeB = cellB.GetTileSize();
        const std::int32_t w1 = sizeA.x, h1 = sizeA.y, w2 = sizeB.x, h2 = sizeB.y;
        // The comparisons include equality, so tiles that meet only at a corner count as touching.
        // A 2 by 2 tile at (0, 0) and another at (2, 2) pass, because 0 + 2 equals 2 and 0 + 2 >=
        // 2.
        const bool touch = ((x1 + w1 == x2 || x2 + w2 == x1) && y2 + h2 >= y1 && y1 + h1 >= y2) ||
                           ((y1 + h1 == y2 || y2 + h2 == y1) && x2 + w2 >= x1 && x1 + w1 >= x2);
        if (!touch)
            return false;
        // Walked without marking edges as visited, since this is only a question and the chain may
        // still have to be laid.
        EdgeChainCursor walk = StartWalk(edge, startIndex, false);
        const std::size_t limit = WalkLimit(*generator->graph);
        for (std::size_t steps = 0; walk.Step(); ++steps)
        {
            if (steps > limit)
                throw CriticalTerrainGenerationError() << L"Edge chain walk does not end";
            const Point block = Snap(PolylinePoint(*walk.edge, walk.index), s);
            if (!(block == blockA) && !(block == blockB))
                return false;
        }
        return true;
    }

    void RoadBuilder::ProcessEdge(OutdoorEdge& e, std::int32_t i)
    {
        if (e.visited)
            return;
        OutdoorNode& a = NodeAt(e, i);
        // This walk serves only to find the chain's far end, which is the node the cursor stands
        // on when it stops.
        EdgeChainCursor walk = StartWalk(e, i, false);
        const std::size_t limit = WalkLimit(*generator->graph);
        for (std::size_t steps = 0; walk.Step(); ++steps)
            if (steps > limit)
                throw CriticalTerrainGenerationError() << L"Edge chain walk does not end";
        auto& b = static_cast<OutdoorNode&>(*walk.node);
        if (NothingToLay(e, i, a, b))
            return;
        const auto graphWidth = static_cast<std::int32_t>(generator->graph->width);
        const auto graphHeight = static_cast<std::int32_t>(generator->graph->height);
        for (OutdoorNode* node : std::array<OutdoorNode*, 2>{&a, &b})
        {
            if (node->tiled || node->hasVirtualLink || node->LinkCount() != 1)
                continue;
            const std::int32_t tx = node->x / 23;
            const std::int32_t ty = node->y / 23;
            // Nodes in the outermost ring of tiles are left alone: with a width of 10, tx must lie
            // between 1 and 8.
            if (!(tx > 0 && tx < graphWidth - 1 && ty > 0 && ty < graphHeight - 1))
                continue;
            // A dead end inside the area: its own position becomes a point so the road reaches it.
            auto* link = static_cast<OutdoorEdge*>(*std::find_if(node->links.begin(), node->links.end(), [](GraphEdge* l) { return l != nullptr; }));
            // The point goes on the node's own side of the list to keep the polyline in order. It
            // has to be there before BuildPathInfo runs on the chain.
            if (link->first == node)
                link->points.insert(link->points.begin(), PositionOf(*node));
            else
                link->points.push_back(PositionOf(*node));
        }
        PathInfo p = BuildPathInfo(e, i, &b, generator->view->width, generator->view->height);
        if (p.coarsePoints.empty())
            return;
        // A loop starts and ends at the same place, so it is cut into two halves that are routed
        // one after the other and joined again.
        if (p.loop != 0)
        {
            const std::int32_t startIndex = p.startIndex;
            GraphNode& far = NodeAt(*p.edge, 1 - startIndex);
            GraphEdge* other = nullptr;
            // The second half leaves the far node by its first other link, and its start index is
            // whichever end of that link the far node is.
            for (GraphEdge* link : far.links)
                if (link != nullptr && link != p.edge)
                {
                    other = link;
                    break;
                }
            if (other == nullptr)
                throw CriticalTerrainGenerationError() << L"Could not split PathInfo for loop edge";
            PathInfo q;
            q.loop = 1;
            q.endNode = &NodeAt(*p.edge, startIndex);
            q.edge = static_cast<OutdoorEdge*>(other);
            q.startIndex = other->second == &far ? 1 : 0;
            // The halves share the middle point. Five points give h = 2: p keeps points 0 to 2 and
            // q takes 2 to 4, while four segment bits divide into 0 to 1 and 2 to 3.
            const std::size_t h = p.coarsePoints.size() / 2;
            q.coarsePoints.assign(p.coarsePoints.begin() + static_cast<std::ptrdiff_t>(h), p.coarsePoints.end());
            if (h < p.segmentBits.size())
                q.segmentBits.assign(p.segmentBits.begin() + static_cast<std::ptrdiff_t>(h), p.segmentBits.end());
            p.coarsePoints.resize(h + 1);
            p.segmentBits.resize(std::min(h, p.segmentBits.size()));
            if (LayPath(grid, p) && LayPath(grid, q))
            {
                // The first cell of q is the joint p already ends on, and its last is the cell p
                // began with, so both are left out. A, B, C joined with C, D, A gives A, B, C, D.
                if (q.cellPath.size() > 2)
                    p.cellPath.insert(p.cellPath.end(), q.cellPath.begin() + 1, q.cellPath.end() - 1);
                if (p.cellPath.size() > 2 && p.cellPath.front() == p.cellPath.back())
                    p.cellPath.pop_back();
                // A loop is placed at once and never enters laidPaths, so the retry passes in Run
                // do not move it.
                Place(p);
                return;
            }
            throw TerrainGenerationFailure() << L"Could not tilise loop edge starting at " << PositionOf(a);
        }
        if (LayPath(grid, p))
        {
            // The route is recorded but not placed, because a retry may still replace it. The wear
            // added here is taken off again if that happens.
            grid.AddWearAlongRoute(p.cellPath, 1);
            laidPaths.push_back(std::move(p));
        }
        else
        {
            // A failed path adds the wear strokes of its edges once more on top of those from the
            // constructor, and then waits for the retry passes.
            for (OutdoorEdge* edge : p.edges)
                grid.AddWearStroke(*edge);
            failedPaths.push_back(std::move(p));
        }
    }

    void RoadBuilder::Run()
    {
        OrderTiledEndEdges(tiledEndEdges);
        for (const auto& [edge, start] : tiledEndEdges)
            ProcessEdge(*edge, start);
        for (const auto& [edge, start] : freeEdges)
            ProcessEdge(*edge, start);
        // Each pass lays every failed path or ends the attempt; a pass that keeps lifting paths
        // without end is cut off so the attempt is retried rather than hung.
        for (std::size_t pass = 0; !failedPaths.empty(); ++pass)
        {
            if (pass > 10000)
                throw CriticalTerrainGenerationError() << L"Road retries do not settle";
            // Laid routes give up their blocked cells first, so the failed paths can be routed
            // through them.
            for (const PathInfo& laid : laidPaths)
                grid.ClearBlockedAlongRoute(laid.cellPath, static_cast<std::uint32_t>(SizeOf(*laid.edge)));
            for (PathInfo& path : failedPaths)
            {
                // A path that fails even now ends the attempt. One that succeeds is placed
                // straight away and is not reconsidered in later passes.
                if (!LayPath(grid, path))
                    throw TerrainGenerationFailure() << L"Could not tilise edge " << PositionOf(*path.edge->first) << PositionOf(*path.edge->second);
                Place(path);
            }
            // Emptied before the next loop, which fills the list again with the paths that this
            // pass displaces.
            failedPaths.clear();
            for (auto it = laidPaths.begin(); it != laidPaths.end();)
            {
                PathInfo& path = *it;
                const std::size_t n = path.cellPath.size();
                bool crossed = false;
                // Only inner cells count, since the two ends may be shared with other paths. A
                // route of 5 cells checks 1 to 3, and one with fewer than 3 is never crossed.
                for (std::size_t k = 1; n >= 3 && k + 1 < n; ++k)
                {
                    const Point cell = path.cellPath[k];
                    if (InsideView(cell, *generator->view) && grid.CellAt(cell).blocked)
                        crossed = true;
                }
                if (!crossed)
                {
                    ++it;
                    continue;
                }
                // The old route's wear has to come off while cellPath still describes it, because
                // LayPath is about to work on the same path.
                grid.AddWearAlongRoute(path.cellPath, -1);
                if (LayPath(grid, path))
                {
                    grid.AddWearAlongRoute(path.cellPath, 1);
                    ++it;
                    continue;
                }
                for (OutdoorEdge* edge : path.edges)
                    grid.AddWearStroke(*edge);
                // The path is moved out before its slot is erased. Erase returns the next element,
                // so the iterator is not advanced in this branch.
                failedPaths.push_back(std::move(path));
                it = laidPaths.erase(it);
            }
        }
        // By now no path is waiting, so the remaining routes are final and can go onto the map.
        for (const PathInfo& path : laidPaths)
            Place(path);
    }
}

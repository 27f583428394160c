/*
 * Spreads node tiles over the outdoor grid, then fixes each one in place and ties the graph's
 * edges to its sides. RelaxPlacements makes one step: tile rectangles push nodes and edge points
 * about, and each tile then follows its node. PlaceNodeTile snaps the result, searches nearby when
 * the spot is taken, puts down a tile or a room, cuts off edge points inside it and splits the
 * node at its connections. Nodes and edge points are measured in units of 23 per cell, placements
 * in whole cells, so values are converted at each crossing.
 */
#include "terrain/generation/outdoor/node_tile_placement.h"

#include <algorithm>

#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/outdoor/node_room.h"
#include "terrain/generation/outdoor/node_tile_rect.h"
#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/outdoor/tileless_nodes.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_data.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        std::uint32_t SizeOf(const EdgeTypeHandle& e) { return e ? e->edgeSize : 0u; }
        bool IsVirtual(const EdgeTypeHandle& e) { return e && e->isVirtual; }

        // Per side, the margin a node's links ask for.
        std::array<std::int32_t, 4> Margins(const NodeTilePlacement& p)
        {
            std::array<std::int32_t, 4> margins{};
            for (std::size_t i = 0; i < 4; ++i)
            {
                const GraphEdge* link = p.node->links[i];
                const std::int32_t side = p.sides[i];
                if (link == nullptr || side < 0 || side > 3)
                    continue;
                // The result is indexed by side (0 top, 1 right, 2 bottom, 3 left), not by link
                // slot. An edge of size 2 asks for 2 cells, a virtual one for 4.
                margins[static_cast<std::size_t>(side)] = S(SizeOf(link->edgeType) * (IsVirtual(link->edgeType) ? 2u : 1u));
            }
            return margins;
        }

        bool EndsWith(const std::wstring& s, std::wstring_view tail) { return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0; }

        void SetDirection(OutdoorEdge& edge, bool atFirst, Point d)
        {
            // Entries 0 and 1 belong to the edge's first end, 2 and 3 to its second.
            const std::size_t base = atFirst ? 0 : 2;
            edge.endDirections[base] = d.x;
            edge.endDirections[base + 1] = d.y;
        }
    }

    Point EdgePointPosition(std::int32_t height, std::int32_t side, std::uint32_t offset, std::int32_t width)
    {
        static constexpr std::int32_t thirds[3] = {3, 11, 19};
        // Each cell side has three positions, so offset 4 is the second one in the second cell: 23
        // + 11 = 34. Offsets run clockwise round the tile, which is why sides 2 and 3 count back
        // from the far end: on side 2 of a tile 2 cells wide, offset 4 gives x = 45 - 34 = 11.
        const std::int32_t f = S(offset / 3u * 23u) + thirds[offset % 3u];
        switch (side)
        {
        case 0: return {f, 0};
        case 1: return {width * 23 - 1, f};
        case 2: return {width * 23 - 1 - f, height * 23 - 1};
        case 3: return {0, height * 23 - 1 - f};
        default: return {0, 0};
        }
    }

    std::int32_t SnapToGrid(std::int32_t v, std::uint32_t snap)
    {
        // Steps of 0 and 1 leave the value alone, which also keeps the modulo below from dividing
        // by zero.
        if (snap <= 1)
            return v;
        const std::uint32_t rest = U(v) % snap;
        // Rounds to the nearest multiple, with an exact half going down: for a step of 4, 6
        // becomes 4 and 7 becomes 8.
        return S(U(v) - rest + (snap / 2u < rest ? snap : 0u));
    }

    void KeepOffBorders(const OutdoorGenerator& generator, const TileKey& key, std::int32_t& x, std::int32_t& y, std::uint32_t snap)
    {
        const auto w = S(generator.graph->width);
        const auto h = S(generator.graph->height);
        const auto margin = [&](std::size_t side) { return S(snap * (IsVirtual(key.edgeTypes[side]) ? 2u : 1u)); };
        // A side with an edge keeps its margin to the area's border free, so that the edge has
        // room to leave the tile. The bottom and right limits are applied after the top and left
        // ones and win if both cannot be met, but never go below 0. With h = 20, a step of 2 and a
        // tile 4 high, a bottom edge limits y to 14, a virtual one to 12.
        if (key.edgeTypes[0])
            y = std::min(std::max(y, margin(0)), h - key.height);
        if (key.edgeTypes[3])
            x = std::min(std::max(x, margin(3)), w - key.width);
        if (key.edgeTypes[2])
            y = std::max(std::min(y, h - (margin(2) + key.height)), 0);
        if (key.edgeTypes[1])
            x = std::max(std::min(x, w - (margin(1) + key.width)), 0);
    }

    void RelaxPlacements(OutdoorGenerator& generator, std::vector<NodeTilePlacement>& placements, bool firstStep)
    {
        OutdoorGraph& graph = *generator.graph;
        TileGridView& view = *generator.view;
        std::vector<NodeTileRect> rects;
        for (const NodeTilePlacement& p : placements)
        {
            const auto m = Margins(p);
            // The rectangle covers the tile and its margins in units: x = 4, width 2 and a left
            // margin of 1 give 69 to 138.
            rects.push_back({(p.x - m[3]) * 23, (p.y - m[0]) * 23, (p.x + p.key.width + m[1]) * 23, (p.y + p.key.height + m[2]) * 23, PositionOf(*p.node)});
        }
        // After the first step, nodes with exactly one link stay where they are.
        const auto moves = [&](const GraphNode& node) { return firstStep || node.LinkCount() != 1; };
        // All forces are summed before anything moves, so the outcome does not depend on the order
        // of nodes. The list has no keys: the loops that apply it must visit the same nodes and
        // points in the same order and skip the same ones.
        std::vector<Point> forces;
        for (const auto& node : graph.nodes)
        {
            if (!moves(*node))
                continue;
            Point sum;
            for (std::size_t r = 0; r < rects.size(); ++r)
            {
                Point f;
                // A node is not pushed by its own tile; in the first step that tile adds the force
                // of the area's border instead.
                if (placements[r].node == node.get())
                {
                    if (firstStep)
                        f = rects[r].BorderForce(graph.resolutionX, graph.resolutionY);
                }
                else
                    f = rects[r].ForceOn(PositionOf(*node));
                // Sums go through unsigned values, so an overflow wraps instead of being
                // undefined.
                sum = {S(U(sum.x) + U(f.x)), S(U(sum.y) + U(f.y))};
            }
            forces.push_back(sum);
        }
        for (const auto& edge : graph.edges)
            for (const Point& point : edge->points)
            {
                Point sum;
                for (const NodeTileRect& rect : rects)
                {
                    const Point f = rect.ForceOn(point);
                    sum = {S(U(sum.x) + U(f.x)), S(U(sum.y) + U(f.y))};
                }
                forces.push_back(sum);
            }
        std::size_t next = 0;
        for (const auto& owned : graph.nodes)
        {
            auto& node = static_cast<OutdoorNode&>(*owned);
            if (!moves(node))
                continue;
            const Point f = forces[next++];
            // Taken before the move: a node that starts outside the view is clamped with a margin
            // and is not pulled fully inside.
            const bool inside = node.x >= 0 && node.y >= 0 && U(node.x) < view.width * 23u && U(node.y) < view.height * 23u;
            Point p = PositionOf(node);
            // A constrained axis takes no force, though the clamp below is still given both
            // coordinates.
            if (!node.xConstraint)
                p.x = S(U(p.x) + U(f.x));
            if (!node.yConstraint)
                p.y = S(U(p.y) + U(f.y));
            if (inside)
                TileGridView::ClampToView(p, view);
            else
                TileGridView::ClampToViewWithMargin(p, view);
            node.x = p.x;
            node.y = p.y;
        }
        for (const auto& edge : graph.edges)
            for (Point& point : edge->points)
            {
                const Point f = forces[next++];
                point = {S(U(point.x) + U(f.x)), S(U(point.y) + U(f.y))};
                TileGridView::ClampToView(point, view);
            }
        const auto gw = S(graph.width);
        const auto gh = S(graph.height);
        for (NodeTilePlacement& p : placements)
        {
            const std::int32_t w = p.key.width;
            const std::int32_t h = p.key.height;
            // The tile is centred on its node's cell: a node at x = 100 is in cell 4, so a tile 3
            // wide starts at cell 3.
            const std::int32_t cx = std::min(p.node->x / 23, gw - 1);
            const std::int32_t cy = std::min(p.node->y / 23, gh - 1);
            std::int32_t x = std::min(std::max(cx - w / 2, 0), gw - w);
            std::int32_t y = std::min(std::max(cy - h / 2, 0), gh - h);
            x = SnapToGrid(x, p.snap);
            y = SnapToGrid(y, p.snap);
            // Snapping can push the tile over the border again, so the new cell is taken only if
            // it fits the view and is empty; otherwise the tile keeps its former one. A negative
            // value turns into a huge unsigned one and fails the test.
            if (U(x) < view.width && U(x + w) <= view.width && U(y) < view.height && U(y + h) <= view.height &&
                view.map->IsRegionEmpty(x + view.left, y + view.top, w, h))
            {
                p.x = x;
                p.y = y;
            }
            KeepOffBorders(generator, p.key, p.x, p.y, p.snap);
        }
    }

    void PlaceNodeTile(OutdoorGenerator& generator, NodeTilePlacement& p)
    {
        TileGridView& view = *generator.view;
        OutdoorGraph& graph = *generator.graph;
        OutdoorNode& node = *p.node;
        const std::uint32_t s = p.snap;
        const TileKey& key = p.key;
        const std::int32_t w = key.width;
        const std::int32_t h = key.height;
        if (s > 1)
        {
            // KeepOffBorders may have left the position between two grid steps, so it is snapped
            // again.
            p.x = SnapToGrid(p.x, s);
            p.y = SnapToGrid(p.y, s);
        }
        // The outer rectangle adds free space on sides with an edge: one step at the left and top,
        // the edge's own size at the right and bottom.
        const std::int32_t a = key.edgeTypes[3] ? S(s) : 0;
        const std::int32_t b = key.edgeTypes[0] ? S(s) : 0;
        const std::int32_t x0 = p.x > a ? p.x - a : 0;
        const std::int32_t y0 = p.y > b ? p.y - b : 0;
        const std::int32_t outerW = w + a + S(SizeOf(key.edgeTypes[1]));
        const std::int32_t outerH = h + b + S(SizeOf(key.edgeTypes[2]));
        // The region and the key's position are passed separately, since the region may include
        // margins while the key belongs to the tile itself.
        const auto free = [&](std::int32_t u, std::int32_t v, std::int32_t ww, std::int32_t hh, Point keyAt) {
            return U(u) < view.width && U(u) + U(ww) <= view.width && U(v) < view.height && U(v) + U(hh) <= view.height &&
                   view.map->IsRegionEmpty(u + view.left, v + view.top, ww, hh) && view.TileKeyFitsAt(keyAt, key);
        };
        if (!free(x0, y0, outerW, outerH, {p.x, p.y}))
        {
            // Spirals of probes s cells apart: 1 up, 1 right, 2 down, 2 left, 3 up ... 9 left.
            const auto spiral = [&](Point start, const auto& test) {
                Point probe = start;
                std::int32_t direction = 0;
                for (std::int32_t n = 1; n < 10;)
                {
                    for (std::int32_t k = 0; k < n; ++k)
                    {
                        probe = {probe.x + Directions[direction].x * S(s), probe.y + Directions[direction].y * S(s)};
                        // Only the tested cell is clamped to 0. The probe itself walks on outside,
                        // so the spiral keeps its shape and may test a border cell more than once.
                        // In all it makes at most 2 * (1 + ... + 9) = 90 probes.
                        if (test(std::max(probe.x, 0), std::max(probe.y, 0)))
                            return true;
                    }
                    if ((direction & 1) != 0)
                        ++n;
                    direction = (direction + 1) & 3;
                }
                return false;
            };
            // The first search wants room for the tile with its margins; only if it fails does the
            // second settle for the bare tile. Each writes the tile's own corner to p, hence the
            // added a and b in the first.
            const bool found = spiral({x0, y0}, [&](std::int32_t u, std::int32_t v) {
                                   if (!free(u, v, outerW, outerH, {u + a, v + b}))
                                       return false;
                                   p.x = u + a;
                                   p.y = v + b;
                                   return true;
                               }) ||
                               spiral({p.x, p.y}, [&](std::int32_t u, std::int32_t v) {
                                   if (!free(u, v, w, h, {u, v}))
                                       return false;
                                   p.x = u;
                                   p.y = v;
                                   return true;
                               });
            if (!found)
                throw TerrainGenerationFailure() << L"Overlapping node tiles at " << Point{p.x, p.y};
        }

        // The resource's ending decides: .tdt names a single tile, anything else is loaded as a
        // room.
        if (EndsWith(p.resource, L".tdt"))
        {
            // A one-cell tile of a node without links or type gives way when its cell is occupied;
            // the steps below still run for it.
            const bool lone = w == 1 && h == 1 && node.LinkCount() == 0 && node.type.empty();
            if (!(lone && view.IsCellOccupied(p.x, p.y)))
            {
                const TileDataHandle tile = GetTileData(p.resource);
                view.PlaceTile(0, p.x, p.y, tile, p.rotation);
                if (!node.descriptions.empty())
                    view.map->SetCellTag(p.x + view.left, p.y + view.top, &node.descriptions);
            }
        }
        else
        {
            const RoomHandle room = GetRoomFile(p.resource);
            StampNodeRoom(view, *generator.tileSet, graph, p.x, p.y, room, p.rotation, &node);
            // Every cell of the footprint is tagged, including those where the room put no tile.
            if (!node.descriptions.empty())
                for (std::int32_t j = 0; j < h; ++j)
                    for (std::int32_t i = 0; i < w; ++i)
                        view.map->SetCellTag(p.x + i + view.left, p.y + j + view.top, &node.descriptions);
        }

        // The right and bottom bounds are exclusive: a tile one cell wide at p.x = 2 covers x from
        // 46 to 68.
        const auto insideTile = [&](Point q) { return q.x >= p.x * 23 && q.x < (p.x + w) * 23 && q.y >= p.y * 23 && q.y < (p.y + h) * 23; };
        for (GraphEdge* link : node.links)
        {
            if (link == nullptr)
                continue;
            auto& points = link->points;
            if (link->first == &node)
            {
                // Points run from the edge's first node to its second. At the first end the
                // leading points inside the tile go; at the second end everything from the first
                // inside point onward goes, so the edge stops at the tile.
                const auto firstOutside = std::find_if_not(points.begin(), points.end(), insideTile);
                points.erase(points.begin(), firstOutside);
            }
            else
            {
                const auto firstInside = std::find_if(points.begin(), points.end(), insideTile);
                points.erase(firstInside, points.end());
            }
        }

        // Slots without a usable edge or side keep (0, 0).
        std::array<Point, 4> connections{};
        const Point corner{p.x * 23, p.y * 23};
        for (std::size_t i = 0; i < 4; ++i)
        {
            auto* edge = static_cast<OutdoorEdge*>(node.links[i]);
            const std::int32_t k = p.sides[i];
            if (edge == nullptr || k < 0 || k > 3)
                continue;
            const Point d = Directions[k];
            const bool atFirst = edge->first == &node;
            SetDirection(*edge, atFirst, d);
            const auto side = static_cast<std::size_t>(k);
            if (IsVirtual(edge->edgeType))
            {
                const Point second = EdgePointPosition(h, k, key.secondEdgeOffsets[side], w);
                const Point first = EdgePointPosition(h, k, key.firstEdgeOffsets[side], w);
                const std::int32_t end = atFirst ? 0 : 1;
                StoreVirtualEndPoint(*edge, end, {corner.x + second.x, corner.y + second.y});
                StoreVirtualEndPoint(*edge, end, {corner.x + first.x, corner.y + first.y});
                // Each end has four numbers, x and y of two points, so the second end starts at
                // index 4. The edge connects at the middle of the two.
                std::int32_t* v = &edge->virtualPoints[static_cast<std::size_t>(end) * 4];
                const Point mid{(v[0] + v[2]) / 2, (v[1] + v[3]) / 2};
                connections[i] = mid;
                // The sign of this cross product tells on which side of the outward direction the
                // first point lies; the swap puts it on the left when looking out of the tile. On
                // the top side with x values 57 and 34, the middle is 45 and 45 - 57 = -12, so
                // they are swapped and 34 comes first.
                if (d.x * (mid.y + d.y - v[1]) - d.y * (mid.x + d.x - v[0]) < 0)
                {
                    std::swap(v[0], v[2]);
                    std::swap(v[1], v[3]);
                }
            }
            else
            {
                const Point at = EdgePointPosition(h, k, key.firstEdgeOffsets[side], w);
                connections[i] = {corner.x + at.x, corner.y + at.y};
            }
        }
        // The split comes last because it needs the connection points of all four slots.
        OutdoorGraph::SplitNodeAtLinks(connections, graph, &node);
    }
}

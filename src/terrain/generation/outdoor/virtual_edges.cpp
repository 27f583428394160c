/*
 * Splits chains of virtual edges in an outdoor graph into pairs of edges running side by side,
 * adding twin nodes and twin edges while the originals shift to the other flank. SplitVirtualEdges
 * first fixes the border points of ends that run off the map, then starts the SplitEdgeChain
 * walks. A walk carries the previous edge and its twin along, because they can be shared out
 * between two nodes once the next node has been split. The flags split and vEndDone keep later
 * walks off finished edges. Widths are random draws, so the order of the steps affects the result.
 */
#include "terrain/generation/outdoor/virtual_edges.h"

#include <algorithm>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "utility/random.h"
#include "terrain/generation/outdoor/logical_link.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        // Marks a point that has not been computed. Mid of two such points is again {-1, -1},
        // since -2 / 2 is -1, so the checks also work on a midpoint.
        constexpr Point Unset{-1, -1};

        std::int32_t VirtualDiv(std::int32_t a, std::int32_t b)
        {
            if (b == 0)
                throw CriticalTerrainGenerationError() << L"Virtual points of a zero length";
            // The quotient 2147483648 does not fit in 32 bits and the division would be undefined,
            // so the wrapped value is returned.
            if (a == INT32_MIN && b == -1)
                return a;
            return a / b;
        }
        Point Mid(Point a, Point b) { return {VirtualDiv(Add(a.x, b.x), 2), VirtualDiv(Add(a.y, b.y), 2)}; }
        void MoveTo(GraphNode* node, Point p)
        {
            node->x = p.x;
            node->y = p.y;
        }

        // An edge stores two points per end as eight coordinates, end 0 at indices 0 to 3 and end
        // 1 at 4 to 7. For end 1 and which 1 the base is 4 + 2 = 6.
        Point VirtualPoint(const OutdoorEdge& e, std::int32_t end, std::int32_t which)
        {
            const auto base = static_cast<std::size_t>(end * 4 + which * 2);
            return {e.virtualPoints[base], e.virtualPoints[base + 1]};
        }
        void SetVirtualPoints(OutdoorEdge& e, std::int32_t end, Point p1, Point p2)
        {
            const auto base = static_cast<std::size_t>(end * 4);
            e.virtualPoints[base] = p1.x;
            e.virtualPoints[base + 1] = p1.y;
            e.virtualPoints[base + 2] = p2.x;
            e.virtualPoints[base + 3] = p2.y;
        }

        // The edge's point next to the node: its nearest internal point, else its other node.
        Point PointNextTo(const GraphEdge& edge, const GraphNode* node)
        {
            if (edge.first == node)
                return edge.points.empty() ? PositionOf(edge.second) : edge.points.front();
            return edge.points.empty() ? PositionOf(edge.first) : edge.points.back();
        }

        // Nulls the slot in place, so the node's other links keep their positions. An edge the
        // node does not hold is ignored.
        void ClearSlot(GraphNode* node, const GraphEdge* edge)
        {
            const auto at = std::find(node->links.begin(), node->links.end(), edge);
            if (at != node->links.end())
                *at = nullptr;
        }

        void TakeSlot(GraphNode* node, GraphEdge* edge)
        {
            const std::int32_t slot = node->FirstEmptySlot();
            if (slot < 0)
                throw CriticalTerrainGenerationError() << L"Too many edges for this node";
            node->links[static_cast<std::size_t>(slot)] = edge;
        }

        // Segments a-b and c-d meet, in single precision, the parameters formed with 1 / den.
        bool SegmentsMeet(Point a, Point b, Point c, Point d)
        {
            const auto f = [](std::int32_t v) { return static_cast<float>(v); };
            const float den = (f(a.x) - f(b.x)) * (f(c.y) - f(d.y)) - (f(a.y) - f(b.y)) * (f(c.x) - f(d.x));
            // Parallel and zero-length segments count as not meeting, even when they overlap on
            // one line.
            if (den == 0.0f)
                return false;
            const float inverse = 1.0f / den;
            const float t = ((f(a.x) - f(c.x)) * (f(c.y) - f(d.y)) - (f(a.y) - f(c.y)) * (f(c.x) - f(d.x))) * inverse;
            const float u = ((f(a.x) - f(c.x)) * (f(a.y) - f(b.y)) - (f(a.y) - f(c.y)) * (f(a.x) - f(b.x))) * inverse;
            // Touching at an end point counts. For (0,0)-(4,4) against (0,4)-(4,0), den is -32 and
            // t and u are both 0.5.
            return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
        }

        // Draws a width between the averaged minimum and the averaged maximum of two edges that
        // share a node. For widths 4 to 8 and 6 to 10 the range is ((8 + 10 - 4 - 6) >> 1) + 1 =
        // 5, and adding (4 + 6) >> 1 = 5 gives 5 to 9.
        std::int32_t PairWidth(const OutdoorEdge& a, const OutdoorEdge& b)
        {
            const std::uint32_t range = ((a.maxWidth + b.maxWidth - a.minWidth - b.minWidth) >> 1) + 1u;
            return S(Utility::RandomBelow(range) + ((a.minWidth + b.minWidth) >> 1));
        }

        // The raw pointer returned owns the copy, so the caller must put it under a smart pointer
        // before anything can throw. SplitInternalPoints relies on the copy having the same widths
        // and number of internal points.
        OutdoorEdge* NewTwin(OutdoorGenerator& generator, const OutdoorEdge& edge)
        {
            auto owned = generator.graph->MakeEdge();
            owned->Assign(edge);
            return static_cast<OutdoorEdge*>(owned.release());
        }

        bool Listed(const std::vector<OutdoorNode*>& list, const GraphNode* node) { return std::find(list.begin(), list.end(), node) != list.end(); }
    }

    // Returns two points at n, one on each flank of the path, v away from it. For a = (0,0), n =
    // (10,0), b = (20,0) and v = 5, l1 is 10 and the offset (0, -5), which gives (10,-5) and
    // (10,5). The order matters: the walked edge takes the first point and its twin the second.
    std::pair<Point, Point> ComputeVirtualPoints(OutdoorGenerator& generator, Point a, Point n, Point b, std::int32_t v)
    {
        // Coinciding points give no direction to offset from, and a leg of zero length would make
        // a length used as divisor zero.
        if (a == n || n == b || a == b)
            throw CriticalTerrainGenerationError() << L"Virtual points are the same!";
        if (v == 0)
            throw CriticalTerrainGenerationError() << L"Virtual edge has zero width!";
        // The y difference is taken the opposite way round from the x difference, so (ay, ax) is
        // already at right angles to the direction a -> n, which is (ax, -ay).
        const std::int32_t ax = Sub(n.x, a.x);
        const std::int32_t ay = Sub(a.y, n.y);
        const auto l1 = S(Utility::IntegerSquareRoot(U(Add(Mul(ax, ax), Mul(ay, ay)))));
        const std::int32_t bx = Sub(b.x, n.x);
        const std::int32_t by = Sub(n.y, b.y);
        std::int32_t ox = VirtualDiv(Mul(ay, v), -l1);
        std::int32_t oy = VirtualDiv(Mul(ax, v), -l1);
        if (Sub(Mul(bx, ay), Mul(by, ax)) >= 2)
        {
            const auto l2 = S(Utility::IntegerSquareRoot(U(Add(Mul(bx, bx), Mul(by, by)))));
            const std::int32_t p = VirtualDiv(Mul(ay, v), l1);
            const std::int32_t q = VirtualDiv(Mul(ax, v), l1);
            const std::int32_t r = VirtualDiv(Mul(by, v), l2);
            const std::int32_t s = VirtualDiv(Mul(bx, v), l2);
            const Point a1{Add(a.x, p), Add(a.y, q)};
            const Point n1{Add(n.x, p), Add(n.y, q)};
            const Point b2{Add(b.x, r), Add(b.y, s)};
            const Point n2{Add(n.x, r), Add(n.y, s)};
            const Point d1{Sub(n1.x, a1.x), Sub(n1.y, a1.y)};
            const Point d2{Sub(n2.x, b2.x), Sub(n2.y, b2.y)};
            const std::int32_t den = Sub(Mul(d2.y, d1.x), Mul(d2.x, d1.y));
            if (den >= 2)
            {
                const std::int32_t num = Sub(Mul(Sub(a1.y, b2.y), d2.x), Mul(Sub(a1.x, b2.x), d2.y));
                ox = Sub(Sub(n.x, a1.x), VirtualDiv(Mul(d1.x, num), den));
                oy = Sub(Sub(n.y, a1.y), VirtualDiv(Mul(d1.y, num), den));
            }
        }
        // Coordinates run at 23 to a cell, so a view 4 cells wide allows 0 to 91. Near the border
        // the clamped pair can be closer together than 2 * v and no longer centred on n.
        const TileGridView& view = *generator.view;
        // The lower bound first, then the upper: an empty view leaves -1, which the callers refuse
        // (std::clamp would have no defined result there).
        const auto clamp = [&](Point p) {
            return Point{std::min(std::max(p.x, 0), S(view.width * 23u - 1u)), std::min(std::max(p.y, 0), S(view.height * 23u - 1u))};
        };
        return {clamp({Add(n.x, ox), Add(n.y, oy)}), clamp({Sub(n.x, ox), Sub(n.y, oy)})};
    }

    // Stores the two points at which a split edge leaves the map. It acts on an end whose node has
    // a single link and lies in a border cell; a dead end further in is left unmarked. The points
    // are ordered as for a walk into the map: the first has the smaller y on the left border and
    // the larger x on the top one. SplitEdgeChain depends on this at both ends of a walk.
    void SetOffMapPoints(std::int32_t end, OutdoorEdge& edge, OutdoorGenerator& generator)
    {
        GraphNode* node = end == 0 ? edge.first : edge.second;
        if (node->LinkCount() != 1 || edge.offMap[static_cast<std::size_t>(end)])
            return;
        // Widths 4 and 8 give a draw from 4 to 8. It is made before the cell is examined, so a
        // dead end inside the map uses up a random number too.
        const std::int32_t g = S(Utility::RandomBelow(edge.maxWidth - edge.minWidth + 1u) + edge.minWidth);
        if (g == 0)
            throw CriticalTerrainGenerationError() << L"Virtual edge off map has zero width!";
        const std::int32_t x = node->x;
        const std::int32_t y = node->y;
        const std::int32_t cx = x / 23;
        const std::int32_t cy = y / 23;
        const auto w = S(generator.graph->width);
        const auto h = S(generator.graph->height);
        const std::int32_t wp = Mul(23, w);
        const std::int32_t hp = Mul(23, h);
        Point p1;
        Point p2;
        enum class Corner
        {
            None,
            TopLeft,
            BottomLeft,
            TopRight,
            BottomRight
        } corner = Corner::None;
        // Corners are tested before plain sides, because a corner cell also meets the condition of
        // a side. There the points go on the two borders that meet, at g from the map corner, and
        // the node's own position plays no part.
        if (cx == 0 && cy == 0)
        {
            p1 = {g, 0};
            p2 = {0, g};
            corner = Corner::TopLeft;
        }
        else if (cx == 0 && cy == h - 1)
        {
            p1 = {0, hp - g - 1};
            p2 = {g, hp - 1};
            corner = Corner::BottomLeft;
        }
        else if (cx == 0)
        {
            p1 = {0, y - g};
            p2 = {0, y + g};
        }
        else if (cx == w - 1 && cy == 0)
        {
            p1 = {wp - 1, g};
            p2 = {wp - g - 1, 0};
            corner = Corner::TopRight;
        }
        else if (cx == w - 1 && cy == h - 1)
        {
            p1 = {wp - g - 1, hp - 1};
            p2 = {wp - 1, hp - g - 1};
            corner = Corner::BottomRight;
        }
        else if (cx == w - 1)
        {
            p1 = {wp - 1, y + g};
            p2 = {wp - 1, y - g};
        }
        else if (cy == 0)
        {
            p1 = {x + g, 0};
            p2 = {x - g, 0};
        }
        else if (cy == h - 1)
        {
            p1 = {x - g, hp - 1};
            p2 = {x + g, hp - 1};
        }
        else
            return;
        // A small g leaves the corner points in the same or adjoining cells, so they are pushed
        // outwards to be two cells apart on both axes. Top left with g = 10, both are in cell 0
        // and p1.x and p2.y become 10 + 46 = 56, in cell 2. With g = 30 the distance is already 1
        // and 23 is added, giving 53.
        if (corner != Corner::None)
        {
            const auto cell = [](std::int32_t v) { return S(U(v) / 23u); };
            const std::int32_t dx = std::abs(cell(p1.x) - cell(p2.x));
            const std::int32_t dy = std::abs(cell(p1.y) - cell(p2.y));
            if (dx <= 1 && dy <= 1)
                switch (corner)
                {
                case Corner::TopLeft:
                    p1.x += (2 - dx) * 23;
                    p2.y += (2 - dy) * 23;
                    break;
                case Corner::BottomLeft:
                    p1.y += (dy - 2) * 23;
                    p2.x += (2 - dx) * 23;
                    break;
                case Corner::TopRight:
                    p1.y += (2 - dy) * 23;
                    p2.x += (dx - 2) * 23;
                    break;
                case Corner::BottomRight:
                    p1.x += (dx - 2) * 23;
                    p2.y += (dy - 2) * 23;
                    break;
                case Corner::None: break;
                }
        }
        SetVirtualPoints(edge, end, p1, p2);
        // Makes a repeated call for this end do nothing, and tells the walk to read the stored
        // points and not compute its own.
        edge.offMap[static_cast<std::size_t>(end)] = true;
        static_cast<OutdoorNode*>(node)->hasVirtualLink = false;
    }

    // Works in passes, because a walk moves nodes and changes their links: border points are
    // settled for the collected edges first, then starting ends are chosen, and then the walks
    // begin.
    void SplitVirtualEdges(OutdoorGenerator& generator, std::vector<OutdoorNode*>& list)
    {
        // Split edges join the list as they are made; the walks below use the list taken here.
        std::vector<OutdoorEdge*> virtualEdges;
        for (const auto& owned : generator.graph->edges)
            if (IsVirtual(*owned))
                virtualEdges.push_back(static_cast<OutdoorEdge*>(owned.get()));
        for (OutdoorEdge* edge : virtualEdges)
        {
            SetOffMapPoints(0, *edge, generator);
            SetOffMapPoints(1, *edge, generator);
        }
        std::vector<std::pair<OutdoorEdge*, std::int32_t>> border;
        std::vector<std::pair<OutdoorEdge*, std::int32_t>> inner;
        for (OutdoorEdge* edge : virtualEdges)
        {
            if (edge->split)
                throw CriticalTerrainGenerationError() << L"Edge already split";
            if (edge->vEndDone)
                throw CriticalTerrainGenerationError() << L"Corrupt v-end points";
            // Edges with an end off the map start the first walks, from that end. Those walks also
            // split the inner edges they pass, so the inner list is left with chains no border
            // walk went through, such as closed loops.
            if (edge->offMap[0])
                border.emplace_back(edge, 0);
            else if (edge->offMap[1])
                border.emplace_back(edge, 1);
            else
                inner.emplace_back(edge, 0);
        }
        // A walk can split edges that come later in either list, so the flags are read again
        // before a start.
        for (const auto* walks : {&border, &inner})
            for (const auto& [edge, end] : *walks)
                if (!edge->split && !edge->vEndDone)
                    SplitEdgeChain(generator, edge, static_cast<OutdoorNode*>(end == 0 ? edge->first : edge->second), list);
    }

    // Splits one edge per turn, beginning at s. The node s moves to point 0 of the near end, and a
    // new node m with the twin edge takes point 1. The loop is left at an end off the map or
    // before an edge already split, which in a closed loop is the first one; the code after the
    // loop then finishes that end. A dead end inside the map returns early.
    void SplitEdgeChain(OutdoorGenerator& generator, OutdoorEdge* e, OutdoorNode* s, std::vector<OutdoorNode*>& list)
    {
        OutdoorGraph& graph = *generator.graph;
        OutdoorEdge* previous = nullptr;
        OutdoorEdge* previousTwin = nullptr;
        OutdoorEdge* twin = nullptr;
        bool startsInside = false;
        bool firstReattach = true;
        OutdoorNode* origin = nullptr;
        Point originPoint = Unset;
        std::int32_t nearEnd = 0;
        OutdoorNode* far = nullptr;
        // Each turn splits one edge of the chain, and an edge once split ends the walk.
        for (std::size_t guard = 0;; ++guard)
        {
            if (guard > graph.edges.size())
                throw CriticalTerrainGenerationError() << L"Cannot split edge: edge loop does not loop";
            // AssignSplitEdgeTypes replaces the type, so this has to be tested before the split. A
            // plain edge further along the chain is an error and not an end of the walk.
            if (!IsVirtual(*e))
                throw CriticalTerrainGenerationError() << L"Trying to split non-virtual edge!";
            nearEnd = e->first == s ? 0 : 1;
            const std::int32_t farEnd = 1 - nearEnd;
            far = static_cast<OutdoorNode*>(farEnd == 0 ? e->first : e->second);
            // Looked up before the twin is connected: the twin also ends at far for now and could
            // otherwise be taken for the next edge.
            auto* next = static_cast<OutdoorEdge*>(OtherLink(far, e));
            twin = NewTwin(generator, *e);
            std::unique_ptr<GraphEdge> ownedTwin(twin);
            OutdoorNode* m = nullptr;
            if (e->offMap[static_cast<std::size_t>(nearEnd)])
            {
                if (VirtualPoint(*e, nearEnd, 0) == Unset || VirtualPoint(*e, nearEnd, 1) == Unset)
                    throw CriticalTerrainGenerationError() << L"Cannot split edge: corrupt V-end points";
                m = static_cast<OutdoorNode*>(AddNodeAt(VirtualPoint(*e, nearEnd, 1), graph));
                e->vEndDone = true;
            }
            else
            {
                std::int32_t w = 0;
                Point r = Unset;
                if (previous != nullptr)
                {
                    // The previous edge and its twin are set together; this and the like checks
                    // below are guards.
                    if (previousTwin == nullptr)
                        throw CriticalTerrainGenerationError() << L"Cannot split edge: no previous edge(2) found";
                    w = PairWidth(*previous, *e);
                    // Both previous edges still end at s, so the middle of their points next to it
                    // lies on the centre line the walk came along.
                    r = Mid(PointNextTo(*previousTwin, s), PointNextTo(*previous, s));
                }
                else
                {
                    if (e->first != s && e->second != s)
                        throw CriticalTerrainGenerationError() << L"Cannot split edge: edge loop does not loop";
                    startsInside = true;
                    // With no previous edge the direction comes from the other edge at s, which in
                    // a closed loop is the last one the walk will reach.
                    auto* v = static_cast<OutdoorEdge*>(OtherLink(s, e));
                    if (v != nullptr)
                        r = PointNextTo(*v, s);
                    else
                    {
                        v = e;
                        if (e->points.empty())
                            r = PositionOf(s);
                        else
                            r = e->first == s ? e->points.back() : e->points.front();
                    }
                    w = PairWidth(*v, *e);
                }
                if (r == Unset)
                    throw CriticalTerrainGenerationError() << L"Cannot split edge: previous point is invalid";
                if (w == 0)
                    throw CriticalTerrainGenerationError() << L"Cannot split edge: edge has zero width";
                // Has to run before s is moved, since the current position of s is the middle of
                // the pair.
                const auto [p1, p2] = ComputeVirtualPoints(generator, r, PositionOf(s), PointNextTo(*e, s), w);
                SetVirtualPoints(*e, nearEnd, p1, p2);
                if (p1.x < 0)
                    throw CriticalTerrainGenerationError() << L"Cannot split edge: bad virtual points encountered";
                m = static_cast<OutdoorNode*>(AddNodeAt(p2, graph));
                if (origin == nullptr && startsInside)
                {
                    // Kept for closing the loop. When the walk comes back to its first node, that
                    // node has already moved to one flank, so the old centre has to be remembered
                    // here, together with the second node that the last pair needs.
                    origin = m;
                    originPoint = Mid(p1, p2);
                }
            }
            (nearEnd == 0 ? twin->first : twin->second) = m;
            (farEnd == 0 ? twin->first : twin->second) = far;
            // Both edges share far for now; they are parted once that node has a twin of its own.
            GraphNode* twinFirst = twin->first;
            GraphNode* twinSecond = twin->second;
            ConnectEdge(twinFirst, twinSecond, graph, std::move(ownedTwin));
            MoveTo(s, VirtualPoint(*e, nearEnd, 0));
            twin->split = e->split = true;
            m->tiled = s->tiled;
            m->hasVirtualLink = s->hasVirtualLink;
            m->height = s->height;
            m->logicalLinks = s->logicalLinks;
            if (Listed(list, s))
                list.push_back(m);
            AssignSplitEdgeTypes(*e, *twin, nearEnd);
            for (const std::int32_t index : s->logicalLinks)
                if (index != -1)
                    RegisterLogicalLink(generator, s, m, index);
            if (previous != nullptr)
            {
                if (previousTwin == nullptr)
                    throw CriticalTerrainGenerationError() << L"Cannot split edge: previous edge(2) missing";
                // The choice is measured on the new places of s and m and on the previous pair's
                // points, which are already split. After the first such node the comparison by
                // distance is switched off.
                ReattachCrossing(s, previous, previousTwin, m, firstReattach);
                firstReattach = false;
            }
            // Leaves before the internal points of e are split, because the last edge needs a
            // centre for its far end that is worked out after the loop.
            if (e->offMap[static_cast<std::size_t>(farEnd)] || (next != nullptr && next->split))
                break;
            SplitInternalPoints(Unset, generator, *e, *twin, nearEnd, false);
            twin->split = e->split = true;
            s = far;
            previous = e;
            previousTwin = twin;
            // At a dead end inside the map both edges go on meeting in far, and no second node is
            // made there.
            if (next == nullptr)
                return;
            e = next;
        }

        const std::int32_t farEnd = 1 - nearEnd;
        e->vEndDone = true;
        GraphNode*& twinFar = farEnd == 0 ? twin->first : twin->second;
        // The origin is set in the turn that sets startsInside, and only then: both checks are guards.
        if (startsInside)
        {
            if (origin == nullptr)
                throw CriticalTerrainGenerationError() << L"Cannot split edge: no original split node";
        }
        else
        {
            if (VirtualPoint(*e, farEnd, 0) == Unset || VirtualPoint(*e, farEnd, 1) == Unset)
                throw CriticalTerrainGenerationError() << L"Cannot split edge: corrupt V-end points";
            if (origin != nullptr)
                throw CriticalTerrainGenerationError() << L"Cannot split edge: unexpected original split node";
            // The stored points are ordered for walking in, but the walk goes out here, so the
            // indices swap. From the left border to the right one, the start node takes y - g as
            // point 0 and far takes y - g as point 1, which keeps both edges on their own flank.
            MoveTo(far, VirtualPoint(*e, farEnd, 1));
            auto* end = static_cast<OutdoorNode*>(AddNodeAt(VirtualPoint(*e, farEnd, 0), graph));
            // twinFar refers to the end stored in the twin itself, so the slot must be cleared
            // while it still names the shared node.
            ClearSlot(twinFar, twin);
            twinFar = end;
            TakeSlot(end, twin);
            end->logicalLinks = far->logicalLinks;
        }
        auto* farTwin = static_cast<OutdoorNode*>(twinFar);
        for (const std::int32_t index : far->logicalLinks)
            if (index != -1)
                RegisterLogicalLink(generator, far, farTwin, index);
        const TileGridView& view = *generator.view;
        const std::int32_t fx = far->x / 23;
        const std::int32_t fy = far->y / 23;
        const bool onBorder = fx == 0 || fy == 0 || fx == S(view.width) - 1 || fy == S(view.height) - 1;
        far->hasVirtualLink = !onBorder;
        farTwin->hasVirtualLink = !onBorder;
        farTwin->tiled = far->tiled;
        farTwin->height = far->height;
        // A walk from the border passes an unset originPoint, and the middle of the stored border
        // points is used for it.
        SplitInternalPoints(originPoint, generator, *e, *twin, nearEnd, true);
        // Closes the loop: the last pair meets at far, and one of the two passes to origin. It
        // follows the split of the internal points because it compares the points next to far.
        if (startsInside)
            ReattachCrossing(far, e, twin, origin, true);
        if (Listed(list, far))
            list.push_back(farTwin);
    }

    // Moves the internal points of both edges apart, working away from nearEnd. Index 0 is the
    // first node, 1 to n are internal points and n + 1 is the second node. With three points and
    // nearEnd 1, i runs 3, 2, 1 and the first look back is at index 4. Behind i the points are
    // already split; internal points ahead of it are still equal in both edges, so their Mid is
    // the old point.
    void SplitInternalPoints(Point splitPoint, OutdoorGenerator& generator, OutdoorEdge& x, OutdoorEdge& y, std::int32_t nearEnd, bool final)
    {
        if (x.points.size() != y.points.size() || x.minWidth != y.minWidth || x.maxWidth != y.maxWidth)
            throw CriticalTerrainGenerationError() << L"Could not split internal nodes!";
        const auto n = static_cast<std::int32_t>(x.points.size());
        const std::int32_t step = nearEnd == 0 ? 1 : -1;
        const std::int32_t first = nearEnd == 0 ? 1 : n;
        const std::int32_t end = nearEnd == 0 ? n + 1 : 0;
        const std::int32_t opposite = 1 - nearEnd;
        // The far node of the last edge may already sit on one flank, so the centre to aim at is
        // supplied. Earlier edges end at a node not yet split and pass Unset.
        const Point finalPoint = x.offMap[static_cast<std::size_t>(opposite)] ? Mid(VirtualPoint(x, opposite, 0), VirtualPoint(x, opposite, 1)) : splitPoint;
        if (finalPoint == Unset && final)
            throw CriticalTerrainGenerationError() << L"Could not split internal nodes!";
        for (std::int32_t i = first; i != end; i += step)
        {
            const Point p = PolylinePoint(x, i - step);
            const Point q = PolylinePoint(y, i - step);
            const Point b = final && i + step == end ? finalPoint : Mid(PolylinePoint(x, i + step), PolylinePoint(y, i + step));
            const std::int32_t w = S(Utility::RandomBelow(x.maxWidth - x.minWidth + 1u) + x.minWidth);
            if (w == 0)
                throw CriticalTerrainGenerationError() << L"Virtual edge in internal node splitter has zero width";
            // The middle of the pair just placed stands in for the old point, which has been
            // overwritten.
            const Point m = Mid(p, q);
            auto [p1, p2] = ComputeVirtualPoints(generator, m, PolylinePoint(x, i), b, w);
            if (p1.x < 0)
                throw CriticalTerrainGenerationError() << L"Bad virtual points found in internal node splitter";
            const std::int32_t pqy = VirtualDiv(Add(p.y, q.y), 2);
            // The sign tells on which side of the way from m to the new pair p1 lies. For m =
            // (0,0), p1 = (10,-5) and p2 = (10,5) it is -5 * 10 - 0 * 10 = -50 and the order
            // stays. A positive value swaps the points, so that x and y do not change flanks
            // between two points.
            const std::int32_t turn = Sub(Mul(Sub(p1.y, pqy), Sub(VirtualDiv(Add(p1.x, p2.x), 2), m.x)), Mul(Sub(VirtualDiv(Add(p1.y, p2.y), 2), pqy), Sub(p1.x, m.x)));
            if (turn > 0)
                std::swap(p1, p2);
            x.points[static_cast<std::size_t>(i - 1)] = p1;
            y.points[static_cast<std::size_t>(i - 1)] = p2;
        }
    }

    // Hands the two part types to the halves. Walking from the second node exchanges the flanks,
    // and so does a nonzero chirality, so e gets part 0 unless exactly one of the two applies.
    // With nearEnd 1 and chirality 0, e gets part 1 and the twin part 0. A type without distinct
    // sides gives part 0 to e in both directions.
    void AssignSplitEdgeTypes(OutdoorEdge& e, OutdoorEdge& t, std::int32_t nearEnd)
    {
        const EdgeTypeHandle kind = e.edgeType;
        const std::int32_t a = nearEnd == 1 ? 1 : 0;
        const auto flip = [&](std::size_t part) { return kind->innerFlipped[part] ? 1 : 0; };
        if (!kind->HasDistinctSides())
        {
            // A part with distinct sides takes its chirality from the walking direction, reversed
            // if the part is flipped: nearEnd 1 with a flipped part gives 1 ^ 1 = 0.
            t.edgeType = kind->innerEdgeTypes[1];
            t.chirality = t.edgeType && t.edgeType->HasDistinctSides() ? a ^ flip(1) : 0;
            e.edgeType = kind->innerEdgeTypes[0];
            e.chirality = e.edgeType && e.edgeType->HasDistinctSides() ? a ^ flip(0) : 0;
        }
        else if ((a != 0) != (e.chirality != 0))
        {
            t.edgeType = kind->innerEdgeTypes[0];
            t.chirality ^= flip(0);
            e.edgeType = kind->innerEdgeTypes[1];
            e.chirality ^= flip(1);
        }
        else
        {
            t.edgeType = kind->innerEdgeTypes[1];
            t.chirality ^= flip(1);
            e.edgeType = kind->innerEdgeTypes[0];
            e.chirality ^= flip(0);
        }
    }

    // Both x and y end at n on entry, and one of them ends at m afterwards. That is y, unless n-a
    // and m-b would cross. With first set and neither pairing crossing, the edge whose next point
    // is nearer the segment n-m moves, and a tie moves y.
    void ReattachCrossing(OutdoorNode* n, OutdoorEdge* x, OutdoorEdge* y, OutdoorNode* m, bool first)
    {
        const Point a = PointNextTo(*x, n);
        const Point b = PointNextTo(*y, n);
        const Point np = PositionOf(n);
        const Point mp = PositionOf(m);
        OutdoorEdge* chosen = y;
        if (SegmentsMeet(np, a, mp, b))
            chosen = x;
        else if (first && !SegmentsMeet(np, b, mp, a))
        {
            Point nearest;
            const float toA = Utility::GetSegmentPointDistanceSquared(np, mp, a, nearest);
            const float toB = Utility::GetSegmentPointDistanceSquared(np, mp, b, nearest);
            if (toB > toA)
                chosen = x;
        }
        // The slots of both nodes and the end stored in the edge must change together, or a node
        // would list an edge that no longer ends there.
        ClearSlot(n, chosen);
        (chosen->first == n ? chosen->first : chosen->second) = m;
        TakeSlot(m, chosen);
    }
}

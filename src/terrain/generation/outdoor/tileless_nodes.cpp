/*
 * Shapes the edges around nodes that get no tile of their own. ExplodeNodes trims the links'
 * points near a node and gives links a new first point straight out from it.
 * HandleTilelessVirtualNode walks the links in slot order, places virtual end points between
 * neighbours with CornerPoint or PointTowards, and stores them through StoreVirtualEndPoint. Only
 * then does CreateLogicalLinks split the node, because the earlier steps find an edge's near end
 * by comparing its first node with this one.
 */
#include "terrain/generation/outdoor/tileless_nodes.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <limits>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "utility/random.h"
#include "terrain/generation/edge_sides.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        std::uint32_t LengthSquared(Point a) { return U(a.x) * U(a.x) + U(a.y) * U(a.y); }

        // Converting a float outside the range of int32 is undefined, so the range is tested
        // first. The test is written as a negation so that NaN, which fails every comparison,
        // throws too. The fraction is dropped towards zero: -2.9 becomes -2.
        std::int32_t Truncate(float f)
        {
            if (!(f > -2147483648.0f && f < 2147483648.0f))
                throw CriticalTerrainGenerationError() << L"Virtual end point out of range";
            return static_cast<std::int32_t>(f);
        }

        // The edge's point next to the node: its nearest internal point, else its other node.
        Point PointNextTo(const GraphEdge& edge, const GraphNode& node)
        {
            if (edge.first == &node)
                return edge.points.empty() ? PositionOf(*edge.second) : edge.points.front();
            return edge.points.empty() ? PositionOf(*edge.first) : edge.points.back();
        }

        // Finds the next used slot after the given one, wrapping from 3 to 0. With links in slots
        // 0 and 2, slot 0 leads to 2 and slot 2 back to 0. A sole link leads to itself, and a node
        // without links returns the slot it was given. Passing 3 starts the scan at slot 0.
        std::int32_t NextSlot(const GraphNode& node, std::int32_t slot)
        {
            for (std::int32_t k = 1; k <= 4; ++k)
            {
                const std::int32_t s = (slot + k) & 3;
                if (node.links[static_cast<std::size_t>(s)] != nullptr)
                    return s;
            }
            return slot;
        }

        std::wstring PositionText(const GraphNode& node)
        {
            std::wostringstream text;
            text << PositionOf(node);
            return text.str();
        }

        // Callers divide by the result, so a zero length throws here. The text in what completes
        // the message.
        float Length(Point v, const wchar_t* what)
        {
            const float length = std::sqrt(static_cast<float>(LengthSquared(v)));
            if (length == 0.0f)
                throw CriticalTerrainGenerationError() << L"Zero length in " << what;
            return length;
        }

        // Both bounds can be drawn: a minWidth of 10 and a maxWidth of 12 give RandomBelow(3) +
        // 10, hence 10 to 12. The maximum must not be below the minimum, as the subtraction is
        // unsigned.
        std::uint32_t DrawWidth(const OutdoorEdge& edge) { return Utility::RandomBelow(edge.maxWidth - edge.minWidth + 1u) + edge.minWidth; }
    }

    // Cuts the path back to beyond its last point, counted from the node, that is closer than
    // radius. Points before that one go too, even if they lie farther out: at distances 5, 30, 8
    // and 40 with radius 10, only the point at 40 stays. A node that is not the edge's first is
    // taken to be its second.
    void TrimPointsNearNode(OutdoorEdge& edge, const OutdoorNode& node, std::int32_t radius)
    {
        if (edge.points.empty())
            return;
        const std::uint32_t limit = U(radius) * U(radius);
        const auto near = [&](Point p) { return LengthSquared(Minus(p, PositionOf(node))) < limit; };
        if (edge.first == &node)
        {
            for (std::size_t i = edge.points.size(); i-- > 0;)
                if (near(edge.points[i]))
                {
                    edge.points.erase(edge.points.begin(), edge.points.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    return;
                }
            return;
        }
        // At the second node the path is stored the other way round, so the first close point from
        // the front marks the cut and everything after it goes.
        for (std::size_t i = 0; i < edge.points.size(); ++i)
            if (near(edge.points[i]))
            {
                edge.points.erase(edge.points.begin() + static_cast<std::ptrdiff_t>(i), edge.points.end());
                return;
            }
    }

    // Trimming comes first and reaches out to 2 * step, since old points close in would make the
    // path double back after the new point, and the new point itself lies within that radius.
    void ExplodeNode(OutdoorGenerator& generator, OutdoorNode& node, std::int32_t step)
    {
        for (GraphEdge* link : node.links)
            if (link != nullptr)
                TrimPointsNearNode(static_cast<OutdoorEdge&>(*link), node, 2 * step);
        SideAssignment sides{};
        // Sides for at most four links are always found (a crowded side always has a neighbour to
        // give a link to): a guard.
        if (!AssignEdgeSides(node, sides))
            throw CriticalTerrainGenerationError() << L"Could not explode node";
        for (std::size_t i = 0; i < 4; ++i)
        {
            auto* edge = static_cast<OutdoorEdge*>(node.links[i]);
            if (edge == nullptr || sides[i] < 0 || sides[i] > 3)
                continue;
            // For a node at (100, 100), a step of 23 and a direction of (1, 0), the point is (123,
            // 100). Near the border it is clamped to the view and may lie closer.
            const Point d = Directions[sides[i]];
            Point p{node.x + step * d.x, node.y + step * d.y};
            TileGridView::ClampToView(p, *generator.view);
            // The new point goes at whichever end of the list lies at this node, so the points
            // still run from first to second.
            if (edge->first == &node)
                edge->points.insert(edge->points.begin(), p);
            else
                edge->points.push_back(p);
        }
    }

    // Pending nodes are exploded whatever their number of links, plain ones only as junctions of
    // three or four. Other plain nodes keep their edges' points as they are.
    void ExplodeNodes(OutdoorGenerator& generator, std::int32_t step, const std::vector<OutdoorNode*>& pendingNodes, const std::vector<OutdoorNode*>& plainNodes)
    {
        for (OutdoorNode* node : pendingNodes)
            ExplodeNode(generator, *node, step);
        for (OutdoorNode* node : plainNodes)
        {
            const std::int32_t links = node->LinkCount();
            if (links == 3 || links == 4)
                ExplodeNode(generator, *node, step);
        }
    }

    // Each end owns four values, x and y of two points, with -1 for unset. The end's offMap flag
    // tells the first call from the second, so a third call finds the second point set and throws.
    // The second call reads the node and the edge's nearest point to put the pair in order, so
    // both must be final by then.
    void StoreVirtualEndPoint(OutdoorEdge& edge, std::int32_t end, Point p)
    {
        const auto base = static_cast<std::size_t>(end) * 4;
        std::int32_t* v = &edge.virtualPoints[base];
        if (!edge.offMap[static_cast<std::size_t>(end)])
        {
            if (v[0] != -1 || v[1] != -1 || v[2] != -1 || v[3] != -1)
                throw CriticalTerrainGenerationError() << L"Corrupt V-End points!";
            v[0] = p.x;
            v[1] = p.y;
        }
        else
        {
            if ((v[0] == -1 && v[1] == -1) || v[2] != -1 || v[3] != -1)
                throw CriticalTerrainGenerationError() << L"Corrupt V-End points!";
            if (v[0] == p.x && v[1] == p.y)
                throw CriticalTerrainGenerationError() << L"Virtual-End-Points are identical!";
            v[2] = p.x;
            v[3] = p.y;
            const GraphNode& n = end == 0 ? *edge.first : *edge.second;
            const Point np = PositionOf(n);
            const Point q = PointNextTo(edge, n);
            const Point first{v[0], v[1]};
            const Point second{v[2], v[3]};
            const std::int32_t side1 = Cross(Minus(np, q), Minus(first, q));
            const std::int32_t side2 = Cross(Minus(np, q), Minus(second, q));
            bool swap = false;
            // When the points lie on opposite sides of the line from q to the node, the one whose
            // cross product is not negative goes first, whichever was stored first.
            if ((side1 < 0) != (side2 < 0))
                swap = side1 < 0;
            else
            {
                // When both lie on one side, the line from the node to their midpoint separates
                // them instead. With the node at (0, 0) and the points (10, 0) and (0, 10), the
                // midpoint is (5, 5) and the value 5 * 0 - 10 * 5 = -50, so they are swapped.
                const std::int32_t mx = S(U(first.x) + U(second.x)) / 2;
                const std::int32_t my = S(U(first.y) + U(second.y)) / 2;
                swap = S(U(S(U(mx) - U(np.x))) * U(S(U(first.y) - U(np.y))) - U(S(U(first.x) - U(np.x))) * U(S(U(my) - U(np.y)))) < 0;
            }
            if (swap)
            {
                std::swap(v[0], v[2]);
                std::swap(v[1], v[3]);
            }
        }
        edge.offMap[static_cast<std::size_t>(end)] = true;
    }

    // A width of 50 on a leg of 200 gives a factor of 0.25, while 190 would give 0.95 and is cut
    // to 0.9, which keeps the point short of q. The offset is truncated before n is added, so
    // rounding always goes towards n. Throws when n and q coincide.
    Point PointTowards(Point n, Point q, std::uint32_t width)
    {
        const Point d = Minus(q, n);
        const float length = Length(d, L"the distance to a virtual end point");
        float f = static_cast<float>(width) / length;
        if (f >= 0.9f)
            f = 0.9f;
        return {S(U(Truncate(static_cast<float>(d.x) * f)) + U(n.x)), S(U(Truncate(static_cast<float>(d.y) * f)) + U(n.y))};
    }

    // Moves both legs sideways by w, once to each side, and takes the two crossings as candidates.
    // With p1 (0, 0), n (64, 0), p2 (64, 64) and w 8 they are (56, 8) inside the corner and (72,
    // -8) outside it. For p3 at (128, 0), which is not inside, the result is (56, 8).
    Point CornerPoint(Point p1, Point n, Point p2, Point p3, std::uint32_t w)
    {
        // The midpoint of p1 and p2 lies within the corner, so its side of each leg serves as the
        // mark for inside. p3 counts as outside as soon as it differs from the midpoint on either
        // leg.
        const Point m{S(U(p1.x) + U(p2.x)) / 2, S(U(p1.y) + U(p2.y)) / 2};
        const Point u1 = Minus(n, p1);
        const Point u2 = Minus(p2, n);
        const std::int32_t sM1 = Cross(u1, Minus(m, p1));
        const std::int32_t s31 = Cross(u1, Minus(p3, p1));
        const std::int32_t sM2 = Cross(u2, Minus(m, n));
        const std::int32_t s32 = Cross(u2, Minus(p3, n));
        const bool outside = (sM1 > 0) != (s31 > 0) || (sM2 > 0) != (s32 > 0);
        const float inverse1 = 1.0f / Length(u1, L"a virtual corner");
        const float inverse2 = 1.0f / Length(u2, L"a virtual corner");
        const auto ws = static_cast<std::int32_t>(w);
        const float o1x = static_cast<float>(S(0u - U(u1.y) * U(ws))) * inverse1;
        const float o1y = static_cast<float>(S(U(u1.x) * U(ws))) * inverse1;
        const float o2x = static_cast<float>(S(0u - U(u2.y) * U(ws))) * inverse2;
        const float o2y = static_cast<float>(S(U(u2.x) * U(ws))) * inverse2;
        Point q1;
        Point q2;
        // Legs in one straight line have no crossing once shifted, so the candidates are n moved
        // by w square to the line, one to each side.
        if (S(U(u1.x) * U(u2.y)) == S(U(u1.y) * U(u2.x)))
        {
            const Point t{Truncate(o1x), Truncate(o1y)};
            q1 = {S(U(n.x) + U(t.x)), S(U(n.y) + U(t.y))};
            q2 = {S(U(n.x) - U(t.x)), S(U(n.y) - U(t.y))};
        }
        else
        {
            float cr = static_cast<float>(Cross(u1, u2));
            if (cr == 0.0f)
                cr = 0.000001f;
            const float inverse = 1.0f / cr;
            // Finds where the two shifted legs cross: t is the position along the first one, in
            // units of u1. An s of 1 shifts both legs to one side, -1 to the other.
            const auto meet = [&](float s) {
                const float ax = static_cast<float>(p1.x) + s * o1x;
                const float ay = static_cast<float>(p1.y) + s * o1y;
                const float bx = static_cast<float>(n.x) + s * o2x;
                const float by = static_cast<float>(n.y) + s * o2y;
                const float t = ((ay - by) * static_cast<float>(u2.x) - (ax - bx) * static_cast<float>(u2.y)) * inverse;
                return Point{Truncate(static_cast<float>(u1.x) * t + ax), Truncate(static_cast<float>(u1.y) * t + ay)};
            };
            q1 = meet(1.0f);
            q2 = meet(-1.0f);
        }
        // A candidate is inside when it is on the midpoint's side of both legs. The last line
        // picks the inside one when p3 is outside and the other when p3 is inside, so the point
        // never falls on p3's side.
        const bool inside1 = (Cross(u1, Minus(q1, p1)) > 0) == (sM1 > 0) && (Cross(u2, Minus(q1, n)) > 0) == (sM2 > 0);
        return inside1 == outside ? q1 : q2;
    }

    // The slots fill in order and -1 marks a free one, so a used second slot means both are taken.
    void AddLogicalLinkIndex(std::int32_t index, OutdoorNode& node)
    {
        if (node.logicalLinks[1] != -1)
            throw CriticalTerrainGenerationError() << L"Too many logical links for node at " << PositionText(node);
        if (node.logicalLinks[0] == -1)
            node.logicalLinks[0] = index;
        else
            node.logicalLinks[1] = index;
    }

    // Leaves the first link on the given node and moves each other link to a new node at the same
    // place and height. Neighbouring links, counted round the node, are then tied if at least one
    // of them is virtual. A link has two neighbours at most, which fits the two logical link slots
    // of a node.
    void CreateLogicalLinks(OutdoorGenerator& generator, OutdoorNode& node)
    {
        if (node.LinkCount() < 2)
            throw CriticalTerrainGenerationError() << L"Trying to create inappropriate logical link!";
        struct Entry
        {
            GraphEdge* edge;
            std::int32_t end;
        };
        // The links and their ends are copied first, since the split below empties slots of
        // node.links and changes the edges' node pointers.
        std::vector<Entry> entries;
        for (GraphEdge* link : node.links)
            if (link != nullptr)
                entries.push_back({link, link->first == &node ? 0 : 1});
        const std::size_t m = entries.size();
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        // The last link is paired with the first as well. With three links of which only the first
        // is virtual, the pairs are (0, 1) and (2, 0). With two links, (0, 1) and (1, 0) both
        // count, so the same two nodes are tied twice.
        for (std::size_t j = 0; j < m; ++j)
            if (IsVirtual(*entries[j].edge) || IsVirtual(*entries[(j + 1) % m].edge))
                pairs.emplace_back(j, (j + 1) % m);
        OutdoorGraph& graph = *generator.graph;
        for (std::size_t j = 1; j < m; ++j)
        {
            auto* split = static_cast<OutdoorNode*>(AddNodeAt(PositionOf(node), graph));
            split->height = node.height;
            GraphEdge* edge = entries[j].edge;
            (entries[j].end == 0 ? edge->first : edge->second) = split;
            split->links[static_cast<std::size_t>(split->FirstEmptySlot())] = edge;
            for (GraphEdge*& slot : node.links)
                if (slot == edge)
                {
                    slot = nullptr;
                    break;
                }
        }
        for (const auto& [j, k] : pairs)
        {
            // Nodes are looked up through the edges only after the split, so this yields the new
            // nodes and not the one they came from.
            const auto nodeAt = [&](const Entry& e) { return static_cast<OutdoorNode*>(e.end == 0 ? e.edge->first : e.edge->second); };
            OutdoorNode* x = nodeAt(entries[j]);
            OutdoorNode* y = nodeAt(entries[k]);
            // The index is the position the new entry is about to take, so the push_back has to
            // follow before anything else is added to the list.
            const auto index = static_cast<std::int32_t>(generator.logicalLinks.size());
            AddLogicalLinkIndex(index, *x);
            AddLogicalLinkIndex(index, *y);
            generator.logicalLinks.push_back({x, y, nullptr, nullptr});
        }
    }

    // Handles two to four links. With two, both must be virtual or neither, and no end points are
    // stored here. With more, each virtual end gets its two points before the node is split.
    void HandleTilelessVirtualNode(OutdoorGenerator& generator, OutdoorNode& node)
    {
        const std::int32_t n = node.LinkCount();
        if (n < 2 || n > 4)
            throw CriticalTerrainGenerationError() << L"Unexpected number of edges on tile-less virtual node at " << PositionText(node);
        std::int32_t d = NextSlot(node, 3);
        std::int32_t i = NextSlot(node, d);
        const auto link = [&](std::int32_t slot) { return static_cast<OutdoorEdge*>(node.links[static_cast<std::size_t>(slot)]); };
        if (n == 2)
        {
            if (IsVirtual(*link(d)) != IsVirtual(*link(i)))
                throw CriticalTerrainGenerationError() << L"Trying to handle inappropriate tile-less virtual node at " << PositionText(node);
        }
        else
        {
            std::uint32_t widest = 0;
            for (GraphEdge* l : node.links)
                if (l != nullptr)
                    widest = std::max(widest, static_cast<OutdoorEdge*>(l)->maxWidth);
            // Points closer than the widest link's maximum are removed first, so that the
            // directions used below do not come from bends nearer than the distance being laid
            // out.
            for (GraphEdge* l : node.links)
                if (l != nullptr)
                    TrimPointsNearNode(static_cast<OutdoorEdge&>(*l), node, static_cast<std::int32_t>(widest));
            std::int32_t l = NextSlot(node, i);
            const Point np = PositionOf(node);
            // Goes once round the node, taking each pair of neighbouring links with the one after
            // them as the third. For slots 0, 1 and 3 the rounds are (0, 1; 3), (1, 3; 0) and (3,
            // 0; 1). Every link is thus a once and b once, which gives a virtual end exactly the
            // two points StoreVirtualEndPoint accepts.
            for (std::int32_t round = 0; round < n; ++round)
            {
                OutdoorEdge& a = *link(d);
                OutdoorEdge& b = *link(i);
                const OutdoorEdge& c = *link(l);
                const Point pa = PointNextTo(a, node);
                const Point pb = PointNextTo(b, node);
                const Point pc = PointNextTo(c, node);
                const std::int32_t endA = a.first == &node ? 0 : 1;
                const std::int32_t endB = b.first == &node ? 0 : 1;
                if (IsVirtual(a))
                {
                    const std::uint32_t width = DrawWidth(a);
                    if (IsVirtual(b))
                    {
                        if (b.edgeType != a.edgeType)
                            throw CriticalTerrainGenerationError() << L"Mismatched edge-types while handling tile-less virtual node at " << PositionText(node);
                        // Two virtual neighbours share one width and one point, so their borders
                        // meet there. This is why their types have to match.
                        const Point p = CornerPoint(pa, np, pb, pc, width);
                        StoreVirtualEndPoint(a, endA, p);
                        // Beside a link that is not virtual, the end point is placed on the line
                        // towards that link's nearest point, at the width drawn for the virtual
                        // one.
                        StoreVirtualEndPoint(b, endB, p);
                    }
                    else
                        StoreVirtualEndPoint(a, endA, PointTowards(np, pb, width));
                }
                else if (IsVirtual(b))
                    StoreVirtualEndPoint(b, endB, PointTowards(np, pa, DrawWidth(b)));
                d = i;
                i = l;
                l = NextSlot(node, l);
            }
        }
        CreateLogicalLinks(generator, node);
    }
}

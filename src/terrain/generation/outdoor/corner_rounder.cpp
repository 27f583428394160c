/*
 * Rounds the polylines of the outdoor graph's edges in place. Optional arc passes first bend edge
 * ends towards their required directions; smoothing passes then walk chains of edges through nodes
 * with two links and cut, shift or remove sharp corners. A corner may be a node shared by two
 * edges, so moving it changes both. Both kinds of pass report through changed_ and repeat until
 * nothing changes or five have run, while the processed sets, cleared for each smoothing pass,
 * keep an edge from being walked twice.
 */
#include "terrain/generation/outdoor/corner_rounder.h"

#include <cmath>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        std::int32_t Div(std::int32_t a, std::int32_t b)
        {
            if (b == 0)
                throw CriticalTerrainGenerationError() << L"Error rounding corners: zero length";
            // INT32_MIN / -1 does not fit in 32 bits and is undefined in C++, so the wrapped
            // result is returned directly.
            if (a == INT32_MIN && b == -1)
                return a;
            return a / b;
        }
        std::uint32_t LengthSquared(Point a, Point b)
        {
            // Unsigned wrap-around still gives the right square for a negative difference: 3 - 5
            // wraps to 2^32 - 2, whose square modulo 2^32 is 4.
            const std::uint32_t dx = U(a.x) - U(b.x);
            const std::uint32_t dy = U(a.y) - U(b.y);
            return dx * dx + dy * dy;
        }

        // Counts the inner points only. Position 0 is the first node, 1 to n are the points and n
        // + 1 is the second node, so with 3 points the positions run from 0 to 4.
        std::int32_t Count(const OutdoorEdge& e) { return static_cast<std::int32_t>(e.points.size()); }

        void SetPolylinePoint(OutdoorEdge& e, std::int32_t i, Point p)
        {
            if (i == 0)
            {
                // Writing to an end position moves the node itself, and with it the end of any
                // other edge linked there.
                e.first->x = p.x;
                e.first->y = p.y;
            }
            else if (i == Count(e) + 1)
            {
                e.second->x = p.x;
                e.second->y = p.y;
            }
            else if (i > 0 && i <= Count(e))
                e.points[static_cast<std::size_t>(i - 1)] = p;
            else
                throw CriticalTerrainGenerationError() << L"Error rounding corners: position out of bounds";
        }

        void InsertPolylinePoint(OutdoorEdge& e, std::int32_t i, Point p)
        {
            const std::int32_t n = Count(e);
            if (i == 0)
            {
                // Inserting before the first node turns the node's old place into an inner point
                // and moves the node to p. Position n + 2 does the same at the second node.
                e.points.insert(e.points.begin(), PositionOf(e.first));
                e.first->x = p.x;
                e.first->y = p.y;
            }
            else if (i == n + 2)
            {
                e.points.push_back(PositionOf(e.second));
                e.second->x = p.x;
                e.second->y = p.y;
            }
            else if (i > 0 && i < n + 2)
                e.points.insert(e.points.begin() + (i - 1), p);
            else
                throw CriticalTerrainGenerationError() << L"Error rounding corners: position out of bounds";
        }

        // A float that the server truncates to an integer; out of range ends the attempt.
        std::int32_t ToInt(float f)
        {
            const float floored = Utility::Floor(f);
            // The range test is written as a negation so that NaN, which fails both comparisons,
            // throws as well instead of reaching the cast.
            if (!(floored >= -2147483648.0f && floored < 2147483648.0f))
                throw CriticalTerrainGenerationError() << L"Error rounding corners: arc point out of range";
            return static_cast<std::int32_t>(floored);
        }
    }

    // Signed offset from a to the centre of an arc that leaves a along d, at 1.5 times the radius
    // of the circle that also passes through q. For d = (1, 0), a = (0, 0), q = (10, 10): m = 100,
    // o = 10, and 100 * 3 / 10 / 2 = 15, where the circle through q has radius 10. A q on the line
    // through a along d makes o zero and throws, so AddArc rules that out beforehand.
    std::int32_t ArcRadius(Point d, Point q, Point a)
    {
        const std::int32_t mx = Div(S(U(q.x) + U(a.x)), 2);
        const std::int32_t my = Div(S(U(q.y) + U(a.y)), 2);
        const std::int32_t m = S(U(Mul(S(U(a.y) - U(my)), S(U(a.y) - U(q.y)))) - U(Mul(S(U(a.x) - U(mx)), S(U(q.x) - U(a.x)))));
        const std::int32_t o = S(U(Mul(-d.y, S(U(q.x) - U(a.x)))) - U(Mul(d.x, S(U(a.y) - U(q.y)))));
        const std::int32_t l = d.x != 0 ? d.x : -d.y;
        return Div(Div(Mul(Mul(l, m), 3), o), 2);
    }

    void RoundCorners(OutdoorGenerator& generator, bool withArcs)
    {
        CornerRounder rounder(generator);
        if (withArcs)
        {
            // An edge can land in both lists, as its two ends are treated separately. The lists
            // hold plain pointers to edges that the graph owns.
            for (const auto& owned : generator.graph->edges)
            {
                auto* edge = static_cast<OutdoorEdge*>(owned.get());
                if (!IsVirtual(*edge))
                    continue;
                if (edge->endDirections[0] != 0 || edge->endDirections[1] != 0)
                    rounder.startArcEdges.push_back(edge);
                if (edge->endDirections[2] != 0 || edge->endDirections[3] != 0)
                    rounder.endArcEdges.push_back(edge);
            }
            // Arcs go in before smoothing, so that the smoothing passes also see the arc points.
            for (int i = 0; i < 5 && rounder.AddArcs(); ++i)
            {
            }
        }
        for (int i = 0; i < 5 && rounder.SmoothAll(); ++i)
        {
        }
    }

    bool CornerRounder::AddArcs()
    {
        // The end arcs run second and see the points that the start arcs have just inserted.
        changed_ = false;
        for (OutdoorEdge* edge : startArcEdges)
            AddArc(*edge, false);
        for (OutdoorEdge* edge : endArcEdges)
            AddArc(*edge, true);
        return changed_;
    }

    void CornerRounder::AddArc(OutdoorEdge& edge, bool atEnd)
    {
        const Point a = atEnd ? PositionOf(edge.second) : PositionOf(edge.first);
        const Point d = atEnd ? Point{edge.endDirections[2], edge.endDirections[3]} : Point{edge.endDirections[0], edge.endDirections[1]};
        Point q;
        if (!atEnd)
            q = edge.points.empty() ? PositionOf(edge.second) : edge.points.front();
        else if (edge.first == edge.second)
            q = edge.points.empty() ? a : edge.points.front();
        else
            q = edge.points.empty() ? PositionOf(edge.first) : edge.points.back();
        // The next point q lies on the line through a along d, so no circle is tangent there and
        // ArcRadius would divide by zero.
        if ((d.x != 0 && q.y == a.y) || (d.x == 0 && q.x == a.x))
            return;
        const std::int32_t r = ArcRadius(d, q, a);
        // The centre sits at right angles to d, on q's side because r carries the sign. With the
        // numbers at ArcRadius, c = (0, 15).
        const Point c = d.x != 0 ? Point{a.x, S(U(a.y) + U(r))} : Point{S(U(a.x) + U(r)), a.y};
        const auto minus = [](Point p, Point o) { return Point{S(U(p.x) - U(o.x)), S(U(p.y) - U(o.y))}; };
        const float theta = Utility::AngleBetween(minus(q, c), minus(a, c));
        const float phi = Utility::AngleBetween(minus(q, a), d);
        // Up to about 30 degrees between d and the way to q is left alone. This also lets the
        // repeated passes settle: once an arc point near the wanted direction follows a, the end
        // is skipped.
        if (!(phi > 0.5235984f))
            return;
        // s is the angle of a seen from the centre, k the sense of turning that leaves a along d,
        // and e the angle at which q is reached. Theta does not tell on which side of the centre q
        // lies, so each branch compares q with c to choose the formula. For a = (0, 0), q = (10,
        // 10), c = (0, 15): theta is about 1.107, s = -1.570795, k = 1 and e is about -0.464.
        float s = 0.0f;
        float k = 1.0f;
        float e = 0.0f;
        if (d.x == 1)
        {
            if (q.y < a.y)
            {
                s = 1.570795f;
                k = -1.0f;
                e = q.x < c.x ? theta - 4.712385f : 1.570795f - theta;
            }
            else
            {
                s = -1.570795f;
                k = 1.0f;
                e = q.x < c.x ? 4.712385f - theta : theta - 1.570795f;
            }
        }
        else if (d.x == -1)
        {
            if (q.y < a.y)
            {
                s = 1.570795f;
                k = 1.0f;
                e = q.x > c.x ? 7.8539753f - theta : theta + 1.570795f;
            }
            else
            {
                s = 4.712385f;
                k = -1.0f;
                e = q.x > c.x ? theta - 1.570795f : 4.712385f - theta;
            }
        }
        else if (d.y == 1)
        {
            if (q.x < a.x)
            {
                s = 0.0f;
                k = 1.0f;
                e = q.y < c.y ? 6.28318f - theta : theta;
            }
            else
            {
                s = 3.14159f;
                k = -1.0f;
                e = q.y < c.y ? theta - 3.14159f : 3.14159f - theta;
            }
        }
        else
        {
            if (q.x < a.x)
            {
                s = 6.28318f;
                k = -1.0f;
                e = q.y > c.y ? theta : 6.28318f - theta;
            }
            else
            {
                s = -3.14159f;
                k = 1.0f;
                e = q.y > c.y ? 3.14159f - theta : theta - 3.14159f;
            }
        }
        const float step = k * 3.14159f * 0.25f;
        // Points are 45 degrees apart, and the first is one step past a, so a is not repeated. In
        // the example the angle -0.785 lies before -0.464 and gives (11, 4); the next, 0, is past
        // it and ends the arc.
        float angle = s + step;
        const float limit = k * e;
        // Negating as unsigned gives the magnitude without overflow, even for INT32_MIN.
        const auto radius = static_cast<float>(r < 0 ? 0u - U(r) : U(r));
        std::vector<Point> arc;
        // A sane arc has a few points; anything past a full turn is not one.
        while (limit > k * angle && arc.size() < 64)
        {
            arc.push_back({ToInt(std::cos(angle) * radius + static_cast<float>(c.x) + 0.5f), ToInt(std::sin(angle) * radius + static_cast<float>(c.y) + 0.5f)});
            angle = angle + step;
        }
        // The arc is built from a outwards, but at the second node the polyline runs towards a, so
        // it goes in reversed.
        if (atEnd)
            edge.points.insert(edge.points.end(), arc.rbegin(), arc.rend());
        else
            edge.points.insert(edge.points.begin(), arc.begin(), arc.end());
        changed_ = true;
    }

    bool CornerRounder::SmoothAll()
    {
        changed_ = false;
        processedEdges_.clear();
        processedNodes_.clear();
        std::vector<GraphNode*> deadEnds;
        std::vector<GraphNode*> others;
        for (const auto& node : generator_->graph->nodes)
        {
            const std::int32_t links = node->LinkCount();
            if (links == 1)
                deadEnds.push_back(node.get());
            else if (links >= 2)
                others.push_back(node.get());
        }
        // Dead ends come first so that an open chain is walked from its end rather than from a
        // node in the middle. The second loop picks up what is left, such as closed loops and
        // edges between junctions.
        for (GraphNode* node : deadEnds)
        {
            GraphEdge* edge = OtherLink(node, nullptr);
            if (!processedEdges_.contains(edge))
                RoundChain(static_cast<OutdoorEdge*>(edge), node != edge->first);
        }
        for (GraphNode* node : others)
            for (GraphEdge* edge : node->links)
                if (edge != nullptr && !processedEdges_.contains(edge))
                    RoundChain(static_cast<OutdoorEdge*>(edge), node != edge->first);
        return changed_;
    }

    // Sets the walk to the first position after the node it enters by. With 3 points, forward
    // gives pos 1, start 0, end 5; reverse gives pos 3, start 4, end -1. The end is one past the
    // far node, so the far node is itself visited as a corner.
    void CornerRounder::Enter(Walk& walk, OutdoorEdge* edge, bool reverse) const
    {
        const std::int32_t n = Count(*edge);
        walk.edge = edge;
        walk.reverse = reverse;
        walk.pos = reverse ? n : 1;
        walk.step = reverse ? -1 : 1;
        walk.start = reverse ? n + 1 : 0;
        walk.end = reverse ? -1 : n + 2;
        walk.far = reverse ? edge->first : edge->second;
    }

    bool CornerRounder::StepToNextEdge(Walk& walk)
    {
        // Both marks must be made before Enter, which overwrites the walk's edge and far node.
        processedNodes_.insert(walk.far);
        processedEdges_.insert(walk.edge);
        GraphNode* node = walk.far;
        GraphEdge* next = OtherLink(node, walk.edge);
        if (next == nullptr)
            return false;
        if (next->first != node && next->second != node)
            throw CriticalTerrainGenerationError() << L"Error rounding corner: mismatching edge ends";
        Enter(walk, static_cast<OutdoorEdge*>(next), next->first != node);
        return true;
    }

    // Removes the corner at pos. An inner point is simply erased, but a node has to stay, so it
    // moves onto the nearest point of this edge, or failing that of the other edge, and that point
    // is erased. Returns false when neither edge has a point to give up.
    bool CornerRounder::CollapseCorner(OutdoorEdge* other, Walk& walk, bool otherReverse)
    {
        OutdoorEdge& e = *walk.edge;
        if (other == nullptr)
        {
            // Without another edge the corner is an internal point, so pos is within 1 .. n: a guard.
            if (walk.pos < 1 || walk.pos > Count(e))
                throw CriticalTerrainGenerationError() << L"Error rounding corners: position out of bounds";
            e.points.erase(e.points.begin() + (walk.pos - 1));
            return true;
        }
        GraphNode* f = walk.far;
        if ((otherReverse ? other->second : other->first) != f)
            throw CriticalTerrainGenerationError() << L"Error rounding corners: 'edge' and 'other edge' do not connect";
        if (!e.points.empty())
        {
            const auto at = walk.reverse ? e.points.begin() : e.points.end() - 1;
            // The coordinates are read before the erase, which invalidates the iterator.
            f->x = at->x;
            f->y = at->y;
            e.points.erase(at);
            return true;
        }
        if (!other->points.empty())
        {
            const auto at = otherReverse ? other->points.end() - 1 : other->points.begin();
            f->x = at->x;
            f->y = at->y;
            other->points.erase(at);
            return true;
        }
        return false;
    }

    void CornerRounder::RoundChain(OutdoorEdge* start, bool reverse)
    {
        Walk w;
        Enter(w, start, reverse);
        // Every move of pos ends away from start, so pos is never start at the top of a turn; the
        // "pos at start" and "bad round_pt or pos" checks below are guards.
        // Each turn of the loop fixes, moves past or removes a point; a chain cannot need more turns
        // than a generous multiple of its points.
        for (std::size_t guard = 0;; ++guard)
        {
            if (guard > 1000000)
                throw CriticalTerrainGenerationError() << L"Error rounding corners: no end to the chain";
            OutdoorEdge& e = *w.edge;
            // Ends the walk round a closed loop, when it arrives back at an edge it has finished.
            if (processedEdges_.contains(w.edge))
                return;
            if (w.pos == w.end)
            {
                if (!StepToNextEdge(w))
                    return;
                continue;
            }
            const Point p0 = PolylinePoint(e, w.pos - w.step);
            const Point p1 = PolylinePoint(e, w.pos);
            const std::int32_t next = w.pos + w.step;
            OutdoorEdge* other = nullptr;
            bool otherReverse = false;
            Point p2;
            if (next == w.end)
            {
                if (processedNodes_.contains(w.far))
                {
                    w.pos += w.step;
                    continue;
                }
                // A dead end or a junction ends the chain and keeps its place. The edge is marked
                // so that it is not walked again from its other side.
                if (w.far->LinkCount() != 2)
                {
                    processedEdges_.insert(w.edge);
                    return;
                }
                other = static_cast<OutdoorEdge*>(OtherLink(w.far, w.edge));
                if (other == nullptr)
                    return;
                // The corner is the far node, so p2 comes from the other edge: its first position
                // after the node, which is its opposite node if it has no points.
                otherReverse = other->first != w.far;
                p2 = PolylinePoint(*other, otherReverse ? Count(*other) : 1);
            }
            else
                p2 = PolylinePoint(e, next);

            const auto collapse = [&] {
                if (CollapseCorner(other, w, otherReverse))
                {
                    // Recomputes the bounds for the smaller count. Going forward pos drops by one;
                    // in reverse the later points have shifted down, so the same index already
                    // holds the point visited before. That one is looked at again because its
                    // neighbour changed.
                    const std::int32_t n = Count(e);
                    const std::int32_t rev = w.reverse ? 1 : 0;
                    w.end = (n + 2) * (1 - rev) - rev;
                    w.start = (n + 1) * rev;
                    w.pos = w.pos - 1 + rev;
                }
                else
                {
                    // With no point to remove, the node goes halfway between its neighbours, for
                    // example (4, 2) between (0, 0) and (9, 4), and the walk moves on.
                    SetPolylinePoint(e, w.pos, {Div(S(U(p2.x) + U(p0.x)), 2), Div(S(U(p2.y) + U(p0.y)), 2)});
                    w.pos = next;
                }
                if (w.pos == w.start)
                    w.pos += w.step;
            };
            // Coinciding points form no angle, and a zero length would make Div throw further
            // down.
            if (p0 == p1 || p1 == p2 || p2 == p0)
            {
                collapse();
                continue;
            }

            const std::uint32_t d02 = LengthSquared(p2, p0);
            const std::uint32_t d01 = LengthSquared(p1, p0);
            const std::uint32_t d12 = LengthSquared(p2, p1);
            const std::uint32_t a = Utility::IntegerSquareRoot(d01);
            const std::uint32_t b = Utility::IntegerSquareRoot(d12);
            // c is how far from p1 a circle of radius maxWidth + 10 touches both segments; num /
            // den is the squared cotangent of half the corner's angle. With maxWidth 30 and a
            // right angle between segments of 100, num = den = 20000, t = 1600 and c = 40.
            const std::uint32_t widthPlus = static_cast<std::uint32_t>(e.maxWidth) + 10u;
            const std::uint32_t w2 = widthPlus * widthPlus;
            const std::uint32_t sum2 = (a + b) * (a + b);
            const std::uint32_t diff2 = (a - b) * (a - b);
            // The rounded-down roots can push d02 outside the range from diff2 to sum2. The
            // fallback of 1 prevents an unsigned wrap and a zero divisor.
            const std::uint32_t num = d02 <= sum2 ? sum2 - d02 : 1u;
            const std::uint32_t den = d02 > diff2 ? d02 - diff2 : 1u;
            const std::uint32_t t = num * w2 / den;
            const std::uint32_t c = Utility::IntegerSquareRoot(t);
            const auto along = [&](Point from, Point to, std::uint32_t length) {
                return Point{S(U(from.x) + U(Div(Mul(S(U(to.x) - U(from.x)), S(c)), S(length)))),
                             S(U(from.y) + U(Div(Mul(S(U(to.y) - U(from.y)), S(c)), S(length))))};
            };
            const Point t2 = along(p1, p2, b);
            const Point t0 = along(p1, p0, a);
            const auto isCorner = [&](Point p) { return p == p0 || p == p1 || p == p2; };
            // By the law of cosines flatness is about 100 * a * b * cos(angle), so corners with a
            // cosine of -0.76 or less, about 139 degrees and wider, count as flat enough and stay.
            const std::int32_t flatness = Mul(50, S(d12 - d02 + d01));
            const std::int32_t limit = Mul(Mul(-76, S(a)), S(b));
            if (t < 4 || flatness <= limit)
            {
                w.pos += w.step;
                continue;
            }
            // Signed, so a segment shorter than 6 gives a negative bound instead of a huge
            // unsigned one.
            if (S(c) < S(b) - 6)
            {
                // Integer division can drop the new point onto an existing one. Writing it would
                // gain nothing, so the walk moves on.
                if (isCorner(t2))
                {
                    w.pos += w.step;
                    continue;
                }
                if (S(c) < S(a) - 6)
                {
                    // Both segments have room, but cut points at most 16 units apart would hardly
                    // differ from the corner, which therefore stays.
                    if (isCorner(t0) || LengthSquared(t2, t0) <= 256u)
                    {
                        w.pos += w.step;
                        continue;
                    }
                    const std::int32_t written = w.pos;
                    // Cuts the corner: t0 takes its place and t2 follows in walking order, which
                    // in reverse means inserting at the same index. For p0 = (0, 0), p1 = (100,
                    // 0), p2 = (100, 100) and c = 40 these are (60, 0) and (100, 40).
                    SetPolylinePoint(e, w.pos, t0);
                    InsertPolylinePoint(e, w.reverse ? w.pos : w.pos + 1, t2);
                    w.start = (Count(e) + 1) * (w.reverse ? 1 : 0);
                    if (!w.reverse)
                        w.end += 1;
                    if (written == w.start)
                        throw CriticalTerrainGenerationError() << L"Error rounding corners: pos at start";
                    // Back to the point before t0, whose next neighbour has changed. In reverse
                    // the insert moved t0 to pos + 1, so that point is now at pos + 2.
                    w.pos = w.reverse ? w.pos + 2 : w.pos - 1;
                }
                else
                {
                    if (w.pos == w.start)
                        throw CriticalTerrainGenerationError() << L"Error rounding corners: pos at start";
                    // Only the segment ahead has room, so the corner slides along it to t2 instead
                    // of being split.
                    SetPolylinePoint(e, w.pos, t2);
                    w.pos -= w.step;
                }
                changed_ = true;
                if (w.pos == w.start)
                    w.pos += w.step;
                continue;
            }
            changed_ = true;
            // Neither segment is long enough for its cut, so the corner is taken out altogether.
            if (S(c) >= S(a) - 6)
            {
                collapse();
                continue;
            }
            if (w.pos == w.start)
                throw CriticalTerrainGenerationError() << L"Error rounding corners: bad round_pt or pos";
            // Only the segment behind has room, so the corner slides back to t0. If t0 is one of
            // the three old points the walk goes forward, as stepping back could repeat the same
            // move.
            SetPolylinePoint(e, w.pos, t0);
            if (isCorner(t0))
                w.pos += w.step;
            else
            {
                w.pos -= w.step;
                if (w.pos == w.start)
                    w.pos += w.step;
            }
        }
    }
}

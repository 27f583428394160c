/*
 * Splits the area into Voronoi regions around the graph's nodes and the inner points of its edges,
 * then shifts those points at random within their regions. The constructor turns the diagram into
 * regionGraph on the integer grid and closes it along the four sides, so that outer regions have
 * an outline too. Perturb records where graph edges cross region borders, moves nodes and inner
 * points, and slides the crossings last. The steps share maps keyed by a site's unmoved position
 * or by a region edge, so a position has to be looked up before it changes. List orders decide
 * what each random draw selects, so reordering a loop changes the terrain.
 */
#include "terrain/generation/outdoor/voronoi_regions.h"

#include <cmath>
#include <limits>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "utility/random.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/outdoor/voronoi_diagram.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        // 32-bit wrapping arithmetic, as the server computes these products.
        std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

        // A float that became an integer on the server; one out of range ends the attempt.
        std::int32_t FlooredCoordinate(float f)
        {
            const float floored = Utility::Floor(f);
            // Written as a negated range test so that NaN, which fails both comparisons, throws
            // too. The upper bound is exclusive because 2147483648 itself does not fit a signed
            // 32-bit integer.
            if (!(floored >= -2147483648.0f && floored < 2147483648.0f))
                throw CriticalTerrainGenerationError() << L"Voronoi coordinate out of range";
            return static_cast<std::int32_t>(floored);
        }

        // The node must be one of the edge's two ends; for any other node this quietly returns
        // first.
        GraphNode* OtherEnd(const GraphEdge* edge, const GraphNode* node) { return edge->first == node ? edge->second : edge->first; }

        // Link slots can be null, so the first filled one counts. A node without links gives null,
        // which OtherEnd would dereference; callers therefore check the link count or the node's
        // entry in vertexSites beforehand.
        GraphEdge* FirstLink(const GraphNode* node)
        {
            for (GraphEdge* link : node->links)
                if (link != nullptr)
                    return link;
            return nullptr;
        }

        // The meeting point of segments S-E and A-B, or none (also for (-1, -1)).
        bool SegmentsMeet(Point s, Point e, Point a, Point b, Point& at)
        {
            const float dsx = static_cast<float>(Wrap(U(e.x) - U(s.x)));
            const float dsy = static_cast<float>(Wrap(U(e.y) - U(s.y)));
            const float dgx = static_cast<float>(Wrap(U(b.x) - U(a.x)));
            const float dgy = static_cast<float>(Wrap(U(b.y) - U(a.y)));
            const float den = dsx * dgy - dsy * dgx;
            // Parallel and collinear segments count as not meeting, and so does a segment of zero
            // length. In these cases, and when the hit lies outside either segment, the output
            // point is left untouched.
            if (den == 0.0f)
                return false;
            const float inverse = 1.0f / den;
            const float sy = static_cast<float>(Wrap(U(s.y) - U(a.y)));
            const float sx = static_cast<float>(Wrap(U(s.x) - U(a.x)));
            // t is the fraction along S-E and u the one along A-B; both ends are included. For S
            // (0,0), E (10,0), A (4,-5), B (4,5): den = 100, t = 40 / 100 = 0.4, u = 50 / 100 =
            // 0.5, so the meeting point is (4,0).
            const float t = (dgx * sy - dgy * sx) * inverse;
            const float u = (dsx * sy - dsy * sx) * inverse;
            if (!(t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f))
                return false;
            at = {FlooredCoordinate(static_cast<float>(s.x) + dsx * t + 0.5f), FlooredCoordinate(static_cast<float>(s.y) + dsy * t + 0.5f)};
            return !(at == Point{-1, -1});
        }

        // Where the line A-B meets the line P-Q, measured along P-Q; (-1, -1) for parallel lines.
        Point LinesMeet(Point a, Point b, Point p, Point q)
        {
            const auto den = static_cast<float>(Wrap(U(q.x - p.x) * U(b.y - a.y) - U(q.y - p.y) * U(b.x - a.x)));
            const auto num = static_cast<float>(Wrap(U(p.y - a.y) * U(b.x - a.x) - U(p.x - a.x) * U(b.y - a.y)));
            if (den == 0.0f)
                return {-1, -1};
            // t is not limited to 0..1, because both lines are taken as endless. For A (0,0), B
            // (10,0), P (4,-5), Q (4,5): den = -100, num = -50, t = 0.5, which gives (4,0).
            const float t = num / den;
            return {FlooredCoordinate(static_cast<float>(p.x) + static_cast<float>(Wrap(U(q.x) - U(p.x))) * t + 0.5f),
                    FlooredCoordinate(static_cast<float>(p.y) + static_cast<float>(Wrap(U(q.y) - U(p.y))) * t + 0.5f)};
        }

        // A diagram coordinate in [0, 1] onto the grid of resolution r: product and sum in double,
        // rounded once to float before the floor.
        std::int32_t ToGrid(std::uint32_t resolution, float v)
        {
            // Scaling by resolution - 1 keeps 1.0 on the last cell: at resolution 256, v = 1 gives
            // floor(255.5) = 255 and v = 0.5 gives floor(128.0) = 128.
            return FlooredCoordinate(static_cast<float>(static_cast<double>(resolution - 1u) * static_cast<double>(v) + 0.5));
        }
    }

    VoronoiRegions::VoronoiRegions(OutdoorGenerator& generator) : graph(generator.graph)
    {
        // Without nodes regionGraph stays null, which is why Perturb and InsertCrossings test it
        // before use.
        if (graph->nodes.empty())
            return;
        regionGraph = std::make_unique<PlainGraph>();
        regionGraph->width = graph->width;
        regionGraph->height = graph->height;
        regionGraph->resolutionX = graph->resolutionX;
        regionGraph->resolutionY = graph->resolutionY;

        // The diagram names sites by their index in this list, nodes first and then the inner
        // points of each edge, so the list must stay unchanged until the edge loop below has read
        // site1 and site2.
        std::vector<Point> sites;
        for (const auto& node : graph->nodes)
            sites.push_back(PositionOf(node.get()));
        for (const auto& edge : graph->edges)
            sites.insert(sites.end(), edge->points.begin(), edge->points.end());
        std::vector<float> u;
        std::vector<float> v;
        for (const Point& site : sites)
        {
            u.push_back(static_cast<float>(static_cast<double>(site.x) / static_cast<double>(graph->resolutionX)));
            v.push_back(static_cast<float>(static_cast<double>(site.y) / static_cast<double>(graph->resolutionY)));
        }
        VoronoiDiagram diagram;
        if (!diagram.Generate(u.data(), v.data(), sites.size()))
            throw CriticalTerrainGenerationError() << L"Voronoi creation failed!?";
        const auto toGrid = [&](float x, float y) { return Point{ToGrid(graph->resolutionX, x), ToGrid(graph->resolutionY, y)}; };

        for (const Utility::FloatPoint& vertex : diagram.GetVertices())
        {
            const Point p = toGrid(vertex.x, vertex.y);
            // Diagram vertices closer together than the grid can show round to the same point and
            // share one region node.
            if (!HasNodeAt(p))
                AddRegionNode(p);
        }

        // For each region node, the sites whose regions touch it. Order matters: AddCornerSite and
        // CloseSide take the first site that passes their side test, so sites are kept in order of
        // arrival and without duplicates.
        std::unordered_map<GraphNode*, SiteSet> vertexSites;
        const auto addSite = [&](GraphNode* node, Point site) {
            SiteSet& set = vertexSites[node];
            if (std::find(set.begin(), set.end(), site) == set.end())
                set.push_back(site);
        };
        for (const VoronoiDiagram::Edge& diagramEdge : diagram.GetEdges())
        {
            // An end is matched to the nearest node rather than an equal one, because GetVertices
            // lists just the vertices of degree 1 or 3 and an edge can end at another. Null comes
            // back only if there are no region nodes at all.
            GraphNode* from = FindNearestNode(toGrid(diagramEdge.x1, diagramEdge.y1));
            GraphNode* to = FindNearestNode(toGrid(diagramEdge.x2, diagramEdge.y2));
            if (from == nullptr || to == nullptr)
                throw CriticalTerrainGenerationError() << L"Voronoi creation failed!?";
            // An edge whose ends fall on one node has no length left on the grid. It is dropped
            // entirely, so its two sites gain neither a border nor an entry in vertexSites from
            // it.
            if (from == to)
                continue;
            const bool joined = std::any_of(from->links.begin(), from->links.end(),
                                            [to](const GraphEdge* link) { return link != nullptr && (link->first == to || link->second == to); });
            if (joined)
                continue;
            std::unique_ptr<GraphEdge> owned = regionGraph->MakeEdge();
            // The raw pointer is taken before ownership moves on. The maps below store it, so
            // region edges have to live as long as those maps are used.
            GraphEdge* edge = owned.get();
            ConnectEdge(from, to, *regionGraph, std::move(owned));
            const Point a = sites.at(static_cast<std::size_t>(diagramEdge.site1));
            const Point b = sites.at(static_cast<std::size_t>(diagramEdge.site2));
            // The border belongs to the outline of both regions. Sites are keyed by position, so
            // two sites on the same grid point share one list.
            regionEdges[a].push_back(edge);
            regionEdges[b].push_back(edge);
            addSite(from, a);
            addSite(from, b);
            addSite(to, a);
            addSite(to, b);
            // Only diagram edges get an entry here. The side segments made by CloseSide have none,
            // and InsertCrossings relies on that to tell the area's outer border from a border
            // between two regions.
            edgeSites[edge] = {a, b};
        }

        const auto right = static_cast<std::int32_t>(graph->resolutionX - 1u);
        const auto bottom = static_cast<std::int32_t>(graph->resolutionY - 1u);
        // The corners come after the diagram edges, so FindNearestNode cannot have pulled a
        // diagram edge to a corner that the diagram itself did not produce.
        AddRegionNode({0, 0});
        AddRegionNode({0, bottom});
        AddRegionNode({right, 0});
        AddRegionNode({right, bottom});

        std::vector<GraphNode*> leftList;
        std::vector<GraphNode*> rightList;
        std::vector<GraphNode*> topList;
        std::vector<GraphNode*> bottomList;
        for (const auto& node : regionGraph->nodes)
        {
            if (node->x == right)
                rightList.push_back(node.get());
            else if (node->x == 0)
                leftList.push_back(node.get());
            // Tested apart from x, so that a corner lands in two lists: (0, 0) is in both leftList
            // and topList. Each sorted side then starts and ends with a corner.
            if (node->y == bottom)
                bottomList.push_back(node.get());
            else if (node->y == 0)
                topList.push_back(node.get());
        }
        const auto byY = [](const GraphNode* a, const GraphNode* b) { return a->y < b->y; };
        const auto byX = [](const GraphNode* a, const GraphNode* b) { return a->x < b->x; };
        SortRegionList(leftList, byY);
        SortRegionList(rightList, byY);
        SortRegionList(topList, byX);
        SortRegionList(bottomList, byX);
        for (const auto* list : {&leftList, &rightList, &topList, &bottomList})
            if (list->size() < 2)
                throw CriticalTerrainGenerationError() << L"Voronoi region border has no corners";

        // Gives the corners at both ends of a side their site. The sign flips for the far end
        // because the corner lies on the opposite side of its neighbour's diagram edge there. All
        // four sides must be done before the first CloseSide, which adds links and so would spoil
        // the test for a single link in AddCornerSite.
        const auto corners = [&](const std::vector<GraphNode*>& list, int firstSign) {
            const std::size_t n = list.size();
            AddCornerSite(vertexSites, list[0], list[1], firstSign);
            AddCornerSite(vertexSites, list[n - 1], list[n - 2], -firstSign);
        };
        corners(leftList, -1);
        corners(rightList, +1);
        corners(topList, +1);
        corners(bottomList, -1);

        CloseSide(vertexSites, leftList, +1);
        CloseSide(vertexSites, rightList, -1);
        CloseSide(vertexSites, topList, -1);
        CloseSide(vertexSites, bottomList, +1);
    }

    // Finds the site whose region reaches the corner: of the sites at the neighbouring border
    // vertex, the first on the corner's side of the diagram edge that ends there. On the left side
    // with corner (0,0), neighbour (0,50) and inner end (30,50), the site (20,20) gives a cross
    // product of 30 * -30 = -900, which matches sign -1, while (20,80) gives +900 and is passed
    // over.
    void VoronoiRegions::AddCornerSite(std::unordered_map<GraphNode*, SiteSet>& vertexSites, GraphNode* corner, GraphNode* neighbour, int sign)
    {
        const auto found = vertexSites.find(neighbour);
        // Exactly one link means the vertex has just its diagram edge, so the dividing line is
        // unambiguous. On a side with no vertex between its corners, the neighbour is the other
        // corner and normally nothing is added.
        if (found == vertexSites.end() || neighbour->LinkCount() != 1)
            return;
        const Point n = PositionOf(neighbour);
        const Point s = PositionOf(OtherEnd(FirstLink(neighbour), neighbour));
        for (const Point& p : found->second)
            if ((Cross(Minus(s, n), Minus(p, n)) > 0) == (sign > 0))
            {
                // A copy: inserting may grow the table that found points into.
                const Point site = p;
                SiteSet& set = vertexSites[corner];
                if (std::find(set.begin(), set.end(), site) == set.end())
                    set.push_back(site);
                return;
            }
    }

    // Joins consecutive nodes of a sorted side and adds each new segment to the outline of the
    // region behind it. Without these segments an outer region would be open, and
    // RandomOffsetInRegion would miss the triangles along the side.
    void VoronoiRegions::CloseSide(std::unordered_map<GraphNode*, SiteSet>& vertexSites, const std::vector<GraphNode*>& list, int sign)
    {
        const std::size_t n = list.size();
        const auto connect = [&](GraphNode* a, GraphNode* b) {
            std::unique_ptr<GraphEdge> owned = regionGraph->MakeEdge();
            GraphEdge* edge = owned.get();
            ConnectEdge(a, b, *regionGraph, std::move(owned));
            return edge;
        };
        // The first site of the vertex whose side of the line through the vertex's first link passes the test.
        const auto assign = [&](GraphEdge* edge, GraphNode* vertex, bool fromOther) {
            const auto found = vertexSites.find(vertex);
            if (found == vertexSites.end())
                return;
            const Point nPos = PositionOf(vertex);
            const Point sPos = PositionOf(OtherEnd(FirstLink(vertex), vertex));
            for (const Point& p : found->second)
            {
                // The two forms select opposite sides for the same sign. With sign +1, vertex
                // (0,50) and inner end (30,50), the plain form accepts site (20,80), for the
                // segment leading on from the vertex; fromOther accepts (20,20), for the segment
                // leading back to the first corner.
                const std::int32_t c = fromOther ? Cross(Minus(nPos, sPos), Minus(p, sPos)) : Cross(Minus(sPos, nPos), Minus(p, nPos));
                if ((c > 0) == (sign > 0))
                {
                    regionEdges[p].push_back(edge);
                    return;
                }
            }
        };
        GraphEdge* first = connect(list[0], list[1]);
        if (n >= 3)
        {
            // The first segment starts at a corner, which has no dividing edge of its own to judge
            // by, so it is assigned from its far end. Every later segment is assigned from its
            // start, which is never a corner here.
            assign(first, list[1], true);
            for (std::size_t c = 1; c + 1 < n; ++c)
            {
                GraphEdge* edge = connect(list[c], list[c + 1]);
                assign(edge, list[c], false);
            }
        }
        else
        {
            // With just the two corners on this side, one region spans all of it: the first site
            // that both corners share. The corners got their sites from the adjoining sides
            // through AddCornerSite. If none is shared, the segment stays in regionGraph but
            // belongs to no region.
            const auto a = vertexSites.find(list[0]);
            const auto b = vertexSites.find(list[1]);
            if (a == vertexSites.end() || b == vertexSites.end())
                return;
            for (const Point& p : a->second)
                if (std::find(b->second.begin(), b->second.end(), p) != b->second.end())
                {
                    regionEdges[p].push_back(first);
                    return;
                }
        }
    }

    GraphNode* VoronoiRegions::AddRegionNode(Point point) { return AddNodeAt(point, *regionGraph); }

    bool VoronoiRegions::HasNodeAt(Point point) const
    {
        return std::any_of(regionGraph->nodes.begin(), regionGraph->nodes.end(), [&](const auto& node) { return PositionOf(node.get()) == point; });
    }

    // An exact match beats any distance, and with several exact matches the last one wins because
    // the loop runs on. Among inexact nodes the first of equal distance wins. The squared distance
    // is taken in wrapping 32-bit arithmetic.
    GraphNode* VoronoiRegions::FindNearestNode(Point point) const
    {
        GraphNode* best = nullptr;
        std::uint32_t bestDistance = 0;
        bool exact = false;
        for (const auto& node : regionGraph->nodes)
        {
            const Point d = Minus(PositionOf(node.get()), point);
            if (d == Point{})
            {
                best = node.get();
                exact = true;
                continue;
            }
            const std::uint32_t distance = U(d.x) * U(d.x) + U(d.y) * U(d.y);
            if (!exact && (best == nullptr || distance < bestDistance))
            {
                best = node.get();
                bestDistance = distance;
            }
        }
        return best;
    }

    // The order of the passes matters. Crossings are found while every site is still at the
    // position its region is keyed by, and they slide last because RandomOffsetInRegion reads them
    // to clip regions. The casts are unchecked, so the graph must hold only OutdoorEdge and
    // OutdoorNode objects.
    void VoronoiRegions::Perturb()
    {
        for (const auto& edge : graph->edges)
            InsertCrossings(static_cast<OutdoorEdge&>(*edge));
        for (const auto& node : graph->nodes)
            OffsetNode(static_cast<OutdoorNode&>(*node));
        for (const auto& edge : graph->edges)
            OffsetInternalPoints(static_cast<OutdoorEdge&>(*edge));
        if (regionGraph)
            for (const auto& edge : regionGraph->edges)
                SlideCrossings(edge.get());
    }

    // Follows a segment from the region of its start to that of its end, one border at a time,
    // noting each border and crossing point. Both ends must be sites. Two equal neighbouring
    // points throw, since a segment of zero length meets no border.
    void VoronoiRegions::InsertCrossings(OutdoorEdge& edge)
    {
        const auto polyline = [&](std::size_t i) {
            if (i == 0)
                return PositionOf(edge.first);
            if (i <= edge.points.size())
                return edge.points[i - 1];
            return PositionOf(edge.second);
        };
        // A walk crosses each region border at most once; more steps than borders cannot end.
        const std::size_t stepLimit = (regionGraph ? regionGraph->edges.size() : 0) + 1;
        std::size_t b = 0;
        while (b < edge.points.size() + 1)
        {
            const Point s = polyline(b);
            const Point e = polyline(b + 1);
            Point current = s;
            std::vector<Point> crossings;
            std::vector<GraphEdge*> crossed;
            for (std::size_t step = 0;; ++step)
            {
                if (step == stepLimit)
                    throw CriticalTerrainGenerationError() << L"Voronoi walk found no way out of the region at " << current;
                std::vector<GraphEdge*>& borders = regionEdges[current];
                // Sorting by end positions fixes which border is taken when the segment passes
                // through a shared corner and meets several. The stored list itself is sorted, so
                // the order also carries over to the triangles in RandomOffsetInRegion.
                SortRegionList(borders, [](const GraphEdge* a, const GraphEdge* c) {
                    return std::tie(a->first->x, a->first->y, a->second->x, a->second->y) < std::tie(c->first->x, c->first->y, c->second->x, c->second->y);
                });
                if (borders.empty())
                    throw CriticalTerrainGenerationError() << L"Voronoi region is empty!?";
                GraphEdge* through = nullptr;
                Point at;
                // The border just crossed also outlines the region now entered and would be met
                // again at the same point, sending the walk straight back, so it is left out.
                for (GraphEdge* border : borders)
                    if ((crossed.empty() || border != crossed.back()) && SegmentsMeet(s, e, PositionOf(border->first), PositionOf(border->second), at))
                    {
                        through = border;
                        break;
                    }
                if (through == nullptr)
                    throw CriticalTerrainGenerationError() << L"Voronoi walk found no way out of the region at " << current;
                const auto sitesOf = edgeSites.find(through);
                if (sitesOf == edgeSites.end())
                    throw CriticalTerrainGenerationError() << L"Voronoi walk reached the area border at " << at;
                crossings.push_back(at);
                crossed.push_back(through);
                current = sitesOf->second.first == current ? sitesOf->second.second : sitesOf->second.first;
                if (current == e)
                    break;
            }
            const std::size_t k = crossings.size();
            // Two or more crossings become points of the edge itself. A single one is kept aside
            // in spareCrossings: the edge does not gain a point, yet the crossing still takes part
            // in SlideCrossings.
            if (k >= 2)
            {
                // polyline(b + 1) is points[b], so inserting at b puts the crossings between s and
                // e. References recorded earlier hold smaller indices and stay valid.
                edge.points.insert(edge.points.begin() + static_cast<std::ptrdiff_t>(b), crossings.begin(), crossings.end());
                RecordCrossings(edge.points, b, crossed);
            }
            else
            {
                const std::size_t start = spareCrossings.size();
                spareCrossings.insert(spareCrossings.end(), crossings.begin(), crossings.end());
                RecordCrossings(spareCrossings, start, crossed);
            }
            b += k + 1;
        }
    }

    // References hold the vector and an index, not an element's address, so they survive the
    // vector growing. Crossings must already be stored from start onwards, in walking order.
    void VoronoiRegions::RecordCrossings(std::vector<Point>& points, std::size_t start, const std::vector<GraphEdge*>& crossed)
    {
        for (std::size_t i = 0; i < crossed.size(); ++i)
            crossingsByEdge[crossed[i]].push_back({&points, start + i});
        for (std::size_t i = 0; i + 1 < crossed.size(); ++i)
        {
            const auto& here = edgeSites.at(crossed[i]);
            const auto& next = edgeSites.at(crossed[i + 1]);
            // Two successive borders have in common the site whose region the walk passed through
            // between them. For borders A|B and then B|C that is B, and the pass runs from
            // crossing i to crossing i + 1, so the first index is enough.
            const Point shared = here.first == next.first || here.first == next.second ? here.first : here.second;
            passSegmentsBySite[shared].push_back({&points, start + i});
        }
    }

    // The offset is drawn even if both axes are constrained, so constraints do not alter the
    // sequence of random draws. The old position is the region key and must be read before the
    // node moves.
    void VoronoiRegions::OffsetNode(OutdoorNode& node)
    {
        const Point p = PositionOf(&node);
        passSegmentsBySite[p];
        regionEdges[p];
        const Point d = RandomOffsetInRegion(p);
        if (!node.xConstraint)
            node.x = Wrap(U(node.x) + U(d.x));
        if (!node.yConstraint)
            node.y = Wrap(U(node.y) + U(d.y));
    }

    void VoronoiRegions::OffsetInternalPoints(OutdoorEdge& edge)
    {
        // The points now include inserted crossings. Testing for a region key picks out the sites
        // among them; the crossings are left for SlideCrossings.
        for (Point& q : edge.points)
            if (regionEdges.contains(q))
            {
                const Point d = RandomOffsetInRegion(q);
                q = {Wrap(U(q.x) + U(d.x)), Wrap(U(q.y) + U(d.y))};
            }
    }

    bool VoronoiRegions::IsBorderSegment(Point site, Point p1, Point p2) const
    {
        // The grid cell holding the site: with resolution 256 and width 4, x = 63 gives 252 / 256
        // = column 0 and x = 64 gives column 1. The first matching test decides, so a site in
        // column 0 and row 0 is compared with the left side alone.
        const std::uint32_t column = U(site.x) * graph->width / graph->resolutionX;
        const std::uint32_t row = U(site.y) * graph->height / graph->resolutionY;
        const auto right = static_cast<std::int32_t>(graph->resolutionX - 1u);
        const auto bottom = static_cast<std::int32_t>(graph->resolutionY - 1u);
        if (column == 0)
            return p1.x == 0 && p2.x == 0;
        if (row == 0)
            return p1.y == 0 && p2.y == 0;
        if (column == graph->width - 1)
            return p1.x == right && p2.x == right;
        if (row == graph->height - 1)
            return p1.y == bottom && p2.y == bottom;
        return false;
    }

    // Picks a random point in the region of site c and returns it relative to c. The outline is an
    // unordered set of segments, each forming a triangle with c; a triangle is drawn in proportion
    // to its area, then a point inside it. A site without borders yields no offset and uses no
    // random draw.
    Point VoronoiRegions::RandomOffsetInRegion(Point c)
    {
        const std::vector<GraphEdge*>& borders = regionEdges[c];
        if (borders.empty())
            return {0, 0};
        std::vector<std::pair<Point, Point>> polygon;
        for (const GraphEdge* border : borders)
            polygon.emplace_back(PositionOf(border->first), PositionOf(border->second));
        // Each graph edge passing through the region cuts it, and just the part on the site's side
        // is kept, so that the site does not move across that edge.
        for (const PointReference& reference : passSegmentsBySite[c])
        {
            const Point p = reference.Get();
            const Point q = (*reference.points)[reference.index + 1];
            const Point direction = Minus(q, p);
            const bool siteSide = Cross(direction, Minus(c, p)) > 0;
            std::vector<std::pair<Point, Point>> clipped;
            std::vector<Point> noted;
            for (const auto& [a, b] : polygon)
            {
                const bool aInside = (Cross(direction, Minus(a, p)) > 0) == siteSide;
                const bool bInside = (Cross(direction, Minus(b, p)) > 0) == siteSide;
                if (aInside && bInside)
                    clipped.emplace_back(a, b);
                else if (aInside || bInside)
                {
                    // The segment straddles the cut: its end on the site's side stays and the
                    // other is replaced by the meeting point.
                    const Point x = LinesMeet(a, b, p, q);
                    clipped.emplace_back(aInside ? a : b, x);
                    noted.push_back(x);
                }
            }
            // A cut through the outline leaves two open ends, which the cut line itself now joins.
            // With any other number of meeting points no closing segment is added.
            if (noted.size() == 2)
                clipped.emplace_back(noted[0], noted[1]);
            polygon = std::move(clipped);
        }

        std::vector<std::uint32_t> weights(polygon.size(), 0);
        for (std::size_t i = 0; i < polygon.size(); ++i)
        {
            const auto& [p1, p2] = polygon[i];
            // For a site in an outer cell, a segment on that side of the area takes all the
            // weight, so the point comes from the triangle on the border.
            if (IsBorderSegment(c, p1, p2))
            {
                std::fill(weights.begin(), weights.end(), 0u);
                weights[i] = 1;
                break;
            }
            const std::int32_t cross = Cross(Minus(p1, c), Minus(p2, c));
            // Negating in unsigned arithmetic is defined even for the smallest 32-bit integer.
            // Half the cross product is the triangle's area, rounded down, so a triangle with a
            // cross product of 1 weighs nothing.
            const std::uint32_t magnitude = cross < 0 ? 0u - U(cross) : U(cross);
            weights[i] = magnitude / 2;
        }
        std::uint32_t total = 0;
        for (const std::uint32_t w : weights)
            total += w;
        if (total == 0)
            throw CriticalTerrainGenerationError() << L"Voronoi region at " << c << L" has no area to move into";
        std::uint32_t r = Utility::RandomBelow(total);
        std::size_t picked = 0;
        // With weights {0, 6, 4} and r = 7 the walk passes 0, then 6, leaving r = 1, and stops at
        // index 2. A weight of zero is stepped over even when r is 0.
        while (picked + 1 < weights.size() && r >= weights[picked])
            r -= weights[picked++];
        float u = static_cast<float>(Utility::RandomBelow(1024)) / 1024.0f;
        float v = static_cast<float>(Utility::RandomBelow(1024)) / 1024.0f;
        // Folds the unit square onto the triangle u + v <= 1, which keeps the point between c and
        // the segment: (0.75, 0.5) becomes (0.25, 0.5).
        if (u + v > 1.0f)
        {
            u = 1.0f - u;
            v = 1.0f - v;
        }
        const auto& [p1, p2] = polygon[picked];
        const auto offset = [&](std::int32_t a1, std::int32_t a2, std::int32_t ac) {
            // The factor 0.8 keeps the point at most four fifths of the way from c to the segment,
            // before rounding. If a1 - ac = 100, a2 - ac = 0 and u = 0.25, the offset is
            // floor(20.5) = 20.
            return FlooredCoordinate(static_cast<float>(Wrap(U(a2) - U(ac))) * 0.8f * v + static_cast<float>(Wrap(U(a1) - U(ac))) * 0.8f * u + 0.5f);
        };
        return {offset(p1.x, p2.x, c.x), offset(p1.y, p2.y, c.y)};
    }

    // Moves each crossing on a region border to a point between its two neighbours, one tenth of
    // the way from the lower to the higher. Borders without crossings use no random draw.
    void VoronoiRegions::SlideCrossings(GraphEdge* regionEdge)
    {
        std::vector<PointReference>& references = crossingsByEdge[regionEdge];
        if (references.empty())
            return;
        SortRegionList(references, [](const PointReference& a, const PointReference& b) {
            const Point pa = a.Get();
            const Point pb = b.Get();
            return std::tie(pa.x, pa.y) < std::tie(pb.x, pb.y);
        });
        Point lo = PositionOf(regionEdge->first);
        Point hi = PositionOf(regionEdge->second);
        // The ends are put in the same order as the crossings, by x and then y, so that the list
        // runs along the border from one end to the other.
        if (std::tie(hi.x, hi.y) < std::tie(lo.x, lo.y))
            std::swap(lo, hi);
        std::vector<Point> points{lo};
        for (const PointReference& reference : references)
            points.push_back(reference.Get());
        points.push_back(hi);
        std::vector<Point> slid;
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
        {
            // The server's fraction is (draw / 1024) * 0.8 + 0.1 with an integer division, so it is
            // always one tenth; the draw is made all the same.
            const std::uint32_t r = Utility::RandomBelow(1024);
            const auto f = static_cast<float>(static_cast<double>(r / 1024u) * 0.8 + 0.1);
            const Point prev = points[i - 1];
            const Point next = points[i + 1];
            // Neighbours are read from the old positions in points, not from slid, so one move
            // does not affect the next. With ends at x = 0 and 100 and crossings at 30 and 60, the
            // new values are floor(6.5) = 6 and floor(37.5) = 37.
            slid.push_back({FlooredCoordinate(static_cast<float>(prev.x) + static_cast<float>(Wrap(U(next.x) - U(prev.x))) * f + 0.5f),
                            FlooredCoordinate(static_cast<float>(prev.y) + static_cast<float>(Wrap(U(next.y) - U(prev.y))) * f + 0.5f)});
        }
        // Writes through the references, so the change reaches the edges' own points as well as
        // spareCrossings.
        for (std::size_t i = 0; i < references.size(); ++i)
            references[i].Get() = slid[i];
    }
}

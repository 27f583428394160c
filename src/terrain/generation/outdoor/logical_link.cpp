/*
 * Turns node pairs that were split apart back into single graph nodes. RegisterLogicalLink first
 * fills in one twin per side of a link. ResolveLogicalLinks then walks the links in index order:
 * nodes that FindNodePairs reports on one spot are merged, and a link without such a pair goes to
 * ResolveImpureLink. Both ways shift edges with MoveEdgeEnd, mark emptied nodes as retired and
 * gather them in one shared list. The graph gives these nodes up after the last link is done,
 * because later links may still point at them.
 */
#include "terrain/generation/outdoor/logical_link.h"

#include <algorithm>
#include <array>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "utility/geometry.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        GraphEdge* LowestLink(const GraphNode* node)
        {
            // Slots may be empty at any position, so the first filled one in slot order is taken;
            // null means that the node has no edge left.
            for (GraphEdge* link : node->links)
                if (link != nullptr)
                    return link;
            return nullptr;
        }

        // The edge's point next to the node: its nearest internal point, else the other node.
        Point PointNextTo(const GraphEdge* edge, const GraphNode* node)
        {
            // An edge's points run from its first node to its second, so the front point lies next
            // to the first node and the back point next to the second.
            if (edge->first == node)
                return edge->points.empty() ? PositionOf(edge->second) : edge->points.front();
            return edge->points.empty() ? PositionOf(edge->first) : edge->points.back();
        }

        std::uint32_t DistanceSquared(Point a, Point b)
        {
            // Unsigned differences may wrap, but the square comes out right: 3 - 5 becomes 2^32 -
            // 2, whose square modulo 2^32 is 4.
            const auto dx = static_cast<std::uint32_t>(a.x) - static_cast<std::uint32_t>(b.x);
            const auto dy = static_cast<std::uint32_t>(a.y) - static_cast<std::uint32_t>(b.y);
            return dx * dx + dy * dy;
        }

        void Retire(OutdoorNode* node, std::vector<OutdoorNode*>& retired)
        {
            node->retired = true;
            // The list stays free of duplicates, so the final removal loop hands each node to
            // RetireNode once.
            if (std::find(retired.begin(), retired.end(), node) == retired.end())
                retired.push_back(node);
        }
    }

    void RegisterLogicalLink(OutdoorGenerator& generator, OutdoorNode* n, OutdoorNode* m, std::int32_t index)
    {
        // A node without a link carries -1 as its index, which ends here as an error too.
        if (index < 0 || static_cast<std::size_t>(index) >= generator.logicalLinks.size())
            throw CriticalTerrainGenerationError() << L"Bad logical link";
        LogicalLink& link = generator.logicalLinks[static_cast<std::size_t>(index)];
        OutdoorNode** twin = nullptr;
        if (n == link.first)
            twin = &link.firstTwin;
        else if (n == link.second)
            twin = &link.secondTwin;
        else
            throw CriticalTerrainGenerationError() << L"Bad logical link";
        // Each side takes one twin; a second one throws instead of replacing the first.
        if (*twin != nullptr)
            throw CriticalTerrainGenerationError() << L"Too many logical links";
        *twin = m;
    }

    void MoveEdgeEnd(GraphEdge* edge, std::int32_t end, OutdoorNode* node)
    {
        // This is a reference to the edge's own end pointer, so assigning to it below changes the
        // edge itself.
        GraphNode*& at = end == 0 ? edge->first : edge->second;
        // The slot is looked up before anything changes, so a full node throws while the edge and
        // its old node are still intact.
        const std::int32_t slot = node->FirstEmptySlot();
        if (slot < 0)
            throw CriticalTerrainGenerationError() << L"Too many edges for this node";
        if (at != nullptr)
        {
            const auto held = std::find(at->links.begin(), at->links.end(), edge);
            // The old slot is emptied, not erased, so the node's other edges keep their slot
            // numbers.
            if (held != at->links.end())
                *held = nullptr;
        }
        at = node;
        node->links[static_cast<std::size_t>(slot)] = edge;
    }

    std::vector<std::pair<OutdoorNode*, OutdoorNode*>> FindNodePairs(const LogicalLink& link)
    {
        // A link needs both of its nodes, and neither may be its own twin.
        if (link.first == nullptr || link.second == nullptr || link.first == link.firstTwin || link.second == link.secondTwin)
            throw CriticalTerrainGenerationError() << L"Bad logical link. Cannot find node pairs";
        std::vector<OutdoorNode*> candidates;
        // Nodes retired by an earlier link are left out, so the result depends on the links
        // resolved before this one.
        for (OutdoorNode* node : {link.first, link.second, link.firstTwin, link.secondTwin})
            if (node != nullptr && !node->retired)
                candidates.push_back(node);
        std::vector<std::pair<OutdoorNode*, OutdoorNode*>> pairs;
        const std::size_t count = candidates.size();
        // Each i < j is compared once by position; three nodes on one spot give the pairs (0,1),
        // (0,2) and (1,2).
        for (std::size_t i = 0; i + 1 < count; ++i)
            for (std::size_t j = i + 1; j < count; ++j)
            {
                if (!(PositionOf(candidates[i]) == PositionOf(candidates[j])))
                    continue;
                pairs.emplace_back(candidates[i], candidates[j]);
                if (count != 4)
                    continue;
                // l and k become the two indices beside i and j: for i = 0 and j = 2 they are 1
                // and 3. These two are compared as pointers, not by position.
                std::size_t l = 0;
                while (l == i || l == j)
                    ++l;
                std::size_t k = l + 1;
                while (k == i || k == j)
                    ++k;
                // Beside i and j only two of the four indices are left, both at most 3: a guard.
                if (k > 3)
                    throw CriticalTerrainGenerationError() << L"Side indices greater than three";
                if (candidates[l] == candidates[k])
                    pairs.emplace_back(candidates[l], candidates[k]);
            }
        return pairs;
    }

    void ResolveImpureLink(const LogicalLink& link, std::vector<OutdoorNode*>& retired)
    {
        OutdoorNode* p = nullptr;
        OutdoorNode* q = nullptr;
        OutdoorNode* s = nullptr;
        // p and q become the two halves of the split node and s the node that was not split.
        // Exactly one side may have a twin; both or neither throws.
        if (link.firstTwin != nullptr)
        {
            if (link.secondTwin != nullptr)
                throw CriticalTerrainGenerationError() << L"Unexpected split node(2) found during impure virtual link resolution";
            p = link.first;
            q = link.firstTwin;
            s = link.second;
        }
        else
        {
            if (link.secondTwin == nullptr)
                throw CriticalTerrainGenerationError() << L"No split node(2) found during impure virtual link resolution";
            p = link.second;
            q = link.secondTwin;
            s = link.first;
        }
        if (p == nullptr || q == nullptr || s == nullptr)
            throw CriticalTerrainGenerationError() << L"Could not create split node during impure virtual link resolution";

        OutdoorNode* chosen = nullptr;
        const std::int32_t links = s->LinkCount();
        // With one edge at most, s picks the half that suits the course of that edge. Having no
        // edge at all is an error, even when both halves are already retired.
        if (links <= 1)
        {
            const GraphEdge* edge = LowestLink(s);
            if (edge == nullptr)
                throw CriticalTerrainGenerationError() << L"Could not find non-virtual edge during impure virtual link resolution";
            if (p->retired && q->retired)
                return;
            const Point b = PointNextTo(edge, s);
            if (q->retired)
                chosen = p;
            else if (!p->retired)
            {
                Point nearest;
                // Each half is rated by the segment from s to it against the edge's next point b.
                // The smaller value wins, and a tie goes to q.
                const float toQ = Utility::GetSegmentPointDistanceSquared(PositionOf(s), PositionOf(q), b, nearest);
                const float toP = Utility::GetSegmentPointDistanceSquared(PositionOf(s), PositionOf(p), b, nearest);
                chosen = toQ > toP ? p : q;
            }
            else
                chosen = q;
        }
        else if (links == 2)
            chosen = DistanceSquared(PositionOf(p), PositionOf(s)) < DistanceSquared(PositionOf(q), PositionOf(s)) ? p : q;
        else
            return;

        // MoveEdgeEnd only nulls the slot being read, so looping over the same links stays valid.
        for (GraphEdge* edge : chosen->links)
            if (edge != nullptr)
                MoveEdgeEnd(edge, edge->first == chosen ? 0 : 1, s);
        // s takes over the spot of the chosen half, so the moved edges still end where they did.
        s->x = chosen->x;
        s->y = chosen->y;
        if (chosen->LinkCount() != 0)
            throw CriticalTerrainGenerationError() << L"Reconnecting node still has edges";
        Retire(chosen, retired);
        s->hasVirtualLink = false;
    }

    void ResolveLogicalLinks(OutdoorGenerator& generator, std::vector<OutdoorNode*>& plainNodes)
    {
        // Every node here is without links when it is retired, so the order of their removal does
        // not change the graph; the list keeps first insertion order all the same.
        std::vector<OutdoorNode*> retired;
        std::vector<LogicalLink>& links = generator.logicalLinks;
        for (std::size_t at = 0; at < links.size(); ++at)
        {
            // Pairs are worked out link by link, not in advance, so they take in the merges made
            // for earlier links.
            const auto pairs = FindNodePairs(links[at]);
            if (pairs.empty())
            {
                ResolveImpureLink(links[at], retired);
                continue;
            }
            for (const auto& [r, s] : pairs)
            {
                // The node with a single edge is dropped, r before s; if neither has just one, s
                // is. Only one edge moves over, so a dropped node with further edges is not
                // retired.
                OutdoorNode* dropped = r->LinkCount() == 1 ? r : s;
                OutdoorNode* kept = dropped == r ? s : r;
                // Copied first: the indices of r and s name the links to rewrite.
                const std::array<std::int32_t, 4> named{r->logicalLinks[0], r->logicalLinks[1], s->logicalLinks[0], s->logicalLinks[1]};
                // Each link named by either node is redirected to the kept node; otherwise later
                // links would still work with the dropped one.
                for (const std::int32_t index : named)
                    if (index >= 0 && static_cast<std::size_t>(index) < links.size())
                    {
                        LogicalLink& l = links[static_cast<std::size_t>(index)];
                        for (OutdoorNode** ref : {&l.first, &l.second, &l.firstTwin, &l.secondTwin})
                            if (*ref == dropped)
                                *ref = kept;
                    }
                if (GraphEdge* edge = LowestLink(dropped))
                    MoveEdgeEnd(edge, edge->first == dropped ? 0 : 1, kept);
                if (dropped->LinkCount() == 0)
                    Retire(dropped, retired);
            }
        }
        // This must come before the links are cleared, as they are the only record here of the
        // nodes concerned.
        for (const LogicalLink& link : links)
            for (OutdoorNode* node : {link.first, link.second, link.firstTwin, link.secondTwin})
                if (node != nullptr && !node->retired && node->LinkCount() > 2 && std::find(plainNodes.begin(), plainNodes.end(), node) == plainNodes.end())
                    plainNodes.push_back(node);
        links.clear();
        // The stored indices would point into the emptied list, so they go back to -1 on every
        // node.
        for (const auto& node : generator.graph->nodes)
            static_cast<OutdoorNode&>(*node).logicalLinks = {-1, -1};
        for (OutdoorNode* node : retired)
        {
            // The node leaves plainNodes before RetireNode runs, so that the caller's list keeps
            // no pointer to a removed node.
            std::erase(plainNodes, node);
            RetireNode(*generator.graph, node);
        }
    }
}

/*
 * Loads a graph of nodes and edges from a versioned text file and edits it: random pruning,
 * removal, merging and connecting. The graph owns both kinds of object through unique_ptr, while a
 * node's four link slots and an edge's two ends are raw pointers that must mirror each other.
 * Reading builds both lists aside, turns file indices into pointers, checks the mirroring and only
 * then replaces the graph's lists. Pruning draws from the shared random generator, drops edges
 * first and then retires nodes, which leads to a merge, a blanked node or a removal. Each edit has
 * to update slots and ends together, and pointers to what it destroys must not be used afterwards.
 */
#include "terrain/generation/graph.h"

#include <algorithm>
#include <bit>
#include <map>
#include <sstream>

#include "utility/random.h"
#include "utility/stream_readers.h"
#include "utility/text.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/text_reader.h"

namespace Terrain::Generation
{
    namespace
    {
        // Empties one slot at most. An edge from a node to itself fills two slots, so RemoveEdge
        // calls this once per end and the second call finds the second slot. A null node is
        // accepted because callers cut an edge's end to null before removing it.
        void ClearSlot(GraphNode* node, const GraphEdge* edge)
        {
            if (node == nullptr)
                return;
            for (GraphEdge*& link : node->links)
                if (link == edge)
                {
                    link = nullptr;
                    return;
                }
        }

        // Destroys the item by dropping its owner and keeps the order of the rest, on which later
        // random draws depend. An item that is not in the list is ignored. Slots and ends that
        // point to the item are left to the caller.
        template <typename T>
        void Erase(std::vector<std::unique_ptr<T>>& list, const T* item)
        {
            const auto found = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<T>& p) { return p.get() == item; });
            if (found != list.end())
                list.erase(found);
        }
    }

    // Counts filled slots, not distinct edges: an edge from the node to itself counts as 2. That
    // is why callers that find two links still compare the two pointers.
    std::int32_t GraphNode::LinkCount() const
    {
        return static_cast<std::int32_t>(std::count_if(links.begin(), links.end(), [](const GraphEdge* e) { return e != nullptr; }));
    }

    // Slots may have gaps after removals, so the search starts from 0 each time. The result is -1
    // when all are taken, and callers must test for that or know there is room before casting it
    // to an index.
    std::int32_t GraphNode::FirstEmptySlot() const
    {
        for (std::size_t i = 0; i < links.size(); ++i)
            if (links[i] == nullptr)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    // Reads one record in the file's field order. The edge numbers are only stored here;
    // Graph::Read turns them into links once all edges exist.
    void GraphNode::Read(TextReader& in, std::uint32_t)
    {
        x = in.Signed(L"Could not read node's x position");
        y = in.Signed(L"Could not read node's y position");
        const std::uint32_t count = in.Unsigned(L"Could not read node's number of edges");
        // Must come before the loop, which uses the file's count to index the fixed array of
        // slots.
        if (count > 4)
            throw ::Resource::Exception(in.path) << L"Node's number of edges " << count << L" is more than 4";
        for (std::uint32_t i = 0; i < count; ++i)
            linkIndices[i] = in.Unsigned(L"Could not read node's edge index");
        linkCount = count;
        type = in.Quoted(L"Could not read node's type");
        orientation = static_cast<std::int32_t>(Utility::ParseOrientation(in.Token(L"Could not read node's orientation")));
        const std::uint32_t descriptionCount = in.Unsigned(L"Could not read node's number of descriptions");
        for (std::uint32_t i = 0; i < descriptionCount; ++i)
            descriptions.push_back(in.Quoted(L"Could not read node's description"));
        existPercent = in.Unsigned(L"Could not read node's exist %");
        height = in.Signed(L"Could not read node's height");
    }

    // Copies what describes the node and its position, but no links or link indices, so the copy
    // is not connected to anything until edges are attached to it.
    void GraphNode::CopyFrom(const GraphNode& other)
    {
        descriptions = other.descriptions;
        type = other.type;
        orientation = other.orientation;
        existPercent = other.existPercent;
        height = other.height;
        x = other.x;
        y = other.y;
    }

    // Leaves both ends alone, since they belong to the graph the edge is in; ConnectEdge sets
    // them.
    void GraphEdge::Assign(const GraphEdge& other)
    {
        points = other.points;
        existPercent = other.existPercent;
        edgeType = other.edgeType;
        chirality = other.chirality;
    }

    // The internal points run from the first node to the second. RemoveNode and MergeEdgesAtNode
    // depend on that order when they take points from either end or join two lists.
    void GraphEdge::Read(TextReader& in, std::uint32_t version)
    {
        firstIndex = in.Unsigned(L"Could not read edge's first node index");
        secondIndex = in.Unsigned(L"Could not read edge's second node index");
        const std::uint32_t count = in.Unsigned(L"Could not read edge's number of internal points");
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::int32_t px = in.Signed(L"Could not read edge's internal point x");
            const std::int32_t py = in.Signed(L"Could not read edge's internal point y");
            points.push_back({px, py});
        }
        existPercent = in.Unsigned(L"Could not read edge's exist percent");
        // Files below version 15 have no such field. Reading it anyway would consume the edge type
        // that follows, so the field keeps its initial value instead.
        if (version >= 15)
            chirality = in.Flag(L"Could not read edge's chirality") ? 1 : 0;
        const std::wstring path = in.Quoted(L"Could not read edge type");
        // Every later stage reads the edge type of an edge.
        if (path.empty())
            in.Fail(L"Edge has no edge type");
        edgeType = GetEdgeType(path);
    }

    // Returns false only if the stream is not good after opening; bad content throws. Nodes and
    // edges are replaced at the very end, so a throw leaves the previous ones in place, though
    // header fields have been overwritten by then.
    bool Graph::Read(const std::wstring& path)
    {
        File::InputFileStream stream(path, File::CurrentPack);
        if (!stream.good())
            return false;
        TextReader in(stream, path);
        // Has to run first: it sets the version that the records are read by and the two counts
        // that bound the loops below.
        ReadHeader(in);
        // The counts are the file's: objects are made as their records are read, never up front.
        std::vector<std::unique_ptr<GraphNode>> readNodes;
        for (std::uint32_t i = 0; i < nodeCount_; ++i)
        {
            std::unique_ptr<GraphNode> node = MakeNode();
            node->Read(in, version);
            readNodes.push_back(std::move(node));
        }
        std::vector<std::unique_ptr<GraphEdge>> readEdges;
        for (std::uint32_t i = 0; i < edgeCount_; ++i)
        {
            std::unique_ptr<GraphEdge> edge = MakeEdge();
            edge->Read(in, version);
            readEdges.push_back(std::move(edge));
        }
        // Indices are kept as the file gives them: any value, "-1" (read as 4294967295) among them,
        // is checked against the count before it is used.
        for (const auto& node : readNodes)
            for (std::size_t slot = 0; slot < node->linkCount; ++slot)
            {
                const std::uint32_t index = node->linkIndices[slot];
                if (index >= readEdges.size())
                    throw ::Resource::Exception(path) << L"Node's edge index " << index << L" is not below the number of edges "
                                                      << readEdges.size();
                node->links[slot] = readEdges[index].get();
            }
        // Nodes name edges and edges name nodes, so ends can be resolved only after both lists are
        // complete.
        for (const auto& edge : readEdges)
        {
            for (const std::uint32_t index : {edge->firstIndex, edge->secondIndex})
                if (index >= readNodes.size())
                    throw ::Resource::Exception(path) << L"Edge's node index " << index << L" is not below the number of nodes "
                                                      << readNodes.size();
            edge->first = readNodes[edge->firstIndex].get();
            edge->second = readNodes[edge->secondIndex].get();
        }
        // The links and the edges' ends must tell one story: every edit that follows (removing an
        // edge clears one slot at each end) relies on it.
        for (std::size_t n = 0; n < readNodes.size(); ++n)
            for (std::size_t slot = 0; slot < 4; ++slot)
            {
                // This pass catches a node that lists an edge ending elsewhere; the next one
                // catches an edge that a node lists too rarely or too often. Neither finds both
                // kinds of mismatch alone.
                const GraphEdge* link = readNodes[n]->links[slot];
                if (link != nullptr && link->first != readNodes[n].get() && link->second != readNodes[n].get())
                    throw ::Resource::Exception(path) << L"Node " << n << L" lists edge " << readNodes[n]->linkIndices[slot]
                                                      << L", which does not end at it";
            }
        for (std::size_t e = 0; e < readEdges.size(); ++e)
        {
            const GraphEdge* edge = readEdges[e].get();
            const auto listings = [&](const GraphNode* node) { return std::count(node->links.begin(), node->links.end(), edge); };
            // An edge whose ends are both node 3 must fill two of node 3's slots; any other edge
            // fills exactly one slot at each end.
            const bool listed = edge->first == edge->second ? listings(edge->first) == 2 : listings(edge->first) == 1 && listings(edge->second) == 1;
            if (!listed)
                throw ::Resource::Exception(path) << L"Edge " << e << L" is not listed once by each of its nodes";
        }
        // Moving the vectors moves only the owning pointers. The objects stay where they are, so
        // the links and ends set above remain valid.
        nodes = std::move(readNodes);
        edges = std::move(readEdges);
        return true;
    }

    // Reads the labelled fields in their fixed order and throws at the first one missing. Versions
    // 8 to 16 are accepted.
    void Graph::ReadHeader(TextReader& in)
    {
        if (!Utility::ReadExpectedToken(in.stream, L"version"))
            in.Fail(L"Unversioned file");
        version = in.Unsigned(L"No version number found");
        if (version < 8 || version > 16)
            throw ::Resource::Exception(in.path) << L"Old/bad version number. Expected: " << 16 << L", Actual: " << version;
        auto expect = [&](const wchar_t* token) {
            if (!Utility::ReadExpectedToken(in.stream, token))
                in.Fail(std::wstring(L"Expected: '") + token + L"'");
        };
        expect(L"Size:");
        width = in.Unsigned(L"Could not read width");
        height = in.Unsigned(L"Could not read height");
        expect(L"Resolution:");
        resolutionX = in.Unsigned(L"Could not read x resolution");
        resolutionY = in.Unsigned(L"Could not read y resolution");
        expect(L"MasterFile:");
        masterFile = in.Quoted(L"Could not read master file path");
        expect(L"Nodes:");
        nodeCount_ = in.Unsigned(L"Could not read number of nodes");
        expect(L"Edges:");
        edgeCount_ = in.Unsigned(L"Could not read number of edges");
        // Version 8 files end their header at the edge count, so the ground types are left as they
        // were. The three paths are read in sequence: top, default, bottom.
        if (version >= 9)
        {
            auto ground = [&](const wchar_t* message) {
                const std::wstring path = in.Quoted(message);
                // An empty path means no ground type and gives an empty handle without a lookup.
                return path.empty() ? GroundTypeHandle() : GetGroundType(path);
            };
            topGroundType = ground(L"Could not read top ground type");
            defaultGroundType = ground(L"Could not read default ground type");
            bottomGroundType = ground(L"Could not read bottom ground type");
        }
    }

    // Header values such as the size, the version and the ground types stay.
    void Graph::Clear()
    {
        nodes.clear();
        edges.clear();
    }

    // Returns the number of nodes when there is no match. It compares addresses without reading
    // through the pointer, so PruneGraph can ask about a node that may already be destroyed.
    std::size_t Graph::IndexOf(const GraphNode* node) const
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].get() == node)
                return i;
        return nodes.size();
    }

    // As for nodes, the number of edges stands for "not found".
    std::size_t Graph::IndexOf(const GraphEdge* edge) const
    {
        for (std::size_t i = 0; i < edges.size(); ++i)
            if (edges[i].get() == edge)
                return i;
        return edges.size();
    }

    // The first description that starts with "unique" decides, and later ones are not looked at.
    // "unique" alone gives group 0, "unique3" gives 3, and a suffix that is not a number gives -1,
    // as does a node with no such description.
    std::int32_t GetUniqueGroup(const GraphNode& node)
    {
        for (const std::wstring& description : node.descriptions)
        {
            if (!Utility::StartsWith(description, L"unique"))
                continue;
            if (description.size() == 6)
                return 0;
            std::wistringstream rest(description.substr(6));
            std::int32_t group = -1;
            return Utility::ReadSigned(rest, group) ? group : -1;
        }
        return -1;
    }

    // The order of draws is fixed: one per node in list order, then the shuffles by ascending
    // group number, then one per edge in list order. Reordering these steps, or skipping a draw
    // whose outcome is certain, changes every result drawn later.
    void PruneGraph(Graph& graph)
    {
        std::vector<GraphNode*> removeNodes;
        // By group number, walked in index order; a map, as group numbers come from the file.
        std::map<std::int32_t, std::vector<GraphNode*>> groups;
        for (const auto& node : graph.nodes)
        {
            // The roll is 0 to 99, so a node with 30 stays on 0 to 29 and goes on 30 to 99; 100
            // always stays and 0 always goes. Only nodes that pass compete in their unique group.
            const std::uint32_t r = Utility::RandomBelow(100);
            if (r < node->existPercent)
            {
                const std::int32_t group = GetUniqueGroup(*node);
                if (group >= 0)
                    groups[group].push_back(node.get());
            }
            else
                removeNodes.push_back(node.get());
        }
        // Shuffles each group so that one random member survives. A group of one makes no draw.
        for (auto& [number, members] : groups)
        {
            const std::size_t n = members.size();
            for (std::size_t i = 0; i < n; ++i)
            {
                const auto m = static_cast<std::uint32_t>(n - i);
                if (m <= 1)
                    continue;
                // Takes just enough bits to hold m - 1 and redraws values that are too large,
                // which keeps the choice even. With m = 5, 3 bits give 0 to 7, and 5, 6 and 7 are
                // drawn again; with m = 4, 2 bits fit exactly. The number of draws therefore
                // varies.
                const auto bits = static_cast<std::uint32_t>(std::bit_width(m - 1));
                std::uint32_t k = 0;
                do
                    k = Utility::RandomBits(bits);
                while (k >= m);
                std::swap(members[i], members[i + k]);
            }
            // The member shuffled to the front is kept; the others join the nodes that failed
            // their own roll.
            for (std::size_t i = 1; i < n; ++i)
                removeNodes.push_back(members[i]);
        }
        // Collected first, because RemoveEdge erases from the list being walked. Edges at nodes
        // about to be retired are rolled too, since those nodes are still in place.
        std::vector<GraphEdge*> removeEdges;
        for (const auto& edge : graph.edges)
            if (Utility::RandomBelow(100) >= edge->existPercent)
                removeEdges.push_back(edge.get());
        // Edges go before nodes because RetireNode decides by the links that are left. A node with
        // three links that loses one here may then be merged away instead of being kept as a blank
        // junction.
        for (GraphEdge* edge : removeEdges)
            RemoveEdge(graph, edge);
        // A retirement may remove other nodes of the list (a merge removes only the retired node,
        // but a removal makes new nodes), so each is looked up before it is retired.
        for (GraphNode* node : removeNodes)
            if (graph.IndexOf(node) < graph.nodes.size())
                RetireNode(graph, node);
    }

    // Both end nodes stay in the graph, even if this was their last link. The edge is destroyed,
    // so the caller's pointer is dead afterwards.
    void RemoveEdge(Graph& graph, GraphEdge* edge)
    {
        if (edge == nullptr)
            return;
        ClearSlot(edge->first, edge);
        ClearSlot(edge->second, edge);
        Erase(graph.edges, edge);
    }

    // Edges at the node are shortened where possible instead of being deleted. An edge starting
    // here with points (5,5) and (9,5) afterwards starts at a new node at (5,5) and keeps only
    // (9,5). The graph can thus end up with more nodes than before.
    void RemoveNode(Graph& graph, GraphNode* node)
    {
        if (node == nullptr)
            return;
        if (node->LinkCount() == 2)
        {
            GraphEdge* a = nullptr;
            GraphEdge* b = nullptr;
            for (GraphEdge* link : node->links)
                if (link != nullptr)
                    (a == nullptr ? a : b) = link;
            // Both slots hold the same edge, a loop on this node. No other node lists it, so the
            // two can be erased without clearing slots.
            if (a == b)
            {
                Erase(graph.edges, a);
                Erase(graph.nodes, node);
                return;
            }
        }
        std::vector<GraphEdge*> orphaned;
        // An edge end at the node moves to a new node at the nearest internal point; an edge with
        // no point left goes with the node. Both ends are looked at, so that an edge from the node
        // to itself is never left pointing at a destroyed node.
        const std::size_t edgeCount = graph.edges.size();
        // The edge list keeps its size in this loop: only nodes are added, and orphaned edges are
        // set aside so that erasing them does not shift the indices.
        for (std::size_t i = 0; i < edgeCount; ++i)
        {
            GraphEdge* edge = graph.edges[i].get();
            bool orphan = false;
            if (edge->first == node)
            {
                if (!edge->points.empty())
                {
                    GraphNode* fresh = AddNodeAt(edge->points.front(), graph);
                    edge->first = fresh;
                    fresh->links[0] = edge;
                    edge->points.erase(edge->points.begin());
                }
                else
                    orphan = true;
            }
            // An edge already marked is skipped, or it would be listed twice and removed again
            // after its destruction. A loop with a single point gives that point to its first end
            // and is orphaned here at its second.
            if (edge->second == node && !orphan)
            {
                if (!edge->points.empty())
                {
                    GraphNode* fresh = AddNodeAt(edge->points.back(), graph);
                    edge->second = fresh;
                    fresh->links[static_cast<std::size_t>(fresh->FirstEmptySlot())] = edge;
                    edge->points.pop_back();
                }
                else
                    orphan = true;
            }
            if (orphan)
                orphaned.push_back(edge);
        }
        for (GraphEdge* edge : orphaned)
        {
            // The node goes anyway: its end of the edge is cut loose first.
            if (edge->first == node)
                edge->first = nullptr;
            if (edge->second == node)
                edge->second = nullptr;
            // With the node's end null, this clears the slot at the other end only.
            RemoveEdge(graph, edge);
        }
        // The node's own slots may still point to edges that moved to new nodes; they vanish with
        // it.
        Erase(graph.nodes, node);
    }

    // Takes a node out with as little damage to its surroundings as its links allow. Two different
    // edges of the same type are merged into one through its position; a typed node with two or
    // more links otherwise stays as a blank junction; anything else is removed.
    void RetireNode(Graph& graph, GraphNode* node)
    {
        if (node == nullptr)
            return;
        if (node->LinkCount() == 2)
        {
            GraphEdge* low = nullptr;
            GraphEdge* high = nullptr;
            for (GraphEdge* link : node->links)
                if (link != nullptr)
                {
                    if (low == nullptr)
                        low = link;
                    high = link;
                }
            // A loop has no second edge to merge with.
            if (low == high)
            {
                RemoveNode(graph, node);
                return;
            }
            if (low->edgeType == high->edgeType)
            {
                MergeEdgesAtNode(graph, node);
                return;
            }
        }
        // The node is needed as the meeting point of its edges, so only its content goes; links,
        // position and height stay. With its type now empty, it would not take this branch a
        // second time.
        if (node->LinkCount() > 1 && !node->type.empty())
        {
            node->descriptions.clear();
            node->type.clear();
            node->orientation = 8;
            return;
        }
        RemoveNode(graph, node);
    }

    // Joins the edges in the node's first two filled slots. R, in the lower slot, survives with
    // its own type, chirality and exist percent; S gives up its points and is destroyed, so
    // callers compare types first. The number returned is the position of the old node along R,
    // counting R's first end as 0. With fewer than two links, or one edge in both slots, nothing
    // changes and the edge returned is null.
    std::pair<GraphEdge*, std::int32_t> MergeEdgesAtNode(Graph& graph, GraphNode* node)
    {
        std::size_t slot = 0;
        while (slot < 4 && node->links[slot] == nullptr)
            ++slot;
        if (slot == 4)
            return {nullptr, 0};
        GraphEdge* r = node->links[slot];
        std::size_t next = slot + 1;
        while (next < 4 && node->links[next] == nullptr)
            ++next;
        if (next == 4 || node->links[next] == r)
            return {nullptr, 0};
        GraphEdge* s = node->links[next];

        const bool atFirst = r->first == node;
        const bool nodeIsSFirst = s->first == node;
        GraphNode* far = nodeIsSFirst ? s->second : s->first;
        // Checked before anything changes: the far node must have room for R once S has left it.
        ClearSlot(far, s);
        if (far != nullptr && far->FirstEmptySlot() < 0)
            throw CriticalTerrainGenerationError() << L"Too many edges for this node";
        (atFirst ? r->first : r->second) = far;
        if (far != nullptr)
            far->links[static_cast<std::size_t>(far->FirstEmptySlot())] = r;
        // R now ends at the far node and S is about to go, so neither may stay listed here.
        ClearSlot(node, r);
        ClearSlot(node, s);

        const std::size_t rPointsBefore = r->points.size();
        const Utility::Point here{node->x, node->y};
        // Adds at the end of R that met the node, so R's points still run from its first end to
        // its second.
        auto insert = [&](Utility::Point p) {
            if (atFirst)
                r->points.insert(r->points.begin(), p);
            else
                r->points.push_back(p);
        };
        insert(here);
        // S is walked from the node outwards, which is backwards if the node was its second end.
        // With R from A to N holding p, and S from B to N holding b1, b2, the merged edge from A
        // to B holds p, N, b2, b1.
        if (nodeIsSFirst)
            for (const Utility::Point p : s->points)
                insert(p);
        else
            for (auto p = s->points.rbegin(); p != s->points.rend(); ++p)
                insert(*p);
        // Read now because S is destroyed below, and the return value needs the count.
        const std::size_t sPoints = s->points.size();

        // S is in no slot any more; its ends are cut so that removing it touches nothing else.
        s->first = s->second = nullptr;
        RemoveEdge(graph, s);
        RemoveNode(graph, node);
        // If R met the node at its second end with 2 points of its own, the node's point follows
        // them and the result is 3. At R's first end, all of S's points come before it, hence
        // sPoints + 1.
        return {r, static_cast<std::int32_t>(atFirst ? sPoints + 1 : rPointsBefore + 1)};
    }

    // Takes ownership of the edge and overwrites its ends. Both nodes must be non-null. If there
    // is no room it throws with the nodes and the graph unchanged, and the edge is destroyed with
    // the parameter. Two nodes may be joined by more than one edge.
    void ConnectEdge(GraphNode* first, GraphNode* second, Graph& graph, std::unique_ptr<GraphEdge> edge)
    {
        // Both ends are checked before anything changes.
        const std::int32_t firstSlot = first->FirstEmptySlot();
        bool room = firstSlot >= 0;
        if (room && first == second)
        {
            // A loop needs two slots on the same node. Asking FirstEmptySlot for each end would
            // find the same single slot twice and let it pass.
            std::int32_t free = 0;
            for (const GraphEdge* link : first->links)
                free += link == nullptr ? 1 : 0;
            room = free >= 2;
        }
        else if (room)
            room = second->FirstEmptySlot() >= 0;
        if (!room)
            throw CriticalTerrainGenerationError() << L"Too many edges for this node";
        edge->first = first;
        edge->second = second;
        // The second search must follow the first assignment: for a loop, it then finds the next
        // free slot instead of overwriting this one.
        first->links[static_cast<std::size_t>(first->FirstEmptySlot())] = edge.get();
        second->links[static_cast<std::size_t>(second->FirstEmptySlot())] = edge.get();
        graph.edges.push_back(std::move(edge));
    }

    // Sets only the position; linking is up to the caller. The returned pointer stays valid while
    // the list grows, because the list holds owners and not the nodes themselves, but iterators
    // over graph.nodes may not survive the call.
    GraphNode* AddNodeAt(Utility::Point point, Graph& graph)
    {
        std::unique_ptr<GraphNode> node = graph.MakeNode();
        node->x = point.x;
        node->y = point.y;
        graph.nodes.push_back(std::move(node));
        return graph.nodes.back().get();
    }
}

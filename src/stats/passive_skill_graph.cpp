/*
 * Builds the passive skill graph in two passes and answers lookups on it. MakeNodes first creates
 * a root at index 0 and nodes for the table's other rows, filling the maps keyed by graph id and
 * row address. Read then parses the file and finds nodes through those maps to attach groups,
 * orbits and edges, so it cannot run first. The graph owns its nodes and edges, which refer to one
 * another by raw pointers that hold only while the graph lives. GetPassiveSkillGraph loads the
 * whole through the resource manager, with one fallback path.
 */
#include "stats/passive_skill_graph.h"

#include <cstring>

#include "stats/content_file.h"
#include "file/file_exceptions.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "resource/replaced_names.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_descriptions.h"
#include "stats/stat_index.h"

namespace Skills
{
    namespace
    {
        // Checked little-endian reads over the file's bytes.
        class Reader
        {
        public:
            Reader(std::span<const std::uint8_t> bytes, const std::wstring& path) : bytes_(bytes), path_(path) {}

            std::uint8_t U8()
            {
                Need(1);
                return bytes_[position_++];
            }
            std::uint32_t U32()
            {
                Need(4);
                std::uint32_t value = 0;
                // Least significant byte first, whatever the machine's own order: 01 02 00 00
                // gives 1 + 2 * 256 = 513.
                for (int i = 0; i < 4; ++i)
                    value |= static_cast<std::uint32_t>(bytes_[position_ + i]) << (8 * i);
                position_ += 4;
                return value;
            }
            float F32()
            {
                const std::uint32_t bits = U32();
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }

        private:
            void Need(std::size_t count) const
            {
                // Each read calls this before moving position_, so position_ never passes the size
                // and the unsigned subtraction cannot wrap.
                if (bytes_.size() - position_ < count)
                {
                    ::Resource::Exception error(path_);
                    error << L"Failed to load the passive skill graph (missing expected data)";
                    throw error;
                }
            }

            // The bytes and the path are both borrowed and must outlive the reader.
            std::span<const std::uint8_t> bytes_;
            const std::wstring& path_;
            std::size_t position_ = 0;
        };

        // Throws the base exception type, which the fallback in GetPassiveSkillGraph does not
        // catch, so a malformed file is not retried under another name.
        [[noreturn]] void Fail(const std::wstring& path, const std::wstring& message)
        {
            ::Resource::Exception error(path);
            error << message;
            throw error;
        }
    }

    PassiveSkillGraph::PassiveSkillGraph(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        MakeNodes();
        std::unique_ptr<File::InputFileStream> file;
        try
        {
            file = Stats::OpenContentFile(Path());
        }
        catch (const File::FileNotFound&)
        {
            // The distinct type is what lets GetPassiveSkillGraph try a replacement name. The
            // handler below reports other open failures with the same text but as the base type,
            // which ends the load.
            PassiveSkillGraphMissing error(Path());
            error << L"Passive skill graph file could not be opened";
            throw error;
        }
        catch (const std::exception&)
        {
            Fail(Path(), L"Passive skill graph file could not be opened");
        }
        Read(file->Bytes());
    }

    PassiveSkillGraph::PassiveSkillGraph(std::wstring path, ::Resource::Manager& owner, std::span<const std::uint8_t> bytes)
        : Resource(std::move(path), owner)
    {
        MakeNodes();
        Read(bytes);
    }

    PassiveSkillGraph::~PassiveSkillGraph() = default;

    void PassiveSkillGraph::MakeNodes()
    {
        table_ = Data::GetPassiveSkillsTable();
        nodes_.push_back(std::make_unique<PassiveSkillNode>(*this, Data::RowReference{}, 0));
        // The null key makes FindNode return the root for a reference whose address is null.
        nodeByRow_[nullptr] = nodes_.back().get();
        for (const Data::PassiveSkills_Row& row : table_->Rows())
        {
            // The root node already exists, so this row gets neither a second node nor an entry in
            // the lookup maps.
            if (row.Id() == L"ROOT")
                continue;
            Data::RowReference reference = Data::MakeRowReference(table_, &row);
            // The size is read before the push, so a node's index equals its position in nodes_:
            // the first row after the root gets 1. CollectReachable relies on this to index its
            // visited flags.
            nodes_.push_back(std::make_unique<PassiveSkillNode>(*this, reference, static_cast<std::int32_t>(nodes_.size())));
            nodeByRow_[&row] = nodes_.back().get();
            // If two rows share a number the later one wins, and the earlier node can then be
            // found only by its row.
            rowByGraphId_[static_cast<std::uint32_t>(row.PassiveNumber())] = reference;
            rowById_[std::wstring(row.Id())] = reference;
        }
    }

    void PassiveSkillGraph::Read(std::span<const std::uint8_t> bytes)
    {
        if (bytes.empty())
            Fail(Path(), L"Passive skill graph file is too small");
        Reader in(bytes, Path());
        const std::uint8_t version = in.U8();
        if (version != kVersion)
            Fail(Path(), L"Expected version 2 but found version " + std::to_wstring(version));
        const std::uint8_t orbits = in.U8();
        for (std::uint8_t i = 0; i < orbits; ++i)
            positionsPerOrbit_.push_back(in.U8());

        // Reads a count and then that many graph ids from the current position, so it must be
        // called exactly where a connection list starts. Each edge is allocated separately, which
        // keeps the pointers in both nodes' lists valid while edges_ grows.
        auto readConnections = [&](PassiveSkillNode& node) {
            const std::uint32_t count = in.U32();
            for (std::uint32_t i = 0; i < count; ++i)
            {
                // The id is consumed before the check, so a dropped connection leaves the reader
                // at the next one and uses up no edge index.
                PassiveSkillNode* target = FindNodeByGraphId(in.U32());
                if (target == nullptr)
                    continue; // a connection to no passive is dropped
                edges_.push_back(std::make_unique<PassiveSkillEdge>(PassiveSkillEdge{&node, target, static_cast<std::int32_t>(edges_.size())}));
                node.outgoing_.push_back(edges_.back().get());
                target->incoming_.push_back(edges_.back().get());
            }
        };
        // The root's record is a bare connection list ahead of the groups; it gets no group or
        // orbit here.
        readConnections(GetRoot());

        // Counts come from the file: lists grow as records are read, never sized from a count.
        const std::uint32_t groupCount = in.U32();
        for (std::uint32_t g = 0; g < groupCount; ++g)
        {
            // Nodes share ownership of their group, while the group holds plain pointers back, so
            // no ownership cycle forms.
            auto group = std::make_shared<PassiveSkillGroup>();
            groups_.push_back(group);
            group->x = in.F32();
            group->y = in.F32();
            const std::uint32_t nodeCount = in.U32();
            for (std::uint32_t n = 0; n < nodeCount; ++n)
            {
                // Unlike an unknown connection target, an unknown passive here ends the load.
                PassiveSkillNode* node = FindNodeByGraphId(in.U32());
                if (node == nullptr)
                    Fail(Path(), L"Encountered unknown skill in the passive skill graph");
                node->group_ = group;
                node->orbit_ = in.U32();
                node->orbitPosition_ = in.U32();
                group->nodes.push_back(node);
                // Orbits past the five a group records keep their number but mark no flag.
                if (node->orbit_ < 5)
                    group->orbitUsed[node->orbit_] = true;
                // The connection list follows the orbit fields in the record, so this has to come
                // last.
                readConnections(*node);
            }
        }
    }

    Data::RowReference PassiveSkillGraph::FindRowByGraphId(std::uint32_t graphId) const
    {
        const auto it = rowByGraphId_.find(graphId);
        return it != rowByGraphId_.end() ? it->second : Data::RowReference{};
    }

    PassiveSkillNode* PassiveSkillGraph::FindNode(const Data::RowReference& row) const
    {
        const auto it = nodeByRow_.find(row.Address());
        return it != nodeByRow_.end() ? it->second : nullptr;
    }

    PassiveSkillNode* PassiveSkillGraph::FindNodeByGraphId(std::uint32_t graphId) const
    {
        // Tests the map directly, since an unknown id must give null here, while FindNode given a
        // null row would give the root.
        const auto it = rowByGraphId_.find(graphId);
        return it != rowByGraphId_.end() ? FindNode(it->second) : nullptr;
    }

    void PassiveSkillGraph::CollectReachable(std::vector<bool>& visited, std::vector<PassiveSkillNode*>& output,
                                             PassiveSkillNode& start, const std::function<bool(const PassiveSkillNode&)>& test) const
    {
        // Only visited is reset; accepted nodes are appended to whatever output already holds. The
        // start node must belong to this graph, because its index addresses visited.
        visited.assign(nodes_.size(), false);
        std::vector<PassiveSkillNode*> stack{&start};
        while (!stack.empty())
        {
            PassiveSkillNode* node = stack.back();
            stack.pop_back();
            const auto index = static_cast<std::size_t>(node->index_);
            // A node can be stacked several times before it is accepted, so it is checked again
            // when popped. With edges A to B, A to C and C to B, starting at A stacks B and C,
            // takes C, stacks B again, and the older B is then skipped: A, C, B. Rejected nodes
            // stay unmarked, so test may see them more than once.
            if (visited[index] || !test(*node))
                continue;
            output.push_back(node);
            visited[index] = true;
            // Edges are followed against their direction as well as along it, so reachability
            // ignores which end the file listed first.
            for (const PassiveSkillEdge* edge : node->incoming_)
                if (!visited[static_cast<std::size_t>(edge->from->index_)])
                    stack.push_back(edge->from);
            for (const PassiveSkillEdge* edge : node->outgoing_)
                if (!visited[static_cast<std::size_t>(edge->to->index_)])
                    stack.push_back(edge->to);
        }
    }

    void PassiveSkillGraph::AddNodeStats(const PassiveSkillNode& node, Stats::SortedStatLookup& lookup)
    {
        const Data::PassiveSkills_Row* row = node.GetPassive();
        if (row == nullptr)
            return;
        const std::int32_t values[4] = {row->Stat1Value(), row->Stat2Value(), row->Stat3Value(), row->Stat4Value()};
        const auto stats = row->Stats();
        // Values pair with stats by position: two stats with values 10 and 0 set only the first.
        for (std::size_t i = 0; i < stats.size() && i < 4; ++i)
            if (values[i] != 0)
                lookup.SetStatValue(Stats::GetStatIndex(stats[i]), values[i]);
    }

    const std::vector<std::wstring>& PassiveSkillNode::GetDescriptionLines()
    {
        // An empty list doubles as the "not computed" mark, so a node without lines does this work
        // on every call.
        if (descriptionLines_.empty())
        {
            Stats::SortedStatLookup lookup;
            PassiveSkillGraph::AddNodeStats(*this, lookup);
            const auto descriptions = Stats::GetStatDescriptions(L"Metadata/passive_skill_stat_descriptions.txt");
            descriptions->AppendDisplayText(lookup, descriptionLines_);
        }
        return descriptionLines_;
    }

    PassiveSkillGraphHandle GetPassiveSkillGraph(::Resource::Manager& manager)
    {
        try
        {
            return PassiveSkillGraphHandle::Load(PassiveSkillGraph::kPath, manager);
        }
        catch (const PassiveSkillGraphMissing&)
        {
            if (!::Resource::IsReplacementTableActive())
                throw;
            const std::wstring replacement = ::Resource::ResolveReplacedName(PassiveSkillGraph::kPath);
            // An empty name gives nothing to load and an unchanged one would only repeat the
            // failure, so the first exception is rethrown.
            if (replacement.empty() || replacement == PassiveSkillGraph::kPath)
                throw;
            // This call is outside the try block, so a missing replacement file reaches the caller
            // instead of starting another round.
            return PassiveSkillGraphHandle::Load(replacement, manager);
        }
    }
}

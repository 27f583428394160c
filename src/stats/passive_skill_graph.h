#pragma once
// Skills::PassiveSkillGraph: the passive skill tree, joining the passives of
// "Data/PassiveSkills.dat" with their places and connections from "Metadata/PassiveSkillGraph.psg".

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/character_tables.h"
#include "resource/handle.h"
#include "resource/resource.h"

namespace Stats
{
    class SortedStatLookup;
}

namespace Skills
{
    class PassiveSkillGraph;
    class PassiveSkillNode;

    struct PassiveSkillEdge
    {
        PassiveSkillNode* from;
        PassiveSkillNode* to;
        std::int32_t index;
    };

    struct PassiveSkillGroup
    {
        float x = 0.0f;
        float y = 0.0f;
        bool orbitUsed[5] = {};
        std::vector<PassiveSkillNode*> nodes;
    };

    class PassiveSkillNode
    {
    public:
        PassiveSkillNode(PassiveSkillGraph& graph, Data::RowReference row, std::int32_t index)
            : row_(std::move(row)), index_(index), graph_(&graph)
        {
        }

        // Null for the root.
        const Data::RowReference& GetRow() const { return row_; }
        const Data::PassiveSkills_Row* GetPassive() const { return row_.Get<Data::PassiveSkills_Row>(); }
        bool IsRoot() const { return row_.IsNull(); }
        std::int32_t GetIndex() const { return index_; }
        std::uint32_t GetOrbit() const { return orbit_; }
        std::uint32_t GetOrbitPosition() const { return orbitPosition_; }
        const std::shared_ptr<PassiveSkillGroup>& GetGroup() const { return group_; }
        const std::vector<PassiveSkillEdge*>& GetIncoming() const { return incoming_; }
        const std::vector<PassiveSkillEdge*>& GetOutgoing() const { return outgoing_; }
        // The passive's stats through "Metadata/passive_skill_stat_descriptions.txt", computed on the
        // first call that finds any.
        const std::vector<std::wstring>& GetDescriptionLines();

    private:
        friend class PassiveSkillGraph;
        Data::RowReference row_;
        std::int32_t index_;
        std::uint32_t orbit_ = 0;
        std::uint32_t orbitPosition_ = 0;
        std::shared_ptr<PassiveSkillGroup> group_;
        PassiveSkillGraph* graph_;
        std::vector<PassiveSkillEdge*> incoming_;
        std::vector<PassiveSkillEdge*> outgoing_;
        std::vector<std::wstring> descriptionLines_;
    };

    class PassiveSkillGraph : public ::Resource::Resource
    {
    public:
        static constexpr const wchar_t* kPath = L"Metadata/PassiveSkillGraph.psg";
        static constexpr std::uint8_t kVersion = 2;

        // Reads the graph file of that path from the content pack; errors are Resource::Exception
        // named by the path, and nothing of a failed build survives.
        PassiveSkillGraph(std::wstring path, ::Resource::Manager& owner);
        // Builds from the given file bytes (tools and tests).
        PassiveSkillGraph(std::wstring path, ::Resource::Manager& owner, std::span<const std::uint8_t> bytes);
        ~PassiveSkillGraph() override;

        Data::RowReference FindRowByGraphId(std::uint32_t graphId) const;
        PassiveSkillNode* FindNodeByGraphId(std::uint32_t graphId) const;
        PassiveSkillNode* FindNode(const Data::RowReference& row) const;
        PassiveSkillNode& GetRoot() const { return *nodes_.front(); }
        std::size_t GetNodeCount() const { return nodes_.size(); }
        const std::vector<std::unique_ptr<PassiveSkillEdge>>& GetEdges() const { return edges_; }
        const std::vector<std::shared_ptr<PassiveSkillGroup>>& GetGroups() const { return groups_; }
        const std::vector<std::uint32_t>& GetPositionsPerOrbit() const { return positionsPerOrbit_; }

        // Every node reachable from `start` through nodes that pass `test`, depth first in the
        // order accepted; `visited` is sized to the node count and cleared first.
        void CollectReachable(std::vector<bool>& visited, std::vector<PassiveSkillNode*>& output, PassiveSkillNode& start,
                              const std::function<bool(const PassiveSkillNode&)>& test) const;
        // Sets the node's non-zero stat values (the first four) in the lookup.
        static void AddNodeStats(const PassiveSkillNode& node, Stats::SortedStatLookup& lookup);

    private:
        void MakeNodes();
        void Read(std::span<const std::uint8_t> bytes);

        std::vector<std::uint32_t> positionsPerOrbit_;
        // Index order: the root first, then the rows in table order.
        std::vector<std::unique_ptr<PassiveSkillNode>> nodes_;
        std::unordered_map<const void*, PassiveSkillNode*> nodeByRow_;
        std::vector<std::unique_ptr<PassiveSkillEdge>> edges_;
        Data::TableHandle<Data::PassiveSkills_Row> table_;
        std::unordered_map<std::uint32_t, Data::RowReference> rowByGraphId_;
        std::unordered_map<std::wstring, Data::RowReference> rowById_;
        std::vector<std::shared_ptr<PassiveSkillGroup>> groups_;
    };

    using PassiveSkillGraphHandle = ::Resource::Handle<PassiveSkillGraph>;

    // The graph file is in neither the pack nor on disk (the message is the constructor's own).
    class PassiveSkillGraphMissing : public ::Resource::Exception
    {
    public:
        using ::Resource::Exception::Exception;
    };

    // The one graph of "Metadata/PassiveSkillGraph.psg" in the manager, built on first use and shared
    // by the passive skill screen and the character's allocation. A missing file is tried once more
    // under its replacement name while the replacement table is active; other errors pass on.
    PassiveSkillGraphHandle GetPassiveSkillGraph(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}

/*
 * Keeps a character's allocated graph ids in step with the server and decides from them what may
 * be allocated or refunded. A message is decoded first, then ApplyServerState breaks the
 * difference from the kept list into single removals and additions, calls the listeners after
 * each, and validates last. The kept list stays sorted and without repeats; the binary searches
 * and the count comparisons in IsValid and CanRefund depend on that. The class's start node counts
 * as held even when the list lacks it.
 */
#include "stats/passive_skill_allocation.h"

#include <algorithm>

#include "network/packet.h"
#include "network/tcp_stream.h"

namespace Skills
{
    // Decodes into locals and assigns the members only once the stream has held it all, so a short
    // read leaves the message as it was. The loop stops at an underflow, so a count of 65535 over
    // a few bytes ends early.
    bool PassiveSkillsMessage::Read(Network::TcpStream& stream)
    {
        std::uint16_t count = 0;
        Network::ReadU16(stream, count);
        std::vector<std::uint16_t> ids;
        for (std::uint16_t i = 0; i < count && !stream.IsUnderflow(); ++i)
        {
            std::uint8_t bytes[2] = {};
            Network::ReadRaw(stream, bytes, 2);
            // Low byte first: 0x34 0x12 gives 0x1234.
            ids.push_back(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
        }
        std::uint16_t respec = 0, base = 0;
        std::uint8_t bonus = 0, classByte = 0;
        Network::ReadU16(stream, respec);
        Network::ReadU16(stream, base);
        Network::ReadU8(stream, bonus);
        Network::ReadU8(stream, classByte);
        if (stream.IsUnderflow())
            return false;
        allocated = std::move(ids);
        respecPoints = respec;
        pointBase = base;
        bonusPoints = bonus;
        characterClass = classByte;
        return true;
    }

    PassiveSkillAllocation::PassiveSkillAllocation(PassiveSkillGraphHandle graph) : graph_(std::move(graph)) {}

    std::uint32_t PassiveSkillAllocation::GraphId(const Data::RowReference& passive)
    {
        const auto* row = passive.Get<Data::PassiveSkills_Row>();
        return row != nullptr ? static_cast<std::uint32_t>(row->PassiveNumber()) : 0xFFFFFFFFu;
    }

    bool PassiveSkillAllocation::IsAllocated(std::uint32_t graphId) const
    {
        // Without the range test the cast would cut 0x10005 down to 5 and could match another
        // passive. It also rejects the 0xFFFFFFFF that GraphId returns for a null row.
        return graphId <= 0xFFFFu && std::binary_search(allocated_.begin(), allocated_.end(), static_cast<std::uint16_t>(graphId));
    }

    std::int32_t PassiveSkillAllocation::GetPointsLeft() const
    {
        // Base 10, bonus 2 and 4 allocated leave 10 + 2 - 1 - 4 = 7. The sum is unsigned and
        // converted back at the end, so it can come out negative.
        return static_cast<std::int32_t>(pointBase_ + static_cast<std::uint32_t>(bonusPoints_) - 1u -
                                         static_cast<std::uint32_t>(allocated_.size()));
    }

    void PassiveSkillAllocation::ApplyServerState(std::uint32_t pointBase, std::int32_t characterClass,
                                                  const std::vector<std::uint16_t>& allocated, std::int32_t bonusPoints,
                                                  std::uint32_t respecPoints)
    {
        class_ = characterClass;
        bonusPoints_ = bonusPoints;
        const bool changed = respecPoints != respecPoints_ || pointBase != pointBase_;
        respecPoints_ = respecPoints;
        pointBase_ = pointBase;

        // The server sends its list sorted; a list that is not is put in order so that the merge
        // below and the binary searches stay right.
        std::vector<std::uint16_t> incoming = allocated;
        std::sort(incoming.begin(), incoming.end());
        incoming.erase(std::unique(incoming.begin(), incoming.end()), incoming.end());
        std::vector<std::uint16_t> added, removed;
        // Kept 3, 5, 9 and incoming 3, 7, 9 give 7 as added and 5 as removed. Both results are
        // separate vectors, so changing allocated_ in the loops does not disturb them.
        std::set_difference(incoming.begin(), incoming.end(), allocated_.begin(), allocated_.end(), std::back_inserter(added));
        std::set_difference(allocated_.begin(), allocated_.end(), incoming.begin(), incoming.end(), std::back_inserter(removed));

        // Listeners are told after each step, so the state they read is always the current one.
        for (const std::uint16_t id : removed)
        {
            const Data::RowReference row = graph_->FindRowByGraphId(id);
            if (row.IsNull())
                continue;
            allocated_.erase(std::lower_bound(allocated_.begin(), allocated_.end(), id));
            // An index stays usable when a listener adds another one during the call; an iterator
            // would not survive the vector growing.
            for (std::size_t i = 0; i < listeners_.size(); ++i)
                listeners_[i]->OnPassiveRemoved(*this, row);
        }
        for (const std::uint16_t id : added)
        {
            const Data::RowReference row = graph_->FindRowByGraphId(id);
            // An id without a row in the graph is not kept, so it turns up as added again when the
            // server next sends it.
            if (row.IsNull())
                continue;
            allocated_.insert(std::lower_bound(allocated_.begin(), allocated_.end(), id), id);
            for (std::size_t i = 0; i < listeners_.size(); ++i)
                listeners_[i]->OnPassiveAllocated(*this, row);
        }
        if (changed)
            for (std::size_t i = 0; i < listeners_.size(); ++i)
                listeners_[i]->OnChanged(*this);
        if (!IsValid())
            throw InvalidCharacter();
    }

    bool PassiveSkillAllocation::IsOwnStart(const PassiveSkillNode& node) const
    {
        const Data::PassiveSkills_Row* row = node.GetPassive();
        if (row == nullptr)
            return false;
        for (const Data::RowReference& character : row->Characters())
            if (const auto* characterRow = character.Get<Data::Characters_Row>())
                if (characterRow->ClassNumber() == class_)
                    return true;
        return false;
    }

    bool PassiveSkillAllocation::IsValid() const
    {
        const std::uint32_t budget = pointBase_ + static_cast<std::uint32_t>(bonusPoints_) - 1u;
        if (static_cast<std::uint32_t>(allocated_.size()) > budget)
            return false;
        const PassiveSkillGraph& graph = *graph_;
        std::vector<bool> entered(graph.GetNodeCount(), false);
        std::vector<const PassiveSkillNode*> stack{&graph.GetRoot()};
        entered[0] = true;
        std::size_t allocatedEntered = 0;
        // A node is marked before it is stacked, so one reached over several edges is counted
        // once. The own start is walked through but raises the count only if the list holds it.
        auto visit = [&](const PassiveSkillNode* neighbour) {
            const auto index = static_cast<std::size_t>(neighbour->GetIndex());
            if (neighbour->IsRoot() || entered[index])
                return;
            const bool allocated = IsAllocated(GraphId(neighbour->GetRow()));
            if (!allocated && !IsOwnStart(*neighbour))
                return;
            entered[index] = true;
            if (allocated)
                ++allocatedEntered;
            stack.push_back(neighbour);
        };
        while (!stack.empty())
        {
            const PassiveSkillNode* node = stack.back();
            stack.pop_back();
            for (const PassiveSkillEdge* edge : node->GetIncoming())
                visit(edge->from);
            for (const PassiveSkillEdge* edge : node->GetOutgoing())
                visit(edge->to);
        }
        // An id cut off from the root is in the list but was never entered, so the counts differ:
        // 3 allocated with 2 reached is invalid.
        return allocatedEntered == allocated_.size();
    }

    bool PassiveSkillAllocation::IsAllocatedOrOwnStart(const Data::RowReference& passive) const
    {
        if (IsAllocated(GraphId(passive)))
            return true;
        const PassiveSkillNode* node = graph_->FindNode(passive);
        return node != nullptr && !node->IsRoot() && IsOwnStart(*node);
    }

    bool PassiveSkillAllocation::CanAllocate(const Data::RowReference& passive) const
    {
        const auto* row = passive.Get<Data::PassiveSkills_Row>();
        // A passive that lists characters is a start node and cannot be bought, whichever class it
        // belongs to.
        if (row == nullptr || GetPointsLeft() == 0 || IsAllocatedOrOwnStart(passive) || !row->Characters().empty())
            return false;
        const PassiveSkillNode* node = graph_->FindNodeByGraphId(GraphId(passive));
        if (node == nullptr)
            return false;
        auto opens = [&](const PassiveSkillNode* neighbour) {
            return neighbour->IsRoot() || IsOwnStart(*neighbour) || IsAllocated(GraphId(neighbour->GetRow()));
        };
        for (const PassiveSkillEdge* edge : node->GetIncoming())
            if (opens(edge->from))
                return true;
        for (const PassiveSkillEdge* edge : node->GetOutgoing())
            if (opens(edge->to))
                return true;
        return false;
    }

    bool PassiveSkillAllocation::CanRefund(const Data::RowReference& passive) const
    {
        if (!IsAllocatedOrOwnStart(passive))
            return false;
        // Walks the graph as if this passive were gone, to see whether anything else is cut off.
        // With 5 allocated and a start node not among them, 4 passives, the start and the root
        // have to remain: 6, which is 5 + 1.
        std::vector<bool> visited;
        std::vector<PassiveSkillNode*> reached;
        graph_->CollectReachable(visited, reached, graph_->GetRoot(), [&](const PassiveSkillNode& node) {
            return node.IsRoot() || (node.GetRow().Address() != passive.Address() && IsAllocatedOrOwnStart(node.GetRow()));
        });
        return reached.size() == allocated_.size() + 1;
    }

    void PassiveSkillAllocation::RemoveListener(PassiveSkillAllocationListener& listener)
    {
        // The pointers are not owned, so a listener has to be removed before it is destroyed. One
        // call drops one registration, and an unknown listener is ignored.
        const auto it = std::find(listeners_.begin(), listeners_.end(), &listener);
        if (it != listeners_.end())
            listeners_.erase(it);
    }
}

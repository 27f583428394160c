/*
 * Keeps a set of allocated graph ids joined to one class's start, and writes it out as message 23.
 * Apply looks the id up in a tree built once from the sample graph, then either inserts it beside
 * something already joined, or takes it out of a copy and keeps that copy only if Joined can still
 * reach the rest. The binary searches here need the allocated ids sorted, so whoever fills the
 * vector directly must keep that order.
 */
#include "sample_passives.h"

#include <algorithm>
#include <map>
#include <set>

#include "instance_server.h"
#include "tests/fixtures/stats/sample_stats_content.h"

namespace Peers
{
    namespace
    {
        // The sample tree's links both ways, and its class starts: the root joins them in class order.
        struct Tree
        {
            std::map<std::uint32_t, std::set<std::uint32_t>> neighbours;
            std::vector<std::uint32_t> starts;
        };

        const Tree& SampleTree()
        {
            // Built on the first call and shared, read only, by every later one.
            static const Tree tree = [] {
                Tree made;
                const Stats::Testing::GraphFile file = Stats::Testing::SamplePassiveSkillGraph();
                made.starts = file.rootConnections;
                for (const auto& group : file.groups)
                    for (const auto& node : group.nodes)
                    {
                        // Creates an empty entry even for a node without connections, since Apply
                        // takes a missing entry for an unknown id.
                        made.neighbours[node.graphId];
                        for (const std::uint32_t other : node.connections)
                        {
                            // A link named by one end only must work from both; the sets swallow
                            // it when both ends name it.
                            made.neighbours[node.graphId].insert(other);
                            made.neighbours[other].insert(node.graphId);
                        }
                    }
                return made;
            }();
            return tree;
        }

        bool IsStart(std::uint32_t id)
        {
            const auto& starts = SampleTree().starts;
            return std::find(starts.begin(), starts.end(), id) != starts.end();
        }

        // Every allocated passive reached from the own start through allocated passives.
        bool Joined(const std::vector<std::uint16_t>& allocated, std::uint8_t characterClass)
        {
            // A flood fill that steps only on allocated ids. With links start-20-30 and {20, 30}
            // allocated both are reached; with {30} alone the fill stops at the start and the
            // answer is false.
            const Tree& tree = SampleTree();
            if (characterClass >= tree.starts.size())
                return allocated.empty();
            std::set<std::uint32_t> reached{tree.starts[characterClass]};
            std::vector<std::uint32_t> open{tree.starts[characterClass]};
            while (!open.empty())
            {
                const std::uint32_t at = open.back();
                open.pop_back();
                const auto found = tree.neighbours.find(at);
                if (found == tree.neighbours.end())
                    continue;
                // The 0xFFFF test matters because the cast wraps: 65541 would otherwise pass for
                // the allocated id 5.
                for (const std::uint32_t next : found->second)
                    if (std::binary_search(allocated.begin(), allocated.end(), static_cast<std::uint16_t>(next)) && next <= 0xFFFF &&
                        reached.insert(next).second)
                        open.push_back(next);
            }
            return std::all_of(allocated.begin(), allocated.end(), [&reached](std::uint16_t id) { return reached.count(id) != 0; });
        }
    }

    std::vector<std::uint8_t> SamplePassives::Message() const
    {
        // The ids lie little-endian, as the client takes them from memory; the counts big-endian.
        std::vector<std::uint8_t> ids;
        for (const std::uint16_t id : allocated)
            ids.insert(ids.end(), {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8)});
        // With 5 and 300 allocated this gives the count 00 02, then 05 00 2C 01.
        return InstanceWriter(23).U16(static_cast<std::uint16_t>(allocated.size())).Raw(ids).U16(respecPoints).U16(pointBase).U8(bonusPoints).U8(characterClass);
    }

    bool SamplePassives::Apply(std::uint8_t request, std::uint32_t graphId)
    {
        const Tree& tree = SampleTree();
        const auto found = tree.neighbours.find(graphId);
        // These tests guard what follows: the id fits 16 bits, and characterClass is a valid index
        // into the starts.
        if (found == tree.neighbours.end() || graphId > 0xFFFF || IsStart(graphId) || characterClass >= tree.starts.size())
            return false;
        const auto id = static_cast<std::uint16_t>(graphId);
        // Serves both requests: the id's own place when held, otherwise the place where inserting
        // keeps the order.
        const auto at = std::lower_bound(allocated.begin(), allocated.end(), id);
        const bool held = at != allocated.end() && *at == id;
        if (request == 24)
        {
            // With the default base of 6 and no bonus, 5 points are there at first, so the sixth
            // passive is refused.
            if (held || PointsLeft() <= 0)
                return false;
            const bool nextToTree = std::any_of(found->second.begin(), found->second.end(), [this, &tree](std::uint32_t other) {
                return other == tree.starts[characterClass] || std::binary_search(allocated.begin(), allocated.end(), static_cast<std::uint16_t>(other));
            });
            if (!nextToTree)
                return false;
            allocated.insert(at, id);
            return true;
        }
        if (request == 25)
        {
            if (!held || respecPoints == 0)
                return false;
            // Works on a copy so that a refused refund leaves the state as it was; the iterator
            // belongs to the original, hence the offset.
            std::vector<std::uint16_t> without = allocated;
            without.erase(without.begin() + (at - allocated.begin()));
            if (!Joined(without, characterClass))
                return false;
            allocated = std::move(without);
            --respecPoints;
            return true;
        }
        return false;
    }
}

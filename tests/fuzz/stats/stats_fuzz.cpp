// Arbitrary bytes into the stats readers of untrusted input. The first byte chooses the reader:
// 0, the replicated stat list (into an overlay) and the sorted stat list, from received bytes;
// 1, the passive skill graph file; 2, the passive skills message, applied to an allocation.
// Each input starts from fresh readers over the same tables.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../../stats/stats_test_support.h"
#include "network/stream_pair.h"
#include "network/tcp_stream.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "stats/passive_skill_allocation.h"
#include "stats/passive_skill_graph.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_index.h"
#include "stats/stat_overlay.h"
#include "stats/stat_set.h"
#include "tests/fixtures/stats/sample_stats_content.h"

namespace
{
    struct Environment
    {
        Environment() : pack(StatsTest::StatsDataFiles())
        {
            base.AddModifier(5, {}, 3);
            // A graph the stats data numbers: the root joined to "life1" (1). The sample content's
            // tree names passives only the content's own table holds.
            Stats::Testing::GraphFile file;
            file.rootConnections = {1};
            file.groups.push_back({0.0f, 0.0f, {{1, 0, 0, {}}}});
            const auto bytes = Stats::Testing::WriteGraphFile(file);
            graph = Skills::PassiveSkillGraphHandle(new Skills::PassiveSkillGraph(L"fuzz.psg", manager, bytes));
            manager.Register(*graph);
        }
        Data::Testing::DataPack pack;
        Resource::Manager manager;
        Stats::StatSet base;
        Skills::PassiveSkillGraphHandle graph;
    };

    Environment& Get()
    {
        static Environment environment;
        return environment;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 100000)
        return 0;
    Environment& e = Get();
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0)
    {
        auto stream = Fixtures::ReceivedStream(data, size);
        if (!stream)
            return 0;
        Stats::StatOverlay overlay(e.base);
        Network::ReadStatList(*stream, overlay);
        for (const Stats::StatPair& pair : overlay.Pairs())
            if (!Stats::IsStatIndex(pair.stat))
                __builtin_trap();
        stream->Rewind();
        Stats::SortedStatLookup list;
        list.Read(*stream);
        for (std::size_t i = 1; i < list.Pairs().size(); ++i)
            if (list.Pairs()[i - 1].stat >= list.Pairs()[i].stat)
                __builtin_trap();
    }
    else if (mode == 1)
    {
        Resource::Manager manager;
        try
        {
            Skills::PassiveSkillGraph graph(L"fuzz.psg", manager, {data, size});
            std::vector<bool> visited;
            std::vector<Skills::PassiveSkillNode*> reached;
            graph.CollectReachable(visited, reached, graph.GetRoot(), [](const Skills::PassiveSkillNode&) { return true; });
        }
        catch (const Resource::Exception&)
        {
        }
    }
    else
    {
        auto stream = Fixtures::ReceivedStream(data, size);
        if (!stream)
            return 0;
        Skills::PassiveSkillsMessage message;
        if (!message.Read(*stream))
            return 0;
        Skills::PassiveSkillAllocation allocation(e.graph);
        try
        {
            allocation.Apply(message);
        }
        catch (const Skills::InvalidCharacter&)
        {
        }
        if (allocation.GetAllocated().size() > message.allocated.size())
            __builtin_trap();
    }
    return 0;
}

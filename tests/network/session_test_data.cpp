/*
 * Builds the file map that the session tests load as game data. It takes the given map by value
 * and lays the terrain files, a two-row Topologies table and a three-node passive tree over it, so
 * an entry with the same path is replaced and the caller's map stays as it was. Tables and graph
 * are written to bytes, each stored under the path its reader looks up.
 */
#include "session_test_data.h"

#include "data/all_tables.h"
#include "terrain/sample_terrain.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/stats/sample_stats_content.h"

namespace SessionTest
{
    Data::Testing::DataFiles SessionDataFiles(Data::Testing::DataFiles files, bool brokenTopology)
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        for (const Fixtures::PackEntry& file : Fixtures::SampleTerrainFiles())
            files[file.path] = file.bytes;
        Data::Testing::TableWriter topologies(Data::Topologies_Row::kLayout);
        topologies.AddRow().Set(L"Id", L"Coast").Set(L"Path", brokenTopology ? L"Metadata/Terrain/Sample/missing.dgr" : Fixtures::SampleDungeonGraph);
        topologies.AddRow().Set(L"Id", L"Harbour").Set(L"Path", Fixtures::SampleFixedLayout);
        files[Data::Topologies_Row::kLayout.Path()] = topologies.Write();

        Data::Testing::TableWriter passives(Data::PassiveSkills_Row::kLayout);
        auto add = [&](const std::wstring& id, std::uint32_t graphId) {
            return passives.AddRow().Set(L"Id", Data::Testing::FieldValue{id}).Set(L"PassiveNumber", graphId).Set(L"Name", Data::Testing::FieldValue{id});
        };
        add(L"start0", PassiveStart).Set(L"Characters", List{Ref{1}});  // the class 0 row
        add(L"one", 1);
        add(L"two", 2);
        files[Data::PassiveSkills_Row::kLayout.Path()] = passives.Write();
        Stats::Testing::GraphFile graph;
        graph.rootConnections = {PassiveStart};
        // These ids must match the PassiveNumber values added above. Each link is listed once,
        // from the nearer node outwards: 100 to 1, 1 to 2, and 2 ends the chain with an empty
        // list.
        graph.groups = {{0.0f, 0.0f, {{PassiveStart, 0, 0, {1}}, {1, 1, 0, {2}}, {2, 1, 1, {}}}}};
        files[Stats::Testing::kSamplePassiveSkillGraphPath] = Stats::Testing::WriteGraphFile(graph);
        return files;
    }
}

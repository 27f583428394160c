// Outdoor generation under fuzzed input, in two modes chosen by bit 0 of byte 0.
//
// Graph mode (bit 0 clear): the rest of the input is an outdoor graph file (UTF-16LE text) written as
// "Fuzz/f.tgr" into a pack that holds the sample terrain set. A graph that reads and is at most
// 48 x 48 tiles then runs one attempt of the area generator's outdoor entry (every outdoor stage,
// the fill, the map-view expansion, edge validation and the doodads); bits 1-2 of byte 0 choose the
// size increase (0, 10, 50 or 100 %), bits 3-7 the seed.
//
// Voronoi mode (bit 0 set): the rest of the input is an array of sites, eight bytes each, the
// little-endian bits of a float x and a float y, any value at all (NaN, infinities, far outside
// the unit square, duplicates); they go to the Voronoi diagram generator, and every output must
// name input sites.
//
// Only the documented failures are caught: Resource::Exception (the generation errors derive from
// it) and File::FileNotFound for a file the input names that is not there.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "one_attempt_generation.h"
#include "resource/manager.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/outdoor/voronoi_diagram.h"
#include "terrain/generation/resource_getters.h"

namespace
{
    constexpr std::uint32_t MaxGraphSide = 48;

    void GenerateGraph(FuzzGeneration::Environment& environment, std::uint8_t options, const std::uint8_t* data, std::size_t size)
    {
        Fixtures::WriteFile(*environment.reader, L"Fuzz/f.tgr", std::vector<std::uint8_t>(data, data + size));
        try
        {
            // Read first, so that a huge graph is never generated.
            const Terrain::Generation::OutdoorGraphHandle graph = Terrain::Generation::GetOutdoorGraph(L"Fuzz/f.tgr");
            if (graph->graph.width > MaxGraphSide || graph->graph.height > MaxGraphSide)
                return;
        }
        catch (const Resource::Exception&)
        {
            return;
        }
        catch (const File::FileNotFound&)
        {
            return;
        }
        FuzzGeneration::GenerateOnce(L"Fuzz/f.tgr", options >> 3, (options >> 1) & 3, false);
    }

    void GenerateDiagram(const std::uint8_t* data, std::size_t size)
    {
        const std::size_t count = size / 8;
        std::vector<float> x(count);
        std::vector<float> y(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::uint8_t* p = data + 8 * i;
            x[i] = std::bit_cast<float>(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24));
            y[i] = std::bit_cast<float>(static_cast<std::uint32_t>(p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::uint32_t>(p[7]) << 24));
        }
        Terrain::Generation::Outdoor::VoronoiDiagram diagram;
        if (!diagram.Generate(x.data(), y.data(), count))
            return;
        for (const auto& edge : diagram.GetEdges())
            if (edge.site1 < 0 || edge.site2 < 0 || static_cast<std::size_t>(edge.site1) >= count || static_cast<std::size_t>(edge.site2) >= count)
                std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzGeneration::Environment environment;
    if (size < 1)
        return 0;
    if ((data[0] & 1) != 0)
        GenerateDiagram(data + 1, size - 1);
    else
        GenerateGraph(environment, data[0], data + 1, size - 1);
    Resource::Manager::CollectGarbage(0);
    return 0;
}

/*
 * Sorts a dungeon's edges into batches that are connected together and draws the void lines.
 * AddEdgeToGroup files an edge, EdgeGroupOrder decides both which edges share a batch and which
 * batch comes first, and ShuffleEdgeGroups then mixes the edges inside their batches. The groups
 * hold plain pointers, so the edges must outlive them.
 */
#include "terrain/generation/dungeon/edge_groups.h"

#include <cstdlib>
#include <utility>

#include "utility/string_conversion.h"
#include "terrain/generation/doors.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "tile_map/edge_type.h"

namespace Terrain::Generation::Dungeon
{
    // Two keys that differ in no field are equivalent, which is what puts their edges into one map
    // entry.
    bool EdgeGroupOrder::operator()(const EdgeGroupKey& a, const EdgeGroupKey& b) const
    {
        if (a.impenetrable != b.impenetrable)
            return a.impenetrable;
        if (a.impenetrability != b.impenetrability)
            return a.impenetrability > b.impenetrability;
        if (a.heightStep != b.heightStep)
            return a.heightStep > b.heightStep;
        // Names in ascending order of their UTF-16 code units, as the server orders them.
        return Utility::CompareUtf16(a.edgeTypeName, b.edgeTypeName) < 0;
    }

    void AddEdgeToGroup(EdgeGroups& groups, DungeonEdge& edge)
    {
        if (edge.isVoid)
        {
            groups.voidEdges.push_back(&edge);
            return;
        }
        const bool door = IsDoorEdgeType(edge.edgeType.Get());
        EdgeGroupKey key{edge.isImpenetrable, edge.impenetrability, edge.edgeType ? edge.edgeType->heightStep : 0u,
                         edge.edgeType ? edge.edgeType->Path() : std::wstring()};
        (door ? groups.doorGroups : groups.otherGroups)[std::move(key)].push_back(&edge);
    }

    void ShuffleEdgeGroups(EdgeGroups& groups)
    {
        for (auto& [key, edges] : groups.otherGroups)
            ShuffleInPlace(edges);
        for (auto& [key, edges] : groups.doorGroups)
            ShuffleInPlace(edges);
    }

    // Walks the line as Bresenham's algorithm does, but a change of row also sets the corner cell,
    // so that successive cells share a side. From (0, 0) to (4, 2) it sets (0, 0), (1, 0), (1, 1),
    // (2, 1), (3, 1), (3, 2) and (4, 2).
    void SetVoidLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, RoomLayout& layout)
    {
        const bool steep = std::llabs(static_cast<long long>(y1) - y0) > std::llabs(static_cast<long long>(x1) - x0);
        if (steep)
        {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        // A steep line is walked with x and y exchanged, so they are exchanged back here.
        const auto set = [&](std::int32_t x, std::int32_t y) { layout.SetVoid(steep ? Utility::Point{y, x} : Utility::Point{x, y}); };
        const std::int64_t dx = std::llabs(static_cast<long long>(x1) - x0);
        const std::int64_t dy = std::llabs(static_cast<long long>(y1) - y0);
        const std::int32_t xstep = x0 < x1 ? 1 : -1;
        const std::int32_t ystep = y0 < y1 ? 1 : (y0 == y1 ? 0 : -1);
        std::int64_t err = -(dx / 2);
        while (x0 != x1)
        {
            set(x0, y0);
            err += dy;
            if (err > 0)
            {
                err -= dx;
                y0 += ystep;
                set(x0, y0);
            }
            x0 += xstep;
        }
        set(x1, y0);
    }
}

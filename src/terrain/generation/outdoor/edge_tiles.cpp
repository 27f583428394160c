/*
 * Turns laid cell paths into edge tiles on the map. PlacePath smooths a path unless its edge type
 * fixes or hashes the crossings, then has MakeEdgeTileKey build a key per entry from the sides
 * facing its neighbours, the crossing offsets and the corner grounds, and places a random tile
 * matching that key. Path order matters: a tile already placed supplies the offset for the next
 * entry, ahead of the smoothed one, so the two meet at the same point.
 */
#include "terrain/generation/outdoor/edge_tiles.h"

#include <algorithm>
#include <array>

#include "utility/random.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/edge_offsets.h"
#include "terrain/generation/fill_request.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/outdoor/road_path.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    void OrderTiledEndEdges(std::vector<EdgeStart>& edges)
    {
        const std::size_t n = edges.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            // A Fisher-Yates step: entry i swaps with one drawn from i to n - 1, so entries
            // already settled stay where they are.
            const std::size_t j = i + Utility::RandomBelow(static_cast<std::uint32_t>(n - i));
            if (j != i)
                std::swap(edges[i], edges[j]);
        }
        // The partition must be stable, or the shuffled order inside the two groups would depend
        // on the library's implementation.
        std::stable_partition(edges.begin(), edges.end(), [](const EdgeStart& e) { return e.first->split; });
    }

    std::int32_t FindSide(const TileGridView& view, Utility::Point a, Utility::Point b, std::int32_t s)
    {
        // A placed piece counts with its own size, which may differ from s; an empty or outside
        // cell counts as an s by s block.
        const auto sizeOf = [&](Utility::Point p) {
            if (p.x >= 0 && p.y >= 0 && static_cast<std::uint32_t>(p.x) < view.width && static_cast<std::uint32_t>(p.y) < view.height)
            {
                const TileMap::Cell& cell = view.map->GetCell(p.x + view.left, p.y + view.top);
                if (cell.piece != nullptr)
                    return cell.GetTileSize();
            }
            return Utility::Point{s, s};
        };
        const Utility::Point sa = sizeOf(a);
        const Utility::Point sb = sizeOf(b);
        // Side 1 faces higher x, 2 higher y, 0 lower y and 3 lower x. Each test compares one axis
        // only, so callers must pass blocks that really are neighbours.
        if (a.x + sa.x == b.x)
            return 1;
        if (a.y + sa.y == b.y)
            return 2;
        if (b.y + sb.y == a.y)
            return 0;
        if (b.x + sb.x == a.x)
            return 3;
        throw CriticalTerrainGenerationError() << L"Cannot find side: tiles are not adjacent " << a << L" & " << b;
    }

    std::vector<Utility::FloatPoint> SmoothOffsets(const std::vector<Utility::Point>& cellPath, std::int32_t s, bool loop)
    {
        std::vector<Utility::FloatPoint> points;
        // The middle of cell p + s / 2, scaled by 23: with s = 3 and p.x = 3 this is (3 + 1 + 0.5)
        // * 23 = 103.5.
        for (const Utility::Point& p : cellPath)
            points.push_back({(static_cast<float>(p.x + s / 2) + 0.5f) * 23.0f, (static_cast<float>(p.y + s / 2) + 0.5f) * 23.0f});
        const auto n = static_cast<std::int64_t>(points.size());
        std::vector<Utility::FloatPoint> result;
        if (n == 0)
            return result;
        // The window reaches past both ends of the path. A loop wraps round, so with n = 6 index
        // -4 reads point 2; an open path repeats its end point.
        const auto at = [&](std::int64_t i) {
            if (loop)
                return points[static_cast<std::size_t>(((i % n) + n) % n)];
            return points[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1))];
        };
        // One result per step between consecutive entries: an open path of 5 entries has 4, a loop
        // of 5 has 5, the last one leading back to entry 0.
        const std::int64_t count = loop ? n : n - 1;
        for (std::int64_t i = 0; i < count; ++i)
        {
            // The window's fifth and sixth points are path points i and i + 1.
            std::array<Utility::FloatPoint, 10> window;
            for (std::int64_t k = 0; k < 10; ++k)
                window[static_cast<std::size_t>(k)] = at(i - 4 + k);
            const Utility::FloatPoint fifth = window[4];
            const Utility::FloatPoint sixth = window[5];
            // Nine rounds of halving between neighbours shrink ten points to one, which is the
            // middle of the Bezier curve they control. Working in place is fine because window[k +
            // 1] still holds the previous round's value when window[k] is written.
            for (std::size_t j = 0; j < 10; ++j)
                for (std::size_t k = 0; k + j < 9; ++k)
                    window[k] = {window[k].x * 0.5f + window[k + 1].x * 0.5f, window[k].y * 0.5f + window[k + 1].y * 0.5f};
            // What remains is the distance from the middle of the straight step between the two
            // path points.
            result.push_back({window[0].x - (fifth.x + sixth.x) * 0.5f, window[0].y - (fifth.y + sixth.y) * 0.5f});
        }
        return result;
    }

    // Picks one of three crossings, depending on whether the displacement along the side passes a
    // sixth of the block either way. With s = 2 the limit is about 7.67 and the choices are 1, 3
    // and 5. Offsets run with the axis on sides 0 and 1 and against it on 2 and 3, so x = 10 gives
    // 5 on side 0 but 1 on side 2.
    std::int32_t SideOffset(std::int32_t side, Utility::FloatPoint d, std::int32_t s)
    {
        const float b = static_cast<float>(s) * 23.0f * 0.16666667f;
        const float v = side == 0 || side == 2 ? d.x : d.y;
        const std::int32_t low = s / 2;
        const std::int32_t middle = s / 2 + s;
        const std::int32_t high = s / 2 + 2 * s;
        if (side == 0 || side == 1)
            return v < -b ? low : (v > b ? high : middle);
        return v < -b ? high : (v > b ? low : middle);
    }

    void SetEdgeCorners(TileKey& key, std::int32_t side, const OutdoorEdge& edge, bool flag)
    {
        // Side i lies between corners i and i + 1, wrapping so that side 3 ends at corner 0.
        auto first = static_cast<std::size_t>(side);
        auto second = static_cast<std::size_t>((side + 1) & 3);
        if (edge.chirality != (flag ? 1 : 0))
            std::swap(first, second);
        const EdgeType& type = *edge.edgeType;
        key.groundTypes[first] = type.groundTypes[0];
        key.cornerBytes[first] = 0;
        key.groundTypes[second] = type.groundTypes[1];
        // Only the low eight bits of the step are kept.
        key.cornerBytes[second] = static_cast<std::uint8_t>(type.heightStep & 0xFFu);
    }

    TileKey MakeEdgeTileKey(const TileGridView& view, const PathInfo& path, std::size_t k, const std::vector<Utility::FloatPoint>& offsets)
    {
        // Indexed by entry and exit side, this names the corner that neither side touches: sides 0
        // and 1 cover corners 0, 1 and 2, which leaves 3.
        static constexpr std::int32_t MissingCorner[4][4] = {{4, 3, 4, 2}, {3, 4, 0, 4}, {4, 0, 4, 1}, {2, 4, 1, 4}};
        const OutdoorEdge& edge = *path.edge;
        const EdgeTypeHandle& type = edge.edgeType;
        const auto s = static_cast<std::int32_t>(type->edgeSize);
        const std::vector<Utility::Point>& cellPath = path.cellPath;
        const std::size_t n = cellPath.size();
        const std::size_t d = path.loop != 0 ? 0 : 1;
        const Utility::Point entry = cellPath[k];
        // Adding n before subtracting keeps the unsigned index from wrapping below zero at entry 0
        // of a loop.
        const Utility::Point previous = cellPath[(n + k - 1) % n];
        const Utility::Point next = cellPath[(k + 1) % n];
        const std::int32_t f = FindSide(view, entry, previous, s);
        const std::int32_t g = FindSide(view, entry, next, s);
        TileKey key;
        key.width = key.height = s;
        key.edgeTypes[static_cast<std::size_t>(g)] = type;
        key.edgeTypes[static_cast<std::size_t>(f)] = type;
        // Offsets count thirds of a cell, so 3 * s is the full side length; it stays as the value
        // of sides the edge does not cross.
        key.firstEdgeOffsets.fill(static_cast<std::uint32_t>(3 * s));
        key.secondEdgeOffsets.fill(static_cast<std::uint32_t>(3 * s));
        const auto heldByTile = [&](Utility::Point p) {
            return p.x >= 0 && p.y >= 0 && static_cast<std::uint32_t>(p.x) < view.width && static_cast<std::uint32_t>(p.y) < view.height &&
                   view.map->GetCell(p.x + view.left, p.y + view.top).piece != nullptr;
        };
        // The first rule that applies wins: centre, hash of position and side, the neighbour's
        // tile, then the smoothed path. The first two return before offsets is read, which is why
        // it may be empty for such types.
        const auto offsetFor = [&](std::int32_t side, Utility::Point neighbour, std::size_t smoothed) -> std::uint32_t {
            if (type->centreFlag)
                return static_cast<std::uint32_t>(3 * s / 2);
            if (type->optionalFlag1)
                return Utility::HashEdgePoint(static_cast<std::uint32_t>(entry.x), static_cast<std::uint32_t>(entry.y), static_cast<std::uint32_t>(side),
                                              static_cast<std::uint32_t>(s));
            if (heldByTile(neighbour))
                return ConnectToNeighbour(view, neighbour, entry, side, s);
            if (smoothed >= offsets.size())
                throw CriticalTerrainGenerationError() << L"Edge tilization failure: no smoothed offset";
            return static_cast<std::uint32_t>(SideOffset(side, offsets[smoothed], s));
        };
        // On an open path d is 1, so entry 3 uses step 2 (from entry 2) on the way in and step 3
        // (to entry 4) on the way out.
        key.firstEdgeOffsets[static_cast<std::size_t>(f)] = offsetFor(f, previous, k - d);
        key.firstEdgeOffsets[static_cast<std::size_t>(g)] = offsetFor(g, next, k - d + 1);
        if (f == g)
            throw CriticalTerrainGenerationError() << L"Edge tilization failure: side indices are equal!?";
        const bool flag = path.startIndex != 0;
        // Entry and exit take opposite flags so that each ground stays on its own side of the
        // line. With chirality 1 and flag true, going from side 0 to side 2 puts ground 0 on
        // corners 0 and 3 and ground 1 on corners 1 and 2.
        SetEdgeCorners(key, f, edge, flag);
        SetEdgeCorners(key, g, edge, !flag);
        // Opposite sides cover all four corners between them; a turn leaves one unset.
        if (((f - 2) & 3) != g)
        {
            const std::int32_t c = MissingCorner[f][g];
            // The table holds 4 only where g = f or g faces f, both ruled out above: a guard.
            if (c == 4)
                throw CriticalTerrainGenerationError() << L"Bad corner index for missing corner";
            // Both corners next to the missing one carry the same ground in a turn, so copying
            // either would do.
            const auto from = static_cast<std::size_t>((c + 1) & 3);
            key.groundTypes[static_cast<std::size_t>(c)] = key.groundTypes[from];
            key.cornerBytes[static_cast<std::size_t>(c)] = key.cornerBytes[from];
        }
        return key;
    }

    void PlacePath(TileGridView& view, const TileSet& tileSet, const GroundFillTiles* fillTiles, EdgeCellList& cells, const PathInfo& path)
    {
        const EdgeTypeHandle& type = path.edge->edgeType;
        const auto s = static_cast<std::int32_t>(type->edgeSize);
        const std::size_t n = path.cellPath.size();
        const bool loop = path.loop != 0;
        std::vector<Utility::FloatPoint> offsets;
        if (!type->centreFlag && !type->optionalFlag1)
            offsets = SmoothOffsets(path.cellPath, s, loop);
        // Stays -1 when the type is not in the fill list, and then no cells are recorded.
        std::int64_t fillIndex = -1;
        if (fillTiles != nullptr)
            for (std::size_t i = 0; i < fillTiles->fillEdges.size(); ++i)
                if (fillTiles->fillEdges[i].first == type)
                {
                    fillIndex = static_cast<std::int64_t>(i);
                    break;
                }
        const std::size_t d = loop ? 0 : 1;
        // Written as k + d < n because n - d would wrap for an empty open path. With n = 5 an open
        // path places entries 1 to 3.
        for (std::size_t k = d; k + d < n; ++k)
        {
            const TileKey key = MakeEdgeTileKey(view, path, k, offsets);
            const WeightedList<TileChoice>* list = tileSet.FindTiles(L"", key);
            if (list == nullptr || list->entries.empty())
                throw CriticalTerrainGenerationError() << L"Could not find matching edge tiles";
            const TileChoice& choice = list->PickRandom();
            std::int32_t rotation = choice.rotation;
            // Spawner tiles take a rotation from 0 to 3 only, so 6 becomes 2.
            if (IsSpawnerTile(choice.tile))
                rotation %= 4;
            const Utility::Point entry = path.cellPath[k];
            view.map->PlaceTile(entry.x + view.left, entry.y + view.top, choice.tile, rotation, 0);
            const bool inside = entry.x + view.left >= 0 && entry.y + view.top >= 0 && static_cast<std::uint32_t>(entry.x + view.left) < view.map->GetWidth() &&
                                static_cast<std::uint32_t>(entry.y + view.top) < view.map->GetHeight();
            // Reading the cell back confirms the placement; the bounds, those of the whole map,
            // are tested first so that GetCell is not asked for a cell outside it.
            if (!inside || view.map->GetCell(entry.x + view.left, entry.y + view.top).piece == nullptr)
                throw CriticalTerrainGenerationError() << L"Could not place tile!";
            // Recorded in view coordinates, without the left and top shift used for the map.
            if (fillIndex >= 0)
                cells.cells.push_back({entry.x, entry.y, static_cast<std::uint32_t>(fillIndex)});
        }
    }
}


#include "terrain/generation/outdoor/edge_tiles.h"

#include <algorithm>
#include <array>

#include "utility/random.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "terrain/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    void OrderTiledEndEdges(std::vector<EdgeStart>& edges)
    {
        const std::size_t n = edges.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t j = i + Utility::RandomBelow(static_cast<std::uint32_t>(n - i));
            if (j != i)
                std::swap(edges[i], edges[j]);
        }
        std::stable_partition(edges.begin(), edges.end(), [](const EdgeStart& e) { return e.first->split; });
    }

    std::int32_t FindSide(const TileGridView& view, Utility::Point a, Utility::Point b, std::int32_t s)
    {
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
        for (const Utility::Point& p : cellPath)
            points.push_back({(static_cast<float>(p.x + s / 2) + 0.5f) * 23.0f, (static_cast<float>(p.y + s / 2) + 0.5f) * 23.0f});
        const auto n = static_cast<std::int64_t>(points.size());
        std::vector<Utility::FloatPoint> result;
        if (n == 0)
            return result;
        const auto at = [&](std::int64_t i) {
            if (loop)
                return points[static_cast<std::size_t>(((i % n) + n) % n)];
            return points[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1))];
        };
        const std::int64_t count = loop ? n : n - 1;
        for (std::int64_t i = 0; i < count; ++i)
        {
            // The window's fifth and sixth points are path points i and i + 1.
            std::array<Utility::FloatPoint, 10> window;
            for (std::int64_t k = 0; k < 10; ++k)
                window[static_cast<std::size_t>(k)] = at(i - 4 + k);
            const Utility::FloatPoint fifth = window[4];
            const Utility::FloatPoint sixth = window[5];
            for (std::size_t j = 0; j < 10; ++j)
                for (std::size_t k = 0; k + j < 9; ++k)
                    window[k] = {window[k].x * 0.5f + window[k + 1].x * 0.5f, window[k].y * 0.5f + window[k + 1].y * 0.5f};
            result.push_back({window[0].x - (fifth.x + sixth.x) * 0.5f, window[0].y - (fifth.y + sixth.y) * 0.5f});
        }
        return result;
    }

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
}

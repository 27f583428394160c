/*
 * Gives ground types to the corners that tiles left open, working straight on the map behind the
 * view. Tile sides seed breadth-first floods, and a later fill goes by corner height and ends with
 * the default type. A corner that already has a ground type is passed over, so the first writer
 * wins, and the floods have to come before the fill, whose last sweep writes to whatever is still
 * open. View positions become map positions by adding left and top, and corner loops include width
 * and height because a row of n cells has n + 1 corners.
 */
#include "terrain/generation/outdoor/corner_ground_types.h"

#include <deque>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "terrain/generation/walkable_area.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        struct FloodItem
        {
            Point corner;
            std::int32_t d = 0;
        };

        // A missing ground type counts as compatible here, just like one with flags[3].
        bool OpenOrMixing(const GroundTypeHandle& g) { return !g || g->flags[3]; }
    }

    // The start corner only seeds the queue and is not written itself. Corners are tested when
    // they are taken out, not when they are queued, so one reached by two paths is queued twice
    // and skipped the second time.
    void FloodGroundType(TileGridView& view, Point start, const GroundTypeHandle& groundType, std::int32_t d)
    {
        if (!groundType || !groundType->flags[1])
            return;
        const auto w = static_cast<std::int32_t>(view.width);
        const auto h = static_cast<std::int32_t>(view.height);
        std::deque<FloodItem> queue;
        const auto step = [&](Point from, std::int32_t direction) {
            const Point n{from.x + Directions[direction].x, from.y + Directions[direction].y};
            if (n.x < 0 || n.y < 0 || n.x > w || n.y > h)
                return;
            if (EdgeInTheWay(n, view, from, direction))
                return;
            queue.push_back({n, direction});
        };
        step(start, d);
        // With flags[3] the flood also claims corners that are set but carry no ground type;
        // otherwise a set corner stops it.
        const bool relaxed = groundType->flags[3];
        while (!queue.empty())
        {
            const FloodItem item = queue.front();
            queue.pop_front();
            const TileMap::Corner& corner = view.map->GetCorner(item.corner.x + view.left, item.corner.y + view.top);
            if (corner.set && !(relaxed && !corner.groundType))
                continue;
            view.map->SetCornerGroundType(item.corner.x + view.left, item.corner.y + view.top, groundType, false);
            step(item.corner, item.d);
            // The two turns wrap modulo 4, so from 0 they give 1 and 3. The flood never turns
            // straight back.
            step(item.corner, (item.d + 1) & 3);
            step(item.corner, (item.d - 1) & 3);
        }
    }

    void FloodCornerGroundTypes(OutdoorGenerator& generator)
    {
        TileGridView& view = *generator.view;
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(view.width); ++x)
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(view.height); ++y)
            {
                // A tile covers several cells but is handled once, at its origin cell.
                const TileMap::Cell& cell = view.map->GetCell(x + view.left, y + view.top);
                if (cell.piece == nullptr || cell.originX - view.left != x || cell.originY - view.top != y)
                    continue;
                const Point size = cell.GetTileSize();
                // The bound is inclusive: a tile 2 cells wide at x = 3 has corners 3, 4 and 5.
                // Each side floods away from the tile.
                for (std::int32_t k = 0; k <= size.x; ++k)
                {
                    FloodGroundType(view, {x + k, y}, view.GetCornerGroundType(x + k, y), 0);
                    FloodGroundType(view, {x + k, y + size.y}, view.GetCornerGroundType(x + k, y + size.y), 2);
                }
                for (std::int32_t k = 0; k <= size.y; ++k)
                {
                    FloodGroundType(view, {x, y + k}, view.GetCornerGroundType(x, y + k), 3);
                    FloodGroundType(view, {x + size.x, y + k}, view.GetCornerGroundType(x + size.x, y + k), 1);
                }
            }
    }

    void ApplyGroundTypeAtHeight(OutdoorGenerator& generator, std::int32_t height, const GroundTypeHandle& groundType)
    {
        TileGridView& view = *generator.view;
        TileMap& map = *view.map;
        for (std::int32_t y = 0; y <= static_cast<std::int32_t>(view.height); ++y)
            for (std::int32_t x = 0; x <= static_cast<std::int32_t>(view.width); ++x)
            {
                const Point at{x + view.left, y + view.top};
                const TileMap::Corner& corner = map.GetCorner(at.x, at.y);
                if (corner.height != height || (corner.set && corner.groundType))
                    continue;
                // What gets here is unset or has no ground type. A set corner without one on a
                // strict map therefore throws, unless the new type is empty or has flags[3].
                if (((map.IsStrict() && corner.set) || corner.locked) && corner.groundType != groundType &&
                    !(OpenOrMixing(corner.groundType) && OpenOrMixing(groundType)))
                    throw TerrainGenerationFailure() << L"Mismatching ground types at " << at;
                map.SetCornerGroundType(at.x, at.y, groundType, true);
            }
    }

    void FillDefaultCornerGroundTypes(OutdoorGenerator& generator)
    {
        TileGridView& view = *generator.view;
        TileMap& map = *view.map;
        const OutdoorGraph& graph = *generator.graph;
        if (view.raised)
        {
            if (graph.topGroundType)
            {
                const std::int32_t highest = map.GetMaxCornerHeight();
                if (highest != 0)
                {
                    // Top goes before bottom, so if highest and lowest are the same height, the
                    // top type takes those corners.
                    ApplyGroundTypeAtHeight(generator, highest, graph.topGroundType);
                    if (graph.bottomGroundType)
                        ApplyGroundTypeAtHeight(generator, map.GetMinCornerHeight(), graph.bottomGroundType);
                }
            }
            else if (graph.bottomGroundType && map.GetMaxCornerHeight() > 0)
                ApplyGroundTypeAtHeight(generator, map.GetMinCornerHeight(), graph.bottomGroundType);
        }
        for (std::int32_t y = 0; y <= static_cast<std::int32_t>(view.height); ++y)
            for (std::int32_t x = 0; x <= static_cast<std::int32_t>(view.width); ++x)
            {
                const TileMap::Corner& corner = map.GetCorner(x + view.left, y + view.top);
                if (!corner.set || !corner.groundType)
                    map.SetCornerGroundType(x + view.left, y + view.top, graph.defaultGroundType, false);
            }
    }
}

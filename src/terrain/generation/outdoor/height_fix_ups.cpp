/*
 * Gives each tile a height that agrees with its neighbours at their shared corners. Run starts a
 * flood in FixRegion from every tile not yet settled: CollectCandidateHeights derives the height
 * from corners already fixed, ApplyTileHeight writes and marks it, and ForEachJoinedNeighbour
 * supplies the tiles to visit next. cornerFixed_ and tileFixed_ carry the progress between these
 * steps, and a corner's height is used as a source only once it is marked. If the view is raised,
 * Run then shifts everything so the lowest tile lies at 0, and FillCorners spreads heights to the
 * corners left over.
 */
#include "terrain/generation/outdoor/height_fix_ups.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        // A missing ground type counts as joining and must be tested first, before the flags are
        // read. Joining corners pass heights from tile to tile; the others matter only when a tile
        // has no joining corner to go by.
        bool IsJoining(const GroundTypeHandle& g) { return !g || g->flags[0]; }

        // Keeping values distinct lets FixRegion read two or more entries as a real disagreement.
        void AddOnce(std::vector<std::int32_t>& values, std::int32_t v)
        {
            if (std::find(values.begin(), values.end(), v) == values.end())
                values.push_back(v);
        }

        // Keeps the low 16 bits, so a value out of range wraps instead of being clamped: 40000
        // becomes -25536.
        std::int16_t ToHeight(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v))); }
    }

    // Corners outnumber cells by one in each direction: a 4 by 3 view has 20 corners in rows of
    // stride 5, and 12 cells.
    HeightFixUps::HeightFixUps(TileGridView& view)
        : stride_(static_cast<std::int32_t>(view.width) + 1),
          view_(&view),
          cornerFixed_((static_cast<std::size_t>(view.width) + 1) * (static_cast<std::size_t>(view.height) + 1), false),
          tileFixed_(static_cast<std::size_t>(view.width) * view.height, false)
    {
    }

    // Cells outside the view count as fixed, which keeps the flood inside it and also skips tiles
    // whose origin lies beyond its left or top edge.
    bool HeightFixUps::IsTileFixed(Point cell) const
    {
        if (cell.x < 0 || cell.y < 0 || cell.x >= static_cast<std::int32_t>(view_->width) || cell.y >= static_cast<std::int32_t>(view_->height))
            return true;
        return tileFixed_[static_cast<std::size_t>(cell.y) * view_->width + static_cast<std::size_t>(cell.x)];
    }

    // Halfway between the extremes, not the mean, with an odd difference rounding up: 2 and 5 give
    // 5 - 3 / 2 = 4. An empty list gives 0.
    std::int32_t HeightFixUps::MidHeight(const std::vector<std::int32_t>& heights)
    {
        if (heights.empty())
            return 0;
        const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
        return *high - (*high - *low) / 2;
    }

    void HeightFixUps::Run()
    {
        TileGridView& view = *view_;
        TileMap& map = *view.map;
        const auto w = static_cast<std::int32_t>(view.width);
        const auto h = static_cast<std::int32_t>(view.height);
        const auto cellAt = [&](std::int32_t x, std::int32_t y) -> const TileMap::Cell& { return map.GetCell(x + view.left, y + view.top); };
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w;)
            {
                const TileMap::Cell& cell = cellAt(x, y);
                if (cell.piece == nullptr)
                {
                    ++x;
                    continue;
                }
                // A tile is handled through its origin cell, in view coordinates, whichever of its
                // cells the scan meets first. Later rows meet the same tile again and find it
                // fixed.
                const Point origin{cell.originX - view.left, cell.originY - view.top};
                if (!IsTileFixed(origin))
                    FixRegion(origin);
                x += cell.GetTileSize().x;
            }
        // With no nonzero height there is nothing to shift or to spread.
        if (!view.raised)
            return;
        // Only cells with a piece take part, so the level of an empty cell cannot set the base.
        lowest_ = std::numeric_limits<std::int32_t>::max();
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                if (cellAt(x, y).piece != nullptr)
                    lowest_ = std::min(lowest_, cellAt(x, y).heightLevel);
        // Corners run to w and h inclusive, one more than the cells. All of them shift, fixed or
        // not: with a lowest level of -3, a corner at 2 becomes 5. The unsigned subtraction avoids
        // signed overflow.
        for (std::int32_t y = 0; y <= h; ++y)
            for (std::int32_t x = 0; x <= w; ++x)
            {
                const std::int16_t value = ToHeight(static_cast<std::int32_t>(static_cast<std::uint32_t>(map.GetCorner(x + view.left, y + view.top).height) -
                                                                              static_cast<std::uint32_t>(lowest_)));
                map.SetCornerHeight(x + view.left, y + view.top, value);
                if (value != 0)
                    view.raised = true;
            }
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w;)
            {
                const TileMap::Cell& cell = cellAt(x, y);
                // Acting at the origin cell alone lowers a tile of several cells once instead of
                // once per cell.
                if (cell.piece != nullptr && cell.originX - view.left == x && cell.originY - view.top == y)
                {
                    const auto level = static_cast<std::int32_t>(static_cast<std::uint32_t>(cell.heightLevel) - static_cast<std::uint32_t>(lowest_));
                    map.SetTileHeight(x + view.left, y + view.top, level);
                    if (level != 0)
                        view.raised = true;
                }
                x += cell.GetTileSize().x;
            }
        // Has to come last, since it derives new heights from corners that must already be
        // shifted.
        FillCorners();
    }

    // Floods breadth first from a start that must not be fixed yet. Tiles are marked when
    // processed, not when queued, so one tile may wait in the queue several times.
    void HeightFixUps::FixRegion(Point start)
    {
        std::deque<Point> queue{start};
        while (!queue.empty())
        {
            const Point cell = queue.front();
            queue.pop_front();
            const std::vector<std::int32_t> candidates = CollectCandidateHeights(cell);
            // Two candidates mean that corners already settled ask for different heights, which no
            // single tile height can meet. The message gives map coordinates.
            if (candidates.size() >= 2)
                throw CriticalTerrainGenerationError() << L"Mismatched heights found during height fix-ups at "
                                                       << Point{cell.x + view_->left, cell.y + view_->top};
            // Without a settled corner to follow, as at the first tile of a fresh region, the
            // height is 0; the later shift in Run makes this starting level harmless to the
            // result's base.
            ApplyTileHeight(cell, candidates.empty() ? 0 : candidates.front());
            ForEachJoinedNeighbour(cell, [&](Point origin) {
                if (!IsTileFixed(origin))
                    queue.push_back(origin);
            });
            // Drops repeats settled in the meantime, so the next pass again begins with an unfixed
            // cell or the loop ends.
            while (!queue.empty() && IsTileFixed(queue.front()))
                queue.pop_front();
        }
    }

    // Lists the distinct heights that would make the tile meet its fixed corners. More than one
    // can come back only from joining corners, as the fallback below reduces its finds to a single
    // value.
    std::vector<std::int32_t> HeightFixUps::CollectCandidateHeights(Point c) const
    {
        const TileGridView& view = *view_;
        const TileMap& map = *view.map;
        const TileMap::Cell& cell = map.GetCell(c.x + view.left, c.y + view.top);
        const auto cornerHeight = [&](std::int32_t x, std::int32_t y) { return static_cast<std::int32_t>(map.GetCorner(x + view.left, y + view.top).height); };
        std::vector<std::int32_t> result;
        if (cell.piece == nullptr)
        {
            // An empty cell has no tile to ask, so the ground comes from the view and the corner
            // heights are taken as they are.
            for (const Point k : {Point{0, 0}, Point{0, 1}, Point{1, 0}, Point{1, 1}})
            {
                const Point corner{c.x + k.x, c.y + k.y};
                if (IsCornerFixed(corner) && IsJoining(view.GetCornerGroundType(corner.x, corner.y)))
                    AddOnce(result, cornerHeight(corner.x, corner.y));
            }
            return result;
        }
        const Point size = cell.GetTileSize();
        // Counted in corners, not cells: a 2 by 1 tile has 3 by 2 of them.
        const Point extent{size.x + 1, size.y + 1};
        const TileData& tile = *cell.tile;
        const auto candidate = [&](Point k, bool joiningOnly) {
            if (joiningOnly && !IsJoining(tile.GetRotatedCornerGroundType(cell.rotation, k, extent)))
                return;
            const Point corner{c.x + k.x, c.y + k.y};
            // The tile's own rise at this corner is taken off: a fixed corner at 7 where the tile
            // stands 2 above its base calls for a tile height of 5.
            if (IsCornerFixed(corner))
                AddOnce(result, static_cast<std::int32_t>(static_cast<std::uint32_t>(cornerHeight(corner.x, corner.y)) -
                                                          static_cast<std::uint32_t>(tile.GetRotatedCornerHeight(cell.rotation, k, extent))));
        };
        // Two rows with their end corners, then the side columns without them, visit each border
        // corner once; corners inside the tile are not consulted.
        for (std::int32_t i = 0; i <= size.x; ++i)
        {
            candidate({i, 0}, true);
            candidate({i, size.y}, true);
        }
        for (std::int32_t j = 1; j < size.y; ++j)
        {
            candidate({0, j}, true);
            candidate({size.x, j}, true);
        }
        if (!result.empty())
            return result;
        // No joining corner was fixed, so the four outer corners serve whatever their ground.
        // Disagreement is accepted here and the lowest wins: 4 and 6 give 4, where joining corners
        // would have led to the error in FixRegion.
        for (const Point k : {Point{0, 0}, Point{size.x, 0}, Point{0, size.y}, Point{size.x, size.y}})
            candidate(k, false);
        if (result.size() > 1)
            result = {*std::min_element(result.begin(), result.end())};
        return result;
    }

    void HeightFixUps::ApplyTileHeight(Point c, std::int32_t height)
    {
        TileGridView& view = *view_;
        if (height != 0)
            view.raised = true;
        // The height goes in before the corners are marked, because a marked corner is read by
        // later tiles as settled.
        view.map->SetTileHeight(c.x + view.left, c.y + view.top, height);
        const Point size = view.map->GetCell(c.x + view.left, c.y + view.top).GetTileSize();
        for (std::int32_t j = 0; j <= size.y; ++j)
            for (std::int32_t i = 0; i <= size.x; ++i)
            {
                const Point corner{c.x + i, c.y + j};
                // A tile may reach past the right or bottom edge of the view; the part outside has
                // no mark to set. The origin itself must lie inside, so no lower bound is tested.
                if (corner.x <= static_cast<std::int32_t>(view.width) && corner.y <= static_cast<std::int32_t>(view.height))
                    cornerFixed_[static_cast<std::size_t>(corner.y * stride_ + corner.x)] = true;
            }
        for (std::int32_t j = 0; j < size.y; ++j)
            for (std::int32_t i = 0; i < size.x; ++i)
            {
                const Point cell{c.x + i, c.y + j};
                if (cell.x < static_cast<std::int32_t>(view.width) && cell.y < static_cast<std::int32_t>(view.height))
                    tileFixed_[static_cast<std::size_t>(cell.y) * view.width + static_cast<std::size_t>(cell.x)] = true;
            }
    }

    // Gathers the neighbours first and calls back afterwards. Keying by origin reports a large
    // neighbour once even if it touches several cells, and the sorted order makes the flood
    // independent of the order in which the sides are scanned.
    void HeightFixUps::ForEachJoinedNeighbour(Point c, const std::function<void(Point)>& callback) const
    {
        const TileGridView& view = *view_;
        const TileMap& map = *view.map;
        const auto w = static_cast<std::int32_t>(view.width);
        const auto h = static_cast<std::int32_t>(view.height);
        // Keyed by x * 65536 + y as a signed 32-bit value: by x, then y.
        std::map<std::int32_t, Point> gathered;
        const auto gather = [&](std::int32_t x, std::int32_t y) {
            const TileMap::Cell& n = map.GetCell(x + view.left, y + view.top);
            const Point origin{n.originX - view.left, n.originY - view.top};
            const auto key = static_cast<std::int32_t>(static_cast<std::uint32_t>(origin.x) * 65536u + static_cast<std::uint32_t>(origin.y));
            gathered.emplace(key, origin);
        };
        const TileMap::Cell& cell = map.GetCell(c.x + view.left, c.y + view.top);
        // An empty cell joins its neighbours on all four sides, whatever the ground at its
        // corners.
        if (cell.piece == nullptr)
        {
            if (c.x > 0)
                gather(c.x - 1, c.y);
            if (c.y > 0)
                gather(c.x, c.y - 1);
            if (c.x + 1 < w)
                gather(c.x + 1, c.y);
            if (c.y + 1 < h)
                gather(c.x, c.y + 1);
        }
        else
        {
            const Point size = cell.GetTileSize();
            const Point extent{size.x + 1, size.y + 1};
            // One cell's length of border joins when either of its two end corners does. A side 2
            // cells long is tested as corners 0 and 1, then 1 and 2, so part of a side can join
            // while the rest does not.
            const auto joining = [&](Point a, Point b) {
                return IsJoining(cell.tile->GetRotatedCornerGroundType(cell.rotation, a, extent)) ||
                       IsJoining(cell.tile->GetRotatedCornerGroundType(cell.rotation, b, extent));
            };
            if (c.x > 0)
                for (std::int32_t k = 0; k < size.y; ++k)
                    if (joining({0, k}, {0, k + 1}))
                        gather(c.x - 1, c.y + k);
            if (c.x + size.x < w)
                for (std::int32_t k = 0; k < size.y; ++k)
                    if (joining({size.x, k}, {size.x, k + 1}))
                        gather(c.x + size.x, c.y + k);
            if (c.y + size.y < h)
                for (std::int32_t k = 0; k < size.x; ++k)
                    if (joining({k, size.y}, {k + 1, size.y}))
                        gather(c.x + k, c.y + size.y);
            if (c.y > 0)
                for (std::int32_t k = 0; k < size.x; ++k)
                    if (joining({k, 0}, {k + 1, 0}))
                        gather(c.x + k, c.y - 1);
        }
        for (const auto& [key, origin] : gathered)
            callback(origin);
    }

    // Grows outwards from the fixed corners, one ring per pass, giving each new corner the mid
    // height of its fixed direct neighbours.
    void HeightFixUps::FillCorners()
    {
        TileGridView& view = *view_;
        TileMap& map = *view.map;
        const auto w = static_cast<std::int32_t>(view.width);
        const auto h = static_cast<std::int32_t>(view.height);
        for (;;)
        {
            // Marks wait until the pass ends; setting them at once would let a corner draw on one
            // filled moments earlier and make the result depend on scan order. Beside a fixed
            // corner at 4, two open corners in a row fill in the first and second pass.
            std::vector<std::size_t> filled;
            for (std::size_t j = 0; j < cornerFixed_.size(); ++j)
            {
                if (cornerFixed_[j])
                    continue;
                const auto x = static_cast<std::int32_t>(j % static_cast<std::size_t>(stride_));
                const auto y = static_cast<std::int32_t>(j / static_cast<std::size_t>(stride_));
                std::vector<std::int32_t> heights;
                const auto take = [&](std::int32_t nx, std::int32_t ny) {
                    if (IsCornerFixed({nx, ny}))
                        heights.push_back(map.GetCorner(nx + view.left, ny + view.top).height);
                };
                if (x > 0)
                    take(x - 1, y);
                if (y > 0)
                    take(x, y - 1);
                if (x < w)
                    take(x + 1, y);
                if (y < h)
                    take(x, y + 1);
                // Nothing settled is next to this corner yet, so a later pass takes it.
                if (heights.empty())
                    continue;
                const std::int16_t value = ToHeight(MidHeight(heights));
                map.SetCornerHeight(x + view.left, y + view.top, value);
                if (value != 0)
                    view.raised = true;
                filled.push_back(j);
            }
            // A pass that fills nothing ends the loop, either because all corners are done or
            // because there was no fixed corner to start from.
            if (filled.empty())
                return;
            for (const std::size_t j : filled)
                cornerFixed_[j] = true;
        }
    }
}

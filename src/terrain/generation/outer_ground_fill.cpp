/*
 * Covers the cells of a view that hold no tile yet with one filler tile. FillOuterGround picks the
 * filler and hands it to an OuterFill, which works in one of two ways: a flat pass at height 0, or
 * a pass with heights. The second spreads in waves from placed tiles into the empty cells, each
 * wave taking its heights from the one before, and then smooths the fillers in a bounded number of
 * passes. Positions are relative to the view throughout; left and top are added just where the map
 * itself is touched.
 */
#include "terrain/generation/outer_ground_fill.h"

#include <algorithm>
#include <vector>

#include "terrain/generation/ground_fill_tiles.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        // A height decided for one cell, in view coordinates. Decisions are collected in lists of
        // these and written later, so that cells of one round don't influence each other.
        struct HeightRecord
        {
            std::int32_t x;
            std::int32_t y;
            std::int32_t height;
        };

        // Takes map coordinates of cells. A column equal to the map's width is outside here,
        // whereas CheckFillerCorners accepts it for corners.
        bool InMap(const TileMap& map, std::int32_t x, std::int32_t y)
        {
            return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < map.GetWidth() && static_cast<std::uint32_t>(y) < map.GetHeight();
        }

        // Keeps references to the view and to the outer ground handle, so both must outlive it;
        // FillOuterGround uses it within a single call.
        class OuterFill
        {
        public:
            OuterFill(TileGridView& view, const GroundTypeHandle& outer, TileDataHandle filler, std::int32_t rotation)
                : view_(view), outer_(outer), filler_(std::move(filler)), rotation_(rotation)
            {
            }

            // The bounds are inclusive because a tile has one more corner than cells along each
            // side: a 1 x 1 filler at (2, 3) tests (2, 3), (3, 3), (2, 4) and (3, 4). Corners not
            // yet set agree with any ground.
            void CheckFillerCorners(std::int32_t x, std::int32_t y) const
            {
                for (std::int32_t i = 0; i <= filler_->height; ++i)
                    for (std::int32_t j = 0; j <= filler_->width; ++j)
                    {
                        const std::int32_t cx = x + j + view_.left;
                        const std::int32_t cy = y + i + view_.top;
                        // The test is > and not >=, since a map 10 cells wide has corner columns 0
                        // to 10. Corners beyond that are skipped, as a filler may reach over the
                        // map's border.
                        if (cx < 0 || cy < 0 || static_cast<std::uint32_t>(cx) > view_.map->GetWidth() ||
                            static_cast<std::uint32_t>(cy) > view_.map->GetHeight())
                            continue;
                        const TileMap::Corner& corner = view_.map->GetCorner(cx, cy);
                        if (corner.set && corner.groundType.Get() != outer_.Get())
                            throw CriticalTerrainGenerationError() << L"Ground-type mismatch filling black at " << Utility::Point{x + j, y + i};
                    }
            }

            void FillFlat()
            {
                const auto w = static_cast<std::int32_t>(view_.width);
                const auto h = static_cast<std::int32_t>(view_.height);
                const std::int32_t tw = filler_->width;
                const std::int32_t th = filler_->height;
                // A filler without extent would make the remainders below divide by zero.
                if (tw < 1 || th < 1)
                    return;
                // Rows and columns that no whole filler fits into are left out: with a height of 7
                // and a filler 2 high, only rows 0 to 5 are visited.
                for (std::int32_t i = 0; i < h - h % th; ++i)
                    for (std::int32_t j = 0; j < w - w % tw; ++j)
                    {
                        if (IsPlaced(j, i))
                            continue;
                        CheckFillerCorners(j, i);
                        view_.map->PlaceTile(j + view_.left, i + view_.top, filler_, 0, 0);
                    }
            }

            // A row holding a placed tile of height 4 followed by three empty cells takes three
            // waves: the cell beside the tile gets 4 first, then the next one reads it from that
            // filler, and so on.
            void FillWithHeights()
            {
                std::vector<Utility::Point> fillers;
                std::vector<Utility::Point> pending;
                std::vector<HeightRecord> ready;
                for (std::int32_t y = 0; y < static_cast<std::int32_t>(view_.height); ++y)
                    for (std::int32_t x = 0; x < static_cast<std::int32_t>(view_.width); ++x)
                    {
                        const TileMap::Cell* cell = MapCell(x, y);
                        if (cell == nullptr)
                            continue;
                        if (cell->piece != nullptr)
                        {
                            // Fillers that were on the map before this call are smoothed together
                            // with the new ones.
                            if (cell->tile.Get() == filler_.Get())
                                fillers.push_back({x, y});
                            continue;
                        }
                        Classify({x, y}, pending, ready);
                    }

                // Cells in pending had no placed neighbour when last asked. Stamping the ready
                // wave first is what can give them one.
                while (!pending.empty())
                {
                    Stamp(ready, fillers);
                    std::vector<Utility::Point> next;
                    for (const Utility::Point p : pending)
                        Classify(p, next, ready);
                    // A round that gives no pending cell a height can't be followed by a better
                    // one, so the loop would not end. A view with no placed tile at all stops here
                    // in the first round.
                    if (next.size() == pending.size())
                        throw CriticalTerrainGenerationError() << L"Could not fix heights in dungeon";
                    pending = std::move(next);
                }
                // The loop ends as soon as pending is empty, with the last wave still waiting in
                // ready.
                Stamp(ready, fillers);

                for (int pass = 0; pass < 15; ++pass)
                {
                    // Heights are gathered for the whole pass and written afterwards, so each
                    // filler sees the levels of the previous pass whatever its place in the list.
                    std::vector<HeightRecord> changes;
                    bool settled = true;
                    for (const Utility::Point p : fillers)
                    {
                        const std::optional<std::int32_t> r = NeighbourHeight(view_, p.x, p.y);
                        const std::int32_t level = view_.map->GetCell(p.x + view_.left, p.y + view_.top).heightLevel;
                        if (!r || *r == level)
                            continue;
                        changes.push_back({p.x, p.y, *r});
                        // A pass whose changes are all single steps is still applied but is the
                        // last. Going from 0 to 3 asks for another pass, up to the limit of 15.
                        // The subtraction is done in 64 bits so that distant levels can't
                        // overflow.
                        if (*r - static_cast<std::int64_t>(level) > 1 || static_cast<std::int64_t>(level) - *r > 1)
                            settled = false;
                    }
                    for (const HeightRecord& change : changes)
                    {
                        const TileMap::Cell& cell = view_.map->GetCell(change.x + view_.left, change.y + view_.top);
                        // A tile's height is set through its origin cell alone; changes computed
                        // for the other cells of a larger tile are dropped.
                        if (cell.originX != change.x + view_.left || cell.originY != change.y + view_.top)
                            continue;
                        if (change.height != 0)
                            view_.raised = true;
                        view_.map->SetTileHeight(change.x + view_.left, change.y + view_.top, change.height);
                    }
                    if (changes.empty() || settled)
                        break;
                }
            }

        private:
            const TileMap::Cell* MapCell(std::int32_t x, std::int32_t y) const
            {
                return InMap(*view_.map, x + view_.left, y + view_.top) ? &view_.map->GetCell(x + view_.left, y + view_.top) : nullptr;
            }

            // A cell outside the map counts as placed, so that FillFlat leaves it alone where the
            // view extends past the map.
            bool IsPlaced(std::int32_t x, std::int32_t y) const
            {
                const TileMap::Cell* cell = MapCell(x, y);
                return cell == nullptr || cell->piece != nullptr;
            }

            void Classify(Utility::Point p, std::vector<Utility::Point>& pending, std::vector<HeightRecord>& ready) const
            {
                if (const std::optional<std::int32_t> r = NeighbourHeight(view_, p.x, p.y))
                    ready.push_back({p.x, p.y, *r});
                else
                    pending.push_back(p);
            }

            // Places a wave and empties the list for the next one. The corner test comes before
            // the placement, so a mismatch throws with that filler not yet on the map.
            void Stamp(std::vector<HeightRecord>& ready, std::vector<Utility::Point>& fillers)
            {
                for (const HeightRecord& record : ready)
                {
                    CheckFillerCorners(record.x, record.y);
                    view_.PlaceTile(record.height, record.x, record.y, filler_, rotation_);
                    view_.map->SetTileHeight(record.x + view_.left, record.y + view_.top, record.height);
                    fillers.push_back({record.x, record.y});
                }
                ready.clear();
            }

            TileGridView& view_;
            const GroundTypeHandle& outer_;
            TileDataHandle filler_;
            std::int32_t rotation_;
        };
    }

    std::optional<std::int32_t> NeighbourHeight(const TileGridView& view, std::int32_t x, std::int32_t y)
    {
        const Utility::Point around[4] = {{x - 1, y}, {x, y - 1}, {x + 1, y}, {x, y + 1}};
        std::optional<std::int32_t> low;
        std::optional<std::int32_t> high;
        for (const Utility::Point p : around)
        {
            // Neighbours beyond the view are ignored even when the map has tiles there.
            if (p.x < 0 || p.y < 0 || static_cast<std::uint32_t>(p.x) >= view.width || static_cast<std::uint32_t>(p.y) >= view.height ||
                !InMap(*view.map, p.x + view.left, p.y + view.top))
                continue;
            const TileMap::Cell& cell = view.map->GetCell(p.x + view.left, p.y + view.top);
            if (cell.piece == nullptr)
                continue;
            low = low ? std::min(*low, cell.heightLevel) : cell.heightLevel;
            high = high ? std::max(*high, cell.heightLevel) : cell.heightLevel;
        }
        if (!low)
            return std::nullopt;
        // Low and high are set together, so one test covers both. The sum is taken in 64 bits, and
        // the division drops the fraction towards zero: 2 and 5 give 3, -3 and 0 give -1.
        return static_cast<std::int32_t>((static_cast<std::int64_t>(*low) + *high) / 2);
    }

    std::int32_t MidpointCornerHeight(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
    {
        const std::int32_t high = std::max({a, b, c, d});
        const std::int32_t low = std::min({a, b, c, d});
        // Subtracting half the spread from the top rounds upwards: 2 and 5 give 5 - 1 = 4, where
        // NeighbourHeight would give 3.
        return high - (high - low) / 2;
    }

    std::int32_t MidpointCornerHeight(const TileGridView& view, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
    {
        // Corners are read without a range test, so the whole box, including its far corners at x
        // + w and y + h, must lie on the map's corner grid.
        const auto height = [&](std::int32_t cx, std::int32_t cy) -> std::int32_t {
            return view.map->GetCorner(cx + view.left, cy + view.top).height;
        };
        return MidpointCornerHeight(height(x, y), height(x + w, y), height(x, y + h), height(x + w, y + h));
    }

    void FillOuterGround(const GroundTypeHandle& outerGround, TileGridView& view, const std::wstring& fillTilesName, bool raised)
    {
        const GroundFillTilesHandle fills = GetGroundFillTiles(fillTilesName);
        const FillEntry& first = fills->GetFirstTile(outerGround);
        const std::int32_t rotation = first.orientation == 8 ? 0 : first.orientation;
        OuterFill fill(view, outerGround, GetTileData(first.fileName), rotation);
        // The handle is tested before its flags are read. An unset outer ground, or one with flag
        // 0, is filled flat even in a raised area.
        if (raised && outerGround && !outerGround->flags[0])
            fill.FillWithHeights();
        else
            fill.FillFlat();
    }
}

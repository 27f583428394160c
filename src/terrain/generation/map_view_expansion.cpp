/*
 * Fills the map around a view so that what lies on the view's rim runs on to the map's borders.
 * ExpandMapView first carries corner heights and ground types outward, then lays tiles above,
 * below, left and right of the view. Each margin pass walks along the rim, finds the outermost
 * occupied cell, and asks EdgeTypeAtSide whether an edge crosses there: if so, a matching tile
 * from the tile set is repeated across the margin, else the ground's first fill tile. The passes
 * change one shared map, so their order counts.
 */
#include "terrain/generation/map_view_expansion.h"

#include <algorithm>
#include <array>
#include <optional>

#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/strict_flag.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_key.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        bool IsWildcardEdge(const EdgeTypeHandle& edge) { return edge && edge->name == L"WildcardEdge"; }

        GroundTypeHandle GroundForKey(const TileMap& map, std::int32_t x, std::int32_t y)
        {
            // A ground type with flags[3] set is treated as none: tile keys get a null ground type
            // and fills come from the default list.
            const GroundTypeHandle& ground = map.GetCorner(x, y).groundType;
            return ground && !ground->flags[3] ? ground : GroundTypeHandle{};
        }

        class Expansion
        {
        public:
            Expansion(const TileGridView& view, const TileSet& tileSet, const GroundFillTiles& fills)
                : map_(*view.map), view_(view), tileSet_(tileSet), fills_(fills),
                  mapWidth_(static_cast<std::int32_t>(map_.GetWidth())), mapHeight_(static_cast<std::int32_t>(map_.GetHeight()))
            {
            }

            // Spreads the heights and ground types at the view's rim to the map's borders. Columns
            // within the view's span go first; the row pass then covers the full map height, so
            // the areas diagonal to the view take values that the columns have just spread. There
            // is one more corner than cells each way, hence the inclusive bounds.
            void CarryCorners()
            {
                const std::int32_t left = view_.left, right = view_.right, top = view_.top, bottom = view_.bottom;
                for (std::int32_t x = std::max(left, 0); x <= std::min(right, mapWidth_); ++x)
                {
                    // The walk goes past the view over corners that are already set, so these keep
                    // their values and the copy starts after the last of them.
                    std::int32_t r = std::clamp(bottom, 0, mapHeight_);
                    while (r + 1 <= mapHeight_ && map_.GetCorner(x, r + 1).set)
                        ++r;
                    Copy(x, r, x, r + 1, x, mapHeight_, true);
                    r = std::clamp(top, 0, mapHeight_);
                    while (r - 1 >= 0 && map_.GetCorner(x, r - 1).set)
                        --r;
                    map_.SetCornerBlocked(x, r, true);
                    Copy(x, r, x, 0, x, r - 1, false);
                    // Blocks the set corners that the walk passed over as well. With top 5 and
                    // only corner 4 set above it, r ends at 4: rows 0 to 3 get its values and rows
                    // 0 to 4 are blocked. The bound mapHeight_ + 1 keeps y on the map when the
                    // view starts below it.
                    for (std::int32_t y = 0; y < std::min(top, mapHeight_ + 1); ++y)
                        map_.SetCornerBlocked(x, y, true);
                }
                for (std::int32_t y = 0; y <= mapHeight_; ++y)
                {
                    std::int32_t c = std::clamp(left, 0, mapWidth_);
                    while (c - 1 >= 0 && map_.GetCorner(c - 1, y).set)
                        --c;
                    map_.SetCornerBlocked(c, y, true);
                    Copy(c, y, 0, y, c - 1, y, false);
                    for (std::int32_t x = 0; x < std::min(left, mapWidth_ + 1); ++x)
                        map_.SetCornerBlocked(x, y, true);

                    c = std::clamp(right, 0, mapWidth_);
                    while (c + 1 <= mapWidth_ && map_.GetCorner(c + 1, y).set)
                        ++c;
                    map_.SetCornerBlocked(c, y, true);
                    for (std::int32_t x = std::max(right + 1, 0); x <= mapWidth_; ++x)
                        map_.SetCornerBlocked(x, y, true);
                    Copy(c, y, c + 1, y, mapWidth_, y, false);
                }
            }

            // Fills the cells above the view, one strip of columns at a time. The loop has no
            // increment of its own: x moves on by the width of the edge or fill tile, or by 1
            // where the ground types differ.
            void TopMargin()
            {
                const std::int32_t top = view_.top;
                for (std::int32_t x = StartColumn(top); x < view_.right && x < mapWidth_;)
                {
                    std::int32_t t = top;
                    // Pieces may reach above the view, so the strip ends at the top of the
                    // unbroken run: with top 5 and only rows 4 and 3 occupied above it, t is 3 and
                    // the strip starts at rows 0 to 2.
                    if (Occupied(x, top - 1))
                    {
                        t = top - 1;
                        while (Occupied(x, t - 1))
                            --t;
                    }
                    const std::int32_t step = Border(x, t, 0, x - OriginOf(x, t).x, [&](std::int32_t s, const TileChoice& choice, std::int32_t level) {
                        for (std::int32_t row = 0; row < t; row += s)
                            Place(x, row, choice.tile, choice.rotation, level);
                    });
                    if (step > 0)
                    {
                        x += step;
                        continue;
                    }
                    x += Fill(x, t, x + 1, t, true, [&](const TileDataHandle& tile, std::int32_t rotation, std::int32_t level) {
                        if ((x - view_.left) + tile->width > mapWidth_)
                            return;
                        for (std::int32_t row = 0; row < t; row += std::max(1, tile->height))
                            Place(x, row, tile, rotation, level);
                    });
                }
            }

            // The counterpart of TopMargin below the view. It lays pieces outward from the view,
            // and only while a whole one still fits in the map.
            void BottomMargin()
            {
                const std::int32_t last = view_.bottom - 1;
                for (std::int32_t x = StartColumn(last); x < view_.right && x < mapWidth_;)
                {
                    std::int32_t t = last;
                    while (Occupied(x, t + 1))
                        ++t;
                    // The margin begins at corner row t + 1, the lower corners of cell row t, so
                    // the cell to continue is passed separately. In TopMargin cell and corners
                    // share one row number, and no override is needed.
                    const std::int32_t step = Border(x, t + 1, 2, x - OriginOf(x, t).x, [&](std::int32_t s, const TileChoice& choice, std::int32_t level) {
                        for (std::int32_t row = t + 1; row + s <= mapHeight_; row += s)
                            Place(x, row, choice.tile, choice.rotation, level);
                    }, Utility::Point{x, t});
                    if (step > 0)
                    {
                        x += step;
                        continue;
                    }
                    x += Fill(x, t + 1, x + 1, t + 1, false, [&](const TileDataHandle& tile, std::int32_t, std::int32_t level) {
                        if ((x - view_.left) + tile->width > mapWidth_)
                            return;
                        for (std::int32_t row = t + 1; row + tile->height <= mapHeight_; row += std::max(1, tile->height))
                            Place(x, row, tile, 0, level);
                    });
                }
            }

            // Covers every row of the map, not just the view's, and so also fills beside the
            // strips that TopMargin and BottomMargin laid. This is why it must run after them.
            void LeftMargin()
            {
                const std::int32_t left = view_.left;
                for (std::int32_t y = 0; y < mapHeight_;)
                {
                    std::int32_t c = left;
                    if (Occupied(left - 1, y))
                    {
                        c = left - 1;
                        while (Occupied(c - 1, y))
                            --c;
                    }
                    const std::int32_t step = BorderSide(c, y, 3, y - OriginOf(c, y).y, {c, y}, [&](std::int32_t s, const TileChoice& choice, std::int32_t level) {
                        for (std::int32_t column = 0; column < c; column += s)
                            Place(column, y, choice.tile, choice.rotation, level);
                    });
                    if (step > 0)
                    {
                        y += step;
                        continue;
                    }
                    y += FillSide(c, y, [&](const TileDataHandle& tile, std::int32_t level) {
                        if (y + tile->height > mapHeight_)
                            return;
                        for (std::int32_t column = 0; column < c; column += std::max(1, tile->width))
                            Place(column, y, tile, 0, level);
                    });
                }
            }

            void RightMargin()
            {
                for (std::int32_t y = 0; y < mapHeight_;)
                {
                    std::int32_t c = std::max(view_.right, 0);
                    while (c < mapWidth_ && Occupied(c, y))
                        ++c;
                    // c is the first free column and also the corner column at the right of the
                    // cell before it, so the cell to continue is c - 1. If that cell is empty or
                    // outside the map, EdgeTypeAtSide finds nothing and the fill case is tried.
                    const Utility::Point cell{c - 1, y};
                    const std::int32_t step = BorderSide(c, y, 1, y - OriginOf(cell.x, y).y, cell, [&](std::int32_t s, const TileChoice& choice, std::int32_t level) {
                        for (std::int32_t column = c; column < mapWidth_; column += s)
                            Place(column, y, choice.tile, choice.rotation, level);
                    });
                    if (step > 0)
                    {
                        y += step;
                        continue;
                    }
                    y += FillSide(c, y, [&](const TileDataHandle& tile, std::int32_t level) {
                        if (y + tile->height > mapHeight_)
                            return;
                        for (std::int32_t column = c; column + tile->width <= mapWidth_; column += std::max(1, tile->width))
                            Place(column, y, tile, 0, level);
                    });
                }
            }

        private:
            bool InMap(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < mapWidth_ && y < mapHeight_; }
            // Cells outside the map count as empty, which ends the walks at the map's borders.
            bool Occupied(std::int32_t x, std::int32_t y) const { return InMap(x, y) && map_.GetCell(x, y).piece != nullptr; }
            Utility::Point OriginOf(std::int32_t x, std::int32_t y) const
            {
                // An empty cell is its own origin, which gives the margins a position of 0.
                if (!Occupied(x, y))
                    return {x, y};
                const TileMap::Cell& cell = map_.GetCell(x, y);
                return {cell.originX, cell.originY};
            }

            // The corner (fromX, fromY)'s height and ground type go to every corner of the run.
            void Copy(std::int32_t sx, std::int32_t sy, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, bool setBits)
            {
                const TileMap::Corner& source = map_.GetCorner(sx, sy);
                const std::int16_t height = source.height;
                const GroundTypeHandle ground = source.groundType;
                if (setBits)
                    map_.SetCornerBlocked(sx, sy, true);
                for (std::int32_t y = y0; y <= y1; ++y)
                    for (std::int32_t x = x0; x <= x1; ++x)
                    {
                        if (setBits)
                            map_.SetCornerBlocked(x, y, true);
                        map_.SetCornerHeight(x, y, height);
                        map_.SetCornerGroundType(x, y, ground, false);
                    }
            }

            std::int32_t StartColumn(std::int32_t row) const
            {
                // Starting at the left end of a piece that sticks out of the view gives the cells
                // above or below that part a strip too. A view that begins left of the map yields
                // 0.
                std::int32_t x = view_.left;
                while (Occupied(x - 1, row))
                    --x;
                return std::max(x, 0);
            }

            void Place(std::int32_t x, std::int32_t y, const TileDataHandle& tile, std::int32_t rotation, std::int32_t level)
            {
                if (!tile)
                    return;
                // Spawner tiles take only the rotations 0 to 3, so 6 becomes 2.
                map_.PlaceTile(x, y, tile, IsSpawnerTile(tile) ? rotation % 4 : rotation, level);
            }

            // The key that continues edge type e across a side: crossing on sides a (the continued
            // side, offset o) and its opposite, ground types and heights of the corners p and q
            // (before and after the edge along the side).
            TileKey BorderKey(const EdgeTypeHandle& e, std::int32_t side, std::uint32_t o, Utility::Point p, Utility::Point q, std::int32_t& level) const
            {
                const auto s = static_cast<std::int32_t>(e->edgeSize);
                // Offsets count thirds of a cell and run from 0 to 3s - 1, which leaves 3s free to
                // mean no crossing.
                const auto none = static_cast<std::uint32_t>(3 * s);
                TileKey key;
                key.width = key.height = s;
                const auto a = static_cast<std::size_t>(side);
                const auto b = static_cast<std::size_t>((side + 2) & 3);
                key.edgeTypes[a] = e;
                key.edgeTypes[b] = e;
                key.firstEdgeOffsets = {none, none, none, none};
                key.secondEdgeOffsets = {none, none, none, none};
                key.firstEdgeOffsets[a] = o;
                // Opposite sides are measured in opposite directions, so the same crossing is
                // mirrored: with s = 2 and o = 1 the far side gets 6 - 1 - 1 = 4. o must stay
                // below 3s, which Crossing ensures, or the unsigned subtraction would wrap.
                key.firstEdgeOffsets[b] = none - o - 1;
                const GroundTypeHandle gp = GroundForKey(map_, p.x, p.y);
                const GroundTypeHandle gq = GroundForKey(map_, q.x, q.y);
                const auto hp = static_cast<std::int8_t>(map_.GetCorner(p.x, p.y).height & 0xFF);
                const auto hq = static_cast<std::int8_t>(map_.GetCorner(q.x, q.y).height & 0xFF);
                // Keys hold heights relative to the lower corner, whose height goes out as level:
                // heights 3 and 5 give level 3 and corner bytes 0 and 2. The same key thus fits at
                // other base heights.
                const std::int32_t m = std::min<std::int32_t>(hp, hq);
                level = m;
                // p lies before the edge: top-left and bottom-left for a vertical crossing, top-left
                // and top-right for a horizontal one.
                const bool vertical = side == 0 || side == 2;
                // The array order is top-left, top-right, bottom-right, bottom-left.
                const std::array<bool, 4> atP = vertical ? std::array<bool, 4>{true, false, false, true} : std::array<bool, 4>{true, true, false, false};
                for (std::size_t i = 0; i < 4; ++i)
                {
                    key.groundTypes[i] = atP[i] ? gp : gq;
                    key.cornerBytes[i] = static_cast<std::uint8_t>((atP[i] ? hp : hq) - m);
                }
                return key;
            }

            // Continues an edge crossing the top or bottom of cell C at column x; the step along the
            // margin, or 0 when no edge crosses there.
            template <typename PlaceAll>
            std::int32_t Border(std::int32_t x, std::int32_t cornerRow, std::int32_t side, std::int32_t position, PlaceAll&& placeAll,
                                std::optional<Utility::Point> cellOverride = std::nullopt)
            {
                const Utility::Point cell = cellOverride ? *cellOverride : Utility::Point{x, cornerRow};
                bool second = false;
                const EdgeTypeHandle e = EdgeTypeAtSide(map_, cell, side, position, &second);
                if (!e || IsWildcardEdge(e))
                    return 0;
                const auto s = static_cast<std::int32_t>(e->edgeSize);
                // Crossing reads the cell's tile without a test; having found an edge above proves
                // that there is one.
                const std::uint32_t o = Crossing(cell, side, position, s, second);
                std::int32_t level = 0;
                const TileKey key = BorderKey(e, side, o, {x, cornerRow}, {x + s, cornerRow}, level);
                // One random draw serves the whole strip: the tile is picked here and placeAll
                // repeats it. s must be above 0, as the placing loops advance by it.
                placeAll(s, Pick(key), level);
                return s;
            }

            // Does the work of Border for the left and right margins: the corners run down a
            // column, from y to y + s, and the caller names the cell because on the right it is
            // not in the corner column.
            template <typename PlaceAll>
            std::int32_t BorderSide(std::int32_t column, std::int32_t y, std::int32_t side, std::int32_t position, Utility::Point cell, PlaceAll&& placeAll)
            {
                bool second = false;
                const EdgeTypeHandle e = EdgeTypeAtSide(map_, cell, side, position, &second);
                if (!e || IsWildcardEdge(e))
                    return 0;
                const auto s = static_cast<std::int32_t>(e->edgeSize);
                const std::uint32_t o = Crossing(cell, side, position, s, second);
                std::int32_t level = 0;
                const TileKey key = BorderKey(e, side, o, {column, y}, {column, y + s}, level);
                placeAll(s, Pick(key), level);
                return s;
            }

            // The crossing's offset in thirds as measured along the continued tile's side, from the
            // start of the s cells that the new piece continues.
            std::uint32_t Crossing(Utility::Point cell, std::int32_t side, std::int32_t position, std::int32_t s, bool second) const
            {
                const TileMap::Cell& c = map_.GetCell(cell.x, cell.y);
                const TileKey key(c.tile->key, c.rotation);
                const std::int32_t length = (side & 1) == 0 ? key.width : key.height;
                // Sides 2 and 3 are measured from their far end. With length 4, position 1 and s =
                // 1, along is 2 on side 2, so offset 7 gives 7 - 6 = 1; on side 0 along is 1, and
                // offset 4 gives the same.
                const std::int32_t along = side >= 2 ? length - position - s : position;
                const std::uint32_t offset = second ? key.secondEdgeOffsets[static_cast<std::size_t>(side)] : key.firstEdgeOffsets[static_cast<std::size_t>(side)];
                // Signed arithmetic lets a crossing before the stretch show as negative; the clamp
                // then holds the result in 0 to 3s - 1, the range that BorderKey relies on.
                const std::int64_t o = static_cast<std::int64_t>(offset) - 3ll * along;
                return o < 0 ? 0u : static_cast<std::uint32_t>(std::min<std::int64_t>(o, 3ll * s - 1));
            }

            const TileChoice& Pick(const TileKey& key) const
            {
                const WeightedList<TileChoice>* list = tileSet_.FindTiles(L"", key);
                // A key without tiles ends the whole expansion, and nothing here takes back the
                // pieces laid before the throw.
                if (list == nullptr || list->entries.empty())
                    throw CriticalTerrainGenerationError() << L"Could not find edge tile to expand map view";
                return list->PickRandom();
            }

            // The fill case across a horizontal margin: corners p and q must carry the same ground
            // type. Returns the step: the fill tile's width, or 1.
            template <typename PlaceAll>
            std::int32_t Fill(std::int32_t x, std::int32_t row, std::int32_t qx, std::int32_t qrow, bool useOrientation, PlaceAll&& placeAll)
            {
                const GroundTypeHandle gp = GroundForKey(map_, x, row);
                const GroundTypeHandle gq = GroundForKey(map_, qx, qrow);
                // Two null handles count as equal and lead to the default fill. Where the types
                // differ, the margin moves on by one cell and lays nothing.
                if (gp.Get() != gq.Get())
                    return 1;
                const FillEntry& first = fills_.GetFirstTile(gp);
                if (first.fileName.empty())
                    return 1;
                const TileDataHandle tile = GetTileData(first.fileName);
                // Orientation 8 stands for any and becomes 0. TopMargin alone asks for the entry's
                // orientation; the other margins lay fill tiles with rotation 0.
                const std::int32_t rotation = useOrientation && first.orientation != 8 ? first.orientation : 0;
                placeAll(tile, rotation, map_.GetCorner(x, row).height);
                return std::max(1, tile->width);
            }

            // The fill case across a vertical margin: corners (c, y) and (c, y + 1). Returns the
            // step: the fill tile's height, or 1.
            template <typename PlaceAll>
            std::int32_t FillSide(std::int32_t c, std::int32_t y, PlaceAll&& placeAll)
            {
                const GroundTypeHandle gp = GroundForKey(map_, c, y);
                const GroundTypeHandle gq = GroundForKey(map_, c, y + 1);
                if (gp.Get() != gq.Get())
                    return 1;
                const FillEntry& first = fills_.GetFirstTile(gp);
                if (first.fileName.empty())
                    return 1;
                const TileDataHandle tile = GetTileData(first.fileName);
                placeAll(tile, map_.GetCorner(c, y).height);
                return std::max(1, tile->height);
            }

            // Members are initialised in the order of declaration, so map_ must stay above the
            // width and height that are read from it.
            TileMap& map_;
            const TileGridView& view_;
            const TileSet& tileSet_;
            const GroundFillTiles& fills_;
            std::int32_t mapWidth_;
            std::int32_t mapHeight_;
        };
    }

    // Finds the edge type that crosses one side of the piece at p, within a stretch that begins
    // position cells from the piece's left or top. The result is empty outside the map, on an
    // empty cell, and where the crossing lies elsewhere on the side, so callers need not test the
    // cell first. secondOffset, when given, tells whether the key's second offset was the one that
    // matched.
    EdgeTypeHandle EdgeTypeAtSide(const TileMap& map, Utility::Point p, std::int32_t side, std::int32_t position, bool* secondOffset)
    {
        if (secondOffset != nullptr)
            *secondOffset = false;
        if (p.x < 0 || p.y < 0 || static_cast<std::uint32_t>(p.x) >= map.GetWidth() || static_cast<std::uint32_t>(p.y) >= map.GetHeight())
            return {};
        const TileMap::Cell& cell = map.GetCell(p.x, p.y);
        if (cell.piece == nullptr || !cell.tile)
            return {};
        // Building the key with the cell's rotation makes its sides those of the tile as it lies
        // on the map.
        const TileKey key(cell.tile->key, cell.rotation);
        const auto s = static_cast<std::size_t>(side & 3);
        const EdgeTypeHandle& e = key.edgeTypes[s];
        if (!e)
            return {};
        const std::int64_t length = (side & 1) == 0 ? key.width : key.height;
        std::int64_t at = position;
        // These sides are measured against the direction of position: length 4, position 0 and
        // size 1 give 3.
        if (side >= 2)
            at = length - position - static_cast<std::int64_t>(e->edgeSize);
        const auto within = [&](std::uint32_t offset, const EdgeTypeHandle& type) {
            // Three offsets fall in each cell: 6, 7 and 8 all give cell 2. The stretch is half
            // open, so an at of 2 with a size of 1 accepts cell 2 alone.
            const std::int64_t b = offset / 3;
            return type && at <= b && b < at + static_cast<std::int64_t>(type->edgeSize);
        };
        if (!e->isVirtual)
            return within(key.firstEdgeOffsets[s], e) ? e : EdgeTypeHandle{};
        // A virtual edge type holds two inner ones, the first at the first offset and the second
        // at the second. If both fall in the stretch, the first wins.
        if (within(key.firstEdgeOffsets[s], e->innerEdgeTypes[0]))
            return e->innerEdgeTypes[0];
        if (within(key.secondEdgeOffsets[s], e->innerEdgeTypes[1]))
        {
            if (secondOffset != nullptr)
                *secondOffset = true;
            return e->innerEdgeTypes[1];
        }
        return {};
    }

    void ExpandMapView(const TerrainSettings& settings, const TileGridView& view, const TileSet& tileSet)
    {
        // Without a fill file the map stays as it is, corners included.
        if (settings.FillTiles.empty())
            return;
        const GroundFillTilesHandle fills = GetGroundFillTiles(settings.FillTiles);
        Expansion expansion(view, tileSet, *fills);
        // Corners go first, since the margins read heights and ground types from them to build
        // keys and choose fills.
        expansion.CarryCorners();
        WithStrictFlag(*view.map, false, [&] {
            expansion.TopMargin();
            expansion.BottomMargin();
            expansion.LeftMargin();
            expansion.RightMargin();
        });
    }
}

/*
 * Turns a finished layout of rooms into tiles on the tile map. Each placed room's recorded tiles
 * are turned and moved into place, then stamped at once, queued as plain cells for the ground
 * fill, or, on the room's border, merged by position with the neighbouring rooms' tiles. Run
 * drives the steps in a fixed order, as later ones read the tiles and corners left by earlier
 * ones. The context carries the map view, the tile set and the fill queues; the overlap and door
 * tables last for one run. Tiles that cannot be matched end it with a
 * CriticalTerrainGenerationError.
 */
#include "terrain/generation/dungeon/room_tiliser.h"

#include <algorithm>

#include "utility/random.h"
#include "terrain/generation/edge_offsets.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/room.h"
#include "terrain/generation/strict_flag.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Dungeon
{
    namespace
    {
        // Unit steps across the sides of a tile, in side order: 0 top, 1 right, 2 bottom, 3 left.
        // With this order (i + 2) & 3 is the side that faces side i from the neighbouring tile.
        constexpr Utility::Point Step[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        // The sides a room answers for are bits: 0x02 bottom, 0x04 top, 0x08 left, 0x10 right.
        // Corner i lies between sides i - 1 and i, so its mask joins those two: corner 0, the
        // top-left, is 0x08 | 0x04 = 0x0c.
        constexpr std::uint8_t CornerMask[4] = {0x0c, 0x14, 0x12, 0x0a};
        // The same bits one at a time, in side order. AddOverlapTile sets them and
        // ResolveOverlapTiles mirrors them as plain numbers, so a change here has to be made there
        // too.
        constexpr std::uint8_t SideMask[4] = {0x04, 0x10, 0x02, 0x08};

        // A null list and an empty one both mean that no tile fits. PickRandom is called only on
        // lists that passed this test, so it has an entry to choose from.
        bool HasNoList(const WeightedList<TileChoice>* list) { return list == nullptr || list->entries.empty(); }

        bool AllCornersEqual(const TileKey& key)
        {
            // Compares what the handles refer to, so four corners without a ground type count as
            // equal too.
            for (std::size_t i = 1; i < 4; ++i)
                if (key.groundTypes[i].Get() != key.groundTypes[0].Get())
                    return false;
            return true;
        }

        bool HasSideEdges(const TileKey& key)
        {
            for (const EdgeTypeHandle& e : key.edgeTypes)
                if (e)
                    return true;
            return false;
        }

        // A key that the fill can cover: no edges, one ground type, and raised corners only on
        // proper ground.
        bool IsPlainEntryKey(const TileKey& key)
        {
            if (HasSideEdges(key) || !AllCornersEqual(key))
                return false;
            // An offset rules the key out only where the ground is missing, empty or flagged. On
            // proper ground the key stays plain, and the offsets are lost when QueueFill sets the
            // corners to one level.
            for (std::size_t i = 0; i < 4; ++i)
                if (key.cornerBytes[i] != 0 && (!key.groundTypes[i] || IsEmptyOrFlagged(key.groundTypes[i])))
                    return false;
            return true;
        }

        // Corner bytes are signed 8-bit offsets from the tile's level. The bytes {0, 0xff, 2, 0}
        // read as 0, -1, 2, 0 and give -1; without the cast 0xff would count as 255.
        std::int32_t SmallestOffset(const TileKey& key)
        {
            std::int32_t m = static_cast<std::int8_t>(key.cornerBytes[0]);
            for (std::size_t i = 1; i < 4; ++i)
                m = std::min<std::int32_t>(m, static_cast<std::int8_t>(key.cornerBytes[i]));
            return m;
        }

        // With m = -1 the bytes {0, 0xff, 2, 0} become {1, 0, 3, 1}. The caller has to add m to
        // the level as well, 5 becoming 4, or the corners' absolute heights would shift.
        void SubtractOffset(TileKey& key, std::int32_t m)
        {
            for (std::uint8_t& b : key.cornerBytes)
                b = static_cast<std::uint8_t>(static_cast<std::int8_t>(b) - m);
        }

        // Heights from files add as the server's 32-bit values do, wrapping.
        std::int32_t AddHeights(std::int32_t a, std::int32_t b)
        {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
        }

        // A room's size and origin in tiles are units from its file and the layout times
        // unitSize - overlap. Beyond this reach they lie off any tile map (at most 4096 tiles a
        // side); refusing them keeps every sum the tiliser makes of a few of them within 32 bits.
        constexpr std::int64_t MaxTileReach = std::int64_t{1} << 28;

        // Throws unless the room's origin, size and run of exits, counted in tiles, lie within
        // MaxTileReach. It has to run before the 32-bit products with d in ExitCells, TileRoom and
        // FillMissingCornerGroundTypes.
        void CheckTileReach(const RoomInstance& instance, std::int32_t unitSize, std::int32_t overlap)
        {
            const auto near = [](std::int64_t v) { return v >= -MaxTileReach && v <= MaxTileReach; };
            const std::int64_t step = std::int64_t{unitSize} - overlap;
            // The factors are bounded before anything is multiplied: a step of at most 2^28 times
            // a 32-bit unit count is at most 2^59, which 64 bits hold.
            bool fits = near(unitSize) && near(overlap) && near(step) && instance.exits.size() <= static_cast<std::size_t>(MaxTileReach);
            if (fits)
            {
                std::vector<std::int64_t> extents{step * instance.x, step * instance.y, step * instance.width, step * instance.height,
                                                  step * static_cast<std::int64_t>(instance.exits.size())};
                // A placed room is tiled by the size in its own file, so that size is checked
                // beside the instance's width and height.
                if (instance.room)
                {
                    extents.push_back(overlap + step * instance.room->roomSizeX);
                    extents.push_back(overlap + step * instance.room->roomSizeY);
                }
                fits = std::all_of(extents.begin(), extents.end(), near);
            }
            if (fits)
                return;
            CriticalTerrainGenerationError error;
            if (instance.room)
                error << L"Room " << instance.room->Path() << L" of " << instance.room->roomSizeX << L" x " << instance.room->roomSizeY;
            else
                error << L"Block of " << instance.width << L" x " << instance.height;
            error << L" units at " << Utility::Point{instance.x, instance.y} << L" lies beyond any tile map, in units of " << unitSize
                  << L" tiles overlapping by " << overlap;
            throw error;
        }
    }

    RoomTiliserContext::RoomTiliserContext(const TerrainSettings& settings, const TileSet& tiles, TileGridView& tileView, GroundTypeHandle defaultGround,
                                           GroundTypeHandle bottomGround, GroundTypeHandle topGround)
        : roomUnitSize(static_cast<std::int32_t>(settings.RoomUnitSize)),
          roomOverlap(static_cast<std::int32_t>(settings.RoomOverlap)),
          outerGroundTypeName(settings.OuterGroundType),
          tileSet(tiles),
          view(tileView),
          defaultGroundType(std::move(defaultGround)),
          bottomGroundType(std::move(bottomGround)),
          topGroundType(std::move(topGround))
    {
        // Both settings are optional. Without a combiner, CombineTileKeys throws as soon as two
        // rooms bring an edge to the same side; without an outer edge type, Run skips
        // BuildOuterEdge.
        if (!settings.EdgeCombination.empty())
            edgeTypeCombiner = GetEdgeTypeCombiner(settings.EdgeCombination);
        if (!settings.OuterEdgeType.empty())
            outerEdgeType = GetEdgeType(settings.OuterEdgeType);
    }

    // doorGroupOfCell has one entry per view cell, row by row: 0 for no door group, otherwise n
    // for doorGroups[n - 1].
    RoomTiliser::RoomTiliser(RoomTiliserContext& context, RoomLayout& layout)
        : unitSize(layout.unitSize),
          overlap(layout.overlap),
          doorGroupOfCell(static_cast<std::size_t>(context.view.width) * context.view.height, 0),
          context_(context),
          layout_(layout)
    {
    }

    // Tiles the whole layout, then fills the ground between. Rooms whose tiles are plain only
    // leave queued cells behind, so much of the floor appears in the last loop. With no fill list,
    // or when the layout's connection failed, the queued cells are left unfilled.
    void RoomTiliser::Run(RoomTiliserContext& context, RoomLayout& layout, const std::wstring& fillTilesName)
    {
        // edgeFillList points into the list that this handle holds, so the handle has to live
        // while edges are recorded. Without a fill name the pointer is cleared and RecordEdgeCells
        // does nothing.
        GroundFillTilesHandle fills;
        if (!fillTilesName.empty())
        {
            fills = GetGroundFillTiles(fillTilesName);
            context.edgeFillList = &fills->fillEdges;
        }
        else
            context.edgeFillList = nullptr;
        {
            // The block ends the tiliser's life, and with it the overlap and door tables, before
            // the fill. What the fill needs has by then been put in the context.
            RoomTiliser tiliser(context, layout);
            layout.ForEachRoomInstance([&](const RoomInstance& instance) {
                if (instance.room)
                    tiliser.TileRoom(instance);
            });
            // PlaceDoors reads the tile already lying in a passage and skips a group that has
            // none, so the overlaps must be stamped first. The outer edge follows, as its strips
            // go only where the rooms left the region free.
            tiliser.ResolveOverlapTiles();
            tiliser.PlaceDoors();
            if (context.outerEdgeType)
                tiliser.BuildOuterEdge();
            tiliser.FillMissingCornerGroundTypes();
        }
        // Every room was tiled, so its origin is within reach.
        const std::int64_t d = std::int64_t{layout.unitSize} - layout.overlap;
        // Stamped before the fill, because the loop below takes the corner's ground type for a
        // queued cell that has none of its own.
        layout.ForEachRoomInstance([&](const RoomInstance& instance) {
            if (instance.room && !instance.room->innerCornerGroundTypes.empty())
                StampRoomCornerGroundTypes(context.view, *instance.room, {static_cast<std::int32_t>(d * instance.x), static_cast<std::int32_t>(d * instance.y)},
                                           instance.orientation);
        });

        if (!fills || layout.connectionFailed)
            return;
        FillRequest request(context.view, context.tileSet, fills);
        bool accessible = false;
        // The lambda holds accessible by reference. It is false during the edge fill and is set
        // from the queued record before each FillCellAtHeight, so an extra room takes the flag of
        // the cell that caused it.
        request.roomCallbacks.push_back([&](const RoomHandle& room, Utility::Point cell, std::int32_t rotation, std::int32_t level) {
            layout.AddExtraRoom(room, cell, level, rotation, accessible);
            if (!room->innerCornerGroundTypes.empty())
                StampRoomCornerGroundTypes(context.view, *room, cell, rotation);
        });
        // The edge fill goes first. A cell where it leaves a piece is passed over by the loop
        // below.
        context.edgeCells.FillAlongEdges(request);
        // Orders the cells by column, then by row: (2,5), (1,9), (2,3) become (1,9), (2,3), (2,5).
        // The sort is stable, so of two records for one cell the one queued first is tried first.
        std::stable_sort(context.fillCells.begin(), context.fillCells.end(),
                         [](const FillCellRecord& a, const FillCellRecord& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
        WithStrictFlag(*context.view.map, false, [&] {
            for (const FillCellRecord& cell : context.fillCells)
            {
                accessible = cell.accessible;
                // Queued cells are view cells. BuildOuterEdge queues them without looking at the
                // map's bounds, so cells off the map are dropped here, with the sum made in 64
                // bits.
                const std::int64_t mx = static_cast<std::int64_t>(cell.x) + context.view.left;
                const std::int64_t my = static_cast<std::int64_t>(cell.y) + context.view.top;
                if (mx < 0 || my < 0 || mx >= context.view.map->GetWidth() || my >= context.view.map->GetHeight())
                    continue;
                // A cell may have been covered since it was queued, by a stamped tile, a door, the
                // edge fill or a wider piece from an earlier turn of this loop.
                if (context.view.map->GetCell(static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my)).piece != nullptr)
                    continue;
                // A record without a ground type borrows that of the cell's top-left corner if the
                // corner is set; otherwise the fill is given an empty handle.
                GroundTypeHandle ground = cell.groundType;
                if (!ground && context.view.map->GetCorner(static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my)).set)
                    ground = context.view.GetCornerGroundType(cell.x, cell.y);
                request.FillCellAtHeight(cell.x, cell.y, ground, cell.heightLevel);
            }
        });
    }

    // Gives, in view cells, the three border cells in the middle of each exit that has an edge
    // type. With unitSize 9 and overlap 1 (d = 8), the top exit of a 1 x 1 room covers x 3 to 5 in
    // row 0 and its bottom exit x 5 down to 3 in row 8. Row 8 is also row 0 of the room below, so
    // both rooms name the same cells.
    std::set<std::pair<std::int32_t, std::int32_t>> RoomTiliser::ExitCells(const RoomInstance& instance) const
    {
        std::set<std::pair<std::int32_t, std::int32_t>> cells;
        // Without an overlap the rooms share no border tiles, and TileRoom sends none to
        // AddOverlapTile.
        if (overlap == 0)
            return cells;
        CheckTileReach(instance, unitSize, overlap);
        const std::int32_t d = unitSize - overlap;
        const std::int32_t u = unitSize;
        const std::int32_t w = instance.width;
        const std::int32_t h = instance.height;
        const Utility::Point origin{d * instance.x, d * instance.y};
        // The exit number picks the side: the first w are the top, the next h the right, the next
        // w the bottom and the rest the left.
        for (std::int32_t e = 0; e < static_cast<std::int32_t>(instance.exits.size()); ++e)
        {
            if (!instance.exits[static_cast<std::size_t>(e)].edgeType)
                continue;
            for (std::int32_t j = 0; j < 3; ++j)
            {
                Utility::Point p;
                if (e < w)
                    p = {u / 2 + j + e * d - 1, 0};
                else if (e - w < h)
                    p = {overlap + w * d - 1, u / 2 + j + (e - w) * d - 1};
                else if (e - w - h < w)
                {
                    // Exits run clockwise, so along the bottom they count from right to left and
                    // the position is measured back from the far end. The left side does the same
                    // from bottom to top.
                    const std::int32_t k = e - w - h;
                    p = {overlap + w * d - k * d - u / 2 - j, overlap + h * d - 1};
                }
                else
                {
                    const std::int32_t k = e - 2 * w - h;
                    p = {0, overlap + h * d - k * d - u / 2 - j};
                }
                cells.insert({p.x + origin.x, p.y + origin.y});
            }
        }
        return cells;
    }

    // Takes a position in view cells and adds the view's origin itself for the height call, which
    // works in map cells. The outer edge passes false for writeHeights and so leaves the heights
    // alone.
    void RoomTiliser::Stamp(Utility::Point position, const TileChoice& choice, std::int32_t level, bool writeHeights)
    {
        TileGridView& view = context_.view;
        view.PlaceTile(level, position.x, position.y, choice.tile, choice.rotation);
        if (writeHeights)
            view.map->SetTileHeight(position.x + view.left, position.y + view.top, level);
    }

    // Reads the room's tile records, turns each one by the instance's orientation and sends it one
    // of three ways: plain ground to QueueFill, featureless border tiles to AddOverlapTile when
    // rooms overlap, and the rest straight to the map. Border tiles are thus not final until
    // ResolveOverlapTiles has run.
    void RoomTiliser::TileRoom(const RoomInstance& instance)
    {
        if (instance.orientation == 8)
            throw CriticalTerrainGenerationError() << L"RoomTiliser detected bad RoomInstance: No orientation was set";
        const Room& room = *instance.room;
        TileGridView& view = context_.view;
        CheckTileReach(instance, unitSize, overlap);
        const std::int32_t d = unitSize - overlap;
        // Neighbouring units share their overlap, so n units span overlap + n * d tiles: 2 units
        // of 9 with overlap 1 make 1 + 2 * 8 = 17, not 18.
        const std::int32_t roomW = overlap + d * static_cast<std::int32_t>(room.roomSizeX);
        const std::int32_t roomH = overlap + d * static_cast<std::int32_t>(room.roomSizeY);
        const std::int32_t ownW = room.Width();
        const std::set<std::pair<std::int32_t, std::int32_t>> exitCells = ExitCells(instance);
        // Bit 0 marks a quarter turn, which swaps the room's width and height. The loops below
        // still walk the unturned room; only the border tests use the turned size.
        const std::int32_t o = instance.orientation & 7;
        const std::int32_t turnedW = (o & 1) != 0 ? roomH : roomW;
        const std::int32_t turnedH = (o & 1) != 0 ? roomW : roomH;
        struct Correction
        {
            Utility::Point position;
            TileKey key;
            std::array<bool, 4> changed;
        };
        std::vector<Correction> corrections;

        for (std::int32_t i = 0; i < roomH; ++i)
            for (std::int32_t t = 0; t < roomW; ++t)
            {
                // The row stride is the room's own width, not roomW, which is worked out from the
                // layout's unit size. The two can differ, hence the check on the next line.
                const std::size_t index = static_cast<std::size_t>(i) * static_cast<std::size_t>(ownW) + static_cast<std::size_t>(t);
                if (index >= room.tiles.size())
                    throw CriticalTerrainGenerationError() << L"Room tile outside the room's tiles in " << room.Path();
                const RoomTile& record = room.tiles[index];
                if (record.flagN || record.flagO)
                    continue;
                const RoomTileKey& outside = room.KeyOf(record);
                const std::int32_t w = outside.width;
                const std::int32_t h = outside.height;
                // The record tells which corner of its tile lies in this cell, and the anchor is
                // the tile's top-left cell. Corners 1 and 2 are on the right, 2 and 3 at the
                // bottom: a 3 x 2 tile recorded by corner 2 at t = 7, i = 5 is anchored at (5, 4).
                const std::int32_t anchorX = (outside.corner % 3) != 0 ? t - (w - 1) : t;
                const std::int32_t anchorY = outside.corner > 1 ? i - (h - 1) : i;
                const Utility::Point turned = RotateRoomCell(o, anchorX, anchorY, roomW, roomH);
                // x and y must name the top-left cell of the turned tile, since the border tests,
                // the bounds check and the placing measure its size rightwards and downwards from
                // there.
                const Utility::Point correction = RotationOriginCorrection(o, w, h);
                const std::int32_t x = turned.x + correction.x;
                const std::int32_t y = turned.y + correction.y;
                TileKey key(room.GetTileKey(outside), o);
                const std::wstring_view feature = room.Name(record.feature);
                // Read from the turned key, because a quarter turn swaps the two sizes of a tile
                // that is not square.
                const std::int32_t kw = key.width;
                const std::int32_t kh = key.height;
                // 1 on the room's left border, 2 on its right, 0 in between. In a room 9 wide, a
                // one-cell tile gives 1 at x = 0, 0 at x = 7 and 2 at x = 8. fy does the same for
                // top and bottom.
                const std::int32_t fx = x < 1 ? 1 : (static_cast<std::uint32_t>(x + kw) >= static_cast<std::uint32_t>(turnedW) ? 2 : 0);
                const std::int32_t fy = y < 1 ? 1 : (static_cast<std::uint32_t>(y + kh) >= static_cast<std::uint32_t>(turnedH) ? 2 : 0);
                const Utility::Point position{x + d * instance.x, y + d * instance.y};
                const std::int64_t mx = static_cast<std::int64_t>(position.x) + view.left;
                const std::int64_t my = static_cast<std::int64_t>(position.y) + view.top;
                if (mx < 0 || mx + kw > view.map->GetWidth() || my < 0 || my + kh > view.map->GetHeight())
                    throw CriticalTerrainGenerationError() << L"Room tile hanging off of tile map";
                std::int32_t level = AddHeights(instance.heightLevel, outside.baseHeight);

                // This test comes before the border test, so a plain border cell is queued at once
                // and never enters the overlap map. A neighbour's tile on the same cell is then
                // resolved on its own.
                const bool noHeights = key.cornerBytes == std::array<std::uint8_t, 4>{};
                if (feature.empty() && noHeights && !HasSideEdges(key) && AllCornersEqual(key))
                {
                    QueueFill(key, position, level, instance.accessible);
                    continue;
                }
                // Border tiles with a feature are not held back. They are placed below, and
                // ResolveOverlapTiles merges a neighbour's entry with the placed tile.
                if (overlap != 0 && (fx != 0 || fy != 0) && feature.empty())
                {
                    AddOverlapTile(key, position, fx, fy, level, instance.accessible, exitCells);
                    continue;
                }

                // The edge offsets are part of the key by which the tile set is searched, so they
                // have to be settled before the lookup.
                ComputeEdgeOffsets(view, key, position);
                const WeightedList<TileChoice>* list = context_.tileSet.FindTiles(feature, key);
                if (HasNoList(list))
                {
                    // With no tile for these corner heights, a flat one is tried. The level moves
                    // by the offset of the first corner without proper ground: at level 4 with
                    // offsets {0, 0, 3, 3} and no ground at corner 2, the flat tile lies at 7. If
                    // all corners have proper ground, the level stays.
                    for (std::size_t c = 0; c < 4; ++c)
                        if (!key.groundTypes[c] || IsEmptyOrFlagged(key.groundTypes[c]))
                        {
                            level = AddHeights(level, static_cast<std::int8_t>(key.cornerBytes[c]));
                            break;
                        }
                    key.cornerBytes = {};
                    list = context_.tileSet.FindTiles(feature, key);
                }
                if (HasNoList(list))
                {
                    // The last resort moves the edge offsets themselves. The sides it altered are
                    // noted in changed, as the tiles across those sides no longer line up with
                    // this one.
                    std::array<bool, 4> changed{};
                    const bool centred = CentreEdgeOffsets(key, changed);
                    list = centred ? context_.tileSet.FindTiles(L"", key) : nullptr;
                    if (HasNoList(list))
                    {
                        view.map->ClearTile(static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my));
                        throw CriticalTerrainGenerationError() << L"Could not find matching tile at "
                                                               << Utility::Point{static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my)};
                    }
                    // The key is copied because it is local to this turn of the loop, while the
                    // correction waits until the whole room has been read.
                    corrections.push_back({position, key, changed});
                }
                const TileChoice& choice = list->PickRandom();
                // The tag is a pointer to the instance's own spawnIds, not a copy, so the instance
                // must stay in place in the layout for as long as the tag is used.
                if (choice.tile && choice.tile->objectList && !instance.spawnIds.empty())
                    view.map->SetCellTag(static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my),
                                         const_cast<std::vector<std::wstring>*>(&instance.spawnIds));
                Stamp(position, choice, level, true);
                RecordEdgeCells(key, position);
            }
        // Done after the loops because a neighbour to the right or below may not have been placed
        // or entered in the overlap map when its tile was met.
        for (const Correction& c : corrections)
            AutoCorrectNeighbours(c.position, c.key, c.changed);
    }

    // Sets the corner heights now and queues the cells for the fill in Run. A 2 x 1 tile touches 3
    // x 2 corners but queues 2 cells. Parts that lie off the map are left out.
    void RoomTiliser::QueueFill(const TileKey& key, Utility::Point p, std::int32_t level, bool accessible)
    {
        TileGridView& view = context_.view;
        TileMap& map = *view.map;
        const auto mapW = static_cast<std::int64_t>(map.GetWidth());
        const auto mapH = static_cast<std::int64_t>(map.GetHeight());
        for (std::int64_t y = p.y; y <= static_cast<std::int64_t>(p.y) + key.height; ++y)
            for (std::int64_t x = p.x; x <= static_cast<std::int64_t>(p.x) + key.width; ++x)
            {
                const std::int64_t cx = x + view.left;
                const std::int64_t cy = y + view.top;
                // The map has one more corner than cells in each direction, so a corner at mapW or
                // mapH is still valid; the cell loop below stops one earlier.
                if (cx < 0 || cy < 0 || cx > mapW || cy > mapH)
                    continue;
                map.SetCornerHeight(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), static_cast<std::int16_t>(level));
                if (level != 0)
                    view.raised = true;
            }
        for (std::int64_t y = p.y; y < static_cast<std::int64_t>(p.y) + key.height; ++y)
            for (std::int64_t x = p.x; x < static_cast<std::int64_t>(p.x) + key.width; ++x)
            {
                const std::int64_t cx = x + view.left;
                const std::int64_t cy = y + view.top;
                if (cx < 0 || cy < 0 || cx >= mapW || cy >= mapH)
                    continue;
                // One ground type stands for the whole tile, since callers pass only keys whose
                // four corners agree.
                context_.fillCells.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), key.groundTypes[0], accessible, level});
            }
    }

    // Keeps one entry per position. The first room's tile is stored as it is, and a later room's
    // tile for the same position is merged into it. Cells in the middle of an exit may also be
    // reported as door cells.
    void RoomTiliser::AddOverlapTile(const TileKey& key, Utility::Point p, std::int32_t fx, std::int32_t fy, std::int32_t level, bool accessible,
                                     const std::set<std::pair<std::int32_t, std::int32_t>>& exitCells)
    {
        // Bit 0 carries the accessible flag. The other bits name the sides that do not lie on the
        // room's outer border: a tile on the left border (fx = 1, fy = 0) gets 0x10, 0x02 and 0x04
        // but not 0x08.
        std::uint8_t sides = accessible ? 1 : 0;
        if (fx != 2)
            sides |= 0x10;
        if (fx != 1)
            sides |= 0x08;
        if (fy != 2)
            sides |= 0x02;
        if (fy != 1)
            sides |= 0x04;
        const auto at = std::make_pair(p.x, p.y);
        const auto found = overlapMap.find(at);
        if (found == overlapMap.end())
            overlapMap.emplace(at, OverlapEntry{key, level, sides});
        else
        {
            // Merged corners are relative to the entry's level and may be negative. With the entry
            // at 5 and the new tile at 3, its flat corners become -2; the smallest offset is then
            // taken out and moved into the level, which gives 3 with the old corners at 2.
            OverlapEntry& entry = found->second;
            entry.key = CombineTileKeys(entry.key, entry.heightLevel, entry.sides, key, level, sides, p);
            const std::int32_t m = SmallestOffset(entry.key);
            SubtractOffset(entry.key, m);
            entry.heightLevel += m;
            entry.sides |= sides;
        }

        // Only exit cells on a straight stretch of border can hold a door. A tile at a corner of
        // the room, where both fx and fy are set, is left out.
        if (exitCells.count(at) == 0 || (fx != 0) == (fy != 0))
            return;
        // s is 0 on the left or right border and 1 on the top or bottom. A passage has the same
        // edge type on sides s and s2 and none on the other two, so the edge runs straight along
        // the border, with equal ground and height on each side of it.
        const std::size_t s = fx != 0 ? 0 : 1;
        const std::size_t c = (s + 3) & 3;
        const std::size_t s1 = (s + 1) & 3;
        const std::size_t s2 = (s + 2) & 3;
        const bool passage = key.edgeTypes[s] && key.edgeTypes[s] == key.edgeTypes[s2] && !key.edgeTypes[s1] && !key.edgeTypes[c] &&
                             key.groundTypes[s].Get() == key.groundTypes[c].Get() && key.groundTypes[s1].Get() == key.groundTypes[s2].Get() &&
                             key.cornerBytes[s] == key.cornerBytes[c] && key.cornerBytes[s1] == key.cornerBytes[s2] && key.height != 0;
        if (!passage)
            return;
        for (std::int32_t r = 0; r < key.height; ++r)
            for (std::int32_t q = 0; q < key.width; ++q)
                ReportDoorCell({p.x + q, p.y + r});
    }

    // Lays the added tile over the existing one, each speaking for the sides in its mask. The
    // result stays relative to existingLevel, so the caller has to keep that level with it and
    // bring the offsets back to a smallest of 0.
    TileKey RoomTiliser::CombineTileKeys(const TileKey& existing, std::int32_t existingLevel, std::uint8_t existingSides, const TileKey& added,
                                         std::int32_t addedLevel, std::uint8_t addedSides, Utility::Point p) const
    {
        if (existing.width != added.width || existing.height != added.height)
            throw CriticalTerrainGenerationError() << L"Cannot combine tile keys of different sizes at "
                                                   << Utility::Point{p.x + context_.view.left, p.y + context_.view.top};
        TileKey result = existing;
        for (std::size_t i = 0; i < 4; ++i)
        {
            // A corner is taken over only when the added tile answers for both sides that meet
            // there. A left border tile (0x16) thus gives corners 1 and 2 and leaves 0 and 3 as
            // they were.
            if ((addedSides & CornerMask[i]) != CornerMask[i])
                continue;
            const GroundTypeHandle& ground = added.groundTypes[i];
            result.groundTypes[i] = ground && !ground->flags[4] ? ground : GroundTypeHandle{};
            // Moves the offset from the added level to the existing one: offset 1 at level 3
            // becomes 1 + 3 - 5 = -1 against level 5.
            result.cornerBytes[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(added.cornerBytes[i]) + addedLevel - existingLevel);
        }
        for (std::size_t s = 0; s < 4; ++s)
        {
            if ((addedSides & SideMask[s]) == 0)
                continue;
            const std::uint32_t length = static_cast<std::uint32_t>((s & 1) == 0 ? result.width : result.height);
            const bool both = (existingSides & SideMask[s]) != 0;
            // An edge on one side only needs no combining: the added one is taken if the existing
            // tile has none or does not answer for this side. If only the existing tile has an
            // edge on a shared side, that edge stays.
            if (!both || !existing.edgeTypes[s])
            {
                result.edgeTypes[s] = added.edgeTypes[s];
                result.firstEdgeOffsets[s] = added.firstEdgeOffsets[s];
                result.secondEdgeOffsets[s] = added.secondEdgeOffsets[s];
            }
            else if (added.edgeTypes[s])
            {
                if (!context_.edgeTypeCombiner)
                    throw CriticalTerrainGenerationError() << L"No EdgeTypeCombiner specified";
                const std::wstring name = context_.edgeTypeCombiner->Combine(existing.edgeTypes[s]->Path(), added.edgeTypes[s]->Path());
                // An empty name means that the two edges cancel out. The side then has no edge
                // type, and both offsets go to its end, 3 per tile of length.
                if (name.empty())
                {
                    result.edgeTypes[s] = {};
                    result.firstEdgeOffsets[s] = 3 * length;
                    result.secondEdgeOffsets[s] = 3 * length;
                }
                else
                {
                    result.edgeTypes[s] = GetEdgeType(name);
                    // Where the two tiles disagree on an offset, it goes to the middle of the
                    // side: 3 >> 1 = 1 for length 1, 6 >> 1 = 3 for length 2.
                    if (existing.firstEdgeOffsets[s] != added.firstEdgeOffsets[s])
                        result.firstEdgeOffsets[s] = (3 * length) >> 1;
                    if (existing.secondEdgeOffsets[s] != added.secondEdgeOffsets[s])
                        result.secondEdgeOffsets[s] = (3 * length) >> 1;
                }
            }
            // Taking offsets from two tiles can leave them out of order; the first is kept no
            // larger than the second.
            if (result.secondEdgeOffsets[s] < result.firstEdgeOffsets[s])
                std::swap(result.firstEdgeOffsets[s], result.secondEdgeOffsets[s]);
        }
        return result;
    }

    // The first report of a cell only notes it. A further report, as from the room on the other
    // side of a shared border, puts it in a door group, so a passage seen from one room alone gets
    // no door.
    void RoomTiliser::ReportDoorCell(Utility::Point cell)
    {
        if (doorCandidates.insert({cell.x, cell.y}).second)
            return;
        const TileGridView& view = context_.view;
        const auto groupAt = [&](std::int32_t x, std::int32_t y) -> std::int32_t {
            if (static_cast<std::uint32_t>(x) >= view.width || static_cast<std::uint32_t>(y) >= view.height)
                return 0;
            return doorGroupOfCell[static_cast<std::size_t>(y) * view.width + static_cast<std::size_t>(x)];
        };
        std::int32_t group = 0;
        // Joins the group of a cell that touches this one. If several neighbours have a group, the
        // last one looked at decides, in the order right, left, below, above.
        for (const Utility::Point n : {Utility::Point{cell.x + 1, cell.y}, Utility::Point{cell.x - 1, cell.y}, Utility::Point{cell.x, cell.y + 1},
                                       Utility::Point{cell.x, cell.y - 1}})
            if (const std::int32_t g = groupAt(n.x, n.y); g != 0)
                group = g;
        if (group == 0)
        {
            // Group numbers start at 1 because 0 means no group in doorGroupOfCell, hence the - 1
            // when the list is indexed.
            doorGroups.push_back({});
            group = static_cast<std::int32_t>(doorGroups.size());
        }
        doorGroups[static_cast<std::size_t>(group - 1)].push_back(cell);
        if (static_cast<std::uint32_t>(cell.x) < view.width && static_cast<std::uint32_t>(cell.y) < view.height)
            doorGroupOfCell[static_cast<std::size_t>(cell.y) * view.width + static_cast<std::size_t>(cell.x)] = group;
    }

    // After a tile's edge offsets were moved, gives the tiles across the changed sides the
    // matching offset. A neighbour on the map is replaced by a fitting tile; one still waiting in
    // the overlap map has its key altered. A neighbour found in neither place, or of another size
    // in the overlap map, throws.
    void RoomTiliser::AutoCorrectNeighbours(Utility::Point p, const TileKey& key, const std::array<bool, 4>& changed)
    {
        TileGridView& view = context_.view;
        for (std::size_t i = 0; i < 4; ++i)
        {
            if (!changed[i])
                continue;
            const std::int32_t length = (i & 1) != 0 ? key.height : key.width;
            const Utility::Point n{p.x + length * Step[i].x, p.y + length * Step[i].y};
            if (static_cast<std::uint32_t>(n.x) >= view.width || static_cast<std::uint32_t>(n.y) >= view.height)
                continue;
            // The neighbour measures the shared side from its other end, so the offset is mirrored
            // within 0 to 3 * length - 1: for length 1, offset 1 stays 1 and 0 becomes 2; for
            // length 2, offset 3 becomes 2.
            const std::uint32_t f = 3u * static_cast<std::uint32_t>(length) - key.firstEdgeOffsets[i] - 1u;
            const std::size_t o = (i + 2) & 3;
            const Utility::Point m{n.x + view.left, n.y + view.top};
            if (m.x >= 0 && m.y >= 0 && static_cast<std::uint32_t>(m.x) < view.map->GetWidth() && static_cast<std::uint32_t>(m.y) < view.map->GetHeight() &&
                view.map->GetCell(m.x, m.y).piece != nullptr)
            {
                const TileMap::Cell& cell = view.map->GetCell(m.x, m.y);
                TileKey neighbour(cell.tile->key, cell.rotation);
                // A neighbour that already matches is left alone, so no tile is drawn for it.
                if (neighbour.firstEdgeOffsets[o] == f)
                    continue;
                neighbour.firstEdgeOffsets[o] = f;
                const WeightedList<TileChoice>* list = context_.tileSet.FindTiles(L"", neighbour);
                if (HasNoList(list))
                {
                    view.map->ClearTile(m.x, m.y);
                    throw CriticalTerrainGenerationError() << L"Could not find matching neighbour overlap tile at " << m;
                }
                const TileChoice& choice = list->PickRandom();
                // The level is copied first, because cell refers into the map and the placing
                // below goes to that same cell.
                const std::int32_t level = cell.heightLevel;
                WithStrictFlag(*view.map, false, [&] { view.PlaceTile(level, n.x, n.y, choice.tile, choice.rotation); });
                continue;
            }
            const auto found = overlapMap.find({n.x, n.y});
            if (found == overlapMap.end())
                throw CriticalTerrainGenerationError() << L"Failed to find neighbouring auto correcting tile";
            if (found->second.key.width != key.width || found->second.key.height != key.height)
                throw CriticalTerrainGenerationError() << L"Neighbouring auto-correcting tile is the wrong size";
            found->second.key.firstEdgeOffsets[o] = f;
        }
    }

    // Notes the tile once for each fill edge that runs on one to three of its sides, with the
    // index of that edge in the list. A tile with the edge on none or on all four sides is not
    // noted.
    void RoomTiliser::RecordEdgeCells(const TileKey& key, Utility::Point p)
    {
        if (context_.edgeFillList == nullptr)
            return;
        for (std::size_t k = 0; k < context_.edgeFillList->size(); ++k)
        {
            const EdgeType* e = (*context_.edgeFillList)[k].first.Get();
            int count = 0;
            for (const EdgeTypeHandle& side : key.edgeTypes)
                count += side.Get() == e && e != nullptr ? 1 : 0;
            if (count >= 1 && count <= 3)
                context_.edgeCells.cells.push_back({p.x, p.y, static_cast<std::uint32_t>(k)});
        }
    }

    // Queues the entry at its own level, with the accessible flag that AddOverlapTile keeps in bit
    // 0 of sides.
    void RoomTiliser::FillOverlapEntry(Utility::Point p, const OverlapEntry& entry)
    {
        QueueFill(entry.key, p, entry.heightLevel, (entry.sides & 1) != 0);
    }

    // Settles the entries once all rooms have been read. A plain one goes to the fill. The others
    // are first merged with a tile already on the map there, if any, then matched against the tile
    // set with looser and looser keys, and stamped.
    void RoomTiliser::ResolveOverlapTiles()
    {
        TileGridView& view = context_.view;
        for (auto& [at, entry] : overlapMap)
        {
            const Utility::Point p{at.first, at.second};
            const Utility::Point m{p.x + view.left, p.y + view.top};
            if (IsPlainEntryKey(entry.key))
            {
                FillOverlapEntry(p, entry);
                continue;
            }
            const bool inMap = m.x >= 0 && m.y >= 0 && static_cast<std::uint32_t>(m.x) < view.map->GetWidth() &&
                               static_cast<std::uint32_t>(m.y) < view.map->GetHeight();
            if (inMap && view.map->GetCell(m.x, m.y).piece != nullptr)
            {
                const TileMap::Cell& cell = view.map->GetCell(m.x, m.y);
                const TileKey placed(cell.tile->key, cell.rotation);
                const std::uint8_t s = entry.sides & 0x1e;
                // The placed tile does not say which room it came from, so it is taken to lie on
                // the opposite border: an entry from a bottom border (0x1c, all but the bottom)
                // meets a top border tile (0x1a, all but the top). Room corners and other cases
                // get 0x1e, all four sides.
                const std::uint8_t mirrored = s == 0x1c ? 0x1a : s == 0x1a ? 0x1c : s == 0x16 ? 0x0e : s == 0x0e ? 0x16 : 0x1e;
                TileKey combined = CombineTileKeys(placed, cell.heightLevel, mirrored, entry.key, entry.heightLevel, entry.sides, p);
                const std::int32_t low = SmallestOffset(combined);
                SubtractOffset(combined, low);
                entry.heightLevel += low;
                entry.key = combined;
                entry.sides |= mirrored;
                if (IsPlainEntryKey(entry.key))
                {
                    // Merging can cancel the last edge. The placed tile has to go then, because
                    // Run passes over queued cells that hold a piece.
                    view.map->ClearTile(m.x, m.y);
                    FillOverlapEntry(p, entry);
                    continue;
                }
            }

            TileKey& key = entry.key;
            ComputeEdgeOffsets(view, key, p);
            const WeightedList<TileChoice>* list = context_.tileSet.FindTiles(L"", key);
            std::array<bool, 4> changed{};
            bool centred = false;
            if (HasNoList(list))
            {
                centred = CentreEdgeOffsets(key, changed);
                if (centred)
                    list = context_.tileSet.FindTiles(L"", key);
                if (HasNoList(list))
                {
                    // Offsets on proper ground are dropped, and the distinct ones of the remaining
                    // corners are collected. If these agree on one value, it can move into the
                    // level: with {0, 0, 2, 2} and no ground at corners 2 and 3, the tile becomes
                    // flat and 2 higher. With two different values there is no such level, and the
                    // search fails.
                    std::set<std::int32_t> others;
                    for (std::size_t c = 0; c < 4; ++c)
                    {
                        if (key.groundTypes[c] && !IsEmptyOrFlagged(key.groundTypes[c]))
                            key.cornerBytes[c] = 0;
                        else
                            others.insert(static_cast<std::int8_t>(key.cornerBytes[c]));
                    }
                    list = context_.tileSet.FindTiles(L"", key);
                    if (HasNoList(list) && others.size() == 1)
                    {
                        key.cornerBytes = {};
                        entry.heightLevel += *others.begin();
                        list = context_.tileSet.FindTiles(L"", key);
                    }
                    if (HasNoList(list))
                    {
                        if (inMap)
                            view.map->ClearTile(m.x, m.y);
                        throw CriticalTerrainGenerationError() << L"Could not find matching overlap tile at " << m;
                    }
                }
            }
            // The offsets moved for this tile are passed on before it is picked and stamped, so a
            // draw for a neighbour comes before its own.
            if (centred)
                AutoCorrectNeighbours(p, key, changed);
            Stamp(p, list->PickRandom(), entry.heightLevel, true);
            RecordEdgeCells(key, p);
        }
    }

    // Puts at most one door in each group of passage cells, over the tiles already stamped there.
    // The tile at the group's start supplies the key that the door has to match.
    void RoomTiliser::PlaceDoors()
    {
        TileGridView& view = context_.view;
        const std::uint32_t step = static_cast<std::uint32_t>(unitSize) - static_cast<std::uint32_t>(overlap);
        for (const std::vector<Utility::Point>& group : doorGroups)
        {
            const auto n = static_cast<std::int32_t>(group.size());
            if (n == 0)
                continue;
            // Two cells in the same column make the group vertical. A single cell cannot show
            // this, so its column is tested: left borders lie at multiples of step, and with step
            // 8 a cell at x = 16 counts as vertical, one at x = 20 not.
            const bool vertical = (n >= 2 && group[0].x == group[1].x) || (step != 0 && static_cast<std::uint32_t>(group[0].x) % step == 0);
            // The cells are in the order they were reported, so the topmost or leftmost is looked
            // up before positions are counted from it.
            Utility::Point start = group[0];
            for (const Utility::Point c : group)
                if (vertical ? c.y < start.y : c.x < start.x)
                    start = c;
            const std::int32_t spaceW = vertical ? 1 : n;
            const std::int32_t spaceH = vertical ? n : 1;
            const Utility::Point m{start.x + view.left, start.y + view.top};
            if (m.x < 0 || m.y < 0 || static_cast<std::uint32_t>(m.x) >= view.map->GetWidth() || static_cast<std::uint32_t>(m.y) >= view.map->GetHeight())
                continue;
            const TileMap::Cell& startCell = view.map->GetCell(m.x, m.y);
            if (startCell.piece == nullptr)
                continue;
            TileKey key(startCell.tile->key, startCell.rotation);
            const TileSizeSet& sizes = context_.tileSet.FindSizes(L"door", key);
            // No door sizes for this key means that the passage stays open. Sizes that exist but
            // do not fit in the space are an error instead.
            if (sizes.empty())
                continue;
            std::vector<TileSize> candidates;
            for (const TileSize& size : sizes)
                if (static_cast<std::int64_t>(size.first) <= spaceW && static_cast<std::int64_t>(size.second) <= spaceH)
                    candidates.push_back(size);
            if (candidates.empty())
                throw CriticalTerrainGenerationError() << L"No door found that fits " << spaceW << L"x" << spaceH << L" at location "
                                                       << Utility::Point{group[0].x + view.left, group[0].y + view.top};
            const TileSize size = candidates[Utility::RandomBelow(static_cast<std::uint32_t>(candidates.size()))];
            key.width = static_cast<std::int32_t>(size.first);
            key.height = static_cast<std::int32_t>(size.second);
            // The key describes the tile at the start, so its offsets are stretched to the door's
            // size. A first offset of 3, the end of a one-tile side, becomes 9 for length 3; other
            // first offsets stay.
            for (std::size_t s = 0; s < 4; ++s)
            {
                const std::uint32_t length = (s & 1) == 0 ? size.first : size.second;
                key.secondEdgeOffsets[s] = 3 * length;
                if (key.firstEdgeOffsets[s] == 3)
                    key.firstEdgeOffsets[s] = 3 * length;
            }
            const WeightedList<TileChoice>* list = context_.tileSet.FindTiles(L"door", key);
            if (HasNoList(list))
                throw CriticalTerrainGenerationError() << L"No doors tiles found in tile list";
            const TileChoice& choice = list->PickRandom();
            const std::int32_t length = vertical ? key.height : key.width;
            // A one-cell door goes in the middle, at 1 of 3 cells or 2 of 4. A longer one is put
            // at random where it still fits: length 3 in 5 cells starts at 0, 1 or 2.
            const std::int32_t j = length == 1 ? n / 2 : static_cast<std::int32_t>(Utility::RandomBelow(static_cast<std::uint32_t>(std::max(0, n - length + 1))));
            const Utility::Point door{vertical ? start.x : start.x + j, vertical ? start.y + j : start.y};
            const Utility::Point dm{door.x + view.left, door.y + view.top};
            if (dm.x < 0 || dm.y < 0 || static_cast<std::uint32_t>(dm.x) >= view.map->GetWidth() || static_cast<std::uint32_t>(dm.y) >= view.map->GetHeight())
                continue;
            // The door takes the level of the tile it is laid over, which need not be the one at
            // the group's start.
            const std::int32_t level = view.map->GetCell(dm.x, dm.y).heightLevel;
            view.PlaceTile(level, door.x, door.y, choice.tile, choice.rotation);
        }
    }

    // Runs a band of edge tiles around the view, s cells in from each side, then queues the margin
    // outside it for the fill. The same key serves all four sides, turned once between them.
    void RoomTiliser::BuildOuterEdge()
    {
        TileGridView& view = context_.view;
        const EdgeTypeHandle& edge = context_.outerEdgeType;
        const auto b = static_cast<std::int32_t>(edge->edgeSize);
        const auto w = static_cast<std::int32_t>(view.width);
        const auto h = static_cast<std::int32_t>(view.height);
        const auto e = static_cast<std::uint32_t>(3 * b);
        const std::uint32_t m = e >> 1;
        // s lies between 0 and b - 1: a roomUnitSize of 11 and b = 3 give 7 % 3 = 1. With w = 41
        // the right band then starts at xR = 37.
        const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(context_.roomUnitSize - b - 1) % static_cast<std::uint32_t>(b));
        // s - w is normally negative, and so is its remainder, so b is added and the remainder
        // taken again: (1 - 41) % 3 = -1 becomes 2.
        const std::int32_t sR = (b + (s - w) % b) % b;
        const std::int32_t sB = (b + (s - h) % b) % b;
        const std::int32_t xR = w - s - b;
        const std::int32_t yB = h - s - b;

        // g1 is the ground outside the band and g2 the one inside. If the edge's first type is set
        // but lacks flag 2, the two change places.
        GroundTypeHandle g1 = edge->groundTypes[0];
        GroundTypeHandle g2 = edge->groundTypes[1];
        if (g1 && !g1->flags[2])
            std::swap(g1, g2);

        // The key of the top band: the edge enters on the left and leaves on the right, with g1
        // above and g2 below. Offsets count 3 per tile, so e is the end of a side and m its
        // middle.
        TileKey key;
        key.width = key.height = b;
        key.edgeTypes[1] = edge;
        key.edgeTypes[3] = edge;
        key.groundTypes = {g1, g1, g2, g2};
        key.firstEdgeOffsets = {e, m, e, m};
        key.secondEdgeOffsets = {e, e, e, e};

        const auto lookup = [&](const TileKey& k) -> const WeightedList<TileChoice>& {
            const WeightedList<TileChoice>* list = context_.tileSet.FindTiles(L"", k);
            if (HasNoList(list))
                throw CriticalTerrainGenerationError() << L"No tiles found to create outer edge";
            return *list;
        };
        const auto strip = [&](const TileKey& k, std::int32_t length, auto positionAt) {
            const WeightedList<TileChoice>& list = lookup(k);
            for (std::int32_t i = 1; static_cast<std::uint32_t>(i) < static_cast<std::uint32_t>(length - 1); i += b)
            {
                const Utility::Point p = positionAt(i);
                // Places taken by rooms are passed over, so the band gives way to them.
                if (view.IsRegionFree(p.x, p.y, b, b))
                    Stamp(p, list.PickRandom(), 0, false);
            }
        };
        strip(key, w, [&](std::int32_t k) { return Utility::Point{k, s}; });
        key = TileKey(key, 1);
        strip(key, h, [&](std::int32_t k) { return Utility::Point{xR, k}; });
        key = TileKey(key, 1);
        strip(key, w, [&](std::int32_t k) { return Utility::Point{k, yB}; });
        key = TileKey(key, 1);
        strip(key, h, [&](std::int32_t k) { return Utility::Point{s, k}; });

        // The key of the top-left corner piece, with the edge on its right and bottom sides and g2
        // at the bottom-right corner alone. corners lists the positions clockwise to match the
        // turns.
        key.groundTypes = {g1, g1, g2, g1};
        key.firstEdgeOffsets = {e, m, m, e};
        key.edgeTypes = {EdgeTypeHandle{}, edge, edge, EdgeTypeHandle{}};
        const Utility::Point corners[4] = {{s, s}, {xR, s}, {xR, yB}, {s, yB}};
        for (std::size_t c = 0; c < 4; ++c)
        {
            if (c > 0)
                key = TileKey(key, 1);
            Stamp(corners[c], lookup(key).PickRandom(), 0, false);
        }

        // Passed as the accessible flag of the margin cells, and so to the extra rooms that the
        // fill puts there.
        const bool open = !g1 || g1->flags[2];
        for (std::int32_t y = 0; y < h; ++y)
        {
            for (std::int32_t x = 0; x < s; ++x)
                context_.fillCells.push_back({x, y, g1, open, 0});
            for (std::int32_t i = 0; i < sR; ++i)
                context_.fillCells.push_back({w - 1 - i, y, g1, open, 0});
        }
        // The side columns above already cover the full height, so this loop keeps between them
        // and queues no corner cell twice.
        for (std::int32_t x = s; x < w - sR; ++x)
        {
            for (std::int32_t y = 0; y < s; ++y)
                context_.fillCells.push_back({x, y, g1, open, 0});
            for (std::int32_t i = 0; i < sB; ++i)
                context_.fillCells.push_back({x, h - 1 - i, g1, open, 0});
        }
    }

    // Gives a ground type to the corners of placed rooms that still lack one. Top and bottom types
    // come first, chosen by height, then the room's own single type, then the default.
    void RoomTiliser::FillMissingCornerGroundTypes()
    {
        TileGridView& view = context_.view;
        TileMap& map = *view.map;
        WithStrictFlag(map, false, [&] {
            // The extremes are those of the whole map, not of a room, so the corner heights must
            // be settled before this step. On a flat map both are equal and the top type, if set,
            // wins.
            const std::int32_t highest = map.GetMaxCornerHeight();
            const std::int32_t lowest = map.GetMinCornerHeight();
            layout_.ForEachRoomInstance([&](const RoomInstance& instance) {
                if (!instance.room)
                    return;
                CheckTileReach(instance, unitSize, overlap);
                const std::int32_t d = unitSize - overlap;
                const Room& room = *instance.room;
                const std::int32_t roomW = overlap + d * static_cast<std::int32_t>(room.roomSizeX);
                const std::int32_t roomH = overlap + d * static_cast<std::int32_t>(room.roomSizeY);
                const bool odd = (instance.orientation & 1) != 0;
                const std::int32_t turnedW = odd ? roomH : roomW;
                const std::int32_t turnedH = odd ? roomW : roomH;
                // Corners run to turnedW and turnedH inclusive, one more than the cells, so
                // neighbouring rooms meet on shared corners.
                for (std::int32_t cy = 0; cy <= turnedH; ++cy)
                    for (std::int32_t cx = 0; cx <= turnedW; ++cx)
                    {
                        const std::int32_t x = d * instance.x + cx + view.left;
                        const std::int32_t y = d * instance.y + cy + view.top;
                        if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) > map.GetWidth() || static_cast<std::uint32_t>(y) > map.GetHeight())
                            continue;
                        const TileMap::Corner& corner = map.GetCorner(x, y);
                        // A corner that has a ground type is kept, so on a shared border the room
                        // created first decides.
                        if (corner.set && corner.groundType)
                            continue;
                        GroundTypeHandle ground = context_.defaultGroundType;
                        if (context_.topGroundType && corner.height == highest)
                            ground = context_.topGroundType;
                        else if (context_.bottomGroundType && corner.height == lowest)
                            ground = context_.bottomGroundType;
                        else if (room.singleNameDictionary && room.key.groundTypes[0])
                            ground = room.key.groundTypes[0];
                        map.SetCornerGroundType(x, y, ground, false);
                    }
            });
        });
    }
}

/*
 * Fills the empty cells of a map view with tiles or small rooms picked from the fill lists.
 * FillEmptyCells scans the view and FillCellAtHeight serves one cell, both through FillCell, while
 * EdgeCellList::FillAlongEdges finds the open sides of tiles that an edge runs through and hands
 * them to FillAlongSide. Rooms end in StampFillRoom, which lays them cell by cell. The methods
 * share the view, its map and the map's strict flag; they take positions in view coordinates and
 * add view.left and view.top for calls on the map.
 */
#include "terrain/generation/fill_request.h"

#include <algorithm>

#include "utility/random.h"
#include "utility/text.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/outer_ground_fill.h"
#include "terrain/generation/strict_flag.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_key.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        // Fills of one cell in a row before FillEmptyCells gives up on it: far more than the few
        // redraws a cell that stayed empty normally needs.
        constexpr std::int32_t MaxFillsInPlace = 64;

        // The suffix alone separates tiles from rooms, and the comparison is case-sensitive; a
        // name without it is loaded as a room.
        bool IsTileName(const std::wstring& name)
        {
            return name.size() >= 4 && name.compare(name.size() - 4, 4, L".tdt") == 0;
        }

        // A plain cell has no feature, no edge on a side and the same ground type at its four
        // corners. Such a cell can take an arbitrary tile of that ground instead of one matched by
        // key.
        bool IsPlainCell(const Room& room, const RoomTile& cell)
        {
            if (!room.Name(cell.feature).empty())
                return false;
            const RoomTileKey& outside = room.KeyOf(cell);
            for (const std::uint32_t edge : outside.edgeTypes)
                if (edge != 0)
                    return false;
            for (std::size_t i = 1; i < 4; ++i)
                if (room.NamedGroundType(outside.groundTypes[i]).Get() != room.NamedGroundType(outside.groundTypes[0]).Get())
                    return false;
            return true;
        }

        // An empty ground type and one without a list of its own both end at the fallback. The
        // result refers to the caller's containers, so it lives as long as they do.
        const FillList& ListFor(const std::unordered_map<std::wstring, FillList>& lists, const FillList& fallback, const GroundTypeHandle& ground)
        {
            if (ground)
            {
                const auto found = lists.find(ground->name);
                if (found != lists.end())
                    return found->second;
            }
            return fallback;
        }
    }

    // Maps cell (i, j) of an unrotated room of w by h cells to its place in the rotated room.
    // Codes 1 to 3 are clockwise quarter turns and 4 to 7 are mirrored; odd codes exchange width
    // and height. In a room of 3 by 2, cell (2, 0) under code 1 goes to (1, 2) of a room of 2 by
    // 3.
    Utility::Point RotateRoomCell(std::int32_t c, std::int32_t i, std::int32_t j, std::int32_t w, std::int32_t h)
    {
        switch (c & 7)
        {
        case 0: return {i, j};
        case 1: return {h - 1 - j, i};
        case 2: return {w - 1 - i, h - 1 - j};
        case 3: return {j, w - 1 - i};
        case 4: return {w - 1 - i, j};
        case 5: return {h - 1 - j, w - 1 - i};
        case 6: return {i, h - 1 - j};
        default: return {j, i};
        }
    }

    // Turning a piece moves its top-left cell to another corner, and this shift leads from there
    // back to the top-left cell of the turned footprint. It is the negative of RotateRoomCell for
    // cell (0, 0), so the two switches must change together. The size is the one before the turn:
    // 1 by 2 under code 1 gives (-1, 0).
    Utility::Point RotationOriginCorrection(std::int32_t c, std::int32_t w, std::int32_t h)
    {
        switch (c & 7)
        {
        case 0: return {0, 0};
        case 1: return {1 - h, 0};
        case 2: return {1 - w, 1 - h};
        case 3: return {0, 1 - w};
        case 4: return {1 - w, 0};
        case 5: return {1 - h, 1 - w};
        case 6: return {0, 1 - h};
        default: return {0, 0};
        }
    }

    // Gives the single orientation that equals d followed by c. The order matters: a mirror and
    // then a quarter turn, (4, 1), is 5, but a quarter turn and then the mirror, (1, 4), is 7.
    std::int32_t ComposeRotations(std::int32_t d, std::int32_t c)
    {
        static constexpr std::int32_t table[8][8] = {
            {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 7, 4, 5, 6}, {2, 3, 0, 1, 6, 7, 4, 5}, {3, 0, 1, 2, 5, 6, 7, 4},
            {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2}, {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0},
        };
        return table[d & 7][c & 7];
    }

    // Takes w and h unrotated and leaves them as the size after the turn, so callers must not swap
    // them again. Orientation 8 leaves the choice open; other values are kept.
    std::int32_t ChooseFillOrientation(std::int32_t o, std::int32_t& w, std::int32_t& h, std::int32_t side)
    {
        if (o == 8)
        {
            if (w == h)
                return static_cast<std::int32_t>(Utility::RandomBelow(8));
            // A long piece is laid with its longer dimension along the side. Left and right sides
            // have odd numbers and want a tall piece, so an even orientation, which keeps the
            // size, is enough when it already lies that way.
            if ((w < h) == ((side & 1) != 0))
                return 2 * static_cast<std::int32_t>(Utility::RandomBelow(4));
            // The piece lies across the side, so it gets an odd orientation: 1 by 3 at the top
            // side becomes 3 by 1.
            std::swap(w, h);
            return 2 * static_cast<std::int32_t>(Utility::RandomBelow(4)) + 1;
        }
        if ((o & 1) != 0)
            std::swap(w, h);
        return o;
    }

    // StampFillRoom copes with an empty fill by matching each cell through the tile set, but
    // FillCell and the edge filling use fillTiles without a test and need one.
    FillRequest::FillRequest(TileGridView& fillView, const TileSet& tiles, GroundFillTilesHandle fill)
        : view(fillView), tileSet(tiles), fillTiles(std::move(fill))
    {
    }

    // A cell outside the map counts as not holding a piece, so false does not mean that something
    // can be placed there.
    bool FillRequest::HoldsPiece(std::int32_t x, std::int32_t y) const
    {
        const std::int64_t mx = static_cast<std::int64_t>(x) + view.left;
        const std::int64_t my = static_cast<std::int64_t>(y) + view.top;
        if (mx < 0 || my < 0 || mx >= view.map->GetWidth() || my >= view.map->GetHeight())
            return false;
        return view.map->GetCell(static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my)).piece != nullptr;
    }

    bool FillRequest::CanPlace(Utility::Point p, const TileData& tile, std::int32_t rotation) const
    {
        return view.map->CanPlaceTile(p.x + view.left, p.y + view.top, tile, rotation);
    }

    // The cell (x, y) touches the given side of a tile already placed, and the fill grows away
    // from that tile. After eight picks that do not fit, the cell stays empty without an error; an
    // entry without a name does throw.
    void FillRequest::FillAlongSide(std::int32_t x, std::int32_t y, const GroundTypeHandle& ground, const std::pair<EdgeTypeHandle, std::uint32_t>& edge,
                                    std::int32_t level, std::int32_t side, std::uint32_t chirality)
    {
        if (HoldsPiece(x, y))
            return;
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const FillEntry& entry = fillTiles->PickEdgeFill(edge.first, chirality);
            if (entry.fileName.empty())
                throw CriticalTerrainGenerationError() << L"No fill tiles/rooms found for edge type " << (edge.first ? edge.first->Path() : L"");
            if (IsTileName(entry.fileName))
            {
                const TileDataHandle tile = GetTileData(entry.fileName);
                std::int32_t w = tile->width;
                std::int32_t h = tile->height;
                const std::int32_t o = ChooseFillOrientation(entry.orientation, w, h, side);
                // On the left and top the fill's far end has to touch the cell: at the top side
                // with y 5 and h 3 it starts at row 3 and covers rows 3 to 5.
                const Utility::Point origin{side == 3 ? x - w + 1 : x, side == 0 ? y - h + 1 : y};
                if (CanPlace(origin, *tile, o))
                {
                    view.PlaceTile(level, origin.x, origin.y, tile, o);
                    return;
                }
                continue;
            }
            const RoomHandle room = GetRoomFile(entry.fileName);
            // A room with an edge on its border would leave that edge loose, so it is rejected
            // outright instead of using up an attempt.
            for (const EdgeTypeHandle& e : room->key.edgeTypes)
                if (e)
                    throw CriticalTerrainGenerationError() << L"Bad room used to fill: " << entry.fileName;
            std::int32_t w = room->Width();
            std::int32_t h = room->Height();
            const std::int32_t o = ChooseFillOrientation(entry.orientation, w, h, side);
            const Utility::Point origin{side == 3 ? x - w + 1 : x, side == 0 ? y - h + 1 : y};
            const auto inside = [&](std::int64_t px, std::int64_t py) { return px >= 0 && py >= 0 && px < view.width && py < view.height; };
            // Testing the first and last cell is enough to keep the whole rectangle in the view,
            // and this comes before IsRegionFree looks at the cells.
            if (inside(origin.x, origin.y) && inside(static_cast<std::int64_t>(origin.x) + w - 1, static_cast<std::int64_t>(origin.y) + h - 1) &&
                view.IsRegionFree(origin.x, origin.y, w, h))
            {
                StampFillRoom(origin.x, origin.y, room, o, level, ground);
                return;
            }
        }
    }

    void EdgeCellList::FillAlongEdges(FillRequest& request) const
    {
        TileGridView& view = request.view;
        WithStrictFlag(*view.map, false, [&] {
            for (const EdgeCell& entry : cells)
            {
                const std::int64_t mx = static_cast<std::int64_t>(entry.x) + view.left;
                const std::int64_t my = static_cast<std::int64_t>(entry.y) + view.top;
                if (mx < 0 || my < 0 || mx >= view.map->GetWidth() || my >= view.map->GetHeight())
                    continue;
                const TileMap::Cell& cell = view.map->GetCell(static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my));
                // Recorded cells are checked again at this point, since an entry may name a cell
                // without a placed tile or an index beyond the fill edges.
                if (cell.piece == nullptr || !cell.tile || entry.edgeIndex >= request.fillTiles->fillEdges.size())
                    continue;
                const auto& pair = request.fillTiles->fillEdges[entry.edgeIndex];
                // Only tiles that carry this edge type on exactly two sides go on, which leaves
                // out its ends and junctions. The count does not depend on the rotation, so the
                // unrotated key will do.
                int count = 0;
                for (const EdgeTypeHandle& e : cell.tile->key.edgeTypes)
                    count += e.Get() == pair.first.Get() ? 1 : 0;
                if (count != 2)
                    continue;
                // From here on the sides are those of the tile as placed, so the key is turned by
                // the cell's rotation before they are read.
                const TileKey key(cell.tile->key, cell.rotation);
                const Utility::Point size = cell.GetTileSize();
                // The cells just outside the top, right, bottom and left sides, in side order.
                // They are right only if the entry is the tile's top-left cell.
                const Utility::Point neighbours[4] = {{entry.x, entry.y - 1}, {entry.x + size.x, entry.y}, {entry.x, entry.y + size.y}, {entry.x - 1, entry.y}};
                for (std::int32_t s = 0; s < 4; ++s)
                {
                    if (key.edgeTypes[static_cast<std::size_t>(s)])
                        continue;
                    // Corner s starts side s, so the fill lies at the height of that corner. The
                    // byte is read as signed because corners can lie below the tile's level.
                    const std::int32_t level = cell.heightLevel + static_cast<std::int8_t>(key.cornerBytes[static_cast<std::size_t>(s)]);
                    const Utility::Point n = neighbours[s];
                    // With the value 2 the ground beside the edge does not matter, so the corner
                    // comparison below is skipped.
                    if (pair.second == 2)
                    {
                        request.FillAlongSide(n.x, n.y, key.groundTypes[static_cast<std::size_t>(s)], pair, level, s, 2);
                        continue;
                    }
                    const GroundTypeHandle& g = pair.first ? pair.first->groundTypes[pair.second == 0 ? 0 : 1] : GroundTypeHandle{};
                    // Both corners of the side must carry the ground type from the wanted half of
                    // the edge; otherwise the side faces the other half or a mixture.
                    if (key.groundTypes[static_cast<std::size_t>(s)].Get() != g.Get() || key.groundTypes[static_cast<std::size_t>((s + 1) & 3)].Get() != g.Get())
                        continue;
                    if (static_cast<std::uint32_t>(n.x) >= view.width || static_cast<std::uint32_t>(n.y) >= view.height)
                        continue;
                    request.FillAlongSide(n.x, n.y, key.groundTypes[static_cast<std::size_t>(s)], pair, level, s, pair.second);
                }
            }
        });
    }

    void FillRequest::FillEmptyCells()
    {
        // The scan runs without the strict check and ends with it on, whatever it was before.
        Utility::Point stallAt{-1, -1};
        // A piece one cell high also gives a step of 0 and counts as one stall, but its cell is
        // occupied on the next pass, so the count starts again at 1 elsewhere.
        std::int32_t stalls = 0;
        WithStrictFlag(*view.map, false, [&] {
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(view.width); ++x)
                for (std::int32_t y = 0; y < static_cast<std::int32_t>(view.height);)
                {
                    // Cells whose top-left corner has not been set are left empty on purpose; they
                    // have no ground to fill from.
                    if (HoldsPiece(x, y) || !view.map->GetCorner(x + view.left, y + view.top).set)
                    {
                        ++y;
                        continue;
                    }
                    const GroundTypeHandle g = view.GetCornerGroundType(x, y);
                    const std::int32_t step = FillCell(x, y, g, [this](std::int32_t cx, std::int32_t cy, std::int32_t w, std::int32_t h) {
                        return MidpointCornerHeight(view, cx, cy, w, h);
                    });
                    // The scan goes on at row y + step: a cell the piece covers is then skipped as
                    // occupied, and a cell that stayed empty is filled again with further draws, as
                    // the server does. Only a piece that covers nothing (broken data) could keep the
                    // scan at one row for ever: that ends the attempt.
                    const std::int32_t next = y + step;
                    if (next <= y)
                    {
                        stalls = x == stallAt.x && y == stallAt.y ? stalls + 1 : 1;
                        stallAt = {x, y};
                        if (stalls > MaxFillsInPlace)
                            throw CriticalTerrainGenerationError()
                                << L"Fill makes no progress at " << Utility::Point{x + view.left, y + view.top};
                    }
                    // A piece of height 0 would give a step of -1, and the clamp keeps the row
                    // from going negative at the top.
                    y = std::max(next, 0);
                }
        });
        view.map->SetStrict(true);
    }

    // Does the same as the fill in the scan, but at a fixed level instead of one taken from the
    // surrounding corners. The result is the same row step.
    std::int32_t FillRequest::FillCellAtHeight(std::int32_t x, std::int32_t y, const GroundTypeHandle& ground, std::int32_t level)
    {
        return FillCell(x, y, ground, [level](std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return level; });
    }

    // Makes up to eight picks from the list of the ground type and then falls back on the first
    // tile. The result is the step for the scan: height minus one for a picked piece, 1 for the
    // fallback. The provider is asked for a level only once a piece fits, with its size after the
    // turn.
    std::int32_t FillRequest::FillCell(std::int32_t x, std::int32_t y, const GroundTypeHandle& g, const HeightProvider& provider)
    {
        // Loaded before the first pick, so that missing fallback data shows up at once and not
        // only after eight misses.
        const FillEntry& first = fillTiles->GetFirstTile(g);
        const TileDataHandle firstTile = GetTileData(first.fileName);
        const std::int32_t f = first.orientation == 8 ? 0 : first.orientation;
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const FillEntry& entry = ListFor(fillTiles->groundFillLists, fillTiles->defaultFillList, g).PickRandom();
            // Drawn before the name is tested, so an empty entry uses up a random number as well
            // as an attempt. Moving the draw would change the sequence of the later ones.
            const std::int32_t o = entry.orientation == 8 ? static_cast<std::int32_t>(Utility::RandomBelow(8)) : entry.orientation;
            if (entry.fileName.empty())
                continue;
            if (IsTileName(entry.fileName))
            {
                const TileDataHandle tile = GetTileData(entry.fileName);
                std::int32_t w = tile->width;
                std::int32_t h = tile->height;
                if ((o & 1) != 0)
                    std::swap(w, h);
                if (CanPlace({x, y}, *tile, o))
                {
                    view.PlaceTile(provider(x, y, w, h), x, y, tile, o);
                    return h - 1;
                }
                continue;
            }
            const RoomHandle room = GetRoomFile(entry.fileName);
            // Looser than the test in FillAlongSide: wildcard edges pass, and corners only have to
            // be compatible with the ground being filled. A room that breaks this is bad data and
            // throws.
            for (const EdgeTypeHandle& e : room->key.edgeTypes)
                if (e && e->name != L"WildcardEdge")
                    throw CriticalTerrainGenerationError() << L"Bad room used to fill";
            for (const GroundTypeHandle& corner : room->key.groundTypes)
                if (corner && !GroundTypesCompatible(corner, g))
                    throw CriticalTerrainGenerationError() << L"Bad room used to fill";
            std::int32_t w = room->Width();
            std::int32_t h = room->Height();
            if ((o & 1) != 0)
                std::swap(w, h);
            if (view.IsRegionFree(x, y, w, h))
            {
                StampFillRoom(x, y, room, o, provider(x, y, w, h), g);
                return h - 1;
            }
        }
        if (CanPlace({x, y}, *firstTile, f))
        {
            const std::int32_t level = provider(x, y, 1, 1);
            // This tile goes to the map directly and not through view.PlaceTile, so the view's
            // raised mark is set by hand.
            if (level != 0)
                view.raised = true;
            view.map->PlaceTile(x + view.left, y + view.top, firstTile, 0, level);
            return 1;
        }
        throw CriticalTerrainGenerationError() << L"Tried to fill with default fill tile but failed. " << Utility::Point{x + view.left, y + view.top};
    }

    // Works in the unrotated room: the tile, turned by d only, starts at cell (i, j) and must stay
    // within the room. The rotation of the room itself plays no part here; CanPlace covers the map
    // side with the combined rotation.
    bool FillRequest::FillTileFitsRoomCells(const Room& room, std::int32_t i, std::int32_t j, const TileData& tile, std::int32_t d) const
    {
        std::int32_t w = tile.width;
        std::int32_t h = tile.height;
        if ((d & 1) != 0)
            std::swap(w, h);
        const std::int32_t roomW = room.Width();
        const std::int32_t roomH = room.Height();
        if (i + w > roomW || j + h > roomH)
            return false;
        const auto cellAt = [&](std::int32_t ci, std::int32_t cj) -> const RoomTile& {
            return room.tiles[static_cast<std::size_t>(cj) * static_cast<std::size_t>(roomW) + static_cast<std::size_t>(ci)];
        };
        // The first cell gives the height that the other covered cells must share, because the
        // tile is placed at a single level.
        const std::int32_t f = room.KeyOf(cellAt(i, j)).baseHeight;
        const GroundTypeHandle tileCorner = tile.cornerGroundTypes.empty() ? GroundTypeHandle{} : tile.cornerGroundTypes[0];
        for (std::int32_t r = 0; r < h; ++r)
            for (std::int32_t q = 0; q < w; ++q)
            {
                const RoomTile& cell = cellAt(i + q, j + r);
                const RoomTileKey& outside = room.KeyOf(cell);
                if (cell.flagN || !GroundTypesCompatible(room.NamedGroundType(outside.groundTypes[0]), tileCorner) || !IsPlainCell(room, cell) ||
                    outside.baseHeight != f)
                    return false;
            }
        return true;
    }

    // Lays the room with its top-left cell at (x, y), turned by c and raised by d. Plain cells
    // take a random ground tile if there is a fill, and the rest are matched by key; then corners
    // still without a ground type get g. Callers test the region beforehand, since occupied cells
    // are skipped here and not reported.
    void FillRequest::StampFillRoom(std::int32_t x, std::int32_t y, const RoomHandle& roomHandle, std::int32_t c, std::int32_t d, const GroundTypeHandle& g)
    {
        const Room& room = *roomHandle;
        const std::int32_t roomW = room.Width();
        const std::int32_t roomH = room.Height();
        // The loops below index tiles by row times width without further tests, so a short list
        // must be stopped here.
        if (room.tiles.size() < static_cast<std::size_t>(roomW) * static_cast<std::size_t>(roomH))
            throw CriticalTerrainGenerationError() << L"Fill room without its tiles: " << room.Path();
        for (std::int32_t i = 0; i < roomW; ++i)
            for (std::int32_t j = 0; j < roomH; ++j)
            {
                const RoomTile& cell = room.tiles[static_cast<std::size_t>(j) * static_cast<std::size_t>(roomW) + static_cast<std::size_t>(i)];
                if (cell.flagN || cell.flagO)
                    continue;
                const Utility::Point turned = RotateRoomCell(c, i, j, roomW, roomH);
                const Utility::Point base{x + turned.x, y + turned.y};
                const RoomTileKey& outside = room.KeyOf(cell);
                // A room cell may stand for a tile of several cells, so the occupancy test and the
                // placement use the corner of its turned footprint, not the turned cell itself.
                const Utility::Point off = RotationOriginCorrection(c, outside.width, outside.height);

                if (fillTiles && IsPlainCell(room, cell))
                {
                    // An earlier ground tile may reach into this column, as the tiles drawn here
                    // can be wider than one cell.
                    if (HoldsPiece(base.x + off.x, base.y + off.y))
                        continue;
                    const GroundTypeHandle& ground = room.NamedGroundType(outside.groundTypes[0]);
                    TileDataHandle tile;
                    std::int32_t placedRotation = 0;
                    std::int32_t placedOrientation = 0;
                    Utility::Point placedOffset;
                    bool success = false;
                    for (std::int32_t k = 0; k < 8 && !success; ++k)
                    {
                        const FillEntry& entry = ListFor(fillTiles->groundTileLists, fillTiles->defaultTileList, ground).PickRandom();
                        // Without a usable entry, or after eight misses, the cell falls through to
                        // the lookup by key below.
                        if (entry.fileName.empty())
                            break;
                        tile = GetTileData(entry.fileName);
                        std::int32_t dd = entry.orientation == 8 ? static_cast<std::int32_t>(Utility::RandomBelow(8)) : entry.orientation;
                        // dd is the tile's orientation within the room and b its orientation on
                        // the map. The room test needs the first and the map test the second, so
                        // the two must be kept apart.
                        std::int32_t b = ComposeRotations(dd, c);
                        std::int32_t w = tile->width;
                        std::int32_t h = tile->height;
                        if ((dd & 1) != 0)
                            std::swap(w, h);
                        // The tile is already turned by dd at this point, so its swapped size goes
                        // in and only the room's rotation c is corrected.
                        Utility::Point offset = RotationOriginCorrection(c, w, h);
                        const auto fits = [&] {
                            return CanPlace({base.x + offset.x, base.y + offset.y}, *tile, b) && FillTileFitsRoomCells(room, i, j, *tile, dd);
                        };
                        if (fits())
                            success = true;
                        else if (entry.orientation == 8)
                        {
                            // One more quarter turn gives a tile that is not square a second
                            // chance in the same draw. The turn flips the parity of dd, so h and w
                            // change places in the correction.
                            dd = ComposeRotations(dd, 1);
                            b = ComposeRotations(dd, c);
                            offset = RotationOriginCorrection(c, h, w);
                            if (fits())
                                success = true;
                            else
                            {
                                const FillEntry& firstEntry = fillTiles->GetFirstTile(ground);
                                const TileDataHandle firstTile = GetTileData(firstEntry.fileName);
                                const std::int32_t firstOrientation = firstEntry.orientation;
                                // The first tile is a last resort: it is considered only on the
                                // eighth draw, when an entry of free orientation has failed both
                                // ways.
                                if (k == 7 && FillTileFitsRoomCells(room, i, j, *firstTile, firstOrientation))
                                {
                                    tile = firstTile;
                                    dd = firstOrientation;
                                    offset = RotationOriginCorrection(c, firstTile->width, firstTile->height);
                                    success = true;
                                }
                            }
                        }
                        if (success)
                        {
                            placedRotation = b;
                            placedOrientation = dd;
                            placedOffset = offset;
                        }
                    }
                    if (success)
                    {
                        const Utility::Point p{base.x + placedOffset.x, base.y + placedOffset.y};
                        view.PlaceTile(d + outside.baseHeight, p.x, p.y, tile, placedRotation);
                        std::int32_t tw = tile->width;
                        std::int32_t th = tile->height;
                        if ((placedRotation & 1) != 0)
                            std::swap(tw, th);
                        // Corners outnumber cells by one on each axis, so the bounds are
                        // inclusive: a tile of 2 by 1 has 3 by 2 corners. For the same reason a
                        // corner at the map's full width or height is still valid.
                        for (std::int32_t r = 0; r <= th; ++r)
                            for (std::int32_t q = 0; q <= tw; ++q)
                            {
                                const std::int32_t cx = p.x + q + view.left;
                                const std::int32_t cy = p.y + r + view.top;
                                if (cx < 0 || cy < 0 || static_cast<std::uint32_t>(cx) > view.map->GetWidth() ||
                                    static_cast<std::uint32_t>(cy) > view.map->GetHeight())
                                    continue;
                                const TileMap::Corner& corner = view.map->GetCorner(cx, cy);
                                // A corner that already has an incompatible ground type is left
                                // alone, so the new tile does not overwrite the ground of what
                                // lies next to it.
                                if (corner.set && !GroundTypesCompatible(corner.groundType, ground))
                                    continue;
                                // "When G is set, give the corner G, and raise its set flag" is read
                                // as the tile map's own corner write: the flag goes up for an empty G
                                // too, keeping the old ground type. The other reading could not show:
                                // placing the tile has just raised the flag of every one of these
                                // corners.
                                view.map->SetCornerGroundType(cx, cy, ground, false);
                            }
                        // Skips the rows the tile covers, less the one that the loop adds. j runs
                        // in the unrotated room, so the orientation within the room decides: a
                        // tile 2 wide and 3 high adds 2 when upright and 1 when turned.
                        j += ((placedOrientation & 1) != 0 ? tile->width : tile->height) - 1;
                        continue;
                    }
                }

                const TileKey key(room.GetTileKey(outside), c);
                // The lookup comes before the occupancy test, so a room cell without a matching
                // tile throws even where a piece already stands.
                const WeightedList<TileChoice>* list = tileSet.FindTiles(room.Name(cell.feature), key);
                if (list == nullptr || list->entries.empty())
                    throw CriticalTerrainGenerationError() << L"Could not find matching fill tile at "
                                                           << Utility::Point{base.x + view.left, base.y + view.top};
                if (!HoldsPiece(base.x + off.x, base.y + off.y))
                {
                    const TileChoice& choice = list->PickRandom();
                    view.PlaceTile(d + outside.baseHeight, base.x + off.x, base.y + off.y, choice.tile, choice.rotation);
                }
            }

        WithStrictFlag(*view.map, true, [&] {
            // The room's own corner types go in first; the loop after them touches only corners
            // that are still empty, so g cannot replace them.
            if (!room.innerCornerGroundTypes.empty())
                StampRoomCornerGroundTypes(view, room, {x, y}, c);
            std::int32_t w = roomW;
            std::int32_t h = roomH;
            // The corners are walked on the map, where an odd rotation has exchanged the room's
            // width and height.
            if ((c & 1) != 0)
                std::swap(w, h);
            for (std::int32_t q = 0; q <= w; ++q)
                for (std::int32_t r = 0; r <= h; ++r)
                {
                    const std::int32_t cx = x + q + view.left;
                    const std::int32_t cy = y + r + view.top;
                    if (cx < 0 || cy < 0 || static_cast<std::uint32_t>(cx) > view.map->GetWidth() || static_cast<std::uint32_t>(cy) > view.map->GetHeight())
                        continue;
                    if (!view.map->GetCorner(cx, cy).groundType)
                        view.map->SetCornerGroundType(cx, cy, g, false);
                }
        });
        // The callbacks run last, when tiles and corners are in place, and receive the position in
        // view coordinates.
        for (const RoomCallback& callback : roomCallbacks)
            callback(roomHandle, {x, y}, c, d);
    }
}

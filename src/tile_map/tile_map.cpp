/*
 * Keeps an area as a grid of cells, each showing one piece of a placed tile, with ground types and
 * heights on the corners between them. Once tiles are placed, BuildPathing condenses their pieces
 * into two layers of 4-bit values; object hulls are stamped on these and lines walked over them,
 * and a rebuild drops earlier stamps. Objects are filed by cell and kind in a linked list and, in
 * parallel, as copies in a pooled list, so links, slots and mark counts must change together.
 * Resize unfiles the objects but leaves the pathing layers as they are until the next build.
 */
#include "tile_map/tile_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "utility/log.h"
#include "utility/string_conversion.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain
{
    // An empty cell counts as 1 x 1, so that loops over a footprint still touch it. Odd rotations
    // include a quarter turn, which swaps the sides: a 3 x 2 tile covers 2 x 3 cells.
    Utility::Point TileMap::Cell::GetTileSize() const
    {
        if (piece == nullptr)
            return {1, 1};
        if ((rotation & 1) != 0)
            return {tile->height, tile->width};
        return {tile->width, tile->height};
    }

    void TileMap::ThrowCellOutOfRange(std::int32_t x, std::int32_t y) const
    {
        throw std::out_of_range("Cell (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " + std::to_string(width_) + " x " +
                                std::to_string(height_) + " tile map");
    }

    // A map without cells still has (0 + 1) x (0 + 1) corners. The minimum and maximum corner
    // heights dereference the element they find, so they need at least this one.
    TileMap::TileMap(Game::World* world) : corners_(1), blockedCorners_(1), world_(world)
    {
        cursors_.reserve(8);
    }

    TileMap::~TileMap()
    {
        // Objects still filed keep their links; mark them unfiled so that nothing refers back.
        for (Cell& cell : cells_)
            for (CellLink* head : cell.objects)
                for (CellLink* link = head; link != nullptr;)
                {
                    CellLink* next = link->next;
                    link->previous = link->next = nullptr;
                    link->cellX = link->cellY = Unfiled;
                    link = next;
                }
    }

    void TileMap::Resize(std::uint32_t width, std::uint32_t height)
    {
        // The links live outside the cells, so they are detached before the list heads are
        // dropped. They stay unfiled until their objects are added again.
        for (Cell& cell : cells_)
            for (CellLink* head : cell.objects)
                for (CellLink* link = head; link != nullptr;)
                {
                    CellLink* next = link->next;
                    link->previous = link->next = nullptr;
                    link->cellX = link->cellY = Unfiled;
                    link = next;
                }
        const std::size_t cellCount = static_cast<std::size_t>(width) * height;
        const std::size_t cornerCount = (static_cast<std::size_t>(width) + 1) * (static_cast<std::size_t>(height) + 1);
        // Cleared first because resize alone would keep the old cells' tiles and list heads; the
        // same goes for the corners below.
        cells_.clear();
        cells_.resize(cellCount);
        for (auto& counts : marked_)
            counts.assign(cellCount, {});
        for (auto& lists : filed_)
            lists.assign(cellCount, {});
        filedPool_.Reset();
        cellTags_.assign(cellCount, nullptr);
        corners_.clear();
        corners_.resize(cornerCount);
        blockedCorners_.assign(cornerCount, false);
        width_ = width;
        height_ = height;
    }

    void TileMap::SetCell(std::int32_t x, std::int32_t y, const PieceReference& piece, std::int32_t rotation, std::int32_t heightLevel)
    {
        Cell& cell = GetCell(x, y);
        if (&cell.tile != &piece.tile)
            cell.tile = piece.tile;
        cell.piece = piece.piece;
        cell.rotation = rotation;
        cell.heightLevel = heightLevel;
    }

    // Puts the tile's placed top-left cell at (x, y), whatever the rotation. The loops walk the
    // tile's own frame and MapPoint gives the placed offset: with rotation 1, cell (1, 0) of a 2 x
    // 1 tile lands at offset (0, 1).
    void TileMap::PlaceTile(std::int32_t x, std::int32_t y, const TileDataHandle& tile, std::int32_t rotation, std::int32_t heightLevel)
    {
        // As unsigned numbers negative coordinates become huge, so one comparison catches both
        // ends. After it, the lambdas below need to check the far edges alone.
        if (static_cast<std::uint32_t>(x) >= width_ || static_cast<std::uint32_t>(y) >= height_)
            return;
        const std::int32_t w = tile->width;
        const std::int32_t h = tile->height;
        // Callers keep the footprint inside the map; where one does not (a margin tile reaching past
        // the border), the cells and corners beyond it are left out rather than written into the
        // next row or past the map.
        const auto insideCells = [this](std::int64_t cx, std::int64_t cy) { return cx < width_ && cy < height_; };
        const auto insideCorners = [this](std::int64_t cx, std::int64_t cy) { return cx <= width_ && cy <= height_; };
        for (std::int32_t ty = 0; ty < h; ++ty)
            for (std::int32_t tx = 0; tx < w; ++tx)
            {
                const Utility::Point offset = MapPoint(rotation, tx, ty, w, h);
                if (!insideCells(static_cast<std::int64_t>(x) + offset.x, static_cast<std::int64_t>(y) + offset.y))
                    continue;
                // The cell gets a raw pointer into the tile's pieces, so that vector must not be
                // reallocated while the tile is placed.
                SetCell(x + offset.x, y + offset.y, {tile, &tile->pieces[static_cast<std::size_t>(tx + ty * w)]}, rotation, heightLevel);
                Cell& cell = GetCell(x + offset.x, y + offset.y);
                cell.originX = x;
                cell.originY = y;
            }
        // Corners outnumber cells by one on each axis, hence the extents w + 1 and h + 1. The
        // cells are already written here, so they stay in the map when SetCornerGroundType throws
        // on a mismatch.
        for (std::int32_t cy = 0; cy <= h; ++cy)
            for (std::int32_t cx = 0; cx <= w; ++cx)
            {
                const Utility::Point offset = MapPoint(rotation, cx, cy, w + 1, h + 1);
                if (insideCorners(static_cast<std::int64_t>(x) + offset.x, static_cast<std::int64_t>(y) + offset.y))
                    SetCornerGroundType(x + offset.x, y + offset.y, tile->GetCornerGroundType(cx, cy), false);
            }
    }

    // Expects the tile's top-left cell, since it clears rightwards and downwards from the point
    // given. The size is copied first because the first SetCell empties the cell it was read from.
    // Corner ground types and heights are kept.
    void TileMap::ClearTile(std::int32_t x, std::int32_t y)
    {
        const Utility::Point size = GetCell(x, y).GetTileSize();
        for (std::int32_t j = 0; j < size.y; ++j)
            for (std::int32_t i = 0; i < size.x; ++i)
                SetCell(x + i, y + j, {}, 0, 0);
    }

    // Locks the corners that are set at this moment; one set later stays unlocked until the next
    // call, and false releases them all. A locked corner refuses a mismatch even when the map is
    // not strict.
    void TileMap::LockSetCorners(bool lock)
    {
        for (Corner& corner : corners_)
            corner.locked = lock && corner.set;
    }

    bool TileMap::IsRegionEmpty(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const
    {
        // Only a rectangle inside the map can be empty: one reaching left of or above it is no place
        // for a tile, whatever its far edge.
        if (x < 0 || y < 0 || w < 0 || h < 0 || static_cast<std::int64_t>(x) + w > width_ || static_cast<std::int64_t>(y) + h > height_)
            return false;
        for (std::int32_t j = 0; j < h; ++j)
            for (std::int32_t i = 0; i < w; ++i)
                if (GetCell(x + i, y + j).piece != nullptr)
                    return false;
        return true;
    }

    // An unset corner takes anything, and an empty type goes with an empty or wildcard one in
    // either direction. Two different non-empty types clash even if both are wildcards, which is
    // narrower than the test in SetCornerGroundType.
    bool TileMap::IsCornerCompatible(std::int32_t column, std::int32_t row, const GroundTypeHandle& groundType) const
    {
        const Corner& corner = GetCorner(column, row);
        if (!corner.set)
            return true;
        const GroundTypeHandle& old = corner.groundType;
        if (old == groundType)
            return true;
        if (!old)
            return !groundType || groundType->IsWildcard();
        if (!groundType)
            return old->IsWildcard();
        return false;
    }

    bool TileMap::CanPlaceTile(std::int32_t x, std::int32_t y, const TileData& tile, std::int32_t rotation) const
    {
        std::int32_t w = tile.width;
        std::int32_t h = tile.height;
        // The region and the extent given to the corner lookup must be those of the placed tile.
        if ((rotation & 1) != 0)
            std::swap(w, h);
        if (!IsRegionEmpty(x, y, w, h))
            return false;
        if (!strict_)
            return true;
        // Only the top-left corner of every covered cell is tested; generation relies on exactly this.
        for (std::int32_t i = 0; i < h; ++i)
            for (std::int32_t j = 0; j < w; ++j)
                if (!IsCornerCompatible(x + j, y + i, tile.GetRotatedCornerGroundType(rotation, {j, i}, {w + 1, h + 1})))
                    return false;
        return true;
    }

    // The types run clockwise from the top left and the size must already be the placed one.
    // Neither strict mode nor occupied cells are considered here.
    bool TileMap::CornersMatchKey(Utility::Point point, std::int32_t keyWidth, std::int32_t keyHeight, const std::array<GroundTypeHandle, 4>& groundTypes) const
    {
        return IsCornerCompatible(point.x, point.y, groundTypes[0]) && IsCornerCompatible(point.x + keyWidth, point.y, groundTypes[1]) &&
               IsCornerCompatible(point.x + keyWidth, point.y + keyHeight, groundTypes[2]) &&
               IsCornerCompatible(point.x, point.y + keyHeight, groundTypes[3]);
    }

    // Any cell of a placed tile will do, since the walk starts from the stored origin. A corner's
    // height is the level plus the tile's own corner height, so level 2 and height 1 store 3.
    // Corners shared with a neighbour take the value of the last call.
    void TileMap::SetTileHeight(std::int32_t x, std::int32_t y, std::int32_t heightLevel)
    {
        const Cell& source = GetCell(x, y);
        const Utility::Point size = source.GetTileSize();
        const std::int32_t ox = source.originX;
        const std::int32_t oy = source.originY;
        const TilePiece* piece = source.piece;
        const TileDataHandle tile = source.tile;
        const std::int32_t rotation = source.rotation;
        for (std::int32_t j = 0; j < size.y; ++j)
            for (std::int32_t i = 0; i < size.x; ++i)
                GetCell(ox + i, oy + j).heightLevel = heightLevel;
        for (std::int32_t j = 0; j <= size.y; ++j)
            for (std::int32_t i = 0; i <= size.x; ++i)
            {
                Corner& corner = corners_[CornerIndex(ox + i, oy + j)];
                std::int32_t value = heightLevel;
                if (piece != nullptr)
                    value += tile->GetRotatedCornerHeight(rotation, {i, j}, {size.x + 1, size.y + 1});
                // Keeps the low 16 bits, so a value of 40000 would be stored as -25536.
                corner.height = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
            }
    }

    // A forced write replaces the type, even with an empty one, and ignores locks and strict mode.
    // Otherwise a differing type is refused on a locked corner, or on a set one in strict mode,
    // unless old and new are each empty or a wildcard.
    void TileMap::SetCornerGroundType(std::int32_t column, std::int32_t row, const GroundTypeHandle& groundType, bool forced)
    {
        Corner& corner = corners_[CornerIndex(column, row)];
        if (forced)
        {
            corner.groundType = groundType;
            corner.set = true;
            return;
        }
        if (((strict_ && corner.set) || corner.locked) && corner.groundType != groundType)
        {
            const bool newOk = !groundType || groundType->IsWildcard();
            const bool oldOk = !corner.groundType || corner.groundType->IsWildcard();
            if (!(newOk && oldOk))
                throw Generation::TerrainGenerationFailure() << L"Mismatching ground types at " << Utility::Point{column, row};
        }
        // An empty type marks the corner as set but keeps the type it had, so a tile without
        // ground types, such as a placeholder, does not wipe its neighbours' corners.
        if (groundType)
            corner.groundType = groundType;
        corner.set = true;
    }

    GroundTypeHandle TileMap::GetCornerGroundType(std::int32_t column, std::int32_t row) const
    {
        return GetCorner(column, row).groundType;
    }

    std::int32_t TileMap::GetMaxCornerHeight() const
    {
        return std::max_element(corners_.begin(), corners_.end(), [](const Corner& a, const Corner& b) { return a.height < b.height; })->height;
    }

    std::int32_t TileMap::GetMinCornerHeight() const
    {
        return std::min_element(corners_.begin(), corners_.end(), [](const Corner& a, const Corner& b) { return a.height < b.height; })->height;
    }

    // Adds the cell's level to the piece's height byte. Negative points are turned away before the
    // division, since -5 / 23 is 0 and would read the first cell. Sub-tile (50, 10) falls in cell
    // (2, 0) at local (4, 10).
    std::int32_t TileMap::GetSubTileHeight(Utility::Point subTile) const
    {
        if (subTile.x < 0 || subTile.y < 0)
            return 0;
        const std::int32_t tx = subTile.x / 23;
        const std::int32_t ty = subTile.y / 23;
        if (static_cast<std::uint32_t>(tx) >= width_ || static_cast<std::uint32_t>(ty) >= height_)
            return 0;
        const Cell& cell = GetCell(tx, ty);
        if (cell.piece == nullptr)
            return 0;
        return cell.piece->GetHeight(cell.rotation, subTile.x - 23 * tx, subTile.y - 23 * ty) + cell.heightLevel * HeightUnitsPerStorey;
    }

    float TileMap::GetWorldHeight(Utility::FloatPoint world) const
    {
        // A point whose sub-tile is beyond the 32-bit range (or not a number) is off every map,
        // where all heights are 0.
        const float scaledX = world.x * WorldToSubTile;
        const float scaledY = world.y * WorldToSubTile;
        // Comparisons with NaN are false, so the negated test sends it out as well. The bound is
        // the largest float below 2^31, which keeps the casts and sx + 1 in range.
        if (!(scaledX > -2147483520.0f && scaledX < 2147483520.0f && scaledY > -2147483520.0f && scaledY < 2147483520.0f))
            return 0.0f;
        const std::int32_t sx = static_cast<std::int32_t>(world.x * WorldToSubTile);
        const std::int32_t sy = static_cast<std::int32_t>(world.y * WorldToSubTile);
        const float h00 = static_cast<float>(GetSubTileHeight({sx, sy})) * WorldUnitsPerHeightUnit;
        const float h10 = static_cast<float>(GetSubTileHeight({sx + 1, sy})) * WorldUnitsPerHeightUnit;
        const float h01 = static_cast<float>(GetSubTileHeight({sx, sy + 1})) * WorldUnitsPerHeightUnit;
        const float h11 = static_cast<float>(GetSubTileHeight({sx + 1, sy + 1})) * WorldUnitsPerHeightUnit;
        // fx and fy are distances from the centre of sub-tile (sx, sy), in sub-tiles: 20 world
        // units scale to 1.84, so sx is 1 and fx 0.34. Heights are blended along x first, then
        // along y.
        const float fx = (world.x - (static_cast<float>(sx) + 0.5f) * WorldUnitsPerSubTile) * WorldToSubTile;
        const float fy = (world.y - (static_cast<float>(sy) + 0.5f) * WorldUnitsPerSubTile) * WorldToSubTile;
        const float a = h00 + (h10 - h00) * fx;
        const float b = h01 + (h11 - h01) * fx;
        return a + (b - a) * fy;
    }

    namespace
    {
        // Each value is shifted by its position, so order counts: {3, 1} gives 3 + 2 = 5 but {1,
        // 3} gives 1 + 6 = 7. The position is taken modulo 32 because a shift by the full width is
        // undefined.
        std::uint32_t HashList(const std::uint32_t* values, std::size_t count)
        {
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < count; ++i)
                sum += values[i] << (i % 32);
            return sum;
        }
    }

    // Cells are taken column by column and empty ones add no entry, so the order of the loops and
    // the number of filled cells before a cell both shape the result. Corners and pathing take no
    // part.
    std::uint32_t TileMap::ComputeTileHash() const
    {
        std::vector<std::uint32_t> hashes;
        for (std::uint32_t x = 0; x < width_; ++x)
            for (std::uint32_t y = 0; y < height_; ++y)
            {
                const Cell& cell = GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                if (cell.piece == nullptr)
                    continue;
                std::uint32_t nameHash = 0;
                // UTF-16 units make the result independent of the width of wchar_t, which differs
                // between platforms. The name "ab" gives 97, then 194 ^ 98 = 160.
                for (char16_t unit : Utility::ToUtf16(cell.piece->name))
                    nameHash = (nameHash * 2) ^ unit;
                const std::uint32_t values[5] = {static_cast<std::uint32_t>(cell.heightLevel), static_cast<std::uint32_t>(cell.rotation),
                                                 static_cast<std::uint32_t>(cell.originX), static_cast<std::uint32_t>(cell.originY), nameHash};
                hashes.push_back(HashList(values, 5));
            }
        return HashList(hashes.data(), hashes.size());
    }

    // ---- Pathing ----

    void TileMap::SetPathingValue(Utility::Point p, std::int32_t layer, std::uint8_t value)
    {
        if (!HasPathing(p))
            return;
        // Two sub-tiles share a byte, the even one in the low nibble: x = 7 is the high nibble of
        // byte 3. Four bits of the value are kept.
        std::uint8_t& byte = layers_[layer & 1][static_cast<std::size_t>(p.y) * stride_ + static_cast<std::size_t>(p.x / 2)];
        if ((p.x & 1) != 0)
            byte = static_cast<std::uint8_t>((byte & 0x0F) | (value << 4));
        else
            byte = static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F));
    }

    // With the layers empty AddObjectHull does nothing, and the zero sizes make the rectangle
    // functions refuse every rectangle that covers something.
    void TileMap::ClearPathing()
    {
        layers_[0].clear();
        layers_[1].clear();
        pathingWidth_ = 0;
        pathingHeight_ = 0;
    }

    namespace
    {
        // Lowers sub-tile x of a row of pathing nibbles to value, where it is higher.
        void LowerPathing(std::uint8_t* row, std::int32_t x, std::uint8_t value)
        {
            std::uint8_t& byte = row[x / 2];
            const int shift = (x & 1) * 4;
            // Taking the minimum makes the order in which overlapping windows are written
            // irrelevant. For an odd x and value 2, byte 0x53 becomes 0x23.
            if (value < ((byte >> shift) & 0x0F))
                byte = static_cast<std::uint8_t>((byte & ~(0x0F << shift)) | (value << shift));
        }

        // Sets sub-tiles [x, x + count) of a row of pathing nibbles to 0: the odd nibble at each
        // end alone, the whole bytes between at once.
        void BlockPathing(std::uint8_t* row, std::int32_t x, std::int32_t count)
        {
            // Cells are 23 sub-tiles wide, so neighbours can share a byte. For x = 23 and count 23
            // the high nibble of byte 11 is cleared and bytes 12 to 22 are filled; the low nibble
            // of byte 11 belongs to the cell before.
            std::int32_t end = x + count;
            if ((x & 1) != 0 && x < end)
            {
                row[x / 2] &= 0x0F;  // an odd sub-tile is its byte's high nibble
                ++x;
            }
            if ((end & 1) != 0 && x < end)
            {
                --end;
                row[end / 2] &= 0xF0;
            }
            std::fill(row + x / 2, row + end / 2, std::uint8_t{0});
        }
    }

    // Every sub-tile takes the lowest value of the pieces' windows over it. A window is read along
    // its piece's rotated rows, and written into rows that lie inside the map (the window is cut at
    // its edges), with no check per sub-tile.
    void TileMap::BuildPathing()
    {
        // Half a byte per sub-tile, rounded up: a map one cell wide needs 12 bytes for 23
        // sub-tiles.
        stride_ = (static_cast<std::size_t>(width_) * 23 + 1) / 2;
        const std::int32_t w = static_cast<std::int32_t>(width_);
        const std::int32_t h = static_cast<std::int32_t>(height_);
        pathingWidth_ = static_cast<std::size_t>(width_) * 23;
        pathingHeight_ = static_cast<std::size_t>(height_) * 23;
        for (std::int32_t layer = 0; layer < 2; ++layer)
        {
            // Every build starts from open ground: a resize would keep a last build's values.
            layers_[layer].assign(static_cast<std::size_t>(height_) * 23 * stride_, 0x55);
            auto row = [&](std::int32_t y) { return layers_[layer].data() + static_cast<std::size_t>(y) * stride_; };
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x)
                {
                    const Cell& cell = GetCell(x, y);
                    if (cell.piece == nullptr)
                        continue;
                    // Blocked corners close a cell for layer 0 alone, and then only when all four
                    // around it are blocked.
                    int blocked = 0;
                    if (layer == 0)
                        blocked = IsCornerBlocked(x, y) + IsCornerBlocked(x + 1, y) + IsCornerBlocked(x, y + 1) + IsCornerBlocked(x + 1, y + 1);
                    // The flag for layer n is bit n. A uniform piece needs one sample: 0 blocks
                    // the cell's 23 x 23 sub-tiles, and another value writes nothing, leaving the
                    // starting 5 and whatever neighbouring windows lowered.
                    if ((cell.piece->flags & (1 << layer)) != 0 || blocked == 4)
                    {
                        if (blocked == 4 || cell.piece->GetPathing(0, 0, 0, layer) == 0)
                            for (std::int32_t dy = 0; dy < 23; ++dy)
                                BlockPathing(row(23 * y + dy), 23 * x, 23);
                        continue;
                    }
                    // A window reaches 4 sub-tiles into the neighbours, from -4 up to but not
                    // including 27. In the outermost rows and columns it is cut to the cell, or
                    // the writes would leave the row or the layer.
                    const std::int32_t dx0 = x == 0 ? 0 : -4;
                    const std::int32_t dx1 = x == w - 1 ? 23 : 27;
                    const std::int32_t dy0 = y == 0 ? 0 : -4;
                    const std::int32_t dy1 = y == h - 1 ? 23 : 27;
                    const TilePiece::PathingWalk walk = TilePiece::WalkPathing(cell.rotation);
                    const std::uint8_t* pathing = cell.piece->pathing.data();
                    const int shift = 4 * layer;
                    for (std::int32_t dy = dy0; dy < dy1; ++dy)
                    {
                        std::uint8_t* const target = row(23 * y + dy);
                        // At the left edge dx0 is 0, so the walk starts four steps in and passes
                        // over the columns that were cut off.
                        std::int32_t source = walk.first + (dx0 + 4) * walk.stepX + (dy + 4) * walk.stepY;
                        for (std::int32_t dx = dx0; dx < dx1; ++dx, source += walk.stepX)
                            LowerPathing(target, 23 * x + dx, static_cast<std::uint8_t>((pathing[source] >> shift) & 0x0F));
                    }
                }
        }
    }

    namespace
    {
        // The byte columns [first, last) of each row of a pathing rectangle.
        struct ByteSpan
        {
            std::size_t first;
            std::size_t last;
        };
    }

    // A rectangle outside what the layers hold would read or write past them; it is refused whole,
    // before anything is copied, so that a failed restore leaves the layers as they were.
    static ByteSpan CheckPathingRect(const Utility::Rect& rect, std::size_t width, std::size_t height, std::size_t stride)
    {
        // Right and bottom are exclusive, so they may equal the size. Signs are tested first,
        // since the casts would turn a negative number into a large one.
        if (rect.left < 0 || rect.top < 0 || rect.right < rect.left || rect.bottom < rect.top || static_cast<std::size_t>(rect.right) > width ||
            static_cast<std::size_t>(rect.bottom) > height)
            throw std::out_of_range("Pathing rectangle (" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ") - (" +
                                    std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ") is outside the built pathing of " +
                                    std::to_string(width) + " x " + std::to_string(height) + " sub-tiles");
        // Widened to whole bytes: left 3 and right 8 need bytes 1 to 3, which also hold sub-tile
        // 2. A saved rectangle therefore carries the sub-tile that shares a byte at an odd end.
        const ByteSpan span{static_cast<std::size_t>(rect.left) / 2, (static_cast<std::size_t>(rect.right) + 1) / 2};
        return {span.first, std::max(span.first, std::min(span.last, stride))};
    }

    // Rows of layer 0 come first, then those of layer 1, the layout SetPathingRect expects for the
    // same rectangle. The smaller of the built size and the map's size is the limit, because
    // Resize changes the latter without rebuilding the layers.
    std::vector<std::uint8_t> TileMap::GetPathingRect(const Utility::Rect& rect) const
    {
        const ByteSpan span = CheckPathingRect(rect, std::min<std::size_t>(pathingWidth_, width_ * 23u),
                                               std::min<std::size_t>(pathingHeight_, height_ * 23u), stride_);
        std::vector<std::uint8_t> bytes;
        bytes.reserve(2 * static_cast<std::size_t>(rect.bottom - rect.top) * (span.last - span.first));
        for (std::int32_t layer = 0; layer < 2; ++layer)
            for (std::int32_t y = rect.top; y < rect.bottom; ++y)
            {
                const std::size_t row = static_cast<std::size_t>(y) * stride_;
                bytes.insert(bytes.end(), layers_[layer].begin() + static_cast<std::ptrdiff_t>(row + span.first),
                             layers_[layer].begin() + static_cast<std::ptrdiff_t>(row + span.last));
            }
        return bytes;
    }

    // Overwrites bytes instead of lowering them, so it can raise values again after hulls were
    // stamped. Left 3, right 8 and two rows need 2 layers x 2 rows x 3 bytes = 12; a different
    // count throws before the first write.
    void TileMap::SetPathingRect(const Utility::Rect& rect, const std::vector<std::uint8_t>& bytes)
    {
        const ByteSpan span = CheckPathingRect(rect, std::min<std::size_t>(pathingWidth_, width_ * 23u),
                                               std::min<std::size_t>(pathingHeight_, height_ * 23u), stride_);
        const std::size_t expected = 2 * static_cast<std::size_t>(rect.bottom - rect.top) * (span.last - span.first);
        if (bytes.size() != expected)
            throw std::out_of_range("Pathing rectangle needs " + std::to_string(expected) + " bytes, was given " + std::to_string(bytes.size()));
        std::size_t source = 0;
        for (std::int32_t layer = 0; layer < 2; ++layer)
            for (std::int32_t y = rect.top; y < rect.bottom; ++y)
            {
                const std::size_t row = static_cast<std::size_t>(y) * stride_;
                for (std::size_t b = span.first; b < span.last; ++b)
                    layers_[layer][row + b] = bytes[source++];
            }
    }

    // The line walks run in 64 bits, since their ends may be anywhere in the 32-bit range. Points off
    // the map read 0, so a walk with a threshold above 0 ends at the edge of the map; one with a
    // threshold of 0 or less passes everywhere and is answered without walking.
    bool TileMap::WalkLine(std::int32_t threshold, std::int32_t layer, Utility::Point from, Utility::Point to) const
    {
        if (threshold <= 0)
            return true;
        std::int64_t x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
        const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
        if (steep)
        {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        // Sorting the ends makes the walk visit the same points in both directions, so the answer
        // does not depend on which end is the start.
        if (x0 > x1)
        {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const std::int64_t dx = x1 - x0;
        const std::int64_t dy = std::abs(y1 - y0);
        const std::int64_t ystep = y0 < y1 ? 1 : -1;
        // Starting at half the length centres the side steps: from (0, 0) to (4, 2) the error
        // begins at -2 and the points are (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
        std::int64_t error = -(dx / 2);
        std::int64_t y = y0;
        for (std::int64_t x = x0; x <= x1; ++x)
        {
            // Every point visited lies between the two ends, so it fits in 32 bits.
            const Utility::Point p = steep ? Utility::Point{static_cast<std::int32_t>(y), static_cast<std::int32_t>(x)}
                                           : Utility::Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
            if (GetPathingValue(p, layer) < threshold)
                return false;
            error += dy;
            if (error > 0)
            {
                y += ystep;
                error -= dx;
            }
        }
        return true;
    }

    // Walks from the start without sorting the ends, because last must be the furthest passable
    // point reached from there. If the first point is already blocked last is not written, so the
    // caller sets it beforehand.
    bool TileMap::WalkLineUntilBlocked(Utility::Point from, Utility::Point to, std::int32_t threshold, std::int32_t layer, Utility::Point& last) const
    {
        if (threshold <= 0)
        {
            // The walk ends at its far end (Bresenham reaches it exactly), every point passable.
            last = to;
            return true;
        }
        std::int64_t x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
        const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
        if (steep)
        {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        const std::int64_t dx = std::abs(x1 - x0);
        const std::int64_t dy = std::abs(y1 - y0);
        const std::int64_t xstep = x0 < x1 ? 1 : -1;
        const std::int64_t ystep = y0 < y1 ? 1 : (y0 == y1 ? 0 : -1);
        std::int64_t error = -(dx / 2);
        std::int64_t x = x0;
        std::int64_t y = y0;
        auto point = [steep](std::int64_t a, std::int64_t b) {
            const auto narrow = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
            return steep ? Utility::Point{narrow(b), narrow(a)} : Utility::Point{narrow(a), narrow(b)};
        };
        while (x != x1)
        {
            Utility::Point p = point(x, y);
            if (GetPathingValue(p, layer) < threshold)
                return false;
            last = p;
            error += dy;
            // A side step is tested on its own, so the walk does not slip diagonally between
            // blocked sub-tiles. From (0, 0) to (4, 2) it also tests (1, 1) and (3, 2), which
            // WalkLine passes over.
            if (error > 0)
            {
                y += ystep;
                error -= dx;
                p = point(x, y);
                if (GetPathingValue(p, layer) < threshold)
                    return false;
                last = p;
            }
            x += xstep;
        }
        const Utility::Point p = point(x1, y);
        if (GetPathingValue(p, layer) < threshold)
            return false;
        last = p;
        return true;
    }

    // The threshold 5 is the value BuildPathing starts from, so the path ends before the first
    // layer 1 sub-tile that has been lowered below it. A start that is itself lower is returned
    // unchanged.
    Utility::Point TileMap::FindProjectileStop(Utility::Point from, Utility::Point to) const
    {
        Utility::Point last = from;
        WalkLineUntilBlocked(from, to, 5, 1, last);
        return last;
    }

    // Sets the sub-tile to 0 and those around it to their distance, the larger of the two axis
    // distances, up to 4; lower values stay. A stamp at (10, 10) lowers (13, 11) to 3. A sub-tile
    // already at 0 is skipped with its surroundings, which spares repeated work where triangles
    // overlap.
    void TileMap::StampPixel(Utility::Point p, std::int32_t layer)
    {
        const std::int32_t w = static_cast<std::int32_t>(width_) * 23;
        const std::int32_t h = static_cast<std::int32_t>(height_) * 23;
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h || GetPathingValue(p, layer) == 0)
            return;
        for (std::int32_t qy = std::max(p.y - 4, 0); qy < std::min(p.y + 5, h); ++qy)
            for (std::int32_t qx = std::max(p.x - 4, 0); qx < std::min(p.x + 5, w); ++qx)
            {
                const std::int32_t d = std::max(std::abs(qx - p.x), std::abs(qy - p.y));
                if (d < GetPathingValue({qx, qy}, layer))
                    SetPathingValue({qx, qy}, layer, static_cast<std::uint8_t>(d));
            }
    }

    // Needs built layers. All triangles are transformed before the first is drawn, so a hull that
    // is refused changes nothing.
    void TileMap::AddObjectHull(const HullShape& hull, Utility::Point position, float rotation, bool mirrored, float scale)
    {
        if (layers_[0].empty())
            return;
        // Rotation and scale come from the server and from packs.
        if (!std::isfinite(rotation) || !std::isfinite(scale))
        {
            LOG_WARN(L"Hull not stamped at " << position << L": rotation " << rotation << L" and scale " << scale << L" must be finite numbers");
            return;
        }
        const float c = std::cos(rotation) * scale;
        const float s = std::sin(rotation) * scale;
        float m00 = c, m01 = -s, m10 = s, m11 = c;
        // Negating the first column mirrors the hull along its own x axis before it is turned.
        if (mirrored)
        {
            m00 = -m00;
            m10 = -m10;
        }
        // A vertex in 28.4 fixed point. Points further out than any map reaches (2^26 sub-tiles) are
        // refused: their coordinates would not fit the integers the edge functions are made of.
        constexpr float Limit = 67108864.0f * 16.0f;
        // Adds a half and cuts: 1.3 becomes 20.8 + 0.5, cut to 21 sixteenths. The negated range
        // test also refuses a vertex that is NaN.
        auto fixed = [](float v, std::int32_t& out) {
            const float scaled = v * 16.0f + 0.5f;
            if (!(scaled > -Limit && scaled < Limit))
                return false;
            out = static_cast<std::int32_t>(scaled);
            return true;
        };
        struct FixedTriangle
        {
            std::int32_t X[3], Y[3];
        };
        auto transform = [&](const HullShape::Triangle& triangle, FixedTriangle& out) {
            // Mirroring reverses the winding; a different vertex order restores the one that the
            // edge tests below take as inside.
            const int order[3] = {0, mirrored ? 1 : 2, mirrored ? 2 : 1};
            for (int i = 0; i < 3; ++i)
            {
                const Utility::FloatPoint& v = triangle[static_cast<std::size_t>(order[i])];
                if (!fixed(m00 * v.x + m01 * v.y, out.X[i]) || !fixed(m10 * v.x + m11 * v.y, out.Y[i]))
                    return false;
            }
            return true;
        };
        std::vector<FixedTriangle> walk(hull.walk.size());
        std::vector<FixedTriangle> projectile(hull.projectile.size());
        for (std::size_t i = 0; i < hull.walk.size(); ++i)
            if (!transform(hull.walk[i], walk[i]))
            {
                LOG_WARN(L"Hull not stamped at " << position << L": a walk triangle lies beyond any map");
                return;
            }
        for (std::size_t i = 0; i < hull.projectile.size(); ++i)
            if (!transform(hull.projectile[i], projectile[i]))
            {
                LOG_WARN(L"Hull not stamped at " << position << L": a projectile triangle lies beyond any map");
                return;
            }
        // Pixels whose sub-tile is off the map are skipped anyway: the loops leave them out, so that
        // a large hull costs no more than the map it covers.
        const std::int64_t clipX0 = -static_cast<std::int64_t>(position.x);
        const std::int64_t clipY0 = -static_cast<std::int64_t>(position.y);
        const std::int64_t clipX1 = static_cast<std::int64_t>(width_) * 23 - position.x;
        const std::int64_t clipY1 = static_cast<std::int64_t>(height_) * 23 - position.y;
        auto rasterise = [&](const FixedTriangle& t, std::int32_t layer) {
            const std::int32_t* X = t.X;
            const std::int32_t* Y = t.Y;
            // Adding 15 before the shift rounds up to the next sub-tile, as a pixel is sampled at
            // its corner. Coordinates 21 to 50 give pixels 2 and 3, sampled at 32 and 48; the
            // maximum is exclusive.
            const std::int64_t minX = std::max<std::int64_t>((std::min({X[0], X[1], X[2]}) + 15) >> 4, clipX0);
            const std::int64_t maxX = std::min<std::int64_t>((std::max({X[0], X[1], X[2]}) + 15) >> 4, clipX1);
            const std::int64_t minY = std::max<std::int64_t>((std::min({Y[0], Y[1], Y[2]}) + 15) >> 4, clipY0);
            const std::int64_t maxY = std::min<std::int64_t>((std::max({Y[0], Y[1], Y[2]}) + 15) >> 4, clipY1);
            for (std::int64_t py = minY; py < maxY; ++py)
                for (std::int64_t px = minX; px < maxX; ++px)
                {
                    bool inside = true;
                    for (int e = 0; e < 3 && inside; ++e)
                    {
                        const int i = e;
                        const int j = (e + 1) % 3;
                        const std::int64_t dX = static_cast<std::int64_t>(X[i]) - X[j];
                        const std::int64_t dY = static_cast<std::int64_t>(Y[i]) - Y[j];
                        std::int64_t value = dY * (X[i] - 16 * px) - dX * (Y[i] - 16 * py);
                        // A point exactly on an edge gives 0 and counts as inside for one
                        // direction of the edge alone. Triangles of the same winding run along a
                        // shared edge in opposite directions, so just one of them takes the pixel.
                        // Negative values are integers and stay at 0 or below.
                        if (dY < 0 || (dY == 0 && dX > 0))
                            value += 1;
                        inside = value > 0;
                    }
                    if (inside)
                        StampPixel({static_cast<std::int32_t>(position.x + px), static_cast<std::int32_t>(position.y + py)}, layer);
                }
        };
        // Walk triangles go into layer 0 and projectile triangles into both, so what stops a
        // projectile also stops walking, but not the reverse.
        for (const FixedTriangle& triangle : walk)
            rasterise(triangle, 0);
        for (const FixedTriangle& triangle : projectile)
            rasterise(triangle, 0);
        for (const FixedTriangle& triangle : projectile)
            rasterise(triangle, 1);
    }

    // ---- Objects ----

    std::int32_t TileMap::KindOf(const Game::Components::Positioned& positioned)
    {
        // The kind is the index of the lists an object is filed in. Static is asked first, so such
        // an object is of kind 2 whether or not it blocks; of the others, 0 blocks and 1 does not.
        if (positioned.IsStatic())
            return 2;
        return positioned.IsBlocking() ? 0 : 1;
    }

    // Expects kind, cell, owner and marks to be set and the link to be in no list. Unlink takes
    // the same marks off the counts again, so they may not change on a filed link without the
    // counts.
    void TileMap::LinkFront(CellLink& link)
    {
        const std::size_t index = Index(link.cellX, link.cellY);
        CellLink*& head = cells_[index].objects[static_cast<std::size_t>(link.kind)];
        for (std::size_t bit = 0; bit < MarkBits; ++bit)
            marked_[static_cast<std::size_t>(link.kind)][index][bit] += link.marks >> bit & 1u;
        link.previous = nullptr;
        link.next = head;
        if (head != nullptr)
            head->previous = &link;
        head = &link;
        FiledPool::List& filed = filed_[static_cast<std::size_t>(link.kind)][index];
        // Read before Append, since the current size is the index the new entry gets.
        link.slot = filed.size;
        filedPool_.Append(filed, {link.owner->GetCell(), link.owner->GetSizeMinusOne(), link.marks, &link, &link.owner->GetObject()});
    }

    // For an object that stayed in the same map cell; one that changed cells needs MoveObject. The
    // link must be filed, as its cell, kind and slot find the entry. Marks are not refreshed.
    void TileMap::RefreshFiled(const CellLink& link)
    {
        FiledObject& entry = FiledPool::Items(filed_[static_cast<std::size_t>(link.kind)][Index(link.cellX, link.cellY)])[link.slot];
        entry.cell = link.owner->GetCell();
        entry.sizeMinusOne = link.owner->GetSizeMinusOne();
    }

    void TileMap::Unlink(CellLink& link)
    {
        // Cursors standing on this link move on while link.next is still valid, so an object can
        // be removed during a walk that uses one.
        for (CellLink*& cursor : cursors_)
            if (cursor == &link)
                cursor = link.next;
        const std::size_t index = Index(link.cellX, link.cellY);
        for (std::size_t bit = 0; bit < MarkBits; ++bit)
            marked_[static_cast<std::size_t>(link.kind)][index][bit] -= link.marks >> bit & 1u;
        if (link.previous != nullptr)
            link.previous->next = link.next;
        else
            cells_[index].objects[static_cast<std::size_t>(link.kind)] = link.next;
        if (link.next != nullptr)
            link.next->previous = link.previous;
        link.previous = link.next = nullptr;
        // Later entries close the gap in order, so each list's order stays that of its links.
        FiledPool::List& filed = filed_[static_cast<std::size_t>(link.kind)][index];
        // With slot 1 of four removed, the entries at 2 and 3 become 1 and 2. Their links are told
        // before Erase, while the entries still stand at their old places.
        for (const FiledObject& entry : FiledPool::Items(filed).subspan(link.slot + 1))
            --entry.link->slot;
        filedPool_.Erase(filed, link.slot);
    }

    // The link must not be filed already, or it would sit in two lists at once. The owner is set
    // even when false is returned.
    bool TileMap::FileObject(Game::Components::Positioned& positioned, CellLink& link)
    {
        const Utility::Point cell = positioned.GetCell();
        link.owner = &positioned;
        // A position off the map (a server may send one) is kept but filed nowhere.
        if (cell.x < 0 || cell.y < 0 || static_cast<std::uint32_t>(cell.x / 23) >= width_ || static_cast<std::uint32_t>(cell.y / 23) >= height_)
            return false;
        link.kind = KindOf(positioned);
        // A static object stamps its hull each time it is filed on the map, and unfiling does not
        // lift the stamp.
        if (link.kind == 2)
            StampObjectHull(positioned);
        link.cellX = cell.x / 23;
        link.cellY = cell.y / 23;
        LinkFront(link);
        return true;
    }

    void TileMap::StampObjectHull(const Game::Components::Positioned& positioned)
    {
        const auto* animated = positioned.GetObject().GetComponent<Game::Components::Animated>("Animated");
        if (animated == nullptr || animated->GetHull() == nullptr)
            return;
        // The object's own scale multiplies that of its type: 1.5 on a type of 2 stamps the hull
        // at 3.
        AddObjectHull(*animated->GetHull(), positioned.GetCell(), positioned.GetRotation(),
                      (positioned.GetFlags() & Game::Components::Positioned::Mirrored) != 0, positioned.scale * positioned.GetType().scale);
    }

    // Does nothing on an unfiled link, so objects off the map and repeated calls need no special
    // care. The cell is reset last because Unlink needs it to find the lists.
    void TileMap::UnfileObject(CellLink& link)
    {
        if (!link.IsFiled())
            return;
        Unlink(link);
        link.cellX = link.cellY = Unfiled;
    }

    void TileMap::AddObject(Game::Components::Positioned& positioned, CellLink& link)
    {
        FileObject(positioned, link);
    }

    // May be called after the position has changed: the old lists are found through the cell
    // stored in the link, the new ones through the object. The object returns at the front of its
    // linked list, even within the same cell.
    void TileMap::MoveObject(Game::Components::Positioned& positioned, CellLink& link)
    {
        UnfileObject(link);
        AddObject(positioned, link);
    }

    void TileMap::RemoveObject(Game::Components::Positioned&, CellLink& link)
    {
        UnfileObject(link);
    }

    void TileMap::ReclassifyObject(Game::Components::Positioned& positioned, CellLink& link)
    {
        if (!link.IsFiled())
            return;
        // Unlinked under the old kind first, as that chooses the lists and counts to leave. The
        // cell stays as filed, and no hull is stamped for an object turning static here.
        Unlink(link);
        link.kind = KindOf(positioned);
        LinkFront(link);
    }

    bool TileMap::IsSpawnPointBlocked(Utility::Point p) const
    {
        if (GetPathingValue(p, 0) < 1)
            return true;
        // In 64 bits: a point near the ends of the 32-bit range must not wrap onto the map.
        const auto clamp = [](std::int64_t value, std::uint32_t limit) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, limit)); };
        // Takes in the cells within 4 sub-tiles: for p.x = 21 the columns run from 17 / 23 = 0 to
        // 25 / 23 = 1. Static objects are not looked up; their stamped hulls count through layer
        // 0.
        const std::int32_t x0 = clamp((static_cast<std::int64_t>(p.x) - 4) / 23, width_);
        const std::int32_t y0 = clamp((static_cast<std::int64_t>(p.y) - 4) / 23, height_);
        const std::int32_t x1 = clamp((static_cast<std::int64_t>(p.x) + 4) / 23 + 1, width_);
        const std::int32_t y1 = clamp((static_cast<std::int64_t>(p.y) + 4) / 23 + 1, height_);
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                for (std::int32_t kind = 0; kind < 2; ++kind)
                    for (const FiledObject& entry : GetFiled(x, y, kind))
                    {
                        const std::int64_t d = std::max(std::abs(static_cast<std::int64_t>(entry.cell.x) - p.x), std::abs(static_cast<std::int64_t>(entry.cell.y) - p.y));
                        // An object blocks up to sizeMinusOne + 1 sub-tiles from its position on
                        // the longer axis: with sizeMinusOne 2 a distance of 3 blocks and 4 is
                        // free.
                        if (d - (static_cast<std::int64_t>(entry.sizeMinusOne) + 1) < 1)
                            return true;
                    }
        return false;
    }
}

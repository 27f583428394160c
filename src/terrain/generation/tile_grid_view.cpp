/*
 * Gives generation a rectangular window onto the tile map and the checks that placing tiles there
 * needs. Each map access adds the window's left and top to the coordinates it is given, so callers
 * work from (0, 0) while the map keeps its own coordinates. Placement is split: the fit and
 * free-region tests only read, and PlaceTile writes without running them, so a caller tests first.
 * The helpers at the end recognise spawner tiles and turn a room's interior corners into place by
 * the same eight rotations.
 */
#include "terrain/generation/tile_grid_view.h"

#include <algorithm>

#include "tile_map/edge_type.h"
#include "terrain/generation/room.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    // The view keeps a pointer to the map, so the map must outlive it. Right and bottom are
    // exclusive: left 10 with width 40 gives right 50.
    TileGridView::TileGridView(TileMap& tileMap, std::int32_t viewLeft, std::int32_t viewTop, std::uint32_t viewWidth, std::uint32_t viewHeight)
        : map(&tileMap),
          left(viewLeft),
          top(viewTop),
          right(viewLeft + static_cast<std::int32_t>(viewWidth)),
          bottom(viewTop + static_cast<std::int32_t>(viewHeight)),
          width(viewWidth),
          height(viewHeight)
    {
    }

    GroundTypeHandle TileGridView::GetCornerGroundType(std::int32_t x, std::int32_t y) const
    {
        return map->GetCornerGroundType(x + left, y + top);
    }

    bool TileGridView::IsCellOccupied(std::int32_t x, std::int32_t y) const
    {
        return map->GetCell(x + left, y + top).piece != nullptr;
    }

    bool TileGridView::IsRegionFree(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const
    {
        // As unsigned, a negative coordinate becomes huge, so -1 fails the same test as a position
        // past the far side. A footprint may end exactly at the border: in a width of 10, x 8 with
        // w 2 passes and w 3 does not.
        const auto ux = static_cast<std::uint32_t>(x);
        const auto uy = static_cast<std::uint32_t>(y);
        if (ux >= width || ux + static_cast<std::uint32_t>(w) > width || uy >= height || uy + static_cast<std::uint32_t>(h) > height)
            return false;
        return map->IsRegionEmpty(x + left, y + top, w, h);
    }

    void TileGridView::PlaceTile(std::int32_t heightLevel, std::int32_t x, std::int32_t y, const TileDataHandle& tile, std::int32_t rotation)
    {
        if (heightLevel != 0)
            raised = true;
        // Rotations 4 to 7 mirror before turning, so rotation 5 becomes 1: the same quarter turn
        // without the mirror.
        if (IsSpawnerTile(tile))
            rotation %= 4;
        map->PlaceTile(x + left, y + top, tile, rotation, heightLevel);
    }

    // The key is read as given, with no rotation applied here, so it must already be turned the
    // way the tile will lie. Edge types are indexed 0 top, 1 right, 2 bottom, 3 left.
    bool TileGridView::TileKeyFitsAt(Utility::Point position, const TileKey& key) const
    {
        auto facesBorder = [](const EdgeTypeHandle& edge) { return edge && edge->name != L"WildcardEdge"; };
        if (position.x == 0 && facesBorder(key.edgeTypes[3]))
            return false;
        if (position.y == 0 && facesBorder(key.edgeTypes[0]))
            return false;
        // The footprint touches the right border when its exclusive end equals the width: in a
        // view 10 wide, a key 3 wide at x 7.
        if (static_cast<std::uint32_t>(position.x + key.width) == width && facesBorder(key.edgeTypes[1]))
            return false;
        if (static_cast<std::uint32_t>(position.y + key.height) == height && facesBorder(key.edgeTypes[2]))
            return false;
        const std::array<GroundTypeHandle, 4> corners = key.groundTypes;
        return map->CornersMatchKey({position.x + left, position.y + top}, key.width, key.height, corners);
    }

    void TileGridView::ResetEmptyCellOrigins()
    {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(width); ++x)
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(height); ++y)
            {
                TileMap::Cell& cell = map->GetCell(x + left, y + top);
                if (cell.piece == nullptr)
                {
                    // Origins are stored in map coordinates, hence the added offset. An empty cell
                    // becomes its own origin, while occupied cells keep the origin of the tile
                    // that covers them.
                    cell.originX = x + left;
                    cell.originY = y + top;
                }
            }
    }

    void TileGridView::SetCornerBit(std::int32_t x, std::int32_t y)
    {
        map->SetCornerBlocked(x + left, y + top, true);
    }

    bool TileGridView::TestCornerBit(std::int32_t x, std::int32_t y) const
    {
        return map->IsCornerBlocked(x + left, y + top);
    }

    void TileGridView::ClampToView(Utility::Point& point, const TileGridView& view)
    {
        // Points here count 23 steps to a cell, so a view 10 cells wide allows 0 to 229. The view
        // must be at least one cell in each direction, because std::clamp needs its lower bound
        // not to exceed the upper one.
        point.x = std::clamp(point.x, 0, static_cast<std::int32_t>(view.width) * 23 - 1);
        point.y = std::clamp(point.y, 0, static_cast<std::int32_t>(view.height) * 23 - 1);
    }

    void TileGridView::ClampToViewWithMargin(Utility::Point& point, const TileGridView& view)
    {
        // One step of margin is left on either side: a view 10 cells wide allows -1 to 230.
        point.x = std::clamp(point.x, -1, static_cast<std::int32_t>(view.width) * 23);
        point.y = std::clamp(point.y, -1, static_cast<std::int32_t>(view.height) * 23);
    }

    bool IsSpawnerTile(const TileDataHandle& tile)
    {
        if (!tile || !tile->objectList)
            return false;
        const bool hasSpawner = std::any_of(tile->objectList->begin(), tile->objectList->end(),
                                            [](const TileObject& o) { return o.name.find(L"Spawner") != std::wstring::npos; });
        if (!hasSpawner)
            return false;
        // A missing edge type counts the same as the wildcard; a single real edge on any side
        // makes the tile an ordinary one.
        return std::all_of(tile->key.edgeTypes.begin(), tile->key.edgeTypes.end(),
                           [](const EdgeTypeHandle& edge) { return !edge || edge->name == L"WildcardEdge"; });
    }

    // Values 0 to 3 are quarter turns; 4 to 7 first mirror j to w - j and then make the turn of
    // value - 4. These are corners, not cells, so the far side is w - j without a further -1. Odd
    // values give a box h wide and w high.
    Utility::Point RotateInBox(std::int32_t rotation, std::int32_t j, std::int32_t i, std::int32_t w, std::int32_t h)
    {
        switch (rotation & 7)
        {
        case 0: return {j, i};
        case 1: return {h - i, j};
        case 2: return {w - j, h - i};
        case 3: return {i, w - j};
        case 4: return {w - j, i};
        case 5: return {h - i, w - j};
        case 6: return {j, h - i};
        default: return {i, j};
        }
    }

    void StampRoomCornerGroundTypes(TileGridView& view, const Room& room, Utility::Point position, std::int32_t rotation)
    {
        const std::int32_t w = room.key.width;
        const std::int32_t h = room.key.height;
        // The loops leave out the corners on the room's outline, so a room one cell wide or high
        // writes nothing.
        for (std::int32_t i = 1; i <= h - 1; ++i)
            for (std::int32_t j = 1; j <= w - 1; ++j)
            {
                const GroundTypeHandle groundType = room.GetInnerCornerGroundType(j, i);
                if (!groundType)
                    continue;
                // The room is read in its unturned coordinates and only the target is turned. In a
                // 4 x 3 room under rotation 1, corner (1, 1) lands at (2, 1).
                const Utility::Point p = RotateInBox(rotation, j, i, w, h);
                view.map->SetCornerGroundType(position.x + p.x + view.left, position.y + p.y + view.top, groundType, true);
            }
    }
}

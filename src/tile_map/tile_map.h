#pragma once
// The grid of one area: the tile covering each cell with its rotation and height, the ground type
// and height of each cell corner, the two pathing layers at sub-tile resolution (layer 0 walking,
// layer 1 projectiles), and the positioned game objects filed by cell.
//
// A cell here is one tile-sized square of 23 x 23 sub-tiles; game code calls sub-tiles "cells".
//
// Object lists may change while they are walked (a visited object may be moved, removed or
// destroyed by what the walk calls): every walk keeps a cursor on its next entry that unfiling
// moves on, so a walk never reaches an unfiled entry, whichever entry was taken out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "utility/geometry.h"
#include "animation/components/hull_shape.h"
#include "tile_map/cell_link.h"
#include "utility/list_pool.h"
#include "tile_map/tile_data.h"

namespace Game
{
    class World;
    class GameObject;
}

namespace Terrain
{
    class TileMap
    {
    public:
        struct PieceReference
        {
            TileDataHandle tile;
            const TilePiece* piece = nullptr;
        };

        // The link mark bits that cells count.
        static constexpr std::size_t MarkBits = 2;

        // An object filed in a cell, with what the searches test of it copied beside it: a search
        // reads a contiguous array per list of a cell rather than following the list through
        // objects all over the heap.
        struct FiledObject
        {
            // The object's sub-tile and size as of its filing or its last step within the cell.
            Utility::Point cell;
            std::int32_t sizeMinusOne;
            std::uint8_t marks;
            CellLink* link;
            // The link's owner's object: the searches test the object first, and reaching it
            // through the link cost two trips to memory per candidate.
            Game::GameObject* object;
        };

        struct Cell
        {
            TileDataHandle tile;
            const TilePiece* piece = nullptr;
            std::int32_t rotation = 0;
            std::int32_t heightLevel = 0;
            std::int32_t originX = 0;
            std::int32_t originY = 0;
            // Newest first: 0 blocking, 1 other, 2 static objects.
            std::array<CellLink*, 3> objects{};

            // (1, 1) for an empty cell; the tile's size in cells, swapped for an odd rotation.
            Utility::Point GetTileSize() const;
        };

        struct Corner
        {
            GroundTypeHandle groundType;
            bool set = false;
            // A locked corner refuses an incompatible ground type even when the map is not strict.
            bool locked = false;
            std::int16_t height = 0;
        };

        explicit TileMap(Game::World* world);
        virtual ~TileMap();
        TileMap(const TileMap&) = delete;
        TileMap& operator=(const TileMap&) = delete;

        virtual void Resize(std::uint32_t width, std::uint32_t height);
        virtual void SetCell(std::int32_t x, std::int32_t y, const PieceReference& piece, std::int32_t rotation, std::int32_t heightLevel);
        virtual void SetTileHeight(std::int32_t x, std::int32_t y, std::int32_t heightLevel);
        virtual void AddObject(Game::Components::Positioned& positioned, CellLink& link);
        virtual void MoveObject(Game::Components::Positioned& positioned, CellLink& link);
        virtual void RemoveObject(Game::Components::Positioned& positioned, CellLink& link);
        virtual void ReclassifyObject(Game::Components::Positioned& positioned, CellLink& link);
        // Builds a doodad of generation at its sub-tile; the shared random sequence is left as it was.
        // Null when its construction destroyed it.
        virtual Game::GameObject* SpawnDoodad(const DoodadRecord& record, bool placeExactly);
        // Told of every object a tile brought, with the tag of the tile's origin cell.
        virtual void OnTileObjectSpawned(Game::GameObject& object, void* cellTag, void* context);
        // Asked for the ambient sound of every placed tile that has one, on the client only.
        virtual void SpawnSoundEmitter(Utility::Point subTile, const TileSoundEmitter& record);

        std::uint32_t GetWidth() const { return width_; }
        std::uint32_t GetHeight() const { return height_; }
        // Callers keep to the map. Debug and sanitized builds check it (std::out_of_range): the
        // cell vector keeps its capacity when the map shrinks, so a stale size reads old cells that
        // no sanitizer reports.
        Cell& GetCell(std::int32_t x, std::int32_t y) { return cells_[CheckedCellIndex(x, y)]; }
        const Cell& GetCell(std::int32_t x, std::int32_t y) const { return cells_[CheckedCellIndex(x, y)]; }
        bool IsStrict() const { return strict_; }
        void SetStrict(bool strict) { strict_ = strict; }
        // Set, terrain generation writes no log lines; what it generates is the same.
        bool IsQuiet() const { return quiet_; }
        void SetQuiet(bool quiet) { quiet_ = quiet; }
        const std::wstring& GetName() const { return name_; }
        void SetName(std::wstring name) { name_ = std::move(name); }
        Game::World* GetWorld() const { return world_; }
        bool IsClient() const { return isClient_; }
        void SetCellTag(std::int32_t x, std::int32_t y, void* tag) { cellTags_[Index(x, y)] = tag; }
        void* GetCellTag(std::int32_t x, std::int32_t y) const { return cellTags_[Index(x, y)]; }
        void ClearCellTags() { std::fill(cellTags_.begin(), cellTags_.end(), nullptr); }

        // Tiles.
        void PlaceTile(std::int32_t x, std::int32_t y, const TileDataHandle& tile, std::int32_t rotation, std::int32_t heightLevel);
        void ClearTile(std::int32_t x, std::int32_t y);
        bool IsRegionEmpty(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
        bool CanPlaceTile(std::int32_t x, std::int32_t y, const TileData& tile, std::int32_t rotation) const;
        bool CornersMatchKey(Utility::Point point, std::int32_t keyWidth, std::int32_t keyHeight, const std::array<GroundTypeHandle, 4>& groundTypes) const;

        // Corners.
        // Throws the terrain generation failure "Mismatching ground types at (x, y)".
        void SetCornerGroundType(std::int32_t column, std::int32_t row, const GroundTypeHandle& groundType, bool forced);
        GroundTypeHandle GetCornerGroundType(std::int32_t column, std::int32_t row) const;
        const Corner& GetCorner(std::int32_t column, std::int32_t row) const { return corners_[CornerIndex(column, row)]; }
        // Every corner's locked byte becomes its set byte (lock) or 0 (unlock).
        void LockSetCorners(bool lock);
        void SetCornerHeight(std::int32_t column, std::int32_t row, std::int16_t height) { corners_[CornerIndex(column, row)].height = height; }
        bool IsCornerCompatible(std::int32_t column, std::int32_t row, const GroundTypeHandle& groundType) const;
        bool IsCornerBlocked(std::int32_t column, std::int32_t row) const { return blockedCorners_[CornerIndex(column, row)]; }
        void SetCornerBlocked(std::int32_t column, std::int32_t row, bool blocked) { blockedCorners_[CornerIndex(column, row)] = blocked; }
        std::int32_t GetMaxCornerHeight() const;
        std::int32_t GetMinCornerHeight() const;

        // Heights: 0 outside the map and on empty cells.
        std::int32_t GetSubTileHeight(Utility::Point subTile) const;
        float GetWorldHeight(Utility::FloatPoint world) const;

        std::uint32_t ComputeTileHash() const;

        // Tile objects. Client and server draw from one random sequence, so objects that exist on
        // only one side draw from a private copy of it, taken when population starts.
        // Builds every placed tile's objects (and, on the client, sound emitters), once per tile.
        void PopulateTileObjects(void* context);
        void SpawnTileObjectList(const TileObjectList& list, const Cell& cell, Utility::Point originSubTile, std::int32_t x, std::int32_t y,
                                 void* cellTag, void* context);
        void SpawnTileObject(const TileObject& entry, const Cell& cell, Utility::Point originSubTile, std::int32_t x, std::int32_t y,
                             void* cellTag, void* context);
        // Null when the sub-tile is off the map or the construction destroyed the object.
        Game::GameObject* CreateTileObject(const TileObject& entry, Utility::Point subTile, Utility::FloatPoint world, float height, float angle,
                                           bool mirrored, std::int32_t heightLevel);

        // Pathing.
        void BuildPathing();
        void ClearPathing();
        // 0 off the map, and wherever the layers were not built (before BuildPathing, after
        // ClearPathing, and where a Resize grew the map past the layers of the last build).
        std::uint8_t GetPathingValue(Utility::Point subTile, std::int32_t layer) const
        {
            if (!HasPathing(subTile))
                return 0;
            const std::uint8_t byte = layers_[layer & 1][static_cast<std::size_t>(subTile.y) * stride_ + static_cast<std::size_t>(subTile.x / 2)];
            return static_cast<std::uint8_t>((subTile.x & 1) != 0 ? byte >> 4 : byte & 0x0F);
        }
        // Ignored where GetPathingValue reads 0 for want of layers or map.
        void SetPathingValue(Utility::Point subTile, std::int32_t layer, std::uint8_t value);
        std::int32_t GetPathingStride() const { return static_cast<std::int32_t>(stride_); }
        // Both throw std::out_of_range, reading or writing nothing, for a rectangle that is not
        // inside the map and its built layers; SetPathingRect also for a byte count that is not the
        // rectangle's.
        std::vector<std::uint8_t> GetPathingRect(const Utility::Rect& rect) const;
        void SetPathingRect(const Utility::Rect& rect, const std::vector<std::uint8_t>& bytes);
        bool WalkLine(std::int32_t threshold, std::int32_t layer, Utility::Point from, Utility::Point to) const;
        bool IsLineBlocked(Utility::Point from, Utility::Point to, std::int32_t threshold, std::int32_t layer) const
        {
            return !WalkLine(threshold, layer, from, to);
        }
        bool WalkLineUntilBlocked(Utility::Point from, Utility::Point to, std::int32_t threshold, std::int32_t layer, Utility::Point& last) const;
        Utility::Point FindProjectileStop(Utility::Point from, Utility::Point to) const;
        // Lowers both layers around a hull placed at a sub-tile position. A rotation or scale that is
        // not a finite number, or a hull point that lands beyond any map, stamps nothing (a WARN line
        // says so); the pixels visited are bounded by the map.
        void AddObjectHull(const HullShape& hull, Utility::Point position, float rotation, bool mirrored, float scale);
        // The hull of the object's animated object, when it has one.
        void StampObjectHull(const Game::Components::Positioned& positioned);

        // Objects.
        // Calls f with each blocking object of the cells of [x0, x1) x [y0, y1), clamped to the map.
        template <typename F>
        void ForEachCellInRect(const Utility::Rect& rect, F&& f);
        void ForEachCellInRect(const Utility::Rect& rect, const std::function<void(Game::Components::Positioned*)>& f)
        {
            ForEachCellInRect<const std::function<void(Game::Components::Positioned*)>&>(rect, f);
        }
        // The first blocking object of the cells of the rectangle (clamped to the map), in the order
        // of ForEachCellInRect, whose entry accept (called with a const FiledObject&) returns true
        // for; null when there is none. Objects whose link carries none of the marks are passed
        // over unseen, and so are cells that hold none of them; marks 0 sees every object. accept
        // must not file, move or unfile objects.
        template <typename F>
        Game::Components::Positioned* FindInCellRect(const Utility::Rect& rect, std::uint8_t marks, F&& accept);
        // The objects of one list of a cell (kind 0, 1 or 2), oldest first: the array from the back
        // is the list's order. Searches that call nothing which could file or unfile objects
        // walk these.
        std::span<const FiledObject> GetFiled(std::int32_t x, std::int32_t y, std::int32_t kind) const
        {
            return FiledPool::Items(filed_[static_cast<std::size_t>(kind)][CheckedCellIndex(x, y)]);
        }
        // Copies a filed object's sub-tile and size again, after either changed within its cell.
        void RefreshFiled(const CellLink& link);
        // The entries of one list of a cell (kind 0, 1 or 2) whose link carries the mark bit
        // (0 or 1, for the marks 0x1 and 0x2).
        std::uint32_t CountMarked(std::int32_t x, std::int32_t y, std::int32_t kind, std::size_t bit) const
        {
            return marked_[static_cast<std::size_t>(kind)][Index(x, y)][bit];
        }
        // Calls f with each object of one list of a cell (kind 0, 1 or 2), newest first.
        template <typename F>
        void ForEachInList(std::int32_t x, std::int32_t y, std::int32_t kind, F&& f);
        template <typename F>
        void ForEachInList(std::int32_t x, std::int32_t y, std::int32_t kind, F&& f) const;
        bool IsSpawnPointBlocked(Utility::Point subTile) const;

    protected:
        // Files the object in its cell without the hooks of derived maps.
        // False (nothing filed) for a position off the map.
        bool FileObject(Game::Components::Positioned& positioned, CellLink& link);
        void UnfileObject(CellLink& link);

    private:
        class CursorScope;

        // True where the map and the layers of the last build both hold the sub-tile.
        bool HasPathing(Utility::Point subTile) const
        {
            return subTile.x >= 0 && subTile.y >= 0 && static_cast<std::uint32_t>(subTile.x) < width_ * 23u &&
                   static_cast<std::uint32_t>(subTile.y) < height_ * 23u && static_cast<std::size_t>(subTile.x) < pathingWidth_ &&
                   static_cast<std::size_t>(subTile.y) < pathingHeight_;
        }
        std::size_t Index(std::int32_t x, std::int32_t y) const { return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * width_; }
        std::size_t CheckedCellIndex(std::int32_t x, std::int32_t y) const
        {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
            if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width_ || static_cast<std::uint32_t>(y) >= height_)
                ThrowCellOutOfRange(x, y);
#endif
            return Index(x, y);
        }
        [[noreturn]] void ThrowCellOutOfRange(std::int32_t x, std::int32_t y) const;
        std::size_t CornerIndex(std::int32_t x, std::int32_t y) const { return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * (width_ + 1); }
        static std::int32_t KindOf(const Game::Components::Positioned& positioned);
        void Unlink(CellLink& link);
        void LinkFront(CellLink& link);
        void StampPixel(Utility::Point p, std::int32_t layer);

        bool strict_ = true;
        bool quiet_ = false;
        std::wstring name_;
        std::vector<Cell> cells_;
        // Per list and cell, the entries carrying each mark bit; apart from the cells, so that a
        // search passing over cells reads a few bytes per cell.
        std::array<std::vector<std::array<std::uint32_t, MarkBits>>, 3> marked_;
        // Per list and cell, its filed objects (see GetFiled); each link knows its slot. The arrays
        // share one pool: a cell's list reaching a new high mid-play takes room another left.
        using FiledPool = Utility::ListPool<FiledObject>;
        FiledPool filedPool_;
        std::array<std::vector<FiledPool::List>, 3> filed_;
        std::vector<Corner> corners_;
        std::vector<bool> blockedCorners_;
        std::uint32_t width_ = 0;
        std::uint32_t height_ = 0;
        std::array<std::vector<std::uint8_t>, 2> layers_;
        std::size_t stride_ = 0;
        // The sub-tiles that the layers cover, as of the last build; 0 while they are empty.
        std::size_t pathingWidth_ = 0;
        std::size_t pathingHeight_ = 0;
        std::vector<void*> cellTags_;
        std::uint32_t privateRandomState_ = 0;

    protected:
        bool isClient_ = false;

    private:
        Game::World* world_;
        // The next entry of every walk under way, innermost last.
        mutable std::vector<CellLink*> cursors_;
    };

    namespace TileGrid
    {
        // True when the predicate holds for any cell of [begin, end), row by row; stops at the first.
        template <typename F>
        bool AnyTileInRect(Utility::Point begin, Utility::Point end, F&& predicate)
        {
            for (std::int32_t y = begin.y; y < end.y; ++y)
                for (std::int32_t x = begin.x; x < end.x; ++x)
                    if (predicate(Utility::Point{x, y}))
                        return true;
            return false;
        }
    }

    class TileMap::CursorScope
    {
    public:
        explicit CursorScope(const TileMap& map, CellLink* first) : map_(map), index_(map.cursors_.size()) { map_.cursors_.push_back(first); }
        ~CursorScope() { map_.cursors_.pop_back(); }
        CursorScope(const CursorScope&) = delete;
        CursorScope& operator=(const CursorScope&) = delete;

        // The next entry, moving the cursor past it.
        CellLink* Take()
        {
            CellLink*& cursor = map_.cursors_[index_];
            CellLink* link = cursor;
            if (link != nullptr)
                cursor = link->next;
            return link;
        }

    private:
        const TileMap& map_;
        std::size_t index_;
    };

    template <typename F>
    void TileMap::ForEachInList(std::int32_t x, std::int32_t y, std::int32_t kind, F&& f)
    {
        CursorScope scope(*this, cells_[Index(x, y)].objects[static_cast<std::size_t>(kind)]);
        while (CellLink* link = scope.Take())
            f(link->owner);
    }

    template <typename F>
    void TileMap::ForEachInList(std::int32_t x, std::int32_t y, std::int32_t kind, F&& f) const
    {
        CursorScope scope(*this, cells_[Index(x, y)].objects[static_cast<std::size_t>(kind)]);
        while (CellLink* link = scope.Take())
            f(static_cast<const Game::Components::Positioned*>(link->owner));
    }

    template <typename F>
    Game::Components::Positioned* TileMap::FindInCellRect(const Utility::Rect& rect, std::uint8_t marks, F&& accept)
    {
        const std::int32_t x0 = rect.left < 0 ? 0 : rect.left;
        const std::int32_t y0 = rect.top < 0 ? 0 : rect.top;
        const std::int32_t x1 = rect.right > static_cast<std::int32_t>(width_) ? static_cast<std::int32_t>(width_) : rect.right;
        const std::int32_t y1 = rect.bottom > static_cast<std::int32_t>(height_) ? static_cast<std::int32_t>(height_) : rect.bottom;
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
            {
                const std::size_t index = Index(x, y);
                if (marks != 0)
                {
                    const std::array<std::uint32_t, MarkBits>& counts = marked_[0][index];
                    bool any = false;
                    for (std::size_t bit = 0; bit < MarkBits; ++bit)
                        any = any || ((marks >> bit & 1) != 0 && counts[bit] != 0);
                    if (!any)
                        continue;
                }
                const std::span<const FiledObject> filed = FiledPool::Items(filed_[0][index]);
                for (std::size_t i = filed.size(); i-- > 0;)
                {
                    const FiledObject& entry = filed[i];
                    if ((marks == 0 || (entry.marks & marks) != 0) && accept(entry))
                        return entry.link->owner;
                }
            }
        return nullptr;
    }

    template <typename F>
    void TileMap::ForEachCellInRect(const Utility::Rect& rect, F&& f)
    {
        const std::int32_t x0 = rect.left < 0 ? 0 : rect.left;
        const std::int32_t y0 = rect.top < 0 ? 0 : rect.top;
        const std::int32_t x1 = rect.right > static_cast<std::int32_t>(width_) ? static_cast<std::int32_t>(width_) : rect.right;
        const std::int32_t y1 = rect.bottom > static_cast<std::int32_t>(height_) ? static_cast<std::int32_t>(height_) : rect.bottom;
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                ForEachInList(x, y, 0, f);
    }
}

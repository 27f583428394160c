// The objects that tiles and generation bring to the tile map.
#include <cmath>
#include <map>
#include <string_view>

#include "animation/animated_object_type.h"
#include "utility/random.h"
#include "utility/text.h"
#include "file/file_system.h"
#include "file/pack_file.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "tile_map/tile_object_list.h"

namespace Terrain
{
    namespace
    {
        // Makes the private copy of the random state the global one for its lifetime, then keeps
        // what was drawn in the copy and puts the shared state back.
        class PrivateRandomScope
        {
        public:
            // Holds a reference, so the caller's variable must outlive the scope. The shared value
            // is saved in the initialiser, before the body overwrites it.
            explicit PrivateRandomScope(std::uint32_t& privateState) : privateState_(privateState), shared_(Utility::RandomState)
            {
                Utility::RandomState = privateState_;
            }
            ~PrivateRandomScope()
            {
                // The advanced state is saved first; the other way round, the copy would take the
                // shared value and lose its progress.
                privateState_ = Utility::RandomState;
                Utility::RandomState = shared_;
            }
            PrivateRandomScope(const PrivateRandomScope&) = delete;
            PrivateRandomScope& operator=(const PrivateRandomScope&) = delete;

        private:
            std::uint32_t& privateState_;
            std::uint32_t shared_;
        };

        // Doodads leave the animated object's own flag off; other tile objects set it.
        bool IsExplicitAnimatedObject(std::wstring_view objectTypePath)
        {
            // The slash makes the whole last path part count: a path ending in
            // "/AnimatedTileDoodad" gives true, one ending in "/Doodad" false.
            return !Utility::EndsWith(objectTypePath, L"/Doodad");
        }
    }

    void TileMap::OnTileObjectSpawned(Game::GameObject&, void*, void*) {}

    void TileMap::SpawnSoundEmitter(Utility::Point, const TileSoundEmitter&) {}

    void TileMap::PopulateTileObjects(void* context)
    {
        // Both sequences start from the same state here; draws inside a PrivateRandomScope then
        // advance only the copy, which carries on from scope to scope.
        privateRandomState_ = Utility::RandomState;
        // Caches each alternative list for the length of the call. Map nodes do not move on
        // insertion, so a pointer to a list stays valid.
        std::map<std::wstring, TileObjectList> alternatives;
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(height_); ++y)
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(width_); ++x)
            {
                const Cell& cell = GetCell(x, y);
                // A piece that covers several cells is handled once, at its origin cell.
                if (cell.piece == nullptr || cell.originX != x || cell.originY != y)
                    continue;
                const TileData& tile = *cell.tile;
                if (tile.soundEmitter && isClient_)
                {
                    const Utility::Point size = cell.GetTileSize();
                    PrivateRandomScope scope(privateRandomState_);
                    // The middle of the tile in sub-tiles, 23 to a cell side. Halving drops the
                    // fraction: a size of 1 at x = 2 gives 46 + 11 = 57.
                    SpawnSoundEmitter({23 * x + size.x * 23 / 2, 23 * y + size.y * 23 / 2}, *tile.soundEmitter);
                }
                if (!tile.objectList)
                    continue;
                const TileObjectList* list = &*tile.objectList;
                if (!name_.empty())
                {
                    const std::wstring path = GetAltTileObjectListPath(tile.GetObjectListPath(), name_);
                    if (!path.empty() && File::Exists(path, File::CurrentPack))
                    {
                        auto found = alternatives.find(path);
                        // Names in the alternative list resolve against the tile's own directory.
                        // With name_ "abc", an object "abc_door" can fall back to "door.ao" there.
                        if (found == alternatives.end())
                            found = alternatives.emplace(path, ReadTileObjectList(path, File::GetDirectoryName(tile.Path()) + L"/", name_ + L"_")).first;
                        list = &found->second;
                    }
                }
                SpawnTileObjectList(*list, cell, {23 * x, 23 * y}, x, y, GetCellTag(x, y), context);
            }
    }

    void TileMap::SpawnTileObjectList(const TileObjectList& list, const Cell& cell, Utility::Point originSubTile, std::int32_t x, std::int32_t y,
                                      void* cellTag, void* context)
    {
        for (const TileObject& entry : list)
        {
            // Side 0 spawns on client and non-client maps alike and draws from the shared
            // sequence. Side 1 spawns only where isClient_ is set, any other value only where it
            // is not.
            const std::uint32_t side = Game::GetObjectType(entry.objectTypePath)->GetType().GetSide();
            if (side == 0)
                SpawnTileObject(entry, cell, originSubTile, x, y, cellTag, context);
            else if (isClient_ == (side == 1))
            {
                // A one-sided object must not advance the shared sequence, or later side 0 objects
                // would draw different values on the two ends.
                PrivateRandomScope scope(privateRandomState_);
                SpawnTileObject(entry, cell, originSubTile, x, y, cellTag, context);
            }
        }
    }

    void TileMap::SpawnTileObject(const TileObject& entry, const Cell& cell, Utility::Point originSubTile, std::int32_t x, std::int32_t y,
                                  void* cellTag, void* context)
    {
        const std::int32_t rotation = cell.rotation;
        const std::int32_t w = cell.tile->width;
        const std::int32_t h = cell.tile->height;
        Utility::Point placed = MapPoint(rotation, entry.subTileX, entry.subTileY, 23 * w, 23 * h);
        placed.x += originSubTile.x;
        placed.y += originSubTile.y;

        // Tested before construction, so a refused spawner creates nothing. The two corners belong
        // to the origin cell, whatever the tile's size.
        if (entry.objectTypePath.find(L"Spawner") != std::wstring::npos &&
            (IsCornerBlocked(x, y) || IsCornerBlocked(x + 1, y + 1) || IsSpawnPointBlocked(placed)))
            return;

        // World coordinates turn like whole sub-tiles: a mirrored one is extent - value - 1.
        const float extentX = static_cast<float>(250 * w);
        const float extentY = static_cast<float>(250 * h);
        // Entries 0 and 1 are x mirrored and plain, 2 and 3 the same for y. The row's keep value
        // picks mirrored or plain, and swap picks the pair, so each axis can come from the other.
        // For a tile one cell wide, x = 40 mirrors to 250 - 40 - 1 = 209.
        const float a[4] = {extentX - entry.x - 1.0f, entry.x, extentY - entry.y - 1.0f, entry.y};
        const OrientationRow& row = Orientations[static_cast<std::size_t>(rotation & 7)];
        const Utility::FloatPoint world{static_cast<float>(250 * x) + a[row.keepX + 2 * row.swap],
                                        static_cast<float>(250 * y) + a[row.keepY + 2 * (1 - row.swap)]};

        const float height = entry.height - static_cast<float>(cell.heightLevel) * StoreyWorldHeight;

        // Mirroring negates the angle before the quarter turns are added; the reverse order would
        // negate those too. Rotation 5 with angle 1.0 gives 5.283185 + 1.5707963, about 6.854.
        // Only negative angles are lifted here, as ReduceRotation receives the result later.
        float angle = entry.angle;
        if (rotation >= 4)
            angle = 6.283185f - angle;
        angle += static_cast<float>(rotation % 4) * 1.5707963f;
        while (angle < 0.0f)
            angle += 6.283185f;

        if (Game::GameObject* object = CreateTileObject(entry, placed, world, height, angle, rotation >= 4, cell.heightLevel))
            OnTileObjectSpawned(*object, cellTag, context);
    }

    Game::GameObject* TileMap::CreateTileObject(const TileObject& entry, Utility::Point subTile, Utility::FloatPoint world, float height, float angle,
                                                bool mirrored, std::int32_t heightLevel)
    {
        // Negative values are ruled out before the casts, which would wrap them to huge numbers. A
        // map 10 cells wide accepts x from 0 to 229.
        if (subTile.x < 0 || subTile.y < 0 || static_cast<std::uint32_t>(subTile.x) >= width_ * 23u ||
            static_cast<std::uint32_t>(subTile.y) >= height_ * 23u)
            return nullptr;
        Game::GameObject* object = world_->ConstructGameObject(Game::GetObjectType(entry.objectTypePath));
        // Its construction may have destroyed it.
        if (object == nullptr)
            return nullptr;
        Game::Components::Positioned& positioned = object->GetPositioned();
        positioned.SetRotation(Game::ReduceRotation(angle));
        positioned.SetFlag(Game::Components::Positioned::Mirrored, mirrored);
        positioned.SetPosition(subTile, world);
        positioned.SetExplicitHeight(height, heightLevel * HeightUnitsPerStorey);
        if (auto* animated = object->GetComponent<Game::Components::Animated>("Animated"))
            animated->SetAnimatedObject(entry.animatedObjectType, IsExplicitAnimatedObject(entry.objectTypePath));
        return object;
    }

    // Unlike tile objects, a record already holds map-wide sub-tiles and its final angle, so no
    // tile rotation is applied. Returns null if construction leaves no object.
    Game::GameObject* TileMap::SpawnDoodad(const DoodadRecord& record, bool placeExactly)
    {
        // Construction never draws from the shared sequence, whatever the object's components do.
        const std::uint32_t shared = Utility::RandomState;
        Game::GameObject* object = world_->ConstructGameObject(record.objectType);
        // Restored before the null test, so a failed construction leaves the sequence untouched as
        // well.
        Utility::RandomState = shared;
        if (object == nullptr)
            return nullptr;

        Game::Components::Positioned& positioned = object->GetPositioned();
        positioned.SetRotation(Game::ReduceRotation(record.angle));
        positioned.SetFlag(Game::Components::Positioned::Mirrored, record.mirrored);
        // Rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2. Adding in double keeps a float
        // just below 0.5 from being rounded up to 1 by the addition itself.
        if (record.hasHeight)
            positioned.SetExplicitHeight(record.height, static_cast<std::int32_t>(std::floor(static_cast<double>(record.height) + 0.5)));
        positioned.scale = record.scale;

        const Utility::Point subTile{record.subTileX, record.subTileY};
        // Adding 0.5 aims at the centre of the sub-tile, not its corner.
        const Utility::FloatPoint world{(static_cast<float>(record.subTileX) + 0.5f) * WorldUnitsPerSubTile,
                                        (static_cast<float>(record.subTileY) + 0.5f) * WorldUnitsPerSubTile};
        if (placeExactly)
            positioned.SetPosition(subTile, world);
        else
            positioned.PlaceAt(0, subTile, world);

        auto* animated = object->GetComponent<Game::Components::Animated>("Animated");
        // A negative index means the type has no such component; objects that have it do not take
        // the record's animated object.
        if (animated != nullptr && object->GetType().FindComponent("NPC") < 0)
        {
            const std::wstring& path = record.animatedObjectPath;
            Animation::AnimatedObjectTypeHandle type;
            // Cutting three characters keeps the dot, so "a/rock.fmt" becomes "a/rock.ao".
            if (Utility::EndsWith(path, L".fmt"))
                type = Animation::GetFixedMeshObjectType(path.substr(0, path.size() - 3) + L"ao", path);
            else
                type = Animation::GetAnimatedObjectType(path);
            animated->SetAnimatedObject(std::move(type), IsExplicitAnimatedObject(object->GetTypePath()));
        }
        return object;
    }
}

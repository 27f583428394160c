#pragma once
// The decal and critter stages of a generated area: the decals its rooms place, random decals
// and packs of client-side critters from each region's sets, all on spots that are walkable, open
// ground and clear of blocking objects. Draws come from the one generator in a fixed order.

#include "terrain/scene/client_area.h"
#include "terrain/scene/corner_materials.h"
#include "terrain/scene/decal_set.h"

#include <vector>

namespace Terrain::Generation
{
    struct GenerationData;
    class Generator;
    class Room;
    struct RoomDecal;

    struct PlacedRoomDecal
    {
        float x = 0.0f, y = 0.0f, angle = 0.0f;
        bool mirrored = false;
    };
    // Where a room's decal lands with the room placed at a tile position and orientation.
    PlacedRoomDecal PlaceRoomDecal(const RoomDecal& entry, std::int32_t roomWidth, std::int32_t roomHeight, Utility::Point position,
                                   std::int32_t orientation);

    // The player class critter lists are filtered for; 7 means none.
    inline constexpr int kNoPlayerClass = 7;

    // Room decals of every placed room, then the random decals of each region.
    void PlaceAreaDecals(ClientArea& area, const GenerationData& data, const std::vector<DecorationRegion>& regions);
    void PlaceAreaDecals(const Generator& generator, ClientArea& area);
    void PlaceRoomDecals(ClientArea& area, const Room& room, Utility::Point position, std::int32_t orientation);
    // Random decals of the regions only.
    void PlaceRandomDecals(ClientArea& area, const std::vector<DecorationRegion>& regions);

    void PlaceCritters(ClientArea& area, const std::vector<DecorationRegion>& regions, int playerClass);
    void PlaceCritters(const Generator& generator, ClientArea& area, int playerClass);
    // False, creating nothing, outside the map or without a world.
    bool SpawnCritter(ClientArea& area, Utility::FloatPoint world, const Game::GameObjectTypeHandle& type, float rotation);

    // Unwalkable (pathing below 5) or within 5 sub-tiles of a blocking object (also of the other
    // objects when bothLists).
    bool IsDecorationSpotBlocked(Utility::Point subTile, const TileMap& area, bool bothLists);
    bool IsInsideMap(const TileMap& map, Utility::Point subTile);
    // floor(width x density x height + 0.5) in single precision; 0 for a negative result.
    std::uint32_t DecorationCount(std::int32_t width, std::int32_t height, float density);
    // The corner nearest a sub-tile: a cell offset above 11 rounds up.
    Utility::Point NearestCorner(Utility::Point subTile);
}

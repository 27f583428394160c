/*
 * Decorates a generated area with decals and packs of critters. The decals of placed rooms come
 * first, each turned together with its room. The random stages then go region by region: the
 * density gives a number of tries, each try draws a spot that may be rejected, and the ground type
 * at the nearest corner picks from the region's set. These draws come from shared generator state,
 * so adding, dropping or reordering one shifts those after it. Positions move between tiles,
 * sub-tiles (23 to a tile) and world units (250 to a tile).
 */
#include "terrain/scene/area_decorations.h"

#include "game/components/positioned.h"
#include "game/game_object.h"
#include "object_model/object_type.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/room.h"
#include "tile_map/tile_key.h"
#include "utility/log.h"
#include "utility/random.h"

#include <algorithm>
#include <cmath>

namespace Terrain::Generation
{
    namespace
    {
        // These two lie one float step below the floats nearest to 2 pi and pi / 2. Swapping in
        // rounded values, or multiples of kPi, would change the last bits of room decal angles.
        constexpr float kTwoPiBelow = 6.283185f;
        constexpr float kHalfPiBelow = 1.5707963f;
        constexpr float kPi = 3.1415927f;

        // Where regions overlap, the last one in the list owns the spot: an earlier region gives
        // up spots that a later one covers. Regions are in tiles, so their bounds are scaled by
        // 23, with the far edge excluded.
        bool InLaterRegion(const std::vector<DecorationRegion>& regions, std::size_t region, Utility::Point spot)
        {
            for (std::size_t s = region + 1; s < regions.size(); ++s)
            {
                const DecorationRegion& r = regions[s];
                if (spot.x >= r.x * 23 && spot.x < (r.x + r.width) * 23 && spot.y >= r.y * 23 && spot.y < (r.y + r.height) * 23)
                    return true;
            }
            return false;
        }

        // The next spot of a region, drawn y first; false when it is no place for decoration.
        bool DrawSpot(const ClientArea& area, const std::vector<DecorationRegion>& regions, std::size_t r, Utility::Point& spot)
        {
            const DecorationRegion& region = regions[r];
            // Both coordinates are drawn before any test, so a rejected spot uses up the same
            // draws as an accepted one. The max keeps a negative extent from becoming a huge
            // unsigned bound.
            spot.y = region.y * 23 + std::int32_t(Utility::RandomBelow(std::uint32_t(std::max(0, region.height * 23))));
            spot.x = region.x * 23 + std::int32_t(Utility::RandomBelow(std::uint32_t(std::max(0, region.width * 23))));
            // The map test has to come before GetCell below, because a region may reach past the
            // map's edge.
            if (InLaterRegion(regions, r, spot) || !IsInsideMap(area, spot) || IsDecorationSpotBlocked(spot, area, false))
                return false;
            const TileMap::Cell& cell = area.GetCell(spot.x / 23, spot.y / 23);
            return cell.piece && (cell.piece->flags & TilePiece::OpenGround) != 0;
        }

        GroundTypeHandle NearestGroundType(const ClientArea& area, Utility::Point spot)
        {
            // Corners number one more than cells in each direction, so a corner equal to the width
            // is still valid. On a map 10 tiles wide, sub-tile 229 has cell 9 and offset 22, which
            // rounds up to corner 10.
            const Utility::Point corner = NearestCorner(spot);
            if (corner.x > std::int32_t(area.GetWidth()) || corner.y > std::int32_t(area.GetHeight()))
                return {};
            return area.GetCornerGroundType(corner.x, corner.y);
        }
    }

    bool IsInsideMap(const TileMap& map, Utility::Point p)
    {
        // The products are taken in 64 bits so that a large map size times 23 cannot overflow.
        return p.x >= 0 && p.y >= 0 && std::int64_t(p.x) < std::int64_t(map.GetWidth()) * 23 && std::int64_t(p.y) < std::int64_t(map.GetHeight()) * 23;
    }

    std::uint32_t DecorationCount(std::int32_t width, std::int32_t height, float density)
    {
        // Width times density is multiplied before height, and that order settles the float
        // rounding. A 3 x 2 region at density 0.25 gives 1.5, plus 0.5, so 2 tries. The cap of
        // 4.0e9 keeps the cast within 32 bits, and a NaN fails the comparison and gives 0.
        const float count = std::floor(float(width) * density * float(height) + 0.5f);
        return count > 0.0f ? std::uint32_t(std::min(count, 4.0e9f)) : 0u;
    }

    Utility::Point NearestCorner(Utility::Point s)
    {
        // Sub-tile 34 has offset 11 in cell 1 and stays at corner 1; sub-tile 35 has offset 12 and
        // goes to corner 2. ClientArea::SetFocus rounds the same way with (x + 11) / 23.
        return {s.x / 23 + (s.x - 23 * (s.x / 23) > 11 ? 1 : 0), s.y / 23 + (s.y - 23 * (s.y / 23) > 11 ? 1 : 0)};
    }

    bool IsDecorationSpotBlocked(Utility::Point p, const TileMap& map, bool bothLists)
    {
        if (map.GetPathingValue(p, 0) < 5)
            return true;
        const auto clamp = [](std::int64_t value, std::uint32_t limit) {
            return std::int32_t(std::clamp<std::int64_t>(value, 0, std::int64_t(limit) - 1));
        };
        // With a size of 0 the clamp's upper limit would be -1, below its lower limit, which
        // std::clamp does not allow.
        if (map.GetWidth() == 0 || map.GetHeight() == 0)
            return false;
        // Object lists are searched in the cells touched by a square reaching 8 sub-tiles each way
        // from the spot, cut off at the map's border.
        const std::int32_t x0 = clamp((std::int64_t(p.x) - 8) / 23, map.GetWidth()), x1 = clamp((std::int64_t(p.x) + 8) / 23, map.GetWidth());
        const std::int32_t y0 = clamp((std::int64_t(p.y) - 8) / 23, map.GetHeight()), y1 = clamp((std::int64_t(p.y) + 8) / 23, map.GetHeight());
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x)
                for (std::int32_t kind = 0; kind < (bothLists ? 2 : 1); ++kind)
                    for (const CellLink* link = map.GetCell(x, y).objects[std::size_t(kind)]; link != nullptr; link = link->next)
                    {
                        const Utility::Point c = link->owner->GetCell();
                        // The distance is the larger of the two axis distances, less the object's
                        // size. An owner whose GetSizeMinusOne is 2 blocks a spot 7 away (7 - 3 =
                        // 4) but not one 8 away (8 - 3 = 5).
                        const std::int64_t d = std::max(std::abs(std::int64_t(c.x) - p.x), std::abs(std::int64_t(c.y) - p.y)) -
                                               (std::int64_t(link->owner->GetSizeMinusOne()) + 1);
                        if (d < 5)
                            return true;
                    }
        return false;
    }

    PlacedRoomDecal PlaceRoomDecal(const RoomDecal& entry, std::int32_t roomWidth, std::int32_t roomHeight, Utility::Point position, std::int32_t orientation)
    {
        // The low two bits count quarter turns and bit 2 mirrors. The mirror is applied to the
        // angle before the turns are added; the other way round, the turns would be reversed too.
        // The result is raised to at least 0 but may exceed a full turn.
        const std::int32_t o = orientation & 7;
        PlacedRoomDecal placed;
        placed.angle = entry.angle;
        if (o >= 4)
            placed.angle = kTwoPiBelow - placed.angle;
        placed.angle += float(o % 4) * kHalfPiBelow;
        while (placed.angle < 0.0f)
            placed.angle += kTwoPiBelow;
        // The point rotation of tiles, over the room's extent in world units.
        const float w = float(roomWidth) * 250.0f, h = float(roomHeight) * 250.0f;
        // Holds the reflected and the plain coordinate for x, then the same pair for y. For a room
        // 4 tiles wide, x = 100 gives 899 and 100.
        const float a[4] = {w - entry.x - 1.0f, entry.x, h - entry.y - 1.0f, entry.y};
        const OrientationRow& row = Orientations[std::size_t(o)];
        // With swap 0 each axis takes from its own pair; with swap 1 the placed x comes from the
        // entry's y pair and the placed y from its x pair. The keep values choose the reflected
        // (0) or plain (1) member.
        placed.x = float(position.x) * 250.0f + a[row.keepX + 2 * row.swap];
        placed.y = float(position.y) * 250.0f + a[row.keepY + 2 * (1 - row.swap)];
        // A mirrored room and a flipped entry cancel out, so the decal is mirrored when exactly
        // one of them holds.
        placed.mirrored = (o >= 4) != entry.flipped;
        return placed;
    }

    void PlaceRoomDecals(ClientArea& area, const Room& room, Utility::Point position, std::int32_t orientation)
    {
        const std::int32_t o = orientation & 7;
        for (const RoomDecal& entry : room.decals)
        {
            const auto atlas = Terrain::GetMaterialAtlas(entry.atlasFileName, false);
            const Materials::MaterialAtlasEntry* found = Materials::MaterialAtlas::Find(atlas, entry.group).second;
            // A missing group costs just this decal; the room's other entries are still placed.
            if (!found)
            {
                LOG_CRIT(L"Failed to load decal group " << entry.group);
                continue;
            }
            const PlacedRoomDecal placed = PlaceRoomDecal(entry, room.Width(), room.Height(), position, o);
            Decal decal;
            decal.type = atlas;
            // The span is a view of the one rectangle inside the atlas entry, not a copy of it.
            decal.frames = std::span<const std::array<float, 4>>(&found->rectangle, 1);
            decal.x = placed.x;
            decal.y = placed.y;
            decal.size = entry.size;
            decal.angle = placed.angle;
            decal.parameter = 0.0f;
            decal.mirrored = placed.mirrored;
            area.Decals().AddDecal(decal);
        }
    }

    void PlaceRandomDecals(ClientArea& area, const std::vector<DecorationRegion>& regions)
    {
        for (std::size_t r = 0; r < regions.size(); ++r)
        {
            if (regions[r].decals.empty())
                continue;
            const auto set = GetDecalSet(regions[r].decals);
            // The count is a number of tries. A rejected spot is not drawn again, so blocked or
            // covered regions end up with fewer decals.
            const std::uint32_t count = DecorationCount(regions[r].width, regions[r].height, set->density);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                Utility::Point spot;
                if (!DrawSpot(area, regions, r, spot))
                    continue;
                const DecalChoice& choice = set->Pick(NearestGroundType(area, spot));
                // Leaving here skips the angle and mirror draws as well, so the number of draws
                // per try depends on the ground found.
                if (!choice.atlasEntry)
                    continue;
                const float angle = float(Utility::RandomBelow(512)) * (1.0f / 512.0f) * 2.0f * kPi;
                // Advances the state once more so that the mirror bit read below comes from a step
                // after the angle's draw.
                Utility::RandomStep();
                Decal decal;
                decal.type = choice.atlas;
                decal.frames = std::span<const std::array<float, 4>>(&choice.atlasEntry->rectangle, 1);
                // The last factor is about 1 / 23, so this turns sub-tiles into world units: 46
                // becomes 500.
                decal.x = float(spot.x) * 250.0f * 0.04347826f;
                decal.y = float(spot.y) * 250.0f * 0.04347826f;
                decal.size = choice.size;
                decal.angle = angle;
                decal.mirrored = ((Utility::RandomState >> 16) & 1) != 0;
                area.Decals().AddDecal(decal);
            }
        }
    }

    void PlaceAreaDecals(ClientArea& area, const GenerationData& data, const std::vector<DecorationRegion>& regions)
    {
        data.ForEachPlacement([&](const GraphPlacement& placement, const RoomLayout* layout, const Outdoor::OutdoorGraph* graph) {
            if (layout)
            {
                // Rooms in the layout sit on a grid whose neighbours share the overlap. With
                // unitSize 11 and overlap 1, a room at x 3 in a placement at x 5 starts at tile 10
                // * 3 + 5 = 35. Extra rooms and graph rooms below are already in tiles and are
                // just offset.
                const std::int32_t k = layout->unitSize - layout->overlap;
                layout->ForEachRoomInstance([&](const RoomInstance& room) {
                    if (room.room)
                        PlaceRoomDecals(area, *room.room, {k * room.x + placement.x, k * room.y + placement.y}, room.orientation);
                });
                layout->ForEachExtraRoom([&](const RoomInstance& room) {
                    if (room.room)
                        PlaceRoomDecals(area, *room.room, {room.x + placement.x, room.y + placement.y}, room.orientation);
                });
            }
            else if (graph)
                for (const Outdoor::PlacedRoom& record : graph->placedRooms)
                    if (record.room)
                        PlaceRoomDecals(area, *record.room, {record.x + placement.x, record.y + placement.y}, record.rotation);
        });
        PlaceRandomDecals(area, regions);
    }

    void PlaceAreaDecals(const Generator& generator, ClientArea& area) { PlaceAreaDecals(area, generator.GetData(), GetDecorationRegions(generator)); }

    bool SpawnCritter(ClientArea& area, Utility::FloatPoint world, const Game::GameObjectTypeHandle& type, float rotation)
    {
        // The factor 0.092 is 23 / 250, world units to sub-tiles. Clamping comes first because
        // converting a float beyond the integer's range is undefined.
        const Utility::Point sub{std::int32_t(std::clamp(world.x * 0.092f, -1.0e9f, 1.0e9f)), std::int32_t(std::clamp(world.y * 0.092f, -1.0e9f, 1.0e9f))};
        if (!IsInsideMap(area, sub) || !area.GetWorld())
            return false;
        // The object takes the terrain height with its sign reversed, and below also the same
        // height rounded to whole sub-tile units.
        const float h = -area.GetWorldHeight(world);
        Game::GameObject* object = area.GetWorld()->ConstructGameObject(type);
        if (!object)
            return false;
        Game::Components::Positioned& positioned = object->GetPositioned();
        while (rotation >= 6.2831855f)
            rotation -= 6.2831855f;
        positioned.SetRotation(rotation);
        positioned.SetFlag(Game::Components::Positioned::Mirrored, false);
        positioned.PlaceAt(0, sub, world);
        positioned.SetExplicitHeight(h, std::int32_t(std::floor(h * 0.092f + 0.5f)));
        return true;
    }

    void PlaceCritters(ClientArea& area, const std::vector<DecorationRegion>& regions, int playerClass)
    {
        for (std::size_t r = 0; r < regions.size(); ++r)
        {
            if (regions[r].critters.empty())
                continue;
            const auto set = GetCritterSet(regions[r].critters);
            const std::uint32_t count = DecorationCount(regions[r].width, regions[r].height, set->density);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                Utility::Point spot;
                if (!DrawSpot(area, regions, r, spot))
                    continue;
                const GroundTypeHandle ground = NearestGroundType(area, spot);
                // The two pickers are separate paths: kNoPlayerClass goes to PickAny and is not
                // passed on as a class.
                const CritterPack& pack = playerClass != kNoPlayerClass ? set->PickForClass(playerClass, ground) : set->PickAny(ground);
                if (pack.objectType.empty())
                    continue;
                const Game::GameObjectTypeHandle type = Game::GetObjectType(pack.objectType);
                // A maximum below the minimum spawns the minimum.
                const std::uint32_t spread = pack.maximumCount >= pack.minimumCount ? pack.maximumCount - pack.minimumCount : 0u;
                // A pack of 2 to 5 has spread 3; drawing below 4 gives 0 to 3, hence 2 to 5
                // critters.
                const std::uint32_t n = pack.minimumCount + Utility::RandomBelow(spread + 1);
                for (std::uint32_t k = 0; k < n; ++k)
                {
                    // The three draws are separate statements, which fixes their order, and they
                    // happen before SpawnCritter can refuse, so a critter off the map still uses
                    // them up.
                    const float r1 = float(Utility::RandomBelow(256));
                    const float r2 = float(Utility::RandomBelow(256));
                    const float r3 = float(Utility::RandomBelow(256));
                    // The radius runs from the maximum down: with 10 to 50, a draw of 0 gives 50
                    // and a draw of 64 gives 40. The minimum itself is not reached, as r1 stops at
                    // 255.
                    const float radius = pack.maximumRadius + (pack.minimumRadius - pack.maximumRadius) * r1 / 256.0f;
                    const float direction = r2 / 256.0f * 2.0f * kPi;
                    const float rotation = r3 / 256.0f * 2.0f * kPi;
                    const Utility::FloatPoint world{float(spot.x) * WorldUnitsPerSubTile + std::cos(direction) * radius,
                                                    float(spot.y) * WorldUnitsPerSubTile + std::sin(direction) * radius};
                    SpawnCritter(area, world, type, rotation);
                }
            }
        }
    }

    void PlaceCritters(const Generator& generator, ClientArea& area, int playerClass) { PlaceCritters(area, GetDecorationRegions(generator), playerClass); }
}

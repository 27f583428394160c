/*
 * Lays out monster varieties, the kinds of monster that can appear, and the world areas that list
 * them. An area reaches its varieties through two reference lists, and a variety leads on to its
 * monster type, mods, tags, granted effects, blood type and visual identities. Other tables are
 * named only by TableId, so this header does not include theirs; code that follows a reference to
 * a row must include the header defining that row. An area also points to other areas of its own
 * table and to a difficulty, from which it derives a 1-based number.
 */
#pragma once
// Monster varieties and world areas.

#include "data/table.h"

namespace Data
{
// A number at the end of a name is the field's offset, which tells apart fields of the same kind:
// Mods40 and Mods160, Tags92 and Tags100, and the three visual identities at 196, 204 and 212. A
// number inside a name, as in Stat331Value at 20, is not an offset. Opaque entries state their
// width and hold the place of their bytes, so Unknown116 with 8 bytes leads to Text124. Removing
// one would leave a gap in the layout. LifePercentage is the per-variety factor for life that
// ComputeMonsterBaseStats takes as a separate argument.
#define KESTRUNE_DATA_MONSTER_VARIETIES_FIELDS(X)                               \
    X(Kind::String, Id, 0)                                                      \
    X(Kind::Reference<TableId::MonsterTypes>, MonsterType, 4)                   \
    X(Kind::Int32, BaseSpeed, 12)                                               \
    X(Kind::Int32, ObjectSize, 16)                                              \
    X(Kind::Int32, Stat331Value, 20)                                            \
    X(Kind::Int32, Stat333Value, 24)                                            \
    X(Kind::String, Text28, 28)                                                 \
    X(Kind::String, Text32, 32)                                                 \
    X(Kind::String, ObjectType, 36)                                             \
    X(Kind::List<Kind::Reference<TableId::Mods>>, Mods40, 40)                   \
    X(Kind::Opaque<4>, Unknown48, 48)                                           \
    X(Kind::String, ClientText52, 52)                                           \
    X(Kind::String, ClientText56, 56)                                           \
    X(Kind::String, ClientItemList60, 60)                                       \
    X(Kind::Int32, ScalePercent, 64)                                            \
    X(Kind::Int32, ActorSize, 68)                                               \
    X(Kind::Opaque<4>, Unknown72, 72)                                           \
    X(Kind::Int32, MainHandImpact, 76)                                          \
    X(Kind::Int32, ArmourSurface, 80)                                           \
    X(Kind::String, ClientTokens84, 84)                                         \
    X(Kind::Int32, ClientValue88, 88)                                           \
    X(Kind::List<Kind::Reference<TableId::Tags>>, Tags92, 92)                   \
    X(Kind::List<Kind::Reference<TableId::Tags>>, Tags100, 100)                 \
    X(Kind::Opaque<4>, Unknown108, 108)                                         \
    X(Kind::String, Text112, 112)                                               \
    X(Kind::Opaque<8>, Unknown116, 116)                                         \
    X(Kind::String, Text124, 124)                                               \
    X(Kind::Opaque<8>, Unknown128, 128)                                         \
    X(Kind::Int32, TimeAtMostOneSecond136, 136)                                 \
    X(Kind::Int32, TimeAtMostOneSecond140, 140)                                 \
    X(Kind::Int32, TimeAtLeastOneSecond144, 144)                                \
    X(Kind::List<Kind::Reference<TableId::GrantedEffects>>, GrantedEffects, 148) \
    X(Kind::String, Text156, 156)                                               \
    X(Kind::List<Kind::Reference<TableId::Mods>>, Mods160, 160)                 \
    X(Kind::String, Text168, 168)                                               \
    X(Kind::Reference<TableId::BloodTypes>, BloodType, 172)                     \
    X(Kind::String, Name, 180)                                                  \
    X(Kind::Opaque<4>, Unknown184, 184)                                         \
    X(Kind::Int32, LifePercentage, 188)                                         \
    X(Kind::Int32, Stat329Value, 192)                                           \
    X(Kind::Reference<TableId::ItemVisualIdentity>, VisualIdentity196, 196)     \
    X(Kind::Reference<TableId::ItemVisualIdentity>, VisualIdentity204, 204)     \
    X(Kind::Reference<TableId::ItemVisualIdentity>, VisualIdentity212, 212)     \
    X(Kind::Opaque<8>, Unknown220, 220)

    struct MonsterVarieties_Row
    {
        // The size equals the end of the last field, 220 + 8 = 228, and has to change together
        // with the list.
        KESTRUNE_DATA_ROW(MonsterVarieties, 228, KESTRUNE_DATA_MONSTER_VARIETIES_FIELDS)
    };

    // Byte 13 is the waypoint flag the world map reads. The camera's spectate-after-death flag has
    // no place of its own in the file format: our content keeps it in byte 26, which nothing else
    // reads.
#define KESTRUNE_DATA_WORLD_AREAS_FIELDS(X)                                           \
    X(Kind::String, Id, 0)                                                            \
    X(Kind::String, Name, 4)                                                          \
    X(Kind::Int32, Act, 8)                                                            \
    X(Kind::Bool, HidesMonsterLevel, 12)                                              \
    X(Kind::Bool, Waypoint, 13)                                                       \
    X(Kind::List<Kind::SelfReference>, Areas14, 14)                                   \
    X(Kind::Int32, MonsterLevel, 22)                                                  \
    X(Kind::Bool, SpectateAfterDeath, 26)                                             \
    X(Kind::Opaque<4>, Unknown27, 27)                                                 \
    X(Kind::UInt32, AreaHash, 31)                                                     \
    X(Kind::List<Kind::Reference<TableId::Shrines>>, Shrines, 35)                     \
    X(Kind::Opaque<8>, Unknown43, 43)                                                 \
    X(Kind::String, LoadingScreenImage, 51)                                           \
    X(Kind::Opaque<8>, Unknown55, 55)                                                 \
    X(Kind::String, Text63, 63)                                                       \
    X(Kind::Opaque<4>, Unknown67, 67)                                                 \
    X(Kind::List<Kind::Reference<TableId::Topologies>>, Topologies, 71)               \
    X(Kind::SelfReference, TownPortalTarget, 79)                                      \
    X(Kind::Reference<TableId::Difficulties>, Difficulty, 83)                         \
    X(Kind::Opaque<16>, Unknown91, 91)                                                \
    X(Kind::List<Kind::Reference<TableId::MonsterVarieties>>, MonsterVarieties107, 107) \
    X(Kind::List<Kind::Reference<TableId::MonsterVarieties>>, MonsterVarieties115, 115) \
    X(Kind::Opaque<5>, Unknown123, 123)

    // The difficulty number is the referenced row's index plus one: row 0 gives 1 and row 2 gives
    // 3. A null reference has to be tested first, since 0 is kept for "no difficulty". These
    // numbers are the ones MapPins_Row::AreaIn and AreasIn take, and 0 yields their null or empty
    // result. The order of the rows in the difficulties table therefore carries meaning.
    // GetDifficulty returns a reference to the row's own member, so copy it if it has to live
    // longer than the row.
    struct WorldAreas_Row
    {
        // A SelfReference takes 4 bytes where a Reference takes 8: TownPortalTarget at 79 is
        // followed by Difficulty at 83, and that by Unknown91. A list takes 8 bytes with either
        // element kind, as Areas14 shows by ending at 22. The last five opaque bytes bring the row
        // to 123 + 5 = 128.
        KESTRUNE_DATA_ROW(WorldAreas, 128, KESTRUNE_DATA_WORLD_AREAS_FIELDS)

        // The area's difficulty, held as long as this row's table.
        const RowReference& GetDifficulty() const { return Difficulty_; }
        // The 1-based difficulty number; 0 for an area without a difficulty.
        int GetDifficultyNumber() const { return Difficulty_.IsNull() ? 0 : static_cast<int>(Difficulty_.RowIndex()) + 1; }
        // The server numbers the waypoints of the areas with this flag in table order.
        bool HasWaypoint() const { return Waypoint_; }
    };

    // Areas can be found by Id or by AreaHash. The hash index reads the 32-bit field at byte 31,
    // so the hash is taken as stored and not computed from the Id here. MonsterVarieties has no
    // specialization in this header.
    template <>
    struct IndexesOf<WorldAreas_Row>
    {
        using Type = std::tuple<IdIndex<WorldAreas_Row>, NumericIndex<WorldAreas_Row, &WorldAreas_Row::AreaHash>>;
    };
}

// The accessor lines come after the IndexesOf specialization on purpose: were the primary template
// instantiated for WorldAreas_Row first, specializing it afterwards would be ill-formed.
KESTRUNE_DATA_TABLE_ACCESSORS(MonsterVarieties)
KESTRUNE_DATA_TABLE_ACCESSORS(WorldAreas)

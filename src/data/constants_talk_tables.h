#pragma once
// Game constants, NPC talk and the fixed name tables of item classes and armour surfaces.

#include <string_view>

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_GAME_CONSTANTS_FIELDS(X) \
    X(Kind::String, Id, 0)                     \
    X(Kind::Int32, Value, 4)

    struct GameConstants_Row
    {
        KESTRUNE_DATA_ROW(GameConstants, 8, KESTRUNE_DATA_GAME_CONSTANTS_FIELDS)
    };

#define KESTRUNE_DATA_NPC_TALK_FIELDS(X)                                             \
    X(Kind::Reference<TableId::NPCs>, Npc, 0)                                        \
    X(Kind::Int32, Number, 8)                                                        \
    X(Kind::String, Text, 12)                                                        \
    X(Kind::List<Kind::UInt32>, RequiredFlags, 16)                                   \
    X(Kind::List<Kind::UInt32>, ForbiddenFlags, 24)                                  \
    X(Kind::Opaque<4>, Unknown32, 32)                                                \
    X(Kind::String, Text36, 36)                                                      \
    X(Kind::String, Text40, 40)                                                      \
    X(Kind::Opaque<8>, Unknown44, 44)                                                \
    X(Kind::Reference<TableId::Quest>, Quest, 52)                                    \
    X(Kind::UInt32, QuestFlag, 60)                                                   \
    X(Kind::List<Kind::Reference<TableId::Difficulties>>, Difficulties, 64)          \
    X(Kind::List<Kind::Reference<TableId::NPCTextAudio>>, Lines, 72)

    // QuestFlag: the talk's own quest flag, which the player has once the talk was heard; 485 for
    // none.
    struct NPCTalk_Row
    {
        KESTRUNE_DATA_ROW(NPCTalk, 80, KESTRUNE_DATA_NPC_TALK_FIELDS)
    };

    template <>
    struct IndexesOf<NPCTalk_Row>
    {
        using Type = std::tuple<CompositeIndex<NPCTalk_Row, &NPCTalk_Row::Npc, &NPCTalk_Row::Number>>;
    };

    // The two constants the monster code needs, read once on first need.
    struct GameConstantValues
    {
        std::int32_t monsterLevelImprovement = 0;
        std::int32_t energyShieldRatioOfLife = 0;
        bool loaded = false;
    };
    // Reads the constants from "Data/GameConstants.dat" through the global cache. A constant that
    // the table lacks fails the load (Resource::Exception named by the path); a failure leaves the
    // values unloaded, so the next need tries again.
    void LoadGameConstants();
    const GameConstantValues& GetGameConstants();
    // Forgets the loaded constants (tests, and a cache that was collected).
    void ResetGameConstants();

    inline constexpr int kNoItemClass = 38;
    inline constexpr int kNoArmourSurface = 8;
    // The item class number of an exact (case-sensitive) name; 38 when there is none.
    int ItemClassFromName(std::wstring_view name);
    // The armour surface number of an exact name; 8 when there is none.
    int ArmourSurfaceFromName(std::wstring_view name);

    // A sorted name table of the program: lower-bound search by UTF-16 code units, then an exact
    // comparison. `notFound` for a name that is not there.
    struct NamedNumber
    {
        std::wstring_view name;
        int number;
    };
    int FindNamedNumber(std::span<const NamedNumber> sorted, std::wstring_view name, int notFound);
}

KESTRUNE_DATA_TABLE_ACCESSORS(GameConstants)
KESTRUNE_DATA_TABLE_ACCESSORS(NPCTalk)

#pragma once
// Music, character audio events, environments, NPC text audio, topologies and shrines.

#include <optional>
#include <string>

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_MUSIC_FIELDS(X) \
    X(Kind::String, Id, 0)            \
    X(Kind::String, Path, 4)

    struct Music_Row
    {
        KESTRUNE_DATA_ROW(Music, 8, KESTRUNE_DATA_MUSIC_FIELDS)
    };

#define KESTRUNE_DATA_CHARACTER_AUDIO_EVENTS_FIELDS(X) \
    X(Kind::String, Id, 0)                             \
    X(Kind::String, Class1Path, 4)                     \
    X(Kind::String, Class2Path, 8)                     \
    X(Kind::String, Class3Path, 12)                    \
    X(Kind::String, Class4Path, 16)                    \
    X(Kind::String, Class6Path, 20)                    \
    X(Kind::String, Class5Path, 24)                    \
    X(Kind::String, Class0Path, 28)                    \
    X(Kind::Int32, QuestFlag, 32)                      \
    X(Kind::Int32, StartDelay, 36)                     \
    X(Kind::Int32, MinimumInterval, 40)                \
    X(Kind::String, DefaultPath, 44)

    struct CharacterAudioEvents_Row
    {
        KESTRUNE_DATA_ROW(CharacterAudioEvents, 48, KESTRUNE_DATA_CHARACTER_AUDIO_EVENTS_FIELDS)

        // The column of a character class (0 to 6; the columns are not in class order); empty for
        // any other class.
        std::wstring_view PathForClass(int characterClass) const;
        // The path that plays for the class: its column, or the default path when that is empty.
        std::wstring_view PathToPlay(int characterClass) const;
    };

    template <>
    struct IndexesOf<CharacterAudioEvents_Row>
    {
        using Type = std::tuple<IdIndex<CharacterAudioEvents_Row>,
                                NumericIndex<CharacterAudioEvents_Row, &CharacterAudioEvents_Row::QuestFlag>>;
    };

#define KESTRUNE_DATA_ENVIRONMENTS_FIELDS(X)                          \
    X(Kind::String, Id, 0)                                            \
    X(Kind::String, AmbientSound, 4)                                  \
    X(Kind::List<Kind::Reference<TableId::Music>>, Music, 8)          \
    X(Kind::String, Settings, 16)                                     \
    X(Kind::String, CorruptSettings, 20)                              \
    X(Kind::List<Kind::Reference<TableId::Music>>, CorruptMusic, 24)  \
    X(Kind::String, CorruptAmbientSound, 32)

    struct Environments_Row
    {
        KESTRUNE_DATA_ROW(Environments, 36, KESTRUNE_DATA_ENVIRONMENTS_FIELDS)

        // Elements of the two music lists; std::range_error for an index past the list.
        const RowReference& GetMusic(std::size_t index) const;
        const RowReference& GetCorruptMusic(std::size_t index) const;
    };

#define KESTRUNE_DATA_NPC_TEXT_AUDIO_FIELDS(X)                \
    X(Kind::String, Id, 0)                                    \
    X(Kind::Reference<TableId::Characters>, Character, 4)     \
    X(Kind::String, Text, 12)                                 \
    X(Kind::String, Audio, 16)

    struct NPCTextAudio_Row
    {
        KESTRUNE_DATA_ROW(NPCTextAudio, 20, KESTRUNE_DATA_NPC_TEXT_AUDIO_FIELDS)
    };

    template <>
    struct IndexesOf<NPCTextAudio_Row>
    {
        using Type = std::tuple<IdIndex<NPCTextAudio_Row>, TextMultiIndex<NPCTextAudio_Row, &NPCTextAudio_Row::Id>>;
    };

#define KESTRUNE_DATA_TOPOLOGIES_FIELDS(X)                        \
    X(Kind::String, Id, 0)                                        \
    X(Kind::String, Path, 4)                                      \
    X(Kind::Opaque<12>, Unknown8, 8)                              \
    X(Kind::Reference<TableId::Environments>, Environment, 20)

    struct Topologies_Row
    {
        KESTRUNE_DATA_ROW(Topologies, 28, KESTRUNE_DATA_TOPOLOGIES_FIELDS)
    };

#define KESTRUNE_DATA_SHRINES_FIELDS(X)                       \
    X(Kind::String, Id, 0)                                    \
    X(Kind::Opaque<9>, Unknown4, 4)                           \
    X(Kind::Reference<TableId::BuffDefinitions>, Buff, 13)    \
    X(Kind::String, Text21, 21)                               \
    X(Kind::String, Text25, 25)                               \
    X(Kind::String, Text29, 29)                               \
    X(Kind::Opaque<20>, Unknown33, 33)

    struct Shrines_Row
    {
        KESTRUNE_DATA_ROW(Shrines, 53, KESTRUNE_DATA_SHRINES_FIELDS)
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(Music)
KESTRUNE_DATA_TABLE_ACCESSORS(CharacterAudioEvents)
KESTRUNE_DATA_TABLE_ACCESSORS(Environments)
KESTRUNE_DATA_TABLE_ACCESSORS(NPCTextAudio)
KESTRUNE_DATA_TABLE_ACCESSORS(Topologies)
KESTRUNE_DATA_TABLE_ACCESSORS(Shrines)

namespace Data
{
    // The environment row of an area: the row at `environmentIndex` when there is one, else the row
    // whose id is the area id (an id longer than two characters whose second character is '_' is
    // looked up without its first two), else row 0 after a CRIT log line; null only for a table
    // with no rows.
    RowReference FindEnvironment(const TableHandle<Environments_Row>& environments, std::int32_t environmentIndex,
                                 std::wstring_view areaId);
    // The environment settings path of an area in its environment.
    std::wstring EnvironmentSettingsPath(const Environments_Row& environment, std::wstring_view areaId, bool corrupted);
    std::wstring_view AmbientSoundPath(const Environments_Row& environment, bool corrupted);
    // The music track to play: the first of the corrupt music with a path while corrupted (when that
    // list is not empty), else the first of the music with a path; null when none has one.
    RowReference ChooseMusic(const Environments_Row& environment, bool corrupted);
    // Quest flags 89 set and 86 clear make an area corrupted.
    template <typename Flags>
    bool IsAreaCorrupted(const Flags& flags)
    {
        return flags.test(88) && !flags.test(85);
    }
}

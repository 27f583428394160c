/*
 * Sets up six data tables and turns an area into what it looks and sounds like. FindEnvironment
 * picks the area's row, and the settings, ambient sound and music functions then read that row
 * with the caller's corrupted flag. Each of the three falls back to the plain column on its own,
 * so a corrupted area may mix corrupt and plain values. Character audio paths are resolved
 * separately, by class number.
 */
#include "data/audio_environment_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(Music)
KESTRUNE_DATA_TABLE_INSTANCE(CharacterAudioEvents)
KESTRUNE_DATA_TABLE_INSTANCE(Environments)
KESTRUNE_DATA_TABLE_INSTANCE(NPCTextAudio)
KESTRUNE_DATA_TABLE_INSTANCE(Topologies)
KESTRUNE_DATA_TABLE_INSTANCE(Shrines)

#include <stdexcept>

#include "utility/log.h"

namespace Data
{
    std::wstring_view CharacterAudioEvents_Row::PathForClass(int characterClass) const
    {
        switch (characterClass)
        {
        case 0: return Class0Path_;
        case 1: return Class1Path_;
        case 2: return Class2Path_;
        case 3: return Class3Path_;
        case 4: return Class4Path_;
        case 5: return Class5Path_;
        case 6: return Class6Path_;
        default: return {};
        }
    }

    std::wstring_view CharacterAudioEvents_Row::PathToPlay(int characterClass) const
    {
        const std::wstring_view path = PathForClass(characterClass);
        // A class outside 0 to 6 also ends here with the default path, since its lookup comes back
        // empty.
        return path.empty() ? DefaultPath_ : path;
    }

    const RowReference& Environments_Row::GetMusic(std::size_t index) const
    {
        // The index is unsigned, so this one check also rejects a converted -1, and any index into
        // an empty list.
        if (index >= Music_.size())
            throw std::range_error("Attempted to get invalid index for '_music'");
        return Music_[index];
    }

    const RowReference& Environments_Row::GetCorruptMusic(std::size_t index) const
    {
        if (index >= CorruptMusic_.size())
            throw std::range_error("Attempted to get invalid index for '_corrupt_music'");
        return CorruptMusic_[index];
    }

    RowReference FindEnvironment(const TableHandle<Environments_Row>& environments, std::int32_t environmentIndex,
                                 std::wstring_view areaId)
    {
        // -1 means no index was given; a null row falls through to the id lookup.
        if (environmentIndex != -1)
        {
            RowReference row = GetEnvironmentsRow(static_cast<std::uint32_t>(environmentIndex), environments);
            if (!row.IsNull())
                return row;
        }
        // For example, "2_town" is looked up as "town", while the log line below keeps the full
        // id.
        std::wstring_view id = areaId;
        if (id.size() > 2 && id[1] == L'_')
            id.remove_prefix(2);
        RowReference row = FindRowById(environments, id);
        if (!row.IsNull())
            return row;
        LOG_CRIT(L"Failed to load environment for " << areaId);
        return GetEnvironmentsRow(0, environments);
    }

    std::wstring EnvironmentSettingsPath(const Environments_Row& environment, std::wstring_view areaId, bool corrupted)
    {
        std::wstring_view path = environment.Settings();
        if (corrupted && !environment.CorruptSettings().empty())
            path = environment.CorruptSettings();
        if (!path.empty())
            return std::wstring{path};
        // Without a path in the row the area id names the file: "3_town" gives "1_town.env", so
        // prefixes 2 to 4 share the files of prefix 1.
        std::wstring name{areaId};
        if (name.starts_with(L"2_") || name.starts_with(L"3_") || name.starts_with(L"4_"))
            name[0] = L'1';
        return L"Metadata/EnvironmentSettings/" + name + L".env";
    }

    std::wstring_view AmbientSoundPath(const Environments_Row& environment, bool corrupted)
    {
        if (corrupted && !environment.CorruptAmbientSound().empty())
            return environment.CorruptAmbientSound();
        return environment.AmbientSound();
    }

    RowReference ChooseMusic(const Environments_Row& environment, bool corrupted)
    {
        // The list is chosen by emptiness alone: corrupt entries that all lack a path give null,
        // not plain music.
        const auto list = corrupted && !environment.CorruptMusic().empty() ? environment.CorruptMusic() : environment.Music();
        for (const RowReference& track : list)
            if (!track.IsNull() && !track.Get<Music_Row>()->Path().empty())
                return track;
        return {};
    }
}

/*
 * Reads a terrain set's settings from a text file into the fields of one object, all within the
 * constructor. After a version header the file is a run of keys, each followed by its value, and
 * the loop hands each key to the branch that knows it. Small local readers fetch the values and
 * throw with the key's name when one can't be read, so a constructed object comes from a file that
 * was read to its end. Keys may come in any order, and one that no branch knows is an error. The
 * directory has to be set before the loop, because bare file names are completed with it.
 */
#include "terrain/generation/terrain_settings.h"

#include <sstream>

#include "file/load_or_replacement.h"
#include "utility/stream_readers.h"
#include "utility/text.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"

namespace Terrain::Generation
{
    namespace
    {
        // Far beyond any terrain set; a zone number past it is refused rather than sized.
        constexpr std::uint32_t MaxEnvironmentZone = 4096;
    }

    std::wstring GetDirectoryPart(std::wstring_view path)
    {
        // A backslash counts only when the path has no slash at all: "data/sets\x.tsi" gives
        // "data/", not "data/sets\".
        std::size_t cut = path.rfind(L'/');
        if (cut == std::wstring_view::npos)
            cut = path.rfind(L'\\');
        if (cut == std::wstring_view::npos)
            return {};
        // The separator stays in the result, so a file name can be appended directly.
        return std::wstring(path.substr(0, cut + 1));
    }

    TerrainSettings::TerrainSettings(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        // The path parameter was moved into the base class and must not be read here; Path() gives
        // the stored one.
        const std::wstring& file = Path();
        directory = GetDirectoryPart(file);
        File::InputFileStream stream(file, File::CurrentPack);
        if (!stream)
            throw ::Resource::Exception(file) << L"Error: could not open file";
        if (!Utility::ReadExpectedToken(stream, L"version"))
            throw ::Resource::Exception(file) << L"Error: expected \"version\"";
        std::uint32_t version = 0;
        // The two accepted versions differ only in how RoomUnitSize is written.
        if (!Utility::ReadUnsigned(stream, version) || (version != 2 && version != 3))
            throw ::Resource::Exception(file) << L"Error: Wrong version found. Expected: [2-3]";

        auto couldNotRead = [&](std::wstring_view key) { return ::Resource::Exception(file) << L"Error: could not read data for \"" << key << L"\""; };
        auto number = [&](std::wstring_view key) {
            std::uint32_t value = 0;
            if (!Utility::ReadUnsigned(stream, value))
                throw couldNotRead(key);
            return value;
        };
        auto quoted = [&](std::wstring_view key) {
            std::wstring value;
            if (!Utility::ReadQuotedString(stream, value))
                throw couldNotRead(key);
            return value;
        };
        // A value with a separator of either kind is kept as written; a bare name is taken to lie
        // beside the settings file. With the directory "data/", "rooms.rs" becomes
        // "data/rooms.rs", while "other/rooms.rs" stays unchanged.
        auto fileName = [&](std::wstring_view key) {
            std::wstring value = quoted(key);
            if (value.find_first_of(L"/\\") == std::wstring::npos)
                value = directory + value;
            return value;
        };

        // Pairs a key with the member that receives its value, so a further file key needs only a
        // field and a table row.
        struct FileKey
        {
            std::wstring_view key;
            std::wstring TerrainSettings::* field;
        };
        const FileKey fileKeys[] = {
            {L"MaterialsList", &TerrainSettings::MaterialsList}, {L"RoomSet", &TerrainSettings::RoomSet},
            {L"EdgeCombination", &TerrainSettings::EdgeCombination}, {L"FillTiles", &TerrainSettings::FillTiles},
            {L"Doodads", &TerrainSettings::Doodads},             {L"TileSet", &TerrainSettings::TileSet},
            {L"OuterGroundType", &TerrainSettings::OuterGroundType}, {L"Decals", &TerrainSettings::Decals},
            {L"Critters", &TerrainSettings::Critters},           {L"OuterEdgeType", &TerrainSettings::OuterEdgeType},
            {L"ChestData", &TerrainSettings::ChestData},         {L"MonsterData", &TerrainSettings::MonsterData},
        };

        // A repeated key overwrites the earlier value, and a key that never appears leaves the
        // field's default from the header.
        for (std::wstring key; stream >> key;)
        {
            if (key == L"RoomUnitSize")
            {
                // Version 2 stores two numbers after the key. Both must be read, or the second
                // would be taken for the next key; the second is the one kept, so "5 7" gives 7.
                if (version == 2)
                {
                    RoomUnitSize = number(L"RoomUnitSizeX");
                    RoomUnitSize = number(L"RoomUnitSizeY");
                }
                else
                    RoomUnitSize = number(key);
                continue;
            }
            if (key == L"OverrideSpawns")
            {
                const std::wstring value = quoted(key);
                // Each branch writes both flags, so a repeated key can't leave both set.
                if (value == L"Dungeon")
                {
                    overrideSpawnsDungeon = true;
                    overrideSpawnsOutdoor = false;
                }
                else if (value == L"Outdoor")
                {
                    overrideSpawnsDungeon = false;
                    overrideSpawnsOutdoor = true;
                }
                else
                    throw ::Resource::Exception(file) << L"Error: expected \"Dungeon\" or \"Outdoor\" after OverrideSpawns.";
                continue;
            }
            if (key == L"StoreyHeight")
            {
                StoreyHeight = number(key);
                continue;
            }
            if (key == L"RoomOverlap")
            {
                RoomOverlap = number(key);
                continue;
            }
            if (key == L"OuterBufferSize")
            {
                OuterBufferSize = number(key);
                continue;
            }
            if (key == L"Reskin")
            {
                Reskin = quoted(key);
                continue;
            }
            if (key == L"RestrictedGTs")
            {
                RestrictedGTs = quoted(key);
                continue;
            }
            bool matched = false;
            for (const FileKey& entry : fileKeys)
                if (key == entry.key)
                {
                    this->*entry.field = fileName(key);
                    matched = true;
                    break;
                }
            if (matched)
                continue;
            if (key.size() >= 11 && Utility::StartsWith(key, L"Environment"))
            {
                // The rest must be a whole decimal number; anything else is no key of this file.
                const std::wstring rest = key.substr(11);
                std::wistringstream text(rest);
                std::uint32_t zone = 0;
                const bool whole = !rest.empty() && rest.find_first_not_of(L"0123456789") == std::wstring::npos && Utility::ReadUnsigned(text, zone);
                // The limit is checked before the list is resized, so a huge number in the file
                // can't force a huge allocation. Zone 4096 itself is still accepted.
                if (!whole || zone > MaxEnvironmentZone)
                    throw ::Resource::Exception(file) << L"Error: unknown data type: \"" << key << L"\"";
                if (zone == 0)
                    throw ::Resource::Exception(file) << L"Error: cannot use environment zone 0";
                // Zone values are stored as written, without the directory prefix that the table's
                // file names get.
                std::wstring value = quoted(key);
                // Zones count from 1 and the list from 0, and they may come in any order. If
                // Environment3 comes first, the list grows to three entries, with the first two
                // empty until their own keys are read.
                if (environmentZones.size() < zone)
                    environmentZones.resize(zone);
                environmentZones[zone - 1] = std::move(value);
                continue;
            }
            throw ::Resource::Exception(file) << L"Error: unknown data type: \"" << key << L"\"";
        }
        // Checked only after the whole file is read, since zone 1 may follow higher zones. A file
        // without zones passes, and a gap at a later zone stays as an empty string that users of
        // the list must expect.
        if (!environmentZones.empty() && environmentZones.front().empty())
            throw ::Resource::Exception(file) << L"Error: environment zone 1 wasn't specified";
    }

    TerrainSettingsHandle GetTerrainSettings(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<TerrainSettings>(path, manager);
    }
}

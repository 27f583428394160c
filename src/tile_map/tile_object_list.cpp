/*
 * Turns the bytes of a tile object list into TileObject entries ready to be spawned. The reader
 * checks the version, the entry block and the string table against the file size before it decodes
 * any entry. Each entry then has its string indexes looked up, its object type path read or
 * derived from its name, and its animated object resolved through a series of fallbacks. The
 * remaining functions hold the naming rules behind those steps and build the path of an area's
 * alternative list. Damaged input ends in a Resource::Exception that carries the path.
 */
#include "tile_map/tile_object_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utility/byte_order.h"
#include "utility/string_conversion.h"
#include "utility/text.h"
#include "file/file_system.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"

namespace Terrain
{
    namespace
    {
        // Truncation toward zero; values no int can hold are pinned to the int range.
        std::int32_t TruncateToInt(float value)
        {
            // Written as a negated comparison so that NaN, which fails every ordered comparison,
            // also ends here instead of reaching the cast.
            if (!(value > -2147483648.0f))
                return std::numeric_limits<std::int32_t>::min();
            // The bound is 2^31 because a float cannot hold 2147483647 exactly. Past this test the
            // cast is always defined.
            if (!(value < 2147483648.0f))
                return std::numeric_limits<std::int32_t>::max();
            return static_cast<std::int32_t>(value);
        }

        // A view over the table that owns neither the bytes nor the path, so both must outlive it.
        // Indexes and lengths count 16-bit units, not bytes.
        class StringTable
        {
        public:
            StringTable(const std::uint8_t* units, std::uint32_t length, const std::wstring& path) : units_(units), length_(length), path_(path) {}

            // The text from the index up to the next zero unit (or the table's end).
            std::wstring At(std::uint32_t index) const
            {
                // An index equal to the length is allowed and yields an empty string.
                if (index > length_)
                    throw ::Resource::Exception(path_) << L"String index " << index << L" outside the string table of " << length_;
                std::uint32_t end = index;
                // The end is tested before the unit is read, and the index is widened before
                // doubling so that it cannot wrap in 32 bits.
                while (end < length_ && Utility::ReadLE16(units_ + 2 * static_cast<std::size_t>(end)) != 0)
                    ++end;
                return Utility::FromUtf16LE(units_ + 2 * static_cast<std::size_t>(index), 2 * static_cast<std::size_t>(end - index));
            }

        private:
            const std::uint8_t* units_;
            std::uint32_t length_;
            const std::wstring& path_;
        };

        Animation::AnimatedObjectTypeHandle ResolveAnimatedObjectType(const std::wstring& name, const std::wstring& mesh,
                                                                     const std::wstring& directoryPrefix, const std::wstring& namePrefix)
        {
            // An existing .ao file under the object's own name wins. The same path is also handed
            // to the mesh fallbacks below, where no such file exists.
            const std::wstring path = directoryPrefix + name + L".ao";
            if (File::Exists(path, File::CurrentPack))
                return Animation::GetAnimatedObjectType(path);
            if (Animation::AnimatedObjectTypeHandle prefixed = FindPrefixedAnimatedObject(name, namePrefix, directoryPrefix))
                return prefixed;
            if (Utility::EndsWith(mesh, L".fmt"))
                return Animation::GetFixedMeshObjectType(path, mesh);
            const std::array<std::wstring, 3> parts = SplitMeshDescription(mesh);
            // The first two parts are passed in swapped order, so the mesh text "a;b;c" arrives as
            // b, a, c.
            return Animation::GetSkinnedMeshObjectType(path, parts[1], parts[0], parts[2]);
        }
    }

    TileObjectList ReadTileObjectList(const std::wstring& path, const std::wstring& directoryPrefix, const std::wstring& namePrefix)
    {
        File::InputFileStream stream(path, File::CurrentPack);
        return ReadTileObjectList(stream.Bytes(), path, directoryPrefix, namePrefix);
    }

    TileObjectList ReadTileObjectList(std::span<const std::uint8_t> bytes, const std::wstring& path, const std::wstring& directoryPrefix,
                                      const std::wstring& namePrefix)
    {
        // Content-pack files are trusted, but a short or damaged file must not read past its end.
        auto need = [&](std::uint64_t end, const wchar_t* what) {
            // The end is the offset just past the last byte needed, in 64 bits so that large
            // counts from the file cannot wrap.
            if (end > bytes.size())
                throw ::Resource::Exception(path) << L"File ends inside the " << what;
        };
        need(1, L"version");
        const std::uint32_t version = bytes[0];
        if (version < 1 || version > 3)
            throw ::Resource::Exception(path) << L"Expected version 1, 2 or 3 but got " << version;
        // Three floats and two string indexes make 20 bytes. Version 2 adds an index for the type
        // path, version 3 an angle ahead of the indexes.
        const std::uint64_t entrySize = version == 1 ? 20 : (version == 2 ? 24 : 28);
        need(5, L"entry count");
        const std::uint32_t count = Utility::ReadLE32(bytes.data() + 1);
        // With version 1 and two entries the table length sits at 5 + 40 = 45 and the text starts
        // at 49.
        const std::uint64_t tableAt = 5 + entrySize * count;
        need(tableAt + 4, L"entries");
        const std::uint32_t length = Utility::ReadLE32(bytes.data() + tableAt);
        need(tableAt + 4 + 2ull * length, L"string table");
        const StringTable strings(bytes.data() + tableAt + 4, length, path);

        TileObjectList list;
        // The count has been checked against the file size by now, so a damaged one cannot ask for
        // a huge reservation.
        list.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint8_t* entry = bytes.data() + 5 + entrySize * i;
            TileObject object;
            object.x = Utility::ReadLEFloat(entry);
            object.y = Utility::ReadLEFloat(entry + 4);
            object.height = Utility::ReadLEFloat(entry + 8);
            const std::uint8_t* names = entry + 12;
            if (version == 3)
            {
                object.angle = Utility::ReadLEFloat(entry + 12);
                names = entry + 16;
            }
            object.subTileX = TruncateToInt(object.x * WorldToSubTile);
            object.subTileY = TruncateToInt(object.y * WorldToSubTile);
            const std::wstring name = strings.At(Utility::ReadLE32(names));
            const std::wstring mesh = strings.At(Utility::ReadLE32(names + 4));
            // Version 1 has no third index, so reading one would run into the next entry; the type
            // comes from the name instead.
            object.objectTypePath = version == 1 ? GetTileObjectTypePath(name) : strings.At(Utility::ReadLE32(names + 8));
            object.animatedObjectType = ResolveAnimatedObjectType(name, mesh, directoryPrefix, namePrefix);
            object.name = name;
            list.push_back(std::move(object));
        }
        // Old lists are grouped by type; equal types keep their file order.
        if (version < 3)
            std::stable_sort(list.begin(), list.end(), [](const TileObject& a, const TileObject& b) {
                // Dereferences both handles, so every entry must have its animated object resolved
                // before the sort.
                return Utility::CompareUtf16(a.animatedObjectType->Path(), b.animatedObjectType->Path()) < 0;
            });
        return list;
    }

    std::wstring GetTileObjectTypePath(std::wstring_view name)
    {
        // These names contain "transition", so they must be matched before the rules, which would
        // make them area transitions.
        if (name == QuestTransitionObjectNames[0] || name == QuestTransitionObjectNames[1])
            return std::wstring(QuestTransitionObjectTypePath);
        struct Rule
        {
            std::wstring_view word;
            std::wstring_view typePath;
        };
        static constexpr Rule rules[] = {
            {L"basin", L"Metadata/MiscellaneousObjects/Fountain"},
            {L"stash", L"Metadata/MiscellaneousObjects/Stash"},
            {L"chest", L"Metadata/Chests/Chest"},
            {L"waypoint", L"Metadata/MiscellaneousObjects/Waypoint"},
            {L"transition", L"Metadata/MiscellaneousObjects/AreaTransition"},
            {L"animated", L"Metadata/MiscellaneousObjects/AnimatedTileDoodad"},
        };
        // The first matching word wins, so table order matters: "chest_transition" becomes a
        // chest. The match is case-sensitive and may fall anywhere in the name.
        for (const Rule& rule : rules)
            if (name.find(rule.word) != std::wstring_view::npos)
                return std::wstring(rule.typePath);
        // The ending "/Doodad" is what IsExplicitAnimatedObject looks for, so unmatched names
        // leave the explicit flag off.
        return L"Metadata/MiscellaneousObjects/Doodad";
    }

    Animation::AnimatedObjectTypeHandle FindPrefixedAnimatedObject(std::wstring_view objectName, std::wstring_view namePrefix,
                                                                   std::wstring_view directoryPrefix)
    {
        // Every name starts with an empty prefix, so without the first test the lookup would only
        // repeat the path the caller has already tried.
        if (namePrefix.empty() || !Utility::StartsWith(objectName, namePrefix))
            return {};
        std::wstring path(directoryPrefix);
        path += objectName.substr(namePrefix.size());
        path += L".ao";
        if (!File::Exists(path, File::CurrentPack))
            return {};
        return Animation::GetAnimatedObjectType(path);
    }

    std::array<std::wstring, 3> SplitMeshDescription(std::wstring_view mesh)
    {
        std::array<std::wstring, 3> parts;
        std::size_t next = 0;
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t end = mesh.find(L';', start);
            const std::wstring_view piece = mesh.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
            // Empty pieces take no slot, so "a;;b" gives "a", "b" and an empty third part. Pieces
            // after the third are dropped.
            if (!piece.empty() && next < parts.size())
                parts[next++] = Utility::TrimWhitespace(piece);
            if (end == std::wstring_view::npos)
                return parts;
            // After a trailing separator this equals the text's length, which find and substr
            // accept; the last piece is then empty and the loop ends.
            start = end + 1;
        }
    }

    std::wstring GetAltTileObjectListPath(std::wstring_view path, std::wstring_view areaName)
    {
        const std::size_t slash = path.rfind(L'/');
        // PopulateTileObjects takes the empty result as having no alternative. Otherwise
        // "tiles/room.x" with area "abc" becomes "tiles/alttiles/abc/abc_room.x".
        if (slash == std::wstring_view::npos)
            return {};
        std::wstring result(path.substr(0, slash + 1));
        result += L"alttiles/";
        result += areaName;
        result += L'/';
        result += areaName;
        result += L'_';
        result += path.substr(slash + 1);
        return result;
    }
}

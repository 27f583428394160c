/*
 * Builds a room from its text file and answers questions about its tiles, corners and sides. The
 * constructor reads the sections in file order with one cursor, and the version decides which
 * fields are present. Types are named by index into a dictionary read near the start; a name is
 * looked up at its first use and the handle stays in its dictionary entry. Lookups go through the
 * thread's active RoomLookupMemo if there is one, otherwise to the resource getters. Once the data
 * is in, the constructor derives the plain flag and the room's edge type, which need the outline
 * and the exits.
 */
#include "terrain/generation/room.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "file/load_or_replacement.h"
#include "utility/string_conversion.h"
#include "utility/text.h"
#include "utility/text_cursor.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "terrain/generation/text_reader.h"
#include "tile_map/tile_data.h"

namespace Terrain::Generation
{
    namespace
    {
        // Far beyond any room; keeps damaged sizes from overflowing the grid arithmetic.
        constexpr std::uint32_t MaxRoomTiles = 4096;
        static_assert(MaxRoomTiles <= 0xFFFF, "a room tile keeps its size in 16 bits");

        // Kept cold and out of line so that the inlined CheckName carries only the comparison into
        // its callers.
        [[noreturn, gnu::cold, gnu::noinline]] void BadDictionaryIndex(const BufferedTextReader& in, std::int64_t index, std::size_t size)
        {
            throw ::Resource::Exception(in.path) << L"Dictionary index " << index << L" outside the dictionary of " << size;
        }

        // The order of the reads is the file's order. The id is copied, since the quoted text is a
        // view that doesn't outlive the reader.
        void ReadSpawnEntry(BufferedTextReader& in, SpawnLocation& spawn)
        {
            spawn.x = in.Signed(L"Cannot read spawn location x");
            spawn.y = in.Signed(L"Cannot read spawn location y");
            spawn.direction = in.Float(L"Cannot read spawn direction");
            spawn.id.assign(in.Quoted(L"Cannot read spawn id"));
        }

        // Appends to the list without reserving, because the count comes unchecked from the file;
        // one that is too large ends in a failed read.
        void ReadSpawnList(BufferedTextReader& in, std::vector<SpawnLocation>& list)
        {
            const std::uint32_t count = in.Unsigned(L"Cannot read number of spawn locations");
            for (std::uint32_t i = 0; i < count; ++i)
            {
                SpawnLocation spawn;
                ReadSpawnEntry(in, spawn);
                list.push_back(std::move(spawn));
            }
        }

        // Old files keep chests in one list: large ones go to slot 10, the rest to slot 2.
        void ReadChestList(BufferedTextReader& in, std::vector<SpawnLocation>& small, std::vector<SpawnLocation>& large)
        {
            const std::uint32_t count = in.Unsigned(L"Cannot read number of chests");
            for (std::uint32_t i = 0; i < count; ++i)
            {
                SpawnLocation spawn;
                ReadSpawnEntry(in, spawn);
                // The two standard names only choose the slot and are then cleared; a chest with
                // another id goes to the small list and keeps it.
                if (spawn.id == L"Large Chest")
                {
                    spawn.id.clear();
                    large.push_back(std::move(spawn));
                }
                else
                {
                    if (spawn.id == L"Small Chest")
                        spawn.id.clear();
                    small.push_back(std::move(spawn));
                }
            }
        }
    }

    void RoomExit::SetEdgeType(EdgeTypeHandle handle, bool newChirality)
    {
        // The handle is moved first, so the test must look at the member and not at the parameter.
        // An edge whose sides are alike, or no edge, forces chirality to false, which keeps equal
        // exits equal.
        edgeType = std::move(handle);
        chirality = edgeType && edgeType->HasDistinctSides() ? newChirality : false;
    }

    bool IsSpecialRoomType(std::wstring_view roomType)
    {
        // Only the beginning is compared, so both "special" and "special3" qualify; the
        // constructor parses what follows.
        return Utility::StartsWith(roomType, L"special");
    }

    std::wstring_view GetObjectTypeByKind(std::uint32_t kind)
    {
        // The position in this table is the number stored in files before version 13, so the order
        // must stay: 2 is the fountain. A number past the end gives an empty path, which the
        // constructor reports as an error.
        static constexpr std::wstring_view paths[] = {
            L"Metadata/MiscellaneousObjects/Doodad",         L"Metadata/Chests/Chest",
            L"Metadata/MiscellaneousObjects/Fountain",       L"Metadata/MiscellaneousObjects/Waypoint",
            L"Metadata/MiscellaneousObjects/AreaTransition", L"Metadata/MiscellaneousObjects/Stash",
            L"Metadata/MiscellaneousObjects/AnimatedTileDoodad", L"Metadata/MiscellaneousObjects/TreasurePile",
        };
        return kind < std::size(paths) ? paths[kind] : std::wstring_view();
    }

    namespace
    {
        // One list per thread for the next room; a room read while another is (a file that loads
        // another) takes a list of its own.
        thread_local std::vector<RoomTileKey> freeKeyList;
        // A list grown by an unusually large room goes back to the allocator.
        constexpr std::size_t KeptKeys = 4096;

        std::vector<RoomTileKey> TakeKeyList()
        {
            // The exchange leaves the thread's list empty, which is how a nested read gets one of
            // its own. Clearing keeps the capacity. If the read throws, the list is simply lost
            // and the next room starts with a new one.
            std::vector<RoomTileKey> keys = std::exchange(freeKeyList, {});
            keys.clear();
            return keys;
        }

        void GiveBackKeyList(std::vector<RoomTileKey>&& keys)
        {
            // Capacity is measured, not size, as it is the memory that would be kept. After a
            // nested read the outer room's list replaces the inner one, unless it has grown too
            // large.
            if (keys.capacity() <= KeptKeys)
                freeKeyList = std::move(keys);
        }

        // The innermost memo alive on this thread, or null, in which case lookups go straight to
        // the getters.
        thread_local RoomLookupMemo* activeMemo = nullptr;

        EdgeTypeHandle LookUpEdgeType(std::wstring_view path)
        {
            RoomLookupMemo* memo = RoomLookupMemo::Active();
            return memo ? memo->Edge(path) : GetEdgeType(path);
        }

        // A name's first use as a type; its later uses find the handle set.
        [[gnu::noinline]] void Resolve(EdgeTypeHandle& handle, std::wstring_view name)
        {
            handle = LookUpEdgeType(name);
        }
        [[gnu::noinline]] void Resolve(GroundTypeHandle& handle, std::wstring_view name)
        {
            RoomLookupMemo* memo = RoomLookupMemo::Active();
            handle = memo ? memo->Ground(name) : GetGroundType(name);
        }

        Game::GameObjectTypeHandle LookUpObjectType(std::wstring_view path)
        {
            RoomLookupMemo* memo = RoomLookupMemo::Active();
            return memo ? memo->Object(path) : Game::GetObjectType(path);
        }
    }

    // Memos nest like a stack: each remembers the one active before it, and its destructor puts
    // that one back. They must therefore be destroyed in reverse order of creation and on the
    // thread that created them.
    RoomLookupMemo::RoomLookupMemo() : outer_(activeMemo)
    {
        activeMemo = this;
    }

    RoomLookupMemo::~RoomLookupMemo()
    {
        activeMemo = outer_;
    }

    RoomLookupMemo* RoomLookupMemo::Active()
    {
        return activeMemo;
    }

    template <typename T, typename Lookup>
    ::Resource::Handle<T> RoomLookupMemo::Get(Kind<T>& kind, std::wstring_view path, Lookup&& lookup)
    {
        // Empty slots are told by their handle, so a path left in a slot without a handle is not
        // matched.
        for (const Entry<T>& entry : kind.entries)
            if (entry.handle && entry.path == path)
                return entry.handle;
        ::Resource::Handle<T> handle = lookup(path);
        // Only what the cache holds under this very path: a stand-in found for a missing file is
        // looked for (and reported) again at its next use.
        if (handle && handle->Path() == path)
        {
            // Slots are filled in turn and start again at the first, so a new entry displaces the
            // oldest one, however often that was used.
            Entry<T>& entry = kind.entries[kind.next];
            kind.next = (kind.next + 1) % Slots;
            // The old handle goes before the path changes. Should the assignment of the path
            // throw, the slot is empty and doesn't pair a path with another resource's handle.
            entry.handle.Reset();
            entry.path.assign(path);
            entry.handle = handle;
        }
        return handle;
    }

    EdgeTypeHandle RoomLookupMemo::Edge(std::wstring_view path)
    {
        return Get(edgeTypes_, path, [](std::wstring_view p) { return GetEdgeType(p); });
    }

    GroundTypeHandle RoomLookupMemo::Ground(std::wstring_view path)
    {
        return Get(groundTypes_, path, [](std::wstring_view p) { return GetGroundType(p); });
    }

    Game::GameObjectTypeHandle RoomLookupMemo::Object(std::wstring_view path)
    {
        return Get(objectTypes_, path, [](std::wstring_view p) { return Game::GetObjectType(p); });
    }

    ::Resource::Handle<DoodadSizeList> RoomLookupMemo::DoodadSizes()
    {
        // Fetched at the first request and held for the memo's lifetime, so rooms read under one
        // memo share the handle.
        if (!doodadSizes_)
            doodadSizes_ = GetDoodadSizeList();
        return doodadSizes_;
    }

    [[gnu::always_inline]] inline std::uint32_t Room::CheckName(const BufferedTextReader& in, std::int64_t n) const
    {
        // Slot 0 stands for "no name" and isn't counted, so with 5 names the indices 0 to 5 pass,
        // while 6 and -1 throw. The slot must exist before the first call, or the subtraction
        // would wrap.
        const std::size_t size = names_.size() - 1;
        if (n < 0 || static_cast<std::uint64_t>(n) > size)
            BadDictionaryIndex(in, n, size);
        return static_cast<std::uint32_t>(n);
    }

    [[gnu::always_inline]] inline std::uint32_t Room::ReadEdgeType(const BufferedTextReader& in, std::int64_t n)
    {
        // The index is taken in 64 bits so that signed and unsigned fields can both be passed
        // without changing value. Index 0 returns without a lookup, and a name whose lookup gave
        // no handle is tried again at its next use.
        DictionaryName& entry = names_[CheckName(in, n)];
        if (n != 0 && !entry.edgeType) [[unlikely]]
            Resolve(entry.edgeType, entry.name);
        return static_cast<std::uint32_t>(n);
    }

    [[gnu::always_inline]] inline std::uint32_t Room::ReadGroundType(const BufferedTextReader& in, std::int64_t n)
    {
        // A dictionary entry has separate handles for edge and ground, so one name can serve as
        // both.
        DictionaryName& entry = names_[CheckName(in, n)];
        if (n != 0 && !entry.groundType) [[unlikely]]
            Resolve(entry.groundType, entry.name);
        return static_cast<std::uint32_t>(n);
    }

    // Most tiles are one word; only "k" records (a whole key) are long, and read out of line.
    [[gnu::always_inline]] inline void Room::ReadTile(BufferedTextReader& in, std::uint32_t version, RoomTile& tile, std::vector<RoomTileKey>& keys)
    {
        const std::wstring_view token = in.Token(L"Could not read tile");
        // Only the first letter of the token decides. Letters without a case leave the tile as it
        // was constructed.
        switch (token.front())
        {
        case L'k':
            ReadKeyTile(in, version, tile, keys.emplace_back());
            // The number is taken after the key was added, so it counts from 1 and 0 is left to
            // mean a tile without a key. The first "k" record gets 1 and lies at index 0 of the
            // list.
            tile.key = static_cast<std::uint32_t>(keys.size());
            break;
        case L'f':
            tile.feature = CheckName(in, in.Signed(L"Bad tile data (f method)"));
            break;
        case L'n':
            tile.flagN = true;
            break;
        case L'o':
            tile.flagO = true;
            break;
        default:
            break;
        }
    }

    void Room::ReadKeyTile(BufferedTextReader& in, std::uint32_t version, RoomTile& tile, RoomTileKey& key)
    {
        // A record's numbers are nearly always single digits: they are taken in one sweep as far as
        // they have that shape, and the rest read one by one, each failing with its own message.
        constexpr std::size_t MaxFields = 24;
        std::array<std::uint32_t, MaxFields> quick;
        // A full record has 2 sizes, 4 edges, 8 offsets, 4 grounds, 4 heights, a feature and a
        // corner: 24 numbers. Before version 19 the corner is absent, and sweeping for it could
        // swallow the number after the record, such as the first exit's after the outline.
        const std::size_t quickCount = in.cursor.ReadBlankDigits(quick.data(), version >= 19 ? MaxFields : MaxFields - 1);
        std::size_t field = 0;
        // Both readers share one position, so they must be called in the order of the file. If the
        // sweep stops after 6 numbers at a 12, the seventh call and all later ones read from the
        // cursor, which stands at that number.
        auto readUnsigned = [&](const wchar_t* message) { return field < quickCount ? quick[field++] : (++field, in.Unsigned(message)); };
        auto readSigned = [&](const wchar_t* message) {
            return field < quickCount ? static_cast<std::int32_t>(quick[field++]) : (++field, in.Signed(message));
        };

        const std::uint32_t sizeX = readUnsigned(L"Could not read x size");
        const std::uint32_t sizeY = readUnsigned(L"Could not read y size");
        // The sizes are tested before they are narrowed to 16 bits, where 65537 would pass as 1.
        if (sizeX > MaxRoomTiles || sizeY > MaxRoomTiles)
            in.Fail(L"Bad tile size " + std::to_wstring(sizeX) + L" x " + std::to_wstring(sizeY));
        key.width = static_cast<std::uint16_t>(sizeX);
        key.height = static_cast<std::uint16_t>(sizeY);
        std::array<std::int32_t, 4> edges{};
        // All four edge indices stand before the first pair of offsets, so they are read ahead and
        // checked in the next loop.
        for (std::int32_t& e : edges)
            e = readSigned(L"Bad tile data (k method: edges)");
        for (std::size_t s = 0; s < 4; ++s)
        {
            // This must come before NormaliseSideOffsets, which is given the edge type that the
            // call resolves.
            key.edgeTypes[s] = ReadEdgeType(in, edges[s]);
            const std::int32_t a = readSigned(L"Bad tile data (k method: connections)");
            const std::int32_t b = readSigned(L"Bad tile data (k method: connections)");
            // 3 x the side's length: the offset that means "no edge".
            const std::uint32_t none = 3u * ((s & 1) == 0 ? sizeX : sizeY);
            // Even sides run along the width and odd ones along the height, so in a 2 x 3 tile "no
            // edge" is 6 for sides 0 and 2, and 9 for sides 1 and 3.
            key.firstEdgeOffsets[s] = static_cast<std::uint32_t>(a);
            key.secondEdgeOffsets[s] = static_cast<std::uint32_t>(b);
            TileKey::NormaliseSideOffsets(NamedEdgeType(key.edgeTypes[s]).Get(), none, key.firstEdgeOffsets[s], key.secondEdgeOffsets[s]);
        }
        for (std::size_t c = 0; c < 4; ++c)
            key.groundTypes[c] = ReadGroundType(in, readSigned(L"Bad tile data (k method: grounds)"));
        std::array<std::int32_t, 4> heights{};
        for (std::int32_t& height : heights)
            height = readSigned(L"Bad tile data (k method: heights)");
        // Heights are kept as their minimum plus one byte per corner: 3, 3, 5, 4 become base 3 and
        // bytes 0, 0, 2, 1.
        key.baseHeight = *std::min_element(heights.begin(), heights.end());
        for (std::size_t c = 0; c < 4; ++c)
            key.cornerBytes[c] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(heights[c]) - static_cast<std::uint32_t>(key.baseHeight));
        tile.feature = CheckName(in, readSigned(L"Bad tile data (k method: features)"));
        if (version >= 19)
            key.corner = readUnsigned(L"Bad tile data (k method: corner)");
    }

    TileKey Room::GetTileKey(const RoomTileKey& tileKey) const
    {
        // Turns dictionary indices into counted handles, giving a key that can be used without the
        // room. The base height and the corner have no part in it and remain in the room's own
        // record.
        TileKey result;
        result.width = tileKey.width;
        result.height = tileKey.height;
        for (std::size_t i = 0; i < 4; ++i)
        {
            result.edgeTypes[i] = NamedEdgeType(tileKey.edgeTypes[i]);
            result.groundTypes[i] = NamedGroundType(tileKey.groundTypes[i]);
        }
        result.cornerBytes = tileKey.cornerBytes;
        result.firstEdgeOffsets = tileKey.firstEdgeOffsets;
        result.secondEdgeOffsets = tileKey.secondEdgeOffsets;
        return result;
    }

    // Each read moves the same cursor, so no read can be moved or skipped without shifting
    // everything after it. A failure throws out of the constructor, and no half-read room is left
    // behind.
    Room::Room(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        const std::wstring& file = Path();
        // The whole text decoded once and read with a cursor: rooms are many and long.
        File::MappedFileBuffer source;
        // The mapping must stay open while its bytes are in use, hence a local that lives as long
        // as the constructor.
        source.Open(file, File::CurrentPack);
        const std::span<const std::uint8_t> bytes = source.TextBytes();
        BufferedTextReader in(bytes, file);
        Utility::TextCursor& cursor = in.cursor;
        std::wstring_view start;
        cursor.ReadToken(start);
        if (start != L"version")
            in.Fail(L"Bad start of file");
        std::uint32_t version = 0;
        const bool versionRead = cursor.ReadUnsigned(version);
        if (!versionRead || version < 11 || version > 22)
            throw ::Resource::Exception(file) << L"Invalid version number. Expected: [11-22]  Actual: " << version;

        const std::uint32_t dictionarySize = in.Unsigned(L"No dictionary size found");
        // Each name takes text, so the text bounds the count worth reserving. The names are kept
        // one after another in one string; the views point into the file's text until then.
        names_.reserve(std::min<std::size_t>(dictionarySize, in.text.size() / 2) + 1);
        // Slot 0, the empty name, is added first, so that the file's first name gets index 1.
        names_.emplace_back();
        std::size_t namesLength = 0;
        // The first pass only notes views into the file's text and sums their lengths; the copying
        // waits until the total is known.
        for (std::uint32_t i = 0; i < dictionarySize; ++i)
            namesLength += (names_.emplace_back().name = in.Quoted(L"Cannot read in dictionary")).size();
        namesText_.reserve(namesLength);
        for (DictionaryName& entry : names_)
        {
            // The string was reserved at its final length, so appending doesn't move it and the
            // views already made stay valid. For "ab" and "cde" the views start at 0 and 2.
            const std::size_t at = namesText_.size();
            namesText_.append(entry.name);
            entry.name = std::wstring_view(namesText_).substr(at, entry.name.size());
        }

        referenceRoomSizeX = in.Unsigned(L"No reference room size X found");
        referenceRoomSizeY = in.Unsigned(L"No reference room size Y found");
        unitRoomOverlap = version >= 22 ? in.Unsigned(L"No unit room overlap found") : 1;
        roomSizeX = in.Unsigned(L"No room size X found");
        roomSizeY = in.Unsigned(L"No room size Y found");
        roomType.assign(in.Quoted(L"Cannot read in room type"));
        if (IsSpecialRoomType(roomType))
        {
            isSpecial = true;
            // "special" has seven letters: "special3" gives the number 3, and plain "special"
            // gives none.
            if (roomType.size() > 7)
            {
                // Text after "special" that is no number leaves the room without one.
                Utility::TextCursor number(std::wstring_view(roomType).substr(7));
                std::uint32_t value = 0;
                if (number.ReadUnsigned(value))
                    specialNumber = value;
            }
            // The type is emptied once the flag holds the information, so the test for a plain
            // room further down sees a special room as one without a type.
            roomType.clear();
        }
        isUnique = in.Flag(L"Cannot read in uniqueness");
        if (version >= 16)
            randomMonsters = in.Flag(L"Cannot read in random monster flag");

        // The keys of "k" records gather in a list kept for the next room, and the room keeps a
        // copy of its own at their final count: made once, not grown record by record.
        std::vector<RoomTileKey> keys = TakeKeyList();
        RoomTile outline;
        ReadTile(in, version, outline, keys);
        // The outline is a single tile record whose key describes the whole room. If it was a "k"
        // record it is the only key so far, hence front(); otherwise a default key goes on to the
        // size check.
        key = GetTileKey(outline.key == 0 ? RoomTileKey() : keys.front());
        // The outline's key isn't one of the grid's, so the list is emptied and the first "k" tile
        // of the grid gets number 1 again.
        keys.clear();
        // ReadKeyTile lets a size of 0 through, but the grid code needs at least 1: it divides by
        // the width and subtracts 1 from both. With the upper bound, width times height is at most
        // 16777216 and fits in 32 bits.
        if (key.width < 1 || key.height < 1 || static_cast<std::uint32_t>(key.width) > MaxRoomTiles ||
            static_cast<std::uint32_t>(key.height) > MaxRoomTiles)
            throw ::Resource::Exception(file) << L"Bad room size " << key.width << L" x " << key.height << L" in tiles";

        exits.sizeX = roomSizeX;
        exits.sizeY = roomSizeY;
        // One exit per unit of the room's border: 3 x 2 gives 10. The sum is formed in 64 bits
        // because both sizes come unchecked from the file.
        const std::uint64_t exitCount = 2ull * (static_cast<std::uint64_t>(roomSizeX) + roomSizeY);
        // Each exit takes text, so a count beyond the text is refused by the reads, not reserved.
        exits.exits.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(exitCount, in.text.size())));
        for (std::uint64_t i = 0; i < exitCount; ++i)
        {
            RoomExit& exit = exits.exits.emplace_back();
            if (version == 11)
            {
                // Version 11 stores a width instead of an edge type; any width but 0 stands for
                // the default room edge.
                if (in.Unsigned(L"Cannot read max width of exit data") != 0)
                    exit.edgeType = LookUpEdgeType(DefaultRoomEdgeTypePath);
                exit.height = in.Signed(L"Cannot read height of exit data");
            }
            else
            {
                const std::uint32_t door = in.Unsigned(L"Cannot read door type index of exit data");
                EdgeTypeHandle edge = NamedEdgeType(ReadEdgeType(in, door));
                exit.height = in.Signed(L"Cannot read height of exit data");
                bool chirality = false;
                // The flag is written only for edges with distinct sides, so the type has to be
                // resolved before the reader knows whether one follows. Reading it for another
                // edge would take the next exit's number.
                if (version >= 21 && edge && edge->HasDistinctSides())
                    chirality = in.Flag(L"Cannot read chirality of exit data");
                exit.SetEdgeType(std::move(edge), chirality);
            }
        }

        // Slots are numbered from 1, the array from 0.
        auto slot = [this](std::size_t n) -> std::vector<SpawnLocation>& { return spawnLists[n - 1]; };
        ReadSpawnList(in, slot(1));
        if (version >= 20)
        {
            ReadSpawnList(in, slot(2));
            ReadSpawnList(in, slot(10));
        }
        else
            ReadChestList(in, slot(2), slot(10));
        // The file stores slot 5 before slot 4, so this order can't be sorted.
        for (const std::size_t n : {3, 5, 4, 6, 7, 8, 9})
            ReadSpawnList(in, slot(n));

        const auto w = static_cast<std::uint32_t>(key.width);
        const auto h = static_cast<std::uint32_t>(key.height);
        // A failed read throws, and the room is not made. Every tile takes text, so the text
        // bounds the tiles made up front.
        const std::size_t cells = static_cast<std::size_t>(w) * h;
        tiles.resize(std::min<std::size_t>(cells, in.text.size()));
        // Tiles come row by row: the one in column x of row y gets index w * y + x, which
        // IsOpenTileAt relies on. Any tile past those made up front is appended.
        for (std::size_t i = 0; i < cells; ++i)
            ReadTile(in, version, i < tiles.size() ? tiles[i] : tiles.emplace_back(), keys);
        // Assigning from the range copies the keys and leaves the working list, with its capacity,
        // for the next room.
        tileKeys.assign(keys.begin(), keys.end());
        GiveBackKeyList(std::move(keys));

        const std::uint32_t doodadCount = in.Unsigned(L"No doodads found in file");
        // Looked up once for all the room's doodads.
        ::Resource::Handle<DoodadSizeList> sizeList;
        if (doodadCount > 0)
        {
            RoomLookupMemo* memo = RoomLookupMemo::Active();
            sizeList = memo ? memo->DoodadSizes() : GetDoodadSizeList();
        }
        // Each record takes text, so the text bounds a count worth reserving.
        doodads.reserve(std::min<std::size_t>(doodadCount, in.text.size() / 16));
        Game::GameObjectTypeHandle lastObjectType;
        std::wstring_view lastObjectTypePath;
        for (std::uint32_t i = 0; i < doodadCount; ++i)
        {
            const std::int32_t x = in.Signed(L"Could not read doodad x pos");
            const std::int32_t y = in.Signed(L"Could not read doodad y pos");
            const float angle = in.Float(L"Could not read doodad angle");
            // Files of version 17 on give the turn; older ones only the angle.
            std::array<float, 4> quaternion;
            if (version >= 17)
            {
                quaternion[0] = in.Float(L"Could not read doodad quaterion.x");
                quaternion[1] = in.Float(L"Could not read doodad quaterion.y");
                quaternion[2] = in.Float(L"Could not read doodad quaterion.z");
                quaternion[3] = in.Float(L"Could not read doodad quaterion.w");
            }
            else
                quaternion = VerticalTurnQuaternion(angle);
            const bool flip = in.Flag(L"Could not read doodad flip");
            const bool fixed = in.Flag(L"Could not read if doodad has fixed height");
            // The height is in the file only when the flag before it is set.
            const float fixedHeight = fixed ? in.Float(L"Could not read doodad fixed height") : 0.0f;
            const float scale = version >= 14 ? in.Float(L"Could not read doodad scale") : 1.0f;
            std::wstring fileName(in.Quoted(L"Could not read doodad filename"));
            Game::GameObjectTypeHandle objectType;
            if (version >= 13)
            {
                // Rooms name the same few object types again and again.
                const std::wstring_view typePath = in.Quoted(L"Could not read doodad object type");
                // The remembered path is a view into the file's text, which outlives the loop, so
                // comparing costs no copy. If the last lookup gave no type, the same path is tried
                // again.
                if (!lastObjectType || typePath != lastObjectTypePath)
                {
                    lastObjectType = LookUpObjectType(typePath);
                    lastObjectTypePath = typePath;
                }
                objectType = lastObjectType;
            }
            else
            {
                // Before version 13 the type is a number that GetObjectTypeByKind turns into a
                // path.
                const std::uint32_t kind = in.Unsigned(L"Could not read doodad type (.ot enum)");
                const std::wstring_view typePath = GetObjectTypeByKind(kind);
                if (typePath.empty())
                    throw ::Resource::Exception(file) << L"Unknown doodad type (.ot enum) " << kind;
                objectType = LookUpObjectType(typePath);
            }
            DoodadPlacement& placement = doodads.emplace_back(flip, x, y, angle, quaternion, scale, std::move(fileName), std::move(objectType), sizeList);
            placement.hasFixedHeight = fixed;
            placement.fixedHeight = fixedHeight;
        }

        const std::uint32_t decalCount = in.Unsigned(L"No decals found in file");
        decals.reserve(std::min<std::size_t>(decalCount, in.text.size() / 16));
        for (std::uint32_t i = 0; i < decalCount; ++i)
        {
            RoomDecal decal;
            decal.x = in.Float(L"Could not read decal x pos");
            decal.y = in.Float(L"Could not read decal y pos");
            decal.angle = in.Float(L"Could not read decal angle");
            if (version >= 18)
                decal.flipped = in.Flag(L"Could not read decal flipped");
            decal.size = in.Float(L"Could not read decal size");
            decal.atlasFileName.assign(in.Quoted(L"Could not read decal atlas filename"));
            decal.group.assign(in.Quoted(L"Could not read decal group"));
            decals.push_back(std::move(decal));
        }

        // The version is tested first, because older files have no flag here and reading one would
        // take the first inner corner's number.
        if (version >= 15 && in.Flag(L"Could not read special tiles flag"))
            for (std::uint32_t i = 0; i < w * h; ++i)
            {
                SpecialTile special;
                // Each cell gets an entry, in row order: with a width of 4, entry 6 is at (2, 1).
                special.x = static_cast<std::int32_t>(i % w);
                special.y = static_cast<std::int32_t>(i / w);
                std::wstring_view name;
                if (!cursor.ReadQuotedString(name))
                    in.Fail(L"Could not read special tile " + std::to_wstring(i));
                special.name.assign(name);
                specialTiles.push_back(std::move(special));
            }

        // Inner corners run to the end of the file; values past the last inner corner have no place
        // and are ignored.
        std::size_t position = 0;
        for (std::uint32_t index = 0; cursor.ReadUnsigned(index);)
        {
            // The list gets its size at the first value, so a file that ends before it leaves the
            // list empty. Corners on the border aren't stored: a 3 x 4 room has 2 x 3 = 6 inner
            // ones.
            if (position == 0 && innerCornerGroundTypes.empty())
                innerCornerGroundTypes.resize(static_cast<std::size_t>(w - 1) * (h - 1));
            if (position < innerCornerGroundTypes.size())
                innerCornerGroundTypes[position] = ReadGroundType(in, index);
            ++position;
        }

        singleNameDictionary = names_.size() - 1 < 2;  // slot 0 is no name
        // Handles are compared, so four corners without a ground type count as equal too.
        const bool sameCorners = key.groundTypes[0] == key.groundTypes[1] && key.groundTypes[0] == key.groundTypes[2] &&
                                 key.groundTypes[0] == key.groundTypes[3];
        const bool anyExit = std::any_of(exits.exits.begin(), exits.exits.end(), [](const RoomExit& e) { return static_cast<bool>(e.edgeType); });
        isPlain = roomType.empty() && sameCorners && !anyExit;
        // Comes last, since it reads both the outline's sides and the exits.
        ComputeEdgeType();
    }

    void Room::ComputeEdgeType()
    {
        // The outline takes precedence: its first side with an edge decides, and the exits aren't
        // looked at.
        for (const EdgeTypeHandle& side : key.edgeTypes)
            if (side)
            {
                edgeType = side;
                return;
            }
        bool usesDefault = false;
        for (const RoomExit& exit : exits.exits)
        {
            if (!exit.edgeType)
                continue;
            // The first exit that isn't a door gives the room its type, even when doors come
            // before it. Doors alone lead to the default edge, and a room without any edge keeps
            // the type unset.
            if (!IsDoorEdgeType(exit.edgeType.Get()))
            {
                edgeType = exit.edgeType;
                return;
            }
            usesDefault = true;
        }
        if (usesDefault)
            edgeType = LookUpEdgeType(DefaultRoomEdgeTypePath);
    }

    GroundTypeHandle Room::GetInnerCornerGroundType(std::int32_t x, std::int32_t y) const
    {
        const std::int32_t w = key.width;
        const std::int32_t h = key.height;
        // Valid positions run from 1 to the size minus 1, as border corners have no entry. In a
        // room 4 wide, (2, 2) is entry 3 * 1 + 1 = 4.
        if (innerCornerGroundTypes.empty() || x <= 0 || x >= w || y <= 0 || y >= h)
            return {};
        return NamedGroundType(innerCornerGroundTypes[static_cast<std::size_t>((w - 1) * (y - 1) + (x - 1))]);
    }

    bool Room::IsOpenTileAt(std::int32_t orientation, std::int32_t x, std::int32_t y) const
    {
        const std::int32_t w = key.width;
        const std::int32_t h = key.height;
        const bool odd = (orientation & 1) != 0;
        // Coordinates are those of the turned room, where an odd orientation exchanges width and
        // height. These are the same position counted from the opposite sides: a 4 x 2 room turned
        // to 2 x 4 maps (1, 3) to (0, 0).
        const std::int32_t x0 = (odd ? h : w) - x - 1;
        const std::int32_t y0 = (odd ? w : h) - y - 1;
        // The inverse orientation leads from the turned room back to the stored grid. The mask
        // keeps the index between 0 and 7.
        const OrientationRow& row = Orientations[static_cast<std::size_t>(InverseOrientation[static_cast<std::size_t>(orientation & 7)])];
        std::int32_t gx = 0;
        std::int32_t gy = 0;
        if (row.swap == 0)
        {
            gx = row.keepX ? x : x0;
            gy = row.keepY ? y : y0;
        }
        else
        {
            // With swapped axes the stored column comes from y and the row from x. For (1, 3) in
            // the 2 x 4 example, the column is 3 or 0 and the row 1 or 0, depending on the row's
            // keep flags.
            gx = row.keepX ? y : y0;
            gy = row.keepY ? x : x0;
        }
        // A cell outside the turned room is no open tile.
        if (gx < 0 || gx >= w || gy < 0 || gy >= h)
            return false;
        const RoomTile& tile = tiles[static_cast<std::size_t>(w * gy + gx)];
        // This flag decides at once, whatever the tile's key or feature says.
        if (tile.flagO)
            return true;
        const RoomTileKey& outside = KeyOf(tile);
        // Without that flag, an open tile is a 1 x 1 tile with no feature, no flagN, no edge on
        // its sides and one usable ground type at all four corners.
        if (!Name(tile.feature).empty() || tile.flagN || outside.width != 1 || outside.height != 1)
            return false;
        if (std::any_of(outside.edgeTypes.begin(), outside.edgeTypes.end(), [](std::uint32_t e) { return e != 0; }))
            return false;
        const GroundTypeHandle& g = NamedGroundType(outside.groundTypes[0]);
        if (IsEmptyOrFlagged(g))
            return false;
        return g == NamedGroundType(outside.groundTypes[1]) && g == NamedGroundType(outside.groundTypes[2]) &&
               g == NamedGroundType(outside.groundTypes[3]);
    }

    std::array<const EdgeType*, 4> Room::GetSideEdgeTypes(const EdgeTypeHandle& edge) const
    {
        // One set side is enough for the outline to answer alone; the edge passed in then plays no
        // part, and sides without an edge come back null.
        if (std::any_of(key.edgeTypes.begin(), key.edgeTypes.end(), [](const EdgeTypeHandle& e) { return static_cast<bool>(e); }))
            return {key.edgeTypes[0].Get(), key.edgeTypes[1].Get(), key.edgeTypes[2].Get(), key.edgeTypes[3].Get()};
        std::array<const EdgeType*, 4> sides{};
        const std::uint32_t x = exits.sizeX;
        const std::uint32_t y = exits.sizeY;
        // Exits run around the border side by side, with lengths x, y, x, y. For 3 x 2 the sides
        // start at 0, 3, 5 and 8, and the last ends at 10.
        const std::uint32_t starts[5] = {0, x, x + y, 2 * x + y, 2 * x + 2 * y};
        for (std::size_t s = 0; s < 4; ++s)
            for (std::uint32_t i = starts[s]; i < starts[s + 1] && i < exits.exits.size(); ++i)
                if (exits.exits[i].edgeType && exits.exits[i].edgeType == edge)
                {
                    // A side needs just one exit with this edge. An unset edge matches no exit and
                    // yields four nulls. The pointers are not counted, so the caller must keep the
                    // edge type alive.
                    sides[s] = edge.Get();
                    break;
                }
        return sides;
    }

    RoomHandle GetRoomFile(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<Room>(path, manager);
    }
}

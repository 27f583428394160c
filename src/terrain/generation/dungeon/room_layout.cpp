/*
 * Keeps a dungeon's unit grid together with the records of the rooms on it, filled room by room or
 * from a text file. A cell holds 0 when empty, 1 when void, and otherwise the room's index in
 * rooms plus 2, so the grid and the list must stay in step. Placement writes the number into the
 * cells and then fills the record. The neighbour walks go the other way, from a record's rectangle
 * to the numbers around it. Swapping a room in compares the exits stored in the records and leaves
 * the grid alone.
 */
#include "terrain/generation/dungeon/room_layout.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "utility/geometry.h"
#include "utility/random.h"
#include "utility/stream_readers.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "terrain/generation/room_set.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/text_reader.h"

namespace Terrain::Generation
{
    // Starts with no cell belonging to a room. The width is widened to size_t before the
    // multiplication so the cell count is not computed in 32 bits where size_t is larger.
    RoomLayout::RoomLayout(std::wstring layoutName, std::uint32_t layoutWidth, std::uint32_t layoutHeight, std::int32_t layoutUnitSize,
                           std::int32_t layoutOverlap)
        : name(std::move(layoutName)),
          width(layoutWidth),
          height(layoutHeight),
          unitSize(layoutUnitSize),
          overlap(layoutOverlap),
          cells(static_cast<std::size_t>(layoutWidth) * layoutHeight, 0)
    {
    }

    // The number in the corner cell decides the path: 0 or 1 creates a new record and stamps its
    // rectangle, while 2 or more reuses the record already there, which must not have a room yet.
    // This is how a block reserved earlier gets its room.
    void RoomLayout::PlaceRoom(const RoomTemplate& roomTemplate, Utility::Point cell, std::int32_t heightLevel, std::vector<std::wstring> spawnIds,
                               ::Resource::Handle<::Resource::Resource> placementResource, bool accessible, bool placementFlag)
    {
        // A template room larger than the layout is clamped to a negative position, as is one
        // placed for a node beyond the layout: no room may start outside it.
        if (!Contains(cell.x, cell.y))
            throw CriticalTerrainGenerationError() << L"Room placed outside the layout at " << cell << L" in " << name;
        std::int32_t n = Cell(cell.x, cell.y);
        if (n < 2)
        {
            // The number is taken before the record is added, so it matches the new last index:
            // with three rooms present the new one is number 5, stored at index 3.
            n = static_cast<std::int32_t>(rooms.size()) + 2;
            rooms.emplace_back();
            // Callers test the rectangle first; units outside the layout are not written.
            for (std::int32_t j = 0; j < roomTemplate.height; ++j)
                for (std::int32_t i = 0; i < roomTemplate.width; ++i)
                    if (Contains(cell.x + i, cell.y + j))
                        Cell(cell.x + i, cell.y + j) = n;
        }
        // The reference is taken only after emplace_back, which may move the records to new
        // storage.
        RoomInstance& instance = rooms[static_cast<std::size_t>(n - 2)];
        // Assign makes the same test, but here it runs before the position and size of the
        // occupied record are overwritten.
        if (instance.room)
            throw CriticalTerrainGenerationError() << L"Overlapping dungeon rooms!?";
        instance.x = cell.x;
        instance.y = cell.y;
        instance.width = roomTemplate.width;
        instance.height = roomTemplate.height;
        Assign(instance, roomTemplate, heightLevel, std::move(spawnIds), std::move(placementResource), accessible, placementFlag);
    }

    // Fills everything in a record except its position and size, which the caller sets. A template
    // without a room is accepted and leaves the record open for a later call; a record that has a
    // room is refused.
    void RoomLayout::Assign(RoomInstance& instance, const RoomTemplate& roomTemplate, std::int32_t heightLevel, std::vector<std::wstring> spawnIds,
                            ::Resource::Handle<::Resource::Resource> placementResource, bool accessible, bool placementFlag) const
    {
        if (instance.room)
            throw CriticalTerrainGenerationError() << L"Overlapping dungeon rooms!?";
        instance.room = roomTemplate.room;
        instance.orientation = roomTemplate.orientation;
        // One default exit per perimeter unit, so a 3 x 2 block gets 10. The lower bound of 0
        // keeps a negative sum from turning into a huge size_t. When the template has a room,
        // these are replaced below by the room's own exits.
        instance.exits.assign(2 * static_cast<std::size_t>(std::max(0, roomTemplate.width + roomTemplate.height)), RoomExit{});
        instance.heightLevel = heightLevel;
        instance.spawnIds = std::move(spawnIds);
        instance.placementResource = std::move(placementResource);
        instance.accessible = accessible;
        instance.placementFlag = placementFlag;
        if (!instance.room)
            return;
        const Room& room = *instance.room;
        // Both reference sizes must equal the layout's unit size, since positions and sizes here
        // are counted in those units.
        if (room.referenceRoomSizeX != static_cast<std::uint32_t>(unitSize) || room.referenceRoomSizeY != static_cast<std::uint32_t>(unitSize))
            throw CriticalTerrainGenerationError() << L"Cannot place room '" << room.Path() << L"': it has the wrong unit size";
        // Exits are stored already turned to the orientation, so later comparisons can use them by
        // index without turning them again.
        instance.exits = RotateExits(room.exits, instance.orientation).exits;
    }

    // Reserves a block with the size and exits of a template room but without the room itself, so
    // a later placement at the same corner can still put a room there.
    void RoomLayout::PlaceTemplateRoom(Utility::Point cell, const RoomTemplate& roomTemplate, ::Resource::Handle<::Resource::Resource> placementResource,
                                       std::int32_t heightLevel, bool accessible, bool placementFlag)
    {
        RoomTemplate reserved = roomTemplate;
        // An empty room makes Assign stop early: it skips the unit size check and leaves the
        // record's room unset, which keeps the block open.
        reserved.room = {};
        PlaceRoom(reserved, cell, heightLevel, {}, std::move(placementResource), accessible, placementFlag);
        // The number is read back from the grid because PlaceRoom does not return it. It is still
        // below 2 when the template has no width or height, as no cell was stamped then.
        const std::int32_t n = Cell(cell.x, cell.y);
        if (n < 2)
            throw CriticalTerrainGenerationError() << L"Trying to place template room over void or something";
        RoomInstance& instance = rooms[static_cast<std::size_t>(n - 2)];
        if (!roomTemplate.room)
            return;
        // The record gets the turned size and exits here because PlaceRoom only saw the template
        // without its room, and so left default exits.
        const RoomExits turned = RotateExits(roomTemplate.room->exits, roomTemplate.orientation);
        instance.width = static_cast<std::int32_t>(turned.sizeX);
        instance.height = static_cast<std::int32_t>(turned.sizeY);
        instance.exits = turned.exits;
    }

    // Units outside the layout count as occupied, so a rectangle that crosses the border fails. A
    // width or height of 0 or less tests nothing and gives true.
    bool RoomLayout::IsAreaEmpty(Utility::Point cell, std::int32_t w, std::int32_t h) const
    {
        for (std::int32_t j = 0; j < h; ++j)
            for (std::int32_t i = 0; i < w; ++i)
                if (!Contains(cell.x + i, cell.y + j) || Cell(cell.x + i, cell.y + j) != 0)
                    return false;
        return true;
    }

    // Like IsAreaEmpty, but void cells are accepted too, so only room numbers and the border block
    // the rectangle.
    bool RoomLayout::IsAreaEmptyOrVoid(Utility::Point cell, std::int32_t w, std::int32_t h) const
    {
        for (std::int32_t j = 0; j < h; ++j)
            for (std::int32_t i = 0; i < w; ++i)
                if (!Contains(cell.x + i, cell.y + j) || Cell(cell.x + i, cell.y + j) > 1)
                    return false;
        return true;
    }

    // Only an empty cell turns void; room numbers are kept, and positions outside the layout are
    // ignored.
    void RoomLayout::SetVoid(Utility::Point cell)
    {
        if (Contains(cell.x, cell.y) && Cell(cell.x, cell.y) == 0)
            Cell(cell.x, cell.y) = 1;
    }

    // Undoes every SetVoid at once. Room numbers start at 2 and are not touched.
    void RoomLayout::ClearVoid()
    {
        for (std::int32_t& cell : cells)
            if (cell == 1)
                cell = 0;
    }

    // Extra rooms live in their own list and get no number or cells, so the area tests, the
    // neighbour walks and SwapInRoom do not see them.
    void RoomLayout::AddExtraRoom(const RoomHandle& room, Utility::Point viewCell, std::int32_t heightLevel, std::int32_t orientation, bool accessible)
    {
        RoomInstance instance;
        instance.room = room;
        instance.x = viewCell.x;
        instance.y = viewCell.y;
        instance.heightLevel = heightLevel;
        instance.orientation = orientation;
        instance.accessible = accessible;
        extraRooms.push_back(std::move(instance));
    }

    // Walks the units along the four sides in the order top, bottom, left, right, without the
    // diagonals. A neighbouring room is reported once per side, at the first shared unit, while
    // empty and void units are reported one by one. The number must be a room number, 2 or more.
    void RoomLayout::ForEachSideNeighbour(std::int32_t number, const std::function<void(std::int32_t, std::int32_t)>& callback) const
    {
        const RoomInstance& room = rooms[static_cast<std::size_t>(number - 2)];
        auto walkRow = [&](std::int32_t row) {
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(room.width);)
            {
                const std::int32_t x = room.x + static_cast<std::int32_t>(i);
                callback(x, row);
                const std::int32_t m = Contains(x, row) ? Cell(x, row) : 0;
                if (m >= 2)
                {
                    // Jumps to the first unit past the neighbour. For a room at x 4 and a
                    // neighbour at x 2 with width 4, the offset becomes 2 + 4 - 4 = 2, so the walk
                    // goes on at x 6.
                    const RoomInstance& other = rooms[static_cast<std::size_t>(m - 2)];
                    // Always forward, even for a neighbour whose record disagrees with the cells.
                    i = std::max(i + 1, static_cast<std::uint32_t>(other.x + other.width - room.x));
                }
                else
                    ++i;
            }
        };
        auto walkColumn = [&](std::int32_t column) {
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(room.height);)
            {
                const std::int32_t y = room.y + static_cast<std::int32_t>(i);
                callback(column, y);
                const std::int32_t m = Contains(column, y) ? Cell(column, y) : 0;
                if (m >= 2)
                {
                    const RoomInstance& other = rooms[static_cast<std::size_t>(m - 2)];
                    i = std::max(i + 1, static_cast<std::uint32_t>(other.y + other.height - room.y));
                }
                else
                    ++i;
            }
        };
        // A side lying on the layout's border has nothing beyond it and is skipped.
        if (room.y > 0)
            walkRow(room.y - 1);
        if (static_cast<std::uint32_t>(room.y + room.height) < height)
            walkRow(room.y + room.height);
        if (room.x > 0)
            walkColumn(room.x - 1);
        if (static_cast<std::uint32_t>(room.x + room.width) < width)
            walkColumn(room.x + room.width);
    }
}

namespace Terrain::Generation
{
    // Reports the side neighbours first, then those diagonal units that the side walk did not
    // already cover.
    void RoomLayout::ForEachNeighbour(std::int32_t number, const std::function<void(std::int32_t, std::int32_t)>& callback) const
    {
        ForEachSideNeighbour(number, callback);
        const RoomInstance& room = rooms[static_cast<std::size_t>(number - 2)];
        const std::int32_t left = room.x - 1;
        const std::int32_t top = room.y - 1;
        const std::int32_t right = room.x + room.width;
        const std::int32_t bottom = room.y + room.height;
        // Each diagonal with its two units beside it: the one in its row and the one in its column.
        const struct
        {
            Utility::Point corner, alongRow, alongColumn;
        } diagonals[4] = {
            {{left, top}, {room.x, top}, {left, room.y}},
            {{right, top}, {right - 1, top}, {right, room.y}},
            {{right, bottom}, {right - 1, bottom}, {right, bottom - 1}},
            {{left, bottom}, {room.x, bottom}, {left, bottom - 1}},
        };
        for (const auto& d : diagonals)
        {
            if (!Contains(d.corner.x, d.corner.y))
                continue;
            const std::int32_t value = Cell(d.corner.x, d.corner.y);
            // The units beside lie inside whenever the diagonal does, unless a room record reaches
            // past the layout; such a diagonal is not reported.
            const std::int32_t row = Contains(d.alongRow.x, d.alongRow.y) ? Cell(d.alongRow.x, d.alongRow.y) : value;
            const std::int32_t column = Contains(d.alongColumn.x, d.alongColumn.y) ? Cell(d.alongColumn.x, d.alongColumn.y) : value;
            // A corner that shares its value with a unit beside it belongs to something the sides
            // already reported. With corner 7, row 5 and column 0 it is reported; with corner 5
            // and row 5 it is not.
            if (value != row && value != column)
                callback(d.corner.x, d.corner.y);
        }
    }

    namespace
    {
        bool IsDoor(const RoomExit& exit) { return IsDoorEdgeType(exit.edgeType.Get()); }

        // Door places of the signature accept a closed exit or the same door; every other place
        // must agree exactly; and when the signature has doors, one of them must be open here.
        bool SignatureMatches(const std::vector<RoomExit>& instanceExits, const std::vector<RoomExit>& signature)
        {
            if (instanceExits.size() != signature.size())
                return false;
            bool hasDoor = false;
            bool doorMet = false;
            for (std::size_t i = 0; i < signature.size(); ++i)
            {
                const RoomExit& e = instanceExits[i];
                const RoomExit& s = signature[i];
                if (IsDoor(s))
                {
                    hasDoor = true;
                    if (e.edgeType && !(e == s))
                        return false;
                    // An exit counts as open when it has an edge type; one that is closed passes
                    // the test above but does not count as a met door.
                    doorMet = doorMet || e.edgeType;
                }
                else if (!(e == s))
                    return false;
            }
            // A signature without doors passes on the exact matches alone.
            return !hasDoor || doorMet;
        }
    }

    // Puts the given room in place of a randomly chosen placed room whose exits it can serve in
    // some orientation. Returns false, changing nothing, when the handle is empty or no placed
    // room fits.
    bool RoomLayout::SwapInRoom(const RoomHandle& room)
    {
        if (!room)
            return false;
        // The exits are turned once for the eight orientations, since the loop below compares them
        // with many records.
        std::array<RoomExits, 8> signatures;
        signatures[0] = room->exits;
        for (std::int32_t r = 1; r < 8; ++r)
            signatures[static_cast<std::size_t>(r)] = RotateExits(room->exits, r);
        const auto sizeX = static_cast<std::int32_t>(room->exits.sizeX);
        const auto sizeY = static_cast<std::int32_t>(room->exits.sizeY);

        struct Candidate
        {
            std::size_t instance;
            std::int32_t rotation;
        };
        std::vector<Candidate> candidates;
        for (std::size_t n = 0; n < rooms.size(); ++n)
        {
            const RoomInstance& instance = rooms[n];
            // Blocks still waiting for a room are passed over as well as inaccessible ones.
            if (!instance.accessible || !instance.room)
                continue;
            const Room& placed = *instance.room;
            if (placed.isSpecial || !placed.roomType.empty())
                continue;
            // A plain room may only replace a plain one with the same first ground type; a room
            // that is not plain has no such limit.
            if (room->isPlain && (!placed.isPlain || placed.key.groundTypes[0] != room->key.groundTypes[0]))
                continue;
            // Stops at the first orientation that matches, so a placed room enters the list at
            // most once and has the same chance as the others however many orientations fit.
            auto tryRotations = [&](std::initializer_list<std::int32_t> rotations) {
                for (const std::int32_t r : rotations)
                    if (SignatureMatches(instance.exits, signatures[static_cast<std::size_t>(r)].exits))
                    {
                        candidates.push_back({n, r});
                        return true;
                    }
                return false;
            };
            // Even orientations keep the room's width and height, odd ones exchange them. A 3 x 2
            // room can fill a 2 x 3 place only with an odd one, while a square room tries the odd
            // ones when no even one matches.
            bool found = false;
            if (sizeX == instance.width && sizeY == instance.height)
                found = tryRotations({0, 2, 4, 6});
            if (!found && sizeY == instance.width && sizeX == instance.height)
                tryRotations({1, 3, 5, 7});
        }
        // Returning here also keeps RandomBelow from being asked for a number below 0.
        if (candidates.empty())
            return false;
        const Candidate& chosen = candidates[Utility::RandomBelow(static_cast<std::uint32_t>(candidates.size()))];
        RoomInstance& instance = rooms[chosen.instance];
        // Only the room and its orientation change. Position, size, height level, spawn ids and
        // the stored exits stay, so the cells and the connections to neighbours remain valid.
        instance.room = room;
        instance.orientation = chosen.rotation;
        return true;
    }
}

namespace Terrain::Generation::Dungeon
{
    // Reads a version 1 layout: a room count, then for each room a quoted file name, position,
    // height level, orientation, monster level and a list of enabled doors. The grid can only be
    // built after the last room, because the layout's size grows from the rooms read. Malformed
    // input ends in an exception.
    RoomLayout ReadRoomLayoutFile(const std::wstring& path)
    {
        File::InputFileStream stream(path, File::CurrentPack);
        TextReader in(stream, path);
        if (!stream)
            in.Fail(L"Could not find file \"" + path + L"\".");
        if (!Utility::ReadAndCompareToken(stream, L"version"))
            in.Fail(L"Bad start of file");
        if (!Utility::ReadAndCompareToken(stream, L"1"))
            in.Fail(L"Invalid version number");
        const std::uint32_t count = in.Unsigned(L"Could not read number of rooms");

        RoomLayout layout;
        layout.name = path;
        layout.overlap = 1;
        for (std::uint32_t index = 0; index < count; ++index)
        {
            std::wstring fileName;
            stream >> std::ws;
            if (stream.get() != L'"')
                in.Fail(L"Could not read .arm filename");
            std::getline(stream, fileName, L'"');
            // Reaching the end of the file here means the closing quote is absent.
            if (stream.fail() || stream.eof())
                in.Fail(L"Could not read .arm filename");
            RoomInstance instance;
            instance.x = static_cast<std::int32_t>(in.Unsigned(L"Could not read room location"));
            instance.y = static_cast<std::int32_t>(in.Unsigned(L"Could not read room location"));
            instance.heightLevel = in.Signed(L"Could not read room location");
            // Units past this would not fit the grid's arithmetic.
            if (static_cast<std::uint32_t>(instance.x) > (1u << 20) || static_cast<std::uint32_t>(instance.y) > (1u << 20))
                throw ::Resource::Exception(path) << L"Room location " << Utility::Point{instance.x, instance.y} << L" is too large";
            std::wstring orientation;
            stream >> orientation;
            instance.orientation = static_cast<std::int32_t>(Utility::ParseOrientation(orientation));
            // The value is not kept, but it must be read so that the next number is the door
            // count.
            in.Unsigned(L"Could not read monster level.");
            const std::uint32_t doors = in.Unsigned(L"Could not read number of enabled doors");
            std::vector<std::uint32_t> doorIndices;
            for (std::uint32_t d = 0; d < doors; ++d)
                doorIndices.push_back(in.Unsigned(L"Could not read door index"));

            instance.room = GetRoomFile(fileName);
            const Room& room = *instance.room;
            // The first room sets the unit size for the whole layout.
            if (index == 0)
                layout.unitSize = static_cast<std::int32_t>(room.referenceRoomSizeX);
            // Odd orientations exchange width and height; 8 is even and needs no exchange either.
            const bool odd = instance.orientation != 8 && (instance.orientation & 1) != 0;
            instance.width = static_cast<std::int32_t>(odd ? room.roomSizeY : room.roomSizeX);
            instance.height = static_cast<std::int32_t>(odd ? room.roomSizeX : room.roomSizeY);
            // The sum is made in 64 bits so that large room sizes cannot wrap. Turning the room
            // does not change it: 3 x 2 and 2 x 3 both give 10, with door indices 0 to 9.
            const std::uint64_t perimeter = 2ull * (static_cast<std::uint64_t>(room.roomSizeX) + room.roomSizeY);
            instance.exits.assign(static_cast<std::size_t>(perimeter), RoomExit{});
            for (const std::uint32_t door : doorIndices)
            {
                if (door >= perimeter)
                    throw ::Resource::Exception(path) << L"Door index " << door << L" is not below the " << perimeter << L" exits of "
                                                      << fileName;
                // Listed doors get the default edge type and so count as open; exits not listed
                // keep an empty one.
                instance.exits[door].edgeType = GetEdgeType(DefaultRoomEdgeTypePath);
            }
            for (const SpawnLocation& spawn : room.spawnLists[7])
                if (spawn.id == L"default")
                {
                    instance.spawnIds = {L"default"};
                    break;
                }
            // The layout grows to the furthest right and bottom edge so far, so every room's
            // rectangle lies inside the final grid and the stamping below needs no bounds test.
            layout.width = std::max(layout.width, static_cast<std::uint32_t>(instance.x) + static_cast<std::uint32_t>(instance.width));
            layout.height = std::max(layout.height, static_cast<std::uint32_t>(instance.y) + static_cast<std::uint32_t>(instance.height));
            layout.rooms.push_back(std::move(instance));
        }
        // A damaged position must not size the grid beyond reason.
        if (static_cast<std::uint64_t>(layout.width) * layout.height > (1ull << 24))
            throw ::Resource::Exception(path) << L"Room layout of " << layout.width << L" x " << layout.height << L" units is too large";
        layout.cells.assign(static_cast<std::size_t>(layout.width) * layout.height, 0);
        for (std::size_t i = 0; i < layout.rooms.size(); ++i)
        {
            const RoomInstance& room = layout.rooms[i];
            // Where rectangles overlap, the shared cells end up with the number of the room read
            // later.
            for (std::int32_t j = 0; j < room.height; ++j)
                for (std::int32_t k = 0; k < room.width; ++k)
                    layout.Cell(room.x + k, room.y + j) = static_cast<std::int32_t>(i) + 2;
        }
        return layout;
    }

    Utility::Point FindNearestVoid(const RoomLayout&, Utility::Point cell, Utility::Point) { return cell; }
}

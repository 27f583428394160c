/*
 * Builds a room set from a version 2 text list and answers searches for rooms that fit given
 * sides, exits, an edge type and size, or a ground type. The constructor works in passes: it loads
 * each listed room, counts how often it will be filed so that the lists can be sized, turns its
 * exits into all eight orientations, then files it through ClassifyRoom. The filed records hold
 * bare room pointers and spans into one shared exit buffer, so they are valid only while the set
 * lives, and that buffer must not be resized once filing starts. The searches only read these
 * lists and compare edge types and ground types by pointer.
 */
#include "terrain/generation/room_set.h"

#include <algorithm>

#include "file/load_or_replacement.h"
#include "utility/log.h"
#include "utility/text_cursor.h"
#include "utility/string_conversion.h"
#include "utility/text.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "terrain/generation/text_reader.h"

namespace Terrain::Generation
{
    namespace
    {
        // Far beyond any room set; a larger special number is refused rather than sized.
        constexpr std::uint32_t MaxSpecialNumber = 4096;

        // Weights come from the file as unsigned numbers with no range check, so sums are made in
        // unsigned arithmetic, where overflow wraps instead of being undefined behaviour.
        std::int32_t AddWeight(std::int32_t a, std::int32_t b)
        {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
        }
    }

    namespace
    {
        // The two overloads let TurnExits serve both callers: RotateExits gets full exits with
        // their own handles, while the set's buffer gets FiledExit records.
        void Assign(RoomExit& to, const RoomExit& from)
        {
            to = from;
        }
        // Stores the edge type as a bare pointer and so keeps nothing alive; the room that owns
        // the source exit must outlive the record.
        void Assign(FiledExit& to, const RoomExit& from)
        {
            to.edgeType = from.edgeType.Get();
            to.height = from.height;
            to.chirality = from.chirality;
        }

        // The exits turned by the orientation into turned, which has room for every exit.
        template <typename Exit>
        void TurnExits(const RoomExits& exits, std::int32_t orientation, std::span<Exit> turned)
        {
            // The mask keeps the index within the eight orientations: 0 to 3 are pure turns, 4 to
            // 7 are mirrored as well.
            const auto r = static_cast<std::size_t>(orientation & 7);
            // With no exits there is nothing to place, and the remainders by n below would divide
            // by zero.
            const std::size_t n = exits.exits.size();
            if (n == 0)
                return;
            // The place where the room's first exit lands, before the remainder. With n = 10 and
            // start = 2, a pure turn sends exit 0 to place 2 and exit 8 to place 0; a mirrored one
            // sends exit 0 to place 1, exit 1 to place 0 and exit 2 to place 9. Adding n before
            // subtracting 1 keeps the unsigned value from wrapping below zero when start is 0.
            const std::uint64_t start = static_cast<std::uint64_t>(ExitStartWidthFactor[r]) * exits.sizeX + static_cast<std::uint64_t>(ExitStartHeightFactor[r]) * exits.sizeY;
            // Exit j goes to (start + j) mod n, or mirrored to (n + start - j - 1) mod n: one step on
            // or back per exit.
            if (r < 4)
                for (std::size_t j = 0, to = static_cast<std::size_t>(start % n); j < n; ++j, to = to + 1 == n ? 0 : to + 1)
                    Assign(turned[to], exits.exits[j]);
            else
                for (std::size_t j = 0, to = static_cast<std::size_t>((n + start - 1) % n); j < n; ++j, to = to == 0 ? n - 1 : to - 1)
                {
                    // Mirroring swaps the two sides of an edge, so the chirality is inverted, but
                    // only where the edge type's sides differ; elsewhere it stays as it was, so
                    // that equal exits still compare equal.
                    Exit& exit = turned[to];
                    Assign(exit, exits.exits[j]);
                    if (exit.edgeType && exit.edgeType->HasDistinctSides())
                        exit.chirality = !exit.chirality;
                }
        }
    }

    // Returns a turned copy with its own handles. Odd orientations exchange the sizes: a 2 by 3
    // room with 10 exits becomes 3 by 2, still with 10 exits.
    RoomExits RotateExits(const RoomExits& exits, std::int32_t orientation)
    {
        RoomExits turned;
        turned.sizeX = (orientation & 1) ? exits.sizeY : exits.sizeX;
        turned.sizeY = (orientation & 1) ? exits.sizeX : exits.sizeY;
        turned.exits.resize(exits.exits.size());
        TurnExits(exits, orientation, std::span<RoomExit>(turned.exits));
        return turned;
    }

    // Tests containment without regard to position. Each filed exit can satisfy one wanted exit,
    // so two equal wants need two equal exits. Taking the first match is enough, because exits
    // that match the same want are interchangeable. A want without an edge type is no wildcard
    // here: it needs an exit that also has none, with the same height and chirality.
    bool ContainsExits(std::span<const FiledExit> exits, const std::vector<RoomExit>& required)
    {
        std::vector<bool> used(exits.size(), false);
        for (const RoomExit& want : required)
        {
            bool found = false;
            for (std::size_t i = 0; i < exits.size() && !found; ++i)
                if (!used[i] && exits[i].edgeType == want.edgeType.Get() && exits[i].height == want.height && exits[i].chirality == want.chirality)
                    used[i] = found = true;
            if (!found)
                return false;
        }
        return true;
    }

    // Compares place by place, unlike ContainsExits, so both lists must run in the same order
    // around the room. A want without an edge type accepts whatever is there, even past the end of
    // exits, and exits beyond the required list are ignored.
    bool ExitsAgree(std::span<const FiledExit> exits, const std::vector<RoomExit>& required)
    {
        for (std::size_t i = 0; i < required.size(); ++i)
        {
            const RoomExit& want = required[i];
            if (!want.edgeType)
                continue;
            if (i >= exits.size())
                return false;
            const FiledExit& have = exits[i];
            if (have.edgeType != want.edgeType.Get() || have.height != want.height)
                return false;
            // Chirality counts only where the edge type's sides can be told apart; otherwise a
            // difference means nothing.
            if (want.edgeType->HasDistinctSides() && have.chirality != want.chirality)
                return false;
        }
        return true;
    }

    RoomSet::RoomSet(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        const std::wstring& file = Path();
        File::MappedFileBuffer source;
        source.Open(file, File::CurrentPack);
        // Decoded into a buffer kept for the next set: a set's text is large, and a fresh block
        // for it each time costs more than reading it.
        BufferedTextReader in(source.TextBytes(), file);
        Utility::TextCursor& cursor = in.cursor;
        std::wstring_view token;
        cursor.ReadToken(token);
        if (token != L"version")
            throw ::Resource::Exception(file) << L"Bad start of file";
        // Cleared so that the word "version" cannot linger and be compared as the number.
        token = {};
        cursor.ReadToken(token);
        if (token != L"2")
            throw ::Resource::Exception(file) << L"Invalid version number";
        // The set's rooms take the types they name from here, looked up once for the whole set.
        RoomLookupMemo lookups;
        defaultEdgeType = lookups.Edge(DefaultRoomEdgeTypePath);
        // Every room with doodads uses the size list; held here, it is made once for the set
        // rather than once per room when nothing else holds it.
        lookups.DoodadSizes();

        Working working;
        std::vector<std::wstring> badRooms;
        // Kept apart until the loop ends, because the number of numbered lists is not known before
        // the last line is read.
        std::vector<RoomHandle> unnumbered;
        struct Filing
        {
            RoomHandle room;
            std::int32_t weight = 1;
        };
        std::vector<Filing> filing;
        // Reports a bad room and lets reading go on, so that one load names all the bad rooms
        // rather than just the first. The set is still refused after the loop.
        auto bad = [&](std::wstring message) {
            LOG_WARN(message);
            badRooms.push_back(std::move(message));
        };
        // A line is either a quoted path, which gets weight 1, or a number, a blank and a quoted
        // path. For a line that starts with 5 and a space, blank is 1, the number is read from the
        // first character and the path from what follows the blank.
        for (std::wstring_view line; cursor.GetLine(line);)
        {
            if (line.empty() || line.front() == L'\r' || line.front() == L'\n')
                continue;
            std::int32_t weight = 1;
            std::wstring_view roomPath;
            if (line.front() == L'"')
            {
                Utility::TextCursor quoted(line);
                quoted.ReadQuotedString(roomPath);
            }
            else
            {
                const std::size_t blank = line.find_first_of(L" \t");
                Utility::TextCursor number(line.substr(0, blank));
                std::uint32_t value = 0;
                if (blank == std::wstring_view::npos || !number.ReadUnsigned(value))
                {
                    bad(L"Could not read room line \"" + Utility::TrimWhitespace(line) + L"\"");
                    continue;
                }
                weight = static_cast<std::int32_t>(value);
                Utility::TextCursor quoted(line.substr(blank + 1));
                quoted.ReadQuotedString(roomPath);
            }

            RoomHandle room;
            try
            {
                // Rooms are taken from the global manager, GetRoomFile's default, whichever
                // manager owns this set.
                room = GetRoomFile(roomPath);
            }
            catch (const std::exception& error)
            {
                bad(L"Could not load room \"" + std::wstring(roomPath) + L"\", reason: " + Utility::ToWideString(error.what()));
                continue;
            }

            // Special rooms go only into specialRooms, so the searches by type, edge and ground
            // never find them. The missing number is tested first, since its value is also above
            // MaxSpecialNumber and would otherwise be refused.
            if (room->isSpecial)
            {
                if (room->specialNumber == Room::NoSpecialNumber)
                    unnumbered.push_back(room);
                else if (room->specialNumber > MaxSpecialNumber)
                    bad(L"Could not load room \"" + std::wstring(roomPath) + L"\", reason: special number " + std::to_wstring(room->specialNumber) + L" is too large");
                else
                {
                    // The special number is the index: number 3 needs four lists, and numbers no
                    // room uses get empty ones. The limit checked above also keeps the + 1 from
                    // overflowing.
                    if (specialRooms.size() < room->specialNumber + 1)
                        specialRooms.resize(room->specialNumber + 1);
                    specialRooms[room->specialNumber].push_back(room);
                }
                continue;
            }
            filing.push_back({std::move(room), weight});
        }

        if (!badRooms.empty())
        {
            ::Resource::Exception error(file);
            error << L"Bad rooms in .rs file: \n";
            for (const std::wstring& message : badRooms)
                error << message << L"\n";
            throw error;
        }

        // A room is filed once per exit with an edge type (else once under its own edge type), and
        // again under the inner edge type of a virtual one whose inner types agree. The lists are
        // sized first: they grow to thousands of entries, and growing them by doubling cost more
        // than the filing itself.
        auto forEachFiling = [](const Room& room, auto&& file) {
            // The counting pass and the filing pass both walk a room through this lambda, so the
            // reserved sizes match what is filed. A type is filed again for each exit that has it:
            // three exits of one type give three filings, or six when that type is virtual with
            // two equal inner types.
            auto under = [&](const EdgeTypeHandle& edgeType) {
                file(edgeType);
                if (edgeType && edgeType->isVirtual && edgeType->innerEdgeTypes[0] == edgeType->innerEdgeTypes[1])
                    file(edgeType->innerEdgeTypes[0]);
            };
            bool filed = false;
            for (const RoomExit& exit : room.exits.exits)
                if (exit.edgeType)
                {
                    under(exit.edgeType);
                    filed = true;
                }
            if (!filed)
                under(room.edgeType);
        };
        {
            std::size_t filings = 0;
            // The keys are views of the rooms' own type strings, valid because filing holds every
            // room through this block.
            std::unordered_map<std::wstring_view, std::size_t> byType;
            std::unordered_map<const EdgeType*, std::unordered_map<SizeKey, std::size_t>> bySize;
            // The range is looked up before the loop variable comes into scope, so the vector and
            // its element can share a name.
            for (const Filing& filing : filing)
            {
                const Room& r = *filing.room;
                const auto x = static_cast<std::int32_t>(r.roomSizeX);
                const auto y = static_cast<std::int32_t>(r.roomSizeY);
                std::size_t& typeCount = byType[r.roomType];
                forEachFiling(r, [&](const EdgeTypeHandle& edgeType) {
                    ++filings;
                    // A filing makes one record per orientation in the type's list. In the size
                    // lists a 3 by 3 room adds all 8 to one list, while a 2 by 3 room adds 4 under
                    // 2 by 3 and 4 under 3 by 2. Unique rooms get no size records.
                    typeCount += 8;
                    if (!r.isUnique)
                    {
                        auto& sizes = bySize[edgeType.Get()];
                        sizes[MakeSizeKey(x, y)] += x == y ? 8 : 4;
                        if (x != y)
                            sizes[MakeSizeKey(y, x)] += 4;
                    }
                });
            }
            roomPaths.reserve(filings);
            filedRooms_.reserve(filing.size());
            std::size_t exitCount = 0;
            for (const Filing& filing : filing)
                exitCount += 8 * filing.room->exits.exits.size();
            // Sized once: the entries point into it.
            turnedExits_.resize(exitCount);
            for (const auto& [type, count] : byType)
                roomsByType[std::wstring(type)].reserve(count);
            for (const auto& [edge, sizes] : bySize)
            {
                auto& lists = roomsByEdgeAndSize[edge];
                for (const auto& [size, count] : sizes)
                    lists[size].reserve(count);
            }
        }
        std::size_t used = 0;
        for (Filing& filing : filing)
        {
            // The set takes over the handle here, which keeps alive the room that the records name
            // by bare pointer. Only the handle is moved out; filing.weight is still read below.
            const RoomHandle& room = filedRooms_.emplace_back(std::move(filing.room));
            // The turned exits are the same each time the room is filed; every entry shares them.
            const std::size_t n = room->exits.exits.size();
            TurnedExits turned;
            for (std::size_t o = 0; o < 8; ++o)
            {
                // Each room takes eight runs of n exits in the buffer. With n = 10 the first room
                // fills 0 to 79, and its orientation 3 starts at 30.
                const std::span<FiledExit> exits(turnedExits_.data() + used, n);
                TurnExits(room->exits, static_cast<std::int32_t>(o), exits);
                turned[o] = exits;
                used += n;
            }
            std::vector<RoomChoice>& byType = roomsByType[room->roomType];
            forEachFiling(*room, [&](const EdgeTypeHandle& edgeType) { ClassifyRoom(room, turned, filing.weight, edgeType, byType, working); });
        }

        // Visits each edge type once, in the order of first filing. A size is offered only if some
        // room qualified it, but its weight then counts all rooms of that size: a unique room of
        // weight 5 beside a qualifying one of weight 1 gives 6, while the unique room alone gives
        // no entry. An edge type with no qualifying size gets an empty list.
        for (const EdgeType* edge : working.order)
        {
            WeightedList<RoomSize>& sizes = sizesByEdge[edge];
            const auto& qualifying = working.qualifying[edge];
            for (const auto& [size, weight] : working.weights[edge])
                if (std::find(qualifying.begin(), qualifying.end(), size) != qualifying.end())
                    sizes.Add({size.first, size.second, weight});
        }
        // Added after all numbered lists, so the last list is the one of rooms without a number,
        // even when it is empty. If the highest number is 3, it has index 4.
        specialRooms.push_back(std::move(unnumbered));
    }

    // Files one room under one edge type; the constructor calls it once per filing, so everything
    // added here repeats for a room filed more than once. An empty edge type is filed under a null
    // key.
    void RoomSet::ClassifyRoom(const RoomHandle& room, const TurnedExits& turned, std::int32_t weight, const EdgeTypeHandle& edgeType,
                               std::vector<RoomChoice>& byType, Working& working)
    {
        const Room& r = *room;
        const auto x = static_cast<std::int32_t>(r.roomSizeX);
        const auto y = static_cast<std::int32_t>(r.roomSizeY);
        const EdgeType* key = edgeType.Get();

        // One lookup both finds the weights and tells whether the edge type is new, so that
        // working.order names it once.
        const auto [entry, added] = working.weights.try_emplace(key);
        if (added)
            working.order.push_back(key);
        auto& weights = entry->second;
        std::int32_t& straight = weights[{x, y}];
        straight = AddWeight(straight, weight);
        // A room that is not square can also be placed with its sizes exchanged, so both sizes
        // gain its weight. A square one must not count twice.
        if (x != y)
        {
            std::int32_t& exchanged = weights[{y, x}];
            exchanged = AddWeight(exchanged, weight);
        }

        // Also true for a room without exits, since there is none to fail the test.
        const bool allLevelExits = std::all_of(r.exits.exits.begin(), r.exits.exits.end(),
                                               [](const RoomExit& e) { return e.height == 0 && static_cast<bool>(e.edgeType); });
        // Under the default edge type a room qualifies its size only if every exit has an edge
        // type and lies at height 0; under other types it need only not be unique. The search
        // before each insertion keeps a square size from being listed twice.
        if (!r.isUnique && edgeType && (!(edgeType == defaultEdgeType) || allLevelExits))
        {
            auto& qualifying = working.qualifying[key];
            for (const auto& size : {std::pair{x, y}, std::pair{y, x}})
                if (std::find(qualifying.begin(), qualifying.end(), size) == qualifying.end())
                    qualifying.push_back(size);
        }

        const std::array<const EdgeType*, 4> sides = r.GetSideEdgeTypes(edgeType);
        roomPaths.push_back(r.Path());
        // Counts exits of exactly this type. It does not depend on the orientation, so all records
        // of this filing share it; FindRoomsForExits turns it into a weight.
        const auto matching = static_cast<std::int32_t>(
            std::count_if(r.exits.exits.begin(), r.exits.exits.end(), [&](const RoomExit& e) { return e.edgeType && e.edgeType == edgeType; }));

        if (r.isPlain)
        {
            // Plain rooms are keyed by the first ground type of the room's own key.
            const GroundType* ground = r.key.groundTypes[0].Get();
            WeightedList<RoomSize>& sizes = plainSizesByGround[ground];
            sizes.Add({x, y, weight});
            if (x != y)
                sizes.Add({y, x, weight});
            auto& bySize = plainRoomsByGroundAndSize[ground];
            if (x == y)
                bySize[MakeSizeKey(x, x)].Add({room, {0, 1, 2, 3, 4, 5, 6, 7}, weight});
            else
            {
                // Splitting the orientations by parity makes each entry's orientations really
                // produce the size it is filed under. A square room has the same size in all eight
                // and needs one entry.
                bySize[MakeSizeKey(x, y)].Add({room, {0, 2, 4, 6}, weight});
                bySize[MakeSizeKey(y, x)].Add({room, {1, 3, 5, 7}, weight});
            }
        }

        // Even orientations keep the room's sizes, odd ones exchange them.
        std::array<std::vector<RoomExitChoice>*, 2> bySize{};
        if (!r.isUnique)
        {
            auto& lists = roomsByEdgeAndSize[key];
            bySize[0] = &lists[MakeSizeKey(x, y)];
            bySize[1] = &lists[MakeSizeKey(y, x)];
        }
        for (std::int32_t o = 0; o < 8; ++o)
        {
            const std::int32_t w = (o & 1) ? y : x;
            const std::int32_t h = (o & 1) ? x : y;
            const std::span<const FiledExit> exits = turned[static_cast<std::size_t>(o)];
            // Filled in place, field by field: a record built aside and copied in stalls on the
            // copy of its freshly written fields.
            RoomChoice& choice = byType.emplace_back();
            // Borrowed from the handle in filedRooms_, so the record itself holds no count.
            choice.room = room.Get();
            choice.orientation = o;
            choice.width = w;
            choice.height = h;
            choice.exits = exits;
            // Placed side s shows the room's side SideTable[o][s].
            for (std::size_t side = 0; side < 4; ++side)
                choice.sides[side] = sides[static_cast<std::size_t>(SideTable[static_cast<std::size_t>(o)][side])];
            if (!r.isUnique)
            {
                // For a square room both pointers lead to the same list and the records stand in
                // order 0 to 7. A room's records stay next to each other in a list, which
                // FindRoomsForExits needs for its grouping.
                RoomExitChoice& exitChoice = bySize[static_cast<std::size_t>(o & 1)]->emplace_back();
                exitChoice.room = room.Get();
                exitChoice.orientation = o;
                exitChoice.width = w;
                exitChoice.height = h;
                exitChoice.exits = exits;
                exitChoice.matchingExits = matching;
                exitChoice.weight = weight;
            }
        }
    }

    // All four sides must match exactly, and an empty handle matches only a side with no edge
    // type. The copies returned still point into this set and must not outlive it. A room filed
    // several times appears as many times per orientation.
    std::vector<RoomChoice> RoomSet::FindRooms(const std::wstring& roomType, const std::array<EdgeTypeHandle, 4>& sides) const
    {
        std::vector<RoomChoice> found;
        const auto list = roomsByType.find(roomType);
        if (list == roomsByType.end())
            return found;
        for (const RoomChoice& choice : list->second)
            if (choice.sides[0] == sides[0].Get() && choice.sides[1] == sides[1].Get() && choice.sides[2] == sides[2].Get() &&
                choice.sides[3] == sides[3].Get())
                found.push_back(choice);
        return found;
    }

    // Accepts a room when the required exits are found among its own in whatever places;
    // ExitsAgree is the test for fixed places.
    std::vector<RoomChoice> RoomSet::FindRoomsWithExits(const std::wstring& roomType, const std::vector<RoomExit>& required) const
    {
        std::vector<RoomChoice> found;
        const auto list = roomsByType.find(roomType);
        if (list == roomsByType.end())
            return found;
        for (const RoomChoice& choice : list->second)
            if (ContainsExits(choice.exits, required))
                found.push_back(choice);
        return found;
    }

    // Gathers the agreeing orientations of each room into one weighted entry. The required sizes
    // are those of the placed room, so the lookup already leaves only orientations of that size.
    WeightedList<RoomOrientations> RoomSet::FindRoomsForExits(const EdgeTypeHandle& edgeType, const RoomExits& required) const
    {
        WeightedList<RoomOrientations> result;
        const auto byEdge = roomsByEdgeAndSize.find(edgeType.Get());
        if (byEdge == roomsByEdgeAndSize.end())
            return result;
        const auto records = byEdge->second.find(MakeSizeKey(static_cast<std::int32_t>(required.sizeX), static_cast<std::int32_t>(required.sizeY)));
        if (records == byEdge->second.end())
            return result;
        const auto exitCount = static_cast<std::int32_t>(2 * (required.sizeX + required.sizeY));
        RoomOrientations group;
        // Adds the group gathered so far, if there is one, and starts afresh; the reset also gives
        // the moved-from group a known state.
        auto flush = [&] {
            if (group.room)
                result.Add(std::move(group));
            group = {};
        };
        for (const RoomExitChoice& record : records->second)
        {
            if (!ExitsAgree(record.exits, required.exits))
                continue;
            // Only neighbouring records are compared, so a change of room ends the group.
            if (group.room.Get() != record.room)
            {
                flush();
                group.room = RoomHandle(record.room);
                // Rooms with fewer exits of the searched type weigh more. For a 2 by 3 place
                // exitCount is 10: a room of weight 2 with 4 matching exits gets (6 * 10 + 1) * 2
                // = 122, one with 10 gets 2. The + 1 keeps full matches from dropping to zero, and
                // the unsigned product wraps on overflow.
                group.weight = static_cast<std::int32_t>((static_cast<std::uint32_t>(exitCount - record.matchingExits) * 10u + 1u) *
                                                         static_cast<std::uint32_t>(record.weight));
            }
            group.orientations.push_back(record.orientation);
        }
        // The loop adds a group only when the next room begins, so the last one is still pending
        // here.
        flush();
        return result;
    }

    const WeightedList<RoomOrientations>& RoomSet::FindPlainRooms(const GroundTypeHandle& groundType, std::int32_t width, std::int32_t height) const
    {
        // Static so that a miss can return a reference too. On a hit the reference is to the set's
        // own list and is valid only while the set lives.
        static const WeightedList<RoomOrientations> empty;
        const auto byGround = plainRoomsByGroundAndSize.find(groundType.Get());
        if (byGround == plainRoomsByGroundAndSize.end())
            return empty;
        const auto list = byGround->second.find(MakeSizeKey(width, height));
        return list == byGround->second.end() ? empty : list->second;
    }

    RoomSetHandle GetRoomSet(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<RoomSet>(path, manager);
    }
}

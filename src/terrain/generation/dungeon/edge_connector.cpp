/*
 * Joins placed rooms along the edges of a dungeon graph by turning filler rooms between them into
 * corridors. ConnectEdge runs a best-first search from one end to the other, claims the rooms on
 * the way, opens their doors and stores the path; Commit then grows side branches from the stored
 * paths. The records in rooms run parallel to the layout's rooms, and a cell value n of 2 or more
 * stands for index n - 2 in both. Close drops the rooms nobody claimed and renumbers the cells, so
 * it belongs after the connecting and branching.
 */
#include "terrain/generation/dungeon/edge_connector.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "utility/geometry.h"
#include "utility/random.h"
#include "terrain/generation/doors.h"
#include "terrain/generation/dungeon/node_placer.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain::Generation::Dungeon
{
    namespace
    {
        // a + b as the server's signed 32-bit addition gives it, wrapping.
        std::int32_t WrappingSum(std::int32_t a, std::int32_t b)
        {
            // The sum is formed unsigned because signed overflow is undefined in C++.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
        }

        // Sides are numbered clockwise as in PerimeterCell: 0 top, 1 right, 2 bottom, 3 left. For
        // a 3 x 2 room, places 0-2 give 0, 3-4 give 1, 5-7 give 2 and 8-9 give 3.
        std::int32_t SideOfPerimeterIndex(std::int32_t k, std::int32_t w, std::int32_t h)
        {
            if (k < w)
                return 0;
            if (k < w + h)
                return 1;
            if (k < 2 * w + h)
                return 2;
            return 3;
        }
    }

    // Tells whether a door at the given absolute height fits between the rooms. DoorCandidates
    // checks the exits of both, but the height is compared on a's side only, so Search calls this
    // once from each room.
    bool DoorTest(const RoomInstance& a, const RoomInstance& b, const EdgeTypeHandle& edgeType, std::int32_t height, bool flag)
    {
        for (const std::int32_t index : DoorCandidates(a, b, edgeType, flag))
        {
            if (index < 0 || static_cast<std::size_t>(index) >= a.exits.size())
                continue;
            const RoomExit& exit = a.exits[static_cast<std::size_t>(index)];
            // An unset exit of a room without room set can still become a door at any height.
            if (!exit.edgeType && !a.room)
                return true;
            // Exit heights are relative to their room: an exit height of 1 in a room at level 4
            // matches a height of 5.
            if (exit.edgeType == edgeType && exit.height + a.heightLevel == height)
                return true;
        }
        return false;
    }

    EdgeConnector::EdgeConnector(std::shared_ptr<RoomLayout> layout, const NodePlacer& placer) : layout_(std::move(layout)), placer_(placer)
    {
        Grow();
        // Rooms present at construction count as used, so Close keeps them; rooms that Grow adds
        // later must be claimed first.
        for (ConnectorRoom& room : rooms)
            room.used = true;
    }

    // Brings the records level with the layout after rooms were appended to it. Existing records
    // keep their jitter, so a room's random share of the search cost stays the same from one edge
    // to the next.
    void EdgeConnector::Grow()
    {
        while (rooms.size() < layout_->rooms.size())
        {
            ConnectorRoom room;
            room.jitter = Utility::RandomBelow(128);
            rooms.push_back(std::move(room));
        }
        for (ConnectorRoom& room : rooms)
            room.previous = 0;
    }

    void EdgeConnector::Prepare(const NodePlacer& placer)
    {
        Grow();
        for (const auto& [cell, height] : placer.doorCells)
        {
            if (!layout_->Contains(cell.first, cell.second))
                continue;
            const std::int32_t n = layout_->Cell(cell.first, cell.second);
            if (n < 2 || static_cast<std::size_t>(n - 2) >= rooms.size())
                continue;
            // Heights are noted only for rooms still free to be claimed. Search later avoids those
            // whose heights do not suit its level.
            if (!Record(n).used && !Instance(n).room)
                Record(n).doorHeights.insert(height);
        }
        for (std::size_t i = 0; i < layout_->rooms.size(); ++i)
        {
            const RoomInstance& instance = layout_->rooms[i];
            // Rooms with room set stay passable for the search, while rooms that only have spawn
            // ids are also made impassable and can then be just an end of a path.
            if (instance.room)
                rooms[i].used = true;
            else if (!instance.spawnIds.empty())
            {
                rooms[i].used = true;
                rooms[i].impassable = true;
            }
        }
    }

    // Best-first search from a to b over adjacent rooms at one height level. On success the
    // previous fields lead from b back to a, where 0 ends the chain; ConnectEdge must read them
    // before they are reset. When a equals b it succeeds at once.
    bool EdgeConnector::Search(std::int32_t a, std::int32_t b, std::int32_t level, std::uint32_t fuzzy, const EdgeTypeHandle& edgeType, bool direction)
    {
        // Centres are kept at twice their coordinates so that odd sizes stay whole; halfDistance
        // halves the result again. Two 2 x 2 rooms at (0,0) and (3,4) have doubled centres (2,2)
        // and (8,10), so the root of 36 + 64 is 10 and the distance 5.
        const auto centre = [&](std::int32_t n) {
            const RoomInstance& r = Instance(n);
            return std::make_pair(2ll * r.x + r.width, 2ll * r.y + r.height);
        };
        const auto halfDistance = [&](std::int32_t p, std::int32_t q) {
            const auto [px, py] = centre(p);
            const auto [qx, qy] = centre(q);
            // The squared distance in the server's unsigned 32-bit arithmetic.
            const auto dx = static_cast<std::uint32_t>(px - qx);
            const auto dy = static_cast<std::uint32_t>(py - qy);
            return Utility::IntegerSquareRoot(dx * dx + dy * dy) / 2u;
        };
        const std::uint32_t step = edgeType ? edgeType->heightStep : 0u;
        std::set<std::pair<std::int32_t, std::int32_t>> open;
        std::vector<bool> inOpen(rooms.size(), false);
        std::vector<bool> closed(rooms.size(), false);
        // f = g + h is the server's signed 32-bit sum, which wraps; equal sums by room number.
        const auto key = [&](std::int32_t n) { return std::make_pair(WrappingSum(Record(n).costSoFar, Record(n).estimate), n); };

        Record(a).costSoFar = 0;
        Record(a).previous = 0;
        Record(b).estimate = 0;
        open.insert(key(a));
        inOpen[static_cast<std::size_t>(a - 2)] = true;
        while (!open.empty())
        {
            const std::int32_t c = open.begin()->second;
            open.erase(open.begin());
            inOpen[static_cast<std::size_t>(c - 2)] = false;
            if (c == b)
                return true;
            closed[static_cast<std::size_t>(c - 2)] = true;

            // A neighbour can be listed more than once if it touches several cells. That does no
            // harm: the repeat finds it in the open set with an equal cost and changes nothing.
            std::vector<std::int32_t> neighbours;
            layout_->ForEachSideNeighbour(c, [&](std::int32_t x, std::int32_t y) {
                if (!layout_->Contains(x, y))
                    return;
                const std::int32_t n = layout_->Cell(x, y);
                if (n >= 2 && static_cast<std::size_t>(n - 2) < rooms.size() && DoorTest(Instance(c), Instance(n), edgeType, level, direction))
                    neighbours.push_back(n);
            });
            for (const std::int32_t n : neighbours)
            {
                ConnectorRoom& record = Record(n);
                // The target is exempt from these tests, so a path may end in an impassable room
                // though it may not run through one.
                if (n != b)
                {
                    if ((record.used && record.impassable) || closed[static_cast<std::size_t>(n - 2)] || n == Record(c).previous)
                        continue;
                    bool outside = false;
                    // Every height noted for the room must lie from level to level + step: with
                    // level 5 and step 2, 7 passes and 8 rules the room out. The 64-bit sum avoids
                    // overflow and a mix of signed and unsigned.
                    for (const std::int32_t h : record.doorHeights)
                        if (h < level || static_cast<std::int64_t>(h) > static_cast<std::int64_t>(level) + step)
                            outside = true;
                    if (outside)
                        continue;
                }
                if (!DoorTest(Instance(n), Instance(c), edgeType, level, !direction))
                    continue;
                const std::int32_t g = WrappingSum(Record(c).costSoFar, static_cast<std::int32_t>(halfDistance(c, n)));
                if (!inOpen[static_cast<std::size_t>(n - 2)])
                {
                    // Fuzzy shifts the weight from distance to the room's jitter: 0 leaves the
                    // jitter out, 100 leaves the distance out. Distance 5, fuzzy 20,
                    // impenetrability 50 and jitter 64 give 400 + 64 + 1280 = 1744. The cost so
                    // far is not scaled by 100, so the search leans strongly towards the target
                    // and need not find the shortest way.
                    const std::uint32_t estimate = halfDistance(n, b) * (100u - fuzzy) + static_cast<std::uint32_t>(record.impenetrability) * 128u / 100u +
                                                   record.jitter * fuzzy;
                    record.estimate = static_cast<std::int32_t>(estimate);
                    record.costSoFar = g;
                    open.insert(key(n));
                    inOpen[static_cast<std::size_t>(n - 2)] = true;
                    record.previous = c;
                }
                else if (g < record.costSoFar)
                {
                    // The set is ordered by a key computed from the record, so the old entry must
                    // be erased before costSoFar changes; afterwards key(n) would no longer find
                    // it.
                    open.erase(key(n));
                    record.costSoFar = g;
                    open.insert(key(n));
                    record.previous = c;
                }
            }
        }
        return false;
    }

    // Links the rooms of the edge's two nodes and stores the path for Commit. On failure it also
    // drops the paths stored for earlier edges, but the doors and used marks those made remain.
    bool EdgeConnector::ConnectEdge(const DungeonEdge& edge)
    {
        Grow();
        const Utility::Point pa = placer_.CellOf(*edge.first);
        const Utility::Point pb = placer_.CellOf(*edge.second);
        const std::int32_t a = layout_->Contains(pa.x, pa.y) ? layout_->Cell(pa.x, pa.y) : 0;
        const std::int32_t b = layout_->Contains(pb.x, pb.y) ? layout_->Cell(pb.x, pb.y) : 0;
        const auto valid = [&](std::int32_t n) { return n >= 2 && static_cast<std::size_t>(n - 2) < rooms.size(); };
        const bool direction = edge.chirality != 0;
        // Both numbers must be checked before Instance is called on them. The path runs at the
        // higher of the two end levels.
        if (!valid(a) || !valid(b) || !Search(a, b, std::max(Instance(a).heightLevel, Instance(b).heightLevel), edge.fuzzyPercent, edge.edgeType, direction))
        {
            paths.clear();
            for (ConnectorRoom& room : rooms)
                room.previous = 0;
            return false;
        }
        const std::int32_t level = std::max(Instance(a).heightLevel, Instance(b).heightLevel);
        ConnectorPath path;
        path.edgeType = edge.edgeType;
        path.branchingPercent = edge.branchingPercent;
        path.branchingFactor = edge.branchingFactor;
        path.extraDoorPercent = edge.extraDoorPercent;
        path.level = level;
        std::size_t guard = 0;
        // Walks from b back to a, so path.rooms starts with b. The guard bounds the walk by the
        // number of rooms in case the chain does not end.
        for (std::int32_t m = b; m != 0 && guard <= rooms.size(); m = Record(m).previous, ++guard)
        {
            path.rooms.push_back(m);
            ConnectorRoom& record = Record(m);
            record.used = true;
            if (!Instance(m).room)
            {
                // Rooms with room set keep their own level and record values; only filler takes on
                // those of the edge.
                record.impenetrability = static_cast<std::int32_t>(edge.impenetrability);
                record.impassable = edge.isImpenetrable;
                Instance(m).heightLevel = level;
            }
            const std::size_t k = path.rooms.size() - 1;
            if (k >= 1)
            {
                // The room nearer a is passed second and so gets chirality !direction, the same
                // orientation that Search tested.
                OpenDoors(Instance(path.rooms[k - 1]), Instance(m), path.extraDoorPercent, edge.edgeType, direction);
                if (m != a && m != b)
                    Instance(m).accessible = Instance(m).accessible || edge.isAccessible;
            }
            // Only now does the room at k - 1 have its doors on both ends, which RecordWalls
            // relies on when it looks for sides with a door. The ends of the path are never passed
            // as the middle room.
            if (k >= 2)
                RecordWalls(path.rooms[k - 1], path.rooms[k - 2], m, edge.edgeType, direction);
            if (m == a)
                break;
        }
        paths.push_back(std::move(path));
        for (ConnectorRoom& room : rooms)
            room.previous = 0;
        return true;
    }

    // Notes the height of each unset exit on one side of room m with the free room beyond it.
    // These heights steer later searches and decide which rooms Commit may branch into. A side on
    // the layout's border has nothing beyond it.
    void EdgeConnector::RecordSide(std::int32_t m, std::int32_t side)
    {
        const RoomInstance& instance = Instance(m);
        const auto width = static_cast<std::int32_t>(layout_->width);
        const auto height = static_cast<std::int32_t>(layout_->height);
        if ((side == 0 && instance.y == 0) || (side == 1 && instance.x + instance.width == width) || (side == 2 && instance.y + instance.height == height) ||
            (side == 3 && instance.x == 0))
            return;
        for (std::size_t k = 0; k < instance.exits.size(); ++k)
        {
            if (SideOfPerimeterIndex(static_cast<std::int32_t>(k), instance.width, instance.height) != side || instance.exits[k].edgeType)
                continue;
            const Utility::Point cell = PerimeterCell(static_cast<std::int32_t>(k), {instance.x, instance.y}, instance.width, instance.height);
            if (!layout_->Contains(cell.x, cell.y))
                continue;
            const std::int32_t n = layout_->Cell(cell.x, cell.y);
            if (n >= 2 && static_cast<std::size_t>(n - 2) < rooms.size() && !Record(n).used && !Instance(n).room)
                Record(n).doorHeights.insert(instance.heightLevel + instance.exits[k].height);
        }
    }

    void EdgeConnector::RecordWalls(std::int32_t m, std::int32_t before, std::int32_t after, const EdgeTypeHandle& edgeType, bool d)
    {
        const RoomInstance& instance = Instance(m);
        // A side that holds a door is left out as a whole, not just at the door's own place.
        const auto gated = [&](std::int32_t t) {
            for (std::size_t k = 0; k < instance.exits.size(); ++k)
                if (SideOfPerimeterIndex(static_cast<std::int32_t>(k), instance.width, instance.height) == t && instance.exits[k].edgeType)
                    return;
            static constexpr std::int32_t recorded[4] = {0, 2, 3, 1};
            RecordSide(m, recorded[t & 3]);
        };
        if (edgeType && edgeType->HasDistinctSides())
        {
            // The two calls take opposite flags because the room's exits towards its two path
            // neighbours have opposite chirality.
            const std::vector<std::int32_t> towardAfter = DoorCandidates(instance, Instance(after), edgeType, !d);
            const std::vector<std::int32_t> towardBefore = DoorCandidates(instance, Instance(before), edgeType, d);
            if (towardAfter.empty() || towardBefore.empty())
                return;
            const std::int32_t sa = SideOfPerimeterIndex(towardAfter.front(), instance.width, instance.height);
            const std::int32_t sb = SideOfPerimeterIndex(towardBefore.front(), instance.width, instance.height);
            // Adding 1 modulo 4 steps to the next side clockwise and adding 3 to the one before.
            // With d true and doors on top (0) and right (1), the first ground type tests sides 1
            // and 2, and 1 drops out because it has a door.
            const std::int32_t k = d ? 1 : 3;
            const std::int32_t k2 = d ? 3 : 1;
            if (IsEmptyOrFlagged(edgeType->groundTypes[0]))
            {
                gated((sa + k) & 3);
                gated((sb + k) & 3);
            }
            if (IsEmptyOrFlagged(edgeType->groundTypes[1]))
            {
                gated((sa + k2) & 3);
                gated((sb + k2) & 3);
            }
        }
        else if (layout_->overlap != 0)
        {
            for (const std::int32_t side : {0, 2, 3, 1})
                RecordSide(m, side);
        }
    }

    // Queues the rooms next to origin that a branch could take over. The only height noted for
    // such a room must be the path's level; a second, different height disqualifies it. The offers
    // keep a pointer to path, so paths must not change while the queue is in use.
    void EdgeConnector::OfferNeighbours(std::int32_t origin, const ConnectorPath& path, std::vector<Offer>& queue) const
    {
        const EdgeTypeHandle door = GetEdgeType(DefaultRoomEdgeTypePath);
        const RoomLayout& layout = *layout_;
        layout.ForEachSideNeighbour(origin, [&](std::int32_t x, std::int32_t y) {
            if (!layout.Contains(x, y))
                return;
            const std::int32_t d = layout.Cell(x, y);
            if (d < 2 || static_cast<std::size_t>(d - 2) >= rooms.size())
                return;
            const ConnectorRoom& record = rooms[static_cast<std::size_t>(d - 2)];
            if (record.doorHeights.size() != 1 || *record.doorHeights.begin() != path.level || record.used || record.impassable)
                return;
            if (DoorTest(layout.rooms[static_cast<std::size_t>(origin - 2)], layout.rooms[static_cast<std::size_t>(d - 2)], door, path.level, false))
                queue.push_back({d, origin, &path});
        });
    }

    // Grows branches from the stored paths, breadth first, and then forgets the paths.
    // branchingPercent decides once per path whether it branches at all, and branchingFactor
    // decides anew for each offer. The impenetrability values come from the edge passed in, not
    // from the path.
    void EdgeConnector::Commit(const DungeonEdge& first)
    {
        std::vector<Offer> queue;
        for (const ConnectorPath& path : paths)
        {
            if (path.branchingFactor == 0)
                continue;
            if (Utility::RandomBelow(100) >= path.branchingPercent)
                continue;
            // Only inner rooms start branches, so a path of two rooms has none. Writing i + 1 <
            // size avoids an unsigned underflow on an empty path.
            for (std::size_t i = 1; i + 1 < path.rooms.size(); ++i)
                OfferNeighbours(path.rooms[i], path, queue);
        }
        for (std::size_t q = 0; q < queue.size(); ++q)
        {
            // A copy is needed because OfferNeighbours appends to the queue, which may move its
            // elements.
            const Offer offer = queue[q];
            ConnectorRoom& record = Record(offer.candidate);
            // A room can be offered several times, and each offer is a fresh chance until one
            // succeeds: with a factor of 50, two offers take it in 75 of 100 cases.
            if (record.used)
                continue;
            if (Utility::RandomBelow(100) >= offer.path->branchingFactor)
                continue;
            RoomInstance& instance = Instance(offer.candidate);
            instance.heightLevel = offer.path->level;
            instance.placementResource = offer.path->edgeType;
            instance.accessible = true;
            instance.placementFlag = first.isImpenetrable;
            record.impassable = first.isImpenetrable;
            record.impenetrability = static_cast<std::int32_t>(first.impenetrability);
            record.used = true;
            OpenDoors(instance, Instance(offer.origin), offer.path->extraDoorPercent, offer.path->edgeType, false);
            // The level must be noted before the call to OfferNeighbours below, since a neighbour
            // with no height on record would be turned down there.
            layout_->ForEachNeighbour(offer.candidate, [&](std::int32_t x, std::int32_t y) {
                if (!layout_->Contains(x, y))
                    return;
                const std::int32_t n = layout_->Cell(x, y);
                if (n >= 2 && static_cast<std::size_t>(n - 2) < rooms.size() && !Record(n).used && !Instance(n).room)
                    Record(n).doorHeights.insert(offer.path->level);
            });
            OfferNeighbours(offer.candidate, *offer.path, queue);
        }
        paths.clear();
    }

    // Removes the unused rooms and rebuilds the cell numbers. Surviving rooms may change their
    // index, so room numbers obtained before this call no longer hold.
    void EdgeConnector::Close()
    {
        std::size_t first = 0;
        std::size_t last = rooms.size();
        while (first < last)
        {
            if (rooms[first].used)
                ++first;
            else
            {
                // Both vectors are swapped alike to stay parallel. First does not advance, because
                // the room swapped in is still untested: with only rooms 0 and 2 of four used,
                // room 3 and then room 2 move to index 1, and 0 and 2 remain.
                --last;
                std::swap(rooms[first], rooms[last]);
                std::swap(layout_->rooms[first], layout_->rooms[last]);
            }
        }
        rooms.erase(rooms.begin() + static_cast<std::ptrdiff_t>(first), rooms.end());
        layout_->rooms.erase(layout_->rooms.begin() + static_cast<std::ptrdiff_t>(first), layout_->rooms.end());
        // Cells holding 1 are kept; the others are cleared so that no number of a removed room
        // survives the refill below.
        for (std::int32_t& cell : layout_->cells)
            if (cell != 1)
                cell = 0;
        for (std::size_t i = 0; i < layout_->rooms.size(); ++i)
        {
            const RoomInstance& room = layout_->rooms[i];
            for (std::int32_t y = room.y; y < room.y + room.height; ++y)
                for (std::int32_t x = room.x; x < room.x + room.width; ++x)
                    if (layout_->Contains(x, y))
                        layout_->Cell(x, y) = static_cast<std::int32_t>(i) + 2;
        }
    }

    void EdgeConnector::Finish()
    {
        for (std::size_t i = 0; i < rooms.size() && i < layout_->rooms.size(); ++i)
        {
            RoomInstance& instance = layout_->rooms[i];
            // Calling rfind with position 0 tests for a prefix. Only the first id is looked at,
            // but the whole list is cleared.
            if (rooms[i].used && !instance.room && !instance.spawnIds.empty() && instance.spawnIds.front().rfind(L"delayed", 0) == 0)
                instance.spawnIds.clear();
        }
    }
}

/*
 * Finds where two blocks that share a wall can be joined by a door, and writes the matching exits
 * into both. An exit is named by its place on the clockwise ring around its block, and
 * FacingPerimeterIndex turns a place on one block into the opposite place on the other.
 * DoorCandidates lists the usable places that way, and OpenDoors draws from that list and writes
 * both sides through OpenDoorPair. The two sides get opposite chirality if the edge type has
 * distinct sides.
 */
#include "terrain/generation/doors.h"

#include <algorithm>

#include "tile_map/terrain_generation_error.h"

namespace Terrain::Generation
{
    namespace
    {
        bool ExitHas(const RoomInstance& room, std::int32_t index, const EdgeTypeHandle& edgeType, bool chirality, bool checkChirality)
        {
            if (index < 0 || static_cast<std::size_t>(index) >= room.exits.size())
                return false;
            const RoomExit& exit = room.exits[static_cast<std::size_t>(index)];
            if (!(exit.edgeType == edgeType))
                return false;
            // The null test must come before the call on edgeType. Chirality is ignored for types
            // without distinct sides, since WriteExit stores false on both sides for them.
            return !checkChirality || !edgeType || !edgeType->HasDistinctSides() || exit.chirality == chirality;
        }

        void WriteExit(RoomInstance& room, std::int32_t index, const EdgeTypeHandle& edgeType, bool chirality)
        {
            if (index < 0 || static_cast<std::size_t>(index) >= room.exits.size())
                throw CriticalTerrainGenerationError() << L"Door outside the exits of the room at " << Utility::Point{room.x, room.y};
            RoomExit& exit = room.exits[static_cast<std::size_t>(index)];
            exit.edgeType = edgeType;
            exit.chirality = edgeType && edgeType->HasDistinctSides() ? chirality : false;
        }
    }

    Utility::Point PerimeterCell(std::int32_t i, Utility::Point o, std::int32_t w, std::int32_t h)
    {
        if (i < w)
            return {o.x + i, o.y - 1};
        if (i < w + h)
            return {o.x + w, o.y + i - w};
        // With w 3 and h 2 the places are 0-2 top, 3-4 right, 5-7 bottom and 8-9 left. The bottom
        // runs right to left, so place 5 lies at o.x + 2 and place 7 at o.x.
        if (i < 2 * w + h)
            return {o.x + 2 * w + h - i - 1, o.y + h};
        return {o.x - 1, o.y + 2 * w + 2 * h - i - 1};
    }

    // The blocks must share a wall: the last return takes b to lie right of a without testing it.
    std::int32_t FacingPerimeterIndex(const RoomInstance& a, const RoomInstance& b, std::int32_t i)
    {
        if (b.y + b.height == a.y)
            return 2 * b.width + b.x + b.height - a.x - i - 1;
        if (b.y == a.y + a.height)
            return 2 * a.width + a.x + a.height - b.x - i - 1;
        if (b.x + b.width == a.x)
            return 2 * (a.width + a.height) + b.width + a.y - b.y - i - 1;
        return a.width + 2 * (b.width + b.height) + b.y - a.y - i - 1;
    }

    std::vector<std::int32_t> DoorCandidates(const RoomInstance& a, const RoomInstance& b, const EdgeTypeHandle& edgeType, bool k)
    {
        std::vector<std::int32_t> out;
        const auto test = [&](std::int32_t index) {
            // Only a block with room set must already have a matching exit; any place will do on
            // the others.
            if (a.room && !ExitHas(a, index, edgeType, !k, true))
                return;
            const std::int32_t j = FacingPerimeterIndex(a, b, index);
            if (b.room && !ExitHas(b, j, edgeType, k, true))
                return;
            out.push_back(index);
        };
        if (b.y + b.height == a.y)
        {
            // The range is the overlap of both walls, so blocks that touch only at a corner give
            // no candidates.
            for (std::int32_t x = std::max(a.x, b.x); x < std::min(a.x + a.width, b.x + b.width); ++x)
                test(x - a.x);
        }
        else if (b.y == a.y + a.height)
        {
            for (std::int32_t x = std::max(a.x, b.x); x < std::min(a.x + a.width, b.x + b.width); ++x)
                test(a.height + 2 * a.width + a.x - 1 - x);
        }
        else
        {
            for (std::int32_t y = std::max(a.y, b.y); y < std::min(a.y + a.height, b.y + b.height); ++y)
                test(b.x + b.width == a.x ? a.y + 2 * (a.width + a.height) - 1 - y : y + a.width - a.y);
        }
        return out;
    }

    void OpenDoorPair(RoomInstance& a, RoomInstance& b, std::int32_t index, const EdgeTypeHandle& edgeType, bool k)
    {
        WriteExit(a, index, edgeType, !k);
        WriteExit(b, FacingPerimeterIndex(a, b, index), edgeType, k);
    }

    void OpenDoors(RoomInstance& b, RoomInstance& a, std::uint32_t percent, const EdgeTypeHandle& edgeType, bool k)
    {
        // Indices count along the exits of the second parameter, which gets chirality !k.
        std::vector<std::int32_t> candidates = DoorCandidates(a, b, edgeType, k);
        if (candidates.empty())
            throw CriticalTerrainGenerationError() << L"Could not open doors!?";
        ShuffleInPlace(candidates);
        OpenDoorPair(a, b, candidates.front(), edgeType, k);
        for (std::size_t i = 1; i < candidates.size(); ++i)
            if (Utility::RandomBelow(100) < percent)
                OpenDoorPair(a, b, candidates[i], edgeType, k);
    }
}

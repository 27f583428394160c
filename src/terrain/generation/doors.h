#pragma once
// Doors between placed rooms of a dungeon layout: the exit ring around a block, the exits that
// face each other across a shared wall, and opening them in both rooms at once.

#include <cstdint>
#include <vector>

#include "utility/geometry.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "tile_map/edge_type.h"

namespace Terrain::Generation
{
    // The unit just outside perimeter place i of a w x h block at the origin (clockwise from the
    // top-left: top side, right side, bottom side, left side).
    Utility::Point PerimeterCell(std::int32_t index, Utility::Point origin, std::int32_t w, std::int32_t h);
    // B's exit index across the shared wall from A's exit i.
    std::int32_t FacingPerimeterIndex(const RoomInstance& a, const RoomInstance& b, std::int32_t index);
    // A's exit indices along the wall shared with B that may take a door of the edge type.
    std::vector<std::int32_t> DoorCandidates(const RoomInstance& a, const RoomInstance& b, const EdgeTypeHandle& edgeType, bool chirality);
    void OpenDoorPair(RoomInstance& a, RoomInstance& b, std::int32_t index, const EdgeTypeHandle& edgeType, bool chirality);
    // Opens one shuffled candidate, then each further one with the percentage. Throws
    // CriticalTerrainGenerationError "Could not open doors!?" without a candidate.
    void OpenDoors(RoomInstance& b, RoomInstance& a, std::uint32_t percent, const EdgeTypeHandle& edgeType, bool chirality);

    // Shuffles in place: each position swaps with one drawn among those from it on.
    template <typename T>
    void ShuffleInPlace(std::vector<T>& items);
}

#include "utility/random.h"

template <typename T>
void Terrain::Generation::ShuffleInPlace(std::vector<T>& items)
{
    for (std::size_t p = 0; p < items.size(); ++p)
    {
        const std::size_t k = Utility::RandomBelow(static_cast<std::uint32_t>(items.size() - p));
        std::swap(items[p], items[p + k]);
    }
}

#pragma once
// The weighted list and its one-draw choice. The server makes the same draws, so the walk is in
// insertion order and the total is kept by whoever appends, never recomputed.

#include <cstdint>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/terrain_generation_error.h"
#include "terrain/tile_data.h"

namespace Terrain::Generation
{
    // A tile in one orientation, as the tile index and the fill stages offer them.
    struct TileCandidate
    {
        TileDataHandle tile;
        std::int32_t rotation = 0;
        std::int32_t weight = 0;
    };

    template <typename Entry>
    struct WeightedList
    {
        std::vector<Entry> entries;
        std::int32_t totalWeight = 0;

        void Add(Entry entry)
        {
            // Wraps as the 32-bit sum does; a wrapped total is refused by the draw.
            totalWeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(totalWeight) + static_cast<std::uint32_t>(entry.weight));
            entries.push_back(std::move(entry));
        }

        // The first entry; the shared empty entry for a list without entries.
        const Entry& First() const
        {
            static const Entry empty{};
            return entries.empty() ? empty : entries.front();
        }

        // The first entry whose running weight exceeds a draw below the total; the shared empty
        // entry (and no draw) for a total of 0. A total of 1 draws nothing either.
        const Entry& PickRandom() const
        {
            static const Entry empty{};
            if (totalWeight == 0)
                return empty;
            if (totalWeight < 0)
                throw CriticalTerrainGenerationError() << L"Weighted list with a negative total weight " << totalWeight;
            auto r = static_cast<std::int32_t>(Utility::RandomBelow(static_cast<std::uint32_t>(totalWeight)));
            std::size_t i = 0;
            // A total above the sum of the weights would walk off the end: a broken list.
            while (i < entries.size() && entries[i].weight <= r)
            {
                r -= entries[i].weight;
                ++i;
            }
            if (i == entries.size())
                throw CriticalTerrainGenerationError() << L"Weighted list total " << totalWeight << L" exceeds the weights of its "
                                                       << entries.size() << L" entries";
            return entries[i];
        }
    };
}

#pragma once
// The weighted list and its one-draw choice. The server makes the same draws, so the walk is in
// insertion order and the total is kept by whoever appends, never recomputed.

#include <cstdint>
#include <vector>

#include "utility/random.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_data.h"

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
            // Wraps as the server's 32-bit sum does.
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
        // entry (and no draw) for a total of 0. A total of 1 draws nothing either. The draw and the
        // walk are the server's: a negative total is drawn below as an unsigned bound, and a draw
        // that reads negative as a signed value stops at the first entry.
        const Entry& PickRandom() const
        {
            static const Entry empty{};
            if (totalWeight == 0)
                return empty;
            auto r = static_cast<std::int32_t>(Utility::RandomBelow(static_cast<std::uint32_t>(totalWeight)));
            std::size_t i = 0;
            while (i < entries.size() && entries[i].weight <= r)
            {
                r = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) - static_cast<std::uint32_t>(entries[i].weight));
                ++i;
            }
            // A total above the sum of the weights would walk off the end: a broken list.
            if (i == entries.size())
                throw CriticalTerrainGenerationError() << L"Weighted list total " << totalWeight << L" exceeds the weights of its "
                                                       << entries.size() << L" entries";
            return entries[i];
        }
    };
}

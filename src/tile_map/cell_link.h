#pragma once
// Where the tile map filed a positioned object: a node of one of a cell's three object lists.

#include <cstdint>

namespace Game::Components
{
    class Positioned;
}

namespace Terrain
{
    inline constexpr std::int32_t Unfiled = 0x7FFFFFFF;

    struct CellLink
    {
        Game::Components::Positioned* owner = nullptr;
        CellLink* previous = nullptr;
        CellLink* next = nullptr;
        std::int32_t cellX = Unfiled;
        std::int32_t cellY = Unfiled;
        // 0 blocking, 1 other, 2 static.
        std::int32_t kind = 0;
        // Bits the owner sets before it is first filed and never changes while filed; each cell
        // counts its entries per list and bit, so that a search can pass over cells that hold no
        // object of interest without walking them.
        std::uint8_t marks = 0;
        // Where the cell's array of filed objects holds this entry.
        std::uint32_t slot = 0;

        bool IsFiled() const { return cellX != Unfiled; }
    };
}

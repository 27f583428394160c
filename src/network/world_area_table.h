#pragma once
// What the login session needs of the world-area table: a row found by the area hash that the
// servers send. Stands in until the game-data tables provide the real table and row reference.

#include <cstdint>
#include <memory>
#include <string>

namespace Network
{
    struct WorldAreaRow
    {
        std::wstring id;
        std::wstring name;
        bool isTown = false;
    };

    using WorldAreaRowReference = std::shared_ptr<const WorldAreaRow>;

    class WorldAreaTable
    {
    public:
        virtual ~WorldAreaTable() = default;
        // Null when no row has the key.
        virtual WorldAreaRowReference FindRowByNumericKey(std::uint32_t areaHash) const = 0;
    };
}

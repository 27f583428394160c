#pragma once
// How another character's equipped item looks: the record of one of the seven visible equipment
// positions that the "Inventories" component of a character carries.

#include <cstdint>

#include "data/row_reference.h"

namespace Network
{
    class TcpStream;
}

namespace Items
{
    struct EquippedItemAppearance
    {
        static constexpr std::int32_t PositionCount = 7;
        Data::RowReference identity;
        Data::RowReference secondIdentity;
        Data::RowReference effect;
        std::int32_t position = PositionCount;
        std::int32_t present = 0;
        std::int32_t extra = 0;

        // Position 0-6: anything else must not index the seven positions.
        bool HasValidPosition() const { return position >= 0 && position < PositionCount; }
    };

    // Reads one record into an existing one: position and present (sign-extended), then, when present,
    // the identity, second identity and effect keys and the extra byte. A short stream keeps the
    // record's previous contents (before the references are emptied) or leaves them empty (after).
    Network::TcpStream& ReadEquippedItemAppearance(Network::TcpStream& stream, EquippedItemAppearance& record);
    // The same layout; a key is the row's numeric key, 0 for an empty reference.
    void WriteEquippedItemAppearance(Network::TcpStream& stream, const EquippedItemAppearance& record);
}

#pragma once
// Stand-in: the item code's mods record and equipped-item appearance record, with their readers,
// as the ObjectMagicProperties and Inventories components take them. The items subsystem builds the
// real ones (with the stat sums of the mods and their texts); this keeps only what the wire holds,
// read exactly as the item code reads it, so that the components read their records correctly.

#include <cstdint>
#include <vector>

#include "data/row_reference.h"

namespace Network
{
    class TcpStream;
}

namespace Game::ItemRecordStandIn
{
    struct ItemMod
    {
        std::vector<std::int32_t> values;
        Data::RowReference mod;
    };

    struct ModState
    {
        std::vector<Data::RowReference> nameWords;
        bool identified = false;
        std::uint32_t rarity = 0;
        std::vector<ItemMod> implicitMods;
        std::vector<ItemMod> explicitMods;
    };

    // Rarity, identified word, implicit mods, and when identified the name words and explicit mods.
    // Stops at the first short read (the stream's underflow flag tells the caller); a mod key that
    // Data/Mods.dat does not hold throws std::runtime_error "Deserialised a mod that we don't recognise".
    void ReadModState(Network::TcpStream& stream, ModState& state);

    struct EquippedItemAppearance
    {
        Data::RowReference identity;
        Data::RowReference secondIdentity;
        Data::RowReference effect;
        // 7: a fresh record that fills no position.
        std::int32_t position = 7;
        std::int32_t present = 0;
        std::int32_t extra = 0;
    };

    // Position and present bytes, then, when present, three row keys and the extra byte. A short read
    // leaves what it could not read as it was.
    void ReadEquippedItemAppearance(Network::TcpStream& stream, EquippedItemAppearance& record);
}

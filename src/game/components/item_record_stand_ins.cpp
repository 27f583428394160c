/*
 * Reads an item's mods record and its equipped appearance from the network stream, turning numeric
 * keys into references to data table rows. Leading fields go into locals first and reach the
 * record only after an underflow check. The public readers return nothing, so a caller learns of a
 * short read from the stream's underflow flag; an unknown mod key throws instead.
 */
#include "game/components/item_record_stand_ins.h"

#include <stdexcept>

#include "data/all_tables.h"
#include "network/packet.h"
#include "network/tcp_stream.h"

namespace Game::ItemRecordStandIn
{
    namespace
    {
        void ReadMod(Network::TcpStream& stream, ItemMod& mod)
        {
            std::uint32_t key = 0;
            std::uint8_t count = 0;
            Network::ReadU32(stream, key);
            Network::ReadU8(stream, count);
            // Checked before the lookup, since a short read would otherwise look up a key that
            // never arrived and could throw as an unknown mod.
            if (stream.IsUnderflow())
                return;
            mod.mod = Data::FindRowByNumericKey(Data::GetModsTable(), key);
            if (!mod.mod)
                throw std::runtime_error("Deserialised a mod that we don't recognise");
            // The count is one byte, so at most 255 values are allocated. A short read among the
            // values is caught by ReadMods after this returns.
            mod.values.resize(count);
            for (std::int32_t& value : mod.values)
                Network::ReadI32(stream, value);
        }

        // The count is checked against what can still follow, so that a bad count sizes nothing.
        bool ReadMods(Network::TcpStream& stream, std::vector<ItemMod>& mods)
        {
            std::uint32_t count = 0;
            Network::ReadU32(stream, count);
            if (stream.IsUnderflow())
                return false;
            // The smallest mod takes 5 bytes, a 4-byte key and a 1-byte count. With 23 bytes
            // buffered at most 4 mods can follow, so a count of 5 marks the stream as underflowed.
            if (count > stream.Buffered() / 5)
            {
                stream.SetUnderflow();
                return false;
            }
            mods.resize(count);
            for (ItemMod& mod : mods)
            {
                ReadMod(stream, mod);
                if (stream.IsUnderflow())
                    return false;
            }
            return true;
        }
    }

    void ReadModState(Network::TcpStream& stream, ModState& state)
    {
        std::uint8_t rarity = 0;
        std::uint32_t identified = 0;
        Network::ReadU8(stream, rarity);
        Network::ReadU32(stream, identified);
        if (stream.IsUnderflow())
            return;
        state.rarity = rarity;
        state.identified = identified != 0;
        // An unidentified item's record ends here, and nameWords and explicitMods keep whatever
        // the state already held.
        if (!ReadMods(stream, state.implicitMods) || !state.identified)
            return;
        std::uint8_t words = 0;
        Network::ReadU8(stream, words);
        if (stream.IsUnderflow())
            return;
        state.nameWords.resize(words);
        const auto table = Data::GetWordsTable();
        for (Data::RowReference& word : state.nameWords)
        {
            std::uint32_t key = 0;
            Network::ReadU32(stream, key);
            if (stream.IsUnderflow())
                return;
            // Unlike a mod key, a word key that finds no row does not throw; the lookup's result
            // is stored as it is.
            word = Data::FindRowByNumericKey(table, key);
        }
        ReadMods(stream, state.explicitMods);
    }

    void ReadEquippedItemAppearance(Network::TcpStream& stream, EquippedItemAppearance& record)
    {
        std::uint8_t position = 0;
        std::uint8_t present = 0;
        Network::ReadU8(stream, position);
        Network::ReadU8(stream, present);
        if (stream.IsUnderflow())
            return;
        record.position = static_cast<std::int8_t>(position);
        record.present = static_cast<std::int8_t>(present);
        // Cleared before the present test, so an emptied position keeps no rows of the previous
        // item. If the keys then run short, the references stay cleared although position and
        // present are already new.
        record.identity = {};
        record.secondIdentity = {};
        record.effect = {};
        if (record.present == 0)
            return;
        std::uint16_t identity = 0;
        std::uint16_t second = 0;
        std::uint16_t effect = 0;
        std::uint8_t extra = 0;
        Network::ReadU16(stream, identity);
        Network::ReadU16(stream, second);
        Network::ReadU16(stream, effect);
        Network::ReadU8(stream, extra);
        if (stream.IsUnderflow())
            return;
        const auto identities = Data::GetItemVisualIdentityTable();
        record.identity = Data::FindRowByNumericKey(identities, identity);
        // Key 0 means no row for the second identity and the effect, while the first identity is
        // looked up whatever its key.
        if (second != 0)
            record.secondIdentity = Data::FindRowByNumericKey(identities, second);
        if (effect != 0)
            record.effect = Data::FindRowByNumericKey(Data::GetItemVisualEffectTable(), effect);
        record.extra = static_cast<std::int8_t>(extra);
    }
}

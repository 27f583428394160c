/*
 * Converts the look of one equipped item between its wire record and row references. A record is 2
 * bytes for an empty position and 9 for a filled one: position, present, three 16-bit keys and an
 * extra byte. The reader turns keys into table rows and the writer turns rows back into keys, so a
 * change to the order or width of a field has to be made in both.
 */
#include "items/equipped_item_appearance.h"

#include "data/item_presentation_tables.h"
#include "data/monster_type_tables.h"
#include "network/packet.h"

namespace Items
{
    Network::TcpStream& ReadEquippedItemAppearance(Network::TcpStream& stream, EquippedItemAppearance& record)
    {
        std::uint8_t bytes[2] = {};
        Network::ReadRaw(stream, bytes, 2);
        if (stream.IsUnderflow())
            return stream;
        // The byte 0xFF becomes -1 here, which HasValidPosition rejects; the reader itself accepts
        // it.
        record.position = static_cast<std::int8_t>(bytes[0]);
        record.present = static_cast<std::int8_t>(bytes[1]);
        record.identity = {};
        record.secondIdentity = {};
        record.effect = {};
        if (record.present == 0)
            return stream;
        std::uint16_t identityKey = 0;
        std::uint16_t secondKey = 0;
        std::uint16_t effectKey = 0;
        std::uint8_t extra = 0;
        Network::ReadU16(stream, identityKey);
        Network::ReadU16(stream, secondKey);
        Network::ReadU16(stream, effectKey);
        Network::ReadU8(stream, extra);
        // One check covers all four reads, so no row is looked up from a key that didn't arrive.
        if (stream.IsUnderflow())
            return stream;
        const auto identities = Data::GetItemVisualIdentityTable();
        record.identity = Data::FindRowByNumericKey(identities, identityKey);
        // Key 0 means no row for this and the effect, so the lookup is skipped; the first identity
        // is looked up whatever its key.
        if (secondKey != 0)
            record.secondIdentity = Data::FindRowByNumericKey(identities, secondKey);
        if (effectKey != 0)
            record.effect = Data::FindRowByNumericKey(Data::GetItemVisualEffectTable(), effectKey);
        record.extra = static_cast<std::int8_t>(extra);
        return stream;
    }

    void WriteEquippedItemAppearance(Network::TcpStream& stream, const EquippedItemAppearance& record)
    {
        Network::WriteU8(stream, static_cast<std::uint8_t>(record.position));
        Network::WriteU8(stream, static_cast<std::uint8_t>(record.present));
        // The reader stops after two bytes when present is 0, so anything more would shift the
        // data that follows.
        if (record.present == 0)
            return;
        const auto* identity = record.identity.Get<Data::ItemVisualIdentity_Row>();
        const auto* second = record.secondIdentity.Get<Data::ItemVisualIdentity_Row>();
        const auto* effect = record.effect.Get<Data::ItemVisualEffect_Row>();
        Network::WriteU16(stream, identity != nullptr ? static_cast<std::uint16_t>(identity->Number()) : 0);
        Network::WriteU16(stream, second != nullptr ? static_cast<std::uint16_t>(second->Number()) : 0);
        Network::WriteU16(stream, effect != nullptr ? static_cast<std::uint16_t>(effect->Number()) : 0);
        Network::WriteU8(stream, static_cast<std::uint8_t>(record.extra));
    }
}

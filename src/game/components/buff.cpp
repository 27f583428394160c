/*
 * Builds buffs from the server's records and answers questions about them from their definition
 * row. Read takes the fixed fields first, then uses the definition index to learn how many values
 * follow, so the definition table must match the sender's.
 */
#include "game/components/buff.h"

#include <bit>

#include "network/packet.h"
#include "network/tcp_stream.h"
#include "stats/stat_index.h"

namespace Game
{
    Buff::Buff(Data::RowReference definition, std::vector<std::int32_t> buffValues) : values(std::move(buffValues)), definition_(std::move(definition)) {}

    // The event is raised in the destructor body, while the values and the definition can still be
    // read by subscribers.
    Buff::~Buff() { destroyedEvent.Raise(*this); }

    std::int32_t Buff::GetStackKind() const { return GetDefinitionRow().StackKind(); }

    std::int32_t Buff::GetStackGroup() const { return GetDefinitionRow().StackGroup(); }

    bool Buff::ListsStat(int stat) const
    {
        for (const Data::RowReference& reference : GetDefinitionRow().Stats())
            if (Stats::GetStatIndex(reference) == stat)
                return true;
        return false;
    }

    std::unique_ptr<Buff> Buff::Read(Network::TcpStream& stream)
    {
        std::uint32_t index = 0, duration = 0, valueA = 0, applier = 0;
        std::uint16_t valueB = 0, valueD = 0;
        std::uint8_t flagC = 0;
        Network::ReadU32(stream, index);
        Network::ReadU32(stream, duration);
        Network::ReadU32(stream, valueA);
        Network::ReadU32(stream, applier);
        Network::ReadU16(stream, valueB);
        Network::ReadU8(stream, flagC);
        Network::ReadU16(stream, valueD);
        // Tested before the index is used, since a short read leaves no index to rely on.
        if (stream.IsUnderflow())
            return nullptr;
        const auto table = Data::GetBuffDefinitionsTable();
        if (index >= table->RowCount())
            throw Network::DeserialisationFailure("Buff record names a definition past the table", &stream);
        Data::RowReference definition = Data::GetRow(index, table);
        // The record carries no count of its own: a definition listing three stats is followed by
        // three values, twelve bytes.
        const auto count = definition.Get<Data::BuffDefinitions_Row>()->Stats().size();
        // The values are all-or-nothing: the count is checked against the buffered bytes first.
        if (!Network::CountFits(stream, count, 4))
            return nullptr;
        std::vector<std::int32_t> values(count);
        for (std::int32_t& value : values)
            Network::ReadI32(stream, value);
        if (stream.IsUnderflow())
            return nullptr;
        auto buff = std::make_unique<Buff>(std::move(definition), std::move(values));
        // The duration travels as the raw bits of a float, so 0x3F800000 becomes 1.0; a numeric
        // conversion would give a huge number instead.
        buff->remaining = std::bit_cast<float>(duration);
        buff->applierId = applier;
        buff->valueA = valueA;
        buff->valueB = valueB;
        buff->valueD = valueD;
        buff->flagC = flagC;
        return buff;
    }
}

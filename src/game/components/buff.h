#pragma once
// One buff on one object, as the server's buff record gives it: its definition row, the time it
// has left, the values the server computed for it and four small numbers the buff displays show.

#include <cstdint>
#include <memory>
#include <vector>

#include "data/row_reference.h"
#include "data/stats_tables.h"
#include "utility/event.h"

namespace Network
{
    class TcpStream;
}

namespace Game
{
    class Buff
    {
    public:
        // Reads one buff record; none when the stream runs short (underflow set, no table reference
        // left held). A definition index past the table's rows leaves nothing to size the values
        // from, so the rest of the message cannot be framed: Network::DeserialisationFailure.
        static std::unique_ptr<Buff> Read(Network::TcpStream& stream);

        Buff(Data::RowReference definition, std::vector<std::int32_t> values);
        // Tells the destroyed event's subscribers first, so that they let go of the buff.
        ~Buff();
        Buff(const Buff&) = delete;
        Buff& operator=(const Buff&) = delete;

        const Data::BuffDefinitions_Row& GetDefinitionRow() const { return *definition_.Get<Data::BuffDefinitions_Row>(); }
        const Data::RowReference& GetDefinition() const { return definition_; }
        // 3 keeps only the strongest active, 5 queues the weaker ones.
        std::int32_t GetStackKind() const;
        // Buffs of one group stack as one definition; 2 is no group.
        std::int32_t GetStackGroup() const;
        // The first value orders buffs of one kind (0 when the definition lists no stats).
        std::int32_t GetFirstValue() const { return values.empty() ? 0 : values.front(); }
        bool ListsStat(int stat) const;

        float remaining = 0.0f;
        std::uint32_t applierId = 0;
        std::uint32_t auraOwnerId = 0;
        std::uint32_t valueA = 0;
        std::uint16_t valueB = 0;
        std::uint16_t valueD = 0;
        std::uint8_t flagC = 0;
        Utility::Event<Buff&> destroyedEvent;
        std::vector<std::int32_t> values;

    private:
        Data::RowReference definition_;
    };
}

#pragma once
// The "Sockets" component: up to six sockets with colour codes, the items socketed in them (full
// item records nested in the component's record) and the sizes of the groups of linked sockets.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/item.h"

namespace Items
{
    class SocketsType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Sockets";
        static constexpr std::size_t PositionCount = 7;
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        // "socket_info": tokens index:x:y; tokens of another form or with an index outside 0-6 are
        // ignored.
        bool SetString(const std::string& name, const std::wstring& value) override;

        struct Position
        {
            std::int32_t x = 0;
            std::int32_t y = 0;
        };
        std::array<Position, PositionCount> positions{};
    };

    class Sockets : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Sockets";
        static constexpr std::size_t MaxSockets = 6;
        using ItemComponent::ItemComponent;

        // Colours and link groups; the other's socketed items are destroyed, none are copied.
        void CopyStateTo(ItemComponent& other) const override;
        void WriteState(RecordWriter& out) const override;
        // Throws Network::DeserialisationFailure for a socket count above 6 or link groups that
        // sum past 6, and for a socketed item of an unknown type (its state cannot be skipped).
        void ReadState(Network::TcpStream& stream) override;

        // The sum of the link group sizes.
        std::uint32_t GetSocketCount() const;

        std::array<std::int32_t, MaxSockets> colours{5, 5, 5, 5, 5, 5};
        std::array<std::unique_ptr<Item>, MaxSockets> items;
        std::vector<std::uint8_t> linkGroups;
        std::uint8_t dataWithheld = 0;
    };
}

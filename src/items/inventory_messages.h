#pragma once
// The three instance-server messages of the inventory sets: 82 a change to one inventory, 83 an
// inventory added, 84 an inventory removed. Each carries the selector of the set (0 the first set,
// any other value the second) and the inventory id. The readers are here; the instance session
// reads them through its message factory and dispatches them.

#include <cstdint>
#include <memory>

#include "items/inventory.h"
#include "network/packet.h"

namespace Items
{
    class InventorySet;

    class InventoryMessage : public Network::Packet
    {
    public:
        using Network::Packet::Packet;
        // Applies the message to the set its selector names.
        void ApplyTo(InventorySet& first, InventorySet& second) const;
        virtual void Apply(InventorySet& set) const = 0;

        std::uint8_t selector = 0;
        std::uint32_t inventoryId = 0;
    };

    class InventoryChangeMessage : public InventoryMessage
    {
    public:
        static constexpr std::uint8_t Id = 82;
        InventoryChangeMessage() : InventoryMessage(Id) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Network::Packet> Clone() const override;
        void Apply(InventorySet& set) const override;
        // The fields after the id byte; null when the stream ran short.
        static std::unique_ptr<InventoryChangeMessage> Read(Network::TcpStream& stream);

        InventoryChange change;
    };

    class InventoryAddedMessage : public InventoryMessage
    {
    public:
        static constexpr std::uint8_t Id = 83;
        InventoryAddedMessage() : InventoryMessage(Id) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Network::Packet> Clone() const override;
        void Apply(InventorySet& set) const override;
        static std::unique_ptr<InventoryAddedMessage> Read(Network::TcpStream& stream);

        std::shared_ptr<Inventory> inventory;
        std::uint8_t locked = 0;
        std::uint8_t secondFlag = 0;
    };

    class InventoryRemovedMessage : public InventoryMessage
    {
    public:
        static constexpr std::uint8_t Id = 84;
        InventoryRemovedMessage() : InventoryMessage(Id) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Network::Packet> Clone() const override;
        void Apply(InventorySet& set) const override;
        static std::unique_ptr<InventoryRemovedMessage> Read(Network::TcpStream& stream);
    };

    // The message of one of the three ids with its fields read; null for another id or a short stream.
    std::unique_ptr<InventoryMessage> ReadInventoryMessage(std::uint8_t id, Network::TcpStream& stream);
}

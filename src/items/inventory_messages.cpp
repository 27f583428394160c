/*
 * Turns the bytes of the three inventory messages into objects, writes them back, and carries each
 * one out on an inventory set. Reading starts at ReadInventoryMessage, which picks the reader by
 * id; that reader fills the common header, then the message's own fields, and gives null once it
 * finds the stream short. ApplyTo later chooses the set, and the message's Apply makes one call on
 * it.
 */
#include "items/inventory_messages.h"

#include "items/inventory_set.h"

namespace Items
{
    namespace
    {
        // Starts after the id byte, which the caller has used to choose the reader. It does not
        // test for underflow itself, so each Read does that before trusting the two fields.
        void ReadHeader(Network::TcpStream& stream, InventoryMessage& message)
        {
            Network::ReadU8(stream, message.selector);
            Network::ReadU32(stream, message.inventoryId);
        }

        // Writes the id byte that ReadHeader leaves out; the selector and inventory id must keep
        // the same order in both.
        void WriteHeader(Network::TcpStream& stream, const InventoryMessage& message)
        {
            Network::WriteU8(stream, message.id);
            Network::WriteU8(stream, message.selector);
            Network::WriteU32(stream, message.inventoryId);
        }
    }

    void InventoryMessage::ApplyTo(InventorySet& first, InventorySet& second) const { Apply(selector == 0 ? first : second); }

    // ---- 82 ----

    void InventoryChangeMessage::Write(Network::TcpStream& stream) const
    {
        WriteHeader(stream, *this);
        WriteInventoryChange(stream, change);
    }

    std::unique_ptr<Network::Packet> InventoryChangeMessage::Clone() const
    {
        // Placed items are shared: a clone applies the same items.
        auto copy = std::make_unique<InventoryChangeMessage>();
        copy->selector = selector;
        copy->inventoryId = inventoryId;
        copy->change = change;
        return copy;
    }

    void InventoryChangeMessage::Apply(InventorySet& set) const { set.ApplyChange(inventoryId, change); }

    std::unique_ptr<InventoryChangeMessage> InventoryChangeMessage::Read(Network::TcpStream& stream)
    {
        auto message = std::make_unique<InventoryChangeMessage>();
        ReadHeader(stream, *message);
        // Stops here so that the change reader is not started on a stream that already ran short.
        if (stream.IsUnderflow())
            return nullptr;
        ReadInventoryChange(stream, message->change);
        if (stream.IsUnderflow())
            return nullptr;
        return message;
    }

    // ---- 83 ----

    void InventoryAddedMessage::Write(Network::TcpStream& stream) const
    {
        WriteHeader(stream, *this);
        if (inventory)
            WriteInventory(stream, *inventory);
        Network::WriteU8(stream, locked);
        Network::WriteU8(stream, secondFlag);
    }

    // The copy holds the same Inventory object, so applying both the original and the clone would
    // file one inventory twice, and a change made through one shows in the other.
    std::unique_ptr<Network::Packet> InventoryAddedMessage::Clone() const
    {
        auto copy = std::make_unique<InventoryAddedMessage>();
        copy->selector = selector;
        copy->inventoryId = inventoryId;
        copy->inventory = inventory;
        copy->locked = locked;
        copy->secondFlag = secondFlag;
        return copy;
    }

    void InventoryAddedMessage::Apply(InventorySet& set) const { set.AddInventory(inventoryId, inventory, locked != 0, secondFlag != 0); }

    std::unique_ptr<InventoryAddedMessage> InventoryAddedMessage::Read(Network::TcpStream& stream)
    {
        auto message = std::make_unique<InventoryAddedMessage>();
        ReadHeader(stream, *message);
        if (stream.IsUnderflow())
            return nullptr;
        message->inventory = ReadInventory(stream);
        Network::ReadU8(stream, message->locked);
        Network::ReadU8(stream, message->secondFlag);
        // Two separate failures: the inventory itself may be cut short, which leaves it empty, or
        // the stream may end in the flags after a complete inventory. Past this test the inventory
        // is non-null, which AddInventory relies on when it reads the slot.
        if (stream.IsUnderflow() || !message->inventory)
            return nullptr;
        return message;
    }

    // ---- 84 ----

    void InventoryRemovedMessage::Write(Network::TcpStream& stream) const { WriteHeader(stream, *this); }

    std::unique_ptr<Network::Packet> InventoryRemovedMessage::Clone() const { return std::make_unique<InventoryRemovedMessage>(*this); }

    void InventoryRemovedMessage::Apply(InventorySet& set) const { set.RemoveInventory(inventoryId); }

    std::unique_ptr<InventoryRemovedMessage> InventoryRemovedMessage::Read(Network::TcpStream& stream)
    {
        auto message = std::make_unique<InventoryRemovedMessage>();
        ReadHeader(stream, *message);
        if (stream.IsUnderflow())
            return nullptr;
        return message;
    }

    // Null stands for both an unknown id and a short stream, so a caller that must tell them apart
    // has to test the stream's underflow flag.
    std::unique_ptr<InventoryMessage> ReadInventoryMessage(std::uint8_t id, Network::TcpStream& stream)
    {
        switch (id)
        {
        case InventoryChangeMessage::Id: return InventoryChangeMessage::Read(stream);
        case InventoryAddedMessage::Id: return InventoryAddedMessage::Read(stream);
        case InventoryRemovedMessage::Id: return InventoryRemovedMessage::Read(stream);
        default: return nullptr;
        }
    }
}

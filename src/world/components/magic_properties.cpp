/*
 * Turns server messages into item-style state on an object. One component keeps a single modifier
 * state with its description list; the other holds equipment slots and relays their changes to
 * listeners. An equipment message is parsed whole into a temporary list, then applied record by
 * record, with removal told before addition.
 */
#include "world/components/magic_properties.h"

#include <algorithm>

#include "network/packet.h"
#include "network/tcp_stream.h"

namespace Game::Components
{
    Component* ObjectMagicPropertiesType::CreateComponent(Object& owner) const
    {
        return new ObjectMagicProperties(owner, *this);
    }

    bool ObjectMagicPropertiesType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "stat_description_list")
            return false;
        statDescriptions = ::Stats::GetStatDescriptions(value);
        return true;
    }

    // Copies the type's description handle, so the type's strings must be set before objects are
    // created from it.
    ObjectMagicProperties::ObjectMagicProperties(Object& owner, const ObjectMagicPropertiesType& type)
        : NetworkedComponent(owner), type_(&type), mods_(type.statDescriptions), statDescriptions_(type.statDescriptions)
    {
        mods_.SetIdentified(true);
    }

    void ObjectMagicProperties::ReadChanges(Network::TcpStream& stream)
    {
        Items::ReadModState(stream, mods_);
    }

    Component* InventoriesType::CreateComponent(Object& owner) const
    {
        return new Inventories(owner, *this);
    }

    // Drops every entry for this listener, even if it was added twice; an unknown one changes
    // nothing.
    void Inventories::RemoveListener(InventoriesListener* listener)
    {
        std::erase(listeners_, listener);
    }

    void Inventories::ReadChanges(Network::TcpStream& stream)
    {
        std::uint8_t count = 0;
        Network::ReadU8(stream, count);
        if (stream.IsUnderflow())
            return;
        std::vector<Items::EquippedItemAppearance> records(count);
        for (Items::EquippedItemAppearance& record : records)
        {
            Items::ReadEquippedItemAppearance(stream, record);
            if (stream.IsUnderflow())
                return;
        }
        for (const Items::EquippedItemAppearance& record : records)
        {
            // The slot indexes the seven records: a record for any other slot is skipped.
            if (record.position < 0 || static_cast<std::size_t>(record.position) >= SlotCount)
                continue;
            Items::EquippedItemAppearance& slot = slots_[static_cast<std::size_t>(record.position)];
            if (slot.present != 0)
            {
                // Listeners get this copy because the slot is cleared first: one that calls
                // GetSlot during the removal already finds it empty.
                const Items::EquippedItemAppearance removed = slot;
                slot.identity = {};
                slot.secondIdentity = {};
                slot.effect = {};
                slot.present = 0;
                for (std::size_t i = 0; i < listeners_.size(); ++i)
                    listeners_[i]->OnInventoryRemoved(removed);
            }
            slot = record;
            // A record with present 0 empties its slot: if slot 1 was filled, listeners hear a
            // removal and no addition. An identical record still raises both.
            if (slot.present != 0)
                for (std::size_t i = 0; i < listeners_.size(); ++i)
                    listeners_[i]->OnInventoryAdded(slot);
        }
    }
}

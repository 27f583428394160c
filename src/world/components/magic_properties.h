#pragma once
// Item-style data on game objects: "ObjectMagicProperties" (an object's rarity and modifiers, in the
// form of an item's) and "Inventories" (the seven equipment records of an object). Both only read
// what the server sends.

#include <array>
#include <cstdint>
#include <vector>

#include "object_model/component.h"
#include "items/equipped_item_appearance.h"
#include "items/mods.h"
#include "stats/stat_descriptions.h"

namespace Game
{
    class InventoriesListener
    {
    public:
        virtual ~InventoriesListener() = default;
        virtual void OnInventoryAdded(const Items::EquippedItemAppearance& /*record*/) {}
        virtual void OnInventoryRemoved(const Items::EquippedItemAppearance& /*record*/) {}
    };

    namespace Components
    {
        class ObjectMagicPropertiesType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetString(const std::string& name, const std::wstring& value) override;
            void AddRequiredComponents(std::vector<std::string>& names) const override { names.emplace_back("Stats"); }

            ::Stats::StatDescriptionSetHandle statDescriptions;
        };

        class ObjectMagicProperties : public NetworkedComponent
        {
        public:
            ObjectMagicProperties(Object& owner, const ObjectMagicPropertiesType& type);
            void ReadState(Network::TcpStream& stream) override { ReadChanges(stream); }
            void ReadChanges(Network::TcpStream& stream) override;

            const Items::ModState& GetMods() const { return mods_; }
            const ::Stats::StatDescriptionSetHandle& GetStatDescriptions() const { return statDescriptions_; }

        private:
            const ObjectMagicPropertiesType* type_;
            Items::ModState mods_;
            ::Stats::StatDescriptionSetHandle statDescriptions_;
        };

        class InventoriesType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
        };

        class Inventories : public NetworkedComponent
        {
        public:
            static constexpr std::size_t SlotCount = 7;

            Inventories(Object& owner, const InventoriesType& type) : NetworkedComponent(owner), type_(&type) {}
            void ReadState(Network::TcpStream& stream) override { ReadChanges(stream); }
            // A count, then that many records; a message that runs short changes nothing, and a
            // record for a slot beyond the seven is skipped.
            void ReadChanges(Network::TcpStream& stream) override;

            const Items::EquippedItemAppearance& GetSlot(std::size_t slot) const { return slots_[slot]; }
            void AddListener(InventoriesListener* listener) { listeners_.push_back(listener); }
            void RemoveListener(InventoriesListener* listener);

        private:
            const InventoriesType* type_;
            std::vector<InventoriesListener*> listeners_;
            std::array<Items::EquippedItemAppearance, SlotCount> slots_{};
        };
    }
}

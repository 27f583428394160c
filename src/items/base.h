#pragma once
// The "Base" component every item has: the type's cell size, levels, names, tags and base item
// type row; the item's own visual identity, flavour text and stack of itemised visual effects.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/base_item_types.h"
#include "data/item_presentation_tables.h"
#include "data/monster_type_tables.h"
#include "data/row_reference.h"
#include "items/item.h"

namespace Items
{
    class BaseType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Base";
        explicit BaseType(Game::ObjectType& owner);
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        // "tag" is false for an id that Data/Tags.dat lacks.
        bool SetString(const std::string& name, const std::wstring& value) override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes);

        std::int32_t width = 0;
        std::int32_t height = 0;
        std::wstring name;
        std::int32_t baseLevel = 0;
        std::wstring descriptionText;
        std::int32_t worldObjectSize = 0;
        Data::RowReference baseItemType;
        // Sorted by row position; a tag given twice is held twice.
        std::vector<Data::RowReference> tags;
        // The tables a record is read with, held with the type.
        Data::TableHandle<Data::ItemVisualIdentity_Row> identities;
        Data::TableHandle<Data::FlavourText_Row> flavourTexts;

        // The visual identity row of a numeric key when it is the key of the type's own identity
        // (which records mostly carry: that row is looked up once, at the fill), else null.
        const Data::RowReference* FindOwnIdentity(std::uint32_t key) const
        {
            return key == ownIdentityKey_ && !ownIdentity_.IsNull() ? &ownIdentity_ : nullptr;
        }

        // What a new item starts with: the identity and flavour text of the base item type row.
        const Data::RowReference& GetInitialIdentity() const { return initialIdentity_; }
        const Data::RowReference& GetInitialFlavourText() const { return initialFlavourText_; }

    private:
        friend class Base;

        std::uint32_t ownIdentityKey_ = 0;
        Data::RowReference ownIdentity_;
        Data::RowReference initialIdentity_;
        Data::RowReference initialFlavourText_;
        // The keys a record carries for the initial identity and flavour text.
        std::uint16_t initialIdentityKey_ = 0;
        std::uint16_t initialFlavourKey_ = 0;
    };

    class VisualIdentityListener
    {
    public:
        virtual void OnVisualIdentityChanged(const Data::RowReference& identity) = 0;

    protected:
        ~VisualIdentityListener() = default;
    };

    class Base : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Base";
        static constexpr std::size_t MaxEffects = 4;
        Base(Item& owner, const BaseType& type);

        // Visual identity and flavour text only.
        void CopyStateTo(ItemComponent& other) const override;
        void WriteState(RecordWriter& out) const override;
        // Throws std::runtime_error "Attempt to set visual identity to NULL" for an identity key
        // that no row has, "Unable to deserialise ItemisedVisualEffect on item" for an effect key
        // that names no effect, and Network::DeserialisationFailure for more than four effect keys.
        void ReadState(Network::TcpStream& stream) override;

        std::wstring GetName() const { return type_->name; }
        const BaseType& GetType() const { return *type_; }

        void SetVisualIdentity(const Data::RowReference& identity);
        void SetVisualIdentityByKey(std::uint32_t key);
        void SetFlavourTextByKey(std::uint32_t key);
        const Data::RowReference& GetVisualIdentity() const { return *visualIdentity_; }
        const Data::RowReference& GetFlavourText() const { return flavourText_; }

        // The effect stack (rows of Data/ItemisedVisualEffect.dat), in the order applied.
        const std::vector<Data::RowReference>& GetEffects() const { return effects_; }
        // Positions (ascending) of the entries that adding the effect would remove.
        std::vector<std::size_t> FindOverriddenEffects(const Data::RowReference& effect) const;
        // Throws std::runtime_error "It isn't possible to add more than 4 effects to an items
        // effect stack." when four remain after the removals (which stay done).
        void AddEffect(const Data::RowReference& effect);
        void SetEffectsFromKeys(std::span<const std::uint32_t> keys);
        Data::RowReference GetEffectiveVisualIdentity() const;

        std::vector<VisualIdentityListener*> visualIdentityListeners;

    private:
        // The rest of a record that changes something, after its fixed fields.
        void ReadChanges(Network::TcpStream& stream, std::uint16_t identityKey, std::uint16_t flavourKey, std::uint8_t count);
        // Takes the identity without a check or a listener call.
        void HoldIdentity(const Data::RowReference& identity);

        const BaseType* type_;
        // The type's initial identity, shared by the items that still show it (most do), or
        // heldIdentity_ once the item shows another.
        const Data::RowReference* visualIdentity_;
        Data::RowReference heldIdentity_;
        Data::RowReference flavourText_;
        // The keys the record carries for the identity and the flavour text, kept as they are set.
        std::uint16_t identityKey_ = 0;
        std::uint16_t flavourKey_ = 0;
        std::vector<Data::RowReference> effects_;
    };

    // The channel mask of an itemised visual effect: bit 1 identity, 2 second identity, 4 visual
    // effect, 8 stat, each when its reference is set.
    std::uint32_t EffectChannels(const Data::RowReference& effect);
}

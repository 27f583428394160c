/*
 * Holds the basic data of an item type and, for each item, its visual identity, flavour text and
 * stack of visual effects. The type is filled from a table row and keeps the initial references
 * with their keys; a new item starts from these and stores an identity of its own only when it
 * differs. Item state travels as a short record of keys: reading first tries to recognise a record
 * that changes nothing, then resolves the keys through the tables and applies them with the same
 * setters other callers use. Types must be filled before their items are created and must outlive
 * them.
 */
#include "items/base.h"

#include <algorithm>
#include <stdexcept>

#include "data/base_item_types.h"
#include "data/itemised_visual_effect.h"
#include "data/item_presentation_tables.h"
#include "data/mod_tables.h"
#include "data/monster_type_tables.h"
#include "network/packet.h"
#include "network/tcp_stream.h"
#include "utility/byte_order.h"

namespace Items
{
    namespace
    {
        // Orders by row address, which says nothing about the tags themselves but puts equal ones
        // side by side. Sorting and inserting must both use it.
        bool ByRow(const Data::RowReference& a, const Data::RowReference& b) { return a.Address() < b.Address(); }

        // The number is cut to 16 bits, the width of its field in the item record. A null
        // reference gives 0.
        std::uint16_t IdentityKey(const Data::RowReference& identity)
        {
            const auto* row = identity.Get<Data::ItemVisualIdentity_Row>();
            return row != nullptr ? static_cast<std::uint16_t>(row->Number()) : 0;
        }

        std::uint16_t FlavourKey(const Data::RowReference& flavour)
        {
            const auto* row = flavour.Get<Data::FlavourText_Row>();
            return row != nullptr ? static_cast<std::uint16_t>(row->Number()) : 0;
        }
    }

    BaseType::BaseType(Game::ObjectType& owner)
        : ItemComponentType(owner), identities(Data::GetItemVisualIdentityTable()), flavourTexts(Data::GetFlavourTextTable())
    {
    }

    ComponentLayout BaseType::GetComponentLayout() const { return ComponentLayout::Of<Base, BaseType>(); }

    // Returns false for a parameter it does not handle and then changes nothing.
    bool BaseType::SetInt(const std::string& parameter, std::int32_t value)
    {
        if (parameter == "x_size")
            width = value;
        else if (parameter == "y_size")
            height = value;
        else if (parameter == "base_level")
            baseLevel = value;
        else if (parameter == "world_object_size")
            worldObjectSize = value;
        else
            return false;
        return true;
    }

    bool BaseType::SetString(const std::string& parameter, const std::wstring& value)
    {
        if (parameter == "type_name")
            name = value;
        else if (parameter == "description_text")
            descriptionText = value;
        else if (parameter == "tag")
        {
            Data::RowReference tag = Data::FindRowById(Data::GetTagsTable(), value);
            // An unknown tag id is reported just like an unknown parameter, and the list stays as
            // it was.
            if (tag.IsNull())
                return false;
            // Merged after the equal ones, so that a tag given twice stays twice in order.
            const auto at = std::upper_bound(tags.begin(), tags.end(), tag, ByRow);
            tags.insert(at, std::move(tag));
        }
        else
            return false;
        return true;
    }

    // A path without a row leaves the type untouched. Otherwise the row's values replace the
    // current ones, except that its tags join those already present.
    void BaseType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes)
    {
        const Data::RowReference reference = Data::FindRowById(baseItemTypes, path);
        const auto* row = reference.Get<Data::BaseItemTypes_Row>();
        if (row == nullptr)
            return;
        width = row->Width();
        height = row->Height();
        name = std::wstring(row->Name());
        baseLevel = row->BaseLevel();
        worldObjectSize = row->WorldObjectSize();
        baseItemType = reference;
        for (const Data::RowReference& tag : row->Tags())
            tags.push_back(tag);
        // Restores the order that the binary search in SetString depends on, since the row's tags
        // were simply appended.
        std::stable_sort(tags.begin(), tags.end(), ByRow);
        initialIdentity_ = row->VisualIdentity();
        initialFlavourText_ = row->FlavourText();
        // Items copy these keys but reach the initial identity through a pointer, so filling the
        // type again later would change an existing item's identity and not its key.
        initialIdentityKey_ = IdentityKey(initialIdentity_);
        initialFlavourKey_ = FlavourKey(initialFlavourText_);
        ownIdentity_ = {};
        if (const auto* identity = row->VisualIdentity().Get<Data::ItemVisualIdentity_Row>())
        {
            ownIdentityKey_ = static_cast<std::uint32_t>(identity->Number());
            // Looked up once here, by the same search SetVisualIdentityByKey falls back on, so
            // that reading an item with its type's usual identity needs no table search.
            ownIdentity_ = Data::FindRowByNumericKey(identities, ownIdentityKey_);
        }
    }

    // The item points at the type's identity instead of copying the reference; heldIdentity_ stays
    // empty until a different one is set.
    Base::Base(Item& owner, const BaseType& type)
        : ItemComponent(owner), type_(&type), visualIdentity_(&type.initialIdentity_), flavourText_(type.initialFlavourText_),
          identityKey_(type.initialIdentityKey_), flavourKey_(type.initialFlavourKey_)
    {
    }

    // Keeps the rule that visualIdentity_ points either at the type's initial identity or at this
    // item's heldIdentity_, with identityKey_ matching it. Because the pointer may lead into the
    // object itself, copying it to another item would tie that item to this one. Listeners are not
    // told here.
    void Base::HoldIdentity(const Data::RowReference& identity)
    {
        // First, so that an identity of another table leaves the item as it was.
        const std::uint16_t key = IdentityKey(identity);
        if (identity == type_->initialIdentity_)
        {
            visualIdentity_ = &type_->initialIdentity_;
            heldIdentity_ = {};
        }
        else
        {
            heldIdentity_ = identity;
            visualIdentity_ = &heldIdentity_;
        }
        identityKey_ = key;
    }

    // The other component must be a Base. Going through HoldIdentity compares the identity with
    // the target's own type, so the pointer comes out right even when the two types differ. The
    // target's effects and listeners are left alone.
    void Base::CopyStateTo(ItemComponent& other) const
    {
        auto& target = static_cast<Base&>(other);
        target.HoldIdentity(*visualIdentity_);
        target.flavourText_ = flavourText_;
        target.flavourKey_ = flavourKey_;
    }

    namespace
    {
        // An effect is identified in the record by the numeric key of its base item type, not by a
        // number of its own; SetEffectsFromKeys makes the same step backwards.
        std::uint32_t EffectKey(const Data::RowReference& effect)
        {
            const auto* row = effect.Get<Data::ItemisedVisualEffect_Row>();
            if (row == nullptr)
                return 0;
            const auto* item = row->BaseItemType().Get<Data::BaseItemTypes_Row>();
            return item != nullptr ? item->NumericKey() : 0;
        }
    }

    namespace
    {
        // Out of line: most items carry no effect, and their records are written without this.
        [[gnu::noinline]] void WriteEffectKeys(RecordWriter& out, const std::vector<Data::RowReference>& effects)
        {
            for (const Data::RowReference& effect : effects)
                out.U32(EffectKey(effect));
        }
    }

    // Writes two bytes of identity key, two of flavour key, both big-endian, one of effect count,
    // then four per effect. Identity 0x0102 with no flavour text or effects gives 01 02 00 00 00;
    // two effects would make it 13 bytes. ReadState must follow the same layout.
    void Base::WriteState(RecordWriter& out) const
    {
        std::uint8_t* at = out.Reserve(5);
        Utility::WriteBE16(at, identityKey_);
        Utility::WriteBE16(at + 2, flavourKey_);
        at[4] = static_cast<std::uint8_t>(effects_.size());
        if (!effects_.empty())
            WriteEffectKeys(out, effects_);
    }

    void Base::ReadState(Network::TcpStream& stream)
    {
        // Fixed fields are taken in one all-or-nothing read each.
        std::uint8_t headScratch[5];
        const std::uint8_t* head = stream.ReadView(sizeof headScratch, headScratch);
        if (head == nullptr)
            return;
        const std::uint16_t identityKey = Utility::ReadBE16(head);
        const std::uint16_t flavourKey = Utility::ReadBE16(head + 2);
        const std::uint8_t count = head[4];
        // Most records repeat what a new item already has and carry no effect: then there is
        // nothing to look up, set or tell.
        const Data::RowReference* own = type_->FindOwnIdentity(identityKey);
        // Listeners rule out the shortcut because SetVisualIdentity tells them even when the
        // identity is unchanged.
        if (count == 0 && flavourKey == 0 && flavourText_.IsNull() && own != nullptr && *own == *visualIdentity_ &&
            visualIdentityListeners.empty())
        {
            // The item being read into may still carry effects from before, and a count of 0 means
            // it has none now.
            effects_.clear();
            return;
        }
        ReadChanges(stream, identityKey, flavourKey, count);
    }

    // Out of line, so that the common record above is read without saving what this needs.
    [[gnu::noinline]] void Base::ReadChanges(Network::TcpStream& stream, std::uint16_t identityKey, std::uint16_t flavourKey, std::uint8_t count)
    {
        // Must come before the key read, whose scratch buffer has room for MaxEffects keys only.
        if (count > MaxEffects)
            throw Network::DeserialisationFailure("Item record: Base effect count " + std::to_string(count) + " is above 4", &stream);
        std::uint8_t keyScratch[4 * MaxEffects];
        const std::uint8_t* keyBytes = keyScratch;
        // Most items carry no effect: no read for an empty list.
        if (count != 0 && (keyBytes = stream.ReadView(4u * count, keyScratch)) == nullptr)
            return;
        // The item changes only from here on, so a failed read above leaves it as it was. A lookup
        // that throws below does not undo the fields already set.
        const Data::RowReference* own = type_->FindOwnIdentity(identityKey);
        if (own == nullptr || *own != *visualIdentity_ || !visualIdentityListeners.empty())
            SetVisualIdentityByKey(identityKey);
        // Key 0 still has work to do when the item has a flavour text, which it then removes.
        if (flavourKey != 0 || !flavourText_.IsNull())
            SetFlavourTextByKey(flavourKey);
        if (count == 0)
            effects_.clear();
        else
        {
            std::uint32_t keys[MaxEffects];
            for (std::size_t i = 0; i < count; ++i)
                keys[i] = Utility::ReadBE32(keyBytes + 4 * i);
            // Keys are applied in record order, which matters because later effects override
            // earlier ones.
            SetEffectsFromKeys(std::span<const std::uint32_t>(keys, count));
        }
    }

    // Throws on a null identity before anything changes. Listeners are called even if the identity
    // stays the same, and they receive the reference the item now holds.
    void Base::SetVisualIdentity(const Data::RowReference& identity)
    {
        if (identity.IsNull())
            throw std::runtime_error("Attempt to set visual identity to NULL");
        // A record mostly repeats the identity the item has: no handle traffic for that.
        if (identity != *visualIdentity_)
            HoldIdentity(identity);
        for (VisualIdentityListener* listener : visualIdentityListeners)
            listener->OnVisualIdentityChanged(*visualIdentity_);
    }

    // A key whose lookup yields a null reference ends in the exception of SetVisualIdentity, with
    // the old identity kept.
    void Base::SetVisualIdentityByKey(std::uint32_t key)
    {
        if (const Data::RowReference* own = type_->FindOwnIdentity(key))
            SetVisualIdentity(*own);
        else
            SetVisualIdentity(Data::FindRowByNumericKey(type_->identities, key));
    }

    void Base::SetFlavourTextByKey(std::uint32_t key)
    {
        if (key == 0)
        {
            flavourText_ = {};
            flavourKey_ = 0;
            return;
        }
        flavourText_ = Data::FindRowByNumericKey(type_->flavourTexts, key);
        // Taken from the row found, not from the key passed in, so that a lookup yielding a null
        // reference leaves 0 here and the two members agree.
        flavourKey_ = FlavourKey(flavourText_);
    }

    // Gives one bit per kind of output the effect fills in, so an effect with a visual identity
    // and a stat yields 1 + 8 = 9. A null effect yields 0.
    std::uint32_t EffectChannels(const Data::RowReference& effect)
    {
        const auto* row = effect.Get<Data::ItemisedVisualEffect_Row>();
        if (row == nullptr)
            return 0;
        std::uint32_t mask = 0;
        if (!row->VisualIdentity().IsNull())
            mask |= 1;
        if (!row->VisualIdentity2().IsNull())
            mask |= 2;
        if (!row->VisualEffect().IsNull())
            mask |= 4;
        if (!row->Stat().IsNull())
            mask |= 8;
        return mask;
    }

    // Strips from each effect the channels that a later one, or the new one, also fills, and
    // returns in ascending order the indexes left with none. With masks 5 and 1 on the stack and a
    // new mask 4, the first drops to 4 and then 0, while the second keeps 1, so the result is
    // index 0. An effect that fills no channel is listed at the next addition.
    std::vector<std::size_t> Base::FindOverriddenEffects(const Data::RowReference& effect) const
    {
        const std::size_t n = effects_.size();
        std::vector<std::uint32_t> masks(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i)
        {
            masks[i] = EffectChannels(effects_[i]);
            for (std::size_t j = 0; j < i; ++j)
                masks[j] &= ~masks[i] & 0xFu;
        }
        masks[n] = EffectChannels(effect);
        for (std::size_t j = 0; j < n; ++j)
            masks[j] &= ~masks[n] & 0xFu;
        std::vector<std::size_t> overridden;
        for (std::size_t i = 0; i < n; ++i)
            if (masks[i] == 0)
                overridden.push_back(i);
        return overridden;
    }

    void Base::AddEffect(const Data::RowReference& effect)
    {
        const std::vector<std::size_t> overridden = FindOverriddenEffects(effect);
        // Erases from the back, so that the smaller indexes still to come stay valid.
        for (std::size_t i = overridden.size(); i-- > 0;)
            effects_.erase(effects_.begin() + static_cast<std::ptrdiff_t>(overridden[i]));
        // Counted after the removals, so a full stack still accepts an effect that completely
        // covers an older one. If the stack was within the limit, this throws only when nothing
        // was removed, and the stack is unchanged.
        if (effects_.size() >= MaxEffects)
            throw std::runtime_error("It isn't possible to add more than 4 effects to an items effect stack.");
        effects_.push_back(effect);
    }

    void Base::SetEffectsFromKeys(std::span<const std::uint32_t> keys)
    {
        // The old stack is gone even if a key below fails; the effects added before the failing
        // key then remain.
        effects_.clear();
        if (keys.empty())
            return;
        const auto effects = Data::GetItemisedVisualEffectTable();
        const auto baseItemTypes = Data::GetBaseItemTypesTable();
        for (std::uint32_t key : keys)
        {
            const Data::RowReference item = Data::FindRowByNumericKey(baseItemTypes, key);
            // A key without a base item and a base item without an effect both end as a null
            // reference and raise the same error.
            const Data::RowReference effect = item.IsNull() ? Data::RowReference{} : Data::FindRowByReference(effects, item);
            if (effect.IsNull())
                throw std::runtime_error("Unable to deserialise ItemisedVisualEffect on item");
            AddEffect(effect);
        }
    }

    // The last effect on the stack that has a visual identity wins, in line with later effects
    // overriding earlier ones. Without such an effect the item's own identity is returned.
    Data::RowReference Base::GetEffectiveVisualIdentity() const
    {
        Data::RowReference identity = *visualIdentity_;
        for (const Data::RowReference& effect : effects_)
            if (const auto* row = effect.Get<Data::ItemisedVisualEffect_Row>(); row != nullptr && !row->VisualIdentity().IsNull())
                identity = row->VisualIdentity();
        return identity;
    }
}

/*
 * Builds a sorted list of base item types keyed by the hash of their path, and keeps a small list
 * of file kinds beside it. The constructor fills the entries once from the base item table, and
 * Find then searches them by binary search. The kinds are independent of the entries and change
 * through RegisterKind and RemoveKind.
 */
#include "data/item_type_register.h"

#include <algorithm>

#include "utility/string_conversion.h"
#include "file/murmur_hash2.h"

namespace Items
{
    ItemTypeRegister::ItemTypeRegister(std::wstring path, ::Resource::Manager& owner)
        : ::Resource::Resource(std::move(path), owner)
    {
        AddBaseItemTypes();
    }

    ::Resource::Handle<ItemTypeRegister> ItemTypeRegister::Get(::Resource::Manager& manager)
    {
        return ::Resource::Handle<ItemTypeRegister>::Load(kPath, manager);
    }

    std::uint32_t ItemTypeRegister::PathHash(std::wstring_view path)
    {
        // Going through UTF-16 makes the hash independent of the width of wchar_t.
        const std::u16string units = Utility::ToUtf16(path);
        std::string narrowed(units.size(), '\0');
        // Only the low byte of each unit is kept, so U+0141 hashes like 0x41, the letter A. A
        // character outside the basic plane counts as two bytes, one for each surrogate.
        for (std::size_t i = 0; i < units.size(); ++i)
            narrowed[i] = static_cast<char>(units[i]);
        return Utility::MurmurHash2Seed0(static_cast<std::int32_t>(narrowed.size()), narrowed.data());
    }

    void ItemTypeRegister::AddBaseItemTypes()
    {
        baseItemTypes_ = Data::GetBaseItemTypesTable();
        for (std::uint32_t i = 0; i < baseItemTypes_->RowCount(); ++i)
        {
            const Data::RowReference row = Data::GetBaseItemTypesRow(i, baseItemTypes_);
            const auto& type = *row.Get<Data::BaseItemTypes_Row>();
            const Entry entry{PathHash(type.Id()), type.Id(), type.InheritsFrom()};
            // Sorted by key. Entries already under the key take this row's texts, and the row gets
            // an entry of its own in front of them.
            const auto at = std::lower_bound(entries_.begin(), entries_.end(), entry.key,
                                             [](const Entry& e, std::uint32_t key) { return e.key < key; });
            // With A stored under a key, a later row B of the same key first turns A into B and is
            // then inserted before it, leaving B, B.
            for (auto same = at; same != entries_.end() && same->key == entry.key; ++same)
                *same = entry;
            entries_.insert(at, entry);
        }
    }

    void ItemTypeRegister::RegisterKind(std::wstring name, Game::ComponentRegistry& registry)
    {
        for (Kind& kind : kinds_)
            if (kind.name == name)
            {
                // The register keeps only the address, so the registry must outlive its kind or
                // the kind must be removed first.
                kind.registry = &registry;
                return;
            }
        kinds_.push_back(Kind{std::move(name), &registry});
    }

    void ItemTypeRegister::RemoveKind(std::wstring_view name)
    {
        std::erase_if(kinds_, [&](const Kind& kind) { return kind.name == name; });
    }

    const ItemTypeRegister::Entry* ItemTypeRegister::Find(std::uint32_t itemTypeId) const
    {
        // The lower bound is the first entry not below the id, so the key must still be compared.
        // The result points into entries_, which does not change after construction.
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), itemTypeId,
                                         [](const Entry& e, std::uint32_t key) { return e.key < key; });
        return at != entries_.end() && at->key == itemTypeId ? &*at : nullptr;
    }
}

namespace Data
{
    ::Resource::Handle<Items::ItemTypeRegister> GetItemTypeRegister()
    {
        return Items::ItemTypeRegister::Get(::Resource::Manager::GetGlobal());
    }
}

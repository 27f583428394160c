#pragma once
// Items::ItemTypeRegister: the resource "Metadata/ItemTypeRegister", built in memory from the base
// item types. It turns the 32-bit item type id that the server sends (the path hash of a base type's
// object-type path) into that path and the path its type inherits from.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/base_item_types.h"
#include "resource/handle.h"
#include "resource/resource.h"

namespace Game
{
    class ComponentRegistry;
}

namespace Items
{
    class ItemTypeRegister : public ::Resource::Resource
    {
    public:
        static constexpr std::wstring_view kPath = L"Metadata/ItemTypeRegister";

        struct Entry
        {
            std::uint32_t key;
            std::wstring_view path;
            std::wstring_view parentPath;
        };

        // A file kind ("ot", "otc") under which item types are parsed, with the registry of its
        // components. The item code registers its kinds at start-up and removes them at the end.
        struct Kind
        {
            std::wstring name;
            Game::ComponentRegistry* registry;
        };

        ItemTypeRegister(std::wstring path, ::Resource::Manager& owner);

        // Get-or-load in a cache: found by its path, else built, registered and counted.
        static ::Resource::Handle<ItemTypeRegister> Get(::Resource::Manager& manager);

        // The first entry of an item type id; null when no base type's path hashes to it.
        const Entry* Find(std::uint32_t itemTypeId) const;
        // Sorted by key. Base types whose ids share a key have one entry each, all with the texts
        // of the last of them in file order.
        const std::vector<Entry>& Entries() const { return entries_; }

        // Adds a kind, or gives a kind of that name another registry.
        void RegisterKind(std::wstring name, Game::ComponentRegistry& registry);
        void RemoveKind(std::wstring_view name);
        const std::vector<Kind>& Kinds() const { return kinds_; }

        // The path hash that keys object types: MurmurHash2 (seed 0) over the path narrowed to one
        // byte per UTF-16 unit.
        static std::uint32_t PathHash(std::wstring_view path);

    private:
        void AddBaseItemTypes();

        // Held for the register's life: the entries' texts live in the table.
        Data::TableHandle<Data::BaseItemTypes_Row> baseItemTypes_;
        std::vector<Entry> entries_;
        std::vector<Kind> kinds_;
    };
}

namespace Data
{
    ::Resource::Handle<Items::ItemTypeRegister> GetItemTypeRegister();
}

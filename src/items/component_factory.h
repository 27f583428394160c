#pragma once
// The factory shape every item component shares: registered under the component's name, holding
// the handles of the tables its type is completed from (which keeps them loaded while the registry
// lives), and completing a type from the rows that belong to an item type's path.

#include <string>
#include <tuple>

#include "data/base_item_types.h"
#include "data/table.h"
#include "object_model/component.h"

namespace Items
{
    template <typename Type, typename... Rows>
    class ItemComponentFactory : public Game::ComponentTypeFactory
    {
    public:
        explicit ItemComponentFactory(Game::ComponentRegistry& registry)
            : Game::ComponentTypeFactory(registry, Type::kName), tables_(Data::GetTable<Rows>(::Resource::Manager::GetGlobal())...)
        {
        }

        Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new Type(owner); }

        void ApplyDataRow(Game::ComponentType& type, const std::wstring& path) const override
        {
            if constexpr (sizeof...(Rows) > 0)
                std::apply([&](const auto&... tables) { static_cast<Type&>(type).Fill(path, tables...); }, tables_);
        }

    private:
        std::tuple<Data::TableHandle<Rows>...> tables_;
    };

    // The row of a table keyed by a base item type reference that belongs to the item type at
    // a path: first its BaseItemTypes row by id, then the row that refers to it. Null when either
    // is missing.
    template <typename Row>
    const Row* FindRowThroughBaseItemType(const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                                          const Data::TableHandle<Row>& table, const std::wstring& path)
    {
        const Data::RowReference base = Data::FindRowById(baseItemTypes, path);
        if (base.IsNull())
            return nullptr;
        // The caller's table handle keeps the row.
        const Data::RowReference row = Data::FindRowByReference(table, base);
        return row.template Get<Row>();
    }
}

#pragma once
// Data::Table<Row>: a loaded game-data table, held in the resource cache. Its rows keep stable
// addresses for the table's life; texts and lists live in the table's own storage; foreign
// references hold counted handles, so every referenced table stays loaded as long as this one.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/decode.h"
#include "data/layout.h"
#include "data/row_reference.h"
#include "resource/handle.h"
#include "resource/manager.h"

namespace Data
{
    enum class IndexTag
    {
        Id,
        Numeric,
        Reference,
        Composite,
        Text,
    };

    namespace Detail
    {
        // Keys as the indexes compare them: references by row address, numbers widened.
        inline const void* KeyOf(const RowReference& reference) { return reference.Address(); }
        inline std::wstring_view KeyOf(std::wstring_view text) { return text; }
        template <typename T>
            requires std::is_integral_v<T>
        std::int64_t KeyOf(T value)
        {
            return static_cast<std::int64_t>(value);
        }

        struct PairHash
        {
            template <typename A, typename B>
            std::size_t operator()(const std::pair<A, B>& key) const
            {
                const std::size_t a = std::hash<A>{}(key.first);
                return a ^ (std::hash<B>{}(key.second) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
            }
        };
    }

    // The id index: by the text at offset 0, each row stored over what the key held (the later row
    // wins).
    template <typename Row, auto Key = &Row::Id>
    struct IdIndex
    {
        static constexpr IndexTag tag = IndexTag::Id;
        std::unordered_map<std::wstring_view, const Row*> rows;

        void Reserve(std::size_t count) { rows.reserve(count); }
        void Add(const Row& row) { rows.insert_or_assign(std::invoke(Key, row), &row); }
        void Finish() {}
        const Row* Find(std::wstring_view id) const
        {
            const auto found = rows.find(id);
            return found != rows.end() ? found->second : nullptr;
        }
    };

    // A multimap from an unsigned 32-bit field to rows; rows with one key stay in file order.
    template <typename Row, auto Key>
    struct NumericIndex
    {
        static constexpr IndexTag tag = IndexTag::Numeric;
        std::vector<std::pair<std::uint32_t, const Row*>> entries;

        void Reserve(std::size_t count) { entries.reserve(count); }
        void Add(const Row& row) { entries.emplace_back(static_cast<std::uint32_t>(std::invoke(Key, row)), &row); }
        void Finish()
        {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        // Every row with the key, in file order.
        std::vector<const Row*> FindAll(std::uint32_t key) const
        {
            std::vector<const Row*> result;
            for (auto it = Lower(key); it != entries.end() && it->first == key; ++it)
                result.push_back(it->second);
            return result;
        }
        const Row* Find(std::uint32_t key) const
        {
            const auto it = Lower(key);
            return it != entries.end() && it->first == key ? it->second : nullptr;
        }

    private:
        auto Lower(std::uint32_t key) const
        {
            return std::lower_bound(entries.begin(), entries.end(), key,
                                    [](const auto& entry, std::uint32_t k) { return entry.first < k; });
        }
    };

    // A multimap from a text field to rows, in file order within a key.
    template <typename Row, auto Key>
    struct TextMultiIndex
    {
        static constexpr IndexTag tag = IndexTag::Text;
        std::vector<std::pair<std::wstring_view, const Row*>> entries;

        void Reserve(std::size_t count) { entries.reserve(count); }
        void Add(const Row& row) { entries.emplace_back(std::invoke(Key, row), &row); }
        void Finish()
        {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        std::vector<const Row*> FindAll(std::wstring_view key) const
        {
            std::vector<const Row*> result;
            auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                       [](const auto& entry, std::wstring_view k) { return entry.first < k; });
            for (; it != entries.end() && it->first == key; ++it)
                result.push_back(it->second);
            return result;
        }
    };

    // A map from a reference field to the row, each row stored over what the key held (the later
    // row wins); keys compare by the referenced row's address.
    template <typename Row, auto Key>
    struct ReferenceIndex
    {
        static constexpr IndexTag tag = IndexTag::Reference;
        std::unordered_map<const void*, const Row*> rows;

        void Reserve(std::size_t count) { rows.reserve(count); }
        void Add(const Row& row) { rows.insert_or_assign(std::invoke(Key, row).Address(), &row); }
        void Finish() {}
        const Row* Find(const RowReference& key) const
        {
            const auto found = rows.find(key.Address());
            return found != rows.end() ? found->second : nullptr;
        }
    };

    // A multimap from a reference field to rows, in file order within a key.
    template <typename Row, auto Key>
    struct ReferenceMultiIndex
    {
        static constexpr IndexTag tag = IndexTag::Reference;
        std::vector<std::pair<const void*, const Row*>> entries;

        void Reserve(std::size_t count) { entries.reserve(count); }
        void Add(const Row& row) { entries.emplace_back(std::invoke(Key, row).Address(), &row); }
        void Finish()
        {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return std::less<const void*>{}(a.first, b.first); });
        }
        std::vector<const Row*> FindAll(const RowReference& key) const
        {
            std::vector<const Row*> result;
            for (auto it = Lower(key.Address()); it != entries.end() && it->first == key.Address(); ++it)
                result.push_back(it->second);
            return result;
        }
        const Row* Find(const RowReference& key) const
        {
            const auto it = Lower(key.Address());
            return it != entries.end() && it->first == key.Address() ? it->second : nullptr;
        }

    private:
        auto Lower(const void* key) const
        {
            return std::lower_bound(entries.begin(), entries.end(), key, [](const auto& entry, const void* k) {
                return std::less<const void*>{}(entry.first, k);
            });
        }
    };

    // A unique map from a pair of fields to the row, filled by insertion (the earlier row wins).
    template <typename Row, auto Key1, auto Key2>
    struct CompositeIndex
    {
        static constexpr IndexTag tag = IndexTag::Composite;
        using First = decltype(Detail::KeyOf(std::invoke(Key1, std::declval<const Row&>())));
        using Second = decltype(Detail::KeyOf(std::invoke(Key2, std::declval<const Row&>())));
        std::unordered_map<std::pair<First, Second>, const Row*, Detail::PairHash> rows;

        void Reserve(std::size_t count) { rows.reserve(count); }
        void Add(const Row& row)
        {
            rows.try_emplace({Detail::KeyOf(std::invoke(Key1, row)), Detail::KeyOf(std::invoke(Key2, row))}, &row);
        }
        void Finish() {}
        template <typename A, typename B>
        const Row* Find(const A& first, const B& second) const
        {
            const auto found = rows.find({Detail::KeyOf(first), Detail::KeyOf(second)});
            return found != rows.end() ? found->second : nullptr;
        }
    };

    // The indexes of a row type, in the order each row is entered into them. Most tables have
    // only the id index; the others specialise this.
    template <typename Row>
    struct IndexesOf
    {
        using Type = std::tuple<IdIndex<Row>>;
    };

    // Reads the exact bytes of a table file from the content pack or the disk.
    class TableFile
    {
    public:
        explicit TableFile(const std::wstring& path);
        ~TableFile();
        std::span<const std::uint8_t> Bytes() const { return bytes_; }

    private:
        struct Source;
        std::unique_ptr<Source> source_;
        std::span<const std::uint8_t> bytes_;
    };

    // Opens, through the global cache, the tables that a layout references, in loading order.
    class ReferencedTables : public HandleResolver
    {
    public:
        explicit ReferencedTables(const RowLayout& layout);
    };

    template <typename Row>
    class Table final : public TableBase
    {
    public:
        using RowType = Row;
        using Indexes = typename IndexesOf<Row>::Type;

        // Loads "Data/<Name>.dat" from the content pack (or the disk); the referenced tables come
        // from the global cache.
        Table(std::wstring path, ::Resource::Manager& owner)
            : TableBase(std::move(path), owner, Row::kTableId, sizeof(Row))
        {
            TableFile file(Path());
            Detail::DecodeContext context(Path(), Row::kLayout, file.Bytes());
            ReferencedTables referenced(Row::kLayout);
            Load(context, referenced);
            referenced.ReleaseAll();
        }

        // Loads the given bytes, resolving foreign references through `resolver`.
        Table(std::wstring path, ::Resource::Manager& owner, std::span<const std::uint8_t> bytes,
              ReferenceResolver& resolver)
            : TableBase(std::move(path), owner, Row::kTableId, sizeof(Row))
        {
            Detail::DecodeContext context(Path(), Row::kLayout, bytes);
            Load(context, resolver);
        }

        std::span<const Row> Rows() const { return rows_; }
        const Row& operator[](std::uint32_t index) const { return rows_[index]; }
        const Indexes& GetIndexes() const { return indexes_; }

    private:
        void Load(Detail::DecodeContext& context, ReferenceResolver& resolver)
        {
            const std::uint32_t count = context.RowCount();
            rows_.resize(count);
            RowDecoder<Row> decoder(context, resolver, rows_.data());
            for (std::uint32_t i = 0; i < count; ++i)
            {
                context.BeginRow(i);
                rows_[i].Decode(decoder);
            }
            storage_ = context.TakeStorage();
            SetRows(rows_.data(), count);
            std::apply([&](auto&... index) { (index.Reserve(count), ...); }, indexes_);
            for (const Row& row : rows_)
                std::apply([&](auto&... index) { (index.Add(row), ...); }, indexes_);
            std::apply([&](auto&... index) { (index.Finish(), ...); }, indexes_);
        }

        // Declared first so that it is freed last: rows and indexes point into it.
        std::vector<std::shared_ptr<void>> storage_;
        std::vector<Row> rows_;
        Indexes indexes_;
    };

    template <typename Row>
    using TableHandle = ::Resource::Handle<Table<Row>>;

    namespace Detail
    {
        template <IndexTag Tag, typename Tuple, std::size_t I = 0>
        constexpr std::size_t IndexPosition()
        {
            if constexpr (I == std::tuple_size_v<Tuple>)
                return I;
            else if constexpr (std::tuple_element_t<I, Tuple>::tag == Tag)
                return I;
            else
                return IndexPosition<Tag, Tuple, I + 1>();
        }
    }

    template <typename Row, IndexTag Tag>
    concept HasIndex = Detail::IndexPosition<Tag, typename IndexesOf<Row>::Type>() <
                       std::tuple_size_v<typename IndexesOf<Row>::Type>;

    template <IndexTag Tag, typename Row>
        requires HasIndex<Row, Tag>
    const auto& GetIndex(const Table<Row>& table)
    {
        return std::get<Detail::IndexPosition<Tag, typename IndexesOf<Row>::Type>()>(table.GetIndexes());
    }

    // A counted reference to a row of the table (null for a null row).
    template <typename Row>
    RowReference MakeRowReference(const TableHandle<Row>& table, const Row* row)
    {
        if (row == nullptr)
            return {};
        return RowReference(TableBaseHandle(table), row);
    }

    // Row by index: null when the index is not below the row count.
    template <typename Row>
    RowReference GetRow(std::uint32_t index, const TableHandle<Row>& table)
    {
        if (index >= table->RowCount())
            return {};
        return MakeRowReference(table, &(*table)[index]);
    }

    template <typename Row>
        requires HasIndex<Row, IndexTag::Id>
    RowReference FindRowById(const TableHandle<Row>& table, std::wstring_view id)
    {
        return MakeRowReference(table, GetIndex<IndexTag::Id>(*table).Find(id));
    }

    // The first row, in file order, whose indexed number equals the key.
    template <typename Row>
        requires HasIndex<Row, IndexTag::Numeric>
    RowReference FindRowByNumericKey(const TableHandle<Row>& table, std::uint32_t key)
    {
        return MakeRowReference(table, GetIndex<IndexTag::Numeric>(*table).Find(key));
    }

    template <typename Row>
        requires HasIndex<Row, IndexTag::Reference>
    RowReference FindRowByReference(const TableHandle<Row>& table, const RowReference& key)
    {
        return MakeRowReference(table, GetIndex<IndexTag::Reference>(*table).Find(key));
    }

    // Composite keys; the one operation serves every table keyed by the same pair of kinds.
    template <typename Row, typename A, typename B>
        requires HasIndex<Row, IndexTag::Composite>
    RowReference FindRowByKey(const TableHandle<Row>& table, const A& first, const B& second)
    {
        return MakeRowReference(table, GetIndex<IndexTag::Composite>(*table).Find(first, second));
    }
    template <typename Row>
    RowReference FindGrantedEffectsPerLevelRow(const TableHandle<Row>& table, const RowReference& reference,
                                               std::int32_t number)
    {
        return FindRowByKey(table, reference, number);
    }
    template <typename Row>
    RowReference FindItemExperiencePerLevelRow(const TableHandle<Row>& table, const RowReference& reference,
                                               std::int32_t number)
    {
        return FindRowByKey(table, reference, number);
    }

    // Get-or-load of a table through a resource cache.
    template <typename Row>
    void GetTable(TableHandle<Row>& out, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal())
    {
        out = TableHandle<Row>::Load(Row::kLayout.Path(), manager);
    }
    template <typename Row>
    TableHandle<Row> GetTable(::Resource::Manager& manager = ::Resource::Manager::GetGlobal())
    {
        return TableHandle<Row>::Load(Row::kLayout.Path(), manager);
    }

    // The accessor of a table opened by identity (the loader's step of opening referenced tables).
    TableBaseHandle OpenTable(TableId id, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    // The layouts of all the game's tables, in the order of TableId.
    std::span<const RowLayout* const> AllLayouts();
    const RowLayout* FindLayout(std::wstring_view tableName);
}

// The accessor family of one table: Data::Get<Name>Table (handle to fill, or returned) and
// Data::Get<Name>Row; the table's code is compiled once, in its own source file.
#define KESTRUNE_DATA_TABLE_ACCESSORS(Name)                                                             \
    extern template class ::Data::Table<::Data::Name##_Row>;                                            \
    namespace Data                                                                                      \
    {                                                                                                   \
        using Name##Table = Table<Name##_Row>;                                                          \
        inline void Get##Name##Table(TableHandle<Name##_Row>& out,                                      \
                                     ::Resource::Manager& manager = ::Resource::Manager::GetGlobal())       \
        {                                                                                               \
            GetTable(out, manager);                                                                     \
        }                                                                                               \
        inline TableHandle<Name##_Row> Get##Name##Table(::Resource::Manager& manager = ::Resource::Manager::GetGlobal()) \
        {                                                                                               \
            return GetTable<Name##_Row>(manager);                                                       \
        }                                                                                               \
        inline RowReference Get##Name##Row(std::uint32_t index, const TableHandle<Name##_Row>& table)    \
        {                                                                                               \
            return GetRow(index, table);                                                                \
        }                                                                                               \
    }

#define KESTRUNE_DATA_TABLE_INSTANCE(Name) template class ::Data::Table<::Data::Name##_Row>;

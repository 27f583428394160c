#pragma once
// Data::Table<Row>: a loaded game-data table, held in the resource cache. Its rows keep stable
// addresses for the table's life; texts and lists live in the table's own storage; foreign
// references hold counted handles, so every referenced table stays loaded as long as this one.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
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

        inline std::uint64_t Mix(std::uint64_t x)
        {
            x ^= x >> 32;
            x *= 0xD6E8FEB86659FD93ull;
            x ^= x >> 32;
            x *= 0xD6E8FEB86659FD93ull;
            x ^= x >> 32;
            return x;
        }
        inline std::uint64_t Load64(const unsigned char* p)
        {
            std::uint64_t value;
            std::memcpy(&value, p, sizeof value);
            return value;
        }
        // Two independent lanes of 8 bytes each, so that long ids do not wait on one multiply chain.
        inline std::uint64_t HashKey(std::wstring_view text)
        {
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            std::size_t n = text.size() * sizeof(wchar_t);
            std::uint64_t a = 0x9E3779B97F4A7C15ull ^ n;
            std::uint64_t b = 0xC2B2AE3D27D4EB4Full;
            for (; n >= 16; p += 16, n -= 16)
            {
                a = std::rotl((a ^ Load64(p)) * 0x87C37B91114253D5ull, 31);
                b = std::rotl((b ^ Load64(p + 8)) * 0x4CF5AD432745937Full, 29);
            }
            if (n >= 8)
            {
                a = std::rotl((a ^ Load64(p)) * 0x87C37B91114253D5ull, 31);
                p += 8;
                n -= 8;
            }
            if (n != 0)
            {
                std::uint32_t tail;
                std::memcpy(&tail, p, sizeof tail);  // wide characters: the rest is one of 4 bytes
                b = std::rotl((b ^ tail) * 0x4CF5AD432745937Full, 29);
            }
            return Mix(a ^ std::rotl(b, 17));
        }
        inline std::uint64_t HashKey(const void* address) { return Mix(reinterpret_cast<std::uintptr_t>(address)); }
        inline std::uint64_t HashKey(std::int64_t number) { return Mix(static_cast<std::uint64_t>(number)); }

        // An open-addressed table of row numbers, for the unique indexes. A slot holds a row's index
        // + 1 (0: empty) and the high half of its key's hash; the key itself is read back from the
        // row, so a slot takes 8 bytes whatever the key.
        class RowSlots
        {
        public:
            struct Slot
            {
                std::uint32_t row = 0;
                std::uint32_t tag = 0;
            };

            // Room for `count` rows at a load of at most 1/2, which keeps linear probe runs short.
            void Reset(std::size_t count)
            {
                std::size_t capacity = 8;
                while (capacity / 2 < count)
                    capacity *= 2;
                slots_.assign(capacity, Slot{});
                mask_ = capacity - 1;
            }

            // The slot that holds the key (for which `matches(row index)` holds), or the empty slot
            // where it would go; null when the table has no slots.
            template <typename Matches>
            Slot* Probe(std::uint64_t hash, Matches matches)
            {
                if (slots_.empty())
                    return nullptr;
                const auto tag = static_cast<std::uint32_t>(hash >> 32);
                for (std::size_t i = static_cast<std::size_t>(hash) & mask_;; i = (i + 1) & mask_)
                {
                    Slot& slot = slots_[i];
                    if (slot.row == 0 || (slot.tag == tag && matches(slot.row - 1)))
                        return &slot;
                }
            }
            template <typename Matches>
            const Slot* Probe(std::uint64_t hash, Matches matches) const
            {
                return const_cast<RowSlots*>(this)->Probe(hash, matches);
            }

        private:
            std::vector<Slot> slots_;
            std::size_t mask_ = 0;
        };

        // A unique index over rows by a key that `KeyOfRow` reads from a row. `Later` chooses the
        // tie-break: the later row replaces the earlier (filled by assignment) or the earlier stays
        // (filled by insertion).
        template <typename Row, typename KeyOfRow, bool Later>
        class UniqueRowIndex
        {
        public:
            void Build(std::span<const Row> rows)
            {
                rows_ = rows.data();
                slots_.Reset(rows.size());
                for (std::size_t i = 0; i < rows.size(); ++i)
                {
                    const auto key = KeyOfRow{}(rows[i]);
                    const std::uint64_t hash = Hash(key);
                    RowSlots::Slot* slot = slots_.Probe(hash, Matcher(key));
                    if (slot->row == 0 || Later)
                        *slot = {static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(hash >> 32)};
                }
            }
            template <typename Key>
            const Row* Find(const Key& key) const
            {
                const RowSlots::Slot* slot = slots_.Probe(Hash(key), Matcher(key));
                return slot != nullptr && slot->row != 0 ? rows_ + (slot->row - 1) : nullptr;
            }

        private:
            template <typename A, typename B>
            static std::uint64_t Hash(const std::pair<A, B>& key)
            {
                return Mix(HashKey(key.first) ^ std::rotl(HashKey(key.second), 21));
            }
            template <typename Key>
            static std::uint64_t Hash(const Key& key)
            {
                return HashKey(key);
            }
            template <typename Key>
            auto Matcher(const Key& key) const
            {
                return [this, &key](std::uint32_t row) { return KeyOfRow{}(rows_[row]) == key; };
            }

            const Row* rows_ = nullptr;
            RowSlots slots_;
        };

        // Sorts the entries of a multimap by key; rows with one key stay in file order (the entries
        // were made in file order, so the row address breaks ties). Entries already in key order,
        // as numbered tables usually are, are left as they are.
        template <typename Entry, typename Less>
        void SortByKeyThenRow(std::vector<Entry>& entries, Less less)
        {
            const auto byKey = [&](const Entry& a, const Entry& b) { return less(a.first, b.first); };
            if (std::is_sorted(entries.begin(), entries.end(), byKey))
                return;
            std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
                if (less(a.first, b.first))
                    return true;
                if (less(b.first, a.first))
                    return false;
                return std::less<const void*>{}(a.second, b.second);
            });
        }
    }

    // The id index: by the text at offset 0, each row stored over what the key held (the later row
    // wins).
    template <typename Row, auto Key = &Row::Id>
    struct IdIndex
    {
        static constexpr IndexTag tag = IndexTag::Id;
        struct KeyOfRow
        {
            std::wstring_view operator()(const Row& row) const { return std::invoke(Key, row); }
        };
        Detail::UniqueRowIndex<Row, KeyOfRow, true> rows;

        void Build(std::span<const Row> all) { rows.Build(all); }
        const Row* Find(std::wstring_view id) const { return rows.Find(id); }
    };

    // A multimap from an unsigned 32-bit field to rows; rows with one key stay in file order.
    template <typename Row, auto Key>
    struct NumericIndex
    {
        static constexpr IndexTag tag = IndexTag::Numeric;
        std::vector<std::pair<std::uint32_t, const Row*>> entries;

        void Build(std::span<const Row> rows)
        {
            entries.reserve(rows.size());
            for (const Row& row : rows)
                entries.emplace_back(KeyOfRow{}(row), &row);
            Detail::SortByKeyThenRow(entries, std::less<std::uint32_t>{});
            rows_ = rows.data();
            // Numbered tables mostly count their rows: keys that span little more than the rows
            // are found by position, others by hash.
            if (!entries.empty() && entries.back().first - entries.front().first < 2 * rows.size() + 16)
            {
                denseBase_ = entries.front().first;
                dense_.assign(static_cast<std::size_t>(entries.back().first - denseBase_) + 1, 0);
                for (std::size_t i = rows.size(); i-- > 0;)
                    dense_[KeyOfRow{}(rows[i]) - denseBase_] = static_cast<std::uint32_t>(i + 1);
            }
            else
                firsts_.Build(rows);
        }
        // Every row with the key, in file order.
        std::vector<const Row*> FindAll(std::uint32_t key) const
        {
            std::vector<const Row*> result;
            for (auto it = Lower(key); it != entries.end() && it->first == key; ++it)
                result.push_back(it->second);
            return result;
        }
        // The first row with the key in file order, by position or by hash: records look rows up
        // by key one field at a time.
        const Row* Find(std::uint32_t key) const
        {
            if (dense_.empty())
                return firsts_.Find(key);
            const std::uint32_t at = key - denseBase_;
            return at < dense_.size() && dense_[at] != 0 ? rows_ + (dense_[at] - 1) : nullptr;
        }

    private:
        struct KeyOfRow
        {
            std::uint32_t operator()(const Row& row) const { return static_cast<std::uint32_t>(std::invoke(Key, row)); }
        };
        const Row* rows_ = nullptr;
        // By position: dense_[key - denseBase_] is the index + 1 of the key's first row (0: none);
        // empty when the keys are found through firsts_.
        std::vector<std::uint32_t> dense_;
        std::uint32_t denseBase_ = 0;
        Detail::UniqueRowIndex<Row, KeyOfRow, false> firsts_;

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

        void Build(std::span<const Row> rows)
        {
            entries.reserve(rows.size());
            for (const Row& row : rows)
                entries.emplace_back(std::invoke(Key, row), &row);
            Detail::SortByKeyThenRow(entries, std::less<std::wstring_view>{});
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
        struct KeyOfRow
        {
            const void* operator()(const Row& row) const { return std::invoke(Key, row).Address(); }
        };
        Detail::UniqueRowIndex<Row, KeyOfRow, true> rows;

        void Build(std::span<const Row> all) { rows.Build(all); }
        const Row* Find(const RowReference& key) const { return rows.Find(key.Address()); }
    };

    // A multimap from a reference field to rows, in file order within a key.
    template <typename Row, auto Key>
    struct ReferenceMultiIndex
    {
        static constexpr IndexTag tag = IndexTag::Reference;
        std::vector<std::pair<const void*, const Row*>> entries;

        void Build(std::span<const Row> rows)
        {
            entries.reserve(rows.size());
            for (const Row& row : rows)
                entries.emplace_back(std::invoke(Key, row).Address(), &row);
            Detail::SortByKeyThenRow(entries, std::less<const void*>{});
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
        struct KeyOfRow
        {
            std::pair<First, Second> operator()(const Row& row) const
            {
                return {Detail::KeyOf(std::invoke(Key1, row)), Detail::KeyOf(std::invoke(Key2, row))};
            }
        };
        Detail::UniqueRowIndex<Row, KeyOfRow, false> rows;

        void Build(std::span<const Row> all) { rows.Build(all); }
        template <typename A, typename B>
        const Row* Find(const A& first, const B& second) const
        {
            return rows.Find(std::pair<First, Second>{Detail::KeyOf(first), Detail::KeyOf(second)});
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
        explicit ReferencedTables(std::span<const TableId> tables);
    };

    // A row type's file path and referenced tables, worked out once.
    template <typename Row>
    const std::wstring& TablePath()
    {
        static const std::wstring path = Row::kLayout.Path();
        return path;
    }
    template <typename Row>
    std::span<const TableId> ReferencedTableIds()
    {
        static const std::vector<TableId> tables = Row::kLayout.ReferencedTables();
        return tables;
    }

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
            Detail::DecodeContext context(Path(), Row::kLayout, file.Bytes(), Detail::StringFieldCount<Row>());
            ReferencedTables referenced(ReferencedTableIds<Row>());
            Load(context, referenced);
            referenced.ReleaseAll();
        }

        // Loads the given bytes, resolving foreign references through `resolver`.
        Table(std::wstring path, ::Resource::Manager& owner, std::span<const std::uint8_t> bytes,
              ReferenceResolver& resolver)
            : TableBase(std::move(path), owner, Row::kTableId, sizeof(Row))
        {
            Detail::DecodeContext context(Path(), Row::kLayout, bytes, Detail::StringFieldCount<Row>());
            Load(context, resolver);
        }

        std::span<const Row> Rows() const { return rows_; }
        const Row& operator[](std::uint32_t index) const { return rows_[index]; }
        const Indexes& GetIndexes() const { return indexes_; }

    private:
        void Load(Detail::DecodeContext& context, ReferenceResolver& resolver)
        {
            const std::uint32_t count = context.RowCount();
            // Each row is made where it stays and filled while it is in the cache; its texts and
            // lists go into storage that the table keeps even when a later row fails.
            rows_.reserve(count);
            const ResolvedTargets<Row> targets(&resolver);
            RowDecoder<Row> fill(context, targets, rows_.data());
            try
            {
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    context.BeginRow(i);
                    rows_.emplace_back(DecodeRow{}, fill);
                }
            }
            catch (...)
            {
                storage_ = context.TakeStorage();
                throw;
            }
            storage_ = context.TakeStorage();
            SetRows(rows_.data(), count);
            std::apply([&](auto&... index) { (index.Build(std::span<const Row>(rows_)), ...); }, indexes_);
        }

        // Declared first so that it is freed last: rows and indexes point into it.
        Detail::TableStorage storage_;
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
        out = TableHandle<Row>::Load(TablePath<Row>(), manager);
    }
    template <typename Row>
    TableHandle<Row> GetTable(::Resource::Manager& manager = ::Resource::Manager::GetGlobal())
    {
        return TableHandle<Row>::Load(TablePath<Row>(), manager);
    }

    // The accessor of a table opened by identity (the loader's step of opening referenced tables).
    TableBaseHandle OpenTable(TableId id, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    // The layouts of all the game's tables, in the order of TableId.
    std::span<const RowLayout* const> AllLayouts();
    const RowLayout* FindLayout(std::wstring_view tableName);
}

// The accessor family of one table: Data::Get<Name>Table (handle to fill, or returned) and
// Data::Get<Name>Row; the table's code is compiled once, in its own source file, and so are the
// table getters (KESTRUNE_DATA_TABLE_INSTANCE): inline, each would instantiate the resource cache's
// loading of its table in every file that includes the header, used or not.
#define KESTRUNE_DATA_TABLE_ACCESSORS(Name)                                                             \
    extern template class ::Data::Table<::Data::Name##_Row>;                                            \
    namespace Data                                                                                      \
    {                                                                                                   \
        using Name##Table = Table<Name##_Row>;                                                          \
        void Get##Name##Table(TableHandle<Name##_Row>& out,                                             \
                              ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());         \
        TableHandle<Name##_Row> Get##Name##Table(::Resource::Manager& manager = ::Resource::Manager::GetGlobal()); \
        inline RowReference Get##Name##Row(std::uint32_t index, const TableHandle<Name##_Row>& table)    \
        {                                                                                               \
            return GetRow(index, table);                                                                \
        }                                                                                               \
    }

#define KESTRUNE_DATA_TABLE_INSTANCE(Name)                                                              \
    template class ::Data::Table<::Data::Name##_Row>;                                                   \
    namespace Data                                                                                      \
    {                                                                                                   \
        void Get##Name##Table(TableHandle<Name##_Row>& out, ::Resource::Manager& manager)               \
        {                                                                                               \
            GetTable(out, manager);                                                                     \
        }                                                                                               \
        TableHandle<Name##_Row> Get##Name##Table(::Resource::Manager& manager)                          \
        {                                                                                               \
            return GetTable<Name##_Row>(manager);                                                       \
        }                                                                                               \
    }

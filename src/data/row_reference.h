#pragma once
// Data::RowReference: a counted handle to a loaded table and the address of one of its rows. A
// reference keeps its table loaded; the null reference has neither.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>

#include "data/table_id.h"
#include "resource/handle.h"
#include "resource/resource.h"

namespace Data
{
    // The part of every loaded table that row references and finders need without knowing the
    // row type.
    class TableBase : public Resource::Resource
    {
    public:
        TableBase(std::wstring path, ::Resource::Manager& owner, TableId id, std::uint32_t rowStride)
            : ::Resource::Resource(std::move(path), owner), id_(id), rowStride_(rowStride)
        {
        }

        TableId Id() const { return id_; }
        std::uint32_t RowCount() const { return rowCount_; }
        // Address of row `index`; the caller checks the index against RowCount.
        const void* RowAddress(std::uint32_t index) const
        {
            return static_cast<const std::byte*>(rows_) + static_cast<std::size_t>(index) * rowStride_;
        }
        // The index of a row of this table, from its address.
        std::uint32_t RowIndexOf(const void* row) const
        {
            return static_cast<std::uint32_t>((static_cast<const std::byte*>(row) -
                                               static_cast<const std::byte*>(rows_)) / rowStride_);
        }

    protected:
        void SetRows(const void* rows, std::uint32_t count)
        {
            rows_ = rows;
            rowCount_ = count;
        }

    private:
        TableId id_;
        std::uint32_t rowStride_;
        const void* rows_ = nullptr;
        std::uint32_t rowCount_ = 0;
    };

    using TableBaseHandle = ::Resource::Handle<TableBase>;

    class RowReference;

    // A row read through a temporary reference: it keeps that reference, and with it the table,
    // for as long as it lives. A reference returned by value may hold the table's last handle, so a
    // plain pointer read from it could outlive the rows; this one converts to no pointer, and
    // `const auto* row = Find(...).Get<Row>()` does not compile.
    template <typename Row>
    class HeldRow;

    class RowReference
    {
    public:
        RowReference() = default;
        RowReference(TableBaseHandle table, const void* row) : table_(row != nullptr ? std::move(table) : TableBaseHandle{}), row_(row) {}

        // Points this reference at a row of the table (null: the null reference). The handle held
        // is kept when it is already the table's, so that refilling a reference counts nothing.
        void Assign(TableBase* table, const void* row)
        {
            if (row == nullptr)
                table = nullptr;
            if (table_.Get() != table)
                table_ = TableBaseHandle(table);
            row_ = row;
        }

        bool IsNull() const { return row_ == nullptr; }
        explicit operator bool() const { return row_ != nullptr; }

        // A new counted handle to the referenced table (null for the null reference).
        TableBaseHandle GetTable() const { return table_; }
        const TableBase* Table() const { return table_.Get(); }
        const void* Address() const { return row_; }
        // The referenced row's index in its table; only for a non-null reference.
        std::uint32_t RowIndex() const { return table_->RowIndexOf(row_); }

        // The row as its type; null for the null reference. Throws std::logic_error when the
        // reference points into another table than Row's. Read from a temporary reference, the
        // row comes as a HeldRow that keeps the table.
        template <typename Row>
        const Row* Get() const&
        {
            if (row_ == nullptr)
                return nullptr;
            if (table_->Id() != Row::kTableId)
                throw std::logic_error("Row reference read as the wrong row type");
            return static_cast<const Row*>(row_);
        }
        template <typename Row>
        HeldRow<Row> Get() &&;
        template <typename Row>
        HeldRow<Row> Get() const&&;

        // Equal when both address the same row (the handles are not compared).
        friend bool operator==(const RowReference& a, const RowReference& b) { return a.row_ == b.row_; }

    private:
        TableBaseHandle table_;
        const void* row_ = nullptr;
    };

    template <typename Row>
    class HeldRow
    {
    public:
        explicit HeldRow(RowReference reference) : row_(reference.Get<Row>()), reference_(std::move(reference)) {}

        // Only from a held row that has a name: the pointer lives no longer than it does.
        const Row* get() const& { return row_; }
        const Row* get() const&& = delete;
        const Row& operator*() const { return *row_; }
        const Row* operator->() const { return row_; }
        explicit operator bool() const { return row_ != nullptr; }
        const RowReference& Reference() const { return reference_; }

        friend bool operator==(const HeldRow& held, std::nullptr_t) { return held.row_ == nullptr; }
        friend bool operator==(const HeldRow& held, const Row* row) { return held.row_ == row; }
        friend bool operator==(const HeldRow& a, const HeldRow& b) { return a.row_ == b.row_; }

    private:
        const Row* row_;
        RowReference reference_;
    };

    template <typename Row>
    HeldRow<Row> RowReference::Get() &&
    {
        return HeldRow<Row>(std::move(*this));
    }
    template <typename Row>
    HeldRow<Row> RowReference::Get() const&&
    {
        return HeldRow<Row>(*this);
    }

    // 0 for the null reference, else the hash of the table's identity plus that of the row address.
    struct RowReferenceHash
    {
        std::size_t operator()(const RowReference& reference) const
        {
            if (reference.IsNull())
                return 0;
            return std::hash<const void*>{}(reference.Table()) + std::hash<const void*>{}(reference.Address());
        }
    };
}

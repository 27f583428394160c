#pragma once
// Decoding of a game-data file into typed rows. Every count, offset and index in the file is
// checked against the file's bytes before it is used; a table that fails a check is rejected with
// a Resource::Exception that names the path, the row type and the row.

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <type_traits>
#include <vector>

#include "app/byte_order.h"
#include "data/layout.h"
#include "data/row_reference.h"

namespace Data
{
    inline constexpr std::uint32_t kNoneIndex = 0xFEFEFEFEu;
    inline constexpr std::size_t kGuardSize = 8;
    inline constexpr std::uint8_t kGuardByte = 0xBB;

    // Turns a foreign row index into a row reference while a table loads.
    class ReferenceResolver
    {
    public:
        virtual ~ReferenceResolver() = default;
        // The reference to row `index` of the target table; null when the index is not below its
        // row count. Never called with the none index.
        virtual RowReference Resolve(TableId target, std::uint32_t index) = 0;
    };

    // Resolves through handles to tables that are already loaded; releases them in reverse order.
    class HandleResolver : public ReferenceResolver
    {
    public:
        HandleResolver() = default;
        HandleResolver(const HandleResolver&) = delete;
        HandleResolver& operator=(const HandleResolver&) = delete;
        ~HandleResolver() override { ReleaseAll(); }

        void Add(TableBaseHandle table) { tables_.push_back(std::move(table)); }
        RowReference Resolve(TableId target, std::uint32_t index) override;
        void ReleaseAll();

    private:
        std::vector<TableBaseHandle> tables_;
    };

    namespace Detail
    {
        // The checks of the whole file and the bounds-checked reads of the variable section.
        class DecodeContext
        {
        public:
            // Checks the size, the row count and the guard bytes.
            DecodeContext(std::wstring_view path, const RowLayout& layout, std::span<const std::uint8_t> bytes);

            std::uint32_t RowCount() const { return rowCount_; }
            void BeginRow(std::uint32_t row)
            {
                row_ = row;
                rowBytes_ = rows_ + static_cast<std::size_t>(row) * layout_.rowSize;
            }
            const std::uint8_t* Field(std::uint32_t offset) const { return rowBytes_ + offset; }

            [[noreturn]] void Fail(std::wstring_view field, std::uint32_t offset, const std::wstring& what) const;

            // The text at `varOffset` of the variable section, converted into the table's storage.
            std::wstring_view ReadString(std::wstring_view field, std::uint32_t fieldOffset, std::uint32_t varOffset);
            // The bytes of `count` elements of `width` bytes at `varOffset`, checked to lie inside
            // the variable section.
            const std::uint8_t* ListBytes(std::wstring_view field, std::uint32_t fieldOffset, std::uint32_t varOffset,
                                          std::uint32_t count, std::uint32_t width);
            // Checks that a list of elements of unknown width starts inside the variable section.
            void CheckListStart(std::wstring_view field, std::uint32_t fieldOffset, std::uint32_t varOffset);

            // Storage for `count` loaded elements that stays at its address for the table's life.
            template <typename T>
            T* Allocate(std::wstring_view field, std::uint32_t fieldOffset, std::size_t count)
            {
                Pool& pool = FindPool(typeid(T));
                Charge(field, fieldOffset, count * sizeof(T));
                if (pool.capacity - pool.used < count)
                {
                    const std::size_t size = std::max<std::size_t>(count, NextChunkSize(pool));
                    std::shared_ptr<T[]> chunk(new T[size]());
                    pool.base = chunk.get();
                    pool.capacity = size;
                    pool.used = 0;
                    storage_.push_back(std::move(chunk));
                }
                T* result = static_cast<T*>(pool.base) + pool.used;
                pool.used += count;
                return result;
            }

            std::vector<std::shared_ptr<void>> TakeStorage() { return std::move(storage_); }

        private:
            struct Pool
            {
                std::type_index type;
                void* base = nullptr;
                std::size_t used = 0;
                std::size_t capacity = 0;
            };
            Pool& FindPool(std::type_index type);
            void Charge(std::wstring_view field, std::uint32_t fieldOffset, std::size_t bytes);
            std::size_t NextChunkSize(const Pool& pool) const;

            std::wstring_view path_;
            const RowLayout& layout_;
            std::uint32_t rowCount_ = 0;
            const std::uint8_t* rows_ = nullptr;
            const std::uint8_t* variable_ = nullptr;
            std::size_t variableSize_ = 0;
            std::size_t budget_ = 0;
            std::size_t charged_ = 0;
            std::uint32_t row_ = 0;
            const std::uint8_t* rowBytes_ = nullptr;
            std::vector<Pool> pools_;
            std::vector<std::shared_ptr<void>> storage_;
        };

        template <typename T>
        T ReadNumber(const std::uint8_t* p)
        {
            if constexpr (std::is_same_v<T, bool>)
                return p[0] != 0;
            else if constexpr (sizeof(T) == 1)
                return static_cast<T>(p[0]);
            else if constexpr (std::is_same_v<T, float>)
                return Utility::ReadLEFloat(p);
            else if constexpr (sizeof(T) == 2)
                return static_cast<T>(Utility::ReadLE16(p));
            else if constexpr (sizeof(T) == 4)
                return static_cast<T>(Utility::ReadLE32(p));
            else
                return static_cast<T>(Utility::ReadLE64(p));
        }

        template <typename K>
        struct IsNumberKind : std::false_type
        {
        };
        template <typename T, FieldKind F>
        struct IsNumberKind<Kind::Number<T, F>> : std::true_type
        {
        };
        template <typename K>
        struct IsReferenceKind : std::false_type
        {
        };
        template <TableId X>
        struct IsReferenceKind<Kind::Reference<X>> : std::true_type
        {
        };
        template <typename K>
        struct IsOpaqueKind : std::false_type
        {
        };
        template <std::uint32_t N>
        struct IsOpaqueKind<Kind::Opaque<N>> : std::true_type
        {
        };
        template <typename K>
        struct IsListKind : std::false_type
        {
        };
        template <typename E>
        struct IsListKind<Kind::List<E>> : std::true_type
        {
        };
    }

    // Decodes the fields of one row type; the row's Decode calls Read for each field in offset
    // order.
    template <typename Row>
    class RowDecoder
    {
    public:
        RowDecoder(Detail::DecodeContext& context, ReferenceResolver& resolver, const Row* rows)
            : context_(context), resolver_(resolver), rows_(rows)
        {
        }

        template <typename K, typename S>
        void Read(std::wstring_view name, std::uint32_t offset, S& out)
        {
            const std::uint8_t* p = context_.Field(offset);
            if constexpr (Detail::IsListKind<K>::value)
                ReadList<typename K::ElementKind>(name, offset, p, out);
            else if constexpr (Detail::IsOpaqueKind<K>::value)
                std::memcpy(out.data(), p, K::width);
            else
                out = ReadElement<K>(name, offset, p);
        }

    private:
        template <typename K>
        Stored<K, Row> ReadElement(std::wstring_view name, std::uint32_t offset, const std::uint8_t* p)
        {
            if constexpr (Detail::IsNumberKind<K>::value)
                return Detail::ReadNumber<typename K::Value>(p);
            else if constexpr (std::is_same_v<K, Kind::String>)
                return context_.ReadString(name, offset, Utility::ReadLE32(p));
            else if constexpr (std::is_same_v<K, Kind::SelfReference>)
            {
                const std::uint32_t index = Utility::ReadLE32(p);
                if (index == kNoneIndex)
                    return nullptr;
                if (index >= context_.RowCount())
                    context_.Fail(name, offset, L"self reference to row " + std::to_wstring(index) + L" of " +
                                                    std::to_wstring(context_.RowCount()));
                return rows_ + index;
            }
            else
            {
                static_assert(Detail::IsReferenceKind<K>::value);
                const std::uint32_t index = Utility::ReadLE32(p);
                if (index == kNoneIndex)
                    return RowReference{};
                return resolver_.Resolve(K::target, index);
            }
        }

        template <typename E, typename S>
        void ReadList(std::wstring_view name, std::uint32_t offset, const std::uint8_t* p, S& out)
        {
            const std::uint32_t count = Utility::ReadLE32(p);
            const std::uint32_t varOffset = Utility::ReadLE32(p + 4);
            if constexpr (std::is_same_v<E, Kind::OpaqueElement>)
            {
                if (count != 0)
                    context_.CheckListStart(name, offset, varOffset);
                out = OpaqueList{count};
            }
            else
            {
                using Element = Stored<E, Row>;
                if (count == 0)
                {
                    out = {};
                    return;
                }
                const std::uint8_t* bytes = context_.ListBytes(name, offset, varOffset, count, E::width);
                Element* elements = context_.template Allocate<Element>(name, offset, count);
                for (std::uint32_t i = 0; i < count; ++i)
                    elements[i] = ReadElement<E>(name, offset, bytes + static_cast<std::size_t>(i) * E::width);
                out = std::span<const Element>(elements, count);
            }
        }

        Detail::DecodeContext& context_;
        ReferenceResolver& resolver_;
        const Row* rows_;
    };
}

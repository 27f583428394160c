#pragma once
// Decoding of a game-data file into typed rows. Every count, offset and index in the file is
// checked against the file's bytes before it is used; a table that fails a check is rejected with
// a Resource::Exception that names the path, the row type and the row.
//
// A table is decoded in one pass over its rows: each row is made where it stays, its fields
// checked, read and converted in offset order. Texts and lists go into storage that grows in
// chunks and never moves what it has handed out, since rows keep views into it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utility/byte_order.h"
#include "data/layout.h"
#include "data/row_reference.h"

namespace Data
{
    inline constexpr std::uint32_t kNoneIndex = 0xFEFEFEFEu;
    inline constexpr std::size_t kGuardSize = 8;
    inline constexpr std::uint8_t kGuardByte = 0xBB;

    // Gives a loading table the tables its references point into.
    class ReferenceResolver
    {
    public:
        virtual ~ReferenceResolver() = default;
        // The loaded table with this identity, or null when there is none (references into it then
        // load as null). Asked once per referenced table per load; the resolver keeps the table
        // loaded until the load is over.
        virtual TableBase* FindTable(TableId target) = 0;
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
        TableBase* FindTable(TableId target) override;
        void ReleaseAll();

    private:
        std::vector<TableBaseHandle> tables_;
    };

    namespace Detail
    {
        // One table's decoded texts and list elements, in blocks that stay at their addresses for the
        // table's life. Row references of lists have blocks of their own: they are destroyed with
        // the storage, in the order they were taken.
        class TableStorage
        {
        public:
            TableStorage() = default;
            TableStorage(TableStorage&& other) noexcept;
            TableStorage& operator=(TableStorage&& other) noexcept;
            ~TableStorage();

            // `bytes` bytes aligned to `align` (at most that of std::max_align_t); a new block, of
            // at least `blockSize` bytes, when the current one has no room.
            std::byte* TakeBytes(std::size_t bytes, std::size_t align, std::size_t blockSize)
            {
                std::size_t start = (used_ + align - 1) & ~(align - 1);
                if (start > size_ || size_ - start < bytes)
                {
                    NewBlock(bytes, blockSize);
                    start = 0;
                }
                used_ = start + bytes;
                return block_ + start;
            }
            // Where TakeBytes(n, `align`, ...) would place n bytes that fit in the current block, and
            // the bytes free from there; nothing is taken.
            std::byte* FreeRoom(std::size_t align, std::size_t& room) const
            {
                const std::size_t start = (used_ + align - 1) & ~(align - 1);
                room = start < size_ ? size_ - start : 0;
                return block_ + (start < size_ ? start : size_);
            }
            // The bytes from `p` (inside the block of the last take) to the end of that block.
            std::size_t RoomFrom(const std::byte* p) const { return size_ - static_cast<std::size_t>(p - block_); }
            // `count` null row references; a new block, of at least `blockSize` references, when the
            // current one has no room.
            RowReference* TakeReferences(std::size_t count, std::size_t blockSize)
            {
                if (referenceRoom_ < count)
                    NewReferenceBlock(count, blockSize);
                RowReference* result = nextReference_;
                std::uninitialized_default_construct_n(result, count);
                nextReference_ += count;
                referenceRoom_ -= count;
                references_.back().count += count;
                return result;
            }

        private:
            void NewBlock(std::size_t bytes, std::size_t blockSize);
            void NewReferenceBlock(std::size_t count, std::size_t blockSize);
            void Destroy();

            struct ReferenceBlock
            {
                RowReference* first = nullptr;
                std::size_t count = 0; // constructed
            };
            std::vector<std::unique_ptr<std::byte[]>> blocks_;
            std::byte* block_ = nullptr;
            std::size_t size_ = 0;
            std::size_t used_ = 0;
            std::vector<ReferenceBlock> references_;
            std::size_t referenceCapacity_ = 0; // of the last reference block
            RowReference* nextReference_ = nullptr;
            std::size_t referenceRoom_ = 0; // after nextReference_
        };

        // The checks of the whole file, the bounds-checked reads of the variable section and the
        // placing of texts and lists in the table's storage.
        class DecodeContext
        {
        public:
            // Checks the size, the row count and the guard bytes. `textFieldsPerRow` sizes the table
            // of shared texts.
            DecodeContext(std::wstring_view path, const RowLayout& layout, std::span<const std::uint8_t> bytes,
                          std::size_t textFieldsPerRow = 0);

            std::uint32_t RowCount() const { return rowCount_; }
            void BeginRow(std::uint32_t row)
            {
                row_ = row;
                rowBytes_ = rows_ + static_cast<std::size_t>(row) * layout_.rowSize;
            }
            const std::uint8_t* Field(std::uint32_t offset) const { return rowBytes_ + offset; }

            // Names the path, the row type, the row and the field at `fieldOffset`.
            [[noreturn]] void Fail(std::uint32_t fieldOffset, const std::wstring& what) const;

            // The bytes of `count` elements of `width` bytes at `varOffset`, checked to lie inside
            // the variable section.
            const std::uint8_t* ListBytes(std::uint32_t fieldOffset, std::uint32_t varOffset, std::uint32_t count,
                                          std::uint32_t width) const
            {
                const std::uint64_t end = static_cast<std::uint64_t>(varOffset) + static_cast<std::uint64_t>(count) * width;
                if (end > variableSize_)
                    FailListEnd(fieldOffset, varOffset, count);
                return variable_ + varOffset;
            }
            // Checks that a list of elements of unknown width starts inside the variable section.
            void CheckListStart(std::uint32_t fieldOffset, std::uint32_t varOffset) const
            {
                if (varOffset >= variableSize_)
                    FailListStart(fieldOffset, varOffset);
            }

            // The table's copy of the data section from `varOffset` (checked to lie inside it) to
            // its end; the section is copied once, when first asked for.
            std::span<const std::uint8_t> VariableFrom(std::uint32_t fieldOffset, std::uint32_t varOffset)
            {
                if (variableCopy_ == nullptr)
                    CopyVariable(fieldOffset);
                return {variableCopy_ + varOffset, variableSize_ - varOffset};
            }

            // The text at `varOffset`, checked and converted into the table's storage (or an earlier
            // field's copy of it).
            std::wstring_view Text(std::uint32_t fieldOffset, std::uint32_t varOffset);
            // Storage for `count` elements (row references come constructed as null).
            template <typename T>
            T* Take(std::uint32_t fieldOffset, std::size_t count)
            {
                Charge(fieldOffset, count * sizeof(T));
                if constexpr (std::is_same_v<T, RowReference>)
                    return storage_.TakeReferences(count, referenceBlock_);
                else
                {
                    static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= alignof(std::max_align_t));
                    return reinterpret_cast<T*>(storage_.TakeBytes(count * sizeof(T), alignof(T), plainBlock_));
                }
            }

            // The storage of everything taken, for the table to keep.
            TableStorage TakeStorage() { return std::move(storage_); }

        private:
            void Charge(std::uint32_t fieldOffset, std::size_t bytes)
            {
                charged_ += bytes;
                if (charged_ > budget_)
                    FailBudget(fieldOffset);
            }
            void CopyVariable(std::uint32_t fieldOffset);
            [[noreturn]] void FailListEnd(std::uint32_t fieldOffset, std::uint32_t varOffset, std::uint32_t count) const;
            [[noreturn]] void FailListStart(std::uint32_t fieldOffset, std::uint32_t varOffset) const;
            [[noreturn]] void FailBudget(std::uint32_t fieldOffset) const;

            std::wstring_view path_;
            const RowLayout& layout_;
            std::uint32_t rowCount_ = 0;
            const std::uint8_t* rows_ = nullptr;
            const std::uint8_t* variable_ = nullptr;
            std::size_t variableSize_ = 0;
            const std::uint8_t* variableCopy_ = nullptr; // in the table's storage, once made
            std::size_t budget_ = 0;
            std::size_t charged_ = 0;
            std::uint32_t row_ = 0;
            const std::uint8_t* rowBytes_ = nullptr;

            // Texts that more than one field reads, by offset, in a small direct-mapped table: a
            // text that misses it is decoded again, so neither hostile offsets nor a full table
            // cost more than unshared texts. A text met for the first time lies past every text
            // met before it in files that store texts in the order of first use, so it does not
            // displace shared ones.
            // Only texts without surrogates are shared (their characters are their units), and
            // only those whose length fits the slot.
            struct SharedText
            {
                const wchar_t* text = nullptr; // null: empty
                std::uint32_t offset = 0;
                std::uint32_t length = 0; // characters, = UTF-16 units
            };
            // Where a text read goes: its slot when it is to be shared, else null.
            SharedText* SharedSlot(std::uint32_t varOffset)
            {
                if (varOffset >= textsEnd_)
                {
                    textsEnd_ = std::size_t{varOffset} + 1;
                    return nullptr;
                }
                return &sharedTexts_[static_cast<std::size_t>((varOffset * 0x9E3779B97F4A7C15ull) >> 32) & sharedMask_];
            }

            std::vector<SharedText> sharedTexts_;
            std::size_t sharedMask_ = 0;
            std::size_t textsEnd_ = 0; // past the furthest text start met

            TableStorage storage_;
            // The smallest blocks to take: the first block of each kind holds what the variable
            // section makes when nothing is shared; later ones grow with what was taken.
            std::size_t plainBlock_ = 0;     // bytes
            std::size_t referenceBlock_ = 0; // references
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

        constexpr bool IsForeignReference(const FieldLayout& field)
        {
            return field.kind == FieldKind::Reference ||
                   (field.kind == FieldKind::List && field.element == FieldKind::Reference);
        }

        template <typename Row>
        constexpr std::size_t StringFieldCount()
        {
            std::size_t count = 0;
            for (const FieldLayout& field : Row::kFields)
                count += field.kind == FieldKind::String ? 1 : 0;
            return count;
        }

        // The distinct tables that a row type's references point into, in field order.
        template <typename Row>
        constexpr std::size_t TargetCount()
        {
            std::size_t count = 0;
            for (std::size_t i = 0; i < std::size(Row::kFields); ++i)
            {
                if (!IsForeignReference(Row::kFields[i]))
                    continue;
                bool seen = false;
                for (std::size_t j = 0; j < i; ++j)
                    seen = seen || (IsForeignReference(Row::kFields[j]) && Row::kFields[j].target == Row::kFields[i].target);
                if (!seen)
                    ++count;
            }
            return count;
        }
        template <typename Row>
        constexpr std::array<TableId, TargetCount<Row>()> Targets()
        {
            std::array<TableId, TargetCount<Row>()> targets{};
            std::size_t count = 0;
            for (const FieldLayout& field : Row::kFields)
            {
                if (!IsForeignReference(field))
                    continue;
                bool seen = false;
                for (std::size_t j = 0; j < count; ++j)
                    seen = seen || targets[j] == field.target;
                if (!seen)
                    targets[count++] = field.target;
            }
            return targets;
        }
        template <typename Row, TableId X>
        constexpr std::size_t TargetSlot()
        {
            constexpr auto targets = Targets<Row>();
            for (std::size_t i = 0; i < targets.size(); ++i)
                if (targets[i] == X)
                    return i;
            return targets.size();
        }
    }

    // The referenced tables of one load, looked up once each.
    template <typename Row>
    struct ResolvedTargets
    {
        std::array<TableBase*, Detail::TargetCount<Row>()> tables{};

        explicit ResolvedTargets(ReferenceResolver* resolver)
        {
            if (resolver == nullptr)
                return;
            constexpr auto ids = Detail::Targets<Row>();
            for (std::size_t i = 0; i < ids.size(); ++i)
                tables[i] = resolver->FindTable(ids[i]);
        }
    };

    // Decodes the fields of one row type: the row's decoding constructor calls Make for each field
    // in offset order, which checks the field and gives the member's value.
    template <typename Row>
    class RowDecoder
    {
    public:
        RowDecoder(Detail::DecodeContext& context, const ResolvedTargets<Row>& targets, const Row* rows)
            : context_(context), targets_(targets), rows_(rows)
        {
        }

        template <typename K>
        Stored<K, Row> Make(std::uint32_t offset)
        {
            const std::uint8_t* p = context_.Field(offset);
            if constexpr (Detail::IsListKind<K>::value)
                return MakeList<typename K::ElementKind>(offset, p);
            else if constexpr (Detail::IsOpaqueKind<K>::value)
            {
                Stored<K, Row> out;
                std::memcpy(out.data(), p, K::width);
                return out;
            }
            else
                return ReadElement<K>(offset, p);
        }

    private:
        void CheckSelfReference(std::uint32_t offset, std::uint32_t index) const
        {
            if (index != kNoneIndex && index >= context_.RowCount())
                context_.Fail(offset, L"self reference to row " + std::to_wstring(index) + L" of " +
                                          std::to_wstring(context_.RowCount()));
        }

        template <typename K>
        Stored<K, Row> ReadElement(std::uint32_t offset, const std::uint8_t* p)
        {
            if constexpr (Detail::IsNumberKind<K>::value)
                return Detail::ReadNumber<typename K::Value>(p);
            else if constexpr (std::is_same_v<K, Kind::String>)
                return context_.Text(offset, Utility::ReadLE32(p));
            else if constexpr (std::is_same_v<K, Kind::SelfReference>)
            {
                const std::uint32_t index = Utility::ReadLE32(p);
                if (index == kNoneIndex)
                    return nullptr;
                CheckSelfReference(offset, index);
                return rows_ + index;
            }
            else
            {
                static_assert(Detail::IsReferenceKind<K>::value);
                const std::uint32_t index = Utility::ReadLE32(p);
                TableBase* table = targets_.tables[Detail::TargetSlot<Row, K::target>()];
                if (index == kNoneIndex || table == nullptr || index >= table->RowCount())
                    return RowReference{};
                return RowReference(TableBaseHandle(table), table->RowAddress(index));
            }
        }

        template <typename E>
        Stored<Kind::List<E>, Row> MakeList(std::uint32_t offset, const std::uint8_t* p)
        {
            const std::uint32_t count = Utility::ReadLE32(p);
            const std::uint32_t varOffset = Utility::ReadLE32(p + 4);
            if constexpr (std::is_same_v<E, Kind::OpaqueElement>)
            {
                if (count == 0)
                    return {};
                context_.CheckListStart(offset, varOffset);
                return OpaqueList{count, context_.VariableFrom(offset, varOffset)};
            }
            else
            {
                using Element = Stored<E, Row>;
                if (count == 0)
                    return {};
                const std::uint8_t* bytes = context_.ListBytes(offset, varOffset, count, E::width);
                Element* elements = context_.template Take<Element>(offset, count);
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    const std::uint8_t* element = bytes + static_cast<std::size_t>(i) * E::width;
                    if constexpr (std::is_same_v<Element, RowReference>)
                        elements[i] = ReadElement<E>(offset, element);
                    else
                        std::construct_at(elements + i, ReadElement<E>(offset, element));
                }
                return std::span<const Element>(elements, count);
            }
        }

        Detail::DecodeContext& context_;
        const ResolvedTargets<Row>& targets_;
        const Row* rows_;
    };
}

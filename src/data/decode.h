#pragma once
// Decoding of a game-data file into typed rows. Every count, offset and index in the file is
// checked against the file's bytes before it is used; a table that fails a check is rejected with
// a Resource::Exception that names the path, the row type and the row.
//
// A table is decoded in two passes over its rows. The first checks every field, finds the end of
// every text and measures the texts and lists; the table's storage for all of them is then
// allocated as one block; the second fills the rows. Texts are scanned once: the first pass notes
// where each text field's text lies and goes, the second only widens them. The second pass checks
// again every list it reads, and widens exactly the units the first pass found inside the section,
// so that bytes which change under a mapping between the passes can still never be read or written
// out of bounds.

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

#include "app/byte_order.h"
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
        // One table's decoded texts and list elements, in one block that stays at its address for
        // the table's life: the row references of lists first (they are destroyed with the
        // storage), then the texts, then the other list elements.
        class TableStorage
        {
        public:
            TableStorage() = default;
            TableStorage(std::size_t references, std::size_t textUnits, std::size_t plainBytes);
            TableStorage(TableStorage&& other) noexcept;
            TableStorage& operator=(TableStorage&& other) noexcept;
            ~TableStorage();

            RowReference* References() const { return references_; }
            std::size_t ReferenceCount() const { return referenceCount_; }
            wchar_t* Texts() const { return texts_; }
            std::byte* Plain() const { return plain_; }
            std::size_t PlainSize() const { return plainSize_; }

        private:
            void Destroy();

            std::unique_ptr<std::byte[]> block_;
            RowReference* references_ = nullptr;
            std::size_t referenceCount_ = 0;
            wchar_t* texts_ = nullptr;
            std::byte* plain_ = nullptr;
            std::size_t plainSize_ = 0;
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

            // First pass: checks the text at `varOffset` and counts its storage.
            void MeasureText(std::uint32_t fieldOffset, std::uint32_t varOffset);
            // First pass: counts the storage of `count` list elements.
            template <typename T>
            void Measure(std::uint32_t fieldOffset, std::size_t count)
            {
                Charge(fieldOffset, count * sizeof(T));
                if constexpr (std::is_same_v<T, RowReference>)
                    referencesNeeded_ += count;
                else
                    plainNeeded_ = Align<T>(plainNeeded_) + count * sizeof(T);
            }

            // Between the passes: the storage of everything measured, which the second pass fills.
            TableStorage MakeStorage();

            // Second pass: the next text field's text, converted into the storage (texts are taken
            // in the order the first pass measured them).
            std::wstring_view BuildText(std::uint32_t fieldOffset)
            {
                if (nextTextUse_ == textUses_.size())
                    FailChanged(fieldOffset);
                const TextUse& use = textUses_[nextTextUse_++];
                if (use.build != TextUse::kShared)
                    Widen(fieldOffset, use);
                return {texts_ + use.position, use.length};
            }
            // Second pass: storage for `count` elements (row references come constructed as null).
            template <typename T>
            T* Take(std::uint32_t fieldOffset, std::size_t count)
            {
                if constexpr (std::is_same_v<T, RowReference>)
                {
                    if (referencesEnd_ - nextReference_ < static_cast<std::ptrdiff_t>(count))
                        FailChanged(fieldOffset);
                    RowReference* result = nextReference_;
                    nextReference_ += count;
                    return result;
                }
                else
                {
                    static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= alignof(std::max_align_t));
                    const std::size_t start = Align<T>(plainUsed_);
                    if (start > plainSize_ || (plainSize_ - start) / sizeof(T) < count)
                        FailChanged(fieldOffset);
                    plainUsed_ = start + count * sizeof(T);
                    return reinterpret_cast<T*>(plain_ + start);
                }
            }

        private:
            template <typename T>
            static std::size_t Align(std::size_t offset)
            {
                return (offset + alignof(T) - 1) & ~(alignof(T) - 1);
            }
            void Charge(std::uint32_t fieldOffset, std::size_t bytes)
            {
                charged_ += bytes;
                if (charged_ > budget_)
                    FailBudget(fieldOffset);
            }
            [[noreturn]] void FailListEnd(std::uint32_t fieldOffset, std::uint32_t varOffset, std::uint32_t count) const;
            [[noreturn]] void FailListStart(std::uint32_t fieldOffset, std::uint32_t varOffset) const;
            [[noreturn]] void FailBudget(std::uint32_t fieldOffset) const;
            // The second pass found other bytes than the first (the mapping changed under us).
            [[noreturn]] void FailChanged(std::uint32_t fieldOffset) const;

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

            // Texts that more than one field reads, by offset, in a small direct-mapped table: a
            // text that misses it is decoded again, so neither hostile offsets nor a full table
            // cost more than unshared texts. A text met for the first time lies past every text
            // met before it in files that store texts in the order of first use, so it does not
            // displace shared ones. Both passes make the same moves on the table, the first to
            // count, the second to build.
            struct SharedText
            {
                std::uint64_t offset = 0; // + 1; 0: empty
                std::size_t position = 0; // in the text storage
                std::size_t units = 0;    // UTF-16 units before the terminator
                std::size_t length = 0;   // characters
            };
            // What the first pass found for one text field, in field order.
            struct TextUse
            {
                enum Build : std::uint32_t
                {
                    kShared,     // an earlier field's text
                    kPlain,      // `length` units without surrogates
                    kSurrogates, // `units` units that make `length` characters
                };
                std::size_t position = 0; // in the text storage
                std::size_t length = 0;   // characters
                std::uint32_t varOffset = 0;
                Build build = kShared;
            };
            void Widen(std::uint32_t fieldOffset, const TextUse& use);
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
            // The text at `varOffset`: the number of units before its terminator, failing when it
            // has none inside the section.
            std::size_t TextLength(std::uint32_t fieldOffset, std::uint32_t varOffset, bool& surrogates) const;

            std::vector<SharedText> sharedTexts_;
            std::size_t sharedMask_ = 0;
            std::size_t textsEnd_ = 0; // past the furthest text start met
            std::size_t textUnits_ = 0; // characters and terminators of the texts to build
            std::vector<TextUse> textUses_;
            std::size_t nextTextUse_ = 0;
            std::size_t referencesNeeded_ = 0;
            std::size_t plainNeeded_ = 0;

            // Second pass: where the texts, the next list and the next row reference go.
            wchar_t* texts_ = nullptr;
            RowReference* nextReference_ = nullptr;
            RowReference* referencesEnd_ = nullptr;
            std::byte* plain_ = nullptr;
            std::size_t plainSize_ = 0;
            std::size_t plainUsed_ = 0;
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

        template <typename Row>
        constexpr bool HasTextsOrLists()
        {
            for (const FieldLayout& field : Row::kFields)
                if (field.kind == FieldKind::String || field.kind == FieldKind::List)
                    return true;
            return false;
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

    // Decodes the fields of one row type. Measuring (Fill false): the row's Decode calls Read for
    // each field in offset order, which checks it and counts its storage without writing the row.
    // Filling: the row's decoding constructor calls Make for each field in offset order, which
    // gives the member's value.
    template <typename Row, bool Fill>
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
            static_assert(Fill);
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

        template <typename K, typename S>
        void Read(std::uint32_t offset, S& out)
        {
            static_assert(!Fill);
            (void)out;
            const std::uint8_t* p = context_.Field(offset);
            if constexpr (Detail::IsListKind<K>::value)
                MeasureList<typename K::ElementKind>(offset, p);
            else if constexpr (!Detail::IsOpaqueKind<K>::value)
                CheckElement<K>(offset, p);
        }

    private:
        template <typename K>
        void CheckElement(std::uint32_t offset, const std::uint8_t* p)
        {
            if constexpr (std::is_same_v<K, Kind::String>)
                context_.MeasureText(offset, Utility::ReadLE32(p));
            else if constexpr (std::is_same_v<K, Kind::SelfReference>)
                CheckSelfReference(offset, Utility::ReadLE32(p));
        }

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
                return context_.BuildText(offset);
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
        void MeasureList(std::uint32_t offset, const std::uint8_t* p)
        {
            const std::uint32_t count = Utility::ReadLE32(p);
            const std::uint32_t varOffset = Utility::ReadLE32(p + 4);
            if constexpr (std::is_same_v<E, Kind::OpaqueElement>)
            {
                if (count != 0)
                    context_.CheckListStart(offset, varOffset);
            }
            else
            {
                if (count == 0)
                    return;
                const std::uint8_t* bytes = context_.ListBytes(offset, varOffset, count, E::width);
                context_.template Measure<Stored<E, Row>>(offset, count);
                if constexpr (std::is_same_v<E, Kind::String> || std::is_same_v<E, Kind::SelfReference>)
                    for (std::uint32_t i = 0; i < count; ++i)
                        CheckElement<E>(offset, bytes + static_cast<std::size_t>(i) * E::width);
            }
        }

        template <typename E>
        Stored<Kind::List<E>, Row> MakeList(std::uint32_t offset, const std::uint8_t* p)
        {
            const std::uint32_t count = Utility::ReadLE32(p);
            const std::uint32_t varOffset = Utility::ReadLE32(p + 4);
            if constexpr (std::is_same_v<E, Kind::OpaqueElement>)
            {
                if (count != 0)
                    context_.CheckListStart(offset, varOffset);
                return OpaqueList{count};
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

#pragma once
// The description of a row layout: for each field its name, byte offset in the file row, width and
// kind. Row types declare their fields once, through KESTRUNE_DATA_ROW below, and that one list
// gives the loader, the table writer and the named accessors. Nothing else in the program knows a
// field's byte offset.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/table_id.h"

namespace Data
{
    class RowReference;

    enum class FieldKind : std::uint8_t
    {
        Bool,
        Int8,
        UInt8,
        Int16,
        UInt16,
        Int32,
        UInt32,
        Int64,
        UInt64,
        Float,
        String,
        List,
        SelfReference,
        Reference,
        Opaque,
    };

    std::wstring_view FieldKindName(FieldKind kind);
    // The width a field or list element of this kind has in the file (0 for Opaque: its own).
    std::uint32_t FieldKindWidth(FieldKind kind);

    struct FieldLayout
    {
        std::wstring_view name;
        std::uint32_t offset = 0;
        std::uint32_t width = 0;
        FieldKind kind = FieldKind::Opaque;
        // For lists: the kind and file width of one element (Opaque elements have no known width).
        FieldKind element = FieldKind::Opaque;
        std::uint32_t elementWidth = 0;
        // For references and lists of references: the referenced table.
        TableId target = TableId::Count;
    };

    struct RowLayout
    {
        TableId table = TableId::Count;
        std::wstring_view tableName;   // "Stats"
        std::wstring_view rowTypeName; // "Stats_Row"
        std::uint32_t rowSize = 0;
        std::span<const FieldLayout> fields;

        // "Data/<Name>.dat"
        std::wstring Path() const;
        const FieldLayout* FindField(std::wstring_view name) const;
        // The other tables that the rows reference, in the order the loader opens them: by name,
        // ignoring case, each once.
        std::vector<TableId> ReferencedTables() const;
    };

    // Checked at compile time for every row type: fields in increasing offset order, each starting
    // where the previous one ended, covering the row exactly.
    consteval bool IsContiguousLayout(std::span<const FieldLayout> fields, std::uint32_t rowSize)
    {
        std::uint32_t next = 0;
        for (const FieldLayout& field : fields)
        {
            if (field.offset != next || field.width == 0)
                return false;
            next += field.width;
        }
        return next == rowSize;
    }

    // Field kinds as types: each gives the kind, the file width and the loaded (stored) type.
    namespace Kind
    {
        template <typename T, FieldKind K>
        struct Number
        {
            using Value = T;
            static constexpr FieldKind kind = K;
            static constexpr std::uint32_t width = sizeof(T);
            static constexpr FieldKind element = FieldKind::Opaque;
            static constexpr std::uint32_t elementWidth = 0;
            static constexpr TableId target = TableId::Count;
        };
        using Bool = Number<bool, FieldKind::Bool>;
        using Int8 = Number<std::int8_t, FieldKind::Int8>;
        using UInt8 = Number<std::uint8_t, FieldKind::UInt8>;
        using Int16 = Number<std::int16_t, FieldKind::Int16>;
        using UInt16 = Number<std::uint16_t, FieldKind::UInt16>;
        using Int32 = Number<std::int32_t, FieldKind::Int32>;
        using UInt32 = Number<std::uint32_t, FieldKind::UInt32>;
        using Int64 = Number<std::int64_t, FieldKind::Int64>;
        using UInt64 = Number<std::uint64_t, FieldKind::UInt64>;
        using Float = Number<float, FieldKind::Float>;

        struct String
        {
            static constexpr FieldKind kind = FieldKind::String;
            static constexpr std::uint32_t width = 4;
            static constexpr FieldKind element = FieldKind::Opaque;
            static constexpr std::uint32_t elementWidth = 0;
            static constexpr TableId target = TableId::Count;
        };
        struct SelfReference
        {
            static constexpr FieldKind kind = FieldKind::SelfReference;
            static constexpr std::uint32_t width = 4;
            static constexpr FieldKind element = FieldKind::Opaque;
            static constexpr std::uint32_t elementWidth = 0;
            static constexpr TableId target = TableId::Count;
        };
        template <TableId X>
        struct Reference
        {
            static constexpr FieldKind kind = FieldKind::Reference;
            static constexpr std::uint32_t width = 8;
            static constexpr FieldKind element = FieldKind::Opaque;
            static constexpr std::uint32_t elementWidth = 0;
            static constexpr TableId target = X;
        };
        template <std::uint32_t N>
        struct Opaque
        {
            static constexpr FieldKind kind = FieldKind::Opaque;
            static constexpr std::uint32_t width = N;
            static constexpr FieldKind element = FieldKind::Opaque;
            static constexpr std::uint32_t elementWidth = 0;
            static constexpr TableId target = TableId::Count;
        };
        // Element kind of a list whose elements no code reads and whose width nothing fixes.
        struct OpaqueElement
        {
            static constexpr FieldKind kind = FieldKind::Opaque;
            static constexpr std::uint32_t width = 0;
            static constexpr TableId target = TableId::Count;
        };
        template <typename E>
        struct List
        {
            using ElementKind = E;
            static constexpr FieldKind kind = FieldKind::List;
            static constexpr std::uint32_t width = 8;
            static constexpr FieldKind element = E::kind;
            static constexpr std::uint32_t elementWidth = E::width;
            static constexpr TableId target = E::target;
        };
    }

    // Selects a row type's decoding constructor.
    struct DecodeRow
    {
    };

    // A list whose element width nothing fixes: its count, and the table's copy of the data
    // section from the first element to the section's end. A reader that knows the width checks
    // count × width against the bytes before it reads them.
    struct OpaqueList
    {
        std::uint32_t count = 0;
        std::span<const std::uint8_t> bytes; // empty for an empty list
        std::uint32_t size() const { return count; }
        bool empty() const { return count == 0; }
    };

    // The loaded form of each kind.
    template <typename K, typename Row>
    struct StoredOf;
    template <typename T, FieldKind F, typename Row>
    struct StoredOf<Kind::Number<T, F>, Row>
    {
        using Type = T;
    };
    template <typename Row>
    struct StoredOf<Kind::String, Row>
    {
        using Type = std::wstring_view;
    };
    template <typename Row>
    struct StoredOf<Kind::SelfReference, Row>
    {
        using Type = const Row*;
    };
    template <TableId X, typename Row>
    struct StoredOf<Kind::Reference<X>, Row>
    {
        using Type = RowReference;
    };
    template <std::uint32_t N, typename Row>
    struct StoredOf<Kind::Opaque<N>, Row>
    {
        using Type = std::array<std::uint8_t, N>;
    };
    template <typename E, typename Row>
    struct StoredOf<Kind::List<E>, Row>
    {
        using Type = std::span<const typename StoredOf<E, Row>::Type>;
    };
    template <typename Row>
    struct StoredOf<Kind::List<Kind::OpaqueElement>, Row>
    {
        using Type = OpaqueList;
    };
    template <typename K, typename Row>
    using Stored = typename StoredOf<K, Row>::Type;
}

#define KESTRUNE_DATA_WIDEN2(text) L##text
#define KESTRUNE_DATA_WIDEN(text) KESTRUNE_DATA_WIDEN2(text)

#define KESTRUNE_DATA_LAYOUT_ENTRY(K, Name, Offset)                                                   \
    ::Data::FieldLayout{KESTRUNE_DATA_WIDEN(#Name), Offset, K::width, K::kind, K::element, K::elementWidth, \
                        K::target},
#define KESTRUNE_DATA_ACCESSOR(K, Name, Offset)                                                       \
    const ::Data::Stored<K, Self>& Name() const { return Name##_; }
#define KESTRUNE_DATA_MEMBER(K, Name, Offset) ::Data::Stored<K, Self> Name##_{};
// Only the offset is passed: a failure finds the field's name in the layout, so that decoding a
// row does not build a name for every field it reads.
#define KESTRUNE_DATA_MAKE(K, Name, Offset) Name##_(decoder.template Make<K>(Offset)),

// Declares the body of a row type: KESTRUNE_DATA_ROW(Stats, 28, FIELDS) inside `struct Stats_Row`,
// where FIELDS(X) lists X(kind, Name, offset) for every field in offset order. Gives the layout,
// one accessor per field (Name()), the loaded members and the decoding of a file row (the loader
// makes each row with the decoding constructor, which checks and makes each member once, in field
// order, from the file's bytes).
#define KESTRUNE_DATA_ROW(TableName_, RowSize_, FIELDS) \
    KESTRUNE_DATA_ROW_WITH_ID(TableName_, ::Data::TableId::TableName_, RowSize_, FIELDS)
// The same with an identity of the caller's choosing (tables that only tests define).
#define KESTRUNE_DATA_ROW_WITH_ID(TableName_, Id_, RowSize_, FIELDS)                                   \
public:                                                                                                \
    using Self = TableName_##_Row;                                                                     \
    static constexpr ::Data::TableId kTableId = Id_;                                                   \
    static constexpr std::uint32_t kRowSize = RowSize_;                                                \
    static constexpr ::Data::FieldLayout kFields[] = {FIELDS(KESTRUNE_DATA_LAYOUT_ENTRY)};             \
    static constexpr ::Data::RowLayout kLayout{kTableId, KESTRUNE_DATA_WIDEN(#TableName_),             \
                                               KESTRUNE_DATA_WIDEN(#TableName_) L"_Row", RowSize_, kFields}; \
    static_assert(::Data::IsContiguousLayout(kFields, RowSize_), "fields must cover the row exactly"); \
    FIELDS(KESTRUNE_DATA_ACCESSOR)                                                                     \
    TableName_##_Row() = default;                                                                      \
    template <typename Decoder>                                                                        \
    TableName_##_Row(::Data::DecodeRow, Decoder& decoder) : FIELDS(KESTRUNE_DATA_MAKE) made_{}         \
    {                                                                                                  \
    }                                                                                                  \
                                                                                                       \
private:                                                                                               \
    FIELDS(KESTRUNE_DATA_MEMBER)                                                                       \
    [[no_unique_address, maybe_unused]] ::Data::DecodeRow made_;                                       \
                                                                                                       \
public:

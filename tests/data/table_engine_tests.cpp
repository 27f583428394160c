// The file format and the loading machinery shared by every table, on synthetic layouts that use
// every field kind.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utility/byte_order.h"
#include "data/table.h"
#include "resource/exception.h"
#include "tests/fixtures/data/table_loading.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using namespace Data::Testing;

    // The other two table ids are this one plus 1 and plus 2, so the three tables stay distinct.
    // It must be a constant expression declared ahead of the field lists, because
    // Data::Kind::Reference<kTargetId> takes it as a template argument.
    constexpr Data::TableId kTargetId = Data::TableId::FirstTestTable;
    constexpr Data::TableId kEveryKindId = static_cast<Data::TableId>(static_cast<int>(kTargetId) + 1);

// Each X gives a field's kind, its accessor name and its byte offset in the row. Offsets are
// written by hand and leave no gaps: the String takes 4 bytes, an offset into the section behind
// the rows, so Value starts at 4, Number at 8, and the row ends at 12, the size handed to the row
// macro.
#define TARGET_FIELDS(X)             \
    X(Data::Kind::String, Id, 0)     \
    X(Data::Kind::Int32, Value, 4)   \
    X(Data::Kind::UInt32, Number, 8)
    struct Target_Row
    {
        // The expansion supplies kLayout, from which TableWriter is built, and one accessor per
        // field, so a new field reaches both writing and reading through the list. The row size is
        // a separate argument and has to grow with it.
        KESTRUNE_DATA_ROW_WITH_ID(Target, kTargetId, 12, TARGET_FIELDS)
    };

// Fields are packed without alignment, so I16 sits at 7 and I32 at 11. A SelfReference takes 4
// bytes, a Reference 8, and a list 8: its count, then its offset into the variable section.
// Inserting a field means shifting each later offset and the row size of 118. A kind whose
// template arguments contain a comma would be split by the preprocessor, as angle brackets do not
// group macro arguments.
#define EVERY_KIND_FIELDS(X)                                                  \
    X(Data::Kind::String, Id, 0)                                              \
    X(Data::Kind::Bool, Flag, 4)                                              \
    X(Data::Kind::Int8, I8, 5)                                                \
    X(Data::Kind::UInt8, U8, 6)                                               \
    X(Data::Kind::Int16, I16, 7)                                              \
    X(Data::Kind::UInt16, U16, 9)                                             \
    X(Data::Kind::Int32, I32, 11)                                             \
    X(Data::Kind::UInt32, U32, 15)                                            \
    X(Data::Kind::Int64, I64, 19)                                             \
    X(Data::Kind::UInt64, U64, 27)                                            \
    X(Data::Kind::Float, F, 35)                                               \
    X(Data::Kind::SelfReference, Parent, 39)                                  \
    X(Data::Kind::Reference<kTargetId>, Target, 43)                           \
    X(Data::Kind::Opaque<3>, Blob, 51)                                        \
    X(Data::Kind::List<Data::Kind::Int16>, Shorts, 54)                        \
    X(Data::Kind::List<Data::Kind::UInt32>, Words, 62)                        \
    X(Data::Kind::List<Data::Kind::Int64>, Longs, 70)                         \
    X(Data::Kind::List<Data::Kind::Float>, Floats, 78)                        \
    X(Data::Kind::List<Data::Kind::String>, Names, 86)                        \
    X(Data::Kind::List<Data::Kind::SelfReference>, Siblings, 94)              \
    X(Data::Kind::List<Data::Kind::Reference<kTargetId>>, Targets, 102)       \
    X(Data::Kind::List<Data::Kind::OpaqueElement>, Blobs, 110)
    struct EveryKind_Row
    {
        KESTRUNE_DATA_ROW_WITH_ID(EveryKind, kEveryKindId, 118, EVERY_KIND_FIELDS)
    };

    constexpr Data::TableId kKeyedId = static_cast<Data::TableId>(static_cast<int>(kTargetId) + 2);
// The reference takes two 32-bit words, so Level starts at 8 and the row ends at 16. There is no
// Id field, so rows are found through the composite index alone.
#define KEYED_FIELDS(X)                                \
    X(Data::Kind::Reference<kTargetId>, Target, 0)     \
    X(Data::Kind::Int32, Level, 8)                     \
    X(Data::Kind::Int32, Value, 12)
    struct Keyed_Row
    {
        KESTRUNE_DATA_ROW_WITH_ID(Keyed, kKeyedId, 16, KEYED_FIELDS)
    };
}

// The specialization has to be seen before anything instantiates the table of Keyed_Row, and
// cannot sit inside the unnamed namespace because it belongs to a template of Data. The order of
// the accessors is the order of the key arguments in FindRowByKey: target first, then level.
template <>
struct Data::IndexesOf<Keyed_Row>
{
    using Type = std::tuple<CompositeIndex<Keyed_Row, &Keyed_Row::Target, &Keyed_Row::Level>>;
};

// Lists both indexes explicitly because the numeric one is wanted next to the id index.
// EveryKind_Row has no such specialization here and is still searched by id in one of the tests.
template <>
struct Data::IndexesOf<Target_Row>
{
    using Type = std::tuple<IdIndex<Target_Row>, NumericIndex<Target_Row, &Target_Row::Number>>;
};

namespace
{
    // GoogleTest builds a new fixture for each test, so each one starts with its own manager.
    // Handles held in a test body are gone before the fixture's members are destroyed.
    class TableEngineTest : public testing::Test
    {
    protected:
        // Rows 0 and 2 share both the id "first" and the number 7, and differ only in Value, 10
        // against 30. That difference is how tests tell which of two equal rows an index returned.
        // Tests also rely on there being exactly three rows, so that index 3 is the first one past
        // the end.
        std::vector<std::uint8_t> TargetBytes()
        {
            TableWriter writer(Target_Row::kLayout);
            writer.AddRow().Set(L"Id", L"first").Set(L"Value", 10).Set(L"Number", 7u);
            writer.AddRow().Set(L"Id", L"second").Set(L"Value", 20).Set(L"Number", 3u);
            writer.AddRow().Set(L"Id", L"first").Set(L"Value", 30).Set(L"Number", 7u);
            return writer.Write();
        }

        // An empty vector stands for the default three-row table, so a file of zero bytes cannot
        // be passed through here. The path is fixed, and LoadError looks the table up again under
        // the same one.
        Data::TableHandle<Target_Row> LoadTarget(std::vector<std::uint8_t> bytes = {})
        {
            if (bytes.empty())
                bytes = TargetBytes();
            return LoadTable<Target_Row>(manager, L"Data/Target.dat", bytes, noReferences);
        }

        // The resolver is what turns the target's table id into a table while loading. It lives
        // only for this call, so afterwards the target is held by the caller's handle and by the
        // references stored in the loaded rows. The same path is used whatever Row is.
        template <typename Row = EveryKind_Row>
        Data::TableHandle<Row> LoadWithTarget(const std::vector<std::uint8_t>& bytes,
                                              const Data::TableHandle<Target_Row>& target)
        {
            Data::HandleResolver resolver;
            resolver.Add(Data::TableBaseHandle(target));
            return LoadTable<Row>(manager, L"Data/EveryKind.dat", bytes, resolver);
        }

        // The message of the Resource::Exception that loading the bytes raises.
        template <typename Row = EveryKind_Row>
        std::pair<std::wstring, std::wstring> LoadError(const std::vector<std::uint8_t>& bytes)
        {
            // An earlier call's target is parked, still registered: revive it rather than load twice.
            Data::TableHandle<Target_Row> target(
                dynamic_cast<Data::Table<Target_Row>*>(manager.Find(L"Data/Target.dat")));
            // The cast gives null both when nothing is registered under the path and when the
            // table there has another row type. The target is loaded outside the try block, so a
            // failure to load it is not mistaken for the error under test.
            if (!target)
                target = LoadTarget();
            try
            {
                LoadWithTarget<Row>(bytes, target);
            }
            catch (const Resource::Exception& error)
            {
                return {error.Name(), error.Message()};
            }
            // Returned when the load unexpectedly succeeds. The marker text matches none of the
            // expected messages, so the caller's assertions fail and print it.
            return {L"", L"<loaded>"};
        }

        // Tables stay registered here after their last handle is gone, until a collection removes
        // them. Loading two tables in one test therefore needs two paths.
        Resource::Manager manager;
        Data::HandleResolver noReferences;
    };

    TEST_F(TableEngineTest, EveryFieldKindRoundTrips)
    {
        auto target = LoadTarget();
        TableWriter writer(EveryKind_Row::kLayout);
        // Values are picked to expose a wrong width or sign: 250, 65000 and 4000000000 would turn
        // negative if read as signed, and 1 << 40 is lost in 32 bits. The floats are exact in
        // binary, so they can be compared for equality. The last name repeats the id, so both
        // fields read one stored text, and the U64 pattern passes through a signed 64-bit value
        // with its top bit set.
        writer.AddRow()
            .Set(L"Id", L"row0 \u00e9\U0001F600")
            .Set(L"Flag", true)
            .Set(L"I8", -5)
            .Set(L"U8", 250)
            .Set(L"I16", -30000)
            .Set(L"U16", 65000)
            .Set(L"I32", -2000000000)
            .Set(L"U32", 4000000000u)
            .Set(L"I64", Data::Testing::FieldValue{std::int64_t{-5000000000000}})
            .Set(L"U64", Data::Testing::FieldValue{static_cast<std::int64_t>(0xF000000000000001ull)})
            .Set(L"F", Data::Testing::FieldValue{1.5})
            .Set(L"Parent", Ref{1})
            .Set(L"Target", Ref{2})
            .Set(L"Blob", Opaque{1, 2, 3})
            .Set(L"Shorts", List{std::int64_t{-1}, std::int64_t{2}})
            .Set(L"Words", List{std::int64_t{0xFFFFFFFF}})
            .Set(L"Longs", List{std::int64_t{1} << 40})
            .Set(L"Floats", List{0.25, -2.0})
            .Set(L"Names", List{std::wstring{L"a"}, std::wstring{}, std::wstring{L"row0 \u00e9\U0001F600"}})
            .Set(L"Siblings", List{Ref{1}, kNone, Ref{0}})
            .Set(L"Targets", List{Ref{0}, kNone, Ref{99}})
            .Set(L"Blobs", List{Opaque{1, 2, 3, 4}, Opaque{5, 6, 7, 8}});
        // Row 0 refers to this row through Parent and Siblings, ahead of its place in the file, so
        // a self reference must resolve to a row not yet read. Without this row, index 1 would lie
        // past the rows. Its unset fields also serve the checks at the end.
        writer.AddRow().Set(L"Id", L"row1");

        auto table = LoadWithTarget(writer.Write(), target);
        // Fatal on purpose: the lines below index rows 0 and 1 directly. The same holds for the
        // later ASSERT lines that come before a Get, an element access or first(8).
        ASSERT_EQ(table->RowCount(), 2u);
        const EveryKind_Row& row = (*table)[0];
        EXPECT_EQ(row.Id(), L"row0 \u00e9\U0001F600");
        EXPECT_TRUE(row.Flag());
        EXPECT_EQ(row.I8(), -5);
        EXPECT_EQ(row.U8(), 250);
        EXPECT_EQ(row.I16(), -30000);
        EXPECT_EQ(row.U16(), 65000);
        EXPECT_EQ(row.I32(), -2000000000);
        EXPECT_EQ(row.U32(), 4000000000u);
        EXPECT_EQ(row.I64(), -5000000000000);
        EXPECT_EQ(row.U64(), 0xF000000000000001ull);
        EXPECT_EQ(row.F(), 1.5f);
        EXPECT_EQ(row.Parent(), &(*table)[1]);
        ASSERT_FALSE(row.Target().IsNull());
        // Row 2 of the target is the one with Value 30, so this tells it apart from row 0, which
        // has the same id and number.
        EXPECT_EQ(row.Target().Get<Target_Row>()->Value(), 30);
        EXPECT_EQ(row.Target().RowIndex(), 2u);
        EXPECT_EQ(row.Blob(), (std::array<std::uint8_t, 3>{1, 2, 3}));
        EXPECT_THAT(row.Shorts(), testing::ElementsAre(-1, 2));
        EXPECT_THAT(row.Words(), testing::ElementsAre(0xFFFFFFFFu));
        EXPECT_THAT(row.Longs(), testing::ElementsAre(std::int64_t{1} << 40));
        EXPECT_THAT(row.Floats(), testing::ElementsAre(0.25f, -2.0f));
        EXPECT_THAT(row.Names(), testing::ElementsAre(L"a", L"", L"row0 \u00e9\U0001F600"));
        EXPECT_THAT(row.Siblings(), testing::ElementsAre(&(*table)[1], nullptr, &(*table)[0]));
        ASSERT_EQ(row.Targets().size(), 3u);
        // The three elements cover a valid row, an explicit none and index 99 against a target of
        // three rows. The last becomes null while its slot stays, so the list keeps its length of
        // 3 and later elements keep their positions. A self reference past the rows, in contrast,
        // makes the load fail.
        EXPECT_EQ(row.Targets()[0].Get<Target_Row>()->Id(), L"first");
        EXPECT_TRUE(row.Targets()[1].IsNull());
        EXPECT_TRUE(row.Targets()[2].IsNull()) << "an index past the target's rows loads as null";
        EXPECT_EQ(row.Blobs().size(), 2u);
        ASSERT_GE(row.Blobs().bytes.size(), 8u) << "the elements' bytes are kept, not only their count";
        EXPECT_THAT(row.Blobs().bytes.first(8), testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));

        // Unset fields: zero, empty, none.
        const EveryKind_Row& plain = (*table)[1];
        EXPECT_EQ(plain.Id(), L"row1");
        EXPECT_EQ(plain.U64(), 0u);
        EXPECT_EQ(plain.Parent(), nullptr);
        EXPECT_TRUE(plain.Target().IsNull());
        EXPECT_TRUE(plain.Names().empty());
        EXPECT_TRUE(plain.Blobs().empty());
    }

    TEST_F(TableEngineTest, TextsSharedByManyFieldsKeepTheirValues)
    {
        // The writer stores equal texts once, so many fields read one offset; more distinct shared
        // texts than the loader keeps track of, read in an order that makes them collide, and
        // texts that point into the middle of another text.
        constexpr int kRows = 12000;
        constexpr int kDistinct = 5000;
        TableWriter writer(EveryKind_Row::kLayout);
        for (int i = 0; i < kRows; ++i)
        {
            // 7919 and 5000 have no common factor, so each run of 5000 rows visits every k once,
            // in scattered order: row 0 gives 0, row 1 gives 2919, row 5000 gives 0 again. The
            // largest product, about 95 million, fits an int.
            const int k = (i * 7919) % kDistinct;
            writer.AddRow()
                .Set(L"Id", FieldValue{L"text " + std::to_wstring(k)})
                .Set(L"Names", List{std::wstring{L"\U0001F600" + std::to_wstring(k % 10)}, std::wstring{}});
        }
        auto bytes = writer.Write();
        // Row 1's id: the tail of row 0's, from its second character on.
        const std::uint32_t row0Text = Utility::ReadLE32(bytes.data() + writer.FieldPosition(0, L"Id"));
        // Offsets count bytes and a character here is one 16-bit unit, so adding 2 skips the "t"
        // of "text 0" and row 1 reads "ext 0". The two texts overlap in the file and share one
        // terminator.
        Utility::WriteLE32(bytes.data() + writer.FieldPosition(1, L"Id"), row0Text + 2);
        auto table = LoadWithTarget(bytes, LoadTarget());
        ASSERT_EQ(table->RowCount(), static_cast<std::uint32_t>(kRows));
        EXPECT_EQ((*table)[1].Id(), L"ext 0");
        for (int i = 0; i < kRows; ++i)
        {
            if (i == 1)
                continue;
            const int k = (i * 7919) % kDistinct;
            const EveryKind_Row& row = (*table)[static_cast<std::uint32_t>(i)];
            ASSERT_EQ(row.Id(), L"text " + std::to_wstring(k)) << "row " << i;
            ASSERT_THAT(row.Names(), testing::ElementsAre(L"\U0001F600" + std::to_wstring(k % 10), L"")) << "row " << i;
            // Reading one past the view is valid only because the loader stores a terminator
            // behind each text, which lets data() be used as a C string. Shared texts have to keep
            // that too.
            ASSERT_EQ(row.Id().data()[row.Id().size()], L'\0') << "row " << i;
        }
        // The id index keeps the last row of each id.
        EXPECT_EQ(Data::FindRowById(table, L"text 0").Get<EveryKind_Row>(), &(*table)[10000]);
    }

    TEST_F(TableEngineTest, TextsOfEveryLengthKeepTheirCharacters)
    {
        // Texts are widened in blocks: every length over a few blocks, lone surrogates (kept as they
        // are) beside a pair, and a last text that ends the data section mid-block.
        std::vector<std::wstring> expected;
        // Produces rows 0 to 40, each as long as its row number. The starting letter moves with n,
        // so a character copied from the wrong place or a neighbouring text shows up as a
        // mismatch. The three texts added after the loop become rows 41 to 43.
        for (int n = 0; n <= 40; ++n)
        {
            std::wstring text;
            for (int i = 0; i < n; ++i)
                text += static_cast<wchar_t>(L'a' + (n + i) % 26);
            expected.push_back(text);
        }
        expected.push_back(L"xAy");
        expected.push_back(L"pBq😀");
        // Has to be the last row added and equal to no earlier text, so that it is written at the
        // end of the file. Its 13 characters and terminator take 28 bytes, which the ASSERT_EQ
        // below confirms.
        expected.push_back(L"thirteen char");
        TableWriter writer(EveryKind_Row::kLayout);
        for (const std::wstring& text : expected)
            writer.AddRow().Set(L"Id", FieldValue{text});
        auto bytes = writer.Write();
        // The variable section follows the 4-byte row count and the rows. Stored text offsets are
        // relative to this point, which includes the guard bytes at its start.
        const std::size_t section = 4 + expected.size() * EveryKind_Row::kRowSize;
        const auto unitAt = [&](std::size_t row, std::size_t unit) {
            return bytes.data() + section + Utility::ReadLE32(bytes.data() + writer.FieldPosition(row, L"Id")) + 2 * unit;
        };
        // The surrogates are written into the finished bytes, over the "A" of row 41 and the "B"
        // of row 42. Each follows a plain character, so unit 1 of the file and index 1 of the
        // expected string are the same place. 0xD800 is followed by "y" and 0xDC00 preceded by
        // "p", so neither forms a pair.
        Utility::WriteLE16(unitAt(41, 1), 0xD800);
        Utility::WriteLE16(unitAt(42, 1), 0xDC00);
        ASSERT_EQ(section + Utility::ReadLE32(bytes.data() + writer.FieldPosition(43, L"Id")) + 28, bytes.size());
        expected[41][1] = static_cast<wchar_t>(0xD800);
        expected[42][1] = static_cast<wchar_t>(0xDC00);

        auto table = LoadWithTarget(bytes, LoadTarget());
        ASSERT_EQ(table->RowCount(), expected.size());
        for (std::uint32_t i = 0; i < expected.size(); ++i)
        {
            const std::wstring_view id = (*table)[i].Id();
            EXPECT_EQ(id, expected[i]) << "row " << i;
            EXPECT_EQ(id.data()[id.size()], L'\0') << "row " << i;
        }
    }

    TEST_F(TableEngineTest, NoneReferenceIgnoresItsSecondWord)
    {
        auto target = LoadTarget();
        TableWriter writer(EveryKind_Row::kLayout);
        writer.AddRow().Set(L"Target", kNone);
        auto bytes = writer.Write();
        // The second word sits 4 bytes into the field. With the first word marking none, a
        // non-zero value here must not turn the reference into a real one or make the load fail.
        Utility::WriteLE32(bytes.data() + writer.FieldPosition(0, L"Target") + 4, 0x12345678);
        Utility::WriteLE32(bytes.data() + writer.FieldPosition(0, L"Target"), 0xFEFEFEFE);
        auto table = LoadWithTarget(bytes, target);
        EXPECT_TRUE((*table)[0].Target().IsNull());
    }

    TEST_F(TableEngineTest, IndexTieBreaksAndFinders)
    {
        auto target = LoadTarget();
        // Id index keeps the later row, the numeric index gives the earlier one.
        EXPECT_EQ(Data::FindRowById(target, L"first").Get<Target_Row>()->Value(), 30);
        EXPECT_EQ(Data::FindRowByNumericKey(target, 7).Get<Target_Row>()->Value(), 10);
        EXPECT_EQ(Data::FindRowByNumericKey(target, 3).Get<Target_Row>()->Value(), 20);
        EXPECT_TRUE(Data::FindRowByNumericKey(target, 4).IsNull());
        EXPECT_TRUE(Data::FindRowById(target, L"First").IsNull()) << "ids are case-sensitive";
        EXPECT_TRUE(Data::FindRowById(target, L"").IsNull());
        // FindAll returns all rows with the key in file order, here 0 and 2. Row 1, with number 3,
        // must not appear.
        EXPECT_THAT(Data::GetIndex<Data::IndexTag::Numeric>(*target).FindAll(7),
                    testing::ElementsAre(&(*target)[0], &(*target)[2]));
        // Index 2 is the last valid row and 3 equals the row count, the first invalid one.
        // 0xFFFFFFFF checks that the bound is not computed in a way that wraps, such as adding 1
        // to the index.
        EXPECT_EQ(Data::GetRow(2, target).Get<Target_Row>(), &(*target)[2]);
        EXPECT_TRUE(Data::GetRow(3, target).IsNull());
        EXPECT_TRUE(Data::GetRow(0xFFFFFFFF, target).IsNull());
    }

    // Keys that span little more than the rows are found by position, others by hash: either way a
    // key finds its first row in file order, and keys before, between and past the rows find none.
    TEST_F(TableEngineTest, NumericIndexFindsTheFirstRowOfDenseAndSparseKeys)
    {
        // The span is the highest key minus the lowest plus 1: {7, 3, 7} spans 5 over 3 rows, and
        // {1000, 10, 10, 11} spans 991 over 4. In the fourth case the keys run from 0 to
        // 0xFFFFFFFF, so the span is 2^32 and no longer fits 32 bits.
        const std::vector<std::vector<std::uint32_t>> cases = {
            {7, 3, 7},                                   // dense, a gap at 4 to 6
            {0, 1, 2, 3},                                // dense from 0
            {0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFF5u},     // dense at the top of the range
            {5, 0x80000000u, 0xFFFFFFFFu, 5, 0},         // sparse
            {1000, 10, 10, 11},                          // sparse: a span of 991 over 4 rows
        };
        for (std::size_t c = 0; c < cases.size(); ++c)
        {
            const auto& keys = cases[c];
            TableWriter writer(Target_Row::kLayout);
            for (std::size_t i = 0; i < keys.size(); ++i)
                writer.AddRow().Set(L"Id", L"row").Set(L"Value", static_cast<int>(i)).Set(L"Number", keys[i]);
            // A path of its own per case: the tables of earlier cases stay parked in the cache.
            auto table = LoadTable<Target_Row>(manager, L"Data/Target" + std::to_wstring(c) + L".dat", writer.Write(), noReferences);
            const auto& index = Data::GetIndex<Data::IndexTag::Numeric>(*table);
            // Probes are shared by all cases, so a key absent from one may be present in another.
            // They include neighbours of the edges: 9 and 12 around 10 and 11, 0xFFFFFFEF just
            // below the third case's lowest key, and 0xFFFFFFF6 inside its gap. The keys
            // themselves are appended so that hits are tested as well.
            std::vector<std::uint32_t> probes = {0, 1, 4, 6, 9, 12, 999, 1001, 0x7FFFFFFFu, 0xFFFFFFEFu, 0xFFFFFFF6u, 0xFFFFFFFEu};
            probes.insert(probes.end(), keys.begin(), keys.end());
            for (std::uint32_t key : probes)
            {
                // A linear search over the input is the reference result: std::find stops at the
                // first match, which is the earliest row in file order. A missing key leaves
                // expected null, and the null RowReference must then give a null Address.
                const auto first = std::find(keys.begin(), keys.end(), key);
                const Target_Row* expected = first != keys.end() ? &(*table)[static_cast<std::uint32_t>(first - keys.begin())] : nullptr;
                EXPECT_EQ(index.Find(key), expected) << "key " << key << " of " << testing::PrintToString(keys);
                EXPECT_EQ(Data::FindRowByNumericKey(table, key).Address(), expected) << "key " << key;
            }
        }
    }

    // A composite index is filled by insertion: of two rows with one key the earlier stays. A null
    // reference is a key like any other and matches another null reference.
    TEST_F(TableEngineTest, CompositeIndexKeepsTheEarlierRow)
    {
        auto target = LoadTarget();
        TableWriter writer(Keyed_Row::kLayout);
        writer.AddRow().Set(L"Target", Ref{1}).Set(L"Level", 2).Set(L"Value", 10);
        writer.AddRow().Set(L"Target", Ref{1}).Set(L"Level", 2).Set(L"Value", 20);
        writer.AddRow().Set(L"Target", kNone).Set(L"Level", 2).Set(L"Value", 30);
        writer.AddRow().Set(L"Target", Ref{7}).Set(L"Level", 2).Set(L"Value", 40); // past the rows: null
        writer.AddRow().Set(L"Target", Ref{1}).Set(L"Level", 3).Set(L"Value", 50);
        auto keyed = LoadWithTarget<Keyed_Row>(writer.Write(), target);
        // Gives the Value of the row found, or -1 when there is none. No row stores -1, so a miss
        // cannot be confused with a hit.
        const auto value = [&](const Data::RowReference& key, int level) {
            const Data::RowReference row = Data::FindRowByKey(keyed, key, level);
            return row.IsNull() ? -1 : row.Get<Keyed_Row>()->Value();
        };
        EXPECT_EQ(value(Data::GetRow(1, target), 2), 10);
        // Rows 2 and 3 both end up with the key (null, 2), one written as none and one as index 7
        // of a three-row table. Getting 30 rather than 40 shows that the earlier one was kept.
        EXPECT_EQ(value(Data::RowReference{}, 2), 30) << "two null keys are one key; the earlier row stays";
        EXPECT_EQ(value(Data::GetRow(1, target), 3), 50);
        EXPECT_EQ(value(Data::GetRow(0, target), 2), -1) << "another row of the target is another key";
        EXPECT_EQ(value(Data::RowReference{}, 3), -1);
    }

    TEST_F(TableEngineTest, RowReferencesCountAndKeepTheirTableAlive)
    {
        Resource::Manager::NextGeneration();
        auto target = LoadTarget();
        // A plain pointer that adds no count, so the figures below are those of the handles and
        // references alone. It is valid only while something still holds the target, and is not
        // used after the collection at the end.
        Data::Table<Target_Row>* raw = target.Get();
        EXPECT_EQ(raw->ReferenceCount(), 1);
        Data::RowReference first = Data::GetRow(0, target);
        EXPECT_EQ(raw->ReferenceCount(), 2);
        {
            Data::RowReference copy = first;
            EXPECT_EQ(raw->ReferenceCount(), 3);
            EXPECT_EQ(copy, first);
            EXPECT_EQ(Data::RowReferenceHash{}(copy), Data::RowReferenceHash{}(first));
        }
        EXPECT_EQ(Data::RowReferenceHash{}(Data::RowReference{}), 0u);

        TableWriter writer(EveryKind_Row::kLayout);
        writer.AddRow().Set(L"Target", Ref{1}).Set(L"Targets", List{Ref{0}});
        auto table = LoadWithTarget(writer.Write(), target);
        const int withTable = raw->ReferenceCount();
        // The four are the target handle, first, the Target field and the single element of
        // Targets.
        EXPECT_EQ(withTable, 4) << "one count per loaded reference, none left over from loading";

        // Dropping the handle and then first takes the count from 4 to 2, leaving just the two
        // references stored in the loaded row.
        target.Release();
        first = Data::RowReference{};
        EXPECT_EQ(raw->ReferenceCount(), 2) << "the loaded table's references keep the target";
        table.Release();
        EXPECT_EQ(manager.ParkedCount(), 1u) << "the unreferenced table is parked, its references held";
        EXPECT_EQ(raw->ReferenceCount(), 2);
        {
            // A find before collection revives it without loading again.
            Data::TableHandle<EveryKind_Row> revived(
                dynamic_cast<Data::Table<EveryKind_Row>*>(manager.Find(L"Data/EveryKind.dat")));
            ASSERT_TRUE(revived);
            EXPECT_EQ(manager.ParkedCount(), 0u);
        }
        EXPECT_EQ(manager.ParkedCount(), 1u);
        // Collection destroys it, which releases the target's last references.
        Resource::Manager::NextGeneration();
        // Both tables disappear in one collection: destroying the EveryKind table releases its two
        // references, which leaves the target with no holder. The generation and collection calls
        // are static, not made on this fixture's manager.
        Resource::Manager::CollectGarbage(1);
        EXPECT_EQ(manager.Find(L"Data/EveryKind.dat"), nullptr);
        EXPECT_EQ(manager.Find(L"Data/Target.dat"), nullptr);
        EXPECT_EQ(manager.RegisteredCount(), 0u);
    }

    TEST_F(TableEngineTest, ListsOverManyStorageBlocksKeepValuesAndReleaseTheirReferences)
    {
        // Enough rows that texts, lists and list references each fill several blocks of storage.
        constexpr int kRows = 6000;
        auto target = LoadTarget();
        Data::Table<Target_Row>* raw = target.Get();
        // Taken while the local handle is the one holder, and used as the baseline to which the
        // count must return after both the successful and the failed load.
        const int before = raw->ReferenceCount();
        TableWriter writer(EveryKind_Row::kLayout);
        for (int i = 0; i < kRows; ++i)
            writer.AddRow()
                .Set(L"Id", FieldValue{L"row " + std::to_wstring(i)})
                .Set(L"Longs", List{std::int64_t{i}, std::int64_t{-i}})
                .Set(L"Names", List{std::wstring{L"name " + std::to_wstring(i)}})
                .Set(L"Targets", List{Ref{static_cast<std::uint32_t>(i % 3)}, Ref{static_cast<std::uint32_t>((i + 1) % 3)}});
        auto bytes = writer.Write();
        {
            auto table = LoadWithTarget(bytes, target);
            EXPECT_EQ(raw->ReferenceCount(), before + 2 * kRows) << "one count per list reference";
            for (int i = 0; i < kRows; ++i)
            {
                const EveryKind_Row& row = (*table)[static_cast<std::uint32_t>(i)];
                ASSERT_EQ(row.Id(), L"row " + std::to_wstring(i));
                ASSERT_THAT(row.Longs(), testing::ElementsAre(i, -i));
                ASSERT_THAT(row.Names(), testing::ElementsAre(L"name " + std::to_wstring(i)));
                ASSERT_EQ(row.Targets().size(), 2u);
                ASSERT_EQ(row.Targets()[0].Get<Target_Row>(), &(*target)[static_cast<std::uint32_t>(i % 3)]);
                ASSERT_EQ(row.Targets()[1].Get<Target_Row>(), &(*target)[static_cast<std::uint32_t>((i + 1) % 3)]);
            }
        }
        Resource::Manager::NextGeneration();
        // Leaving the scope above merely parked the table with its 12000 references still counted.
        // The collection destroys it, which brings the count back to the baseline.
        Resource::Manager::CollectGarbage(0);
        EXPECT_EQ(raw->ReferenceCount(), before);

        // A fault in the last row, after every block was taken: the references made before it are
        // released with the rest of the partly loaded table.
        Utility::WriteLE32(bytes.data() + writer.FieldPosition(kRows - 1, L"Parent"), kRows);
        const auto [name, message] = LoadError(bytes);
        EXPECT_THAT(message, testing::StartsWith(L"EveryKind_Row row " + std::to_wstring(kRows - 1) + L", field Parent"))
            << message;
        EXPECT_EQ(raw->ReferenceCount(), before);
    }

    TEST_F(TableEngineTest, SelfReferencePastTheRowsIsRejected)
    {
        for (const bool inList : {false, true})
        {
            SCOPED_TRACE(inList ? "in a list" : "single");
            // The writer refuses such an index, so a valid one is written and then changed.
            TableWriter writer(EveryKind_Row::kLayout);
            writer.AddRow();
            if (inList)
                writer.AddRow().Set(L"Siblings", List{Ref{0}, Ref{1}});
            else
                writer.AddRow().Set(L"Parent", Ref{1});
            auto bytes = writer.Write();
            std::size_t at = writer.FieldPosition(1, inList ? L"Siblings" : L"Parent");
            // Follows the list to its data: the rows end at 4 + 2 * 118 = 240, the offset is in
            // the field's second word, and the final 4 skips the first element. The value changed
            // is therefore Ref{1}, which becomes 2 in a table of two rows.
            if (inList)
                at = 4 + 2 * EveryKind_Row::kRowSize + Utility::ReadLE32(bytes.data() + at + 4) + 4;
            Utility::WriteLE32(bytes.data() + at, 2);
            const auto [name, message] = LoadError(bytes);
            EXPECT_EQ(name, L"Data/EveryKind.dat");
            EXPECT_THAT(message, testing::StartsWith(L"EveryKind_Row row 1, field ")) << message;
            EXPECT_THAT(message, testing::HasSubstr(L"self reference to row 2")) << message;
        }
    }

    TEST_F(TableEngineTest, EmptyTableLoadsWithEmptyIndexes)
    {
        // The smallest file that loads: a row count of 0 followed by the 8 guard bytes, 12 bytes
        // in all. Lookups for an empty id and for key 0 must still give null, with no rows to
        // search.
        auto empty = LoadTarget(RawTableFile(0, {}, std::vector<std::uint8_t>(8, 0xBB)));
        EXPECT_EQ(empty->RowCount(), 0u);
        EXPECT_TRUE(Data::FindRowById(empty, L"").IsNull());
        EXPECT_TRUE(Data::FindRowByNumericKey(empty, 0).IsNull());
        EXPECT_TRUE(Data::GetRow(0, empty).IsNull());
    }

    // The two outcomes differ in the exception's name as well as its message: a file too small for
    // its rows is reported under its path, a bad guard under the row type.
    struct SizeCase
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool tooSmall; // else the format message
    };

    std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
    {
        std::vector<std::uint8_t> out;
        for (int v : values)
            out.push_back(static_cast<std::uint8_t>(v));
        return out;
    }

    TEST_F(TableEngineTest, FileSizeAndGuardChecks)
    {
        const std::vector<std::uint8_t> guard(8, 0xBB);
        std::vector<std::uint8_t> sevenGuards = guard;
        sevenGuards[7] = 0xBA;
        const std::vector<std::uint8_t> oneRow(12, 0);
        // Rows are measured first, then the guard. Two rows need 4 + 24 = 28 bytes, but that file
        // has 24. 0x40000000 * 12 is exactly 3 * 2^32, which is 0 in 32-bit arithmetic and would
        // seem to fit. With 11 row bytes the row takes the first guard byte as its twelfth,
        // leaving 7, so the format error is raised instead.
        const std::vector<SizeCase> cases = {
            {"empty file", {}, true},
            {"three bytes", Bytes({0, 0, 0}), true},
            {"rows cut short", RawTableFile(2, oneRow, guard), true},
            {"row count past the file", RawTableFile(3, oneRow, {}), true},
            {"count times size beyond 32 bits", RawTableFile(0x40000000, oneRow, guard), true},
            {"no variable section", RawTableFile(1, oneRow, {}), false},
            {"seven bytes of variable section", RawTableFile(1, oneRow, std::vector<std::uint8_t>(7, 0xBB)), false},
            {"last guard byte wrong", RawTableFile(1, oneRow, sevenGuards), false},
            {"rows one byte too short (wrong row size)", RawTableFile(1, std::vector<std::uint8_t>(11, 0), guard), false},
        };
        for (const SizeCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            try
            {
                LoadTarget(c.bytes.empty() ? std::vector<std::uint8_t>{0xFF} : c.bytes);
                if (c.bytes.empty())
                    LoadTable<Target_Row>(manager, L"Data/Target.dat", std::span<const std::uint8_t>{}, noReferences);
                ADD_FAILURE() << "loaded";
            }
            catch (const Resource::Exception& error)
            {
                if (c.tooSmall)
                {
                    EXPECT_EQ(error.Name(), L"Data/Target.dat");
                    EXPECT_EQ(error.Message(), L"Data file too small");
                }
                else
                {
                    EXPECT_EQ(error.Name(), L"Target_Row");
                    EXPECT_EQ(error.Message(), L"The format of a game data file cannot be read, is it out of date?");
                }
            }
            // Find also returns parked tables, so null means the failed load left nothing
            // registered. The next case, which uses the same path, then really loads its own
            // bytes.
            EXPECT_EQ(manager.Find(L"Data/Target.dat"), nullptr);
        }
    }

    TEST_F(TableEngineTest, LeadingFfFeIsPartOfTheRowCount)
    {
        // 0xFEFF rows would start with the bytes FF FE: they are the row count, not a signature.
        std::vector<std::uint8_t> rows(0xFEFF * 12, 0);
        // Only Number, at byte 8, is filled in, so each row can be recognised by its own index.
        for (std::uint32_t i = 0; i < 0xFEFF; ++i)
            Utility::WriteLE32(rows.data() + i * 12 + 8, i);
        // The Id offsets are all 0, which points at the guard bytes themselves. The two zero bytes
        // after the guard end the text that starts there; without them it would run to the end of
        // the file with no terminator.
        auto file = RawTableFile(0xFEFF, rows, std::vector<std::uint8_t>{0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0, 0});
        ASSERT_EQ(file[0], 0xFF);
        ASSERT_EQ(file[1], 0xFE);
        auto table = LoadTarget(file);
        EXPECT_EQ(table->RowCount(), 0xFEFFu);
        EXPECT_EQ((*table)[0xFEFE].Number(), 0xFEFEu);
    }

    // A hostile field value written over a valid file, and the field it breaks.
    struct HostileCase
    {
        const char* name;
        const wchar_t* field;
        std::uint32_t at;    // byte within the field
        std::uint32_t value; // u32 written there
    };

    TEST_F(TableEngineTest, HostileFieldsAreRejectedNamingPathRowTypeAndRow)
    {
        TableWriter writer(EveryKind_Row::kLayout);
        // An untouched row 0 comes first so that the faults land in row 1, and the expected "row
        // 1" shows that the message carries the real row number.
        writer.AddRow();
        writer.AddRow()
            .Set(L"Names", List{std::wstring{L"x"}})
            .Set(L"Words", List{std::int64_t{1}})
            .Set(L"Siblings", List{Ref{0}})
            .Set(L"Blobs", List{std::int64_t{1}});
        const auto valid = writer.Write();
        // Offsets are relative to the variable section, so its size, the file less the row count
        // and two rows of 118 bytes, is the first offset outside it.
        const auto variableSize = static_cast<std::uint32_t>(valid.size() - 4 - 2 * 118);
        // In a list field, byte 0 is the count and byte 4 the offset. A Words count of
        // variableSize / 4 + 1 needs more than the whole section, and 0x80000000 * 4 is 2^33,
        // which becomes 0 in 32 bits. For Names, an offset of variableSize - 2 leaves 2 bytes for
        // a 4-byte element.
        const std::vector<HostileCase> cases = {
            {"string offset past the end", L"Id", 0, variableSize},
            {"string offset far past the end", L"Id", 0, 0xFFFFFFF0},
            {"self reference past the rows", L"Parent", 0, 2},
            {"list offset past the end", L"Words", 4, variableSize},
            {"list count past the end", L"Words", 0, variableSize / 4 + 1},
            {"list count overflowing 32 bits", L"Words", 0, 0x80000000},
            {"string list element past the end", L"Names", 4, variableSize - 2},
            {"opaque list outside the section", L"Blobs", 4, variableSize},
        };
        for (const HostileCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Each case changes its own copy, so exactly one field is wrong at a time.
            auto bytes = valid;
            Utility::WriteLE32(bytes.data() + writer.FieldPosition(1, c.field) + c.at, c.value);
            const auto [name, message] = LoadError(bytes);
            EXPECT_EQ(name, L"Data/EveryKind.dat");
            EXPECT_THAT(message, testing::StartsWith(L"EveryKind_Row row 1, field ")) << message;
        }
    }

    TEST_F(TableEngineTest, TextWithoutTerminatorIsRejected)
    {
        TableWriter writer(EveryKind_Row::kLayout);
        writer.AddRow().Set(L"Id", L"zz");
        auto bytes = writer.Write();
        // The last text of the file is the only one; drop its terminator.
        bytes.pop_back();
        // Both bytes of the 16-bit terminator go. The offset in the row is still inside the
        // section, so the error must come from searching for the end of the text, not from the
        // offset check.
        bytes.pop_back();
        const auto [name, message] = LoadError(bytes);
        EXPECT_EQ(name, L"Data/EveryKind.dat");
        EXPECT_THAT(message, testing::HasSubstr(L"no terminator"));
    }

    TEST_F(TableEngineTest, SharedLongTextCannotExpandWithoutBound)
    {
        // Many rows whose texts all point at one long text: decoded it would take far more memory
        // than the file; the load is refused instead.
        constexpr std::uint32_t rows = 4000;
        std::vector<std::uint8_t> rowBytes(rows * 12, 0);
        std::vector<std::uint8_t> variable(8, 0xBB);
        // Fills 20000 characters behind the 8 guard bytes. The loop then zeroes the odd positions,
        // the high bytes, so that each pair reads as "a" in little-endian UTF-16; the two bytes
        // pushed last are the terminator.
        variable.resize(8 + 2 * 20000, 'a');
        for (std::size_t i = 9; i < variable.size(); i += 2)
            variable[i] = 0;
        variable.push_back(0);
        variable.push_back(0);
        for (std::uint32_t i = 0; i < rows; ++i)
            Utility::WriteLE32(rowBytes.data() + i * 12, 8);
        try
        {
            LoadTarget(RawTableFile(rows, rowBytes, variable));
            ADD_FAILURE() << "loaded";
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_THAT(error.Message(), testing::HasSubstr(L"would take more than"));
        }
    }
}

/*
 * Checks how markup such as "<b>{x}" becomes plain text plus styled runs, and tests the tag,
 * attribute and colour parsers behind it. The fixture puts a small pack holding the named-colour
 * file in File::CurrentPack, and the first format.Parse after a clear reads that file into static
 * tables. Those tables and the pack pointer outlive a single test, so Use clears the tables before
 * swapping packs and TearDown resets both. The Parse helper flattens the resulting runs into
 * comparable values for the table-driven cases.
 */
#include <gtest/gtest.h>

#include "file/file_exceptions.h"
#include "pack/pack_builder.h"
#include "resource/exception.h"
#include "ui/markup_format.h"

namespace UI
{
    namespace
    {
        // Flattened copy of a TextRun that holds its text instead of a position. The font face is
        // left out, so a comparison of these values cannot notice a wrong face;
        // FaceAndRunPositionsInThePlainText checks that separately.
        struct StyledRun
        {
            std::wstring text;
            std::uint32_t colour;
            std::uint16_t size;
            bool bold, italic;
            // The default lets a case row without effects stop after the italic flag.
            std::vector<TextEffect> effects = {};
            bool operator==(const StyledRun&) const = default;
        };
        // Lets gtest print a readable run when a comparison fails. Each wide character is narrowed
        // to one char, so only ASCII text prints faithfully, and std::dec is restored after each
        // colour because the stream would otherwise stay in hex.
        std::ostream& operator<<(std::ostream& out, const StyledRun& r)
        {
            out << "{'" << std::string(r.text.begin(), r.text.end()) << "' " << std::hex << r.colour << std::dec << " size "
                << r.size << (r.bold ? " bold" : "") << (r.italic ? " italic" : "");
            for (const auto& e : r.effects)
                out << " effect " << e.kind << ":" << std::hex << e.colour << std::dec;
            return out << "}";
        }

        // The alpha of 0x80 separates two outcomes: a colour that keeps the current alpha gives
        // 0x80FF0000 for red, one that brings its own gives 0xFFFF0000.
        constexpr std::uint32_t kDefault = 0x80FFFFFFu;

        class MarkupTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                // Mixes "\r\n" with "\n" and one space with three, so the reader has to accept
                // both line endings and repeated separators.
                Use(L"uniqueitem argb(255,175,96,37)\r\nfire   rgb(200,0,0)\n");
                format.SetDefaultStyle(FontDescriptor(L"Sans", false, false, 1.0f, false, 12), kDefault, 0);
            }
            void TearDown() override
            {
                // The tables are static and CurrentPack is a raw pointer to reader, which is
                // destroyed with the fixture after this call. Leaving either in place would carry
                // state, or a dangling pointer, into the next test.
                MarkupFormat::ClearTables();
                File::CurrentPack = nullptr;
            }
            // Replaces the named-colour file. Nothing is read here: the next format.Parse fills
            // the tables, which is why a malformed file raises its error there.
            void Use(const std::wstring& namedColours)
            {
                MarkupFormat::ClearTables();
                pack = std::make_unique<Fixtures::TestPack>(
                    std::vector<Fixtures::PackEntry>{{MarkupFormat::kNamedColoursPath, Fixtures::Utf16Text(namedColours)}});
                reader = pack->Open();
                File::CurrentPack = reader.get();
            }
            std::pair<std::wstring, std::vector<StyledRun>> Parse(const std::wstring& source)
            {
                std::vector<TextRun> runs;
                std::wstring plain;
                format.Parse(runs, plain, source);
                std::vector<StyledRun> out;
                for (const TextRun& r : runs)
                {
                    // This check does not stop the test, and substr below still throws
                    // std::out_of_range if a run starts beyond the end of the plain text.
                    EXPECT_LE(static_cast<std::size_t>(r.start + r.length), plain.size());
                    out.push_back({plain.substr(r.start, r.length), r.colour, r.font.GetSize(), r.font.IsBold(), r.font.IsItalic(),
                                   r.effects});
                }
                return {plain, out};
            }

            // Declared before reader, so it is destroyed after the reader that was opened from it.
            std::unique_ptr<Fixtures::TestPack> pack;
            std::unique_ptr<File::PackFile> reader;
            MarkupFormat format;
        };

        using Runs = std::vector<StyledRun>;

        TEST_F(MarkupTest, ExamplesGivePlainTextAndRuns)
        {
            // Size tags work from the enclosing style: +10 gives 12 + 10 = 22, while -100 would
            // fall below zero and leaves 12. In the third row "bigger" gives 22 and "smaller" 2,
            // both counted from 12, because the 14 ended with its brace. An rgb colour keeps alpha
            // 0x80, a built-in name such as red sets 0xFF, and "fg" takes a colour function but
            // ignores a name. The file colour "fire" is rgb(200,0,0), so it also keeps the alpha
            // and gives 0x80C80000.
            const struct
            {
                const wchar_t* source;
                // Markup is applied only when the number of valid tag openings equals the number
                // of closing braces. "<b>{x" has 1 against 0 and "<b>{x}}" has 1 against 2, so
                // both stay literal. "<b>{x}}<i>{y" has 2 against 2 and is parsed, although its
                // braces do not pair up: the surplus brace vanishes and "<i>{y" remains as text.
                const wchar_t* plain;
                // Text without any content still yields one run: "<b>{}" gives an empty run in the
                // default style, not an empty list.
                Runs runs;
            } cases[] = {
                {L"a<b>{c}d", L"acd", {{L"a", kDefault, 12, false, false}, {L"c", kDefault, 12, true, false}, {L"d", kDefault, 12, false, false}}},
                {L"<size:+10>{x}", L"x", {{L"x", kDefault, 22, false, false}}},
                {L"<size:-100>{x}", L"x", {{L"x", kDefault, 12, false, false}}},
                {L"<size:14>{x}<bigger>{y}<smaller>{z}", L"xyz",
                 {{L"x", kDefault, 14, false, false}, {L"y", kDefault, 22, false, false}, {L"z", kDefault, 2, false, false}}},
                {L"<size:abc>{x}", L"x", {{L"x", kDefault, 12, false, false}}},
                {L"<colour:rgb(255,0,0)>{x}", L"x", {{L"x", 0x80FF0000u, 12, false, false}}},
                {L"<fg:rgb(255,0,0)>{x}", L"x", {{L"x", 0x80FF0000u, 12, false, false}}},
                {L"<colour:red>{x}<red>{y}<fg:red>{z}", L"xyz",
                 {{L"x", 0xFFFF0000u, 12, false, false}, {L"y", 0xFFFF0000u, 12, false, false}, {L"z", kDefault, 12, false, false}}},
                {L"<uniqueitem>{x}<colour:fire>{y}", L"xy", {{L"x", 0xFFAF6025u, 12, false, false}, {L"y", 0x80C80000u, 12, false, false}}},
                {L"<outlinecolour:argb(220,0,0,0)>{x}", L"x", {{L"x", kDefault, 12, false, false, {{0xDC000000u, TextEffect::kOutline}}}}},
                {L"<shadowcolour:argb(255,1,2,3)>{x}", L"x", {{L"x", kDefault, 12, false, false, {{0xFF010203u, TextEffect::kGlow}}}}},
                {L"<b>{x", L"<b>{x", {{L"<b>{x", kDefault, 12, false, false}}},
                {L"<b>{x}}", L"<b>{x}}", {{L"<b>{x}}", kDefault, 12, false, false}}},
                {L"<b>{x}}<i>{y", L"x<i>{y", {{L"x", kDefault, 12, true, false}, {L"<i>{y", kDefault, 12, false, false}}},
                {L"}<b>{x", L"x", {{L"x", kDefault, 12, true, false}}},
                {L"<b>{x} a < b", L"x a < b", {{L"x", kDefault, 12, true, false}, {L" a < b", kDefault, 12, false, false}}},
                {L"<weight:heavy>{x}", L"x", {{L"x", kDefault, 12, false, false}}},
                {L"<b>{<i>{<normal>{x}y}}", L"xy", {{L"x", kDefault, 12, false, false}, {L"y", kDefault, 12, true, true}}},
                {L"<em>{x}<strong>{y}", L"xy", {{L"x", kDefault, 12, false, true}, {L"y", kDefault, 12, true, false}}},
                {L"plain text", L"plain text", {{L"plain text", kDefault, 12, false, false}}},
                {L"<b>{}", L"", {{L"", kDefault, 12, false, false}}},
                // Tag contents the validity pattern refuses still make tags once the counts agree.
                {L"<b c>{x}<b>{y", L"xy", {{L"x", kDefault, 12, true, false}, {L"y", kDefault, 12, true, false}}},
            };
            for (const auto& c : cases)
            {
                const auto [plain, runs] = Parse(c.source);
                EXPECT_EQ(plain, c.plain) << std::string(c.source, c.source + std::wcslen(c.source));
                EXPECT_EQ(runs, c.runs) << std::string(c.source, c.source + std::wcslen(c.source));
            }
        }

        TEST_F(MarkupTest, FaceAndRunPositionsInThePlainText)
        {
            std::vector<TextRun> runs;
            std::wstring plain;
            format.Parse(runs, plain, L"ab<face:Tahoma>{cd}ef");
            ASSERT_EQ(runs.size(), 3u);
            // Positions count characters of the plain text "abcdef", not of the source, so "cd"
            // starts at 2 and "ef" at 4.
            EXPECT_EQ(runs[1].start, 2);
            EXPECT_EQ(runs[1].length, 2);
            EXPECT_EQ(runs[1].font.GetFace(), L"Tahoma");
            EXPECT_EQ(runs[2].start, 4);
            EXPECT_EQ(runs[0].font.GetFace(), L"Sans");
        }

        TEST_F(MarkupTest, ValidityPatternAndColourFunctions)
        {
            // An opening is "<name>{" or "<name:value>{" with no spaces, where the value is a
            // word, a number with at most one sign, or a function with three or four numbers.
            // "<<b>{" counts as 1 because the match can begin at the second bracket.
            const std::pair<const wchar_t*, std::size_t> tags[] = {
                {L"<b>{", 1}, {L"<a_b>{<c:d>{<e:-12>{<f:+3>{<g:rgb(1,2,3)>{<h:argb(1,2,3,4)>{", 6}, {L"<>{", 0}, {L"<1>{", 0},
                {L"<b>", 0}, {L"<b> {", 0}, {L"<b:>{", 0}, {L"<b:rgb(1,2)>{", 0}, {L"<b:rgb(1,2,3,4,5)>{", 0}, {L"<b:c d>{", 0},
                {L"<b:x_(1,2,3)>{", 0}, {L"<b:+-1>{", 0}, {L"<<b>{", 1}, {L"<b:rgb(1, 2,3)>{", 0}};
            for (const auto& [text, count] : tags)
                EXPECT_EQ(MarkupFormat::CountTagOpenings(text), count) << std::string(text, text + std::wcslen(text));
            // Looser than the tag pattern: spaces around the numbers are accepted, and the letters
            // need not match the numbers in count, as "bgra(1,2,3)" shows. Only three or four
            // numbers pass, and nothing may follow the bracket.
            const std::pair<const wchar_t*, bool> colours[] = {
                {L"argb(1,2,3,4)", true}, {L"rgb( 1 , 2 ,3)", true}, {L"bgra(1,2,3)", true}, {L"rgb(1,2)", false},
                {L"rgb(1,2,3,4,5)", false}, {L"rgb(1,2,3)x", false}, {L"red", false}, {L"", false}, {L"rgbx(1,2,3)", false}};
            for (const auto& [text, valid] : colours)
                EXPECT_EQ(MarkupFormat::IsColourFunction(text), valid) << std::string(text, text + std::wcslen(text));

            TextStyle style;
            // A distinct alpha of 0x11 shows that rgb leaves that byte alone. The red value 300 is
            // 0x12C, of which 0x2C is kept, giving 0x112C0007.
            style.colour = 0x11223344u;
            EXPECT_TRUE(MarkupFormat::ParseColour(L"rgb(300,0,  7)", L"colour", style));
            EXPECT_EQ(style.colour, 0x112C0007u) << "low 8 bits, alpha kept";
            // Letters and numbers pair up in order: r takes 1, then r takes 2, and the 3 has no
            // letter left to go to.
            EXPECT_TRUE(MarkupFormat::ParseColour(L"rr(1,2,3)", L"bgcolour", style));
            EXPECT_EQ(style.background, 0x00020000u) << "a repeated letter takes the later number";
            EXPECT_FALSE(MarkupFormat::ParseColour(L"red", L"colour", style));
            EXPECT_EQ(style.colour, 0x112C0007u);
        }

        TEST_F(MarkupTest, TagAttributesSplitQuoteAndEscape)
        {
            using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
            EXPECT_EQ(MarkupFormat::ParseTagAttributes(L"size:+10"), (Pairs{{L"size", L"+10"}}));
            EXPECT_EQ(MarkupFormat::ParseTagAttributes(L"b i"), (Pairs{{L"b", L""}, {L"i", L""}}));
            EXPECT_EQ(MarkupFormat::ParseTagAttributes(L"face:\"Big Font\" b"), (Pairs{{L"face", L"Big Font"}, {L"b", L""}}));
            // The C++ literal holds one backslash. It stops the space from splitting the value,
            // but stays in the result, unlike the quotes in the line above.
            EXPECT_EQ(MarkupFormat::ParseTagAttributes(L"face:a\\ b"), (Pairs{{L"face", L"a\\ b"}}));
            // Empty input gives one pair of empty strings rather than an empty list.
            EXPECT_EQ(MarkupFormat::ParseTagAttributes(L""), (Pairs{{L"", L""}}));
        }

        TEST_F(MarkupTest, NamedColourFileErrors)
        {
            // The valid entry comes first, so the test can tell that entries before the failing
            // one are kept.
            Use(L"good argb(1,2,3,4) bad notacolour");
            try
            {
                std::vector<TextRun> runs;
                std::wstring plain;
                format.Parse(runs, plain, L"x");
                ADD_FAILURE() << "no error";
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), MarkupFormat::kNamedColoursPath);
                EXPECT_EQ(e.Message(), L"notacolour is not a valid colour value.");
            }
            // The tables stay as far as they were built and are not read again.
            EXPECT_EQ(Parse(L"<good>{x}").second, (Runs{{L"x", 0x01020304u, 12, false, false}}));

            MarkupFormat::ClearTables();
            File::CurrentPack = nullptr;
            std::vector<TextRun> runs;
            std::wstring plain;
            // Without a pack the lookup fails, yet the parse after it succeeds: the built-in
            // colours are already in the tables, and the failed load is not tried again.
            EXPECT_THROW(format.Parse(runs, plain, L"x"), File::FileNotFound);
            EXPECT_EQ(Parse(L"<red>{x}").second, (Runs{{L"x", 0xFFFF0000u, 12, false, false}})) << "built-in colours stay";
        }

        TEST_F(MarkupTest, LongTextsAreMatchedWithoutDeepRecursion)
        {
            // A matcher that recursed for each tag or character could exhaust the stack on this
            // input. The long tail of "<" offers 100000 possible tag starts, none of which
            // completes.
            std::wstring source;
            for (int i = 0; i < 20000; ++i)
                source += L"<b>{x}";
            source += std::wstring(100000, L'<');
            const auto [plain, runs] = Parse(source);
            // Neighbouring runs of equal style are not merged: 20000 bold runs plus one for the
            // tail.
            EXPECT_EQ(runs.size(), 20001u);
            EXPECT_EQ(plain.size(), 20000u + 100000u);
        }
    }
}

/*
 * Feeds short texts to the UI file scanner and compares the tokens that come out by kind, text and
 * place. Most tests go through ScanAll, which scans until the end token and gathers what it saw;
 * those about places, byte order marks and file names hold a Scanner themselves. Expected kinds
 * are written as plain numbers, so a change to the order of the literal table changes them here
 * too. Text that forms no valid token comes back as kind 129, and scanning goes on after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/loader/scanner.h"

namespace UI::Loader
{
    namespace
    {
        struct Scanned
        {
            std::int32_t kind;
            std::wstring text;
            bool operator==(const Scanned&) const = default;
        };
        std::ostream& operator<<(std::ostream& out, const Scanned& s)
        {
            out << s.kind << " '";
            // Failure messages are narrow text, so characters from 128 up are printed as a
            // question mark.
            for (wchar_t c : s.text)
                out << static_cast<char>(c < 128 ? c : '?');
            return out << "'";
        }

        // Each wide character becomes one 16-bit unit, which holds only for characters that fit in
        // one unit, as those in these tests do.
        std::u16string Units(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

        std::vector<Scanned> ScanAll(std::wstring_view text)
        {
            Scanner scanner(L"t.ui", Units(text));
            EXPECT_TRUE(scanner.IsInitialised());
            std::vector<Scanned> out;
            // The bound ends the loop if the end token never comes, so a scanner that stops
            // advancing gives a failed comparison and not a hang.
            for (int guard = 0; guard < 10000; ++guard)
            {
                // Scan returns a reference, so kind and text are copied into the result before the
                // next call.
                const Token& token = scanner.Scan();
                if (token.kind == kTokenEnd)
                    break;
                out.push_back({token.kind, token.text});
            }
            return out;
        }

        TEST(ScannerTest, EveryLiteralScansAsItsKindAndKeywordsAreReserved)
        {
            int keywords = 0;
            for (std::int32_t kind = kTokenFirstLiteral; kind <= kTokenLastLiteral; ++kind)
            {
                // The table starts at kTokenFirstLiteral, hence the subtraction to get its index.
                const std::wstring text(kLiteralTokens[kind - kTokenFirstLiteral]);
                EXPECT_EQ(ScanAll(text), (std::vector<Scanned>{{kind, text}})) << kind;
                keywords += IsKeyword(kind);
            }
            EXPECT_EQ(keywords, 109);
            // Keywords match by exact case and by the whole word: a capital, a trailing underscore
            // or one more letter turns the word into an identifier, kind 1.
            EXPECT_EQ(ScanAll(L"Width width_ xy"), (std::vector<Scanned>{{1, L"Width"}, {1, L"width_"}, {1, L"xy"}}));
        }

        TEST(ScannerTest, TokenKindsOfShortTexts)
        {
            const struct
            {
                const wchar_t* text;
                std::vector<Scanned> tokens;
            } cases[] = {
                {L"width=5", {{23, L"width"}, {9, L"="}, {2, L"5"}}},
                {L"_a1_b", {{129, L"_"}, {1, L"a1_b"}}},
                {L"12.5 12. .5 -3", {{3, L"12.5"}, {3, L"12."}, {128, L"."}, {2, L"5"}, {17, L"-"}, {2, L"3"}}},
                {L"10px 50% 1e5", {{2, L"10"}, {122, L"px"}, {2, L"50"}, {123, L"%"}, {2, L"1"}, {1, L"e5"}}},
                {L"'a' 'ab'", {{5, L"'a'"}, {129, L"'a"}, {1, L"b"}, {129, L"'"}}},
                {L"<DEFINITIONS> <definitions>", {{6, L"<DEFINITIONS>"}, {129, L"<"}, {1, L"definitions"}, {129, L">"}}},
                {L"<DEFX", {{129, L"<DEF"}, {1, L"X"}}},
                {L"a/b", {{1, L"a"}, {19, L"/"}, {1, L"b"}}},
                {L"a # \x00E9", {{1, L"a"}, {129, L"#"}, {129, L"\x00E9"}}},
                // Strings keep quotes and backslashes; an escaped quote does not end them.
                {L"\"a\\\"b\" x", {{4, L"\"a\\\"b\""}, {21, L"x"}}},
                {L"\"a\\\" x\"", {{4, L"\"a\\\" x\""}}},
                // A run of backslashes escapes the quote too; the end of text then closes the string.
                {L"\"a\\\\\"", {{4, L"\"a\\\\\""}}},
                {L"\"open", {{129, L"\"open"}}},
                {L"\"a\\\"", {{4, L"\"a\\\""}}},
                {L"\"line\nbreak\"", {{4, L"\"line\nbreak\""}}},
                // Comments, nested block comments and an unterminated one.
                {L"a /* x /* y */ z */ b // c\nd", {{1, L"a"}, {1, L"b"}, {1, L"d"}}},
                {L"a // no line end", {{1, L"a"}}},
                {L"a /* open /* */ b", {{1, L"a"}}},
                {L"a /*/ b */ c", {{1, L"a"}, {1, L"c"}}},
            };
            for (const auto& c : cases)
                EXPECT_EQ(ScanAll(c.text), c.tokens) << "text: " << std::string(c.text, c.text + std::wcslen(c.text));
        }

        TEST(ScannerTest, LinesColumnsAndPositions)
        {
            Scanner scanner(L"t.ui", Units(L"a\r\n  bb\rc /* \n\n */ d // x\r\n\te\t/ f"));
            const struct
            {
                std::int32_t line, column, position;
                const wchar_t* text;
            } expected[] = {{1, 1, 0, L"a"}, {2, 3, 5, L"bb"}, {3, 1, 8, L"c"}, {5, 5, 19, L"d"}, {6, 2, 28, L"e"},
                            {6, 4, 30, L"/"}, {6, 6, 32, L"f"}};
            for (const auto& e : expected)
            {
                const Token& token = scanner.Scan();
                EXPECT_EQ(token.text, e.text);
                EXPECT_EQ(token.line, e.line) << token.line;
                EXPECT_EQ(token.column, e.column) << token.line;
                EXPECT_EQ(token.position, e.position) << token.line;
            }
            // Scanning past the end is allowed and gives the end token again.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(scanner.Scan().kind, kTokenEnd);
        }

        TEST(ScannerTest, ByteOrderMarks)
        {
            // A UTF-8 mark carried one byte per unit: the rest is decoded as UTF-8 and columns restart.
            Scanner utf8(L"u.ui", u"\u00EF\u00BB\u00BF\"\u00C3\u00A9\u00E2\u0082\u00AC\u0080\" b");
            ASSERT_TRUE(utf8.IsInitialised());
            const Token& text = utf8.Scan();
            EXPECT_EQ(text.text, L"\"\x00E9\x20AC\"");
            EXPECT_EQ(text.column, 1);
            // The string decodes to four units, the quotes, U+00E9 and U+20AC, with the stray 0x80
            // dropped. The space is then column 5 and b column 6.
            EXPECT_EQ(utf8.Scan().column, 6);

            // A text that begins like the UTF-8 mark but does not complete it is refused, even
            // when it is one unit long; the file name can still be read for a message.
            Scanner bad(L"b.ui", u"\u00EF\u00BBx a");
            EXPECT_FALSE(bad.IsInitialised());
            Scanner shortText(L"s.ui", u"\u00EF");
            EXPECT_FALSE(shortText.IsInitialised());
            EXPECT_EQ(bad.GetFileName(), L"b.ui");
        }

        TEST(ScannerTest, OverlongTokenIsRefusedWithoutText)
        {
            std::wstring text = L"a ";
            text += std::wstring(Scanner::kMaxTokenLength + 5, L'b');
            text += L" c";
            // The overlong run is consumed whole and gives one token of kind 129 with empty text,
            // so c is still found after it. A run of exactly kMaxTokenLength is accepted.
            EXPECT_EQ(ScanAll(text), (std::vector<Scanned>{{1, L"a"}, {129, L""}, {1, L"c"}}));
            const std::wstring fits(Scanner::kMaxTokenLength, L'b');
            EXPECT_EQ(ScanAll(fits), (std::vector<Scanned>{{1, fits}}));
        }

        TEST(ScannerTest, MissingFileFailsInTheConstructor)
        {
            EXPECT_ANY_THROW(Scanner(L"/nonexistent/folder/none.ui"));
        }
    }
}

/*
 * Checks the text helpers of Utility on wide and narrow strings: ASCII case mapping, trimming,
 * splitting, integer lists, prefix and suffix tests, and the conversions between UTF-8 and wide
 * text. The tests share no state; each passes literals in and compares the result. The two list
 * functions write into a vector that the caller owns, so their tests also settle what becomes of
 * rejected pieces.
 */
#include "utility/text.h"

#include <gtest/gtest.h>

namespace
{
    // U+00C4 has a lower-case form in Unicode, yet it must come back unchanged; a mapping that
    // follows the locale could turn it into U+00E4 and fail here.
    TEST(TextTest, CaseMappingChangesOnlyAsciiLetters)
    {
        EXPECT_EQ(Utility::ToLower(L"AbC-\u00C4\u0130z"), L"abc-\u00C4\u0130z");
        EXPECT_EQ(Utility::ToUpper(L"AbC-\u00E4\U0001F600z"), L"ABC-\u00E4\U0001F600Z");
    }

    TEST(TextTest, Trimming)
    {
        EXPECT_EQ(Utility::TrimWhitespace(L"   "), L"");
        EXPECT_EQ(Utility::TrimWhitespace(L""), L"");
        // Trimming works from the ends inward, so the blank between "a" and "b" survives.
        EXPECT_EQ(Utility::TrimWhitespace(L" \t a b \r\n"), L"a b");
        EXPECT_EQ(Utility::TrimLeft(L" \t a b \r\n"), L"a b \r\n");
        EXPECT_EQ(Utility::TrimNarrow(" \t a b \n"), "a b");
        // Bytes of UTF-8 sequences are not white space (and must not reach isspace as negative values).
        EXPECT_EQ(Utility::TrimNarrow("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
    }

    TEST(TextTest, SplitAndTrimKeepsOnlyNonEmptyPiecesInOrder)
    {
        // The element put in beforehand shows that SplitAndTrim appends and does not clear. The
        // blank piece in the middle and the empty one after the last comma trim to nothing and are
        // dropped.
        std::vector<std::wstring> pieces{L"kept"};
        Utility::SplitAndTrim(L"a, ,b,", L',', pieces);
        EXPECT_EQ(pieces, (std::vector<std::wstring>{L"kept", L"a", L"b"}));

        pieces.clear();
        Utility::SplitAndTrim(L" one ; two words ;;", L';', pieces);
        EXPECT_EQ(pieces, (std::vector<std::wstring>{L"one", L"two words"}));

        pieces.clear();
        Utility::SplitAndTrim(L"", L',', pieces);
        EXPECT_TRUE(pieces.empty());
    }

    TEST(TextTest, ParseIntListSkipsPiecesThatAreNotNumbers)
    {
        std::vector<int> values;
        // "x" has no digits and 99999999999 does not fit an int, so both are skipped, not stored
        // as 0 or a clamped value. "3abc" still counts, for its leading digits.
        Utility::ParseIntList(L"1, -2 ,x, 3abc, 99999999999, +4", values);
        EXPECT_EQ(values, (std::vector<int>{1, -2, 3, 4}));
    }

    TEST(TextTest, PrefixesAndSuffixes)
    {
        EXPECT_TRUE(Utility::StartsWith(L"effect_fire", L"effect"));
        EXPECT_TRUE(Utility::StartsWith(L"abc", L""));
        // A text shorter than the prefix has to give false without a read past its end.
        EXPECT_FALSE(Utility::StartsWith(L"eff", L"effect"));
        EXPECT_FALSE(Utility::StartsWith(L"Effect", L"effect"));
        EXPECT_TRUE(Utility::StartsWithNarrow("--port", "--"));
        EXPECT_FALSE(Utility::StartsWithNarrow("-", "--"));

        EXPECT_TRUE(Utility::StartsWithLiteral(L"effects/a", L"effect"));
        EXPECT_FALSE(Utility::StartsWithLiteral(L"effec", L"effect"));
        EXPECT_TRUE(Utility::EndsWith(L"Art/a.ao", L".ao"));
        // Here the suffix is longer than the text; an unsigned length difference would wrap around
        // if it were not checked first.
        EXPECT_FALSE(Utility::EndsWith(L"ao", L".ao"));
        EXPECT_TRUE(Utility::EndsWith(L"x/", L"/"));
        EXPECT_FALSE(Utility::EndsWith(L"a.AO", L".ao"));
        EXPECT_TRUE(Utility::EndsWith(L"a.dds", std::wstring_view(L".dds")));
    }

    TEST(TextTest, ConversionsAreReachableFromHere)
    {
        EXPECT_EQ(Utility::ToWideString("K\xC3\xA4se"), L"K\u00E4se");
        EXPECT_EQ(Utility::ToNarrowString(L"K\u00E4se"), "K\xC3\xA4se");
    }

    // Each maximal ill-formed subsequence is one U+FFFD; the well-formed text around it is kept.
    TEST(TextTest, LenientConversionReplacesIllFormedSequences)
    {
        // Some literals are split, as in "a\xFF" "b", because a hex escape swallows following hex
        // digits and "b" is one. The "x" after \x82 is not, so that row needs no split.
        const struct
        {
            const char* narrow;
            const wchar_t* wide;
        } cases[] = {
            {"plain \xC3\xA9 \xF0\x9F\x98\x80", L"plain \u00E9 \U0001F600"},
            {"a\xFF" "b", L"a\uFFFDb"},                           // a byte that never starts a sequence
            {"a\x80\x80" "b", L"a\uFFFD\uFFFDb"},                 // stray continuation bytes, one each
            {"\xC0\xAF", L"\uFFFD\uFFFD"},                        // overlong lead
            {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},              // overlong three-byte form
            {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},              // an encoded surrogate
            {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},    // past U+10FFFF
            {"\xE2\x82x", L"\uFFFDx"},                           // truncated sequence, then ASCII
            {"\xF0\x9F\x98", L"\uFFFD"},                          // truncated at the end of the text
            {"\xE2\x82\xAC\xE2\x82", L"\u20AC\uFFFD"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Utility::ToWideStringReplacingInvalid(c.narrow), c.wide) << c.narrow;
        // The explicit length of 3 keeps the zero in the middle as a character; built from a plain
        // pointer, both sides would end after "a".
        EXPECT_EQ(Utility::ToWideStringReplacingInvalid(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
    }
}

/*
 * Fixes the contract of the readers that take quoted strings, words, lines, numbers and flags from
 * a text stream. The cases look at the result, at what the output variable holds after a failure,
 * and at where the stream stands, often found by extracting the next word. The position matters
 * because reads are chained on one stream, and a reader that takes a character too many breaks the
 * one after it. Failure is not treated alike: the number readers keep the old output, while the
 * narrow quoted reader clears it. The last test takes the standard library's own extraction as its
 * reference.
 */
#include "utility/stream_readers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>

#include <gtest/gtest.h>

#include "utility/string_conversion.h"

namespace
{
    // The text comes back without its quotes, and the closing quote is consumed, so the next
    // extraction starts behind it. A missing opening quote returns false but leaves the stream
    // usable, which lets a caller try another reader on the same word.
    TEST(StreamReadersTest, QuotedString)
    {
        std::wistringstream stream(L"  \"hello world\" rest");
        std::wstring text;
        EXPECT_TRUE(Utility::ReadQuotedString(stream, text));
        EXPECT_EQ(text, L"hello world");
        std::wstring next;
        stream >> next;
        EXPECT_EQ(next, L"rest");

        std::wistringstream unquoted(L"  plain");
        EXPECT_FALSE(Utility::ReadQuotedString(unquoted, text));
        unquoted >> next;
        EXPECT_EQ(next, L"plain"); // nothing consumed but the white space

        // A string that runs into the end of the text is a failure, even though characters
        // followed the opening quote.
        std::wistringstream unterminated(L"\"open");
        EXPECT_FALSE(Utility::ReadQuotedString(unterminated, text));
    }

    TEST(StreamReadersTest, QuotedNarrowString)
    {
        std::wistringstream stream(L"\"K\u00E4se\"");
        // The old content makes it visible that the output is replaced, not appended to. The
        // umlaut is one wide character and becomes the two UTF-8 bytes C3 A4.
        std::string text = "old";
        EXPECT_TRUE(Utility::ReadQuotedNarrowString(stream, text));
        EXPECT_EQ(text, "K\xC3\xA4se");

        std::wistringstream unquoted(L"x");
        EXPECT_FALSE(Utility::ReadQuotedNarrowString(unquoted, text));
        // Without an opening quote the output is cleared, so a default placed there beforehand
        // does not survive.
        EXPECT_EQ(text, "");
    }

    TEST(StreamReadersTest, QuotedToken)
    {
        // The two spaces inside the second string have to survive, so joining its words with
        // single spaces would not do. An empty string and a missing quote both give empty text,
        // and the return value alone cannot tell them apart.
        std::wistringstream stream(L"\"abc\" \"a b  c\" next \"\" bare");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"abc");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"a b  c");
        std::wstring next;
        stream >> next;
        EXPECT_EQ(next, L"next");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"");  // no leading quote
        // The bare word must be gone although nothing was returned for it: either the stream is at
        // its end, or one more extraction finds no word. ReadQuotedString, by contrast, leaves an
        // unquoted word in place.
        EXPECT_TRUE(stream.eof() || (stream >> next, stream.fail()));

        // The space right after the quote makes the quote a word of its own for stream extraction,
        // yet that space belongs to the result.
        std::wistringstream lone(L"\" spaced\" after");
        EXPECT_EQ(Utility::ReadQuotedToken(lone), L" spaced");

        std::wistringstream unterminated(L"\"never closed");
        // An unclosed string loses what was read and is reported in exactly one line on standard
        // output. The capture has to end before the checks below, or their own failure messages
        // would be swallowed by it.
        testing::internal::CaptureStdout();
        const std::wstring token = Utility::ReadQuotedToken(unterminated);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(token, L"");
        EXPECT_NE(output.find("closing quote"), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    }

    TEST(StreamReadersTest, TokenComparison)
    {
        // The first call consumes "version", so the second compares "2" with "3".
        std::wistringstream stream(L"version 2");
        EXPECT_TRUE(Utility::ReadAndCompareToken(stream, L"version"));
        EXPECT_FALSE(Utility::ReadExpectedToken(stream, L"3"));

        // At the end both read nothing; only ReadExpectedToken treats that as a failure.
        std::wistringstream empty1(L"  ");
        EXPECT_TRUE(Utility::ReadAndCompareToken(empty1, L""));
        std::wistringstream empty2(L"  ");
        EXPECT_FALSE(Utility::ReadExpectedToken(empty2, L""));
    }

    TEST(StreamReadersTest, ReadLine)
    {
        // CR LF and a plain LF both end a line, and neither is part of the result. An empty line
        // is a success with empty text, so only the return value marks the end of the input.
        std::wistringstream stream(L"tip\r\n\nlast");
        std::wstring line;
        EXPECT_TRUE(Utility::ReadLine(stream, line));
        EXPECT_EQ(line, L"tip");
        EXPECT_TRUE(Utility::ReadLine(stream, line));
        EXPECT_EQ(line, L"");
        EXPECT_TRUE(Utility::ReadLine(stream, line)); // a last line without line feed
        EXPECT_EQ(line, L"last");
        EXPECT_FALSE(Utility::ReadLine(stream, line));
    }

    TEST(StreamReadersTest, ReadLineLimitIs255Characters)
    {
        // The limit counts the characters before the line feed: 255 fit, and the line feed is
        // consumed with them, so the following read gets "next". One character more fails and
        // leaves the stream in its failed state, which stops later reads until it is cleared.
        const std::wstring longest(255, L'x');
        std::wistringstream fits(longest + L"\nnext\n");
        std::wstring line;
        EXPECT_TRUE(Utility::ReadLine(fits, line));
        EXPECT_EQ(line, longest);
        EXPECT_TRUE(Utility::ReadLine(fits, line));
        EXPECT_EQ(line, L"next");

        std::wistringstream tooLong(longest + L"y\nnext\n");
        EXPECT_FALSE(Utility::ReadLine(tooLong, line));
        EXPECT_TRUE(tooLong.fail());
    }

    TEST(StreamReadersTest, SingleQuotedNarrow)
    {
        // The text starts behind the opening quote, as this reader expects: it keeps the leading
        // space, stops at the first single quote and consumes that quote.
        std::istringstream stream(" ab c'rest");
        std::string text;
        Utility::ReadSingleQuotedNarrow(stream, text);
        EXPECT_EQ(text, " ab c");
        EXPECT_TRUE(stream.good());
        std::string rest;
        stream >> rest;
        EXPECT_EQ(rest, "rest");

        std::istringstream unterminated("abc");
        Utility::ReadSingleQuotedNarrow(unterminated, text);
        // With no closing quote the stream is left both at its end and failed, so its state tells
        // this case from a complete string.
        EXPECT_TRUE(unterminated.eof());
        EXPECT_TRUE(unterminated.fail());
    }

    // The number readers: what reads, what is left unread, and what fails.
    TEST(StreamReadersTest, UnsignedAndSignedNumbers)
    {
        struct Case
        {
            const wchar_t* text;
            bool ok;
            std::uint32_t value;  // unsigned reading
            const wchar_t* rest;  // next token after the read (when ok)
        };
        // A minus sign is accepted and the value wraps modulo 2^32: -1 gives 4294967295, and
        // -4294967295 gives 4294967296 - 4294967295 = 1. Overflow is a failure, not a wrap or a
        // clamp. A number ends at the first character that cannot continue it, as in 12abc.
        const Case unsignedCases[] = {
            {L"  42 x", true, 42, L"x"},
            {L"12abc", true, 12, L"abc"},
            {L"+7", true, 7, L""},
            {L"-1", true, 4294967295u, L""},
            {L"-4294967295", true, 1, L""},
            {L"4294967295", true, 4294967295u, L""},
            {L"4294967296", false, 0, L""},
            {L"99999999999999999999999", false, 0, L""},
            {L"-", false, 0, L""},
            {L"x1", false, 0, L""},
            {L"", false, 0, L""},
            {L"   ", false, 0, L""},
        };
        for (const Case& c : unsignedCases)
        {
            SCOPED_TRACE(testing::Message() << "\"" << Utility::ToNarrowString(c.text) << "\"");
            std::wistringstream stream(c.text);
            // No case expects 123, so finding it afterwards shows that a failed read wrote
            // nothing.
            std::uint32_t value = 123;
            EXPECT_EQ(Utility::ReadUnsigned(stream, value), c.ok);
            EXPECT_EQ(value, c.ok ? c.value : 123u) << "a failed read leaves the output";
            if (c.ok)
            {
                // Starts empty and stays so when nothing follows the number, which is what the
                // empty rest entries stand for.
                std::wstring rest;
                stream >> rest;
                EXPECT_EQ(rest, c.rest);
            }
        }

        // Both ends of the 32-bit range can be read, and one beyond either end fails. Only decimal
        // is understood: 0x10 gives 0, because the number stops at the x.
        const struct
        {
            const wchar_t* text;
            bool ok;
            std::int32_t value;
        } signedCases[] = {
            {L"-2147483648", true, INT32_MIN}, {L"2147483647", true, INT32_MAX}, {L"2147483648", false, 0},
            {L"-2147483649", false, 0},        {L" -17;", true, -17},             {L"0x10", true, 0},
        };
        for (const auto& c : signedCases)
        {
            std::wistringstream stream(c.text);
            std::int32_t value = 5;
            EXPECT_EQ(Utility::ReadSigned(stream, value), c.ok) << Utility::ToNarrowString(c.text);
            EXPECT_EQ(value, c.ok ? c.value : 5) << Utility::ToNarrowString(c.text);
        }
    }

    TEST(StreamReadersTest, NumberAtTheEndSetsEndButSucceeds)
    {
        // Finding where the number ends means looking past its last digit, which sets the end
        // state. A caller must therefore go by the return value, as the end state does not mean
        // that the read failed.
        std::wistringstream stream(L"17");
        std::uint32_t value = 0;
        EXPECT_TRUE(Utility::ReadUnsigned(stream, value));
        EXPECT_EQ(value, 17u);
        EXPECT_TRUE(stream.eof());
        EXPECT_FALSE(Utility::ReadUnsigned(stream, value)) << "nothing follows";
        EXPECT_EQ(value, 17u);
    }

    TEST(StreamReadersTest, FlagsAndFloats)
    {
        // Other numbers than 0 and 1 fail, and so do words. Text directly behind the digit does
        // not spoil it, so 1x reads as true.
        const struct
        {
            const wchar_t* text;
            bool ok;
            bool value;
        } flags[] = {{L"0", true, false}, {L"1", true, true}, {L" 1x", true, true}, {L"2", false, false}, {L"-1", false, false}, {L"true", false, false}};
        for (const auto& c : flags)
        {
            std::wistringstream stream(c.text);
            bool value = false;
            EXPECT_EQ(Utility::ReadFlag(stream, value), c.ok) << Utility::ToNarrowString(c.text);
            EXPECT_EQ(value, c.value) << Utility::ToNarrowString(c.text);
        }

        // A digit is needed on at least one side of the point and, once there is an e, in the
        // exponent: 3. and .25x can be read, a lone point and 1e cannot. 1e99 is beyond the
        // largest float, about 3.4e38, and fails instead of giving infinity.
        const struct
        {
            const wchar_t* text;
            bool ok;
            float value;
        } floats[] = {{L"0.5", true, 0.5f}, {L"-2", true, -2.0f}, {L".25x", true, 0.25f}, {L"1e2", true, 100.0f}, {L"3.", true, 3.0f},
                      {L"1e", false, 0.0f}, {L".", false, 0.0f},  {L"1e99", false, 0.0f}, {L"abc", false, 0.0f},
                      // Leading zeros of an exponent count for nothing, however many.
                      {L"1e0000000000005", true, 100000.0f}, {L"2e-000000000001", true, 0.2f}, {L"3e00000000000000", true, 3.0f}};
        for (const auto& c : floats)
        {
            std::wistringstream stream(c.text);
            float value = 0.0f;
            EXPECT_EQ(Utility::ReadFloat(stream, value), c.ok) << Utility::ToNarrowString(c.text);
            EXPECT_EQ(value, c.value) << Utility::ToNarrowString(c.text);
        }
    }

    TEST(StreamReadersTest, SkipWhitespaceStopsAtNul)
    {
        // Joined from pieces, because a single literal would be cut off at its NUL. The NUL is not
        // white space, so it must still be the next character.
        std::wistringstream stream(std::wstring(L" \t\r\n", 4) + std::wstring(1, L'\0') + L" x");
        Utility::SkipWhitespace(stream);
        EXPECT_EQ(stream.peek(), 0);
        std::wistringstream blank(L"   ");
        Utility::SkipWhitespace(blank);
        EXPECT_TRUE(blank.eof());
    }

    // The word reader agrees with extraction into a string: words, states and what is left.
    TEST(StreamReadersTest, TokensReadAsExtractionReadsThem)
    {
        // Covers empty and blank text, wide spaces, a no-break space and a NUL inside a word; the
        // last input needs its explicit length to keep what follows the NUL.
        const std::wstring inputs[] = {L"  alpha beta", L"alpha", L"", L"   ", L"\t\r\nx\ty", std::wstring(L"a\u3000b\u00a0c d"), L"\u2003z",
                                       std::wstring(L"q\0r s", 5)};
        for (const std::wstring& input : inputs)
        {
            std::wistringstream ours(input);
            std::wistringstream library(input);
            // Three reads go past the last word of the shorter inputs, so repeated reads at the
            // end are compared too.
            for (int i = 0; i < 3; ++i)
            {
                std::wstring a = L"unchanged";
                std::wstring b = L"unchanged";
                const bool readA = Utility::ReadToken(ours, a);
                const bool readB = static_cast<bool>(library >> b);
                ASSERT_EQ(readA, readB) << Utility::ToNarrowString(input) << " word " << i;
                if (readA)
                {
                    EXPECT_EQ(a, b);
                }
                // The state bits must match after a failure as well, so that a loop which tests
                // the stream ends at the same word with either reader.
                EXPECT_EQ(ours.rdstate(), library.rdstate()) << Utility::ToNarrowString(input) << " word " << i;
            }
        }
    }
}

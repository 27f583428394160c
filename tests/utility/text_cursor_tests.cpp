/*
 * Holds the text cursor to the behaviour of reading the same text through a stream.
 * ExpectSameReads is the centre: it runs one list of reads over a wide string stream and over a
 * cursor, turns each read into an Outcome, compares the two, and then compares the text left over.
 * One test feeds it chosen texts and another random ones. The remaining tests compare the sweep
 * over single digits with ReadUnsigned calls, and the float reader with strtof. The random tests
 * start from fixed seeds, so a failure comes back on the next run.
 */
#include "utility/text_cursor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/stream_readers.h"
#include "utility/string_conversion.h"

namespace
{
    // The order counts: the random test casts numbers from 0 to 6 to this type and Describe prints
    // the same numbers, so a 3 in a failure message is Flag. A new kind needs a case in both
    // ReadStream and ReadCursor.
    enum class Read
    {
        Unsigned,
        Signed,
        Float,
        Flag,
        Token,
        Quoted,
        Line,
    };

    // One read's outcome, as either reader reports it.
    struct Outcome
    {
        bool result = false;
        // What the output variable holds after the read, whether it failed or not, so a reader
        // that writes to its output on failure is noticed.
        std::wstring value;
        bool end = false;
        bool failed = false;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Gives the bits of the float as a decimal number, which makes the comparison exact and lets
    // it see the sign of zero: 0.0 gives 0 and -0.0 gives 2147483648. Floats that differ only in
    // their last bit get different texts.
    std::wstring FloatText(float value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return std::to_wstring(bits);
    }

    // Supplies the expected outcome. Each output variable starts with the same value here as in
    // ReadCursor, such as 7 or "unread". If both readers leave it alone, both outcomes show that
    // value, so a change to one function has to be made in the other.
    Outcome ReadStream(std::wistream& stream, Read read)
    {
        Outcome outcome;
        switch (read)
        {
        case Read::Unsigned:
        {
            std::uint32_t value = 7;
            outcome.result = Utility::ReadUnsigned(stream, value);
            outcome.value = std::to_wstring(value);
            break;
        }
        case Read::Signed:
        {
            std::int32_t value = 7;
            outcome.result = Utility::ReadSigned(stream, value);
            outcome.value = std::to_wstring(value);
            break;
        }
        case Read::Float:
        {
            float value = 7.0f;
            outcome.result = Utility::ReadFloat(stream, value);
            outcome.value = FloatText(value);
            break;
        }
        case Read::Flag:
        {
            bool value = false;
            outcome.result = Utility::ReadFlag(stream, value);
            outcome.value = value ? L"1" : L"0";
            break;
        }
        case Read::Token:
        {
            // Extraction clears the string only once it has found a word to read. On blank text
            // "unread" therefore stays, and the cursor has to leave its output alone too.
            std::wstring value = L"unread";
            outcome.result = static_cast<bool>(stream >> value);
            outcome.value = value;
            break;
        }
        case Read::Quoted:
        {
            // What the quoted reader does, in the library's own terms.
            std::wstring value = L"unread";
            // White space is skipped even when no quote follows, so it is missing from the text
            // left over. If it runs to the end of the text, the peek below finds an ended stream
            // and sets the failed state; any other character leaves the stream good, and only the
            // result is false.
            stream >> std::ws;
            if (stream.peek() == L'"')
            {
                stream.get();
                std::getline(stream, value, L'"');
                // For a quote followed by open and then the end of the text, getline sets the end
                // state but not the failed one, and value holds open. Asking for good() instead of
                // testing the stream makes that result false.
                outcome.result = stream.good();
            }
            outcome.value = value;
            break;
        }
        case Read::Line:
        {
            std::wstring value = L"unread";
            // What a failed getline leaves depends on the state before it. After the only line of
            // "one\n" the second call clears the string and finds nothing. Once the end state is
            // set, as after reading the number from "7", the call does not start and "unread"
            // stays.
            outcome.result = static_cast<bool>(std::getline(stream, value));
            outcome.value = value;
            break;
        }
        }
        // Taken after the read and never reset between reads, so the states left by earlier reads
        // carry into later outcomes.
        outcome.end = stream.eof();
        outcome.failed = stream.fail();
        return outcome;
    }

    Outcome ReadCursor(Utility::TextCursor& cursor, Read read)
    {
        Outcome outcome;
        switch (read)
        {
        case Read::Unsigned:
        {
            std::uint32_t value = 7;
            outcome.result = cursor.ReadUnsigned(value);
            outcome.value = std::to_wstring(value);
            break;
        }
        case Read::Signed:
        {
            std::int32_t value = 7;
            outcome.result = cursor.ReadSigned(value);
            outcome.value = std::to_wstring(value);
            break;
        }
        case Read::Float:
        {
            float value = 7.0f;
            outcome.result = cursor.ReadFloat(value);
            outcome.value = FloatText(value);
            break;
        }
        case Read::Flag:
        {
            bool value = false;
            outcome.result = cursor.ReadFlag(value);
            outcome.value = value ? L"1" : L"0";
            break;
        }
        case Read::Token:
        case Read::Quoted:
        case Read::Line:
        {
            // These three reads share one output type, a view. Its characters are copied into the
            // outcome, which then depends on neither the cursor nor its text.
            std::wstring_view value = L"unread";
            outcome.result = read == Read::Token ? cursor.ReadToken(value) : read == Read::Quoted ? cursor.ReadQuotedString(value) : cursor.GetLine(value);
            outcome.value = value;
            break;
        }
        }
        outcome.end = cursor.AtEnd();
        outcome.failed = cursor.Failed();
        return outcome;
    }

    // Gives the text and the list of reads, which is what it takes to repeat a failing random
    // round by hand.
    std::string Describe(const std::wstring& text, const std::vector<Read>& reads)
    {
        std::ostringstream description;
        description << '"' << Utility::ToNarrowString(text) << "\" reads";
        for (const Read read : reads)
            description << ' ' << static_cast<int>(read);
        return description.str();
    }

    // Runs the same reads over a stream and a cursor on the same text; every read must agree in
    // result, value and states, and both must leave the same text unread. Numbers compare with the
    // stream readers; words, quoted strings and lines with the library's extraction and getline.
    void ExpectSameReads(const std::wstring& text, const std::vector<Read>& reads)
    {
        SCOPED_TRACE(Describe(text, reads));
        std::wistringstream stream(text);
        Utility::TextCursor cursor(text);
        // The loop goes on after a read has failed, because what the next read does in that state
        // must agree as well.
        for (std::size_t i = 0; i < reads.size(); ++i)
        {
            const Outcome expected = ReadStream(stream, reads[i]);
            const Outcome actual = ReadCursor(cursor, reads[i]);
            EXPECT_EQ(actual.result, expected.result) << "read " << i;
            EXPECT_EQ(Utility::ToNarrowString(actual.value), Utility::ToNarrowString(expected.value)) << "read " << i;
            EXPECT_EQ(actual.end, expected.end) << "read " << i;
            EXPECT_EQ(actual.failed, expected.failed) << "read " << i;
        }
        // An ended or failed stream hands out nothing, so its state is cleared before the rest is
        // collected. The loop uses get because >> would skip white space, which counts as unread
        // text here.
        stream.clear();
        std::wstring rest;
        for (wchar_t c; stream.get(c);)
            rest += c;
        EXPECT_EQ(Utility::ToNarrowString(std::wstring(cursor.Rest())), Utility::ToNarrowString(rest));
    }

    TEST(TextCursorTest, ReadsAsTheStreamReadersOnTheSameText)
    {
        using enum Read;
        // Many lists go on past the interesting read, to see what the next one makes of the place
        // where it stopped. In "0x10" the signed read takes 0 and the token x10. In "1e39 1" the
        // first read overflows, so the second meets a reader that has already failed.
        const struct
        {
            const wchar_t* text;
            std::vector<Read> reads;
        } cases[] = {
            // Numbers: signs, overflow, what stops them, the end of the text.
            {L"  42 x", {Unsigned, Token, Unsigned}},
            {L"-1 +7 -4294967295 4294967296 5", {Unsigned, Unsigned, Unsigned, Unsigned, Unsigned}},
            {L"-2147483648 2147483647 2147483648", {Signed, Signed, Signed, Signed}},
            {L"-2147483649", {Signed}},
            {L"12abc", {Signed, Token}},
            {L"0x10", {Signed, Token}},
            {L"- 5", {Signed, Signed}},
            {L"17", {Unsigned, Unsigned}},
            {L"", {Unsigned}},
            {L"   ", {Signed, Token}},
            {L"99999999999999999999999 1", {Unsigned, Unsigned}},
            // Nine digits and ten, at the end of the text and before a blank.
            {L"123456789 -999999999 1234567890 4294967295", {Signed, Signed, Signed, Unsigned}},
            {L"987654321\t+000000001", {Unsigned, Unsigned, Unsigned}},
            {L"0\u00a07\x01 8", {Signed, Signed, Token, Signed}},
            {L"0 1 2 -1 1x", {Flag, Flag, Flag, Flag}},
            {L"1x", {Flag, Token}},
            // Floats: the grammar, rounding and range.
            {L"0.5 -2 .25x 1e2 3. +4.5e-1", {Float, Float, Float, Token, Float, Float, Float}},
            {L"1e x", {Float, Token}},
            {L"1e+ 2", {Float, Float}},
            {L". 1", {Float, Float}},
            {L"1e39 1", {Float, Float}},
            {L"-1e39", {Float}},
            {L"1e-50 1e-40 1.4e-45 0.7e-45", {Float, Float, Float, Float}},
            {L"3.4028235e38 3.40282357e38 3.4028236e38", {Float, Float, Float}},
            {L"16777217 16777219 0.1 0.3 2.5e-3", {Float, Float, Float, Float, Float}},
            {L"1.00000005960464477539062500000000000000000000000000000000000000000000000001", {Float}},
            {L"1.000000059604644775390625 1.0000000596046447753906249", {Float, Float}},
            {L"1e0000000000005 2E-00001 3e99999999999999999 4e-99999999999999999", {Float, Float, Float, Float}},
            {L"-0 -0.0e5", {Float, Float}},
            // Seven digits and eight, each side of the point.
            {L"1.234567 1.2345678 1234567. 0.0000001 9999999 -.9999999 33554431.5", {Float, Float, Float, Float, Float, Float, Float}},
            {L"0.98\r\n2.5", {Float, Float, Float}},
            // Words and quoted strings.
            {L"\t\r\nx\ty", {Token, Token, Token}},
            {L"a\u3000b\u00a0c d", {Token, Token, Token}},
            {L"\u2003z", {Token}},
            {L"  \"hello world\" rest", {Quoted, Token}},
            {L"  plain", {Quoted, Token}},
            {L"\"open", {Quoted, Token}},
            {L"\"", {Quoted}},
            {L"\"\" \"\"", {Quoted, Quoted, Quoted}},
            {L"\"a\"", {Quoted, Quoted}},
            {L"   ", {Quoted, Quoted}},
            {L"x \"q\"", {Token, Quoted, Signed}},
            {L"\u00a0\"q\" \"\u00e9\"\"r\"", {Quoted, Quoted, Quoted, Token}},
            {L"word\u00e9 w\x01 end", {Token, Token, Token, Token}},
            // Lines.
            {L"version 2\r\n1 \"a\"\r\n\r\nlast", {Token, Token, Line, Line, Line, Line, Line}},
            {L"one\n", {Line, Line}},
            {L"\n\n", {Line, Line, Line}},
            {L"7", {Unsigned, Line}},
        };
        for (const auto& c : cases)
            ExpectSameReads(c.text, c.reads);
        // The table holds plain pointers, which would end this text at its NUL, so it is built
        // with its length instead. A NUL is not white space: the first word is q, NUL and r
        // together.
        ExpectSameReads(std::wstring(L"q\0r s", 5), {Token, Token, Token});
    }

    // Random texts over the characters that matter to the rules, read in random orders.
    TEST(TextCursorTest, RandomTextsReadAsTheStreamReaders)
    {
        // Ten of the 22 characters are digits, so the texts often hold numbers, with stray signs,
        // points, exponents, quotes and line ends beside them.
        const std::wstring alphabet = L"0123456789 +-.eE\"\r\n\tx\u00a0";
        std::uint32_t state = 12345;
        auto next = [&](std::uint32_t bound) {
            state = state * 1103515245u + 12345u;
            // The lowest bits of such a generator repeat after short periods, so eight of them are
            // dropped before the remainder is taken. A bound of 0 would divide by zero.
            return (state >> 8) % bound;
        };
        for (int round = 0; round < 2000; ++round)
        {
            std::wstring text;
            // From 0 to 23 characters, so empty texts occur too.
            const std::uint32_t length = next(24);
            for (std::uint32_t i = 0; i < length; ++i)
                text += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
            std::vector<Read> reads;
            const std::uint32_t count = 1 + next(6);
            for (std::uint32_t i = 0; i < count; ++i)
                reads.push_back(static_cast<Read>(next(7)));
            // 7 is the number of kinds in Read and has to grow with it, or a new last kind would
            // never be drawn.
            ExpectSameReads(text, reads);
            // Stops at the first text that differs, as the messages of up to 2000 rounds would
            // bury it.
            if (testing::Test::HasFailure())
                return;
        }
    }

    // The float reader rounds as strtof does (to nearest, ties to even) for digits of any length.
    // The sweep over single digits reads what as many ReadUnsigned calls read and leaves the cursor
    // where they leave it; a number of any other shape stops it, untouched.
    TEST(TextCursorTest, BlankDigitsReadAsReadUnsigned)
    {
        // The count is the most digits the sweep may take, expected is what it does take, and rest
        // is where it has to stop.
        struct Case
        {
            std::wstring text;
            std::size_t count;
            std::vector<std::uint32_t> expected;
            std::wstring rest;
        };
        // The sweep takes a number only as one space and one ASCII digit, with something other
        // than a digit behind it. From " 1 23 4" it takes 1 and stops before the space in front of
        // 23. A tab, a second space or a sign stops it at once, with that space or sign still
        // unread.
        const std::vector<Case> cases = {
            {L" 1 2 3 x", 5, {1, 2, 3}, L" x"},
            {L" 1 2 3 ", 2, {1, 2}, L" 3 "},
            {L" 1 23 4", 3, {1}, L" 23 4"},
            {L" 1 2", 3, {1}, L" 2"},  // the last digit ends the text: the rules set the end state
            {L" 7\r\n", 1, {7}, L"\r\n"},
            {L"  1 2", 2, {}, L"  1 2"},
            {L" -1 2", 2, {}, L" -1 2"},
            {L"\t1 2", 2, {}, L"\t1 2"},
            {L" 1.5 2", 2, {1}, L".5 2"},  // as ReadUnsigned, which stops at the point
            {L"", 2, {}, L""},
            {L" ", 2, {}, L" "},
            {L" 5 \x0661", 2, {5}, L" \x0661"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "text \"" << Utility::ToNarrowString(c.text) << "\"");
            Utility::TextCursor swept(c.text);
            // 99 is in none of the expected lists, so a returned count higher than the number of
            // values written shows up as a 99 once the vector is cut to that count.
            std::vector<std::uint32_t> values(c.count, 99u);
            const std::size_t read = swept.ReadBlankDigits(values.data(), c.count);
            values.resize(read);
            EXPECT_EQ(values, c.expected);
            EXPECT_EQ(swept.Rest(), c.rest);
            // Stopping early is no failure: even when nothing was swept the cursor stays good, and
            // ordinary reads can go on from the same place.
            EXPECT_TRUE(swept.Good());

            // The same number of reads one by one ends at the same place.
            Utility::TextCursor single(c.text);
            // Makes as many single reads as the sweep reported, not as many as were asked for,
            // because the next number may be one that the sweep had to leave.
            for (std::size_t i = 0; i < read; ++i)
            {
                std::uint32_t value = 0;
                ASSERT_TRUE(single.ReadUnsigned(value));
                EXPECT_EQ(value, c.expected[i]);
            }
            EXPECT_EQ(single.Rest(), swept.Rest());
            EXPECT_EQ(single.AtEnd(), swept.AtEnd());

            // What the sweep left reads on as before.
            std::uint32_t next = 0;
            std::uint32_t nextSingle = 0;
            // For " 1 2" both cursors now read the 2 and reach the end together; for " -1 2" both
            // read the wrapped value 4294967295.
            EXPECT_EQ(swept.ReadUnsigned(next), single.ReadUnsigned(nextSingle));
            EXPECT_EQ(next, nextSingle);
            EXPECT_EQ(swept.AtEnd(), single.AtEnd());
            EXPECT_EQ(swept.Failed(), single.Failed());
        }

        // A cursor past its end or failed sweeps nothing.
        Utility::TextCursor ended(L" 1");
        std::uint32_t value = 0;
        // Reading the 1 runs into the end of the text, so the cursor is at its end although the
        // read succeeded.
        ASSERT_TRUE(ended.ReadUnsigned(value));
        ASSERT_TRUE(ended.AtEnd());
        EXPECT_EQ(ended.ReadBlankDigits(&value, 1), 0u);
        Utility::TextCursor failed(L" x 1 2");
        EXPECT_FALSE(failed.ReadUnsigned(value));
        std::uint32_t values[2] = {};
        EXPECT_EQ(failed.ReadBlankDigits(values, 2), 0u);
    }

    TEST(TextCursorTest, FloatsRoundAsTheCLibrary)
    {
        std::uint32_t state = 99;
        auto next = [&](std::uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % bound;
        };
        for (int round = 0; round < 5000; ++round)
        {
            std::string text;
            // Up to 30 digits, far more than the nine that are enough to identify a float, so
            // rounding is tested with long tails of digits.
            const std::uint32_t digits = 1 + next(30);
            // About half the numbers get a point, anywhere from before the first digit to behind
            // the last; digits + 1 stands for none. With the digits 123, a point of 0 gives .123,
            // 3 gives 123. and 4 gives 123 alone.
            const std::uint32_t point = next(2) == 0 ? next(digits + 1) : digits + 1;
            for (std::uint32_t i = 0; i < digits; ++i)
            {
                if (i == point)
                    text.push_back('.');
                text.push_back(static_cast<char>('0' + next(10)));
            }
            // The loop ends before it reaches this index, so a point behind the last digit has to
            // be added here.
            if (point == digits)
                text.push_back('.');
            if (next(2) == 0)
            {
                text.push_back('e');
                // The exponent runs from -60 to 29, which reaches past both ends of the float
                // range. A number too small for a float becomes zero or a subnormal and still has
                // to count as a successful read.
                text.append(std::to_string(static_cast<int>(next(90)) - 60));
            }
            // strtof takes its decimal point from the C locale, so this comparison needs a locale
            // that uses a dot.
            const float expected = std::strtof(text.c_str(), nullptr);
            // Overflow is left out because strtof answers it with infinity while the cursor
            // reports a failure; the 1e39 entries in the table of cases cover it.
            if (std::isinf(expected))
                continue;
            float value = 0.0f;
            const std::wstring wide(text.begin(), text.end());
            Utility::TextCursor cursor(wide);
            ASSERT_TRUE(cursor.ReadFloat(value)) << text;
            EXPECT_EQ(FloatText(value), FloatText(expected)) << text;
        }
    }
}

#include "utility/stream_readers.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace
{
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

        std::wistringstream unterminated(L"\"open");
        EXPECT_FALSE(Utility::ReadQuotedString(unterminated, text));
    }

    TEST(StreamReadersTest, QuotedNarrowString)
    {
        std::wistringstream stream(L"\"K\u00E4se\"");
        std::string text = "old";
        EXPECT_TRUE(Utility::ReadQuotedNarrowString(stream, text));
        EXPECT_EQ(text, "K\xC3\xA4se");

        std::wistringstream unquoted(L"x");
        EXPECT_FALSE(Utility::ReadQuotedNarrowString(unquoted, text));
        EXPECT_EQ(text, "");
    }

    TEST(StreamReadersTest, QuotedToken)
    {
        std::wistringstream stream(L"\"abc\" \"a b  c\" next \"\" bare");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"abc");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"a b  c");
        std::wstring next;
        stream >> next;
        EXPECT_EQ(next, L"next");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"");
        EXPECT_EQ(Utility::ReadQuotedToken(stream), L"");  // no leading quote
        EXPECT_TRUE(stream.eof() || (stream >> next, stream.fail()));

        std::wistringstream lone(L"\" spaced\" after");
        EXPECT_EQ(Utility::ReadQuotedToken(lone), L" spaced");

        std::wistringstream unterminated(L"\"never closed");
        testing::internal::CaptureStdout();
        const std::wstring token = Utility::ReadQuotedToken(unterminated);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(token, L"");
        EXPECT_NE(output.find("closing quote"), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    }

    TEST(StreamReadersTest, TokenComparison)
    {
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
        EXPECT_TRUE(unterminated.eof());
        EXPECT_TRUE(unterminated.fail());
    }
}

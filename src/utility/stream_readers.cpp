#include "utility/stream_readers.h"

#include <istream>
#include <iostream>

#include "utility/string_conversion.h"

namespace Utility
{
    bool ReadQuotedString(std::wistream& stream, std::wstring& out)
    {
        stream >> std::ws;
        if (stream.peek() != L'"')
            return false;
        stream.get();
        std::getline(stream, out, L'"');
        return stream.good();
    }

    bool ReadQuotedNarrowString(std::wistream& stream, std::string& out)
    {
        std::wstring wide;
        const bool result = ReadQuotedString(stream, wide);
        ConvertToNarrow(wide, out);
        return result;
    }

    std::wstring ReadQuotedToken(std::wistream& stream)
    {
        std::wstring token;
        stream >> token;
        if (token.empty() || token.front() != L'"')
            return {};
        if (token.size() >= 2 && token.back() == L'"')
            return token.substr(1, token.size() - 2);

        std::wstring text = token.substr(1);
        for (;;)
        {
            const std::wistream::int_type c = stream.get();
            if (c == std::wistream::traits_type::eof())
            {
                std::cout << "Warning: quoted text without its closing quote: \"" << ToNarrowString(text) << '\n';
                std::cout.flush();
                return {};
            }
            if (static_cast<wchar_t>(c) == L'"')
                return text;
            text += static_cast<wchar_t>(c);
        }
    }

    bool ReadAndCompareToken(std::wistream& stream, std::wstring_view expected)
    {
        std::wstring token;
        stream >> token;
        return token == expected;
    }

    bool ReadExpectedToken(std::wistream& stream, std::wstring_view expected)
    {
        std::wstring token;
        if (!(stream >> token))
            return false;
        return token == expected;
    }

    bool ReadLine(std::wistream& stream, std::wstring& out)
    {
        wchar_t buffer[MaxLineLength + 1];
        stream.getline(buffer, MaxLineLength + 1);
        if (stream.fail())
            return false;
        out.assign(buffer);
        if (!out.empty() && out.back() == L'\r')
            out.pop_back();
        return true;
    }

    void ReadSingleQuotedNarrow(std::istream& stream, std::string& out)
    {
        out.clear();
        for (;;)
        {
            const std::istream::int_type c = stream.get();
            if (c == std::istream::traits_type::eof())
            {
                stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
                return;
            }
            if (static_cast<char>(c) == '\'')
                return;
            out += static_cast<char>(c);
        }
    }
}

#include "utility/stream_readers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <iostream>
#include <limits>
#include <locale>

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

    // Both read a token as formatted extraction does (the same blanks, the same end states), on
    // the buffer directly: the library's extraction builds a sentry and asks the locale per call.
    bool ReadAndCompareToken(std::wistream& stream, std::wstring_view expected)
    {
        std::wstring token;
        ReadToken(stream, token);
        return token == expected;
    }

    bool ReadExpectedToken(std::wistream& stream, std::wstring_view expected)
    {
        std::wstring token;
        if (!ReadToken(stream, token))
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

    namespace
    {
        using Traits = std::wistream::traits_type;

        bool IsDigit(Traits::int_type c)
        {
            return c >= L'0' && c <= L'9';
        }

        // White space as formatted extraction sees it: the stream's ctype facet, asked only for
        // characters outside ASCII (whose answer for ASCII is this table's).
        bool IsSpace(std::wistream& stream, Traits::int_type c)
        {
            if (c < 128)
                return c == L' ' || (c >= L'\t' && c <= L'\r');
            return std::use_facet<std::ctype<wchar_t>>(stream.getloc()).is(std::ctype_base::space, static_cast<wchar_t>(c));
        }

        // Skips white space as formatted extraction does; false (stream failed, and at its end)
        // when nothing follows.
        bool BeginNumber(std::wistream& stream)
        {
            if (!stream.good())
            {
                stream.setstate(std::ios_base::failbit);
                return false;
            }
            std::wstreambuf* buffer = stream.rdbuf();
            for (Traits::int_type c = buffer->sgetc();; c = buffer->snextc())
            {
                if (Traits::eq_int_type(c, Traits::eof()))
                {
                    stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
                    return false;
                }
                if (!IsSpace(stream, c))
                    return true;
            }
        }

        // Takes the character under the cursor and looks at the next; sets the end state at the end.
        Traits::int_type Advance(std::wistream& stream)
        {
            const Traits::int_type c = stream.rdbuf()->snextc();
            if (Traits::eq_int_type(c, Traits::eof()))
                stream.setstate(std::ios_base::eofbit);
            return c;
        }

        Traits::int_type Peek(std::wistream& stream)
        {
            const Traits::int_type c = stream.rdbuf()->sgetc();
            if (Traits::eq_int_type(c, Traits::eof()))
                stream.setstate(std::ios_base::eofbit);
            return c;
        }

        // Sign and digits; magnitude saturates above the limit so that the caller sees the overflow.
        bool ReadDecimal(std::wistream& stream, bool& negative, std::uint64_t& magnitude, std::uint64_t limit)
        {
            negative = false;
            magnitude = 0;
            if (!BeginNumber(stream))
                return false;
            Traits::int_type c = Peek(stream);
            if (c == L'+' || c == L'-')
            {
                negative = c == L'-';
                c = Advance(stream);
            }
            if (!IsDigit(c))
            {
                stream.setstate(std::ios_base::failbit);
                return false;
            }
            bool overflow = false;
            while (IsDigit(c))
            {
                magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - L'0');
                if (magnitude > limit)
                {
                    overflow = true;
                    magnitude = limit + 1;
                }
                c = Advance(stream);
            }
            if (overflow)
            {
                stream.setstate(std::ios_base::failbit);
                return false;
            }
            return true;
        }
    }

    bool ReadUnsigned(std::wistream& stream, std::uint32_t& out)
    {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!ReadDecimal(stream, negative, magnitude, 0xFFFFFFFFull))
            return false;
        const auto value = static_cast<std::uint32_t>(magnitude);
        out = negative ? 0u - value : value;
        return !stream.fail();
    }

    bool ReadSigned(std::wistream& stream, std::int32_t& out)
    {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!ReadDecimal(stream, negative, magnitude, 0x80000000ull))
            return false;
        if (!negative && magnitude > 0x7FFFFFFFull)
        {
            stream.setstate(std::ios_base::failbit);
            return false;
        }
        out = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
        return !stream.fail();
    }

    bool ReadFlag(std::wistream& stream, bool& out)
    {
        std::int32_t value = 0;
        if (!ReadSigned(stream, value))
            return false;
        if (value != 0 && value != 1)
        {
            stream.setstate(std::ios_base::failbit);
            return false;
        }
        out = value == 1;
        return true;
    }

    bool ReadFloat(std::wistream& stream, float& out)
    {
        if (!BeginNumber(stream))
            return false;
        // Collects the longest prefix of [sign] digits [. digits] [e [sign] digits]; an exponent
        // marker without digits ends the number before it, as the library readers do not.
        std::string text;
        Traits::int_type c = Peek(stream);
        if (c == L'+' || c == L'-')
        {
            text += static_cast<char>(c);
            c = Advance(stream);
        }
        bool digits = false;
        while (IsDigit(c))
        {
            digits = true;
            text += static_cast<char>(c);
            c = Advance(stream);
        }
        if (c == L'.')
        {
            text += '.';
            c = Advance(stream);
            while (IsDigit(c))
            {
                digits = true;
                text += static_cast<char>(c);
                c = Advance(stream);
            }
        }
        if (!digits)
        {
            stream.setstate(std::ios_base::failbit);
            return false;
        }
        if (c == L'e' || c == L'E')
        {
            std::string exponent = "e";
            c = Advance(stream);
            if (c == L'+' || c == L'-')
            {
                exponent += static_cast<char>(c);
                c = Advance(stream);
            }
            bool exponentDigits = false;
            while (IsDigit(c))
            {
                exponentDigits = true;
                // Long exponents only decide between overflow and underflow.
                if (exponent.size() < 12)
                    exponent += static_cast<char>(c);
                c = Advance(stream);
            }
            if (!exponentDigits)
            {
                stream.setstate(std::ios_base::failbit);
                return false;
            }
            text += exponent;
        }
        errno = 0;
        char* end = nullptr;
        const float value = std::strtof(text.c_str(), &end);
        if (errno == ERANGE && std::isinf(value))
        {
            stream.setstate(std::ios_base::failbit);
            return false;
        }
        out = value;
        return !stream.fail();
    }

    void SkipWhitespace(std::wistream& stream)
    {
        std::wstreambuf* buffer = stream.rdbuf();
        if (buffer == nullptr)
            return;
        for (;;)
        {
            const Traits::int_type c = buffer->sgetc();
            if (Traits::eq_int_type(c, Traits::eof()))
            {
                stream.setstate(std::ios_base::eofbit);
                return;
            }
            if (c < 1 || c > 32)
                return;
            buffer->sbumpc();
        }
    }

    bool ReadToken(std::wistream& stream, std::wstring& out)
    {
        if (!BeginNumber(stream))
            return false;
        out.clear();
        std::wstreambuf* buffer = stream.rdbuf();
        for (Traits::int_type c = buffer->sgetc();; c = buffer->snextc())
        {
            if (Traits::eq_int_type(c, Traits::eof()))
            {
                stream.setstate(std::ios_base::eofbit);
                return true;
            }
            if (IsSpace(stream, c))
                return true;
            out += static_cast<wchar_t>(c);
        }
    }
}

/*
 * Reads quoted text, tokens, lines, numbers and flags from a stream. Most readers check that the
 * stream has a buffer, wrap it in a StreamSource and let a TokenGrammar rule pull characters
 * through it; text comes back through two callbacks, one clearing the output and one appending to
 * it. The older-style extraction of whole lines and of some quoted forms goes through the stream's
 * own functions instead. Between calls only the stream's position and state bits carry over.
 */
#include "utility/stream_readers.h"

#include <istream>
#include <iostream>
#include <limits>
#include <locale>

#include "utility/string_conversion.h"
#include "utility/token_grammar.h"

namespace Utility
{
    namespace
    {
        using Traits = std::wistream::traits_type;

        // The stream and its buffer as a source of the shared token rules.
        class StreamSource
        {
        public:
            using int_type = Traits::int_type;
            static constexpr int_type End = Traits::eof();

            explicit StreamSource(std::wistream& stream) : stream_(stream), buffer_(stream.rdbuf()) {}

            // Current looks without consuming, Next consumes and then looks, Bump only consumes.
            // They bypass the stream, so reaching the end sets no state bits by itself; SetEnd and
            // SetFail exist for that.
            int_type Current() { return buffer_->sgetc(); }
            int_type Next() { return buffer_->snextc(); }
            void Bump() { buffer_->sbumpc(); }
            bool Good() const { return stream_.good(); }
            void SetEnd() { stream_.setstate(std::ios_base::eofbit); }
            void SetFail() { stream_.setstate(std::ios_base::failbit); }
            // The stream's ctype facet is asked only for characters outside ASCII.
            bool IsSpace(int_type c)
            {
                if (c < 128)
                    return TokenGrammar::IsAsciiSpace(c);
                return std::use_facet<std::ctype<wchar_t>>(stream_.getloc()).is(std::ctype_base::space, static_cast<wchar_t>(c));
            }

        private:
            std::wistream& stream_;
            std::wstreambuf* buffer_;
        };

        // A stream without a buffer reads nothing: it is not good, which every rule checks first.
        bool Usable(std::wistream& stream)
        {
            if (stream.rdbuf() != nullptr)
                return true;
            stream.setstate(std::ios_base::failbit);
            return false;
        }
    }

    bool ReadQuotedString(std::wistream& stream, std::wstring& out)
    {
        // Has to come before the source is used, since its methods dereference the buffer
        // untested.
        if (!Usable(stream))
            return false;
        StreamSource source(stream);
        return TokenGrammar::ReadQuotedString(
            source, [&] { out.clear(); }, [&](Traits::int_type c) { out += static_cast<wchar_t>(c); });
    }

    bool ReadQuotedNarrowString(std::wistream& stream, std::string& out)
    {
        std::wstring wide;
        const bool result = ReadQuotedString(stream, wide);
        // Runs after a failed read too, so a false result does not mean out kept its old value.
        ConvertToNarrow(wide, out);
        return result;
    }

    std::wstring ReadQuotedToken(std::wistream& stream)
    {
        std::wstring token;
        stream >> token;
        // The token is already consumed here, and the empty result looks the same as that of an
        // empty quoted text.
        if (token.empty() || token.front() != L'"')
            return {};
        // The length test stops a lone quote from counting as its own closing one. "abc" has 5
        // characters and yields the 3 from index 1.
        if (token.size() >= 2 && token.back() == L'"')
            return token.substr(1, token.size() - 2);

        // Extraction stopped before the blank, so get() returns it next and inner spacing
        // survives: for "ab  cd" the text starts as ab, then gains both blanks and cd.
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
        // The read's result is ignored, so a failed read that leaves the token empty still matches
        // an empty expected; ReadExpectedToken returns false there.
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
        // The extra element holds the terminator. A line longer than MaxLineLength sets failbit,
        // which leaves out untouched and blocks further extraction until cleared. A last line
        // without a line feed still succeeds.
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
        // The opening quote must already be consumed, because the first one met ends the text. At
        // the end of input out keeps what was gathered so far.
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

    bool ReadUnsigned(std::wistream& stream, std::uint32_t& out)
    {
        if (!Usable(stream))
            return false;
        StreamSource source(stream);
        return TokenGrammar::ReadUnsigned(source, out);
    }

    bool ReadSigned(std::wistream& stream, std::int32_t& out)
    {
        if (!Usable(stream))
            return false;
        StreamSource source(stream);
        return TokenGrammar::ReadSigned(source, out);
    }

    bool ReadFlag(std::wistream& stream, bool& out)
    {
        if (!Usable(stream))
            return false;
        StreamSource source(stream);
        return TokenGrammar::ReadFlag(source, out);
    }

    bool ReadFloat(std::wistream& stream, float& out)
    {
        if (!Usable(stream))
            return false;
        StreamSource source(stream);
        return TokenGrammar::ReadFloat(source, out);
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
                // Only eofbit is set, so running out of blanks is not itself a failure.
                stream.setstate(std::ios_base::eofbit);
                return;
            }
            // Codes 1 to 32 count as blanks whatever the locale; a null character stops the skip
            // and stays unread.
            if (c < 1 || c > 32)
                return;
            buffer->sbumpc();
        }
    }

    bool ReadToken(std::wistream& stream, std::wstring& out)
    {
        if (!Usable(stream))
            return false;
        StreamSource source(stream);
        return TokenGrammar::ReadToken(
            source, [&] { out.clear(); }, [&](Traits::int_type c) { out += static_cast<wchar_t>(c); });
    }
}

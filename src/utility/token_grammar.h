#pragma once
// The one implementation of the token, quoted-string and number rules that the stream readers
// (utility/stream_readers.h) and the text cursor (utility/text_cursor.h) share, written against a
// character source so that both read exactly alike. Only those two include it.
//
// A Source provides, with the meaning a stream buffer and its stream's state give them:
//   int_type Current()      the character under the cursor, or End (sgetc)
//   int_type Next()         moves on one and gives the new current character, or End (snextc)
//   void Bump()             moves on one (sbumpc, result unused)
//   bool Good()             neither at the end nor failed (good())
//   void SetEnd(), SetFail() the end and failure states (eofbit, failbit)
//   bool IsSpace(int_type)  white space as formatted extraction sees it
//   static constexpr int_type End

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

namespace Utility::TokenGrammar
{
    template <typename Int>
    [[gnu::always_inline]] inline bool IsDigit(Int c)
    {
        return c >= static_cast<Int>(L'0') && c <= static_cast<Int>(L'9');
    }

    // White space for characters below 128, as the stream's ctype facet answers for them.
    template <typename Int>
    [[gnu::always_inline]] inline bool IsAsciiSpace(Int c)
    {
        return c == static_cast<Int>(L' ') || (c >= static_cast<Int>(L'\t') && c <= static_cast<Int>(L'\r'));
    }

    // Skips white space as formatted extraction does; false (failed, and at the end) when nothing
    // follows.
    template <typename Source>
    [[gnu::always_inline]] inline bool BeginNumber(Source& s)
    {
        if (!s.Good())
        {
            s.SetFail();
            return false;
        }
        for (auto c = s.Current();; c = s.Next())
        {
            if (c == Source::End)
            {
                s.SetEnd();
                s.SetFail();
                return false;
            }
            if (!s.IsSpace(c))
                return true;
        }
    }

    template <typename Source>
    [[gnu::always_inline]] inline auto Peek(Source& s)
    {
        const auto c = s.Current();
        if (c == Source::End)
            s.SetEnd();
        return c;
    }

    // Takes the character under the cursor and looks at the next; sets the end state at the end.
    template <typename Source>
    [[gnu::always_inline]] inline auto Advance(Source& s)
    {
        const auto c = s.Next();
        if (c == Source::End)
            s.SetEnd();
        return c;
    }

    // Sign and digits; magnitude saturates above the limit so that the caller sees the overflow.
    template <typename Source>
    [[gnu::always_inline]] inline bool ReadDecimal(Source& s, bool& negative, std::uint64_t& magnitude, std::uint64_t limit)
    {
        negative = false;
        magnitude = 0;
        if (!BeginNumber(s))
            return false;
        auto c = Peek(s);
        if (c == L'+' || c == L'-')
        {
            negative = c == L'-';
            c = Advance(s);
        }
        if (!IsDigit(c))
        {
            s.SetFail();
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
            c = Advance(s);
        }
        if (overflow)
        {
            s.SetFail();
            return false;
        }
        return true;
    }

    template <typename Source>
    bool ReadUnsigned(Source& s, std::uint32_t& out)
    {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!ReadDecimal(s, negative, magnitude, 0xFFFFFFFFull))
            return false;
        const auto value = static_cast<std::uint32_t>(magnitude);
        out = negative ? 0u - value : value;
        return true;
    }

    template <typename Source>
    bool ReadSigned(Source& s, std::int32_t& out)
    {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!ReadDecimal(s, negative, magnitude, 0x80000000ull))
            return false;
        if (!negative && magnitude > 0x7FFFFFFFull)
        {
            s.SetFail();
            return false;
        }
        out = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
        return true;
    }

    template <typename Source>
    bool ReadFlag(Source& s, bool& out)
    {
        std::int32_t value = 0;
        if (!ReadSigned(s, value))
            return false;
        if (value != 0 && value != 1)
        {
            s.SetFail();
            return false;
        }
        out = value == 1;
        return true;
    }

    // The characters of a float, kept in place while short.
    class NumberText
    {
    public:
        void Add(char c)
        {
            if (size_ < sizeof(local_))
                local_[size_] = c;
            else
            {
                if (size_ == sizeof(local_))
                    spill_.assign(local_, sizeof(local_));
                spill_ += c;
            }
            ++size_;
        }
        std::size_t Size() const { return size_; }
        const char* Data() const { return size_ <= sizeof(local_) ? local_ : spill_.data(); }
        // Null-terminated, for the C library.
        const char* CString()
        {
            if (size_ < sizeof(local_))
            {
                local_[size_] = '\0';
                return local_;
            }
            if (size_ == sizeof(local_))
                spill_.assign(local_, sizeof(local_));
            return spill_.c_str();
        }

    private:
        char local_[64];
        std::string spill_;
        std::size_t size_ = 0;
    };

    // Rounds to the nearest float; false when out of float range. Values in range convert through
    // std::from_chars (correctly rounded, as strtof is); anything it refuses goes to strtof, so that
    // tiny values give strtof's result and only an overflow fails.
    inline bool ConvertFloat(NumberText& text, float& out)
    {
        const char* begin = text.Data();
        // from_chars takes no '+'.
        if (text.Size() > 0 && *begin == '+')
            ++begin;
        float value = 0.0f;
        const std::from_chars_result result = std::from_chars(begin, text.Data() + text.Size(), value, std::chars_format::general);
        if (result.ec == std::errc() && result.ptr == text.Data() + text.Size())
        {
            out = value;
            return true;
        }
        errno = 0;
        char* end = nullptr;
        value = std::strtof(text.CString(), &end);
        if (errno == ERANGE && std::isinf(value))
            return false;
        out = value;
        return true;
    }

    template <typename Source>
    bool ReadFloat(Source& s, float& out)
    {
        if (!BeginNumber(s))
            return false;
        // Collects the longest prefix of [sign] digits [. digits] [e [sign] digits]; an exponent
        // marker without digits ends the number before it, as the library readers do not.
        NumberText text;
        auto c = Peek(s);
        if (c == L'+' || c == L'-')
        {
            text.Add(static_cast<char>(c));
            c = Advance(s);
        }
        bool digits = false;
        while (IsDigit(c))
        {
            digits = true;
            text.Add(static_cast<char>(c));
            c = Advance(s);
        }
        if (c == L'.')
        {
            text.Add('.');
            c = Advance(s);
            while (IsDigit(c))
            {
                digits = true;
                text.Add(static_cast<char>(c));
                c = Advance(s);
            }
        }
        if (!digits)
        {
            s.SetFail();
            return false;
        }
        if (c == L'e' || c == L'E')
        {
            char exponent[12] = {'e'};
            std::size_t length = 1;
            c = Advance(s);
            if (c == L'+' || c == L'-')
            {
                exponent[length++] = static_cast<char>(c);
                c = Advance(s);
            }
            bool exponentDigits = false;
            bool significant = false;
            while (IsDigit(c))
            {
                exponentDigits = true;
                // Leading zeros say nothing; past ten significant digits an exponent only decides
                // between overflow and underflow.
                significant = significant || c != L'0';
                if (significant && length < sizeof(exponent))
                    exponent[length++] = static_cast<char>(c);
                c = Advance(s);
            }
            if (!exponentDigits)
            {
                s.SetFail();
                return false;
            }
            if (!significant)
                exponent[length++] = '0';
            for (std::size_t i = 0; i < length; ++i)
                text.Add(exponent[i]);
        }
        if (!ConvertFloat(text, out))
        {
            s.SetFail();
            return false;
        }
        return true;
    }

    // A white-space-delimited word, as extraction into a string reads it; each character goes to
    // the sink after a call to begin().
    template <typename Source, typename Begin, typename Sink>
    bool ReadToken(Source& s, Begin&& begin, Sink&& sink)
    {
        if (!BeginNumber(s))
            return false;
        begin();
        for (auto c = s.Current();; c = s.Next())
        {
            if (c == Source::End)
            {
                s.SetEnd();
                return true;
            }
            if (s.IsSpace(c))
                return true;
            sink(c);
        }
    }

    // std::ws, then peek for '"', get it, then getline up to the next '"' (consumed). True when
    // still good afterwards. begin() is called once the opening quote is taken (getline's erase),
    // then the sink takes each character.
    template <typename Source, typename Begin, typename Sink>
    bool ReadQuotedString(Source& s, Begin&& begin, Sink&& sink)
    {
        // std::ws: its sentry fails a stream that is not good; the end of the text sets the end state.
        if (!s.Good())
        {
            s.SetFail();
            return false;
        }
        auto c = s.Current();
        for (; c != Source::End && s.IsSpace(c); c = s.Next())
        {
        }
        if (c == Source::End)
        {
            // peek() then finds the stream not good.
            s.SetEnd();
            s.SetFail();
            return false;
        }
        if (c != L'"')
            return false;
        c = s.Next();
        begin();
        bool extracted = false;
        for (; c != Source::End && c != L'"'; c = s.Next())
        {
            sink(c);
            extracted = true;
        }
        if (c == Source::End)
        {
            s.SetEnd();
            if (!extracted)
                s.SetFail();
            return false;
        }
        s.Bump();
        return s.Good();
    }

    // std::getline up to a line feed (consumed, not stored).
    template <typename Source, typename Begin, typename Sink>
    bool GetLine(Source& s, Begin&& begin, Sink&& sink)
    {
        if (!s.Good())
        {
            s.SetFail();
            return false;
        }
        begin();
        bool extracted = false;
        auto c = s.Current();
        for (; c != Source::End && c != L'\n'; c = s.Next())
        {
            sink(c);
            extracted = true;
        }
        if (c == Source::End)
        {
            s.SetEnd();
            if (!extracted)
            {
                s.SetFail();
                return false;
            }
            return true;
        }
        s.Bump();
        return true;
    }
}

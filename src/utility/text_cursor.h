#pragma once
// Utility::TextCursor: the stream readers' tokens, quoted strings, numbers and lines read from
// text in memory. Each read gives exactly what the stream reader of the same name gives on a
// stream over the same text (the same white space, signs, overflow, float grammar, end and
// failure states), without a stream's per-read costs; words and quoted strings come back as views
// into the text, which must outlive them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string_view>

namespace Utility
{
    class TextCursor
    {
    public:
        // White space outside ASCII is judged by the locale's ctype facet, as a stream imbued with
        // it would (a new stream takes the global locale).
        explicit TextCursor(std::wstring_view text, const std::locale& locale = std::locale());

        bool ReadUnsigned(std::uint32_t& out)
        {
            bool negative = false;
            std::uint32_t magnitude = 0;
            if (!QuickNumber(negative, magnitude))
                return ReadUnsignedByRules(out);
            out = negative ? 0u - magnitude : magnitude;
            return true;
        }
        bool ReadSigned(std::int32_t& out)
        {
            bool negative = false;
            std::uint32_t magnitude = 0;
            if (!QuickNumber(negative, magnitude))
                return ReadSignedByRules(out);
            out = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
            return true;
        }
        bool ReadFloat(float& out);
        bool ReadFlag(bool& out)
        {
            bool negative = false;
            std::uint32_t magnitude = 0;
            if (!QuickNumber(negative, magnitude))
                return ReadFlagByRules(out);
            if (magnitude > 1 || (negative && magnitude != 0))
            {
                fail_ = true;
                return false;
            }
            out = magnitude == 1;
            return true;
        }
        // Up to count numbers of the commonest shape, one blank and one digit with more text after
        // the digit, each read as ReadUnsigned reads it; stops at the first number of another shape,
        // which is left for the other readers. Gives how many were read.
        std::size_t ReadBlankDigits(std::uint32_t* out, std::size_t count)
        {
            if (end_ || fail_)
                return 0;
            const wchar_t* p = position_;
            // Every number read leaves at least one character after it, so the end is never reached.
            const std::size_t room = static_cast<std::size_t>(limit_ - p);
            const std::size_t most = room < 3 ? 0 : std::min(count, (room - 1) / 2);
            std::size_t n = 0;
            for (; n < most; ++n, p += 2)
            {
                const auto digit = static_cast<std::uint32_t>(p[1] - L'0');
                if (p[0] != L' ' || digit > 9 || static_cast<std::uint32_t>(p[2] - L'0') <= 9)
                    break;
                out[n] = digit;
            }
            position_ = p;
            return n;
        }
        // A white-space-delimited word; out is left alone when nothing is read.
        bool ReadToken(std::wstring_view& out)
        {
            // The common shape, read in place: ASCII blanks, then printable ASCII up to ASCII white
            // space or the end of the text. Anything else is the rules' to read.
            if (!end_ && !fail_)
            {
                const wchar_t* first = position_;
                while (first < limit_ && (*first == L' ' || static_cast<std::uint32_t>(*first - L'\t') <= 4u))
                    ++first;
                const wchar_t* p = first;
                while (p < limit_ && *p > L' ' && *p < 128)
                    ++p;
                if (p > first && (p == limit_ || *p == L' ' || static_cast<std::uint32_t>(*p - L'\t') <= 4u))
                {
                    out = std::wstring_view(first, static_cast<std::size_t>(p - first));
                    position_ = p;
                    end_ = p == limit_;
                    return true;
                }
            }
            return ReadTokenByRules(out);
        }
        // Blanks, '"', the text up to the next '"' (consumed). Out is set once the opening quote is
        // taken, also when the closing one is missing; true when the cursor is still good.
        bool ReadQuotedString(std::wstring_view& out);
        // The text up to a line feed (consumed, not part of out), as std::getline reads it.
        bool GetLine(std::wstring_view& out);

        // The stream states the reads leave: the end of the text was reached, a read failed.
        bool Good() const { return !end_ && !fail_; }
        bool AtEnd() const { return end_; }
        bool Failed() const { return fail_; }
        std::wstring_view Rest() const { return {position_, static_cast<std::size_t>(limit_ - position_)}; }

    private:
        friend class TextCursorSource;

        // The common shape of a number, read in place: ASCII blanks, [sign] one to nine digits (too
        // few to overflow either reader), then no digit. It gives what the shared rules give, or
        // declines (false, nothing changed) and the rules read the text instead; anything outside
        // ASCII declines, as its white space is the locale's to judge.
        [[gnu::always_inline]] bool QuickNumber(bool& negative, std::uint32_t& magnitude)
        {
            if (end_ || fail_)
                return false;
            const wchar_t* p = position_;
            const wchar_t* const limit = limit_;
            // Most numbers in the terrain files are one blank and one digit with more text after.
            if (limit - p > 2 && *p == L' ')
            {
                const auto digit = static_cast<std::uint32_t>(p[1] - L'0');
                if (digit <= 9 && static_cast<std::uint32_t>(p[2] - L'0') > 9)
                {
                    position_ = p + 2;
                    negative = false;
                    magnitude = digit;
                    return true;
                }
            }
            for (;; ++p)
            {
                if (p == limit)
                    return false;
                if (*p != L' ' && static_cast<std::uint32_t>(*p - L'\t') > 4u)
                    break;
            }
            negative = *p == L'-';
            if ((negative || *p == L'+') && ++p == limit)
                return false;
            std::uint32_t value = static_cast<std::uint32_t>(*p - L'0');
            if (value > 9)
                return false;
            const wchar_t* const first = p;
            while (++p != limit)
            {
                const auto digit = static_cast<std::uint32_t>(*p - L'0');
                if (digit > 9)
                    break;
                value = value * 10 + digit;
            }
            if (p - first > 9)
                return false;
            position_ = p;
            // The rules look at the character after the digits; finding the end there sets the end state.
            end_ = p == limit;
            magnitude = value;
            return true;
        }
        bool ReadUnsignedByRules(std::uint32_t& out);
        bool ReadSignedByRules(std::int32_t& out);
        bool ReadFlagByRules(bool& out);
        bool ReadTokenByRules(std::wstring_view& out);

        const wchar_t* position_;
        const wchar_t* limit_;
        bool end_ = false;
        bool fail_ = false;
        std::locale locale_;
        const std::ctype<wchar_t>* ctype_ = nullptr;  // looked up on the first character outside ASCII
    };
}

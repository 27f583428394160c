/*
 * Reads numbers, words, quoted strings and lines from wide text in memory, keeping end and failure
 * states as a stream does. The float, quoted string and line readers first try a short scan that
 * commits its position only on success; otherwise the shared token rules start again from the
 * untouched position. Those rules run over a temporary adapter that hands position and states back
 * to the cursor when it is destroyed. Text results are views into the source text, which must
 * therefore outlive both the cursor and the views.
 */
#include "utility/text_cursor.h"

#include <cwchar>
#include <string>

#include "utility/token_grammar.h"

namespace Utility
{
    // The cursor as a source of the shared token rules; characters convert to the stream's
    // int_type exactly as a wide stream buffer converts them. It works on copies of the cursor's
    // position and states (kept in registers) and hands them back when it goes.
    class TextCursorSource
    {
    public:
        using Traits = std::char_traits<wchar_t>;
        using int_type = Traits::int_type;
        static constexpr int_type End = Traits::eof();

        explicit TextCursorSource(TextCursor& cursor)
            : cursor_(cursor), position_(cursor.position_), limit_(cursor.limit_), end_(cursor.end_), fail_(cursor.fail_)
        {
        }
        // Two copies would each write their own position back, and the last one destroyed would
        // win.
        TextCursorSource(const TextCursorSource&) = delete;
        TextCursorSource& operator=(const TextCursorSource&) = delete;
        // Until this runs the cursor still holds its old position and states, so nothing should
        // use it directly while a source on it is alive.
        ~TextCursorSource()
        {
            cursor_.position_ = position_;
            cursor_.end_ = end_;
            cursor_.fail_ = fail_;
        }

        // Looking at the limit yields End but does not set the end state; that is left to the
        // caller through SetEnd.
        int_type Current() const { return position_ < limit_ ? Traits::to_int_type(*position_) : End; }
        // Moves first and then looks: standing on 'a' in "ab" it gives 'b', and the call after
        // that gives End and stays at the limit.
        int_type Next()
        {
            if (position_ < limit_)
                ++position_;
            return Current();
        }
        void Bump()
        {
            if (position_ < limit_)
                ++position_;
        }
        bool Good() const { return !end_ && !fail_; }
        void SetEnd() { end_ = true; }
        void SetFail() { fail_ = true; }
        bool IsSpace(int_type c)
        {
            if (c < 128) [[likely]]
                return TokenGrammar::IsAsciiSpace(c);
            // The facet is looked up at the first character outside ASCII and cached in the cursor
            // itself, so later sources on the same cursor find it ready.
            if (cursor_.ctype_ == nullptr)
                cursor_.ctype_ = &std::use_facet<std::ctype<wchar_t>>(cursor_.locale_);
            return cursor_.ctype_->is(std::ctype_base::space, static_cast<wchar_t>(c));
        }
        const wchar_t* Position() const { return position_; }

    private:
        TextCursor& cursor_;
        const wchar_t* position_;
        const wchar_t* const limit_;
        bool end_;
        bool fail_;
    };

    TextCursor::TextCursor(std::wstring_view text, const std::locale& locale)
        : position_(text.data()), limit_(text.data() + text.size()), locale_(locale)
    {
    }

    // Short cuts for the common shapes of text (see QuickNumber): ASCII blanks before a short
    // number, word or quoted string.
    namespace
    {
        // Indexed by the number of fraction digits, which the seven-digit limit in ReadFloat keeps
        // between 0 and 7.
        constexpr float PowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};

        [[gnu::always_inline]] inline const wchar_t* SkipAsciiBlanks(const wchar_t* p, const wchar_t* limit)
        {
            while (p < limit && TokenGrammar::IsAsciiSpace(*p))
                ++p;
            return p;
        }
    }

    bool TextCursor::ReadUnsignedByRules(std::uint32_t& out)
    {
        // The source must be gone before the caller looks at the cursor; returning from here
        // destroys it and so publishes the new position and states.
        TextCursorSource source(*this);
        return TokenGrammar::ReadUnsigned(source, out);
    }

    bool TextCursor::ReadSignedByRules(std::int32_t& out)
    {
        TextCursorSource source(*this);
        return TokenGrammar::ReadSigned(source, out);
    }

    bool TextCursor::ReadFloat(float& out)
    {
        // [sign] digits [. digits] with at most seven digits in all and no exponent: the digits
        // and the power of ten are exact floats, so one division rounds as the library does.
        if (!end_ && !fail_)
        {
            // Scans with a local pointer, so giving up on the short cut leaves the cursor before
            // the blanks and the rules read the same text afresh.
            const wchar_t* p = SkipAsciiBlanks(position_, limit_);
            const bool negative = p < limit_ && *p == L'-';
            if (p < limit_ && (negative || *p == L'+'))
                ++p;
            // May wrap around on a long run of digits, which is harmless: unsigned overflow is
            // defined, and more than seven digits discards the value.
            std::uint32_t mantissa = 0;
            std::size_t digits = 0;
            std::size_t fraction = 0;
            for (; p < limit_ && TokenGrammar::IsDigit(*p); ++p, ++digits)
                mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - L'0');
            if (p < limit_ && *p == L'.')
                for (++p; p < limit_ && TokenGrammar::IsDigit(*p); ++p, ++fraction)
                    mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - L'0');
            const bool exponent = p < limit_ && (*p == L'e' || *p == L'E');
            // Seven digits reach 9999999, below 2^24, so the conversion to float is exact. "5." is
            // accepted here, while a lone sign or point has no digits and goes to the rules.
            if (digits + fraction > 0 && digits + fraction <= 7 && !exponent)
            {
                // "-12.50" gives mantissa 1250 and two fraction digits, so 1250 / 100 = 12.5,
                // negated last; that order also lets "-0" keep its sign.
                const float value = static_cast<float>(mantissa) / PowersOfTen[fraction];
                out = negative ? -value : value;
                position_ = p;
                // A stream has to look past the last digit to know the number is over, so "12" at
                // the end of the text sets the end state and "12 " does not.
                end_ = p == limit_;
                return true;
            }
        }
        TextCursorSource source(*this);
        return TokenGrammar::ReadFloat(source, out);
    }

    bool TextCursor::ReadFlagByRules(bool& out)
    {
        TextCursorSource source(*this);
        return TokenGrammar::ReadFlag(source, out);
    }

    namespace
    {
        // Reads through a rule whose characters are those between begin() and the last one sunk.
        template <typename Rule>
        bool ReadView(TextCursorSource& source, std::wstring_view& out, Rule&& rule)
        {
            const wchar_t* first = nullptr;
            const wchar_t* last = nullptr;
            // If the rule fails before it calls begin, out is left as it was; if it begins but
            // sinks nothing, out becomes an empty view.
            bool begun = false;
            // The sink ignores the character and marks one past the current position, so a rule
            // has to sink a character before moving off it, and the sunk characters must be
            // adjacent in the text.
            const bool result = rule(
                [&] {
                    begun = true;
                    first = last = source.Position();
                },
                [&](TextCursorSource::int_type) { last = source.Position() + 1; });
            if (begun)
                out = std::wstring_view(first, static_cast<std::size_t>(last - first));
            return result;
        }
    }

    bool TextCursor::ReadTokenByRules(std::wstring_view& out)
    {
        TextCursorSource source(*this);
        return ReadView(source, out, [&](auto&& begin, auto&& sink) { return TokenGrammar::ReadToken(source, begin, sink); });
    }

    bool TextCursor::ReadQuotedString(std::wstring_view& out)
    {
        if (!end_ && !fail_)
        {
            const wchar_t* const quote = SkipAsciiBlanks(position_, limit_);
            if (quote < limit_ && *quote == L'"')
            {
                const wchar_t* const first = quote + 1;
                // When the opening quote is the last character the length is 0 and nothing is
                // found. A missing closing quote leaves the cursor unmoved, and the rules decide
                // the result and states.
                const auto* close = static_cast<const wchar_t*>(std::wmemchr(first, L'"', static_cast<std::size_t>(limit_ - first)));
                if (close != nullptr)
                {
                    out = std::wstring_view(first, static_cast<std::size_t>(close - first));
                    // Nothing after the closing quote is examined, so the end state stays clear
                    // even if that quote ends the text.
                    position_ = close + 1;
                    return true;
                }
            }
        }
        TextCursorSource source(*this);
        return ReadView(source, out, [&](auto&& begin, auto&& sink) { return TokenGrammar::ReadQuotedString(source, begin, sink); });
    }

    bool TextCursor::GetLine(std::wstring_view& out)
    {
        // A line feed ahead: the line is the text before it, and the cursor moves past it.
        if (!end_ && !fail_)
        {
            const auto* feed = static_cast<const wchar_t*>(std::wmemchr(position_, L'\n', static_cast<std::size_t>(limit_ - position_)));
            if (feed != nullptr)
            {
                // Only the line feed is left out; a carriage return before it stays in the view.
                out = std::wstring_view(position_, static_cast<std::size_t>(feed - position_));
                position_ = feed + 1;
                return true;
            }
        }
        // Reached for a last line without a line feed, or when a state is already set. After "a\n"
        // the first call gives "a" with the end state clear, and the next call comes here.
        TextCursorSource source(*this);
        return ReadView(source, out, [&](auto&& begin, auto&& sink) { return TokenGrammar::GetLine(source, begin, sink); });
    }
}

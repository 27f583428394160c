#pragma once
// Utility::TextCursor: the stream readers' tokens, quoted strings, numbers and lines read from
// text in memory. Each read gives exactly what the stream reader of the same name gives on a
// stream over the same text (the same white space, signs, overflow, float grammar, end and
// failure states), without a stream's per-read costs; words and quoted strings come back as views
// into the text, which must outlive them.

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

        bool ReadUnsigned(std::uint32_t& out);
        bool ReadSigned(std::int32_t& out);
        bool ReadFloat(float& out);
        bool ReadFlag(bool& out);
        // A white-space-delimited word; out is left alone when nothing is read.
        bool ReadToken(std::wstring_view& out);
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

        // A short number after ASCII blanks, read in place; false, with nothing changed, leaves it
        // to the shared rules.
        bool QuickNumber(bool& negative, std::uint32_t& magnitude);

        const wchar_t* position_;
        const wchar_t* limit_;
        bool end_ = false;
        bool fail_ = false;
        std::locale locale_;
        const std::ctype<wchar_t>* ctype_ = nullptr;  // looked up on the first character outside ASCII
    };
}

/*
 * Translates text between UTF-8, wide characters holding a whole code point, and UTF-16 as units
 * or little-endian bytes. Functions that return a string wrap the ones that write to an output
 * argument, so each rule has one home. Strict UTF-8 decoding goes through one sequence decoder
 * that advances the caller's index, while the tolerant decoder has its own loop because it must
 * know how many bytes of a broken sequence to swallow. UTF-16 bytes are widened directly, and only
 * text with surrogates takes the slower route through the unit decoder. No state is kept between
 * calls.
 */
#include "utility/string_conversion.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace Utility
{
    namespace
    {
        constexpr char32_t ReplacementCharacter = 0xFFFD;

        // Covers both halves, high (D800 to DBFF) and low (DC00 to DFFF); neither is a character
        // in its own right, so UTF-8 may not carry them.
        bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

        // Decodes one UTF-8 sequence starting at text[i]; returns false on a malformed sequence
        // (overlong forms, surrogates and values past U+10FFFF included).
        bool DecodeUtf8(std::string_view text, std::size_t& i, char32_t& out)
        {
            // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
            // negative and pass the ASCII test below.
            const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
            // The caller guarantees i < text.size(); i moves only on success, so after a failure
            // it still marks the start of the bad sequence.
            const unsigned char lead = byte(i);
            if (lead < 0x80)
            {
                out = lead;
                ++i;
                return true;
            }
            std::size_t length = 0;
            char32_t value = 0;
            char32_t minimum = 0;
            // The lead byte's high bits give the length and its low bits the top of the value. The
            // minimum is the smallest value that needs that length: C0 80 decodes to 0, which is
            // below 0x80, and is refused later as overlong.
            if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; minimum = 0x80; }
            else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; minimum = 0x800; }
            else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; minimum = 0x10000; }
            else return false;
            // Checked before the continuation bytes are read, so a sequence cut off by the end of
            // the text is malformed rather than read past the end.
            if (i + length > text.size())
                return false;
            for (std::size_t k = 1; k < length; ++k)
            {
                const unsigned char b = byte(i + k);
                if ((b & 0xC0) != 0x80)
                    return false;
                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC,
                // the euro sign.
                value = (value << 6) | (b & 0x3F);
            }
            // Well-shaped bytes can still spell a forbidden value, so these tests have to wait
            // until the whole value is assembled.
            if (value < minimum || value > 0x10FFFF || IsSurrogate(value))
                return false;
            out = value;
            i += length;
            return true;
        }
    }

    void ConvertToWide(std::string_view narrow, std::wstring& out)
    {
        // Built apart from out, so that out keeps its old text if the conversion throws. The byte
        // count is enough room, since each sequence takes at least one byte and gives one
        // character.
        std::wstring result;
        result.reserve(narrow.size());
        for (std::size_t i = 0; i < narrow.size();)
        {
            char32_t c = 0;
            if (!DecodeUtf8(narrow, i, c))
                throw std::runtime_error("Unable to convert string to wstring " + std::string(narrow));
            result.push_back(static_cast<wchar_t>(c));
        }
        out = std::move(result);
    }

    std::wstring ToWideString(std::string_view narrow)
    {
        std::wstring out;
        ConvertToWide(narrow, out);
        return out;
    }

    // Unlike DecodeUtf8, checks the second byte's range as it goes instead of the finished value,
    // so it knows exactly where a sequence turned bad and can resume there.
    std::wstring ToWideStringReplacingInvalid(std::string_view narrow)
    {
        std::wstring result;
        result.reserve(narrow.size());
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(narrow[k]); };
        for (std::size_t i = 0; i < narrow.size();)
        {
            const unsigned char lead = byte(i);
            if (lead < 0x80)
            {
                result.push_back(static_cast<wchar_t>(lead));
                ++i;
                continue;
            }
            // Length and the allowed range of the second byte, which rules out overlong forms,
            // surrogates and values past U+10FFFF; later bytes are plain continuation bytes.
            std::size_t length = 0;
            // These bounds apply to the second byte. E0 80 fails at once because 80 is below A0,
            // and ED A0, the start of a surrogate, fails because A0 is above 9F.
            unsigned char low = 0x80;
            unsigned char high = 0xBF;
            char32_t value = 0;
            if (lead >= 0xC2 && lead <= 0xDF) { length = 2; value = lead & 0x1F; }
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                length = 3;
                value = lead & 0x0F;
                if (lead == 0xE0) low = 0xA0;
                if (lead == 0xED) high = 0x9F;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                length = 4;
                value = lead & 0x07;
                if (lead == 0xF0) low = 0x90;
                if (lead == 0xF4) high = 0x8F;
            }
            // The lead byte counts as taken from the start. A byte that cannot lead leaves length
            // at 0, so the loop is skipped, one replacement is written and the index still moves
            // on.
            std::size_t taken = 1;
            while (taken < length && i + taken < narrow.size())
            {
                // A byte that does not fit is left untaken and starts the next sequence: E2 82 41
                // gives one U+FFFD for the first two bytes and then 'A'.
                const unsigned char b = byte(i + taken);
                if (b < low || b > high)
                    break;
                value = (value << 6) | (b & 0x3F);
                // Only the second byte has a narrowed range, so the full continuation range is
                // restored for the rest.
                low = 0x80;
                high = 0xBF;
                ++taken;
            }
            // Complete only if every expected byte was taken; a sequence cut short by the end of
            // the text also becomes a single replacement.
            result.push_back(length != 0 && taken == length ? static_cast<wchar_t>(value)
                                                            : static_cast<wchar_t>(ReplacementCharacter));
            i += taken;
        }
        return result;
    }

    void ConvertToNarrow(std::wstring_view wide, std::string& out)
    {
        out.clear();
        out.reserve(wide.size());
        for (const wchar_t w : wide)
        {
            // Converting to an unsigned type turns a negative wchar_t into a huge value, which the
            // limit test below drops instead of letting it pass as ASCII.
            const auto c = static_cast<char32_t>(w);
            if (c < 0x80)
                out.push_back(static_cast<char>(c));
            else if (c < 0x800)
            {
                // The lead byte marks the length and each later byte carries six bits: U+00E9
                // becomes C3 A9. The longer forms follow the same pattern.
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
            else if (IsSurrogate(c) || c > 0x10FFFF)
                continue;
            else if (c < 0x10000)
            {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
            else
            {
                out.push_back(static_cast<char>(0xF0 | (c >> 18)));
                out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }

    std::string ToNarrowString(std::wstring_view wide)
    {
        std::string out;
        ConvertToNarrow(wide, out);
        return out;
    }

    std::u16string ToUtf16(std::wstring_view wide)
    {
        std::u16string out;
        out.reserve(wide.size());
        for (const wchar_t w : wide)
        {
            auto c = static_cast<char32_t>(w);
            // Must come before the split: 0x110000 would give 0xDC00 as its first unit, which is a
            // low surrogate and not a high one.
            if (c > 0x10FFFF)
                c = ReplacementCharacter;
            if (c >= 0x10000)
            {
                // The remaining 20 bits are shared between two units: U+1F600 leaves 0xF600, whose
                // top ten bits give D83D and low ten bits DE00.
                c -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            }
            else
                out.push_back(static_cast<char16_t>(c));
        }
        return out;
    }

    std::wstring FromUtf16(std::u16string_view units)
    {
        std::wstring out;
        AssignFromUtf16(units, out);
        return out;
    }

    void AssignFromUtf16(std::u16string_view units, std::wstring& out)
    {
        // Never longer than the units; written in place and cut to length, since whole content
        // files pass through here.
        out.resize(units.size());
        std::size_t length = 0;
        for (std::size_t i = 0; i < units.size(); ++i)
        {
            const char16_t u = units[i];
            // The bound is tested before the next unit is read, so a high surrogate at the very
            // end falls through and is kept alone.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            {
                // Reverses the split in ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The low half is then skipped so that it is not written again.
                const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                out[length++] = static_cast<wchar_t>(c);
                ++i;
            }
            else
                out[length++] = static_cast<wchar_t>(u);
        }
        out.resize(length);
    }

    // Counts what ToUtf16 would produce without building it; a value past U+10FFFF counts as one
    // because it would become U+FFFD.
    std::size_t Utf16Length(std::wstring_view wide)
    {
        std::size_t length = 0;
        for (const wchar_t w : wide)
        {
            const auto c = static_cast<char32_t>(w);
            length += (c >= 0x10000 && c <= 0x10FFFF) ? 2 : 1;
        }
        return length;
    }

    int CompareUtf16(std::wstring_view a, std::wstring_view b)
    {
        // Unit order differs from code point order above the surrogates: U+1F600 starts with D83D
        // and so sorts before U+FFFD, although its code point is larger.
        const std::u16string ua = ToUtf16(a);
        const std::u16string ub = ToUtf16(b);
        const int r = ua.compare(ub);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }

    std::wstring FromUtf16LE(const std::uint8_t* bytes, std::size_t byteCount)
    {
        std::wstring wide;
        AssignFromUtf16LE(bytes, byteCount, wide);
        return wide;
    }

    void AssignFromUtf16LE(const std::uint8_t* bytes, std::size_t byteCount, std::wstring& out)
    {
        // Most text has no surrogates: each unit is one character. Widen in one pass (which the
        // compiler vectorises), and pair surrogates the long way only when there are any. Only the
        // part of `out` beyond its old length is cleared before it is overwritten.
        const std::size_t count = byteCount / 2;
        out.resize(count);
        wchar_t* const wide = out.data();
        // Gathers one flag across the whole text with OR, so the loops need no branch or early
        // exit for surrogates.
        char16_t surrogates = 0;
        if constexpr (std::endian::native == std::endian::little)
        {
            // The units as they lie in memory: whole 16-bit loads, which widen in wider steps.
            for (std::size_t i = 0; i < count; ++i)
            {
                char16_t u;
                // Copied rather than read through a cast pointer, because bytes need not be
                // aligned for 16-bit access.
                std::memcpy(&u, bytes + 2 * i, sizeof u);
                wide[i] = static_cast<wchar_t>(u);
                surrogates |= static_cast<char16_t>((u & 0xF800) == 0xD800);
            }
        }
        else
            for (std::size_t i = 0; i < count; ++i)
            {
                const auto u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
                wide[i] = static_cast<wchar_t>(u);
                surrogates |= static_cast<char16_t>((u & 0xF800) == 0xD800);
            }
        if (surrogates == 0)
            return;
        // The first pass wrote each half of a pair as a character of its own, so the units are
        // rebuilt from the bytes and decoded again, replacing that result.
        std::u16string units(count, u'\0');
        for (std::size_t i = 0; i < count; ++i)
            units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        out = FromUtf16(units);
    }

    void AppendUtf16LE(std::wstring_view wide, std::vector<std::uint8_t>& out)
    {
        for (const char16_t u : ToUtf16(wide))
        {
            // Low byte first whatever the machine's own order: U+20AC is appended as AC 20, after
            // whatever out already holds.
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }

    std::vector<std::uint8_t> ToUtf16LE(std::wstring_view wide)
    {
        std::vector<std::uint8_t> out;
        // Two bytes per character is exact unless there are surrogate pairs, for which the vector
        // grows.
        out.reserve(wide.size() * 2);
        AppendUtf16LE(wide, out);
        return out;
    }
}

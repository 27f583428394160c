#include "patching/window/news_text.h"

#include <algorithm>

#include "utility/string_conversion.h"

namespace Patching
{
    namespace
    {
        // Deeper groups than this share the style record of the last one kept: a hostile document
        // of a million braces costs a counter, not a million records.
        constexpr std::size_t MaximumGroupDepth = 256;
        constexpr std::size_t MaximumColours = 1024;
        constexpr std::size_t MaximumControlWordLength = 32;
        constexpr std::size_t MaximumNumberDigits = 10;
        constexpr long MaximumFallbackCharacters = 16;

        enum class Destination : std::uint8_t
        {
            Text,
            ColourTable,
            Skipped,
        };

        struct Group
        {
            Destination destination = Destination::Text;
            bool bold = false;
            bool italic = false;
            bool underline = false;
            std::size_t colourIndex = 0;
            long fallbackCharacters = 1;
        };

        bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
        bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
        int HexValue(char c)
        {
            if (IsAsciiDigit(c))
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        class RtfReader
        {
        public:
            explicit RtfReader(std::string_view rtf) : rtf_(rtf) {}

            std::vector<NewsRun> Read()
            {
                groups_.emplace_back();
                while (i_ < rtf_.size())
                {
                    const char c = rtf_[i_];
                    if (c == '{')
                        Open();
                    else if (c == '}')
                        Close();
                    else if (c == '\\')
                    {
                        ++i_;
                        Control();
                        continue;
                    }
                    else if (c != '\r' && c != '\n')
                        Character(static_cast<unsigned char>(c));
                    ++i_;
                }
                FlushSurrogate();
                return std::move(runs_);
            }

        private:
            Group& Current() { return groups_.back(); }

            void Open()
            {
                FlushSurrogate();
                if (groups_.size() < MaximumGroupDepth)
                    groups_.push_back(Current());
                else
                    ++excessDepth_;
            }

            void Close()
            {
                FlushSurrogate();
                if (excessDepth_ > 0)
                    --excessDepth_;
                else if (groups_.size() > 1)
                    groups_.pop_back();
            }

            // A byte of text, or a character from \'hh.
            void Character(unsigned char byte)
            {
                if (skipFallback_ > 0)
                {
                    --skipFallback_;
                    return;
                }
                if (Current().destination == Destination::ColourTable)
                {
                    if (byte == ';')
                    {
                        if (colours_.size() < MaximumColours)
                            colours_.push_back(entryHasColour_ ? std::optional<std::uint32_t>(0xFF000000u | entry_) : std::nullopt);
                        entry_ = 0;
                        entryHasColour_ = false;
                    }
                    return;
                }
                Emit(static_cast<wchar_t>(byte));
            }

            void Emit(wchar_t character)
            {
                FlushSurrogate();
                Append(character);
            }

            void Append(wchar_t character)
            {
                if (Current().destination != Destination::Text)
                    return;
                NewsRun style;
                style.bold = Current().bold;
                style.italic = Current().italic;
                style.underline = Current().underline;
                if (Current().colourIndex < colours_.size())
                    style.colour = colours_[Current().colourIndex];
                if (runs_.empty() || !runs_.back().SameStyle(style))
                    runs_.push_back(std::move(style));
                runs_.back().text += character;
            }

            void FlushSurrogate()
            {
                if (highSurrogate_ != 0)
                {
                    highSurrogate_ = 0;
                    Append(L'\uFFFD');
                }
            }

            void Unicode(long value)
            {
                const long unit = value < 0 ? value + 65536 : value;
                skipFallback_ = Current().fallbackCharacters;
                if (unit >= 0xD800 && unit <= 0xDBFF)
                {
                    FlushSurrogate();
                    highSurrogate_ = static_cast<std::uint32_t>(unit);
                    return;
                }
                if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_ != 0)
                {
                    const std::uint32_t combined = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (static_cast<std::uint32_t>(unit) - 0xDC00);
                    highSurrogate_ = 0;
                    Append(static_cast<wchar_t>(combined));
                    return;
                }
                Emit(unit > 0 && unit <= 0xFFFF && (unit < 0xD800 || unit > 0xDFFF) ? static_cast<wchar_t>(unit) : L'\uFFFD');
            }

            // After a backslash: a control symbol, \'hh, or a control word with an optional number.
            void Control()
            {
                if (i_ >= rtf_.size())
                    return;
                const char next = rtf_[i_];
                if (next == '\'')
                {
                    const int high = i_ + 1 < rtf_.size() ? HexValue(rtf_[i_ + 1]) : -1;
                    const int low = i_ + 2 < rtf_.size() ? HexValue(rtf_[i_ + 2]) : -1;
                    if (high < 0 || low < 0)
                    {
                        // Cut short: the rest cannot be read as the writer meant it.
                        i_ = rtf_.size();
                        return;
                    }
                    Character(static_cast<unsigned char>(high * 16 + low));
                    i_ += 3;
                    return;
                }
                if (!IsAsciiLetter(next))
                {
                    ++i_;
                    if (next == '*')
                        Current().destination = Destination::Skipped;
                    else if (next == '\\' || next == '{' || next == '}')
                        Character(static_cast<unsigned char>(next));
                    else if (next == '~')
                        Emit(L'\u00A0');
                    else if (next == '\n' || next == '\r')
                        Emit(L'\n');
                    return;
                }
                std::size_t end = i_;
                while (end < rtf_.size() && IsAsciiLetter(rtf_[end]) && end - i_ < MaximumControlWordLength)
                    ++end;
                const std::string_view word = rtf_.substr(i_, end - i_);
                // Any further letters of an overlong word are part of nothing.
                while (end < rtf_.size() && IsAsciiLetter(rtf_[end]))
                    ++end;
                bool negative = false;
                if (end < rtf_.size() && rtf_[end] == '-')
                {
                    negative = true;
                    ++end;
                }
                bool hasNumber = false;
                long number = 0;
                std::size_t digits = 0;
                while (end < rtf_.size() && IsAsciiDigit(rtf_[end]))
                {
                    // Digits past the bound are read and dropped: the number saturates, never overflows.
                    if (digits < MaximumNumberDigits)
                        number = number * 10 + (rtf_[end] - '0');
                    hasNumber = true;
                    ++end;
                    ++digits;
                }
                if (negative)
                    number = -number;
                if (end < rtf_.size() && rtf_[end] == ' ')
                    ++end;
                i_ = end;
                Word(word, hasNumber, number);
            }

            void Word(std::string_view word, bool hasNumber, long number)
            {
                Group& group = Current();
                const bool on = !hasNumber || number != 0;
                if (word == "colortbl")
                {
                    if (group.destination == Destination::Text)
                        group.destination = Destination::ColourTable;
                    return;
                }
                if (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict" || word == "header" ||
                    word == "footer" || word == "object" || word == "listtable" || word == "listoverridetable")
                {
                    group.destination = Destination::Skipped;
                    return;
                }
                if (group.destination == Destination::ColourTable)
                {
                    const auto component = static_cast<std::uint32_t>(std::clamp(number, 0L, 255L));
                    if (word == "red")
                        entry_ = (entry_ & 0x00FFFFu) | (component << 16);
                    else if (word == "green")
                        entry_ = (entry_ & 0xFF00FFu) | (component << 8);
                    else if (word == "blue")
                        entry_ = (entry_ & 0xFFFF00u) | component;
                    else
                        return;
                    entryHasColour_ = true;
                    return;
                }
                if (word == "u" && hasNumber)
                    Unicode(number);
                else if (word == "uc" && hasNumber)
                    group.fallbackCharacters = std::clamp(number, 0L, MaximumFallbackCharacters);
                else if (word == "b")
                    group.bold = on;
                else if (word == "i")
                    group.italic = on;
                else if (word == "ul")
                    group.underline = on;
                else if (word == "ulnone")
                    group.underline = false;
                else if (word == "cf")
                    group.colourIndex = number > 0 ? static_cast<std::size_t>(number) : 0;
                else if (word == "plain")
                {
                    group.bold = group.italic = group.underline = false;
                    group.colourIndex = 0;
                }
                else if (word == "par" || word == "line")
                    Emit(L'\n');
                else if (word == "tab")
                    Emit(L'\t');
            }

            std::string_view rtf_;
            std::size_t i_ = 0;
            std::vector<Group> groups_;
            std::size_t excessDepth_ = 0;
            std::vector<std::optional<std::uint32_t>> colours_;
            std::uint32_t entry_ = 0;
            bool entryHasColour_ = false;
            long skipFallback_ = 0;
            std::uint32_t highSurrogate_ = 0;
            std::vector<NewsRun> runs_;
        };

        void AppendMarkupText(std::wstring& out, const std::wstring& text)
        {
            for (const wchar_t c : text)
                out += c == L'{' ? L'\uFF5B' : c == L'}' ? L'\uFF5D' : c;
        }
    }

    std::vector<NewsRun> ReadRtf(std::string_view rtf) { return RtfReader(rtf).Read(); }

    std::wstring RtfToText(std::string_view rtf)
    {
        std::wstring text;
        for (const NewsRun& run : ReadRtf(rtf))
            text += run.text;
        return text;
    }

    std::wstring NewsMarkup(const std::vector<NewsRun>& runs)
    {
        std::wstring out;
        for (const NewsRun& run : runs)
        {
            std::size_t open = 0;
            if (run.colour)
            {
                const std::uint32_t c = *run.colour;
                out += L"<colour:argb(255," + std::to_wstring((c >> 16) & 0xFF) + L"," + std::to_wstring((c >> 8) & 0xFF) + L"," +
                       std::to_wstring(c & 0xFF) + L")>{";
                ++open;
            }
            for (const auto& [set, tag] : {std::pair{run.bold, L"<b>{"}, std::pair{run.italic, L"<i>{"}, std::pair{run.underline, L"<u>{"}})
                if (set)
                {
                    out += tag;
                    ++open;
                }
            AppendMarkupText(out, run.text);
            out.append(open, L'}');
        }
        return out;
    }

    std::vector<NewsRun> NewsRuns(const std::wstring& url, std::string_view body)
    {
        if (url.size() >= 4 && url.compare(url.size() - 4, 4, L".rtf") == 0)
            return ReadRtf(body);
        std::vector<NewsRun> runs;
        if (!body.empty())
        {
            runs.emplace_back();
            runs.back().text = Utility::ToWideStringReplacingInvalid(body);
        }
        return runs;
    }

    std::wstring NewsText(const std::wstring& url, std::string_view body)
    {
        std::wstring text;
        for (const NewsRun& run : NewsRuns(url, body))
            text += run.text;
        return text;
    }
}

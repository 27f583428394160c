/*
 * Turns a string with inline style tags, such as "<b>{text}", into plain text and a list of styled
 * runs over it. Parse drives the work: it fills the shared tables, compares the number of tag
 * openings with the number of closing braces, then walks the source with a stack of styles. A tag
 * pushes a changed copy of the top style and "}" pops it. Each name and value pair in a tag passes
 * through the alias table to a handler that edits the copy. The tables are static, so all
 * formatters share them, and they stay filled until ClearTables empties them.
 */
#include "ui/markup_format.h"

#include <algorithm>
#include <cwctype>
#include <functional>
#include <map>
#include <sstream>

#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "utility/text.h"

namespace UI
{
    namespace
    {
        using Handler = std::function<bool(TextStyle&, const std::wstring& attribute, const std::wstring& value)>;

        struct Tables
        {
            // Keyed by the final attribute name, after aliases are resolved. A handler returns
            // false when it refuses the value, and the handlers set up here then leave the style
            // unchanged.
            std::map<std::wstring, Handler> attributes;
            // Maps a written (name, value) pair to the (attribute, value) pair that replaces it.
            // An empty value in the key stands for a tag without a value, as in "<red>{"; "*" in
            // the key matches a value that has no entry of its own, and "*" in the result passes
            // the written value through.
            std::map<std::pair<std::wstring, std::wstring>, std::pair<std::wstring, std::wstring>> aliases;
        };

        Tables& GetTables()
        {
            static Tables tables;
            return tables;
        }

        // Digits are not name characters, so a tag such as "<colour:grey2>{" does not match and is
        // not counted as an opening.
        bool IsNameCharacter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_'; }
        bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
        bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

        // Length of a run of characters of a class starting at i.
        template <typename Predicate>
        std::size_t Run(std::wstring_view s, std::size_t i, Predicate predicate)
        {
            std::size_t n = 0;
            while (i + n < s.size() && predicate(s[i + n]))
                ++n;
            return n;
        }

        // The end of "(" d+ "," d+ "," d+ ["," d+] ")" at i, or 0 when it is not there. The digit class
        // may admit spaces (the colour pattern) or not (the tag pattern).
        std::size_t MatchNumbers(std::wstring_view s, std::size_t i, bool spaces)
        {
            const auto number = [spaces](wchar_t c) { return IsDigit(c) || (spaces && c == L' '); };
            // Returning 0 for failure is unambiguous, because a match consumes at least "(" and so
            // ends past index 0.
            if (i >= s.size() || s[i] != L'(')
                return 0;
            ++i;
            for (int n = 0; n < 4; ++n)
            {
                const std::size_t digits = Run(s, i, number);
                if (digits == 0)
                    return 0;
                i += digits;
                // A closing bracket is accepted from the third number on, so three or four numbers
                // match. For "(255,0,0)" at index 0 the bracket is met with n at 2 and the result
                // is 9, one past it.
                if (i < s.size() && s[i] == L')' && n >= 2)
                    return i + 1;
                if (n == 3 || i >= s.size() || s[i] != L',')
                    return 0;
                ++i;
            }
            return 0;
        }

        // The length of a tag opening matched at i (which holds "<"), or 0.
        std::size_t MatchTag(std::wstring_view s, std::size_t i)
        {
            // Accepts "<name>{" or "<name:value>{" with a single attribute, where the value is a
            // word, a number with an optional sign, or letters followed by bracketed numbers. The
            // three forms are tried in that order, and each must be followed directly by ">".
            std::size_t j = i + 1;
            const std::size_t name = Run(s, j, IsNameCharacter);
            if (name == 0)
                return 0;
            j += name;
            if (j < s.size() && s[j] == L':')
            {
                ++j;
                std::size_t end = 0;
                if (const std::size_t word = Run(s, j, IsNameCharacter); word > 0 && j + word < s.size() && s[j + word] == L'>')
                    end = j + word;
                else
                {
                    std::size_t k = j;
                    if (k < s.size() && (s[k] == L'+' || s[k] == L'-'))
                        ++k;
                    // The function form restarts at j rather than k, so a sign is allowed before a
                    // plain number but not before "rgb(1,2,3)".
                    if (const std::size_t digits = Run(s, k, IsDigit); digits > 0 && k + digits < s.size() && s[k + digits] == L'>')
                        end = k + digits;
                    else if (const std::size_t letters = Run(s, j, IsLetter); letters > 0)
                        if (const std::size_t close = MatchNumbers(s, j + letters, false); close > 0 && close < s.size() && s[close] == L'>')
                            end = close;
                }
                if (end == 0)
                    return 0;
                j = end;
            }
            // The brace belongs to the opening, so the length covers it: "<b>{" gives 4.
            if (j + 1 < s.size() && s[j] == L'>' && s[j + 1] == L'{')
                return j + 2 - i;
            return 0;
        }

        // Returns a reference into the style, so the caller reads the old colour and writes the
        // new one through the same slot. A name other than the three tested here selects the text
        // colour.
        std::uint32_t& ColourSlot(TextStyle& style, const std::wstring& attribute)
        {
            if (attribute == L"bgcolour")
                return style.background;
            if (attribute == L"outlinecolour")
                return style.outline;
            if (attribute == L"shadowcolour")
                return style.glow;
            return style.colour;
        }

        // Runs are cut by characters, but text positions count UTF-16 units: the two differ from
        // the first character outside the basic plane on.
        void CountRunsInUnits(std::vector<TextRun>& runs, const std::wstring& plain)
        {
            // Where wchar_t has 16 bits no element can exceed 0xFFFF, so the runs are left as they
            // are; the same holds for text wholly inside the basic plane.
            if (std::none_of(plain.begin(), plain.end(), [](wchar_t c) { return std::uint32_t(c) > 0xFFFF; }))
                return;
            // Maps each character index to its UTF-16 offset, with one extra entry so that a run's
            // exclusive end can be looked up too. For "a", one character above 0xFFFF and "b", the
            // entries are 0, 1, 3, 4, and a run with start 1 and length 2 becomes start 1 and
            // length 3.
            std::vector<std::int32_t> unitIndex(plain.size() + 1, 0);
            std::int32_t units = 0;
            for (std::size_t i = 0; i < plain.size(); ++i)
            {
                unitIndex[i] = units;
                units += std::uint32_t(plain[i]) > 0xFFFF ? 2 : 1;
            }
            unitIndex[plain.size()] = units;
            const auto at = [&](std::int64_t index) { return unitIndex[std::size_t(std::clamp<std::int64_t>(index, 0, std::int64_t(plain.size())))]; };
            for (TextRun& run : runs)
            {
                // The end must be taken before start is overwritten, since it is computed from the
                // character-based start and length.
                const std::int32_t end = at(std::int64_t(run.start) + run.length);
                run.start = at(run.start);
                run.length = end - run.start;
            }
        }

        // start is an index into the source, and removed is the number of markup characters cut
        // out before it; their difference is the index in the plain text. The length needs no
        // correction because a run contains no removed markup.
        void EmitRun(std::vector<TextRun>& runs, const TextStyle& style, std::size_t start, std::size_t length, std::size_t removed)
        {
            TextRun run;
            run.start = static_cast<std::int32_t>(start - removed);
            run.length = static_cast<std::int32_t>(length);
            run.font = style.font;
            run.colour = style.colour;
            run.background = style.background;
            // The top byte is alpha, and a colour with zero alpha means no effect. A run gets at
            // most one effect: a visible outline wins over a glow.
            if ((style.outline >> 24) != 0)
                run.effects.push_back({style.outline, TextEffect::kOutline});
            else if ((style.glow >> 24) != 0)
                run.effects.push_back({style.glow, TextEffect::kGlow});
            runs.push_back(std::move(run));
        }
    }

    std::size_t MarkupFormat::CountTagOpenings(std::wstring_view source)
    {
        std::size_t count = 0;
        for (std::size_t i = source.find(L'<'); i != std::wstring_view::npos && i < source.size();)
        {
            // After a match the search resumes behind the tag's brace; otherwise it moves on by
            // one character, so a stray "<" does not hide a real tag after it.
            if (const std::size_t length = MatchTag(source, i); length > 0)
            {
                ++count;
                i = source.find(L'<', i + length);
            }
            else
                i = source.find(L'<', i + 1);
        }
        return count;
    }

    bool MarkupFormat::IsColourFunction(std::wstring_view value)
    {
        // The letters may come in any order and number, and the count of numbers is not compared
        // with them here; ParseColour pairs them up. The match must reach the end of the value, so
        // trailing text is refused.
        const std::size_t letters = Run(value, 0, [](wchar_t c) { return c == L'a' || c == L'r' || c == L'g' || c == L'b'; });
        return letters > 0 && MatchNumbers(value, letters, true) == value.size();
    }

    void MarkupFormat::AddNamedColour(const std::wstring& name, const std::wstring& value)
    {
        // Makes a name usable both as a tag of its own, "<red>{", and as the value of the four
        // colour attributes, "<bgcolour:red>{". Assignment through the index operator means that a
        // later definition of the same name replaces the earlier one.
        auto& aliases = GetTables().aliases;
        aliases[{name, L""}] = {L"colour", value};
        for (const wchar_t* attribute : {L"colour", L"bgcolour", L"shadowcolour", L"outlinecolour"})
            aliases[{attribute, name}] = {attribute, value};
    }

    void MarkupFormat::ClearTables()
    {
        // Both tables go together: BuildTables looks at attributes alone to decide whether to fill
        // them, and the next Parse then reads the named colours file again.
        GetTables().attributes.clear();
        GetTables().aliases.clear();
    }

    void MarkupFormat::BuildTables()
    {
        auto& tables = GetTables();
        // Makes repeated calls cheap, as Parse calls this each time. Handlers are the first
        // entries added, so a non-empty attribute table marks the tables as already set up.
        if (!tables.attributes.empty())
            return;
        const Handler face = [](TextStyle& s, const std::wstring&, const std::wstring& v) { s.face = v; return true; };
        const Handler colour = [](TextStyle& s, const std::wstring& a, const std::wstring& v) { return ParseColour(v, a, s); };
        tables.attributes[L"face"] = face;
        tables.attributes[L"font"] = face;
        tables.attributes[L"size"] = [](TextStyle& s, const std::wstring&, const std::wstring& v) { return ParseSize(s, v); };
        tables.attributes[L"style"] = [](TextStyle& s, const std::wstring&, const std::wstring& v) {
            if (v != L"italic" && v != L"normal")
                return false;
            s.italic = v == L"italic";
            return true;
        };
        tables.attributes[L"weight"] = [](TextStyle& s, const std::wstring&, const std::wstring& v) {
            if (v != L"bold" && v != L"normal")
                return false;
            s.bold = v == L"bold";
            return true;
        };
        // A tag of its own, "<normal>{", which clears bold and italic together; "style:normal" and
        // "weight:normal" reset one of them each.
        tables.attributes[L"normal"] = [](TextStyle& s, const std::wstring&, const std::wstring&) {
            s.bold = s.italic = false;
            return true;
        };
        for (const wchar_t* name : {L"colour", L"bgcolour", L"shadowcolour", L"outlinecolour"})
            tables.attributes[name] = colour;
        tables.aliases[{L"bigger", L""}] = {L"size", L"+10"};
        tables.aliases[{L"smaller", L""}] = {L"size", L"-10"};
        for (const wchar_t* name : {L"em", L"i", L"italic"})
            tables.aliases[{name, L""}] = {L"style", L"italic"};
        for (const wchar_t* name : {L"strong", L"b", L"bold"})
            tables.aliases[{name, L""}] = {L"weight", L"bold"};
        // These pass the written value on, so "fg:rgb(1,2,3)" is handled as "colour:rgb(1,2,3)".
        tables.aliases[{L"fg", L"*"}] = {L"colour", L"*"};
        tables.aliases[{L"bg", L"*"}] = {L"bgcolour", L"*"};
        static const std::pair<const wchar_t*, const wchar_t*> kBuiltIn[] = {
            {L"red", L"argb(255,255,0,0)"}, {L"lime", L"argb(255,0,255,0)"}, {L"blue", L"argb(255,0,0,255)"},
            {L"yellow", L"argb(255,255,255,0)"}, {L"aqua", L"argb(255,0,255,255)"}, {L"fuchsia", L"argb(255,255,0,255)"},
            {L"white", L"argb(255,255,255,255)"}, {L"silver", L"argb(255,192,192,192)"}, {L"grey", L"argb(255,128,128,128)"},
            {L"lightgrey", L"argb(255,211,211,211)"}, {L"black", L"argb(255,0,0,0)"}, {L"maroon", L"argb(255,128,0,0)"},
            {L"green", L"argb(255,0,128,0)"}, {L"navy", L"argb(255,0,0,128)"}, {L"olive", L"argb(255,128,128,0)"},
            {L"teal", L"argb(255,0,128,128)"}, {L"purple", L"argb(255,128,0,128)"}, {L"steelblue", L"argb(255,70,130,180)"}};
        for (const auto& [name, value] : kBuiltIn)
            AddNamedColour(name, value);

        // Read after the built-in colours so that the file can redefine them. If it cannot be
        // opened, the built-in names are all there is.
        File::InputFileStream stream(kNamedColoursPath, File::CurrentPack);
        if (!stream)
            return;
        std::wstring name, value;
        while (stream >> name >> value)
        {
            if (name.empty() || value.empty())
                continue;
            AddNamedColour(name, value);
            // The scratch style exists only to check the value; a bad one is reported while the
            // tables are built instead of being silently ignored when a tag uses it.
            TextStyle scratch;
            if (!ParseColour(value, L"colour", scratch))
            {
                Resource::Exception error(kNamedColoursPath);
                error << value << L" is not a valid colour value.";
                throw error;
            }
        }
    }

    std::vector<std::pair<std::wstring, std::wstring>> MarkupFormat::ParseTagAttributes(std::wstring_view content)
    {
        // Starts with one empty pair for store to fill, so the result is never empty, and extra
        // white space adds pairs with empty names. Parse skips those.
        std::vector<std::pair<std::wstring, std::wstring>> pairs(1);
        bool valueMode = false;
        wchar_t quote = 0;
        std::size_t start = 0;
        // Writes the text from start to end into the name or value of the last pair. An empty
        // stretch is ignored, so the space after a closing quote does not wipe the value just
        // stored.
        const auto store = [&](std::size_t end) {
            if (end <= start)
                return;
            std::wstring item = Utility::TrimWhitespace(content.substr(start, end - start));
            (valueMode ? pairs.back().second : pairs.back().first) = std::move(item);
        };
        std::size_t search = 0;
        while (search < content.size())
        {
            std::size_t d = search;
            for (; d < content.size(); ++d)
            {
                const wchar_t c = content[d];
                // Inside quotes just the same quote character ends the item, which lets a value
                // hold spaces and colons. For "face:'My Font' size:12" the pairs are (face, My
                // Font) and (size, 12).
                const bool delimiter = quote ? c == quote
                                             : (c == L'\n' || c == L'\t' || c == L' ' || c == L':' || c == L'"' || c == L'\'');
                if (delimiter)
                    break;
            }
            if (d >= content.size())
                break;
            if (d > 0 && content[d - 1] == L'\\')
            {
                // Escaped: part of the item; the backslash stays.
                search = d + 1;
                // start stays where it was, so the text before the escaped character remains in
                // the same item.
                continue;
            }
            store(d);
            const wchar_t c = content[d];
            if (c == L'"' || c == L'\'')
                quote = quote ? 0 : c;
            else if (c == L':')
                valueMode = true;
            else
            {
                // White space outside quotes ends the pair, even directly after a colon: in "size:
                // 12" the 12 becomes the name of a new pair.
                valueMode = false;
                pairs.emplace_back();
            }
            start = search = d + 1;
        }
        store(content.size());
        return pairs;
    }

    void MarkupFormat::ApplyAttribute(TextStyle& style, const std::wstring& name, const std::wstring& value)
    {
        const auto& tables = GetTables();
        std::wstring attribute = name;
        std::wstring mapped = value;
        // An exact (name, value) entry takes precedence over the "*" entry. The result is not
        // looked up again, so an alias must point straight at an attribute that has a handler.
        // "bigger" without a value becomes size "+10" and ends in ParseSize.
        auto found = tables.aliases.find({name, value});
        if (found == tables.aliases.end())
            found = tables.aliases.find({name, L"*"});
        if (found != tables.aliases.end())
        {
            attribute = found->second.first;
            mapped = found->second.second == L"*" ? value : found->second.second;
        }
        // Unknown attributes are ignored, and so is the handler's result: a refused value leaves
        // the style as inherited, and the tag still opens a level that its "}" closes.
        if (const auto handler = tables.attributes.find(attribute); handler != tables.attributes.end())
            handler->second(style, attribute, mapped);
    }

    bool MarkupFormat::ParseSize(TextStyle& style, const std::wstring& value)
    {
        // Zero means an absolute size, 1 and -1 a change relative to the enclosing style. Nested
        // tags therefore add up: "bigger" inside "bigger" takes 12 to 22 and then to 32.
        int sign = 0;
        std::wstring number = value;
        if (!number.empty() && (number[0] == L'+' || number[0] == L'-'))
        {
            sign = number[0] == L'+' ? 1 : -1;
            number.erase(0, 1);
        }
        std::wistringstream stream(number);
        unsigned short size = 0;
        // Fails when no number follows or when it does not fit an unsigned short. Characters after
        // the digits are not looked at.
        if (!(stream >> size))
            return false;
        if (sign > 0)
            style.pointSize = static_cast<std::uint16_t>(style.pointSize + size);
        else if (sign < 0)
        {
            // A reduction below zero is refused as a whole, not clamped: "-10" at size 8 leaves 8.
            if (size > style.pointSize)
                return false;
            style.pointSize = static_cast<std::uint16_t>(style.pointSize - size);
        }
        else
            style.pointSize = size;
        return true;
    }

    bool MarkupFormat::ParseColour(const std::wstring& value, const std::wstring& attribute, TextStyle& style)
    {
        // This check guarantees the bracket that the code below searches for, and at least one
        // letter in front of it.
        if (value.empty() || !IsColourFunction(value))
            return false;
        std::uint32_t& slot = ColourSlot(style, attribute);
        const std::size_t open = value.find(L'(');
        const std::wstring_view letters = std::wstring_view(value).substr(0, open);
        // The numbers: pieces between commas, empty ones skipped, each read up to its first non-digit
        // (a piece of spaces alone reads as 0).
        std::vector<std::uint32_t> numbers;
        std::wstring_view rest = std::wstring_view(value).substr(open + 1);
        while (!rest.empty())
        {
            const std::size_t comma = rest.find(L',');
            const std::wstring_view piece = rest.substr(0, comma);
            if (!piece.empty())
            {
                const std::wstring trimmed = Utility::TrimWhitespace(piece);
                std::uint32_t n = 0;
                for (std::size_t i = 0; i < trimmed.size() && IsDigit(trimmed[i]); ++i)
                    n = n * 10 + static_cast<std::uint32_t>(trimmed[i] - L'0');
                numbers.push_back(n);
            }
            if (comma == std::wstring_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        // Starts from the present colour so that channels without a letter keep their value. With
        // 0xFF000000 in the slot, "rgb(255,128,0)" gives 0xFFFF8000. If the slot's alpha is zero,
        // "rgb" leaves it zero, and EmitRun then adds no effect for an outline or glow.
        std::uint32_t colour = slot;
        for (std::size_t i = 0; i < letters.size() && i < numbers.size(); ++i)
        {
            const std::uint32_t shift = letters[i] == L'a' ? 24 : letters[i] == L'r' ? 16 : letters[i] == L'g' ? 8 : 0;
            // Clears the channel's byte before setting it. Numbers above 255 keep their low eight
            // bits, so 300 becomes 44.
            colour = (colour & ~(0xFFu << shift)) | ((numbers[i] & 0xFF) << shift);
        }
        slot = colour;
        return true;
    }

    void MarkupFormat::SetDefaultStyle(const FontDescriptor& font, std::uint32_t colour, std::uint32_t background)
    {
        // The font's properties are also copied into separate fields because attribute handlers
        // change those fields, and Parse builds each tag's font from them. Outline and glow are
        // left as they were.
        m_default.font = font;
        m_default.face = font.GetFace();
        m_default.pointSize = font.GetSize();
        m_default.bold = font.IsBold();
        m_default.italic = font.IsItalic();
        m_default.colour = colour;
        m_default.background = background;
    }

    void MarkupFormat::SetScale(float scale)
    {
        // The clamp comes before the comparison, so repeated requests below the minimum count as
        // unchanged. The point size is not scaled; tags inherit the scale through the font.
        if (scale < FontDescriptor::kMinimumScale)
            scale = FontDescriptor::kMinimumScale;
        if (scale == m_default.font.GetScale())
            return;
        m_default.font.SetScale(scale);
    }

    void MarkupFormat::Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source)
    {
        // Must come first, since ApplyAttribute relies on the tables. It can throw on a bad named
        // colour, in which case runs and plainText have not yet been touched.
        BuildTables();
        std::size_t closing = 0;
        for (const wchar_t c : source)
            closing += c == L'}';
        const std::size_t openings = CountTagOpenings(source);
        runs.clear();
        // source must not be the same string as plainText, because it is still read after this.
        plainText.clear();
        // Without tags, or when the counts differ, the whole source is shown as written in one
        // default run, braces included. "a}b" has no opening, so it keeps its brace.
        if (openings == 0 || openings != closing)
        {
            EmitRun(runs, m_default, 0, source.size(), 0);
            plainText = source;
            CountRunsInUnits(runs, plainText);
            return;
        }
        // The bottom entry is the default style and is not popped, so back() is valid throughout.
        std::vector<TextStyle> stack{m_default};
        std::vector<std::pair<std::size_t, std::size_t>> removedRanges;
        std::size_t removed = 0;
        std::size_t position = 0;
        bool firstToken = true;
        bool stopped = false;
        while (!stopped)
        {
            // The next "}" or "<" that opens a tag.
            std::size_t token = std::wstring::npos;
            std::size_t length = 0;
            for (std::size_t i = position; i < source.size(); ++i)
            {
                if (source[i] == L'}')
                {
                    token = i;
                    length = 1;
                    break;
                }
                if (source[i] == L'<')
                {
                    const std::size_t close = source.find(L'>', i + 1);
                    // This test is looser than MatchTag: whatever stands between "<" and the next
                    // ">" is taken as tag content, provided "{" follows at once.
                    if (close != std::wstring::npos && close + 1 < source.size() && source[close + 1] == L'{')
                    {
                        token = i;
                        length = close + 2 - i;
                        break;
                    }
                }
            }
            if (token == std::wstring::npos)
            {
                if (position < source.size())
                    EmitRun(runs, stack.back(), position, source.size() - position, removed);
                break;
            }
            removedRanges.emplace_back(token, length);
            // Text before the token belongs to the style in force until now, so its run must be
            // emitted before the stack and removed change. In "a<b>{c}d" the runs start at 0, 5
            // and 7 in the source and at 0, 1 and 2 in "acd".
            if (token > position)
                EmitRun(runs, stack.back(), position, token - position, removed);
            if (source[token] == L'<')
            {
                TextStyle style = stack.back();
                // Drops "<" in front and ">{" behind, three characters in all: "<b>{" has length 4
                // and content "b".
                const std::wstring_view content = std::wstring_view(source).substr(token + 1, length - 3);
                for (const auto& [name, value] : ParseTagAttributes(content))
                    if (!name.empty())
                        ApplyAttribute(style, name, value);
                const float scale = std::max(stack.back().font.GetScale(), FontDescriptor::kMinimumScale);
                // Handlers change just the face, weight, slant and size fields, while EmitRun
                // copies style.font, so the font has to be rebuilt before the style is pushed.
                style.font = FontDescriptor(style.face, style.bold, style.italic, scale, false, style.pointSize);
                style.font.Load();
                stack.push_back(std::move(style));
            }
            else if (stack.size() > 1)
                stack.pop_back();
            else if (!firstToken)
            {
                // A brace with nothing open ends the markup: the rest is text as written.
                removed += length;
                position = token + length;
                if (position < source.size())
                    EmitRun(runs, m_default, position, source.size() - position, removed);
                stopped = true;
                continue;
            }
            firstToken = false;
            removed += length;
            position = token + length;
        }
        std::size_t from = 0;
        // The ranges were recorded from left to right and do not overlap, so one pass copies the
        // text between them.
        for (const auto& [start, count] : removedRanges)
        {
            plainText.append(source, from, start - from);
            from = start + count;
        }
        plainText.append(source, from, std::wstring::npos);
        // Markup without any text, such as "<b>{}", still yields one empty run in the default
        // style, so the caller finds at least one run.
        if (runs.empty())
            EmitRun(runs, m_default, 0, 0, 0);
        // Comes last because the conversion needs the finished plain text to find characters that
        // take two units.
        CountRunsInUnits(runs, plainText);
    }
}

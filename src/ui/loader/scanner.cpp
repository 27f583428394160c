/*
 * Turns the text of a layout file into tokens, one per call to Scan. The constructor loads the
 * UTF-16 units and Init reads the first character, so current_ holds the next unconsumed character
 * before the first token is scanned. ScanToken skips blanks and comments, chooses a token class
 * from the first character and collects the rest through AddToToken, which moves on with
 * NextCharacter. NextCharacter also keeps the line and column that tokens carry. Scan then widens
 * the collected text and stores the token. Malformed text gives an unrecognised token rather than
 * stopping the scan.
 */
#include "ui/loader/scanner.h"

#include <unordered_map>

#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "utility/log.h"

namespace UI::Loader
{
    // A literal's token kind is its index here plus kTokenFirstLiteral, so the order is part of
    // the contract: inserting or moving an entry renumbers those after it. The bare numbers in
    // IsPunctuation depend on it too. For example "=" has index 2 and kind 9, and "%" has index
    // 116 and kind 123.
    const std::wstring_view kLiteralTokens[kTokenLastLiteral - kTokenFirstLiteral + 1] = {
        L"include", L"const", L"=", L"rgb", L"(", L",", L")", L"argb", L";", L"+", L"-", L"*", L"/", L":", L"x", L"y",
        L"width", L"height", L"define", L"images", L"in", L"end", L"by_size", L"template", L"begin", L"based", L"on",
        L"id", L"clip", L"visible", L"accepts_focus", L"font", L"font_size", L"font_bold", L"font_italic", L"enabled",
        L"text", L"text_align", L"TopLeft", L"TopCentre", L"TopRight", L"MiddleLeft", L"MiddleCentre", L"MiddleRight",
        L"BottomLeft", L"BottomCentre", L"BottomRight", L"location", L"center", L"centre", L"left", L"right", L"leftof",
        L"rightof", L"top", L"bottom", L"below", L"above", L"pivot", L"size", L"of", L"auto_size", L"auto_span",
        L"margin", L"padding", L"rotation", L"float", L"inside", L"outside", L"none", L"aspect_mode", L"scalex",
        L"scaley", L"scaleboth", L"source", L"background", L"tile", L"stretch", L"background_display_type",
        L"background_colour", L"border", L"normal", L"sizable", L"border_position", L"border_offset",
        L"pixel_border_colour", L"foreground_colour", L"mouse_enabled", L"keyboard_enabled", L"selection_colour",
        L"selection_box_colour", L"caret_colour", L"drop_height", L"dropdown_background_colour", L"scrollbar_width",
        L"draw_mode", L"DrawModeStretched", L"DrawModeTiled", L"DrawModeThreeImages", L"normal_image", L"pressed_image",
        L"hover_image", L"mode", L"password", L"password_char", L"combo_mode", L"list", L"combo", L"textfield_margin",
        L"percentage", L"percentage_string_display_mode", L"psd_mode", L"bar_colour", L"propagate_properties",
        L"tab_index", L"px", L"%", L"point", L"$", L"true", L"false", L"."};

    namespace
    {
        // Built once, on first use. The keys are views of the string literals in kLiteralTokens,
        // which live as long as the program, so no text is copied.
        const std::unordered_map<std::wstring_view, std::int32_t>& LiteralTable()
        {
            static const auto table = [] {
                std::unordered_map<std::wstring_view, std::int32_t> map;
                for (std::int32_t kind = kTokenFirstLiteral; kind <= kTokenLastLiteral; ++kind)
                    map.emplace(kLiteralTokens[kind - kTokenFirstLiteral], kind);
                return map;
            }();
            return table;
        }

        // These are the literals made of a sign rather than a word: 9 is "=", 11 to 13 are "(",
        // "," and ")", 15 to 20 run from ";" to ":", and 123, 125 and 128 are "%", "$" and ".".
        // IsKeyword leaves them out.
        bool IsPunctuation(std::int32_t kind)
        {
            switch (kind)
            {
            case 9: case 11: case 12: case 13: case 15: case 16: case 17: case 18: case 19: case 20: case 123:
            case 125: case 128:
                return true;
            default:
                return false;
            }
        }

        // Only ASCII letters count, so an accented letter can neither start nor continue an
        // identifier.
        bool IsLetter(std::uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
        bool IsDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

        // Token texts become wide strings; a surrogate pair is one wide character, a lone surrogate
        // keeps its unit value so that nothing is lost or refused.
        std::wstring ToWide(std::u16string_view units)
        {
            std::wstring wide;
            wide.reserve(units.size());
            for (std::size_t i = 0; i < units.size(); ++i)
            {
                const char32_t unit = units[i];
                if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
                {
                    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
                    // result needs a wchar_t wider than 16 bits.
                    wide.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
                    ++i;
                }
                else
                    wide.push_back(static_cast<wchar_t>(unit));
            }
            return wide;
        }

        std::u16string ReadUnits(const std::wstring& path)
        {
            File::InputFileStream stream(path, File::CurrentPack);
            const auto bytes = stream.TextBytes();
            // Two bytes make one unit, low byte first, so 41 00 becomes 0x0041. An odd last byte
            // is left out.
            std::u16string units(bytes.size() / 2, u'\0');
            for (std::size_t i = 0; i < units.size(); ++i)
                units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            return units;
        }

        // The text after a UTF-8 mark carries one byte per code unit (its low byte).
        std::u16string DecodeUtf8Units(std::u16string_view rest)
        {
            std::u16string out;
            out.reserve(rest.size());
            std::size_t i = 0;
            while (i < rest.size())
            {
                const char16_t unit = rest[i];
                if (unit < 0x80)
                {
                    out.push_back(unit);
                    ++i;
                    continue;
                }
                const std::uint32_t byte = unit & 0xFF;
                std::uint32_t following = 0;
                std::uint32_t code = 0;
                // The high bits of the lead byte tell how many bytes follow, and its low bits
                // begin the code. C3 A9 has one following byte: (0x03 << 6) | 0x29 = 0xE9.
                if ((byte & 0xE0) == 0xC0)
                    following = 1, code = byte & 0x1F;
                else if ((byte & 0xF0) == 0xE0)
                    following = 2, code = byte & 0x0F;
                else if ((byte & 0xF8) == 0xF0)
                    following = 3, code = byte & 0x07;
                else
                {
                    // A continuation byte (or no UTF-8 byte at all) where a sequence should start.
                    ++i;
                    // The stray byte is dropped without an error, and decoding resumes at the next
                    // unit.
                    continue;
                }
                ++i;
                for (std::uint32_t n = 0; n < following && i < rest.size(); ++n, ++i)
                    code = (code << 6) | (rest[i] & 0x3F);
                // Codes above 0xFFFF are split into a surrogate pair, which ToWide joins again
                // later. For 0x1F600 the remainder is 0xF600, giving D83D and DE00.
                if (code >= 0x10000 && code <= 0x10FFFF)
                {
                    code -= 0x10000;
                    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
                    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
                }
                else
                    out.push_back(static_cast<char16_t>(code & 0xFFFF));
            }
            return out;
        }
    }

    // Finds signs as well as words, and gives -1 for anything else. The match is case-sensitive:
    // "TopLeft" is a literal, "topleft" is not.
    std::int32_t LiteralKind(std::wstring_view text)
    {
        const auto found = LiteralTable().find(text);
        return found == LiteralTable().end() ? -1 : found->second;
    }

    // The range test comes first, so the -1 of LiteralKind and the kinds of the general token
    // classes give false.
    bool IsKeyword(std::int32_t kind) { return kind >= kTokenFirstLiteral && kind <= kTokenLastLiteral && !IsPunctuation(kind); }

    // At the end the position stays put, so reading again gives kEnd again.
    std::uint32_t CharacterBuffer::Read()
    {
        if (position_ >= units_.size())
            return kEnd;
        return units_[position_++];
    }

    bool CharacterBuffer::SetPosition(std::int32_t position)
    {
        // A position equal to the size is valid: it is the end of the text. Negative values must
        // be refused before the cast, which would turn them into huge ones.
        if (position < 0 || static_cast<std::size_t>(position) > units_.size())
            return false;
        position_ = static_cast<std::size_t>(position);
        return true;
    }

    // Units already read stay in place, so position_ remains valid and token positions keep
    // counting from the start of the buffer.
    void CharacterBuffer::ReplaceRest(std::u16string units)
    {
        units_.resize(position_);
        units_ += units;
    }

    Scanner::Scanner(const std::wstring& path) : Scanner(path, ReadUnits(path)) {}

    // textSize_ must take the size before buffer_ moves the text away. Members are initialised in
    // the order the class declares them, not the order written here, so textSize_ has to be
    // declared first.
    Scanner::Scanner(const std::wstring& fileName, std::u16string units)
        : fileName_(fileName), textSize_(units.size()), buffer_(std::move(units))
    {
        Init();
    }

    void Scanner::Init()
    {
        tokenText_.reserve(128);
        position_ = -1;
        line_ = 1;
        column_ = 0;
        pendingLineEnds_ = 0;
        NextCharacter();
        // The UTF-8 mark arrives as three units, EF BB BF. A text that starts with EF but lacks
        // the other two returns before initialised_ is set.
        if (current_ == 0x00EF)
        {
            NextCharacter();
            const std::uint32_t second = current_;
            NextCharacter();
            if (second != 0x00BB || current_ != 0x00BF)
            {
                LOG_INFO(L"Illegal byte order mark at start of file");
                return;
            }
            // Must run after the last unit of the mark is read and before the next character, so
            // that exactly the text behind the mark is decoded. Resetting the column then puts the
            // first character in column 1, though its position is 3.
            SwitchToUtf8();
            column_ = 0;
            NextCharacter();
        }
        initialised_ = true;
    }

    void Scanner::SwitchToUtf8() { buffer_.ReplaceRest(DecodeUtf8Units(buffer_.Rest())); }

    void Scanner::NextCharacter()
    {
        // Line ends inside a skipped comment are handed out again as blanks. They read nothing
        // from the buffer and leave line_ alone, as it counted them when the comment was read.
        if (pendingLineEnds_ > 0)
        {
            current_ = '\n';
            --pendingLineEnds_;
            return;
        }
        position_ = buffer_.Position();
        const bool wasEnd = atEnd_;
        current_ = buffer_.Read();
        atEnd_ = current_ == CharacterBuffer::kEnd;
        // The end of text takes a column of its own, once.
        if (!wasEnd)
            ++column_;
        if (atEnd_)
            return;
        // A lone CR becomes a line feed. In a CR LF pair the CR passes unchanged and the LF
        // counts, so either form adds one line.
        if (current_ == '\r' && buffer_.Peek() != '\n')
            current_ = '\n';
        if (current_ == '\n')
        {
            // The line feed itself already belongs to the new line at column 0, so the character
            // after it gets column 1.
            ++line_;
            column_ = 0;
        }
    }

    // current_ was read before the state was saved, so it is put back separately from the buffer
    // position. The line goes back too, since looking past a "/" may have crossed a line end.
    void Scanner::Restore(const State& state)
    {
        buffer_.SetPosition(state.bufferPosition);
        current_ = state.current;
        position_ = state.position;
        line_ = state.line;
        column_ = state.column;
        pendingLineEnds_ = state.pendingLineEnds;
        atEnd_ = state.atEnd;
    }

    bool Scanner::LineComment()
    {
        if (current_ != '/')
            return false;
        const State start = Save();
        NextCharacter();
        if (current_ != '/')
        {
            Restore(start);
            return false;
        }
        for (;;)
        {
            NextCharacter();
            // A comment on the last line may lack a line end. current_ is then at the end, so
            // BlockComment declines as well and ScanToken produces the end token.
            if (current_ == CharacterBuffer::kEnd)
                return false;
            if (current_ == '\n')
            {
                pendingLineEnds_ = static_cast<std::uint32_t>(line_ - start.line);
                NextCharacter();
                return true;
            }
        }
    }

    bool Scanner::BlockComment()
    {
        if (current_ != '/')
            return false;
        const State start = Save();
        NextCharacter();
        if (current_ != '*')
        {
            Restore(start);
            return false;
        }
        std::uint32_t depth = 1;
        NextCharacter();
        for (;;)
        {
            if (current_ == CharacterBuffer::kEnd)
                return false;
            if (current_ == '/')
            {
                NextCharacter();
                if (current_ == '*')
                {
                    ++depth;
                    NextCharacter();
                }
                continue;
            }
            if (current_ == '*')
            {
                NextCharacter();
                if (current_ == '/')
                {
                    if (--depth == 0)
                    {
                        pendingLineEnds_ = static_cast<std::uint32_t>(line_ - start.line);
                        NextCharacter();
                        return true;
                    }
                    NextCharacter();
                }
                continue;
            }
            NextCharacter();
        }
    }

    // Beyond kMaxTokenLength characters are still consumed but no longer stored, and the log gets
    // one line per token. current_ must not be kEnd, which would be stored as if it were text.
    void Scanner::AddToToken()
    {
        if (tokenText_.size() >= kMaxTokenLength)
        {
            if (!tokenTooLong_)
                LOG_INFO(L"--- Too long token value");
            tokenTooLong_ = true;
        }
        else
            tokenText_.push_back(static_cast<char16_t>(current_));
        NextCharacter();
    }

    void Scanner::ScanToken(Token& token)
    {
        for (;;)
        {
            while (current_ == ' ' || current_ == '\t' || current_ == '\n' || current_ == '\r')
                NextCharacter();
            // Each function restores the "/" when its second character does not fit, so
            // BlockComment starts from the same place as LineComment. If neither fits, the "/" is
            // scanned as the division sign.
            if (current_ == '/' && (LineComment() || BlockComment()))
                continue;
            break;
        }
        token.position = position_;
        token.column = column_;
        token.line = line_;
        tokenText_.clear();
        tokenTooLong_ = false;
        const std::uint32_t first = current_;
        if (first == CharacterBuffer::kEnd)
        {
            // End of text consumes nothing: reading on stays at the end.
            token.kind = kTokenEnd;
            return;
        }
        // Taken before the class is chosen, so in the branches below current_ is the second
        // character of the token.
        AddToToken();
        if (IsLetter(first))
        {
            while (IsDigit(current_) || IsLetter(current_) || current_ == '_')
                AddToToken();
            token.kind = kTokenIdent;
            // Looked up only after the whole run is read: "x" is a keyword, while "x1" stays an
            // identifier.
            const std::int32_t keyword = LiteralKind(ToWide(tokenText_));
            if (keyword >= 0 && IsKeyword(keyword))
                token.kind = keyword;
        }
        else if (IsDigit(first))
        {
            while (IsDigit(current_))
                AddToToken();
            token.kind = kTokenInteger;
            // Digits after the point are optional, so "12." is a float. ".5" is not: it gives the
            // "." token and then an integer.
            if (current_ == '.')
            {
                AddToToken();
                while (IsDigit(current_))
                    AddToToken();
                token.kind = kTokenFloat;
            }
        }
        else if (first == '"')
        {
            // A quote after a backslash keeps the string open, unless the text ends right there,
            // in which case that quote closes it. The token text keeps its quotes and backslashes,
            // and a string may run over several lines.
            enum { kInside, kBackslash, kBackslashQuote } state = kInside;
            for (;;)
            {
                const std::uint32_t c = current_;
                if (c == CharacterBuffer::kEnd)
                {
                    token.kind = state == kBackslashQuote ? kTokenString : kTokenUnrecognised;
                    break;
                }
                AddToToken();
                if (c == '"')
                {
                    if (state == kBackslash)
                    {
                        state = kBackslashQuote;
                        continue;
                    }
                    token.kind = kTokenString;
                    break;
                }
                state = c == '\\' ? kBackslash : kInside;
            }
        }
        else if (first == '\'')
        {
            token.kind = kTokenUnrecognised;
            // Exactly one UTF-16 unit must stand between the quotes. For 'ab' the unrecognised
            // token holds the quote and the a, and scanning goes on at b.
            if (current_ != '\'' && current_ != CharacterBuffer::kEnd)
            {
                AddToToken();
                if (current_ == '\'')
                {
                    AddToToken();
                    token.kind = kTokenChar;
                }
            }
        }
        else if (first == '<')
        {
            static constexpr std::u16string_view rest = u"DEFINITIONS>";
            token.kind = kTokenDefinitions;
            for (const char16_t expected : rest)
            {
                // Matched characters stay consumed and the mismatch starts the next token: "<DEX"
                // gives an unrecognised "<DE" and then "X".
                if (current_ != expected)
                {
                    token.kind = kTokenUnrecognised;
                    break;
                }
                AddToToken();
            }
        }
        else
        {
            // Each sign listed here needs an entry in kLiteralTokens, or its kind would be -1, and
            // a case in IsPunctuation.
            static constexpr std::u16string_view single = u"=(),;+-*/:%$.";
            token.kind = first < 0x10000 && single.find(static_cast<char16_t>(first)) != std::u16string_view::npos
                             ? LiteralKind(std::wstring(1, static_cast<wchar_t>(first)))
                             : kTokenUnrecognised;
        }
        // Checked last because it overrides the kind set by whichever branch ran. The whole token
        // has been consumed, so scanning resumes behind it.
        if (tokenTooLong_)
        {
            // Too long to keep: the parser refuses the token in its own words.
            token.kind = kTokenUnrecognised;
            tokenText_.clear();
        }
    }

    const Token& Scanner::Scan()
    {
        // The end token is stored once and returned again on further calls, so reading past the
        // end does not grow the list.
        if (!tokens_.empty() && tokens_.back().kind == kTokenEnd)
            return tokens_.back();
        Token token;
        ScanToken(token);
        token.text = ToWide(tokenText_);
        tokens_.push_back(std::move(token));
        // The caller gets a reference into tokens_, and the parser holds its current tokens by
        // pointer, so tokens_ must be a container whose push_back leaves earlier elements where
        // they are.
        return tokens_.back();
    }
}

#pragma once
// The lexical layer of the layout language: one scanner per .ui file turns its text into tokens for
// the parser. It never reports errors: characters that form no token become an unrecognised token
// and the parser names them in its own words.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace UI::Loader
{
    // Token kinds. The numbers are part of the language: the parser's syntax-error numbers 0 to 129
    // are these kinds. 7 to 128 are the literal tokens, in the order of kLiteralTokens.
    enum TokenKind : std::int32_t
    {
        kTokenEnd = 0,
        kTokenIdent = 1,
        kTokenInteger = 2,
        kTokenFloat = 3,
        kTokenString = 4,
        kTokenChar = 5,
        kTokenDefinitions = 6,
        kTokenFirstLiteral = 7,
        kTokenLastLiteral = 128,
        kTokenUnrecognised = 129,
    };

    // The written form of kinds 7 to 128, index 0 being kind 7.
    extern const std::wstring_view kLiteralTokens[kTokenLastLiteral - kTokenFirstLiteral + 1];
    // The kind of a literal token's written form, or -1.
    std::int32_t LiteralKind(std::wstring_view text);
    // Whether a literal kind is one of the 109 keywords (not punctuation).
    bool IsKeyword(std::int32_t kind);

    struct Token
    {
        std::int32_t kind = kTokenEnd;
        // Index of the first character in UTF-16 code units from the start of the text.
        std::int32_t position = 0;
        std::int32_t column = 0;
        std::int32_t line = 0;
        // The characters as written: strings and characters keep their quotes.
        std::wstring text;
    };

    // The text as UTF-16 code units, with a position that can move back (a "/" that opens no comment).
    class CharacterBuffer
    {
    public:
        static constexpr std::uint32_t kEnd = 65536;

        explicit CharacterBuffer(std::u16string units) : units_(std::move(units)) {}
        std::int32_t Position() const { return static_cast<std::int32_t>(position_); }
        // The next code unit, or kEnd past the end (and the position stays at the end).
        std::uint32_t Read();
        std::uint32_t Peek() const { return position_ < units_.size() ? units_[position_] : kEnd; }
        // Refuses a position outside the text and stays where it was.
        bool SetPosition(std::int32_t position);
        // Replaces the units from the current position on (the text after a UTF-8 mark).
        void ReplaceRest(std::u16string units);
        std::u16string_view Rest() const { return std::u16string_view(units_).substr(position_); }

    private:
        std::u16string units_;
        std::size_t position_ = 0;
    };

    class Scanner
    {
    public:
        static constexpr std::size_t kMaxTokenLength = 32767;

        // Opens the path through the text stream (the content pack, then disk); the stream's failure to
        // open it propagates unchanged. The path is kept exactly as passed for error messages.
        explicit Scanner(const std::wstring& path);
        // Scans the given UTF-16 code units (tests, the fuzz target, layouts built in memory).
        Scanner(const std::wstring& fileName, std::u16string units);
        Scanner(const Scanner&) = delete;
        Scanner& operator=(const Scanner&) = delete;

        bool IsInitialised() const { return initialised_; }
        const std::wstring& GetFileName() const { return fileName_; }
        // UTF-16 units of the text as read.
        std::size_t TextSize() const { return textSize_; }
        // The next token; after the last one, end-of-text tokens again and again. The reference stays
        // valid until the scanner is destroyed.
        const Token& Scan();

    private:
        void Init();
        void NextCharacter();
        bool LineComment();
        bool BlockComment();
        void AddToToken();
        void ScanToken(Token& token);
        void SwitchToUtf8();

        struct State
        {
            std::int32_t bufferPosition;
            std::uint32_t current;
            std::int32_t position, line, column;
            std::uint32_t pendingLineEnds;
            bool atEnd;
        };
        State Save() const { return {buffer_.Position(), current_, position_, line_, column_, pendingLineEnds_, atEnd_}; }
        void Restore(const State& state);

        std::wstring fileName_;
        std::size_t textSize_ = 0;
        bool initialised_ = false;
        CharacterBuffer buffer_;
        std::uint32_t current_ = CharacterBuffer::kEnd;
        std::int32_t position_ = -1;
        std::int32_t line_ = 1;
        std::int32_t column_ = 0;
        std::uint32_t pendingLineEnds_ = 0;
        bool atEnd_ = false;
        std::u16string tokenText_;
        bool tokenTooLong_ = false;
        // A deque keeps every handed-out token where it is.
        std::deque<Token> tokens_;
    };
}

#pragma once
// The token readers that every generation file shares: each read either gives its value or throws
// Resource::Exception named by the file with the field's message. Numbers go through the shared
// number readers, so that they parse as the servers parse them.

#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>

#include "utility/stream_readers.h"
#include "utility/text_cursor.h"
#include "resource/exception.h"

namespace Terrain::Generation
{
    class TextReader
    {
    public:
        TextReader(std::wistream& stream, const std::wstring& path) : stream(stream), path(path) {}

        [[noreturn]] void Fail(std::wstring_view message) const { throw ::Resource::Exception(path) << message; }
        [[noreturn]] void Fail(const wchar_t* message) const { throw ::Resource::Exception(path) << message; }
        // Messages are C strings, measured only when a read fails.

        std::uint32_t Unsigned(const wchar_t* message)
        {
            std::uint32_t value = 0;
            if (!Utility::ReadUnsigned(stream, value))
                Fail(message);
            return value;
        }
        std::int32_t Signed(const wchar_t* message)
        {
            std::int32_t value = 0;
            if (!Utility::ReadSigned(stream, value))
                Fail(message);
            return value;
        }
        float Float(const wchar_t* message)
        {
            float value = 0.0f;
            if (!Utility::ReadFloat(stream, value))
                Fail(message);
            return value;
        }
        bool Flag(const wchar_t* message)
        {
            bool value = false;
            if (!Utility::ReadFlag(stream, value))
                Fail(message);
            return value;
        }
        // Skip blanks, a double quote, the text up to the next one; fails unless the stream is
        // still good afterwards.
        std::wstring Quoted(const wchar_t* message)
        {
            std::wstring value;
            if (!Utility::ReadQuotedString(stream, value))
                Fail(message);
            return value;
        }
        std::wstring Token(const wchar_t* message)
        {
            std::wstring value;
            if (!Utility::ReadToken(stream, value))
                Fail(message);
            return value;
        }

        std::wistream& stream;
        const std::wstring& path;
    };

    // The same reads over the whole decoded text of a file, for files read often enough that a
    // stream's per-read costs matter: each read gives what TextReader's gives on a stream over the
    // same text, and fails with the same messages. Words and quoted strings are views into the
    // text, valid while the reader lives.
    class BufferedTextReader
    {
    public:
        BufferedTextReader(std::wstring fileText, const std::wstring& path) : buffer_(std::move(fileText)), text(buffer_), cursor(text), path(path) {}
        // Decodes the file's UTF-16LE bytes into a buffer that the next reader on this thread
        // reuses: files read by the hundred then cost no allocation each for their text.
        BufferedTextReader(std::span<const std::uint8_t> utf16le, const std::wstring& path);
        ~BufferedTextReader();
        BufferedTextReader(const BufferedTextReader&) = delete;
        BufferedTextReader& operator=(const BufferedTextReader&) = delete;

        [[noreturn, gnu::cold, gnu::noinline]] void Fail(std::wstring_view message) const { throw ::Resource::Exception(path) << message; }
        [[noreturn, gnu::cold, gnu::noinline]] void Fail(const wchar_t* message) const { throw ::Resource::Exception(path) << message; }

        [[gnu::always_inline]] std::uint32_t Unsigned(const wchar_t* message)
        {
            std::uint32_t value = 0;
            if (!cursor.ReadUnsigned(value))
                Fail(message);
            return value;
        }
        [[gnu::always_inline]] std::int32_t Signed(const wchar_t* message)
        {
            std::int32_t value = 0;
            if (!cursor.ReadSigned(value))
                Fail(message);
            return value;
        }
        [[gnu::always_inline]] float Float(const wchar_t* message)
        {
            float value = 0.0f;
            if (!cursor.ReadFloat(value))
                Fail(message);
            return value;
        }
        [[gnu::always_inline]] bool Flag(const wchar_t* message)
        {
            bool value = false;
            if (!cursor.ReadFlag(value))
                Fail(message);
            return value;
        }
        [[gnu::always_inline]] std::wstring_view Quoted(const wchar_t* message)
        {
            std::wstring_view value;
            if (!cursor.ReadQuotedString(value))
                Fail(message);
            return value;
        }
        [[gnu::always_inline]] std::wstring_view Token(const wchar_t* message)
        {
            std::wstring_view value;
            if (!cursor.ReadToken(value))
                Fail(message);
            return value;
        }

    private:
        std::wstring buffer_;
        bool pooled_ = false;

    public:
        const std::wstring_view text;
        Utility::TextCursor cursor;
        const std::wstring& path;
    };
}

#pragma once
// Readers of tokens, quoted strings and lines from wide text streams (file streams over the content
// pack or the disk). They report failure through their result and the stream's state.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Utility
{
    // Skips white space, requires '"', reads up to the next '"' (consumed). True when the stream is
    // still good afterwards; false without reading further when the next character is not '"'.
    bool ReadQuotedString(std::wistream& stream, std::wstring& out);
    // The same into narrow (UTF-8) text; out is empty when no opening quote was found.
    bool ReadQuotedNarrowString(std::wistream& stream, std::string& out);

    // Reads a white-space-delimited token. A token that begins with '"' gives the text up to the
    // closing '"', reading on across blanks when the token itself does not end with one. A token
    // without a leading quote gives the empty text; a missing closing quote writes a warning line to
    // standard output and gives the empty text.
    std::wstring ReadQuotedToken(std::wistream& stream);

    // Reads one white-space-delimited token and compares it with expected (a failed read reads the
    // empty token).
    bool ReadAndCompareToken(std::wistream& stream, std::wstring_view expected);
    // The same, but false whenever the read failed.
    bool ReadExpectedToken(std::wistream& stream, std::wstring_view expected);

    // Longest line ReadLine accepts.
    inline constexpr std::size_t MaxLineLength = 255;
    // Reads one line (the line feed is consumed, a final carriage return dropped). False when the
    // stream failed, which includes a line longer than MaxLineLength characters.
    bool ReadLine(std::wistream& stream, std::wstring& out);

    // Without skipping white space, reads up to a "'" (consumed, not stored). The end of the stream
    // before the quote sets the stream's end and failure states.
    void ReadSingleQuotedNarrow(std::istream& stream, std::string& out);

    // Numbers read as the servers read them, whatever the C++ library does: leading white space
    // skipped, an optional sign, decimal digits up to the first character that cannot continue the
    // number (left unread); reaching the end of the stream sets its end state. Nothing readable or a
    // value that does not fit sets the failure state. Each returns true when the stream is neither
    // failed nor bad afterwards, and leaves the output untouched otherwise.
    //
    // Unsigned: a minus sign negates the value modulo 2^32 ("-1" reads as 4294967295); the digits
    // themselves must fit in 32 bits.
    bool ReadUnsigned(std::wistream& stream, std::uint32_t& out);
    bool ReadSigned(std::wistream& stream, std::int32_t& out);
    // Digits with an optional fraction and exponent, rounded to the nearest float; a value out of
    // float range fails.
    bool ReadFloat(std::wistream& stream, float& out);
    // A boolean written as a number: 0 or 1; any other number fails.
    bool ReadFlag(std::wistream& stream, bool& out);
    // Consumes characters while the next one has a code from 1 to 32; stops at the end of the
    // stream and at a character of code 0.
    void SkipWhitespace(std::wistream& stream);

    // A white-space-delimited word, as extraction into a string reads it (the same failure and end
    // states), without the library's per-character locale calls for ASCII text.
    bool ReadToken(std::wistream& stream, std::wstring& out);
}

#pragma once
// The one place where text changes encoding. Inside the program text is std::wstring (UTF-32 on
// this platform); narrow text is UTF-8; every file, wire string and hashed name is UTF-16LE.
// Code that counts or orders UTF-16 units (wire lengths, hashes, caret positions) goes through the
// UTF-16 helpers here rather than over the bytes of a wchar_t string.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Utility
{
    // Narrow (UTF-8) to wide. Throws std::runtime_error "Unable to convert string to wstring "
    // followed by the narrow text when the input is not valid UTF-8.
    void ConvertToWide(std::string_view narrow, std::wstring& out);
    std::wstring ToWideString(std::string_view narrow);
    // Narrow (UTF-8) to wide for text from outside that must never fail (bodies fetched over
    // HTTP): each maximal ill-formed subsequence becomes one U+FFFD, as Unicode recommends.
    std::wstring ToWideStringReplacingInvalid(std::string_view narrow);

    // Wide to narrow (UTF-8). Characters without a narrow form (lone surrogates, values past
    // U+10FFFF) are dropped; never fails.
    void ConvertToNarrow(std::wstring_view wide, std::string& out);
    std::string ToNarrowString(std::wstring_view wide);

    // Wide to UTF-16 units; characters above U+FFFF become surrogate pairs, values past U+10FFFF
    // become U+FFFD. A lone surrogate is kept as its own unit so that text round-trips unchanged.
    std::u16string ToUtf16(std::wstring_view wide);
    // UTF-16 units to wide; surrogate pairs are combined, a lone surrogate is kept as it is.
    std::wstring FromUtf16(std::u16string_view units);
    // The same text written over `out`, whose storage is reused: for callers that convert text
    // every frame.
    void AssignFromUtf16(std::u16string_view units, std::wstring& out);

    // Number of UTF-16 units the text takes.
    std::size_t Utf16Length(std::wstring_view wide);
    // Orders two texts by their UTF-16 code units (not by code points): <0, 0 or >0.
    int CompareUtf16(std::wstring_view a, std::wstring_view b);

    // UTF-16LE bytes, as stored in files and hashed for names. An odd trailing byte is ignored.
    std::wstring FromUtf16LE(const std::uint8_t* bytes, std::size_t byteCount);
    // The same text written over `out`, whose storage is reused: for callers that decode many
    // files one after another into one buffer.
    void AssignFromUtf16LE(const std::uint8_t* bytes, std::size_t byteCount, std::wstring& out);
    void AppendUtf16LE(std::wstring_view wide, std::vector<std::uint8_t>& out);
    std::vector<std::uint8_t> ToUtf16LE(std::wstring_view wide);
}

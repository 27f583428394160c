#pragma once
// Path rules of the patcher. The server names files and folders; none of its names may reach
// outside the working folder or beyond what the pack and the wire can hold.

#include <cstddef>
#include <string>
#include <string_view>

namespace Patching
{
    // Deepest path the patcher accepts from the server, in components.
    inline constexpr std::size_t MaximumPathDepth = 64;

    // One name of a listing: not empty, not "." or "..", without '/', '\' or NUL, and judged in
    // the form the disk gets: a name whose narrow form differs (a lone surrogate, which the
    // conversion drops, would turn ".\xD800." into "..") is not clean.
    bool IsCleanName(std::wstring_view name);
    // Every character has a narrow form (no lone surrogate, nothing past U+10FFFF), so that the
    // text converts to the disk's form and back unchanged.
    bool HasExactNarrowForm(std::wstring_view text);
    // A '/'-separated path of clean names (the empty path is the root), at most MaximumPathDepth
    // components and short enough for a wire string.
    bool IsCleanPath(std::wstring_view path);
    // folder + "/" + name, or the name alone in the root.
    std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);
    // Files that live beside the program instead of in the pack: the program itself and every
    // path ending in "dll" or "exe" (case-sensitive).
    bool IsDiskFile(std::wstring_view programFileName, std::wstring_view path);
    // ASCII letters lowered: the pack ignores ASCII case in names.
    std::wstring AsciiLower(std::wstring_view text);
}

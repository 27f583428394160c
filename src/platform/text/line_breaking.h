#pragma once
// Where text breaks into lines at a wrap width. Plain text and laid-out text both break here, so
// that a label and a rich-text label of the same words wrap alike: a line that grows wider than
// the width breaks after the last white space before the character that overflowed; with none,
// before that character; a lone over-wide character keeps its line. Line breaking rules of a
// library (ICU's, HarfBuzz's) are deliberately not used.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Platform
{
    // One character (or one shaped cluster) as line breaking sees it.
    struct BreakUnit
    {
        std::int32_t advance = 0;
        bool white = false;     // white space: never pushes a line over, and a line may end after it
        bool lineFeed = false;  // starts a new line and belongs to it
    };

    // A line: units [first, first + count), width the sum of their advances (white space included).
    struct BrokenLine
    {
        std::size_t first = 0;
        std::size_t count = 0;
        std::int32_t width = 0;
        friend bool operator==(const BrokenLine&, const BrokenLine&) = default;
    };

    // White space as line breaking counts it (Unicode White_Space: spaces, tabs, line ends).
    bool IsBreakingWhiteSpace(char32_t c);

    // Breaks the units into lines. Wrap width 0 breaks only at line feeds. There is always at least
    // one line; lines are contiguous. A line feed is never left alone on a line by wrapping: a too
    // wide first word after it is broken between characters instead, as on any other line.
    void BreakIntoLines(std::span<const BreakUnit> units, std::uint32_t wrapWidth, std::vector<BrokenLine>& lines);
}

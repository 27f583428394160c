#pragma once
// The stretches text is shaped in: directional runs of the bidirectional algorithm, cut where the
// script changes, and the left-to-right order of runs by their embedding levels.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Platform
{
    struct TextItem
    {
        std::size_t start = 0;   // UTF-16 units
        std::size_t length = 0;
        std::uint8_t level = 0;  // embedding level: odd is right to left
        // The ISO 15924 tag of the item's script ('L' 'a' 't' 'n' as one big-endian word); 0 when
        // it has no script of its own (only spaces, digits and punctuation).
        std::uint32_t script = 0;
        friend bool operator==(const TextItem&, const TextItem&) = default;
    };

    // The items of a UTF-16 text in logical order, over a base level of 0 (left to right) or 1.
    // A character of no script of its own (white space, punctuation, digits, combining marks)
    // joins the item before it, or the first one after it at the start of a run. A text with
    // unpaired surrogates is itemised all the same (they count as unknown characters). False only
    // when the bidirectional analysis fails.
    bool ItemiseText(std::u16string_view text, bool rightToLeftBase, std::vector<TextItem>& items);

    // Whether a text may need the bidirectional analysis: false for text that holds nothing of a
    // right-to-left script and no directional formatting character.
    bool MayHoldRightToLeft(std::u16string_view text);
    bool MayHoldRightToLeft(std::wstring_view text);

    // The logical indexes of runs of the given levels in left-to-right order (rule L2).
    void VisualOrder(std::span<const std::uint8_t> levels, std::vector<std::int32_t>& visual);
}

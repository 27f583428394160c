/*
 * Turns a source text into styled runs, cuts them into shaped items, and answers caret, hit-test,
 * word and line questions from those items. SetText only marks the layout dirty; Refresh then
 * parses the source, itemises the plain text, shapes each item with its run's font and places the
 * items left to right. CPtoX refreshes by itself, while GetCaretX, HitTest, BreakLines and Measure
 * are const and read whatever the last Refresh left. Indexes are UTF-16 units of the plain text,
 * and widths are in the fonts' units until MeasureTextLayout divides them by the scale.
 */
#include "ui/text_layout.h"

#include "platform/text/line_breaking.h"
#include "platform/text/text_items.h"
#include "ui/font_resource.h"
#include "utility/string_conversion.h"

#include <unicode/ubrk.h>

#include <algorithm>

namespace UI
{
    namespace
    {
        // ICU's UChar is a 16-bit unit whose exact type depends on how ICU was configured, so the
        // pointer is cast; no text is copied or converted.
        const UChar* AsUChar(const char16_t* units) { return reinterpret_cast<const UChar*>(units); }

        // Tests one UTF-16 unit at a time, which is enough because Unicode has no white space
        // outside the 16-bit range.
        bool IsWhite(char16_t unit) { return Platform::IsBreakingWhiteSpace(char32_t(unit)); }

        // Grapheme boundaries, word starts and white space of the whole text: boundaries of style
        // runs, scripts and directions are none of these.
        void BreakText(const std::u16string& units, std::vector<TextBreakAttributes>& breaks)
        {
            const std::int32_t count = std::int32_t(units.size());
            breaks.assign(units.size(), {});
            for (std::int32_t i = 0; i < count; ++i)
                breaks[std::size_t(i)].whiteSpace = IsWhite(units[std::size_t(i)]);
            const UChar* text = AsUChar(units.data());
            UErrorCode status = U_ZERO_ERROR;
            if (UBreakIterator* graphemes = ubrk_open(UBRK_CHARACTER, nullptr, text, count, &status); U_SUCCESS(status))
            {
                // The iterator also reports the end of the text as a boundary. It has no entry in
                // breaks, so p < count leaves it out, and IsCaretStop answers for it instead.
                for (std::int32_t p = ubrk_first(graphemes); p != UBRK_DONE && p < count; p = ubrk_next(graphemes))
                    breaks[std::size_t(p)].charStop = true;
                ubrk_close(graphemes);
            }
            else
                for (TextBreakAttributes& at : breaks)
                    at.charStop = true;
            status = U_ZERO_ERROR;
            if (UBreakIterator* words = ubrk_open(UBRK_WORD, nullptr, text, count, &status); U_SUCCESS(status))
            {
                // ICU reports the end of a word as a boundary as well as its start. In "ab cd" the
                // boundaries are 0, 2, 3 and 5: 2 is white space and 5 is the end, so only 0 and 3
                // are marked. If the iterator cannot be opened, nothing is marked and IsWordStart
                // falls back on white space alone.
                for (std::int32_t p = ubrk_first(words); p != UBRK_DONE && p < count; p = ubrk_next(words))
                    if (!breaks[std::size_t(p)].whiteSpace)
                        breaks[std::size_t(p)].wordStop = true;
                ubrk_close(words);
            }
        }

        // The caret x before each character of an item (and after its last), in logical order:
        // clusters keep their glyphs' whole width and share it evenly between their characters.
        // One pass over the glyphs and characters, so that long texts stay linear.
        // Fills offsets (count + 1 entries) using widths as scratch; both keep their capacity, so a
        // caller that holds them on allocates nothing once they have grown.
        void FillCaretOffsets(const ShapedItem& item, std::vector<std::int32_t>& widths, std::vector<std::int32_t>& offsets)
        {
            const std::size_t count = std::size_t(std::max(item.count, 0));
            widths.assign(count, 0);
            // A cluster may have several glyphs, such as a base and its marks, so their advances
            // are summed on the character the cluster begins at. Glyphs whose cluster lies outside
            // the item are left out.
            for (std::size_t g = 0; g < item.glyphs.size() && g < item.glyphClusters.size() && g < item.glyphAdvances.size(); ++g)
                if (const std::int32_t c = item.glyphClusters[g]; c >= 0 && std::size_t(c) < count)
                    widths[std::size_t(c)] += item.glyphAdvances[g];
            offsets.assign(count + 1, 0);
            std::int32_t x = 0;
            for (std::size_t c = 0; c < count;)
            {
                std::size_t end = c + 1;
                // Characters of one cluster carry the same glyph index in item.clusters, so a
                // stretch of equal values is one cluster.
                while (end < count && item.clusters[end] == item.clusters[c])
                    ++end;
                const std::int32_t clusterWidth = widths[c];
                // Multiplying before dividing spreads the remainder instead of losing it: a
                // cluster 10 wide with three characters gives offsets 0, 3 and 6, and the next
                // cluster starts at exactly 10.
                for (std::size_t k = c; k < end; ++k)
                    offsets[k] = x + clusterWidth * std::int32_t(k - c) / std::int32_t(end - c);
                x += clusterWidth;
                c = end;
            }
            offsets[count] = x;
            // In a right-to-left item the first character is at the right edge, so the offsets are
            // mirrored: 0, 3, 6, 10 in an item 10 wide become 10, 7, 4, 0.
            if (item.rightToLeft)
                for (std::int32_t& offset : offsets)
                    offset = item.width - offset;
        }

        std::vector<std::int32_t> CaretOffsets(const ShapedItem& item)
        {
            std::vector<std::int32_t> widths, offsets;
            FillCaretOffsets(item, widths, offsets);
            return offsets;
        }

        // The caret x within the item, from its left edge. The index counts from the item's first
        // character and is clamped to 0..count; trailing asks for the far side of the character,
        // so index 2 trailing reads the offset of 3. At count there is no further character to
        // step over.
        std::int32_t CaretInItem(const ShapedItem& item, std::int32_t index, bool trailing)
        {
            index = std::clamp(index, 0, item.count);
            if (trailing && index < item.count)
                ++index;
            // Every text box asks for its caret and scroll position each frame: the tables are
            // reused rather than allocated per call.
            thread_local std::vector<std::int32_t> widths, offsets;
            FillCaretOffsets(item, widths, offsets);
            return offsets[std::size_t(index)];
        }
    }

    TextLayout::TextLayout(std::shared_ptr<TextFormat> format) : m_format(std::move(format)) {}

    // Setting the same text again keeps the finished layout, so callers may do so every frame at
    // the cost of a comparison. A text over the limit is refused and the former one stays in
    // place. The length is counted in UTF-16 units, since a wstring's own size may count
    // otherwise.
    bool TextLayout::SetText(const std::wstring& text)
    {
        if (text == m_source)
            return true;
        if (Utility::Utf16Length(text) > kMaximumLength)
            return false;
        m_source = text;
        m_dirty = true;
        // The wait was for the fonts of the former text's runs; the new text has to be parsed
        // before its fonts are known.
        m_waitingForFont = false;
        return true;
    }

    // Rebuilds the layout from the source and returns whether it is ready. On failure m_dirty
    // stays set, so the next CPtoX tries again.
    bool TextLayout::Refresh()
    {
        if (m_source.empty())
        {
            m_plain.clear();
            m_units.clear();
            m_dirty = false;
            return true;
        }
        if (!m_format)
        {
            m_plain.clear();
            m_units.clear();
            m_dirty = false;
            return false;
        }
        // While a font is still loading, the runs of the last parse are merely polled. Without
        // this, each call would parse and itemise the whole text again only to stop at the same
        // font.
        if (m_waitingForFont)
        {
            if (!RunFontsLoaded())
                return false;
            m_waitingForFont = false;
        }
        std::vector<TextRun> runs;
        m_format->Parse(runs, m_plain, m_source);
        m_units = Utility::ToUtf16(m_plain);
        m_runs = std::move(runs);
        // Itemise appends to m_items, so the items of the former layout must go first.
        m_items.clear();
        if (Itemise() && Shape())
        {
            m_dirty = false;
            return true;
        }
        return false;
    }

    // Makes the same three tests as Shape, over the runs of the last parse, so that once it
    // succeeds a new attempt at shaping is worth its cost.
    bool TextLayout::RunFontsLoaded() const
    {
        return std::all_of(m_runs.begin(), m_runs.end(), [](const TextRun& run) {
            const Resource::FontResource* resource = run.font.GetFont();
            return resource != nullptr && resource->IsLoaded() && resource->GetFont() != nullptr;
        });
    }

    bool TextLayout::Itemise()
    {
        // Items of one direction (over a left-to-right base level) and one script; each is then
        // cut at run boundaries.
        std::vector<Platform::TextItem> items;
        if (!Platform::ItemiseText(m_units, false, items))
            return false;
        // Done once over the whole text, so that graphemes and words crossing an item boundary are
        // still seen whole; each item then gets a copy of its own stretch.
        BreakText(m_units, m_breaks);
        m_items.reserve(items.size());
        for (std::size_t r = 0; r < m_runs.size(); ++r)
            for (const Platform::TextItem& source : items)
            {
                const std::int32_t sourceStart = std::int32_t(source.start), sourceEnd = std::int32_t(source.start + source.length);
                // The item is the overlap of the run and the source item: a source item over 0..10
                // and a run over 4..12 give first 4 and count 6, with itemStart 0 and itemLength
                // 10. An empty overlap is skipped, so an item has at least one character, which
                // Shape relies on when it computes count - 1.
                const std::int32_t first = std::max(sourceStart, m_runs[r].start);
                const std::int32_t end = std::min(sourceEnd, m_runs[r].start + m_runs[r].length);
                if (first >= end)
                    continue;
                ShapedItem& item = m_items.emplace_back();
                item.level = source.level;
                // Odd embedding levels are right-to-left in the Unicode bidirectional algorithm,
                // even ones left-to-right.
                item.rightToLeft = (source.level & 1) != 0;
                item.script = source.script;
                item.runIndex = std::int32_t(r);
                item.first = first;
                item.count = end - first;
                item.itemStart = sourceStart;
                item.itemLength = sourceEnd - sourceStart;
                // Zeroed until shaped, so that a failed refresh leaves items that measure as empty.
                item.clusters.assign(std::size_t(item.count), 0);
                item.characterAdvances.assign(std::size_t(item.count), 0);
                const auto breaks = m_breaks.begin() + first;
                item.breaks.assign(breaks, breaks + item.count);
            }
        return true;
    }

    // Gives each item its x from the widths, so it must run after shaping. The visual order lists
    // item indexes from left to right: levels 0, 1, 1, 0 come out as 0, 2, 1, 3, as neighbouring
    // right-to-left items swap places.
    void TextLayout::PlaceItems()
    {
        // Left to right by the items' levels, the whole text taken as one line.
        std::vector<std::uint8_t> levels;
        levels.reserve(m_items.size());
        for (const ShapedItem& item : m_items)
            levels.push_back(item.level);
        std::vector<std::int32_t> visual;
        Platform::VisualOrder(levels, visual);
        std::int32_t x = 0;
        for (const std::int32_t logical : visual)
        {
            m_items[std::size_t(logical)].x = x;
            x += m_items[std::size_t(logical)].width;
        }
    }

    // Fills each item's glyphs, widths and per-character tables, then places the items. It stops
    // at the first item whose font is not ready and sets m_waitingForFont; items from there on
    // keep the zeroed tables Itemise gave them, and PlaceItems is not reached.
    bool TextLayout::Shape()
    {
        if (m_units.empty())
            return false;
        std::vector<Platform::TextFont::ShapedGlyph> shaped;
        for (ShapedItem& item : m_items)
        {
            Resource::FontResource* resource = m_runs[std::size_t(item.runIndex)].font.GetFont();
            if (resource == nullptr || !resource->IsLoaded() || resource->GetFont() == nullptr)
            {
                m_waitingForFont = true;
                return false;
            }
            resource->GetFont()->ShapeUtf16(m_units, std::size_t(item.first), std::size_t(item.count), item.rightToLeft, item.script, shaped);
            item.glyphs.clear();
            item.glyphAdvances.clear();
            item.glyphClusters.clear();
            item.glyphOffsetsX.clear();
            item.glyphOffsetsY.clear();
            item.width = 0;
            for (const auto& g : shaped)
            {
                item.glyphs.push_back(g.glyph);
                item.glyphAdvances.push_back(g.advance);
                item.glyphClusters.push_back(std::int32_t(g.cluster));
                item.glyphOffsetsX.push_back(g.offsetX);
                item.glyphOffsetsY.push_back(g.offsetY);
                item.width += g.advance;
            }
            // Per character: the cluster's first glyph in logical order, and its advance shared
            // evenly (integer division) by the characters of the cluster.
            const std::size_t count = std::size_t(item.count);
            item.clusters.assign(count, -1);
            std::vector<std::int32_t> logical(item.glyphs.size());
            // The glyphs of a right-to-left item are walked from last to first, which is the order
            // of its characters: three glyphs are visited as 2, 1, 0.
            for (std::size_t g = 0; g < logical.size(); ++g)
                logical[g] = std::int32_t(item.rightToLeft ? logical.size() - 1 - g : g);
            for (std::size_t k = 0; k < logical.size(); ++k)
            {
                const std::size_t g = std::size_t(logical[k]);
                // A cluster value beyond the item is counted to its last character, so the write
                // below stays in range.
                const std::size_t c = std::min<std::size_t>(item.glyphClusters[g], count - 1);
                if (item.clusters[c] < 0)
                    item.clusters[c] = std::int32_t(g);
            }
            // Characters left without a glyph of their own join the cluster before them. A
            // three-character ligature followed by a plain letter has glyph clusters 0 and 3, and
            // item.clusters becomes 0, 0, 0, 1. Characters ahead of the first cluster take the
            // first glyph in logical order.
            for (std::size_t c = 0; c < count; ++c)
                if (item.clusters[c] < 0)
                    item.clusters[c] = c > 0 ? item.clusters[c - 1] : (logical.empty() ? 0 : logical[0]);
            item.characterAdvances.assign(count, 0);
            for (std::size_t c = 0; c < count;)
            {
                std::size_t end = c + 1;
                while (end < count && item.clusters[end] == item.clusters[c])
                    ++end;
                const std::size_t glyph = std::size_t(item.clusters[c]);
                const std::int32_t advance = glyph < item.glyphAdvances.size() ? item.glyphAdvances[glyph] : 0;
                // The remainder of the division is dropped: an advance of 10 over three characters
                // gives 3 each. Line breaking adds up these values, while the caret uses the exact
                // offsets of FillCaretOffsets.
                for (std::size_t k = c; k < end; ++k)
                    item.characterAdvances[k] = advance / std::int32_t(end - c);
                c = end;
            }
        }
        PlaceItems();
        return true;
    }

    // The caret x of a character after bringing the layout up to date; it fails when the layout
    // cannot be built, for instance while a font is loading.
    bool TextLayout::CPtoX(std::int32_t index, bool trailing, std::int32_t& x)
    {
        if (m_dirty && !Refresh())
            return false;
        return GetCaretX(index, trailing, x);
    }

    // The caret x in the layout as it stands, without a refresh.
    bool TextLayout::GetCaretX(std::int32_t index, bool trailing, std::int32_t& x) const
    {
        x = 0;
        if (m_items.empty())
            return false;
        // An index that no item holds falls to the last item, where CaretInItem clamps it; the
        // index just past the text thus gives the caret after the last character.
        std::size_t used = m_items.size() - 1;
        for (std::size_t n = 0; n < m_items.size(); ++n)
            if (index >= m_items[n].first && index < m_items[n].first + m_items[n].count)
            {
                used = n;
                break;
            }
        // The trailing side is taken in the character's own item, not as the leading side of the
        // next index. The two can be far apart where the direction changes.
        x = CaretInItem(m_items[used], index - m_items[used].first, trailing) + m_items[used].x;
        return true;
    }

    // Whether the caret may stand before this unit, which it may not inside a grapheme. The start
    // of the text and anything at or past its end count as stops, and the walks in HitTest need
    // that to come to an end.
    bool TextLayout::IsCaretStop(std::int32_t index) const
    {
        return index <= 0 || std::size_t(index) >= m_breaks.size() || m_breaks[std::size_t(index)].charStop;
    }

    // Finds the grapheme under x: index is its first unit, and trailing is 0 on its leading half
    // or its length in units on the other, so index + trailing is where the caret goes. Over a
    // two-unit grapheme at 4, that is 4 and 0, or 4 and 2.
    bool TextLayout::HitTest(std::int32_t x, std::int32_t& index, std::int32_t& trailing) const
    {
        index = 0;
        trailing = 0;
        if (m_items.empty())
            return false;
        // The item under the x in visual order; beyond either end of the text, the item at that end.
        const ShapedItem* used = nullptr;
        const ShapedItem* leftmost = &m_items.front();
        const ShapedItem* rightmost = &m_items.front();
        for (const ShapedItem& item : m_items)
        {
            if (item.x <= x && x < item.x + item.width && used == nullptr)
                used = &item;
            if (item.x < leftmost->x)
                leftmost = &item;
            // On a tie the later item wins, so a zero-width item at the right end is chosen over
            // the one it follows.
            if (item.x + item.width >= rightmost->x + rightmost->width)
                rightmost = &item;
        }
        // side: -1 left of the text, 1 right of it, 0 over an item.
        std::int32_t side = 0;
        if (used == nullptr)
        {
            side = x < leftmost->x ? -1 : 1;
            used = side < 0 ? leftmost : rightmost;
        }
        const std::int32_t local = x - used->x;
        const std::vector<std::int32_t> offsets = CaretOffsets(*used);

        // The item's stretches from one caret stop to the next (a grapheme begun in an earlier
        // item ends the first stretch, one that goes on into the next item the last).
        std::vector<std::int32_t> bounds{0};
        for (std::int32_t c = 1; c < used->count; ++c)
            if (IsCaretStop(used->first + c))
                bounds.push_back(c);
        bounds.push_back(used->count);
        std::size_t chosen = 0;
        bool trailingHalf = false;
        if (side != 0)
        {
            // Left of a left-to-right item or right of a right-to-left one is its logical start.
            const bool atStart = (side < 0) != used->rightToLeft;
            // bounds holds at least 0 and the item's count, so size - 2 is the index of the last
            // stretch.
            chosen = atStart ? 0 : bounds.size() - 2;
            trailingHalf = !atStart;
        }
        else
        {
            std::int32_t nearest = -1;
            for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
            {
                const std::int32_t a = offsets[std::size_t(bounds[k])], b = offsets[std::size_t(bounds[k + 1])];
                const std::int32_t low = std::min(a, b), high = std::max(a, b);
                // The right edge belongs to the next stretch, hence the + 1: with a stretch of
                // 10..20, x 19 has distance 0 and x 20 has distance 1. A stretch of no width never
                // reaches 0, so one that really covers x is preferred.
                const std::int32_t distance = local < low ? low - local : local >= high ? local - high + 1 : 0;
                if (nearest < 0 || distance < nearest)
                {
                    nearest = distance;
                    chosen = k;
                    // Compares with the middle without halving: for offsets 10 and 20, x 14 is
                    // leading and 15 is trailing. Right-to-left, with offsets 20 and 10, the
                    // character starts on the right, so 15 is leading and 14 trailing.
                    trailingHalf = used->rightToLeft ? 2 * local < a + b : 2 * local >= a + b;
                }
                if (distance == 0)
                    break;
            }
        }
        // The stretch may be only part of a grapheme that a run boundary cuts. Both ends are moved
        // out to caret stops over the whole text, past the item's own edges if need be.
        std::int32_t start = used->first + bounds[chosen];
        while (start > 0 && !IsCaretStop(start))
            --start;
        std::int32_t end = used->first + bounds[chosen + 1];
        while (!IsCaretStop(end))
            ++end;
        index = start;
        trailing = trailingHalf ? end - start : 0;
        return true;
    }

    // A word start is a marked word boundary, or a character that follows white space. Index 0 is
    // not reported; the searches for word stops treat the start of the text on their own.
    bool TextLayout::IsWordStart(std::int32_t index) const
    {
        if (index <= 0 || std::size_t(index) >= m_breaks.size())
            return false;
        const TextBreakAttributes& at = m_breaks[std::size_t(index)];
        return at.wordStop || (!at.whiteSpace && m_breaks[std::size_t(index) - 1].whiteSpace);
    }

    // The nearest word start strictly before index, or 0. In "ab  cd" index 5 gives 4, and index 4
    // gives 0. An index past the end is first brought back to it.
    void TextLayout::GetPriorWordStop(std::int32_t index, std::int32_t& out) const
    {
        for (std::int32_t i = std::min(index, std::int32_t(m_breaks.size())) - 1; i >= 1; --i)
            if (IsWordStart(i))
            {
                out = i;
                return;
            }
        out = 0;
    }

    // The nearest word start strictly after index, or the end of the text: in "ab  cd" index 0
    // gives 4, and index 4 gives 6.
    void TextLayout::GetNextWordStop(std::int32_t index, std::int32_t& out)
    {
        for (std::int32_t i = std::max(index + 1, 1); i < std::int32_t(m_breaks.size()); ++i)
            if (IsWordStart(i))
            {
                out = i;
                return;
            }
        if (m_dirty)
            Refresh();
        out = std::int32_t(m_units.size());
    }

    // Breaks the shaped text at wrapWidth, which is in the same units as the character advances,
    // and gives every line its height and ascent. The items must already be shaped, since their
    // advances are what is summed.
    void TextLayout::BreakLines(std::vector<TextLine>& lines, std::u16string_view text, std::uint32_t wrapWidth) const
    {
        // The characters of every item in item order (the items cover the text in order, so a
        // character's position is its index), broken by the rule plain text shares.
        std::vector<Platform::BreakUnit> units;
        std::vector<std::int32_t> indexes;
        for (const ShapedItem& item : m_items)
            for (std::int32_t c = 0; c < item.count; ++c)
            {
                const std::int32_t index = item.first + c;
                // The caller's text decides what is white space or a newline. A character beyond
                // its end counts as neither, but its advance still counts.
                const char16_t unit = std::size_t(index) < text.size() ? text[std::size_t(index)] : u'\0';
                units.push_back({item.characterAdvances[std::size_t(c)], IsWhite(unit), unit == u'\n'});
                indexes.push_back(index);
            }
        std::vector<Platform::BrokenLine> broken;
        Platform::BreakIntoLines(units, wrapWidth, broken);
        lines.clear();
        for (const Platform::BrokenLine& b : broken)
        {
            // A line that begins past the last character, such as an empty one after a final
            // newline, has no index to look up and gets the one after the last.
            const std::int32_t first = b.first < indexes.size() ? indexes[b.first] : (indexes.empty() ? 0 : indexes.back() + 1);
            // Height and ascent start at 0 and are filled in below from the fonts.
            lines.push_back({lines.empty() ? 0 : first, std::int32_t(b.count), b.width, 0, 0});
        }
        for (TextLine& line : lines)
            for (const ShapedItem& item : m_items)
            {
                if (item.first + item.count < line.first)
                    continue;
                const Resource::FontResource* font = m_runs[std::size_t(item.runIndex)].font.GetFont();
                const std::int32_t height = font != nullptr ? font->Height() : 1;
                // The ascent comes along with the height, so both belong to the same font; among
                // fonts of equal height the first one stays.
                if (height > line.height)
                {
                    line.height = height;
                    line.ascent = font != nullptr ? font->Ascent() : 1;
                }
            }
    }

    // The widest line and the sum of the line heights. An empty layout measures as zero.
    void TextLayout::Measure(TextSize& size, std::u16string_view text, std::int32_t lastIndex, std::uint32_t wrapWidth) const
    {
        size = {};
        if (m_units.empty() || m_items.empty() || m_runs.empty())
            return;
        // Kept from call to call, so that measuring does not allocate the list afresh; it is
        // therefore cleared before use.
        static std::vector<TextLine> scratch;
        if (scratch.capacity() < 1000)
            scratch.reserve(1000);
        scratch.clear();
        if (lastIndex != -1)
            BreakLines(scratch, text, wrapWidth);
        for (const TextLine& line : scratch)
        {
            size.width = std::max(size.width, line.width);
            size.height += line.height;
        }
    }

    // Measures in local units: the width limit is turned into pixels, rounded to the nearest, and
    // the result is divided by the scale again. At scale 1.5 a limit of 101 becomes 152 pixels,
    // and a line of 150 pixels measures 100. Neither scale may be zero.
    FloatSize MeasureTextLayout(FloatPoint scale, const TextLayout& layout, std::u16string_view text, std::int32_t lastIndex, std::uint32_t maxWidth)
    {
        const std::uint32_t pixels = std::uint32_t(double(maxWidth) * scale.x + 0.5);
        TextSize size;
        layout.Measure(size, text, lastIndex, pixels);
        return {float(size.width) / scale.x, float(size.height) / scale.y};
    }
}

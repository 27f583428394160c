#include "ui/text_layout.h"

#include "ui/font_resource.h"
#include "utility/string_conversion.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace UI
{
    namespace
    {
        const UChar* AsUChar(const char16_t* units) { return reinterpret_cast<const UChar*>(units); }

        bool IsWhite(char16_t unit) { return u_isUWhiteSpace(UChar32(unit)) != 0; }

        // Grapheme boundaries, word starts and white space over one item's characters only.
        void BreakItem(const std::u16string& units, ShapedItem& item)
        {
            item.breaks.assign(std::size_t(item.count), {});
            const UChar* text = AsUChar(units.data() + item.first);
            for (std::int32_t i = 0; i < item.count; ++i)
                item.breaks[std::size_t(i)].whiteSpace = IsWhite(units[std::size_t(item.first + i)]);
            UErrorCode status = U_ZERO_ERROR;
            if (UBreakIterator* graphemes = ubrk_open(UBRK_CHARACTER, nullptr, text, item.count, &status); U_SUCCESS(status))
            {
                for (std::int32_t p = ubrk_first(graphemes); p != UBRK_DONE && p < item.count; p = ubrk_next(graphemes))
                    item.breaks[std::size_t(p)].charStop = true;
                ubrk_close(graphemes);
            }
            status = U_ZERO_ERROR;
            if (UBreakIterator* words = ubrk_open(UBRK_WORD, nullptr, text, item.count, &status); U_SUCCESS(status))
            {
                for (std::int32_t p = ubrk_first(words); p != UBRK_DONE && p < item.count; p = ubrk_next(words))
                    if (!item.breaks[std::size_t(p)].whiteSpace)
                        item.breaks[std::size_t(p)].wordStop = true;
                ubrk_close(words);
            }
        }

        // The caret x before each character of an item (and after its last), in logical order:
        // clusters keep their glyphs' whole width and share it evenly between their characters.
        // One pass over the glyphs and characters, so that long texts stay linear.
        std::vector<std::int32_t> CaretOffsets(const ShapedItem& item)
        {
            const std::size_t count = std::size_t(std::max(item.count, 0));
            std::vector<std::int32_t> widths(count, 0);
            for (std::size_t g = 0; g < item.glyphs.size() && g < item.glyphClusters.size() && g < item.glyphAdvances.size(); ++g)
                if (const std::int32_t c = item.glyphClusters[g]; c >= 0 && std::size_t(c) < count)
                    widths[std::size_t(c)] += item.glyphAdvances[g];
            std::vector<std::int32_t> offsets(count + 1, 0);
            std::int32_t x = 0;
            for (std::size_t c = 0; c < count;)
            {
                std::size_t end = c + 1;
                while (end < count && item.clusters[end] == item.clusters[c])
                    ++end;
                const std::int32_t clusterWidth = widths[c];
                for (std::size_t k = c; k < end; ++k)
                    offsets[k] = x + clusterWidth * std::int32_t(k - c) / std::int32_t(end - c);
                x += clusterWidth;
                c = end;
            }
            offsets[count] = x;
            if (item.rightToLeft)
                for (std::int32_t& offset : offsets)
                    offset = item.width - offset;
            return offsets;
        }

        std::int32_t CaretInItem(const ShapedItem& item, std::int32_t index, bool trailing)
        {
            index = std::clamp(index, 0, item.count);
            if (trailing && index < item.count)
                ++index;
            return CaretOffsets(item)[std::size_t(index)];
        }
    }

    TextLayout::TextLayout(std::shared_ptr<TextFormat> format) : m_format(std::move(format)) {}

    bool TextLayout::SetText(const std::wstring& text)
    {
        if (text == m_source)
            return true;
        if (Utility::Utf16Length(text) > kMaximumLength)
            return false;
        m_source = text;
        m_dirty = true;
        return true;
    }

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
        std::vector<TextRun> runs;
        m_format->Parse(runs, m_plain, m_source);
        m_units = Utility::ToUtf16(m_plain);
        m_runs = std::move(runs);
        m_items.clear();
        if (Itemise() && Shape())
        {
            m_dirty = false;
            return true;
        }
        return false;
    }

    bool TextLayout::Itemise()
    {
        // Directional items with a left-to-right base level; each is then cut at run boundaries.
        struct Item
        {
            std::int32_t start, length;
            bool rightToLeft;
        };
        std::vector<Item> items;
        const std::int32_t total = std::int32_t(m_units.size());
        if (total > 0)
        {
            UErrorCode status = U_ZERO_ERROR;
            UBiDi* bidi = ubidi_openSized(total, 0, &status);
            if (U_FAILURE(status))
                return false;
            ubidi_setPara(bidi, AsUChar(m_units.data()), total, UBIDI_LTR, nullptr, &status);
            std::int32_t start = 0;
            while (U_SUCCESS(status) && start < total)
            {
                std::int32_t limit = 0;
                UBiDiLevel level = 0;
                ubidi_getLogicalRun(bidi, start, &limit, &level);
                items.push_back({start, limit - start, (level & 1) != 0});
                start = limit;
            }
            ubidi_close(bidi);
            if (U_FAILURE(status))
                return false;
        }
        m_items.reserve(items.size());
        for (std::size_t r = 0; r < m_runs.size(); ++r)
            for (const Item& source : items)
            {
                const std::int32_t first = std::max(source.start, m_runs[r].start);
                const std::int32_t end = std::min(source.start + source.length, m_runs[r].start + m_runs[r].length);
                if (first >= end)
                    continue;
                ShapedItem& item = m_items.emplace_back();
                item.rightToLeft = source.rightToLeft;
                item.runIndex = std::int32_t(r);
                item.first = first;
                item.count = end - first;
                item.itemStart = source.start;
                item.itemLength = source.length;
                // Zeroed until shaped, so that a failed refresh leaves items that measure as empty.
                item.clusters.assign(std::size_t(item.count), 0);
                item.characterAdvances.assign(std::size_t(item.count), 0);
                BreakItem(m_units, item);
            }
        return true;
    }

    bool TextLayout::Shape()
    {
        if (m_units.empty())
            return false;
        std::vector<Platform::TextFont::ShapedGlyph> shaped;
        for (ShapedItem& item : m_items)
        {
            Resource::FontResource* resource = m_runs[std::size_t(item.runIndex)].font.GetFont();
            if (resource == nullptr || !resource->IsLoaded() || resource->GetFont() == nullptr)
                return false;
            resource->GetFont()->ShapeUtf16(m_units, std::size_t(item.first), std::size_t(item.count), item.rightToLeft, shaped);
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
            for (std::size_t g = 0; g < logical.size(); ++g)
                logical[g] = std::int32_t(item.rightToLeft ? logical.size() - 1 - g : g);
            for (std::size_t k = 0; k < logical.size(); ++k)
            {
                const std::size_t g = std::size_t(logical[k]);
                const std::size_t c = std::min<std::size_t>(item.glyphClusters[g], count - 1);
                if (item.clusters[c] < 0)
                    item.clusters[c] = std::int32_t(g);
            }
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
                for (std::size_t k = c; k < end; ++k)
                    item.characterAdvances[k] = advance / std::int32_t(end - c);
                c = end;
            }
        }
        return true;
    }

    bool TextLayout::CPtoX(std::int32_t index, bool trailing, std::int32_t& x)
    {
        if (m_dirty && !Refresh())
            return false;
        return GetCaretX(index, trailing, x);
    }

    bool TextLayout::GetCaretX(std::int32_t index, bool trailing, std::int32_t& x) const
    {
        x = 0;
        if (m_items.empty())
            return false;
        std::size_t used = m_items.size() - 1;
        for (std::size_t n = 0; n < m_items.size(); ++n)
            if (index >= m_items[n].first && index < m_items[n].first + m_items[n].count)
            {
                used = n;
                break;
            }
        std::int32_t before = 0;
        for (std::size_t n = 0; n < used; ++n)
            before += m_items[n].width;
        x = CaretInItem(m_items[used], index - m_items[used].first, trailing) + before;
        return true;
    }
    bool TextLayout::HitTest(std::int32_t x, std::int32_t& index, std::int32_t& trailing) const
    {
        index = 0;
        trailing = 0;
        if (m_items.empty())
            return false;
        std::int32_t sum = 0;
        const ShapedItem* used = nullptr;
        for (const ShapedItem& item : m_items)
        {
            if (sum <= x && x < sum + item.width)
            {
                used = &item;
                break;
            }
            sum += item.width;
        }
        if (used == nullptr)
        {
            used = &m_items.back();
            sum -= used->width;
        }
        const std::int32_t local = x - sum;
        // The character whose span holds the x; past either end, the nearest character.
        std::int32_t best = local < 0 ? 0 : used->count - 1;
        const std::vector<std::int32_t> offsets = CaretOffsets(*used);
        for (std::int32_t c = 0; c < used->count; ++c)
        {
            const std::int32_t a = offsets[std::size_t(c)];
            const std::int32_t b = offsets[std::size_t(c) + 1];
            if (local >= std::min(a, b) && local < std::max(a, b))
            {
                best = c;
                break;
            }
        }
        const std::int32_t a = offsets[std::size_t(std::clamp(best, 0, used->count))];
        const std::int32_t b = offsets[std::size_t(std::clamp(best + 1, 0, used->count))];
        const bool pastMiddle = used->rightToLeft ? 2 * local < a + b : 2 * local >= a + b;
        index = used->first + best;
        trailing = (local >= std::max(a, b) && !used->rightToLeft) || (local < std::min(a, b) && used->rightToLeft) || pastMiddle ? 1 : 0;
        return true;
    }

    void TextLayout::GetPriorWordStop(std::int32_t index, std::int32_t& out) const
    {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        {
            const ShapedItem& item = *it;
            if (item.first >= index)
                continue;
            for (std::int32_t i = std::min(item.count - 1, index - item.first - 1); i >= 1; --i)
            {
                const TextBreakAttributes& at = item.breaks[std::size_t(i)];
                if (at.wordStop || (!at.whiteSpace && item.breaks[std::size_t(i - 1)].whiteSpace))
                {
                    out = item.first + i;
                    return;
                }
            }
        }
        out = 0;
    }

    void TextLayout::GetNextWordStop(std::int32_t index, std::int32_t& out)
    {
        for (std::size_t n = 0; n < m_items.size(); ++n)
        {
            const ShapedItem& item = m_items[n];
            if (item.first + item.count <= index)
                continue;
            const std::int32_t from = index - item.first + 1;
            for (std::int32_t i = from >= 1 && from <= item.count ? from : 0; i < item.count; ++i)
            {
                const TextBreakAttributes& at = item.breaks[std::size_t(i)];
                if (at.wordStop)
                {
                    out = item.first + i;
                    return;
                }
                // At the item's last character the next one is the following item's first.
                bool nextWhite = false;
                if (i + 1 < item.count)
                    nextWhite = item.breaks[std::size_t(i + 1)].whiteSpace;
                else if (n + 1 < m_items.size())
                    nextWhite = m_items[n + 1].breaks.empty() || m_items[n + 1].breaks[0].whiteSpace;
                else
                    nextWhite = true;  // the end of the text is no word stop here
                if (at.whiteSpace && !nextWhite)
                {
                    out = item.first + i + 1;
                    return;
                }
            }
        }
        if (m_dirty)
            Refresh();
        out = std::int32_t(m_units.size());
    }

    void TextLayout::BreakLines(std::vector<TextLine>& lines, std::u16string_view text, std::uint32_t wrapWidth) const
    {
        lines.clear();
        lines.push_back({});
        // The characters of every item in item order, walked by position so that processing can
        // resume at an earlier character.
        struct Character
        {
            std::int32_t index, advance;
            bool white;
        };
        std::vector<Character> chars;
        for (const ShapedItem& item : m_items)
            for (std::int32_t c = 0; c < item.count; ++c)
            {
                const std::int32_t index = item.first + c;
                const char16_t unit = std::size_t(index) < text.size() ? text[std::size_t(index)] : u'\0';
                chars.push_back({index, item.characterAdvances[std::size_t(c)], IsWhite(unit)});
            }
        std::size_t p = 0;
        while (p < chars.size())
        {
            const Character& ch = chars[p];
            TextLine* line = &lines.back();
            if (std::size_t(ch.index) < text.size() && text[std::size_t(ch.index)] == u'\n')
            {
                lines.push_back({line->first + line->count, 0, 0, 0, 0});
                line = &lines.back();
            }
            ++line->count;
            line->width += ch.advance;
            if (wrapWidth == 0 || ch.white || line->width < 0 || std::uint32_t(line->width) <= wrapWidth)
            {
                ++p;
                continue;
            }
            std::int32_t sumAdvance = 0, sumCount = 0;
            std::size_t j = p;
            bool found = false;
            while (chars[j].index >= line->first)
            {
                if (chars[j].white)
                {
                    found = true;
                    break;
                }
                sumAdvance += chars[j].advance;
                ++sumCount;
                if (j == 0)
                    break;
                --j;
            }
            if (found)
            {
                line->count -= sumCount;
                line->width -= sumAdvance;
                lines.push_back({chars[j].index + 1, 0, 0, 0, 0});
                p = j + 1;
            }
            else if (line->count == 1)
                ++p;
            else
            {
                --line->count;
                line->width -= ch.advance;
                lines.push_back({ch.index, 0, 0, 0, 0});
            }
        }
        for (TextLine& line : lines)
            for (const ShapedItem& item : m_items)
            {
                if (item.first + item.count < line.first)
                    continue;
                const Resource::FontResource* font = m_runs[std::size_t(item.runIndex)].font.GetFont();
                const std::int32_t height = font != nullptr ? font->Height() : 1;
                if (height > line.height)
                {
                    line.height = height;
                    line.ascent = font != nullptr ? font->Ascent() : 1;
                }
            }
    }

    void TextLayout::Measure(TextSize& size, std::u16string_view text, std::int32_t lastIndex, std::uint32_t wrapWidth) const
    {
        size = {};
        if (m_units.empty() || m_items.empty() || m_runs.empty())
            return;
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

    FloatSize MeasureTextLayout(FloatPoint scale, const TextLayout& layout, std::u16string_view text, std::int32_t lastIndex, std::uint32_t maxWidth)
    {
        const std::uint32_t pixels = std::uint32_t(double(maxWidth) * scale.x + 0.5);
        TextSize size;
        layout.Measure(size, text, lastIndex, pixels);
        return {float(size.width) / scale.x, float(size.height) / scale.y};
    }
}

#pragma once
// Styled text shaped and measured: a text format turns the source text into the plain text shown
// and its runs; each item of the plain text (one direction, one script), cut at the run
// boundaries, is shaped with its run's font, and the items stand left to right in their visual
// order. The layout answers caret positions, hit tests, word stops, line breaks and sizes.
// Character indexes are UTF-16 code units of the plain text; lengths are pixels of loaded fonts.

#include "ui/text_format.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace UI
{
    struct TextBreakAttributes
    {
        bool charStop = false;   // a caret may stand before this character (grapheme boundary)
        bool wordStop = false;   // a word starts here
        bool whiteSpace = false;
    };

    struct ShapedItem
    {
        bool rightToLeft = false;
        std::uint8_t level = 0;        // bidirectional embedding level (odd: right to left)
        std::uint32_t script = 0;      // ISO 15924 tag of its script, 0 for none of its own
        std::int32_t x = 0;            // left edge along the unbroken text, items in visual order
        std::int32_t runIndex = 0;
        std::int32_t first = 0;
        std::int32_t count = 0;
        std::int32_t itemStart = 0;
        std::int32_t itemLength = 0;
        std::int32_t width = 0;
        std::vector<std::uint32_t> glyphs;          // visual order
        std::vector<std::int32_t> glyphAdvances;    // visual order
        std::vector<std::int32_t> glyphClusters;    // first character of each glyph's cluster, relative
        std::vector<std::int32_t> glyphOffsetsX, glyphOffsetsY;
        std::vector<std::int32_t> clusters;         // per character: the first glyph of its cluster
        std::vector<std::int32_t> characterAdvances;
        std::vector<TextBreakAttributes> breaks;
    };

    struct TextLine
    {
        std::int32_t first = 0;
        std::int32_t count = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t ascent = 0;
        friend bool operator==(const TextLine&, const TextLine&) = default;
    };

    struct TextSize
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    class TextLayout
    {
    public:
        static constexpr std::size_t kMaximumLength = 65535;

        explicit TextLayout(std::shared_ptr<TextFormat> format);

        bool SetText(const std::wstring& text);
        bool Refresh();   // false: stays dirty (no format, a font not loaded, a shaping failure)
        bool CPtoX(std::int32_t index, bool trailing, std::int32_t& x);
        bool GetCaretX(std::int32_t index, bool trailing, std::int32_t& x) const;
        // The character under an x along the unbroken text, always the first unit of its grapheme;
        // trailing is 0 over the grapheme's leading half and its length in units over the
        // trailing half, so that index + trailing is the caret stop nearer the x.
        bool HitTest(std::int32_t x, std::int32_t& index, std::int32_t& trailing) const;
        // Word stops: a word starts where the analysis of the whole text says so, or at a character
        // that is not white space after one that is; run and item boundaries play no part.
        void GetPriorWordStop(std::int32_t index, std::int32_t& out) const;
        void GetNextWordStop(std::int32_t index, std::int32_t& out);
        void BreakLines(std::vector<TextLine>& lines, std::u16string_view text, std::uint32_t wrapWidth) const;
        void Measure(TextSize& size, std::u16string_view text, std::int32_t lastIndex, std::uint32_t wrapWidth) const;

        // A new format re-parses the text at the next refresh.
        void SetFormat(std::shared_ptr<TextFormat> format)
        {
            m_format = std::move(format);
            m_dirty = true;
            m_waitingForFont = false;
        }
        const std::shared_ptr<TextFormat>& GetFormat() const { return m_format; }
        const std::wstring& GetSourceText() const { return m_source; }
        const std::wstring& GetPlainText() const { return m_plain; }
        // The plain text in UTF-16 code units, the units every index counts.
        const std::u16string& GetPlainUnits() const { return m_units; }
        const std::vector<TextRun>& GetRuns() const { return m_runs; }
        const std::vector<ShapedItem>& GetItems() const { return m_items; }
        bool IsDirty() const { return m_dirty; }
        // A refresh would fail as the last did: a font of the text is still not loaded.
        bool WaitsForFont() const { return m_dirty && m_waitingForFont && !RunFontsLoaded(); }
        // Dirty again: the next refresh parses the text anew, even while waiting for a font.
        void SetDirty(bool dirty)
        {
            m_dirty = dirty;
            m_waitingForFont = m_waitingForFont && !dirty;
        }

        // Break attributes of the whole plain text, one per unit, of the last successful itemising.
        const std::vector<TextBreakAttributes>& GetBreaks() const { return m_breaks; }

    private:
        bool Itemise();
        bool Shape();
        void PlaceItems();
        bool IsWordStart(std::int32_t index) const;
        bool IsCaretStop(std::int32_t index) const;
        bool RunFontsLoaded() const;

        std::shared_ptr<TextFormat> m_format;
        std::wstring m_source;
        std::wstring m_plain;
        std::u16string m_units;
        bool m_dirty = true;
        // The last refresh stopped at a run whose font has not loaded: later refreshes wait for the
        // runs' fonts rather than parse, itemise and shape the same text again every frame.
        bool m_waitingForFont = false;
        std::vector<TextRun> m_runs;
        std::vector<ShapedItem> m_items;
        std::vector<TextBreakAttributes> m_breaks;
    };

    // The size of a layout's text up to a character at a maximum width in element units, for an
    // element scale (sx, sy): measured in whole pixels and given back in element units.
    FloatSize MeasureTextLayout(FloatPoint scale, const TextLayout& layout, std::u16string_view text, std::int32_t lastIndex, std::uint32_t maxWidth);
}

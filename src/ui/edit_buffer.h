#pragma once
// The text of a single-line edit box and its analysis: caret x positions, hit tests and word stops
// of the line in one font, answered by a text layout of the text (or, with a password character,
// of the text masked by it, so that positions match what the box draws). The analysis is rebuilt
// lazily: every change flags it, the next question rebuilds it. Indexes are UTF-16 code units.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UI
{
    class FontDescriptor;
    class TextLayout;
    class PlainTextFormat;
    struct TextBreakAttributes;

    class EditBuffer
    {
    public:
        // The text never grows past this many units.
        static constexpr std::int32_t kMaximumLength = 65534;

        EditBuffer();
        ~EditBuffer();
        EditBuffer(const EditBuffer&) = delete;
        EditBuffer& operator=(const EditBuffer&) = delete;

        // Resizes the text (cut, or padded with zero units); false when it is already at the limit.
        bool SetLength(std::int32_t length);
        bool InsertChar(std::int32_t index, char16_t character);
        bool RemoveChar(std::int32_t index);
        // Removes count units from the index; false (nothing removed) when they are not all there.
        bool RemoveRange(std::int32_t index, std::int32_t count);
        // count -1 takes the source up to its first zero unit.
        bool InsertString(std::int32_t index, const char16_t* source, std::int32_t count);
        // Replaces the text as the owner writes it directly; false (nothing changed) past the limit.
        bool SetText(std::u16string text);
        // Frees the analysis and empties the text.
        void Clear();

        // false: the font is missing or not loaded, or shaping failed; the analysis stays required.
        bool Analyse();
        // The x in pixels of a caret before (or, trailing, after) a unit; false without an analysis.
        bool CPtoX(std::int32_t index, bool trailing, std::int32_t& x);
        // The unit under an x in pixels and which half of it (1 the trailing half). Left of the text
        // gives 0 and 0, right of it the length and 1; without an analysis 0 and 0.
        void XtoCP(std::int32_t x, std::int32_t& index, std::int32_t& trailing);
        // Word stops of the last analysis; the index itself when there is none.
        void GetPriorWordStop(std::int32_t index, std::int32_t& out) const;
        void GetNextWordStop(std::int32_t index, std::int32_t& out) const;

        const std::u16string& GetText() const { return m_text; }
        std::int32_t GetLength() const { return std::int32_t(m_text.size()); }
        // The string the last analysis was made of (the masked text in password mode).
        const std::u16string& GetAnalysedText() const { return m_analysed; }
        bool HasAnalysis() const { return m_hasAnalysis; }

        // Set directly by the owner; a change of either requires a new analysis.
        char16_t passwordChar = 0;
        const FontDescriptor* font = nullptr;
        bool analysisRequired = true;

    private:
        // The break attributes of a unit of the last analysis; the end of the text (the terminating
        // zero an analysis counts) has none set.
        TextBreakAttributes Attributes(std::int32_t index) const;

        std::u16string m_text;
        std::u16string m_analysed;
        std::shared_ptr<PlainTextFormat> m_format;
        std::unique_ptr<TextLayout> m_layout;
        bool m_hasAnalysis = false;
        std::int32_t m_width = 0;
        std::vector<TextBreakAttributes> m_breaks;
    };
}

/*
 * Keeps an edit box's text and answers where a caret stands, which unit lies under an x and where
 * words begin. Insertions, removals and SetText change m_text and set analysisRequired; the layout
 * is left alone until CPtoX or XtoCP finds the flag set and runs Analyse. Analyse shapes the text,
 * or its mask, and keeps the total width and the break attributes. The word stop searches read
 * those kept attributes without refreshing them, so after an edit Analyse has to run first.
 */
#include "ui/edit_buffer.h"

#include "ui/font_descriptor.h"
#include "ui/text_format.h"
#include "ui/text_layout.h"
#include "utility/string_conversion.h"

#include <algorithm>

namespace UI
{
    // The whole text as one run in the buffer's font: an edit box shows no markup.
    class PlainTextFormat final : public TextFormat
    {
    public:
        // The run length is in UTF-16 units, not wchar_t, because caret indexes and break
        // attributes are counted that way. Where wchar_t has 32 bits, a character outside the
        // basic plane is one wchar_t but adds 2.
        void Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source) override
        {
            plainText = source;
            runs.clear();
            TextRun& run = runs.emplace_back();
            run.start = 0;
            run.length = std::int32_t(Utility::Utf16Length(source));
            run.font = font;
        }
        void SetScale(float) override {}
        void SetDefaultStyle(const FontDescriptor& style, std::uint32_t, std::uint32_t) override { font = style; }

        FontDescriptor font;
    };

    namespace
    {
        // One above kMaximumLength: InsertChar refuses a new length of 65535 or more, so typing
        // stops at 65534 units.
        constexpr std::int32_t kLengthCeiling = 65535;

        bool IsLoaded(const FontDescriptor* font)
        {
            const Resource::FontResource* resource = font != nullptr ? font->GetFont() : nullptr;
            return resource != nullptr && resource->IsLoaded() && resource->GetFont() != nullptr;
        }
    }

    // The format is shared with the layout, so a font that Analyse writes into m_format is the one
    // the layout's parsing uses. m_format is declared before m_layout and therefore exists when
    // the layout takes it.
    EditBuffer::EditBuffer() : m_format(std::make_shared<PlainTextFormat>()), m_layout(std::make_unique<TextLayout>(m_format)) {}

    // Defined here because the header only forward declares TextLayout, and unique_ptr needs the
    // complete type to delete it.
    EditBuffer::~EditBuffer() = default;

    bool EditBuffer::SetLength(std::int32_t length)
    {
        if (length < 0)
            return false;
        if (length == GetLength())
            return true;
        if (GetLength() >= kLengthCeiling)
            return false;
        length = std::min(length, kLengthCeiling);
        // Gives memory back once the capacity exceeds the new length by more than 256 units,
        // keeping 256 spare so that the next keystrokes need no allocation.
        if (m_text.capacity() > std::size_t(length) + 256)
        {
            m_text.resize(std::size_t(length));
            m_text.shrink_to_fit();
            m_text.reserve(std::size_t(length) + 256);
        }
        m_text.resize(std::size_t(length), u'\0');
        return true;
    }

    bool EditBuffer::InsertChar(std::int32_t index, char16_t character)
    {
        const std::int32_t length = GetLength();
        if (index < 0 || index > length || length + 1 >= kLengthCeiling)
            return false;
        if (!SetLength(length + 1))
            return false;
        // Moves the tail up by one, last unit first, so that the overlapping ranges do not
        // overwrite each other. Inserting c at 2 in "abd" moves d from 2 to 3, then writes c at 2.
        std::copy_backward(m_text.begin() + index, m_text.begin() + length, m_text.end());
        m_text[std::size_t(index)] = character;
        analysisRequired = true;
        return true;
    }

    bool EditBuffer::RemoveChar(std::int32_t index)
    {
        if (m_text.empty() || index < 0 || index >= GetLength())
            return false;
        m_text.erase(std::size_t(index), 1);
        analysisRequired = true;
        return true;
    }

    bool EditBuffer::RemoveRange(std::int32_t index, std::int32_t count)
    {
        // The sum is taken in 64 bits, so a huge count cannot overflow and pass the test.
        if (index < 0 || count < 0 || std::int64_t(index) + count > GetLength())
            return false;
        m_text.erase(std::size_t(index), std::size_t(count));
        analysisRequired = true;
        return true;
    }

    // The source must not point into this buffer's own text, since SetLength may reallocate it
    // before the copy. A count of 0 succeeds and still asks for a new analysis.
    bool EditBuffer::InsertString(std::int32_t index, const char16_t* source, std::int32_t count)
    {
        const std::int32_t length = GetLength();
        if (index < 0 || index > length)
            return false;
        if (count == -1)
            count = source != nullptr ? std::int32_t(std::char_traits<char16_t>::length(source)) : 0;
        if (count < 0 || (count > 0 && source == nullptr))
            return false;
        // The same limit as single characters, so that the text never holds more than it can.
        if (std::int64_t(length) + count > kMaximumLength)
            return false;
        if (count > 0)
        {
            if (!SetLength(length + count))
                return false;
            std::copy_backward(m_text.begin() + index, m_text.begin() + length, m_text.end());
            std::copy(source, source + count, m_text.begin() + index);
        }
        analysisRequired = true;
        return true;
    }

    bool EditBuffer::SetText(std::u16string text)
    {
        if (text.size() > std::size_t(kMaximumLength))
            return false;
        m_text = std::move(text);
        analysisRequired = true;
        return true;
    }

    void EditBuffer::Clear()
    {
        m_text.clear();
        m_text.shrink_to_fit();
        m_analysed.clear();
        m_breaks.clear();
        m_width = 0;
        m_hasAnalysis = false;
        m_layout->SetText(std::wstring());
        analysisRequired = true;
    }

    bool EditBuffer::Analyse()
    {
        // The mask has one character per unit of the text, so an index means the same place in
        // both.
        const std::u16string analysed = passwordChar != 0 ? std::u16string(m_text.size(), passwordChar) : m_text;
        // The old results are dropped before anything can fail, so a failed run leaves no stale
        // positions. analysisRequired is cleared only at the end, and a pending request is
        // therefore tried again by the next question.
        m_hasAnalysis = false;
        m_breaks.clear();
        m_width = 0;
        if (!IsLoaded(font))
            return false;
        m_format->font = *font;
        m_layout->SetText(Utility::FromUtf16(analysed));
        // The font was assigned straight into the format, which tells the layout nothing, so the
        // layout is marked dirty here for the case of the same text in a new font.
        m_layout->SetDirty(true);
        // Item positions serve as indexes into the analysed string, so the layout must hold
        // exactly the same units.
        if (!m_layout->Refresh() || m_layout->GetPlainUnits() != analysed)
            return false;
        m_breaks.assign(analysed.size(), {});
        for (const ShapedItem& item : m_layout->GetItems())
        {
            m_width += item.width;
            // Each item's attributes are relative to its own first unit; both bounds are checked,
            // and units no item covers keep default attributes.
            for (std::int32_t c = 0; c < item.count && c < std::int32_t(item.breaks.size()); ++c)
                if (const std::size_t at = std::size_t(item.first + c); at < m_breaks.size())
                    m_breaks[at] = item.breaks[std::size_t(c)];
        }
        m_analysed = analysed;
        m_hasAnalysis = true;
        analysisRequired = false;
        return true;
    }

    bool EditBuffer::CPtoX(std::int32_t index, bool trailing, std::int32_t& x)
    {
        if (analysisRequired && !Analyse())
            return false;
        x = 0;
        // An index equal to the length is accepted: it is the caret after the last unit.
        if (!m_hasAnalysis || index < 0 || index > std::int32_t(m_analysed.size()))
            return false;
        if (m_analysed.empty())
            return true;
        return m_layout->GetCaretX(index, trailing, x);
    }

    void EditBuffer::XtoCP(std::int32_t x, std::int32_t& index, std::int32_t& trailing)
    {
        index = 0;
        trailing = 0;
        if (analysisRequired && !Analyse())
            return;
        if (!m_hasAnalysis || x < 0)
            return;
        const std::int32_t length = std::int32_t(m_analysed.size());
        // The width itself already counts as right of the text: with a width of 40, x 39 is hit
        // tested and x 40 gives the length.
        if (x >= m_width)
        {
            index = length;
            trailing = 1;
            return;
        }
        m_layout->HitTest(x, index, trailing);
        index = std::clamp(index, 0, length);
    }

    TextBreakAttributes EditBuffer::Attributes(std::int32_t index) const
    {
        return index >= 0 && std::size_t(index) < m_breaks.size() ? m_breaks[std::size_t(index)] : TextBreakAttributes{};
    }

    // Walks back to a marked word stop or to a non-space unit that follows white space, and gives
    // 0 when there is none. With only white space marked in "ab cd", index 5 gives 3 and index 3
    // gives 0.
    void EditBuffer::GetPriorWordStop(std::int32_t index, std::int32_t& out) const
    {
        out = index;
        if (!m_hasAnalysis)
            return;
        // The analysis counts the terminating zero as a character.
        const std::int32_t count = std::int32_t(m_breaks.size()) + 1;
        for (std::int32_t i = std::min(index - 1, count); i >= 1; --i)
        {
            const TextBreakAttributes at = Attributes(i);
            if (at.wordStop || (!at.whiteSpace && Attributes(i - 1).whiteSpace))
            {
                out = i;
                return;
            }
        }
        out = 0;
    }

    // Walks forward to a marked word stop or to the unit after a stretch of white space, else
    // gives the text length. With only white space marked in "ab cd", index 0 gives 3 and index 3
    // gives 5. Trailing spaces lead to the end, because Attributes past the last unit reports no
    // white space.
    void EditBuffer::GetNextWordStop(std::int32_t index, std::int32_t& out) const
    {
        out = index;
        if (!m_hasAnalysis)
            return;
        const std::int32_t count = std::int32_t(m_breaks.size()) + 1;
        for (std::int32_t i = std::max(std::min(index + 1, count), 0); i < count - 1; ++i)
        {
            const TextBreakAttributes at = Attributes(i);
            if (at.wordStop)
            {
                out = i;
                return;
            }
            if (at.whiteSpace && !Attributes(i + 1).whiteSpace)
            {
                out = i + 1;
                return;
            }
        }
        out = count - 1;
    }
}

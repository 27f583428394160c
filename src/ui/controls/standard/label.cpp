/*
 * Turns a string into display text, measures it to size the label, and draws it. SetText keeps the
 * raw string for comparison and a second one with tabs expanded, which is what gets measured,
 * drawn and returned by GetText. New text and size changes measure at once; font and screen
 * changes only mark the size pending, and the frame's update reaches ApplyAutoSize later.
 * Measuring and drawing use the same format flags, so both break lines by the same rule.
 */
#include "ui/controls/standard/label.h"

#include "ui/text_drawing.h"

#include <cmath>

namespace UI::Controls::Standard
{
    namespace
    {
        // One flag for every label: a size change made by auto-size does not run auto-size again.
        bool autoSizing = false;

        float LabelWrapWidth(float available)
        {
            // Rounds down to whole units and turns a width used up by padding into 0: 99.7 gives
            // 99, -3 gives 0.
            return available > 0.0f ? std::floor(available) : 0.0f;
        }

        bool LabelFontLoaded(const FontDescriptor& font)
        {
            // The resource can exist before its data has arrived, so both conditions are needed
            // before measuring.
            const Resource::FontResource* resource = font.GetFont();
            return resource != nullptr && resource->IsLoaded();
        }
    }

    std::uint32_t TextFormatFlags(std::int32_t alignment)
    {
        constexpr std::uint32_t kWordBreak = 0x10;
        if (alignment < 0 || alignment > 8)
            return kWordBreak;
        constexpr std::uint32_t kHorizontal[3] = {0, 1, 2};
        constexpr std::uint32_t kVertical[3] = {0, 4, 8};
        // The remainder picks the column and the quotient the row: alignment 5 gives 5 % 3 = 2
        // (right, 2) and 5 / 3 = 1 (middle, 4), together with word break 0x16.
        return kHorizontal[alignment % 3] | kVertical[alignment / 3] | kWordBreak;
    }

    void ApplyEnabledSaturation(Element& control) { control.SetSaturation(control.IsEnabled() ? 1.0f : 0.0f); }

    // Leaves both axes pending, so the first update with a loaded font measures the label.
    Label::Label() { SetAutoSize(true, true); }

    // Outline and glow take no part in measuring, so a change needs a redraw but no new layout.
    void Label::SetOutlineColour(std::uint32_t colour)
    {
        if (colour == outlineColour)
            return;
        outlineColour = colour;
        MarkDrawChanged();
    }

    void Label::SetGlowColour(std::uint32_t colour)
    {
        if (colour == glowColour)
            return;
        glowColour = colour;
        MarkDrawChanged();
    }

    // Event subscribers and the glyph cache are not copied: the copy starts with no listeners and
    // an empty cache of its own.
    Label::Label(const Label& other)
        : Frame(other), TextSource(other), TextAlignment(other), outlineColour(other.outlineColour), glowColour(other.glowColour),
          tabSize(other.tabSize), expandTabs(other.expandTabs), rawText(other.rawText), displayText(other.displayText),
          alignment(other.alignment), formatFlags(other.formatFlags)
    {
    }

    void Label::SetText(const std::wstring& text)
    {
        // Compares with the raw text, as the display text differs from it once a tab was expanded.
        // The tab settings are read only below, so changing them shows at the next different text.
        if (text == rawText)
            return;
        rawText = text;
        displayText = text;
        MarkDrawChanged();
        if (expandTabs)
        {
            // In place: a text set every second (a timer) allocates nothing once its buffer fits.
            const std::size_t spaces = std::size_t(tabSize > 0 ? tabSize : 0);
            // Each tab becomes a fixed number of spaces, not a jump to a tab stop, and the search
            // resumes behind them. With tab size 0 or less the tabs are simply removed.
            for (std::size_t at = displayText.find(L'\t'); at != std::wstring::npos; at = displayText.find(L'\t', at + spaces))
                displayText.replace(at, 1, spaces, L' ');
        }
        const BoolPair flags = GetAutoSize();
        // Measured before the event is raised, so that handlers find the new size if the font is
        // loaded.
        ApplyAutoSize(flags.first, flags.second);
        RaiseTextChanged();
    }

    void Label::SetTextAlign(std::int32_t value)
    {
        alignment = value;
        // An alignment outside 0..8 is stored as given, while the flags fall back to left and top.
        formatFlags = TextFormatFlags(value);
        MarkDrawChanged();
        RaiseTextAlignChanged();
    }

    void Label::SetEnabled(bool enabled)
    {
        // The base call comes first because the saturation is derived from IsEnabled.
        Element::SetEnabled(enabled);
        ApplyEnabledSaturation(*this);
    }

    void Label::ApplyAutoSize(bool width, bool height)
    {
        // Returning here leaves the size pending, so it is tried again when the font is ready.
        if (!LabelFontLoaded(GetFont()))
            return;
        const FloatRect pad = GetPadding();
        const FontDescriptor& font = GetFont();
        if (width)
        {
            if (GetMaxWidth() == 0.0f)
                return;
            // The wrap width is the maximum less the padding, and the padding is added back to the
            // result. With a maximum of 200, padding 10 on each side and text measuring 120, the
            // text wraps at 180 and the label becomes 140 wide.
            const float wrap = LabelWrapWidth(GetMaxWidth() - pad.left - pad.right);
            const FloatSize measured = font.MeasureText(formatFlags, displayText, wrap);
            if (height)
                SetSize({measured.width + pad.left + pad.right, measured.height + pad.top + pad.bottom});
            else
                SetWidth(measured.width + pad.left + pad.right);
        }
        else if (height)
        {
            if (GetMaxHeight() == 0.0f)
                return;
            // With only the height automatic, the text wraps at the label's current width, not at
            // its maximum width.
            const float wrap = LabelWrapWidth(GetWidth() - pad.left - pad.right);
            SetHeight(font.MeasureText(formatFlags, displayText, wrap).height + pad.top + pad.bottom);
        }
        SetAutoSizePending({false, false});
    }

    // A label sizes itself to its text only with its font loaded: a pending size with nothing else
    // to lay out rests until its font changes or a font loads (the UI root asks every resting
    // element again then).
    bool Label::HasUpdateWork() const
    {
        if (!FrameUpdateWork<Label>())
            return false;
        // FrameUpdateWork has already answered true for a derived class; this keeps that answer,
        // as the rule below fits a plain label only.
        if (!IsOneOf<Label>())
            return true;
        const BoolPair span = GetAutoSpanPending();
        return span.first || span.second || children.Size() != 0 || LabelFontLoaded(GetFont());
    }

    void Label::OnSizeChanged()
    {
        Element::OnSizeChanged();
        if (autoSizing)
            return;
        // Cleared however the measuring ends, so that a throwing handler does not stop every
        // label from sizing itself.
        struct Guard
        {
            Guard() { autoSizing = true; }
            ~Guard() { autoSizing = false; }
        } guard;
        // A resize from outside measures again, which gives a label with automatic height its new
        // height when its width changes.
        const BoolPair flags = GetAutoSize();
        ApplyAutoSize(flags.first, flags.second);
    }

    void Label::OnScreenResized(FloatSize size)
    {
        Element::OnScreenResized(size);
        SetAutoSizePending(GetAutoSize());
    }

    void Label::OnFontChanged()
    {
        Frame::OnFontChanged();
        SetAutoSizePending(GetAutoSize());
    }

    void Label::Invalidate()
    {
        const BoolPair flags = GetAutoSize();
        ApplyAutoSize(flags.first, flags.second);
    }

    void Label::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        if (displayText.empty())
            return;
        const FloatRect pad = GetPadding();
        // Takes off the padding that ApplyAutoSize added, leaving the measured text its room.
        const FloatRect rect{pad.left, pad.top, GetWidth() - pad.right, GetHeight() - pad.bottom};
        glyphCache.Rewind();
        DrawText(rect, context, GetFont(), displayText, std::int32_t(displayText.size()), formatFlags, GetForegroundColour(), outlineColour,
                 glowColour, &glyphCache);
    }
}

/*
 * Shows formatted text in a label, fits the label to it and covers marked ranges with child frames
 * that carry pop-ups. The source text goes into layout, LayoutLines breaks it into lines, and
 * drawing, caret positions and region frames all read those lines. Many changes only set
 * linesDirty or the pending auto-size flags, and Update catches up later, sizing before breaking
 * because the width decides the breaks. The regions list is the lasting record of the marked
 * ranges, while regionFrames holds frames derived from it that can be thrown away and rebuilt.
 */
#include "ui/controls/standard/advanced_label.h"

#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"
#include "ui/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace UI::Controls::Standard
{
    namespace
    {
        // Region frames carry this tag, so that a copied label can drop the copies of them.
        const std::uint16_t kRegionTag = MakeTag("TextRegion");
        // Far wider than any screen, and small enough to stay a whole number of pixels.
        constexpr float kWidestWrap = 1.0e8f;

        std::uint32_t WrapWidth(float available)
        {
            // Written as a negated test so that NaN also gives 0. The cap below keeps the
            // conversion within range, and fractions are cut off: 250.7 gives 250.
            if (!(available > 0.0f))
                return 0;
            return std::uint32_t(std::min(available, kWidestWrap));
        }
    }

    // The handle points at a member of this label, so its deleter must not free it and nobody may
    // keep it longer than the label lives. The layout uses this format until SetTextFormat gives
    // it another.
    AdvancedLabel::AdvancedLabel()
        : ownFormatHandle(&ownFormat, InlineMemberDeleter()), layout(ownFormatHandle)
    {
        SetAutoSize(true, true);
        SetClipping(false);
        UpdateDefaultStyle();
    }

    // If the source uses its own format, the copy must use its own as well, because the source's
    // handle points into the source. A format given from outside stays shared by both.
    AdvancedLabel::AdvancedLabel(const AdvancedLabel& other)
        : Frame(other), TextSource(other), TextAlignment(other), regionsMouseEnabled(other.regionsMouseEnabled),
          ownFormat(other.ownFormat), ownFormatHandle(&ownFormat, InlineMemberDeleter()),
          layout(other.layout.GetFormat() == other.ownFormatHandle ? ownFormatHandle : other.layout.GetFormat()), alignment(other.alignment)
    {
        // The copied children include copies of the region frames: those are made afresh.
        children.RemoveWithTag(kRegionTag);
        // A pop-up has one owner: the copy's regions get clones of the owned pop-ups (one clone
        // for the regions that share one) and leave out those the source does not own.
        std::unordered_map<const Element*, Element*> clones;
        for (const TextRegion& region : other.regions)
        {
            if (region.popup == nullptr)
            {
                regions.push_back(region);
                continue;
            }
            if (!region.popup->ownedByParent)
                continue;
            // The null entry is made before cloning. If Clone returns null the entry stays null,
            // so other regions with the same pop-up are left out too, without a second attempt.
            auto [found, fresh] = clones.try_emplace(region.popup, nullptr);
            if (fresh && (found->second = region.popup->Clone()) != nullptr)
                found->second->SetName(region.popup->GetName());
            if (found->second != nullptr)
                regions.push_back({region.first, region.end, found->second});
        }
        RebuildRegionFrames();
    }

    // A region that spans several lines has several frames but one pop-up, which is attached to
    // one frame at a time. The frame under the mouse takes it from its sibling, which has to let
    // go first. A holder with another parent belongs to a different label and keeps it.
    void TextRegionFrame::TakePopup()
    {
        if (popup == nullptr || popup->GetAttachedOwner() == this)
            return;
        if (auto* holder = dynamic_cast<TextRegionFrame*>(popup->GetAttachedOwner()))
        {
            if (holder->GetParent() != GetParent())
                return;
            holder->DetachAllAttachedControls();
        }
        SetAttachedControl(kAttachCursor, popup);
    }

    void TextRegionFrame::OnMouseEnter(MouseEventArgs& args)
    {
        TakePopup();
        Frame::OnMouseEnter(args);
    }

    void TextRegionFrame::OnMouseMove(MouseEventArgs& args)
    {
        // Once this frame holds the pop-up, the repeated call ends at the owner comparison.
        TakePopup();
        Frame::OnMouseMove(args);
    }

    TextRegionFrame* AdvancedLabel::AddRegionFrame(Element* popup)
    {
        auto* frame = new TextRegionFrame(popup);
        frame->tag = kRegionTag;
        children.Append(frame);
        // The first frame made for a free pop-up gets it at once; further frames wait for the
        // mouse and TakePopup.
        if (popup != nullptr && popup->GetAttachedOwner() == nullptr)
            frame->SetAttachedControl(kAttachCursor, popup);
        // Null is a valid key here: the frames of all regions without a pop-up are listed under
        // it.
        regionFrames[popup].push_back(frame);
        return frame;
    }

    // Deletes the pop-ups marked as owned by their parent and leaves the others to whoever made
    // them.
    AdvancedLabel::~AdvancedLabel() { DropTextRegions(false); }

    // True means the parsed text is current, either already or after a successful refresh, so
    // callers use it as a guard before reading the layout.
    bool AdvancedLabel::RefreshLayout() { return !layout.IsDirty() || layout.Refresh(); }

    const std::wstring& AdvancedLabel::GetPlainText()
    {
        RefreshLayout();
        return layout.GetPlainText();
    }

    std::size_t AdvancedLabel::GetLineCount()
    {
        if (linesDirty)
            SetLinesDirty(!LayoutLines());
        return lines.size();
    }

    // Reads the lines as last broken and does not refresh them, unlike GetLineCount. With heights
    // of 20, 20 and 30, a count of 2 gives 40 and a count of 9 gives 70.
    std::int32_t AdvancedLabel::GetLinesHeight(std::size_t count) const
    {
        std::int32_t sum = 0;
        for (std::size_t i = 0; i < count && i < lines.size(); ++i)
            sum += lines[i].height;
        return sum;
    }

    // An unknown pop-up gives a shared empty list. The reference to a found list is good only
    // until the region frames are next rebuilt or removed.
    const std::vector<Frame*>& AdvancedLabel::GetRegionFrames(Element* popup) const
    {
        static const std::vector<Frame*> none;
        const auto found = regionFrames.find(popup);
        return found == regionFrames.end() ? none : found->second;
    }

    void AdvancedLabel::SetText(const std::wstring& text, bool silent)
    {
        if (text == layout.GetSourceText())
            return;
        // Regions are index ranges into the old text, so they go with it, as do the pop-ups they
        // own. Callers therefore set the text first and add regions afterwards.
        DropTextRegions(false);
        // A text the layout refuses (too long) shows nothing rather than the text before it.
        if (!layout.SetText(text))
            layout.SetText(std::wstring());
        // Marked before sizing, because OnSizeChanged breaks the lines at once only if it finds
        // them stale.
        SetLinesDirty(true);
        const BoolPair flags = GetAutoSize();
        ApplyAutoSize(flags.first, flags.second);
        SetLinesDirty(LayoutLines());
        RebuildRegionFrames();
        if (!silent)
            RaiseTextChanged();
    }

    void AdvancedLabel::SetTextAlign(std::int32_t value)
    {
        if (value == alignment)
            return;
        alignment = value;
        SetLinesDirty(true);
        RaiseTextAlignChanged();
    }

    void AdvancedLabel::SetEnabled(bool enabled)
    {
        Element::SetEnabled(enabled);
        ApplyEnabledSaturation(*this);
    }

    void AdvancedLabel::Relayout()
    {
        const BoolPair flags = GetAutoSize();
        // The order matters: the lines are broken at the width set here, and the region frames are
        // cut from those lines.
        ApplyAutoSize(flags.first, flags.second);
        SetLinesDirty(LayoutLines());
        RebuildRegionFrames();
    }

    void AdvancedLabel::SetFont(const FontDescriptor& font)
    {
        // The same loaded font: nothing. (Two descriptors without a loaded font are compared by
        // key, so that a font given before the device exists is not dropped.)
        const Platform::TextFont* current = GetD3DXFont(GetFont());
        if (current != nullptr && current == GetD3DXFont(font))
            return;
        Element::SetFont(font);
        if (!layout.GetSourceText().empty())
            Relayout();
    }

    void AdvancedLabel::UpdateDefaultStyle()
    {
        // Compared before the style is overwritten, while ownFormat still holds the previous font.
        // A change of colour alone asks for no new size.
        if (!(GetFont() == ownFormat.GetDefaultStyle().font))
            SetAutoSizePending(GetAutoSize());
        // The label's own format is kept up to date even while another is in use, so that
        // SetTextFormat can go back to it when given null.
        ownFormat.SetDefaultStyle(GetFont(), GetForegroundColour(), 0);
        const std::shared_ptr<TextFormat>& format = layout.GetFormat();
        if (format && format != ownFormatHandle)
            format->SetDefaultStyle(GetFont(), GetForegroundColour(), 0);
        if (format)
            format->SetScale(GetFontScale());
        layout.SetDirty(true);
    }

    void AdvancedLabel::SetTextFormat(const std::shared_ptr<TextFormat>& format)
    {
        const std::shared_ptr<TextFormat>& wanted = format ? format : ownFormatHandle;
        if (wanted == layout.GetFormat())
            return;
        DropTextRegions(false);
        layout.SetFormat(wanted);
        UpdateDefaultStyle();
        wanted->SetScale(GetFontScale());
        SetAutoSizePending(GetAutoSize());
        Relayout();
    }

    void AdvancedLabel::ApplyAutoSize(bool width, bool height)
    {
        // With neither axis automatic there is nothing to measure, and any pending request counts
        // as done.
        if (!width && !height)
        {
            SetAutoSizePending({false, false});
            return;
        }
        RefreshLayout();
        const FloatRect pad = GetPadding();
        const std::u16string& units = layout.GetPlainUnits();
        const auto measure = [&](std::uint32_t wrap) {
            return MeasureTextLayout(GetScale(), layout, units, std::int32_t(units.size()), wrap);
        };
        if (width)
        {
            // Returns without clearing the pending flags, so the request stays open until there is
            // a maximum width.
            if (GetMaxWidth() == 0.0f)
                return;
            if (height)
                measuredWidth = measuredHeight = 0.0f;
            // A label that sizes its width wraps at the maximum width less the padding. With a
            // maximum of 300 and padding of 4, 2, 4 and 2 it wraps at 292, and text measuring 120
            // by 18 makes a label of 128 by 22.
            const FloatSize measured = measure(WrapWidth(GetMaxWidth() - pad.left - pad.right));
            measuredWidth = measured.width;
            measuredHeight = measured.height;
            if (height)
                SetSize({measured.width + pad.left + pad.right, measured.height + pad.top + pad.bottom});
            else
                SetWidth(measured.width + pad.left + pad.right);
        }
        else
        {
            if (GetMaxHeight() == 0.0f)
                return;
            // With only the height automatic the width is fixed, so the text wraps at the label's
            // present width.
            const FloatSize measured = measure(WrapWidth(GetWidth() - pad.left - pad.right));
            measuredWidth = measured.width;
            measuredHeight = measured.height;
            SetHeight(measured.height + pad.top + pad.bottom);
        }
        SetAutoSizePending({false, false});
    }

    bool AdvancedLabel::LayoutLines()
    {
        // Cleared before the checks, so that a failed attempt leaves no outdated lines to draw.
        // The result is true only when new lines were broken.
        lines.clear();
        const FloatRect pad = GetPadding();
        const float inner = GetWidth() - pad.left - pad.right;
        if (GetWidth() == 0.0f || inner < 0.0f)
            return false;
        if (!RefreshLayout() || layout.GetPlainUnits().empty())
            return false;
        const FloatPoint scale = GetScale();
        // Lines are broken in screen pixels. WrapWidth cuts off fractions, so adding 0.5 rounds to
        // the nearest pixel: 100.5 at scale 1.25 is 125.625 and gives 126.
        layout.BreakLines(lines, layout.GetPlainUnits(), WrapWidth(inner * scale.x + 0.5f));
        const BoolPair autoSize = GetAutoSize();
        if (autoSize.first && autoSize.second)
            return true;
        std::int32_t widest = 0, sum = 0;
        for (const TextLine& line : lines)
        {
            widest = std::max(widest, line.width);
            sum += line.height;
        }
        // An automatic axis was measured by ApplyAutoSize, so only the others are filled in,
        // converted back to the label's units: three lines of 20 pixels at scale 1.25 give a
        // height of 48.
        if (!autoSize.first)
            measuredWidth = float(widest) / scale.x;
        if (!autoSize.second)
            measuredHeight = float(sum) / scale.y;
        return true;
    }

    bool AdvancedLabel::GetCaretX(std::int32_t index, bool trailing, std::int32_t& x)
    {
        return RefreshLayout() && layout.GetCaretX(index, trailing, x);
    }

    bool AdvancedLabel::HitTest(std::int32_t x, std::int32_t& index, std::int32_t& trailing)
    {
        return RefreshLayout() && layout.HitTest(x, index, trailing);
    }

    // GetCaretX measures along the text as one unbroken line, so each line passed takes its width
    // off x and adds its height to y. With two lines of 5 units, the first 50 wide and 20 high,
    // index 7 at x = 70 becomes x = 20, y = 20. The lines are used as last broken, and an index
    // beyond them gives false.
    bool AdvancedLabel::GetCaretPosition(std::int32_t index, bool trailing, std::int32_t& x, std::int32_t& y, std::int32_t& lineHeight)
    {
        if (!GetCaretX(index, trailing, x))
            return false;
        y = 0;
        for (const TextLine& line : lines)
        {
            // With >= a caret exactly at the end of a line stays on that line instead of moving to
            // the next.
            if (line.first + line.count >= index)
            {
                lineHeight = line.height;
                return true;
            }
            x -= line.width;
            y += line.height;
        }
        return false;
    }

    void AdvancedLabel::AddTextRegion(std::int32_t first, std::int32_t length, Element* popup)
    {
        // Stored with an exclusive end: first 5 and length 10 cover the units 5 to 14. The pop-up
        // may be null, and several regions may share one.
        regions.push_back({first, first + length, popup});
        RebuildRegionFrames();
    }

    void AdvancedLabel::SetRegionsMouseEnabled(bool enabled)
    {
        if (enabled == regionsMouseEnabled)
            return;
        // Stored as well as applied, because MakeRegionFrame gives the value to frames made later.
        regionsMouseEnabled = enabled;
        for (auto& [popup, frames] : regionFrames)
            for (Frame* frame : frames)
                frame->mouseEnabled = enabled;
    }

    void AdvancedLabel::TakeOutRegionFrame(Frame* frame)
    {
        // The pop-up is detached before the frame goes, since it belongs to the region and will be
        // attached to the frames of the next rebuild.
        frame->DetachAllAttachedControls();
        children.Remove(frame);
    }

    void AdvancedLabel::TakeOutRegionFrames()
    {
        for (auto& [popup, frames] : regionFrames)
            for (Frame* frame : frames)
                TakeOutRegionFrame(frame);
        // The map holds plain pointers to frames that have just left the child list, so it must
        // not keep them.
        regionFrames.clear();
    }

    void AdvancedLabel::RemoveTextRegion(Element* popup)
    {
        const auto found = regionFrames.find(popup);
        if (found != regionFrames.end())
        {
            for (Frame* frame : found->second)
                TakeOutRegionFrame(frame);
            regionFrames.erase(found);
        }
        // Removes every region that uses this pop-up, and with null every region that has none.
        // The pop-up itself is not deleted.
        std::erase_if(regions, [popup](const TextRegion& region) { return region.popup == popup; });
    }

    void AdvancedLabel::ClearTextRegions()
    {
        TakeOutRegionFrames();
        regions.clear();
    }

    void AdvancedLabel::DeleteTextRegions() { DropTextRegions(true); }

    // Called with false, this deletes only pop-ups owned by their parent; with true it deletes all
    // of them. ClearTextRegions deletes none.
    void AdvancedLabel::DropTextRegions(bool deleteAllPopups)
    {
        // The frames go first, so that no frame still has a pop-up attached when it is deleted
        // below.
        TakeOutRegionFrames();
        // Several regions may share a pop-up: each is deleted once.
        std::vector<Element*> doomed;
        for (const TextRegion& region : regions)
            if (region.popup != nullptr && (deleteAllPopups || region.popup->ownedByParent) &&
                std::find(doomed.begin(), doomed.end(), region.popup) == doomed.end())
                doomed.push_back(region.popup);
        regions.clear();
        for (Element* popup : doomed)
            delete popup;
    }

    void AdvancedLabel::MakeRegionFrame(Element* popup, FloatPoint from, FloatPoint to)
    {
        TextRegionFrame* frame = AddRegionFrame(popup);
        frame->mouseEnabled = regionsMouseEnabled;
        // The corners come in screen pixels, as the lines are measured, while a child's position
        // and size are in the label's units.
        const FloatPoint position = FromScreenUnits(from);
        const FloatPoint size = FromScreenUnits({to.x - from.x, to.y - from.y});
        frame->SetPosition(position.x, position.y);
        frame->SetSizeXY(size.x, size.y);
    }

    // Makes one frame for each line a region touches. Take two lines of 10 units, 100 and 80 wide
    // and 20 high, and a region from 5 to 15 whose carets lie at 50 and 140 along the unbroken
    // text. The first line gives a frame from (50, 0) to (100, 20). Its width then comes off x1,
    // leaving 40, and the second line gives (0, 20) to (40, 40). Without lines there are no
    // frames, but the regions stay for the next rebuild.
    void AdvancedLabel::RebuildRegionFrames()
    {
        TakeOutRegionFrames();
        for (const TextRegion& region : regions)
        {
            std::int32_t x0 = 0, x1 = 0;
            GetCaretX(region.first, false, x0);
            GetCaretX(region.end, false, x1);
            std::int32_t y = 0;
            bool started = false;
            FloatPoint start;
            for (const TextLine& line : lines)
            {
                const std::int32_t lineEnd = line.first + line.count;
                if (!started)
                {
                    if (lineEnd < region.first)
                        x0 -= line.width;
                    else
                    {
                        started = true;
                        start = {float(x0), float(y)};
                    }
                }
                if (started)
                {
                    if (lineEnd >= region.end)
                    {
                        MakeRegionFrame(region.popup, start, {float(x1), float(y + line.height)});
                        break;
                    }
                    MakeRegionFrame(region.popup, start, {float(line.width), float(y + line.height)});
                    start = {0.0f, float(y + line.height)};
                }
                x1 -= line.width;
                y += line.height;
            }
        }
    }

    // Laying out lines fails at once for an empty text or a width of 0, and would fail again: such
    // a label rests until its text, size or layout changes. So does one whose font is not loaded,
    // until a font loads (the UI root asks every resting element again then).
    bool AdvancedLabel::HasUpdateWork() const
    {
        // A type derived from these two may do more in its Update, so it reports work at all
        // times.
        return !IsOneOf<AdvancedLabel, ThemedLabel>() || LayoutPending() ||
               (linesDirty && !layout.GetSourceText().empty() && GetWidth() != 0.0f && !layout.WaitsForFont());
    }
    // The type of a pointer to an inherited member names the base class. If ThemedLabel declared
    // its own Update the types would differ, and the assertion would stop the build.
    static_assert(std::is_same_v<decltype(&ThemedLabel::Update), decltype(&AdvancedLabel::Update)>, "a themed label updates as its base does");

    void AdvancedLabel::SetLinesDirty(bool dirty)
    {
        linesDirty = dirty;
        // A resting label is not updated by itself, so marking lines by writing the field directly
        // could leave them stale.
        if (dirty)
            RequestUpdate();
    }

    void AdvancedLabel::Update(float, float)
    {
        const BoolPair size = GetAutoSizePending(), span = GetAutoSpanPending();
        // Sizing comes before the lines, since a new width changes where they break.
        if (size.first || size.second || span.first || span.second)
            UpdatePendingLayout();
        if (linesDirty)
        {
            SetLinesDirty(!LayoutLines());
            RebuildRegionFrames();
        }
    }

    void AdvancedLabel::OnSizeChanged()
    {
        SetAutoSizePending(GetAutoSize());
        // Lines that were already stale are broken now, at the new size; current ones are only
        // marked and left to Update.
        if (linesDirty)
            SetLinesDirty(!LayoutLines());
        else
            SetLinesDirty(true);
        Element::OnSizeChanged();
    }

    void AdvancedLabel::OnMaxSizeChanged()
    {
        SetAutoSizePending(GetAutoSize());
        if (linesDirty)
            SetLinesDirty(!LayoutLines());
        else
            SetLinesDirty(true);
    }

    void AdvancedLabel::OnScreenResized(FloatSize size)
    {
        Element::OnScreenResized(size);
        // Lines are broken in pixels, so they become stale when a new screen size changes the
        // scale.
        SetLinesDirty(true);
        SetAutoSizePending(GetAutoSize());
    }

    void AdvancedLabel::Invalidate()
    {
        if (const std::shared_ptr<TextFormat>& format = layout.GetFormat())
            format->SetScale(GetFontScale());
        UpdateDefaultStyle();
        const BoolPair flags = GetAutoSize();
        ApplyAutoSize(flags.first, flags.second);
    }

    void AdvancedLabel::OnFontChanged()
    {
        Element::OnFontChanged();
        UpdateDefaultStyle();
    }

    void AdvancedLabel::OnBackgroundColourChanged()
    {
        Frame::OnBackgroundColourChanged();
        UpdateDefaultStyle();
    }

    void AdvancedLabel::OnForegroundColourChanged()
    {
        Frame::OnForegroundColourChanged();
        UpdateDefaultStyle();
    }

    void AdvancedLabel::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        if (lines.empty())
            return;
        const FloatRect pad = GetPadding();
        FloatRect rect{pad.left, pad.top, GetWidth() - pad.right, GetHeight() - pad.bottom};
        const float inner = rect.bottom - rect.top;
        // Only spare height is shared out, so text taller than the box starts at the top. With 100
        // inside the padding and text 40 high, alignments 3 to 5 move it down by 30 and 6 to 8 by
        // 60. The horizontal part is left to DrawTextLayout, which gets the alignment too.
        if (!GetAutoSize().second && measuredHeight < inner)
        {
            if (alignment >= 3 && alignment <= 5)
                rect.top += (inner - measuredHeight) / 2.0f;
            else if (alignment >= 6 && alignment <= 8)
                rect.top += inner - measuredHeight;
        }
        const std::u16string& units = layout.GetPlainUnits();
        glyphCache.Rewind();
        DrawTextLayout(context, layout, lines, lines.size(), units, 0, std::int32_t(units.size()), rect, alignment, 0, &glyphCache);
    }

    ThemedLabel::ThemedLabel()
    {
        // The style variables are read once, while the label is built; nothing here follows a
        // later change to them.
        const FontDescriptor themed(FindStyleString(L"$fontName").second, false, false, 1.0f, false,
                                    std::uint16_t(FindStyleInteger(L"$globalFontSizeNormal").second));
        AdvancedLabel::SetFont(themed);
        SetBackgroundColour(FindStyleColour(L"$globalBackgroundColour").second);
        SetForegroundColour(0xFFFFFFFFu);
        SetPadding({4.0f, 2.0f, 4.0f, 2.0f});
    }
}

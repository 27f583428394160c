/*
 * Keeps the chat's lines as labels and lays out, scrolls, fades and trims them. AddLine, removals
 * and channel changes only mark the layout as pending; Update then trims, lays out, runs the base
 * frame, scrolls to the end if the view was there, and fades, in that order. The scroll range, the
 * cell rectangles and the end position all count wrapped text lines of shown channels, so they
 * must skip the same labels. How lines fade depends on two bytes read through pointers into the
 * chat window.
 */
#include "ui/ingame/chat/chat_output.h"

#include <algorithm>

#include "items/item.h"
#include "ui/controls/style_variables.h"
#include "ui/float_to_int.h"
#include "ui/ingame/chat/chat_channels.h"
#include "ui/ingame/common/hud_services.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        FontDescriptor ChatFont()
        {
            // The size is raised to the minimum before it is narrowed to 16 bits, so a zero or
            // negative style value cannot wrap into a huge font.
            const std::int32_t size = std::max<std::int32_t>(FindStyleInteger(L"$globalFontSizeNormal").second, FontDescriptor::kMinimumPixelSize);
            return FontDescriptor(FindStyleString(L"$fontName").second, false, false, 1.0f, false, std::uint16_t(size));
        }

        // Fade compares opacities in this byte form because the window's alpha arrives as a byte.
        std::uint8_t AlphaByte(float opacity) { return std::uint8_t(TruncateWrapped(opacity * 255.0f) & 0xFF); }

        // Tick comparisons that survive the 49-day wrap of the millisecond clock.
        bool Reached(std::uint32_t now, std::uint32_t when) { return std::int32_t(now - when) >= 0; }
    }

    Standard::Picture* ChatMessageLabel::AddInlinePicture(const std::shared_ptr<Image>& image, std::int32_t position)
    {
        auto* picture = new Standard::Picture();
        picture->tag = kChatPictureTag;
        picture->mouseEnabled = false;
        children.Append(picture);
        if (picture->GetImage() != image)
            picture->SetImage(image, true);
        // Recorded before placing, because PlaceInlinePicture returns at once for a picture it
        // does not find here.
        pictures_[picture] = position;
        PlaceInlinePicture(*picture);
        return picture;
    }

    // Fits the picture into the gap the text leaves for it and centres it there. The gap is
    // measured from the laid-out text, so this has to run again whenever the line wraps
    // differently. If the text gives no caret position, the picture stays as it was.
    void ChatMessageLabel::PlaceInlinePicture(Standard::Picture& picture)
    {
        const auto found = pictures_.find(&picture);
        if (found == pictures_.end())
            return;
        // Caret positions come from the line layout, so it must be current; the flag stays set
        // when the layout fails.
        if (linesDirty)
            linesDirty = !LayoutLines();
        const std::wstring& text = GetText();
        const std::int32_t first = Utf16IndexOf(text, std::size_t(std::max(found->second, 0)));
        // The trailing edge of the fourth character: for position 10 the slot runs from the front
        // of character 10 to the back of character 13.
        const std::int32_t last = Utf16IndexOf(text, std::size_t(std::max(found->second, 0)) + 3);
        std::int32_t x0 = 0, y0 = 0, height = 0, x1 = 0, y1 = 0, height1 = 0;
        if (!GetCaretPosition(first, false, x0, y0, height) || !GetCaretPosition(last, true, x1, y1, height1))
            return;
        // Caret positions are in scaled units, while a child's size and position are in the
        // label's own, hence the divisions.
        const FloatPoint scale = GetScale();
        const float slotX = float(x0) / scale.x, slotWidth = float(x1 - x0) / scale.x;
        const float lineTop = float(y0) / scale.y, slotHeight = float(height) * 1.1f / scale.y;
        const float lineHeight = float(height) / scale.y;
        const FloatSize size = picture.GetSize();
        if (size.width <= 0.0f || size.height <= 0.0f)
            return;
        // The longer side fills the slot and the other keeps the proportions: a 64 by 32 picture
        // in a slot 20 wide becomes 20 by 10.
        if (size.width >= size.height)
            picture.SetSizeXY(slotWidth, size.height * slotWidth / size.width);
        else
            picture.SetSizeXY(size.width * slotHeight / size.height, slotHeight);
        const FloatSize placed = picture.GetSize();
        picture.SetPosition(slotX + slotWidth / 2.0f - placed.width / 2.0f, lineTop + lineHeight / 2.0f - placed.height / 2.0f);
    }

    void ChatMessageLabel::PlaceInlinePictures()
    {
        if (linesDirty)
            linesDirty = !LayoutLines();
        for (Element* child : children.Items())
            if (child->tag == kChatPictureTag)
                if (auto* picture = dynamic_cast<Standard::Picture*>(child))
                    PlaceInlinePicture(*picture);
    }

    ChatOutput::ChatOutput(const std::uint8_t* linesFade, const std::uint8_t* currentAlpha)
        : linesFade_(linesFade), currentAlpha_(currentAlpha), font_(ChatFont())
    {
        horizontalPolicy = Standard::kScrollNone;
        verticalBar->SetStyle(Standard::Scrollbar::kCompact);
        activeLayout = this;
        SetFont(font_);
        VerticalScrolled.Subscribe(this, &ChatOutput::OnScrolled);
    }

    ChatOutput::~ChatOutput()
    {
        // Unsubscribed first, so that the removals below cannot call OnScrolled on a
        // half-destroyed output.
        VerticalScrolled.Unsubscribe(this, &ChatOutput::OnScrolled);
        // Labels before their lines: a label's link previews point at the items its line keeps.
        while (!lines_.empty())
            RemoveOldest();
    }

    // The 20 units are a margin of 10 on both sides, matching the x of 10 that LayOut gives the
    // labels. A width of 400 with a bar of 12 leaves 368; a frame too narrow gives 0.
    float ChatOutput::GetLineWidth() const { return std::max(0.0f, GetWidth() - verticalBar->GetWidth() - 20.0f); }

    // Returns the new line's label, which stays valid only until the line is trimmed or cleared.
    // An unknown channel is treated as the local one.
    ChatMessageLabel* ChatOutput::AddLine(std::int32_t channel, const std::wstring& text, bool clickable, const std::wstring& senderName,
                                          std::uint8_t flags, const std::vector<ChatColourSpan>* spans, const ChatMessageKey& key)
    {
        if (!IsChatChannel(channel))
            channel = kChatLocal;
        // A flood while the player reads old lines: the oldest go rather than memory.
        if (lines_.size() >= kFloodLimit)
        {
            // Warned once per flood: the flag is reset only when Update trims the lines again.
            if (!floodWarned_)
                LOG_WARN(L"More than " << kFloodLimit << L" chat lines arrived while scrolled up; the oldest are dropped");
            floodWarned_ = true;
            // Removes down to one below the limit, which leaves room for the line being added.
            while (lines_.size() >= kFloodLimit)
                RemoveOldest();
        }
        LineInfo info;
        info.channel = channel;
        info.alwaysShown = (flags & kChatAlwaysShown) != 0;
        info.flags = flags;
        // Each name is stored once and lines hold only its index. Names are appended and not
        // removed, so an index stays valid however many lines go.
        if (clickable && !senderName.empty() && (flags & kChatHighlighted) == 0)
        {
            const auto found = std::find(senderNames_.begin(), senderNames_.end(), senderName);
            const std::size_t index = std::size_t(found - senderNames_.begin());
            // The index is 16 bits with one value meaning none: past that a line is not clickable.
            if (index < kNoSender)
            {
                // For a new name the index equals the old size, which is exactly where it is
                // stored now.
                if (found == senderNames_.end())
                    senderNames_.push_back(senderName);
                info.senderIndex = std::uint16_t(index);
                info.key = key;
            }
        }

        auto* label = new ChatMessageLabel();
        // Hidden until LayOut has given it a place, so it does not show at a wrong position first.
        label->SetVisible(false);
        children.Append(label);
        label->MouseDown.Subscribe(this, &ChatOutput::OnLineMouseDown);

        std::uint32_t sender = kChatChannels[std::size_t(channel)].colour;
        std::uint32_t body = kChatBodyColour;
        if (flags & kChatFromDeveloper)
            body = kChatDeveloperColour;
        else if (flags & kChatFromModerator)
            body = kChatModeratorColour;
        // Tested last, so a highlight overrides the developer and moderator colours and the
        // channel's sender colour too.
        if (flags & kChatHighlighted)
            sender = body = kChatHighlightColour;
        info.colouring = std::make_shared<ChatLineColouring>(font_, body, sender, spans != nullptr ? *spans : std::vector<ChatColourSpan>{});
        // The colouring has its own copy of the font, so it must be given the label's scale
        // separately.
        info.colouring->SetScale(label->GetFontScale());
        info.label = label;

        label->SetTextFormat(info.colouring);
        label->SetAutoSize(false, true);
        label->SetName(L"message_label");
        label->SetTextAlign(0);
        // The width comes before the text because only the height adjusts itself, and
        // UpdateScrollRange below already counts the wrapped lines.
        label->SetWidth(GetLineWidth());
        label->SetText(text);
        // With both times at 0 a line does not linger, so its colour takes the window's alpha in
        // the top byte and keeps its red, green and blue.
        if (hold_ == 0 && fade_ == 0)
            label->SetForegroundColour((label->GetForegroundColour() & 0x00FFFFFFu) | (std::uint32_t(*currentAlpha_) << 24));

        std::uint32_t expiry = GetTickCount() + hold_;
        // 0 is taken: it marks a line that has faded.
        if (expiry == 0)
            expiry = 1;
        lines_.push_back({expiry, std::move(info)});
        UpdateScrollRange(false);
        relayoutPending_ = true;
        return label;
    }

    void ChatOutput::UpdateScrollRange(bool force)
    {
        // The stored range starts at -1, so the first call goes through even for a count of 0.
        const std::int32_t count = CountTextLines();
        if (count == scrollRange_ && !force)
            return;
        scrollRange_ = count;
        SetScrollCells(0, unsigned(count));
        MarkDirty();
    }

    void ChatOutput::RemoveOldest()
    {
        if (lines_.empty())
            return;
        // The label (with its link previews) goes before the items the previews describe.
        const Line line = std::move(lines_.front());
        // Taken out of the list before the label goes, while the local copy keeps the linked items
        // alive until the function ends.
        lines_.pop_front();
        ChatMessageLabel* label = line.info.label;
        label->MouseDown.Unsubscribe(this, &ChatOutput::OnLineMouseDown);
        // A label that is no longer a child of the output would not be reached through the child
        // list, so it is deleted directly.
        if (label->GetParent() == this)
            children.Remove(label);
        else
            delete label;
        relayoutPending_ = true;
    }

    void ChatOutput::KeepItems(const ChatMessageLabel& label, std::vector<std::shared_ptr<Items::Item>> items)
    {
        // Searches from the newest line and replaces the items kept before. If no line has this
        // label, the items are not kept.
        for (auto line = lines_.rbegin(); line != lines_.rend(); ++line)
            if (line->info.label == &label)
            {
                line->info.items = std::move(items);
                return;
            }
    }

    void ChatOutput::Clear()
    {
        // Only the lines go: the sender names, the shown channels and the fade times stay.
        while (!lines_.empty())
            RemoveOldest();
        relayoutPending_ = true;
    }

    void ChatOutput::HideChannel(std::int32_t channel)
    {
        // Nothing is laid out for a channel already hidden. Lines flagged as always shown stay
        // visible whatever the set holds.
        if (shownChannels_.erase(channel) != 0)
            relayoutPending_ = true;
    }

    void ChatOutput::ShowChannel(std::int32_t channel)
    {
        if (shownChannels_.insert(channel).second)
            relayoutPending_ = true;
    }

    void ChatOutput::SetFadeTimes(std::uint32_t hold, std::uint32_t fade)
    {
        // The hold time is built into a line's expiry when it is added, so a change affects later
        // lines only; the fade time is read at each update and also changes lines already fading.
        hold_ = hold;
        fade_ = fade;
    }

    std::int32_t ChatOutput::CountTextLines()
    {
        std::int32_t count = 0;
        for (Line& line : lines_)
            if (IsLineShown(line.info))
                count += std::int32_t(line.info.label->GetLineCount());
        // A message wrapped onto three lines adds three, so the bar steps through long messages
        // line by line.
        return count;
    }

    void ChatOutput::ScrollToEnd()
    {
        verticalBar->ScrollIntoView(CountTextLines());
    }

    FloatRect ChatOutput::GetCellRect(unsigned, unsigned row) const
    {
        // The column is ignored, and the clamp keeps a huge row from turning negative in the
        // conversion.
        return const_cast<ChatOutput*>(this)->GetLineRect(std::int32_t(std::min<unsigned>(row, 0x7FFFFFFFu)));
    }

    FloatRect ChatOutput::GetLineRect(std::int32_t n)
    {
        if (n < 0)
            return {};
        std::int32_t first = 0;
        for (Line& line : lines_)
        {
            if (!IsLineShown(line.info))
                continue;
            ChatMessageLabel& label = *line.info.label;
            const std::int32_t count = std::int32_t(label.GetLineCount());
            if (n < first + count)
            {
                const std::size_t index = std::size_t(n - first);
                const float scale = label.GetScale().y;
                const float offset = float(label.GetLinesHeight(index)) / scale;
                const float height = float(label.GetLines()[index].height) / scale;
                const FloatPoint p = label.GetPosition();
                return {p.x, p.y + offset, p.x + label.GetWidth(), p.y + offset + height};
            }
            first += count;
        }
        return {};
    }

    void ChatOutput::OnSizeChanged()
    {
        ScrollableFrame::OnSizeChanged();
        relayoutPending_ = true;
    }

    void ChatOutput::LayOut()
    {
        const float width = GetLineWidth();
        float y = 0.0f;
        const bool fading = *linesFade_ != 0;
        for (Line& line : lines_)
        {
            ChatMessageLabel& label = *line.info.label;
            const bool shown = IsLineShown(line.info);
            // A line that has faded out stays hidden: showing a label lays its text out anew, and
            // doing that for every faded line at each new line cost more than the rest of the
            // frame. The fade shows it again when it must.
            if (!(shown && fading && line.expiry == 0 && !label.IsVisible()))
                label.SetVisible(shown);
            if (!shown)
                continue;
            if (label.GetWidth() != width)
                label.SetWidth(width);
            // The height the width gives, now: the lines below are placed by it.
            if (label.GetAutoSizePending().first || label.GetAutoSizePending().second)
                label.UpdatePendingLayout();
            label.SetPosition(10.0f, y);
            // Placed only after width and height are settled, since rewrapping moves the gaps in
            // the text.
            label.PlaceInlinePictures();
            // A line that has merely faded out still takes up its height, so the others do not
            // jump when it shows again.
            y += label.GetHeight();
        }
        // A new width may have changed the number of wrapped lines, so the range is counted again.
        UpdateScrollRange(false);
    }

    void ChatOutput::Update(float totalTime, float elapsed)
    {
        if (atBottom_ && lines_.size() > kLineLimit)
        {
            // Spreads the work over updates: 620 lines shrink to 570, then 520, then 500.
            for (std::size_t removed = 0; removed < kTrimPerUpdate && lines_.size() > kLineLimit; ++removed)
                RemoveOldest();
            floodWarned_ = false;
        }
        // Read after the trimming, which itself asks for a layout.
        const bool relayout = relayoutPending_;
        if (relayout)
            LayOut();
        ScrollableFrame::Update(totalTime, elapsed);
        if (relayout && atBottom_)
            ScrollToEnd();
        // Cleared last, so that requests raised by the layout and scrolling above do not bring on
        // another layout at the next update.
        relayoutPending_ = false;
        Fade();
    }

    void ChatOutput::Fade()
    {
        // One tick value serves all lines, so lines of equal expiry fade in step.
        const std::uint32_t now = GetTickCount();
        const bool fading = *linesFade_ != 0;
        const std::uint8_t alpha = *currentAlpha_;
        for (Line& line : lines_)
        {
            if (!IsLineShown(line.info))
                continue;
            ChatMessageLabel& label = *line.info.label;
            label.SetRegionsMouseEnabled(!fading);
            float opacity = label.GetOpacity();
            if (fading)
            {
                if (line.expiry != 0 && Reached(now, line.expiry))
                {
                    const std::uint32_t e = now - line.expiry;
                    if (e < fade_)
                        opacity = 1.0f - float(e) / float(fade_);
                    else
                        line.expiry = 0;
                }
                // A line that has just faded out follows the window at once, so that it hides now.
                if (line.expiry == 0 && alpha != AlphaByte(opacity))
                    opacity = float(alpha) / 255.0f;
            }
            else if (AlphaByte(opacity) < alpha)
                opacity = float(alpha) / 255.0f;
            label.SetOpacity(opacity);
            // Visibility follows the opacity just set: a line hides when its alpha byte reaches 0
            // and returns once the window's alpha lifts it.
            if (fading)
            {
                const bool clear = AlphaByte(label.GetOpacity()) == 0;
                if (label.IsVisible() && clear)
                    label.SetVisible(false);
                else if (!label.IsVisible() && !clear)
                    label.SetVisible(true);
            }
            else if (!label.IsVisible())
                label.SetVisible(true);
            // A line takes clicks only while the window is fully opaque, not during its opening or
            // closing.
            label.mouseEnabled = alpha == 255;
        }
    }

    void ChatOutput::OnScrolled(Standard::Scrollbar*, Standard::ScrollEventArgs* args)
    {
        // An event without movement must not change whether the view counts as being at the
        // bottom.
        if (args->delta == 0)
            return;
        UIRoot* root = GetUIRoot();
        for (Line& line : lines_)
            for (Element* child : line.info.label->children.Items())
            {
                // Previews attached to a line's children would be left behind as the line moves,
                // so they are detached and an open tooltip is hidden.
                if (child->attachedCount != 0 && root != nullptr)
                    root->HideTooltip();
                child->DetachAllAttachedControls();
            }
        // Only a negative delta, a move towards the end, can reach the bottom: with maximum 100
        // and page 20 that is position 80 or more. The 64-bit sum cannot overflow. Any other move
        // stops new lines from pulling the view down and suspends the trimming in Update.
        if (lines_.empty())
            atBottom_ = true;
        else if (args->delta < 0)
            atBottom_ = std::int64_t(verticalBar->model.position) + verticalBar->model.page >= verticalBar->model.maximum;
        else
            atBottom_ = false;
    }

    void ChatOutput::OnLineMouseDown(Element* sender, MouseEventArgs* args)
    {
        if (args->button != 2)
            return;
        for (const Line& line : lines_)
        {
            if (line.info.label != sender)
                continue;
            // Without a session or a stored sender the click raises nothing.
            if (session_ == nullptr || line.info.senderIndex == kNoSender || line.info.senderIndex >= senderNames_.size())
                return;
            // A copy: a listener may clear the output.
            const LineInfo info = line.info;
            const std::wstring name = senderNames_[info.senderIndex];
            SenderClicked.Raise(info, name);
            // Leaves at once, because a listener that changed the lines would have invalidated the
            // loop.
            return;
        }
    }
}

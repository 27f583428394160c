/*
 * Colours chat input as text runs and drives a text box whose leading prefix stays drawn as a tag
 * at the left while later text scrolls behind it. The prefix length fixes the tag's rectangle, its
 * indent and the earliest character the view may begin at. Drawing, caret positions, hit testing
 * and scrolling share that indent, so a change to one must be matched in the others. Mouse and
 * arrow-key handling also push the caret out of item links, so that a link is stepped over as one
 * unit.
 */
#include "ui/ingame/chat/chat_input_box.h"

#include <algorithm>

#include "ui/controls/ui_root.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"
#include "ui/ingame/chat/chat_channels.h"
#include "ui/ingame/chat/chat_line_colouring.h"
#include "ui/ingame/chat/chat_text.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Falls in the 3 to 5 band that the drawing code below centres vertically.
        constexpr std::int32_t kInputTextMiddleLeft = 3;
    }

    ChatInputColouring::ChatInputColouring(std::function<bool(const std::wstring&)> isKnownName, const FontDescriptor& font, std::uint32_t textColour,
                                           std::uint32_t unknownNameColour, std::uint32_t knownNameColour)
        : isKnownName_(std::move(isKnownName)), font_(font), textColour_(textColour), unknownNameColour_(unknownNameColour),
          knownNameColour_(knownNameColour), knownNameSecondColour_(0)
    {
    }

    // Produces at most two runs that together cover the source without a gap. For "  @Bob hi" the
    // name run is 0 to 6, leading blanks included, and the text run is 6 to 9.
    void ChatInputColouring::Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source)
    {
        runs.clear();
        plainText = source;
        const auto add = [&](std::size_t from, std::size_t to, std::uint32_t colour, std::uint32_t background) {
            if (from >= to)
                return;
            TextRun& run = runs.emplace_back();
            // Run positions are converted from wide-string indexes, and the length is the
            // difference of two converted ends, because one wide character may take two UTF-16
            // units.
            run.start = Utf16IndexOf(source, from);
            run.length = Utf16IndexOf(source, to) - run.start;
            run.font = font_;
            run.colour = colour;
            run.background = background;
        };
        std::size_t at = 0;
        while (at < source.size() && ChatText::IsBlank(source[at]))
            ++at;
        std::size_t covered = 0;
        if (at < source.size() && source[at] == L'@')
        {
            // Without a following space, find returns npos and the minimum turns that into the end
            // of the text. A lone "@" gives an empty name.
            const std::size_t nameEnd = std::min(source.find(L' ', at + 1), source.size());
            const std::wstring name = source.substr(at + 1, nameEnd - at - 1);
            const bool known = isKnownName_ && isKnownName_(name);
            add(0, nameEnd, known ? knownNameColour_ : unknownNameColour_, known ? knownNameSecondColour_ : 0);
            covered = nameEnd;
        }
        add(covered, source.size(), textColour_, 0);
    }

    void ChatInputColouring::SetScale(float scale)
    {
        // The self-comparison is true only for NaN, which would slip past the less-than test.
        if (scale < FontDescriptor::kMinimumScale || scale != scale)
            scale = FontDescriptor::kMinimumScale;
        if (scale == font_.GetScale())
            return;
        font_.SetScale(scale);
    }

    // The links are borrowed, not copied, and are read again at each lookup, so they must outlive
    // the box. Null means there are no links.
    ChatInputBox::ChatInputBox(const ChatItemLinks* links) : links_(links)
    {
        SetTextAlign(kInputTextMiddleLeft);
        maximumLength = kMaximumLength;
    }

    void ChatInputBox::SetPrefixLength(std::int32_t length)
    {
        // The limit is the text present now, so set the text first: a prefix of 5 on an empty text
        // becomes 0.
        prefixLength_ = std::clamp(length, 0, PlainLength());
        UpdateTagRect();
    }

    void ChatInputBox::OnSizeChanged()
    {
        AdvancedTextBox::OnSizeChanged();
        UpdateTagRect();
    }

    void ChatInputBox::UpdateTagRect()
    {
        if (prefixLength_ <= 0)
        {
            tagRect_ = {};
            return;
        }
        const FloatRect client = GetClientRect(true, false);
        float right = client.left;
        // Takes the trailing edge of the prefix's last character in unscrolled coordinates, so
        // scrolling does not move the tag.
        GetCaretPoint(prefixLength_ - 1, true, right, false);
        tagRect_ = {client.left, client.top, right + 2.0f, client.bottom};
        const float h = GetMeasuredSize().height, height = client.bottom - client.top;
        if (h > 0.0f && height > h)
        {
            const std::int32_t alignment = GetTextAlign();
            // Alignments 3 to 5 centre the tag and 6 to 8 put it at the bottom. With a client
            // height of 30 and text 20 high, centring moves the top down by 5.
            if (alignment >= 3 && alignment <= 5)
                tagRect_.top += (height - h) / 2.0f;
            else if (alignment >= 6 && alignment <= 8)
                tagRect_.top += height - h;
            tagRect_.bottom = tagRect_.top + h;
        }
    }

    void ChatInputBox::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        DrawTextAndSelection(context, TagScrolled() ? TagIndent() : 0.0f);
        // The tag and its prefix stay at the left where the unscrolled text has them; a scrolled
        // text begins after them.
        if (prefixLength_ <= 0)
            return;
        UpdateTagRect();
        DrawFilledRectangle(kTagColour, tagRect_, context);
        // The tag fill covers any selection drawn beneath it, so the part inside the prefix is
        // painted again. Caret 2, anchor 9 and prefix 5 give 2 to 5.
        const std::int32_t lo = std::min(caret, anchor), hi = std::min(std::max(caret, anchor), prefixLength_);
        if (lo < hi)
        {
            float left = 0.0f, right = 0.0f;
            GetCaretPoint(lo, false, left, false);
            GetCaretPoint(hi, false, right, false);
            DrawFilledRectangle(selectionBoxColour, {left, tagRect_.top, right, tagRect_.bottom}, context);
        }
        FloatRect textRect = GetClientRect(true, false);
        textRect.left += float(inset);
        const float h = GetMeasuredSize().height, height = GetHeight();
        if (height > h)
        {
            const std::int32_t alignment = GetTextAlign();
            const float shift = alignment >= 3 && alignment <= 5 ? (height - h) / 2.0f : (alignment >= 6 && alignment <= 8 ? height - h : 0.0f);
            textRect.top = shift;
            textRect.bottom += shift;
        }
        // Drawn last, so that the prefix's glyphs lie over both the fill and the selection.
        DrawTextRange(context, textRect, 0, prefixLength_, 0);
    }

    // Subtracting the first character's position leaves the prefix's width in pixels, which is
    // divided by the scale and given a gap of 1. 60 pixels at scale 1.5 give 41.
    float ChatInputBox::TagIndent()
    {
        if (prefixLength_ <= 0)
            return 0.0f;
        std::int32_t pixels = 0;
        if (!GetCaretX(prefixLength_ - 1, true, pixels))
            return 0.0f;
        std::int32_t start = 0;
        GetCaretX(0, false, start);
        return float(pixels - start) / GetScale().x + 1.0f;
    }

    void ChatInputBox::PlaceCaret(std::int32_t index)
    {
        AdvancedTextBox::PlaceCaret(index);
        const float indent = TagScrolled() ? TagIndent() : 0.0f;
        if (indent > 0.0f)
        {
            // The view never begins inside the prefix, and the caret stays inside the view the
            // tag narrows.
            const std::int32_t length = PlainLength();
            firstVisible = std::max(firstVisible, std::min(prefixLength_, length));
            const FloatPoint scale = GetScale();
            const FloatRect client = GetClientRect(true, false);
            // Width in pixels left for text beside the tag. Scale 1.5, client width 200, inset 4
            // and indent 41 give 294 - 61 = 233.
            const std::int32_t view = TruncatePixel(double(scale.x) * (double(client.right - client.left) - inset)) - TruncatePixel(double(scale.x) * indent);
            std::int32_t right = 0;
            // Before the end of the text this is the far edge of the character at the caret, so
            // that character stays in view too.
            GetCaretX(caret, caret != length, right);
            // Drops characters from the left until the caret's edge fits, stopping at the caret
            // itself even if it never does.
            while (firstVisible < caret)
            {
                std::int32_t left = 0;
                GetCaretX(firstVisible, false, left);
                if (right <= left + view)
                    break;
                ++firstVisible;
            }
            std::int32_t shown = 0;
            GetCaretX(firstVisible, false, shown);
            // Puts the first visible character just after the tag: indent 41, shown 90 and scale
            // 1.5 give an offset of -19.
            SetContentOffset({indent - float(shown) / scale.x, GetContentOffset().y});
        }
        // Must follow the scroll adjustment, since it depends on the final firstVisible.
        HideScrolledPictures();
    }

    bool ChatInputBox::GetCaretPoint(std::int32_t index, bool trailing, float& x, bool relative)
    {
        if (!relative || !TagScrolled())
            return AdvancedTextBox::GetCaretPoint(index, trailing, x, relative);
        // A position of the prefix as the tag shows it; any other after the tag.
        if (index < firstVisible && index <= prefixLength_)
            return AdvancedTextBox::GetCaretPoint(index, trailing, x, false);
        if (!AdvancedTextBox::GetCaretPoint(index, trailing, x, true))
            return false;
        x += TagIndent();
        return true;
    }

    bool ChatInputBox::HitTestPoint(float localX, std::int32_t& index, std::int32_t& trailing)
    {
        float end = 0.0f;
        if (!TagScrolled())
            return AdvancedTextBox::HitTestPoint(localX, index, trailing);
        // Right of the tag, the indent that GetCaretPoint adds is taken off again before the base
        // class looks up the position.
        if (!GetCaretPoint(prefixLength_, false, end, false) || localX >= end)
            return AdvancedTextBox::HitTestPoint(localX - TagIndent(), index, trailing);
        // Over the tag: the nearest caret stop of the prefix as drawn there.
        index = 0;
        trailing = 0;
        float best = -1.0f;
        // The prefix's end is included, so a click can land just behind it. On equal distances the
        // lower index wins.
        for (std::int32_t i = 0; i <= prefixLength_; ++i)
        {
            float at = 0.0f;
            if (!GetCaretPoint(i, false, at, false))
                continue;
            const float distance = at > localX ? at - localX : localX - at;
            if (best < 0.0f || distance < best)
            {
                best = distance;
                index = i;
            }
        }
        return best >= 0.0f;
    }

    // Compares unscrolled positions with a tolerance of 1, and also shows pictures again once the
    // view scrolls back.
    void ChatInputBox::HideScrolledPictures()
    {
        float shownFrom = 0.0f;
        if (!GetCaretPoint(firstVisible, false, shownFrom, false))
            return;
        for (Element* child : children.Items())
            if (child->tag == kChatPictureTag)
                child->SetVisible(firstVisible == 0 || child->GetPosition().x >= shownFrom - 1.0f);
    }

    // Both edges are outside the link: with start 4 and length 6, only positions 5 to 9 match. The
    // result points into the borrowed links.
    const ChatItemLink* ChatInputBox::FindLinkAround(std::int32_t position) const
    {
        if (links_ == nullptr)
            return nullptr;
        for (const auto& [start, link] : *links_)
            if (start < position && position < start + link.length)
                return &link;
        return nullptr;
    }

    // Mode 0 goes to the link's start, 1 to its end and 2 to the nearer edge, with ties going to
    // the start. For a link from 4 to 10, mode 2 sends 7 to 4 and 8 to 10.
    void ChatInputBox::MoveCaretOutOfLink(int mode)
    {
        const ChatItemLink* link = FindLinkAround(caret);
        if (link == nullptr)
            return;
        const std::int32_t end = link->start + link->length;
        std::int32_t to = link->start;
        if (mode == 1 || (mode == 2 && end - caret < caret - link->start))
            to = end;
        // Noted before the caret moves, so that an empty selection stays empty while a real one
        // keeps its anchor.
        const bool anchorFollows = anchor == caret;
        PlaceCaret(to);
        if (anchorFollows)
            anchor = caret;
    }

    void ChatInputBox::OnMouseDown(MouseEventArgs& args)
    {
        AdvancedTextBox::OnMouseDown(args);
        MoveCaretOutOfLink(2);
    }

    void ChatInputBox::OnMouseUp(MouseEventArgs& args)
    {
        // Runs before the base class here, so that its release handling already sees the corrected
        // caret.
        MoveCaretOutOfLink(2);
        AdvancedTextBox::OnMouseUp(args);
    }

    void ChatInputBox::OnKeyDown(KeyEventArgs& args)
    {
        if (interceptKey && interceptKey(args))
        {
            args.handled = true;
            return;
        }
        AdvancedTextBox::OnKeyDown(args);
        // 0x25 and 0x27 are the left and right arrow keys, but also the characters % and
        // apostrophe, hence the test for no character.
        if (args.character == 0 && args.key == 0x25)
            MoveCaretOutOfLink(0);
        else if (args.character == 0 && args.key == 0x27)
            MoveCaretOutOfLink(1);
        // The game acts on no key typed into the chat but the modifiers and Escape, which go on to
        // it whatever the text box made of them (it marks Ctrl as its own).
        const std::int32_t key = args.character != 0 ? std::int32_t(args.character) : args.key;
        // These are Shift, Ctrl and Alt. Escape (27) keeps whatever handled state the text box
        // left.
        if (key == 16 || key == 17 || key == 18)
            args.handled = false;
        else if (key != 27 && swallowsKeys && swallowsKeys())
            args.handled = true;
    }
}

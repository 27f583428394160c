/*
 * Cuts a chat line into coloured runs that follow each other without overlap, so that each
 * character gets one colour. Parse walks the text in wide characters with a mark of how far it is
 * covered, and Utf16IndexOf turns positions into the layout's units as a run is stored.
 */
#include "ui/ingame/chat/chat_line_colouring.h"

#include <algorithm>

#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    // An index past the end counts as the end, so the result never exceeds the text's own UTF-16
    // length.
    std::int32_t Utf16IndexOf(std::wstring_view text, std::size_t index)
    {
        return std::int32_t(Utility::Utf16Length(text.substr(0, std::min(index, text.size()))));
    }

    ChatLineColouring::ChatLineColouring(const FontDescriptor& font, std::uint32_t bodyColour, std::uint32_t senderColour, std::vector<ChatColourSpan> spans)
        : font_(font), body_(bodyColour), sender_(senderColour), spans_(std::move(spans))
    {
    }

    void ChatLineColouring::Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source)
    {
        runs.clear();
        plainText = source;
        const std::int32_t length = std::int32_t(source.size());
        const auto add = [&](std::int32_t from, std::int32_t to, std::uint32_t colour) {
            from = std::clamp(from, 0, length);
            to = std::clamp(to, from, length);
            if (from == to)
                return;
            TextRun& run = runs.emplace_back();
            run.start = Utf16IndexOf(source, std::size_t(from));
            run.length = Utf16IndexOf(source, std::size_t(to)) - run.start;
            run.font = font_;
            run.colour = colour;
            run.effects.push_back({0xFF000000u, TextEffect::kOutline});
        };
        // In "Bob: see map" the colon is at 3, so the sender run is 0 to 4 and covering goes on
        // from 4. Without a colon it starts at 0.
        std::int32_t covered = 0;
        if (const std::size_t colon = source.find(L':'); colon != std::wstring::npos)
        {
            add(0, std::int32_t(colon) + 1, sender_);
            covered = std::int32_t(colon) + 1;
        }
        for (const ChatColourSpan& span : spans_)
        {
            // Spans come in text order; one that overlaps what is covered starts where that ends.
            const std::int32_t start = std::max(span.start, covered);
            // A negative length counts as 0, which makes the span end where it starts and be
            // skipped.
            const std::int32_t end = span.start + std::max(span.length, 0);
            if (start >= end)
                continue;
            add(covered, start, body_);
            add(start, end, span.colour);
            covered = std::min(end, length);
        }
        add(covered, length, body_);
    }

    void ChatLineColouring::SetScale(float scale)
    {
        // The second test catches NaN, for which the first comparison is false.
        if (scale < FontDescriptor::kMinimumScale || scale != scale)
            scale = FontDescriptor::kMinimumScale;
        if (scale == font_.GetScale())
            return;
        font_.SetScale(scale);
    }
}

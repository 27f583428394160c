#pragma once
// The colouring of one chat line: the sender part (up to and including the first ":") in the
// channel's colour, item links in their own colours and the rest in the body colour, every run
// outlined in black. It replaces markup: what a player typed in the form of a tag shows as typed.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/font_descriptor.h"
#include "ui/text_format.h"

namespace UI::Controls::InGame
{
    // A stretch of the line in characters of the shown text.
    struct ChatColourSpan
    {
        std::int32_t start = 0;
        std::int32_t length = 0;
        std::uint32_t colour = 0;
        bool operator==(const ChatColourSpan&) const = default;
    };

    class ChatLineColouring final : public TextFormat
    {
    public:
        ChatLineColouring(const FontDescriptor& font, std::uint32_t bodyColour, std::uint32_t senderColour, std::vector<ChatColourSpan> spans = {});

        void Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source) override;
        // Below 0.01 counts as 0.01; the font keeps its smallest pixel size.
        void SetScale(float scale) override;
        // The line's colours are its own, not the label's.
        void SetDefaultStyle(const FontDescriptor&, std::uint32_t, std::uint32_t) override {}

        const FontDescriptor& GetFont() const { return font_; }
        std::uint32_t GetBodyColour() const { return body_; }
        std::uint32_t GetSenderColour() const { return sender_; }
        const std::vector<ChatColourSpan>& GetSpans() const { return spans_; }

    private:
        FontDescriptor font_;
        std::uint32_t body_;
        std::uint32_t sender_;
        std::vector<ChatColourSpan> spans_;
    };

    // The UTF-16 index of a character of a wide text (the text layout counts UTF-16 units).
    std::int32_t Utf16IndexOf(std::wstring_view text, std::size_t index);
}

#pragma once
// The chat's input line: a one-line rich text box whose leading whisper name is drawn on a dark
// tag, whose item links edit as blocks the caret never rests inside, and whose colouring marks a
// whisper name the chat does not know.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/controls/standard/advanced_text_box.h"
#include "ui/font_descriptor.h"
#include "ui/image_library.h"
#include "ui/text_format.h"

namespace Items
{
    struct PlacedItem;
}

namespace UI::Controls::InGame
{
    // An item linked into the input line: a block of text (four spaces under the icon, then the
    // item's name) that edits as one piece and that the server knows by its index among the links.
    struct ChatItemLink
    {
        // In UTF-16 units of the input text, as the text box counts.
        std::int32_t start = 0;
        std::int32_t length = 0;
        // The item's preview shown when the link is hovered; the link owns it, not the input line.
        std::shared_ptr<Element> tooltip;
        std::shared_ptr<Image> icon;
        // Keeps the item the preview describes alive while the inventory changes.
        std::shared_ptr<Items::PlacedItem> item;
        std::uint8_t ownInventory = 0;
        std::uint32_t inventoryId = 0;
        std::uint32_t itemKey = 0;
    };
    using ChatItemLinks = std::map<std::int32_t, ChatItemLink>;

    // The input's colours: a whisper name at the start in the known-name colour when the chat knows
    // the player, else in red; everything else in the text colour. Markup shows as typed.
    class ChatInputColouring final : public TextFormat
    {
    public:
        ChatInputColouring(std::function<bool(const std::wstring&)> isKnownName, const FontDescriptor& font, std::uint32_t textColour,
                           std::uint32_t unknownNameColour, std::uint32_t knownNameColour);

        void Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source) override;
        void SetScale(float scale) override;
        void SetDefaultStyle(const FontDescriptor&, std::uint32_t, std::uint32_t) override {}

        const FontDescriptor& GetFont() const { return font_; }

    private:
        std::function<bool(const std::wstring&)> isKnownName_;
        FontDescriptor font_;
        std::uint32_t textColour_;
        std::uint32_t unknownNameColour_;
        std::uint32_t knownNameColour_;
        std::uint32_t knownNameSecondColour_;
    };

    class ChatInputBox : public Standard::AdvancedTextBox
    {
    public:
        static constexpr std::uint32_t kTagColour = 0xFF000000u;
        static constexpr std::uint32_t kMaximumLength = 512;

        // The links belong to the chat window and outlive the box.
        explicit ChatInputBox(const ChatItemLinks* links);
        Element* Clone() const override { return nullptr; }

        void Draw(const DrawContext& context) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnSizeChanged() override;
        // While a tag is shown and the text scrolls, the tag and its prefix stay at the left and the
        // scrolled text begins after them: the view scrolls past the prefix, positions of the
        // prefix stay where the tag is drawn and the others move right by the tag's width.
        void PlaceCaret(std::int32_t index) override;
        bool GetCaretPoint(std::int32_t index, bool trailing, float& x, bool relative) override;
        bool HitTestPoint(float localX, std::int32_t& index, std::int32_t& trailing) override;
        // Hides the link icons whose links scrolled out at the left (under the tag, or off the box).
        void HideScrolledPictures();

        // The leading characters drawn on the tag (0: no tag).
        void SetPrefixLength(std::int32_t length);
        std::int32_t GetPrefixLength() const { return prefixLength_; }
        // In the box's units: from the client area's left edge to 2 units right of the prefix.
        const FloatRect& GetTagRect() const { return tagRect_; }
        // The link that contains a position strictly inside it, or null.
        const ChatItemLink* FindLinkAround(std::int32_t position) const;
        // Moves the caret out of a link: to its start (mode 0), its end (1) or the nearer end (2).
        void MoveCaretOutOfLink(int mode);

        // Asked before the box handles a key: true when the chat took it whole.
        std::function<bool(KeyEventArgs&)> interceptKey;
        // Asked after the box handled a key: whether keys count as handled for the game.
        std::function<bool()> swallowsKeys;

    private:
        void UpdateTagRect();
        bool TagScrolled() const { return prefixLength_ > 0 && firstVisible != 0; }
        // The room the tag keeps at the left of a scrolled text: the prefix's width and one unit.
        float TagIndent();

        std::int32_t prefixLength_ = 0;
        FloatRect tagRect_{};
        const ChatItemLinks* links_;
        bool prefixDrag_ = false;
    };
}

#pragma once
// The chat's scrolling output: one rich-text label per line, oldest first. New lines linger and
// fade while the chat is closed and follow the chat window's fade while it opens or closes; lines
// of hidden channels drop out of the layout; the oldest lines go once more than 500 are held, but
// never while the player has scrolled up to read them. The scroll bar steps by text lines.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/ingame/chat/chat_line_colouring.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class Item;
}

namespace UI::Controls::InGame
{
    using ChatMessageKey = std::array<std::uint8_t, 32>;

    // One line of the output. It takes the mouse itself (so that it can be right-clicked); its
    // inline pictures never do. Its opacity (drawn through the UI root) fades text and pictures.
    class ChatMessageLabel : public Standard::AdvancedLabel
    {
    public:
        ChatMessageLabel() = default;
        ~ChatMessageLabel() override = default;

        // Pictures (item icons) over four characters of the text from a position on.
        Standard::Picture* AddInlinePicture(const std::shared_ptr<Image>& image, std::int32_t position);
        void PlaceInlinePicture(Standard::Picture& picture);
        void PlaceInlinePictures();
        const std::unordered_map<Standard::Picture*, std::int32_t>& GetInlinePictures() const { return pictures_; }

    private:
        std::unordered_map<Standard::Picture*, std::int32_t> pictures_;
    };

    class ChatOutput : public Standard::ScrollableFrame, public Layout::ScrollLayoutProperties
    {
    public:
        static constexpr std::uint16_t kNoSender = 0xFFFF;
        static constexpr std::uint32_t kDefaultHold = 13000;
        static constexpr std::uint32_t kDefaultFade = 1500;
        static constexpr std::size_t kLineLimit = 500;
        static constexpr std::size_t kTrimPerUpdate = 50;
        // Lines held while the player has scrolled up may pass the limit, but not this.
        static constexpr std::size_t kFloodLimit = 5000;

        struct LineInfo
        {
            std::int32_t channel = 0;
            bool alwaysShown = false;
            ChatMessageLabel* label = nullptr;
            std::uint16_t senderIndex = kNoSender;
            std::shared_ptr<ChatLineColouring> colouring;
            ChatMessageKey key{};
            std::uint8_t flags = 0;
            // The linked items whose previews the label shows.
            std::vector<std::shared_ptr<Items::Item>> items;
        };
        struct Line
        {
            // The tick at which the line starts to fade; 0 once it follows the window's alpha.
            std::uint32_t expiry = 0;
            LineInfo info;
        };

        // Both bytes belong to the chat window and outlive the output.
        ChatOutput(const std::uint8_t* linesFade, const std::uint8_t* currentAlpha);
        ~ChatOutput() override;
        ChatOutput(const ChatOutput&) = delete;
        ChatOutput& operator=(const ChatOutput&) = delete;

        // Raised for a right button pressed on a line that has a clickable sender.
        Utility::Event<const LineInfo&, const std::wstring&> SenderClicked;

        ChatMessageLabel* AddLine(std::int32_t channel, const std::wstring& text, bool clickable, const std::wstring& senderName, std::uint8_t flags,
                                  const std::vector<ChatColourSpan>* spans, const ChatMessageKey& key);
        // The items a line's link previews describe live as long as the line.
        void KeepItems(const ChatMessageLabel& label, std::vector<std::shared_ptr<Items::Item>> items);
        void Clear();
        void HideChannel(std::int32_t channel);
        void ShowChannel(std::int32_t channel);
        bool IsChannelShown(std::int32_t channel) const { return shownChannels_.contains(channel); }
        void SetFadeTimes(std::uint32_t hold, std::uint32_t fade);
        std::uint32_t GetHoldTime() const { return hold_; }
        std::uint32_t GetFadeTime() const { return fade_; }
        std::int32_t CountTextLines();
        void ScrollToEnd();
        FloatRect GetLineRect(std::int32_t n);
        FloatRect GetCellRect(unsigned column, unsigned row) const override;

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }
        const std::deque<Line>& GetLines() const { return lines_; }
        const std::vector<std::wstring>& GetSenderNames() const { return senderNames_; }
        bool IsAtBottom() const { return atBottom_; }
        float GetLineWidth() const;

        void Update(float totalTime, float elapsed) override;
        void OnSizeChanged() override;
        void Invalidate() override { relayoutPending_ = true; }

    protected:
        bool ActiveLayoutIsOwn() const override { return activeLayout == this || ScrollableFrame::ActiveLayoutIsOwn(); }

    private:
        bool IsLineShown(const LineInfo& info) const { return info.alwaysShown || IsChannelShown(info.channel); }
        void RemoveOldest();
        void LayOut();
        void UpdateScrollRange(bool force);
        void Fade();
        void OnScrolled(Standard::Scrollbar* bar, Standard::ScrollEventArgs* args);
        void OnLineMouseDown(Element* sender, MouseEventArgs* args);

        Sessions::InstanceSession* session_ = nullptr;
        const std::uint8_t* linesFade_;
        const std::uint8_t* currentAlpha_;
        std::deque<Line> lines_;
        std::unordered_set<std::int32_t> shownChannels_{0, 1, 2, 3, 4, 5};
        std::uint32_t hold_ = kDefaultHold;
        std::uint32_t fade_ = kDefaultFade;
        bool relayoutPending_ = false;
        bool atBottom_ = true;
        bool floodWarned_ = false;
        std::int32_t scrollRange_ = -1;
        std::vector<std::wstring> senderNames_;
        FontDescriptor font_;
    };
}

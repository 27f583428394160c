#pragma once
// A column of short status lines (disconnect reasons, login errors): each line shows in full for
// 7 seconds, then fades out over 10 and goes. The newest line ends at the list's own origin and
// older lines stack upwards above it. Times come from the HUD tick clock, not the frame time, so a
// line fades on schedule even when frames are slow.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"

namespace UI::Controls::InGame
{
    // One line of the list: a frame sized to its single label, which takes the line's foreground
    // colour.
    class MessageLine : public Standard::Frame
    {
    public:
        MessageLine(const std::wstring& text, float width);
        Standard::Label& GetLabel() { return *label_; }
        void OnForegroundColourChanged() override;

    private:
        Standard::Label* label_ = nullptr;
    };

    class MessageList : public Standard::Frame
    {
    public:
        static constexpr std::uint32_t kDisplayTime = 7000;
        static constexpr std::uint32_t kFadeTime = 10000;

        MessageList();
        ~MessageList() override;
        MessageList(const MessageList&) = delete;
        MessageList& operator=(const MessageList&) = delete;

        void AddLine(const std::wstring& text);
        void Update(float totalTime, float elapsed) override;
        // Places the lines from the newest upwards, the newest ending at y = 0.
        void Restack();

        struct Line
        {
            std::uint32_t expiry;
            MessageLine* control;
        };
        const std::vector<Line>& GetLines() const { return lines_; }

    private:
        void OnLineSizeChanged(Element* line);

        std::vector<Line> lines_;
    };
}

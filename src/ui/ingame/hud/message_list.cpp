/*
 * Shows text lines that stack, fade and vanish by clock time. AddLine creates a MessageLine and
 * records its expiry; Update compares that with the tick count to set the opacity or drop the
 * line. Stacking follows events: a line that changes size calls back into the list, which lays out
 * the whole column again.
 */
#include "ui/ingame/hud/message_list.h"

#include "ui/drawing.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    MessageLine::MessageLine(const std::wstring& text, float width)
    {
        SetAutoSize(true, true);
        FontDescriptor font(StyleString(L"$fontName"), false, false, 1.0f, false, 35);
        font.Load();
        SetFont(font);

        auto label = std::make_unique<Standard::Label>();
        label->SetAutoSize(false, true);
        label->SetName(L"message_label");
        label->SetTextAlign(0);
        label->SetWidth(width);
        label->SetOutlineColour(0xFF000000u);
        label->SetText(text);
        label_ = label.get();
        children.Append(label.release());
    }

    void MessageLine::OnForegroundColourChanged()
    {
        Frame::OnForegroundColourChanged();
        // label_ is null until late in the constructor, so a colour change before then has nothing
        // to pass on.
        if (label_ != nullptr)
            label_->SetForegroundColour(GetForegroundColour());
    }

    MessageList::MessageList()
    {
        SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal", 11));
        SetForegroundColour(0xFFFFFFFFu);
    }

    MessageList::~MessageList()
    {
        // The lines go with the children; none may call back into a list being destroyed.
        for (const Line& line : lines_)
            line.control->SizeChanged.Unsubscribe(this, &MessageList::OnLineSizeChanged);
    }

    void MessageList::AddLine(const std::wstring& text)
    {
        const std::uint32_t expiry = GetTickCount() + kDisplayTime;
        auto line = std::make_unique<MessageLine>(text, static_cast<float>(static_cast<std::int32_t>(GetWidth())));
        MessageLine* control = line.get();
        children.Append(line.release());
        // The line starts at the origin, unstacked; Restack places it once a line reports a new
        // size.
        control->SetPosition(0.0f, 0.0f);
        control->SetForegroundColour(UI::ScaleColour(GetForegroundColour(), 1.0f));
        control->SizeChanged.Subscribe(this, &MessageList::OnLineSizeChanged);
        lines_.push_back({expiry, control});
    }

    void MessageList::Update(float totalTime, float elapsed)
    {
        const std::uint32_t now = GetTickCount();
        for (std::size_t i = 0; i < lines_.size();)
        {
            const Line line = lines_[i];
            // Wrapping arithmetic: a tick count that rolled over still compares by distance.
            const auto sinceExpiry = static_cast<std::int32_t>(now - line.expiry);
            // With expiry at 100 just past a rollover and now at 4294967290, the difference is
            // -106, so 106 ms of full display remain.
            if (sinceExpiry < 0)
            {
                ++i;
                continue;
            }
            const auto elapsedFade = static_cast<std::uint32_t>(sinceExpiry);
            if (elapsedFade < kFadeTime)
            {
                // 2500 ms after expiry the opacity is 0.75; at 10000 ms the line is removed
                // instead.
                const float value = 1.0f - static_cast<float>(elapsedFade) / static_cast<float>(kFadeTime);
                if (line.control->GetOpacity() != value)
                    line.control->SetOpacity(value);
                ++i;
                continue;
            }
            // The line leaves lines_ before its control is removed, so Restack cannot reach a
            // removed control. Lines expire in the order they were added, so the topmost goes and
            // the others keep their places. The next line moves into index i, which is not
            // advanced.
            line.control->SizeChanged.Unsubscribe(this, &MessageList::OnLineSizeChanged);
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            children.Remove(line.control);
        }
        Frame::Update(totalTime, elapsed);
    }

    void MessageList::Restack()
    {
        // Heights of 20 for the newest line and 40 for the next give y = -20 and y = -60.
        float y = 0.0f;
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        {
            MessageLine& line = *it->control;
            y -= line.GetHeight();
            const float x = line.anchorMode != kAnchorNone ? line.GetPosition().x : 0.0f;
            line.SetPosition(x, y);
        }
    }

    void MessageList::OnLineSizeChanged(Element*)
    {
        Restack();
    }
}

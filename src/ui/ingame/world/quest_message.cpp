/*
 * Takes one announcement through waiting, holding and fading. Queue merely stores the text, sound
 * and delay. Update, which has the clock, turns them into absolute times, calls StartMessage when
 * the wait is over and raises fade_ from 0 (fully shown) towards 1 (gone). Draw tints the banner
 * by fade_ and skips it at 1. An old message can stay up while a new one waits, and StartMessage
 * then overwrites it.
 */
#include "ui/ingame/world/quest_message.h"

#include <cmath>

#include "ui/image_library.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::int32_t kLabelMiddleLeft = 3;
    }

    QuestMessage::QuestMessage()
    {
        banner_ = ImageLibrary::Get().Find(kBannerImage);
        // The image is one half of the banner and Draw puts two copies side by side, hence the
        // doubled width.
        SetSizeXY(2.0f * ImageWidth(banner_), ImageHeight(banner_));
        mouseEnabled = false;

        label_ = new Standard::AdvancedLabel();
        children.Append(label_);
        label_->mouseEnabled = false;
        label_->SetFont(StyleFont(L"$buttonFontName", L"$globalFontSizeLarge"));
        label_->SetTextAlign(kLabelMiddleLeft);
        label_->SetForegroundColour(kTextColour);
        label_->SetHorizontalAnchor(kAnchorCentre, label_->anchorOffset);
        label_->TextChanged.Subscribe(this, &QuestMessage::PlaceLabel);
        label_->SizeChanged.Subscribe(this, &QuestMessage::OnLabelSized);
    }

    QuestMessage::~QuestMessage()
    {
        label_->TextChanged.Unsubscribe(this, &QuestMessage::PlaceLabel);
        label_->SizeChanged.Unsubscribe(this, &QuestMessage::OnLabelSized);
    }

    void QuestMessage::PlaceLabel(Standard::AdvancedLabel*) { label_->SetY(kTextCentreY - label_->GetHeight() / 2.0f); }

    void QuestMessage::Queue(const std::wstring& text, const std::wstring& sound, float delayMs)
    {
        if (!text.empty())
        {
            waitingText_ = text;
            waitingSound_ = sound;
            waitingDelay_ = delayMs * 0.001f;
            newlyQueued_ = true;
            return;
        }
        if (!label_->GetText().empty())
            label_->SetText(std::wstring());
        fade_ = 1.0f;
        waitingText_.clear();
        waitingSound_.clear();
        waitingDelay_ = 0.0f;
        showTime_ = 0.0f;
    }

    void QuestMessage::Update(float time, float elapsed)
    {
        if (!waitingText_.empty())
        {
            // Queue has no clock, so the delay counts from the first Update after it: 1500 ms
            // first seen at time 10.0 shows at 11.5.
            if (newlyQueued_)
            {
                showTime_ = time + waitingDelay_;
                newlyQueued_ = false;
            }
            if (time >= showTime_)
                StartMessage();
        }
        if (!label_->GetText().empty())
        {
            if (justShown_)
            {
                hideTime_ = time + kHeldSeconds;
                justShown_ = false;
            }
            if (time >= hideTime_)
            {
                const float t = time - hideTime_;
                // Halfway through the fade, t = 1.5 gives fade_ 0.5 and opacity 1 - 0.5 * 0.96 =
                // 0.52. Past the fade, the clear is skipped while a text waits, because queuing an
                // empty text would drop that one too.
                if (t < kFadeSeconds)
                {
                    fade_ = t / kFadeSeconds;
                    SetOpacity(1.0f - fade_ * kFadeDepth);
                }
                else if (waitingText_.empty())
                    Queue(std::wstring(), std::wstring(), 0.0f);
            }
        }
        Frame::Update(time, elapsed);
    }

    void QuestMessage::StartMessage()
    {
        fade_ = 0.0f;
        SetOpacity(1.0f);
        // Each message starts again from the full style size, so a long text that had to shrink
        // does not leave the next one small.
        FontDescriptor font = StyleFont(L"$buttonFontName", L"$globalFontSizeLarge");
        font.ShrinkToFit(kSmallestTextSize, waitingText_, kMaxTextWidth);
        label_->SetFont(font);
        label_->SetText(waitingText_);
        label_->ApplyAutoSize(true, true);
        SetY(verticalCentre_ - GetHeight() / 2.0f);
        justShown_ = true;
        // Emptied before the sound: a player that queues again must not lose the new text.
        const std::wstring sound = std::move(waitingSound_);
        waitingText_.clear();
        waitingSound_.clear();
        if (!sound.empty())
            PlayHudSound(sound);
    }

    void QuestMessage::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        if (fade_ >= 1.0f || banner_ == nullptr)
            return;
        // At fade_ 0.5 this is 127.5, rounded to 128, and the tint becomes 0x80808080: the colour
        // channels go down together with alpha.
        const auto channel = static_cast<std::uint32_t>(std::lround((1.0f - fade_) * 255.0f));
        PushTintColour(context, (channel << 24) | (channel << 16) | (channel << 8) | channel);
        const float width = ImageWidth(banner_), height = ImageHeight(banner_);
        DrawImageScaled(banner_, context, {0.0f, 0.0f}, {width, height});
        DrawImageRegion({}, banner_, {}, context, {width, 0.0f}, {width, height}, 0.0f, true, false);
        PopTintColour(context);
    }
}

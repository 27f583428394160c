/*
 * Draws the player's progress through the current level as a tiled fill with section markers, and
 * gives the exact numbers in a tooltip. A world's experience event brings the new total, from
 * which the level and its two thresholds are looked up; the drawing and the tooltip both take
 * their share from GetFraction, so they agree. The width comes from the screen and not from the
 * parent, and Relayout must run again when the fill image or its margins change.
 */
#include "ui/ingame/hud/experience_bar.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "data/level_tables.h"
#include "game/components/player.h"
#include "client_world/client_world.h"
#include "ui/controls/standard/label.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    ExperienceBar::ExperienceBar()
    {
        acceptsFocus = false;
        mouseEnabled = true;
        keyboardEnabled = false;
        marker_ = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/ExperienceBarMarker");
        const float sections = StyleNumber(L"$numberOfExpBarSections");
        // A style number below 1, too large or not a number gives 0, which means no markers. The
        // check comes before the cast because converting a float that does not fit is undefined.
        sections_ = sections >= 1.0f && sections < 65536.0f ? static_cast<std::uint32_t>(sections) : 0;
        ScreenResized.Subscribe(this, &ExperienceBar::OnScreenResizedEvent);
    }

    // Ends the subscription, so the world does not call a destroyed bar.
    ExperienceBar::~ExperienceBar() { SetWorld(nullptr); }

    void ExperienceBar::SetFillImage(const std::wstring& name)
    {
        fill_ = ImageLibrary::Get().Find(name);
        leftMargin_ = 816.0f;
        rightMargin_ = 821.0f;
        Relayout();
    }

    void ExperienceBar::Relayout()
    {
        const float screenWidth = static_cast<float>(Renderer2D::Get().backBufferWidth);
        const float s = GetScale().x;
        SetHorizontalAnchor(kAnchorInsideLeft, leftMargin_);
        // The margins are in the bar's own units and the screen width is in pixels, so the margins
        // are scaled up and the rest is scaled back. At a width of 1920 and a scale of 0.5 this is
        // (1920 - 410.5 - 408) / 0.5 = 2203. A scale of 0 gives no width instead of a division by
        // zero, and a screen too narrow for the margins is held at 0 below.
        const float width = s > 0.0f ? (screenWidth - s * rightMargin_ - s * leftMargin_) / s : 0.0f;
        SetSizeXY(std::max(0.0f, width), ImageHeight(fill_));
        sectionWidth_ = sections_ > 0 ? GetWidth() / static_cast<float>(sections_) : 0.0f;
    }

    void ExperienceBar::SetWorld(Client::ClientWorld* world)
    {
        // Unsubscribed before world_ is replaced, while the old world can still be reached. A null
        // world ends here, with the last numbers kept.
        if (world_ != nullptr)
            world_->ExperienceChangedEvent.Unsubscribe(this, &ExperienceBar::OnExperienceChanged);
        world_ = world;
        if (world == nullptr)
            return;
        world->ExperienceChangedEvent.Subscribe(this, &ExperienceBar::OnExperienceChanged);
        if (Game::GameObject* player = world->GetLocalPlayer())
            if (auto* component = player->GetComponent<Game::Components::Player>("Player"))
                OnExperienceChanged(component->GetExperience());
    }

    void ExperienceBar::OnExperienceChanged(std::uint32_t total)
    {
        current_ = total;
        const std::int32_t level = Data::GetLevelForExperience(total);
        level_ = static_cast<std::uint32_t>(level);
        // Level 100 has no next threshold to look up, so next_ is 0 there and the tooltip shows 0.
        next_ = level != 100 ? Data::GetLevelThreshold(level + 1) : 0;
        start_ = Data::GetLevelThreshold(level);
        UpdateTooltip();
    }

    float ExperienceBar::GetFraction() const
    {
        const std::uint32_t width = next_ - start_;
        // Equal thresholds, as before any total has arrived, would divide by zero.
        if (width == 0)
            return 0.0f;
        // With thresholds 1000 and 3000, a total of 1500 gives 500 / 2000 = 0.25. The division is
        // done in double, which holds every 32-bit value exactly.
        const float f = static_cast<float>(static_cast<double>(current_ - start_) / static_cast<double>(width));
        return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
    }

    void ExperienceBar::SetNumberLocale(const std::string& locale)
    {
        locale_ = locale;
        UpdateTooltip();
    }

    std::wstring ExperienceBar::Group(std::uint64_t value) const { return GroupDigits(value, locale_); }

    std::wstring ExperienceBar::GetTooltipText() const
    {
        const float p = GetFraction() * 100.0f;
        std::wostringstream text;
        text << L"Level " << Group(level_) << L" (";
        // A share above zero but under one percent reads as <1, so that a little progress does not
        // look like none. Other values are cut, not rounded: 99.6 reads as 99.
        if (p > 0.0f && p < 1.0f)
            text << L"<" << 1;
        else
            text << static_cast<std::int32_t>(p);
        text << L"%)\nCurrent Exp: " << Group(current_) << L" / Next Level: " << Group(next_);
        return text.str();
    }

    void ExperienceBar::UpdateTooltip()
    {
        // Made at the first update and reused after that; later calls only replace the text.
        if (tooltip_ == nullptr)
        {
            tooltip_ = new Standard::Label();
            tooltip_->SetAutoSize(true, true);
            tooltip_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal", 11));
            tooltip_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
            tooltip_->SetForegroundColour(0xFFFFFFFFu);
            tooltip_->SetPadding({6.0f, 6.0f, 6.0f, 6.0f});
            SetAttachedControl(0, tooltip_);
        }
        static_cast<TextSource*>(tooltip_)->SetText(GetTooltipText());
    }

    void ExperienceBar::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        const float width = GetWidth(), height = GetHeight();
        const float filled = width * GetFraction();
        if (filled > 0.0f)
            DrawImageTiled(fill_, context, {0.0f, 0.0f}, {filled, height}, false, false, false);
        if (sections_ > 1)
        {
            const float mw = ImageWidth(marker_), mh = ImageHeight(marker_);
            // Markers stand between sections, not at the ends: 20 sections get 19 of them, each
            // centred on its border by taking off half the image's size.
            for (std::uint32_t k = 1; k < sections_; ++k)
                DrawImageAt(marker_, context, {static_cast<float>(k) * sectionWidth_ - mw * 0.5f, height * 0.5f - mh * 0.5f});
        }
    }
}

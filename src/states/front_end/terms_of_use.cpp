/*
 * Builds the open-beta countdown, the terms-of-use window and the dimming overlay around that
 * window. The countdown recomputes the time left from its clock on each update while visible. In
 * the terms window, the scroll position decides when the answer buttons enable, and an answer
 * travels up as an event from the buttons to the frame, then the window, then the overlay, which
 * hides itself. The elements are owned by their parents, so the overlay object checks a reference
 * to its frame before it touches either pointer.
 */
#include "states/front_end/terms_of_use.h"

#include <ctime>

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/renderer_2d.h"
#include "utility/utc_time.h"

namespace UI::Controls::PreGame
{
    namespace
    {
        // Text alignment MiddleCentre, as layouts number it.
        constexpr std::int32_t kTimerLabelAlignment = 4;
        // Left edges of the four number boxes within the timer frame, in the order days, hours,
        // minutes, seconds that Update uses for its values.
        constexpr float kTimerLabelX[4] = {625.0f, 744.0f, 862.0f, 979.0f};

        // Pads to at least two digits and never cuts: 7 becomes "07", while 123 stays "123".
        std::wstring TwoDigits(std::uint32_t value)
        {
            const std::wstring digits = std::to_wstring(value);
            return value < 10 ? L"0" + digits : digits;
        }
    }

    std::int64_t SystemUtcNow() { return static_cast<std::int64_t>(std::time(nullptr)); }
    // The hour of -3 counts back from the midnight that begins the given day, so day 24 gives
    // 21:00 on the 23rd and day 4 below gives 21:00 on the 3rd.
    std::int64_t OpenBetaStart() { return Utility::MakeUtcTime(-3, 24); }
    std::int64_t OpenBetaCountdownCutoff() { return Utility::MakeUtcTime(-3, 4); }

    // An empty clock is replaced by the system clock, because Update calls now_ without testing it
    // and calling an empty std::function throws.
    OpenBetaTimer::OpenBetaTimer(WallClock now) : now_(now ? std::move(now) : WallClock(&SystemUtcNow))
    {
        const std::shared_ptr<Image> image = ImageLibrary::Get().Find(kImage);
        SetBackground(image);
        const FloatSize size = GetTextureSize(image);
        SetSizeXY(size.width, size.height);
        for (std::size_t i = 0; i < 4; ++i)
        {
            auto* label = new Standard::AdvancedLabel();
            children.Append(label);
            // Automatic sizing is off so that each label keeps its fixed 79 by 44 box and the
            // digits stay centred in it, whatever their width.
            label->SetAutoSize(false, false);
            label->SetTextAlign(kTimerLabelAlignment);
            label->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal"));
            label->SetPosition(kTimerLabelX[i], 53.0f);
            label->SetSizeXY(79.0f, 44.0f);
            labels_[i] = label;
        }
    }

    void OpenBetaTimer::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // A hidden timer does no work, and since this also skips the code below, nothing in Update
        // can show it again.
        if (!IsVisible())
            return;
        const std::int64_t left = OpenBetaStart() - now_();
        if (left <= 0)
        {
            // Once the beta is open the countdown does not come back on this screen.
            SetVisible(false);
            return;
        }
        // The difference is capped before it is narrowed to 32 bits, since a larger one would wrap
        // to a wrong, shorter time. With 93784 seconds left the values are 1, 2, 3 and 4, shown as
        // "01", "02", "03" and "04".
        const Utility::Duration split = Utility::SplitDuration(static_cast<std::uint32_t>(std::min<std::int64_t>(left, 0xFFFFFFFFll)));
        const std::uint32_t values[4] = {split.days, split.hours, split.minutes, split.seconds};
        for (std::size_t i = 0; i < 4; ++i)
        {
            const std::wstring text = TwoDigits(values[i]);
            // The shown values change at most once per second of the clock, so unchanged text is
            // not set again on every update.
            if (labels_[i]->GetText() != text)
                labels_[i]->SetText(text);
        }
    }

    TermsOfUseFrame::TermsOfUseFrame()
    {
        stack_ = new Layout::LayoutFrame();
        children.Append(stack_);
        stack_->SetAutoSize(true, true);
        stack_->SuspendLayout();

        scroll_ = new Standard::ScrollableFrame();
        stack_->children.Append(scroll_);
        scroll_->SetBackgroundColour(0x64000000u);
        scroll_->SetSizeXY(1800.0f, 1000.0f);
        scroll_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        scroll_->horizontalPolicy = Standard::kScrollNone;
        scroll_->verticalPolicy = Standard::kScrollAsNeeded;
        agreement_ = new Standard::AdvancedLabel();
        scroll_->children.Append(agreement_);
        agreement_->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeMediumNormal"));
        // The text is 1760 units wide inside the 1800-unit scroll frame. Only its height follows
        // the content, which is what gives the frame something to scroll.
        agreement_->SetWidth(1800.0f - 40.0f);
        agreement_->SetAutoSize(false, true);

        buttons_ = new InGame::AcceptDeclineControl(L"I Agree", L"I Disagree");
        stack_->children.Append(buttons_);
        buttons_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        buttons_->Accepted.Subscribe(this, &TermsOfUseFrame::OnAccept);
        buttons_->Declined.Subscribe(this, &TermsOfUseFrame::OnDecline);
        stack_->ResumeLayout();

        // Starts with an empty agreement and disabled buttons. SetText uses the label, the scroll
        // frame and the buttons, so it can only run after all three exist.
        SetText(std::wstring());
        auto* tooltip = new Standard::ThemedLabel();
        tooltip->SetText(L"You will still be able to agree later on if you disagree now.");
        buttons_->GetDeclineButton()->SetAttachedControl(kAttachAbove, tooltip);
        SetAutoSize(true, true);
    }

    void TermsOfUseFrame::SetText(const std::wstring& text)
    {
        // The order matters: the lines are laid out first, the label's height is then taken from
        // them, and the scrollbars are updated last, so that they measure the new text and not the
        // previous one.
        agreement_->SetText(text);
        agreement_->LayoutLines();
        agreement_->ApplyAutoSize(false, true);
        scroll_->UpdateScrollbars();
        SetButtonsEnabled(false);
        enabled_ = false;
    }

    void TermsOfUseFrame::SetButtonsEnabled(bool enabled)
    {
        buttons_->SetEnabled(enabled);
    }

    void TermsOfUseFrame::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // Once enabled, the buttons stay enabled even if the reader scrolls back up; only SetText
        // locks them again. An empty agreement never unlocks them.
        if (enabled_ || agreement_->GetText().empty())
            return;
        const Standard::Scrollbar* bar = scroll_->verticalBar;
        if (bar == nullptr || !bar->IsVisible())
            return;
        // With a maximum of 2400 and a page of 1000, position 1399 is not enough and 1400 is. A
        // maximum of zero is excluded because it would pass the comparison at position 0, and the
        // sum is made in 64 bits so that it cannot overflow.
        const auto& model = bar->model;
        // Read to the end: the page's end has reached the bar's maximum.
        if (model.maximum != 0 && std::int64_t(model.position) + model.page >= model.maximum)
        {
            SetButtonsEnabled(true);
            enabled_ = true;
        }
    }

    TermsOfUseWindow::TermsOfUseWindow() : InGame::Window(L"Terms of use", std::wstring(), true, true, true, true)
    {
        auto* intro = new Standard::Label();
        children.Append(intro);
        intro->SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        intro->SetForegroundColour(InGame::StyleColour(L"$globalLabelTextColour", 0xFFFFFFFFu));
        intro->SetText(kIntro);
        const Standard::Frame* bar = GetTitleBar();
        // Without a title bar the intro is placed from the top of the window, at 21 units.
        const float barBottom = bar != nullptr ? bar->GetPosition().y + bar->GetHeight() : 0.0f;
        intro->SetPosition(10.0f, barBottom + 21.0f);

        frame_ = new TermsOfUseFrame();
        children.Insert(0, frame_);
        frame_->SetPosition(10.0f, intro->GetPosition().y + intro->GetHeight() + 10.0f);
        frame_->Agreed.Subscribe(this, &TermsOfUseWindow::OnAgreed);
        frame_->Declined.Subscribe(this, &TermsOfUseWindow::OnDeclined);
        // The frame has to be sized now because the window's own size is computed from its width
        // and height on the next line, with a 10-unit margin at the right and bottom.
        frame_->ApplyAutoSize(true, true);
        SetSizeXY(frame_->GetPosition().x + frame_->GetWidth() + 10.0f, frame_->GetPosition().y + frame_->GetHeight() + 10.0f);

        if (Standard::ImageButton* close = GetCloseButton())
        {
            auto* tooltip = new Standard::ThemedLabel();
            tooltip->SetText(L"Decide later");
            close->SetAttachedControl(kAttachAbove, tooltip);
            // Closing raises the same Declined event as the disagree button, so listeners need no
            // separate case for it.
            close->Click.Subscribe(this, &TermsOfUseWindow::OnCloseClicked);
        }
    }

    TermsOfUseWindow::~TermsOfUseWindow() = default;
}

namespace States
{
    using namespace UI::Controls;

    PreGame::OpenBetaTimer* AddOpenBetaTimer(Element& area, const Element* logo, PreGame::WallClock now)
    {
        // The fallback is repeated here because this function calls the clock itself below,
        // besides handing a copy to the timer.
        if (!now)
            now = &PreGame::SystemUtcNow;
        auto* timer = new PreGame::OpenBetaTimer(now);
        timer->SetName(L"ob_timer");
        area.children.Append(timer);
        timer->SetHorizontalAnchor(kAnchorCentre, timer->anchorOffset);
        if (logo != nullptr)
            timer->SetY(logo->GetPosition().y + logo->GetHeight() + 14.0f);
        // The cut-off second itself still shows the countdown. This is decided once: a timer
        // hidden here stays hidden, as its Update does not turn visibility back on.
        timer->SetVisible(now() <= PreGame::OpenBetaCountdownCutoff());
        return timer;
    }

    TermsOverlay::TermsOverlay(Element& area)
    {
        overlay_ = new Standard::Frame();
        // The area owns the overlay and may destroy it before this object goes, so the reference
        // is what tells whether the raw pointers are still usable.
        alive_ = ElementRef(overlay_);
        area.children.Append(overlay_);
        overlay_->SetBackgroundColour(0xC8000000u);
        overlay_->SetScaleMode(kScaleBoth);
        const UI::Renderer2D& renderer = UI::Renderer2D::Get();
        // The frame covers the renderer's whole reference size, and with the mouse enabled it
        // catches the pointer outside the window too.
        overlay_->SetSizeXY(static_cast<float>(renderer.referenceWidth), static_cast<float>(renderer.referenceHeight));
        overlay_->mouseEnabled = true;
        overlay_->SetVisible(false);
        window_ = new PreGame::TermsOfUseWindow();
        overlay_->children.Append(window_);
        window_->SetHorizontalAnchor(kAnchorCentre, window_->anchorOffset);
        window_->CentreVertically();
        window_->Agreed.Subscribe(this, &TermsOverlay::Hide);
        window_->Declined.Subscribe(this, &TermsOverlay::Hide);
    }

    TermsOverlay::~TermsOverlay()
    {
        // Only the subscriptions are removed, as the area still owns the overlay. If the overlay
        // has gone, its window and the window's events went with it.
        if (GetWindow() != nullptr)
        {
            window_->Agreed.Unsubscribe(this, &TermsOverlay::Hide);
            window_->Declined.Unsubscribe(this, &TermsOverlay::Hide);
        }
    }

    Standard::Frame* TermsOverlay::GetOverlay() const { return alive_.Get() != nullptr ? overlay_ : nullptr; }
    // The window is a child of the overlay, so the overlay's reference answers for both pointers.
    PreGame::TermsOfUseWindow* TermsOverlay::GetWindow() const { return alive_.Get() != nullptr ? window_ : nullptr; }
    bool TermsOverlay::IsShown() const { return GetOverlay() != nullptr && overlay_->IsVisible(); }

    void TermsOverlay::Show()
    {
        if (Standard::Frame* overlay = GetOverlay())
            overlay->SetVisible(true);
    }

    void TermsOverlay::Hide()
    {
        if (Standard::Frame* overlay = GetOverlay())
            overlay->SetVisible(false);
    }
}

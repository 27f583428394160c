/*
 * Counts down to a fixed end time on the UI clock and runs one of two stored callbacks. Start
 * stores the end time and callbacks; Update then compares the clock with that end on each call, so
 * uneven frames add no drift. Running out and hiding both clear the counting flag, but only
 * running out calls onElapsed_. Cancel leaves the count running unless its callback hides the
 * window.
 */
#include "ui/ingame/dialogs/skull_window.h"

#include <cmath>
#include <cwchar>
#include <utility>

#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    CountdownWindow::CountdownWindow()
    {
        SetPropagateProperties(false);
        const std::shared_ptr<Image> skull = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/SkullWindow");
        SetBackground(skull);
        SetSizeXY(ImageWidth(skull), ImageHeight(skull));

        titleLabel_ = new Standard::AdvancedLabel();
        children.Append(titleLabel_);
        titleLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        titleLabel_->SetForegroundColour(StyleColour(L"$globalTitleTextColour"));
        titleLabel_->SetAutoSize(false, false);
        titleLabel_->SetPosition(132.0f, 30.0f);
        titleLabel_->SetSizeXY(243.0f, 34.0f);
        titleLabel_->SetTextAlign(4);

        secondsLabel_ = new Standard::AdvancedLabel();
        children.Append(secondsLabel_);
        secondsLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        secondsLabel_->SetForegroundColour(StyleColour(L"$numberColour"));
        secondsLabel_->SetAutoSize(false, false);
        secondsLabel_->SetPosition(63.0f, 75.0f);
        secondsLabel_->SetSizeXY(385.0f, 71.0f);
        secondsLabel_->SetTextAlign(4);
        secondsLabel_->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;

        cancelButton_ = new Standard::Button();
        children.Append(cancelButton_);
        cancelButton_->SetWidth(StyleNumber(L"$buttonWidth"));
        // Keeps the button's middle at 172.5 whatever its height: a height of 35 gives a top of
        // 155.
        cancelButton_->SetY(172.5f - cancelButton_->GetHeight() / 2.0f);
        cancelButton_->SetHorizontalAnchor(kAnchorCentre, cancelButton_->anchorOffset);
        cancelButton_->Click.Subscribe(this, &CountdownWindow::OnCancelClicked);
        cancelButton_->SetText(L"Cancel");
        // Stays disabled until Start supplies something to cancel.
        cancelButton_->SetEnabled(false);
    }

    CountdownWindow::~CountdownWindow()
    {
        cancelButton_->Click.Unsubscribe(this, &CountdownWindow::OnCancelClicked);
        onCancel_ = nullptr;
        onElapsed_ = nullptr;
    }

    void CountdownWindow::Start(std::uint32_t seconds, std::function<void()> onElapsed, const std::wstring& title, std::function<void()> onCancel)
    {
        const UIRoot* root = GetUIRoot();
        // Started at clock 100 with 10 seconds, the count ends at 110. Without a root the end is
        // measured from clock 0.
        endTime_ = (root != nullptr ? root->totalTime : 0.0f) + static_cast<float>(seconds);
        counting_ = true;
        // The time left is above zero while counting, so its ceiling never equals -1 and the first
        // Update writes the text.
        shownSeconds_ = -1.0f;
        onElapsed_ = std::move(onElapsed);
        onCancel_ = std::move(onCancel);
        titleLabel_->SetText(title);
        SetVisible(true);
        cancelButton_->SetEnabled(true);
    }

    void CountdownWindow::Cancel()
    {
        if (!onCancel_)
        {
            LOG_WARN(L"The countdown \"" << titleLabel_->GetText() << L"\" was cancelled with nothing to do on cancel");
            return;
        }
        // A copy runs: the callback may start the window again, replacing the stored one.
        const std::function<void()> cancel = onCancel_;
        cancel();
    }

    void CountdownWindow::Update(float time, float elapsed)
    {
        Frame::Update(time, elapsed);
        if (!IsVisible())
            return;
        if (!counting_)
            return;
        if (time < endTime_)
        {
            // The text is rebuilt only when the whole second changes.
            const float left = std::ceil(endTime_ - time);
            // Rounding up shows a started second in full: 9.8 left reads 10, and 0 appears only
            // once the time has run out.
            if (left != shownSeconds_)
            {
                shownSeconds_ = left;
                secondsLabel_->SetText(SecondsText(left));
            }
        }
        else
        {
            // All state is settled before the callback runs, because the callback may call Start
            // again and later resets would wipe out the new count.
            counting_ = false;
            endTime_ = 0.0f;
            shownSeconds_ = 0.0f;
            secondsLabel_->SetText(SecondsText(0.0f));
            cancelButton_->SetEnabled(false);
            if (onElapsed_)
            {
                // Copied for the same reason as in Cancel: a restart replaces onElapsed_ while it
                // would still be running.
                const std::function<void()> elapsedAction = onElapsed_;
                elapsedAction();
            }
        }
    }

    void CountdownWindow::OnVisibilityChanged()
    {
        Frame::OnVisibilityChanged();
        if (!IsVisible())
        {
            counting_ = false;
            endTime_ = 0.0f;
        }
    }

    std::wstring CountdownWindow::SecondsText(float value)
    {
        wchar_t buffer[64] = {};
        // The size is given in wide characters, not bytes. The format keeps six significant
        // digits, so 90 gives "90" but 1000000 gives "1e+06".
        std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%Lg", static_cast<long double>(value));
        return std::wstring(buffer) + L" seconds";
    }
}

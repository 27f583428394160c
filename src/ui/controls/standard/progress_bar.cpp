/*
 * Keeps the filled part of the bar as a rectangle in the control's own units, worked out again
 * whenever the percentage or the size changes, so that Draw only has to paint it. The label is
 * optional: without one the percentage and the display mode are still stored, and only the text
 * and its placing are skipped.
 */
#include "ui/controls/standard/progress_bar.h"

#include "ui/controls/standard/label.h"
#include "ui/drawing.h"

#include <algorithm>
#include <sstream>

namespace UI::Controls::Standard
{
    ProgressBar::ProgressBar() { SetBackgroundColour(0xFFFF0000u); }

    // The label is looked up among the copied children, since the source's pointer would lead to
    // the source's own label; a child of that name that is not a Label gives null.
    ProgressBar::ProgressBar(const ProgressBar& other)
        : Frame(other), Percentage(other), PercentageDisplay(other), BarColour(other), percentage(other.percentage), barColour(other.barColour),
          barRect(other.barRect), percentageLabel(dynamic_cast<Label*>(children.FindByPath(L"percentageLabel"))), displayMode(other.displayMode)
    {
    }

    void ProgressBar::SetPercentage(float value)
    {
        // NaN fills nothing rather than an undefined width.
        percentage = value == value ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
        // The stream's default six significant digits hide float rounding: 0.1f becomes about
        // 10.00000015 and prints as 10%.
        std::wostringstream text;
        text << static_cast<double>(value) * 100.0 << L'%';
        if (percentageLabel != nullptr)
            static_cast<TextSource*>(percentageLabel)->SetText(text.str());
        barRect = {0.0f, 0.0f, GetWidth() * percentage, GetHeight()};
    }

    void ProgressBar::SetPercentageDisplayMode(std::int32_t mode)
    {
        displayMode = mode;
        if (percentageLabel == nullptr)
            return;
        const FloatRect client = GetClientRect(false, false);
        // Centres the label on the bar's height: a client area 20 high and a label 12 high put it
        // 4 below the top.
        const float y = client.top + (client.Height() - percentageLabel->GetHeight()) * 0.5f;
        switch (mode)
        {
        case kDisplayNone: percentageLabel->SetVisible(false); break;
        case kDisplayRight:
            percentageLabel->SetVisible(true);
            percentageLabel->SetPosition(client.right + 1.0f, y);
            break;
        case kDisplayLeft:
            percentageLabel->SetVisible(true);
            percentageLabel->SetPosition(client.left - percentageLabel->GetWidth() - 1.0f, y);
            break;
        // An unknown mode is stored but leaves the label as it is.
        default: break;
        }
    }

    void ProgressBar::OnSizeChanged()
    {
        // The element's own handling runs too, so anchored children follow and SizeChanged is raised.
        Frame::OnSizeChanged();
        barRect = {0.0f, 0.0f, GetWidth() * percentage, GetHeight()};
    }

    void ProgressBar::Draw(const DrawContext& context)
    {
        // The top byte is the alpha; the initial colour 0 has none, so no bar is drawn until a
        // colour is set.
        if ((barColour >> 24) != 0)
            DrawFilledRectangle(barColour, barRect, context);
        Frame::Draw(context);
    }
}

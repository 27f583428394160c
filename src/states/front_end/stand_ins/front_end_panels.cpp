/*
 * Builds a fixed-size message window in code and fills it anew for each question. The constructor
 * makes the frame, two labels and two buttons once; Show then sets their texts, places the buttons
 * and keeps the action to run. Both buttons report to OnButton, which hides the window and runs
 * the action only for the action button. A later Show replaces the texts and the action of an
 * earlier one.
 */
#include "states/front_end/stand_ins/front_end_panels.h"

#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"
#include "ui/font_descriptor.h"

namespace States::StandIns
{
    namespace
    {
        UI::FontDescriptor PanelFont(float size)
        {
            // The face comes from the style variable when it is found and is DejaVu Sans
            // otherwise; the cast drops any fraction of the size.
            const auto face = UI::Controls::FindStyleString(L"$fontName");
            return UI::FontDescriptor(face.first ? face.second : L"DejaVu Sans", false, false, 1.0f, false, static_cast<std::uint16_t>(size));
        }
    }

    ConfirmationWindow::ConfirmationWindow()
    {
        using namespace UI::Controls::Standard;
        SetSizeXY(420.0f, 180.0f);
        inner_ = new Frame();
        inner_->SetName(L"confirmation_window");
        inner_->SetSizeXY(420.0f, 180.0f);
        inner_->SetBackgroundColour(0xF0181614u);
        children.Append(inner_);

        titleLabel_ = new Label();
        titleLabel_->SetName(L"title");
        titleLabel_->SetFont(PanelFont(20.0f));
        titleLabel_->SetForegroundColour(0xFFDCD2B4u);
        titleLabel_->SetPosition(16.0f, 12.0f);
        inner_->children.Append(titleLabel_);

        messageLabel_ = new Label();
        messageLabel_->SetName(L"message");
        messageLabel_->SetFont(PanelFont(16.0f));
        messageLabel_->SetForegroundColour(0xFFDCD2B4u);
        messageLabel_->SetPosition(16.0f, 48.0f);
        // A long server text wraps inside the window instead of running past its edge.
        messageLabel_->SetMaxWidth(420.0f - 2.0f * 16.0f);
        inner_->children.Append(messageLabel_);

        actionButton_ = new Button();
        actionButton_->SetName(L"action");
        actionButton_->SetSizeXY(120.0f, 36.0f);
        // A lone button is centred at (420 - 120) / 2 = 150, and 132 + 36 = 168 leaves 12 units
        // below it.
        actionButton_->SetPosition(150.0f, 132.0f);
        // A button keeps its font and colour to itself unless told to pass them to its caption.
        actionButton_->SetPropagateProperties(true);
        actionButton_->SetFont(PanelFont(16.0f));
        // Captions take the buttons' foreground colour, which starts transparent.
        actionButton_->SetForegroundColour(0xFFECE4CEu);
        actionButton_->SetBackgroundColour(0xFF563C1Eu);
        inner_->children.Append(actionButton_);

        cancelButton_ = new Button();
        cancelButton_->SetName(L"cancel");
        cancelButton_->SetSizeXY(120.0f, 36.0f);
        cancelButton_->SetPosition(284.0f, 132.0f);
        cancelButton_->SetPropagateProperties(true);
        cancelButton_->SetFont(PanelFont(16.0f));
        cancelButton_->SetForegroundColour(0xFFECE4CEu);
        cancelButton_->SetBackgroundColour(0xFF32302Au);
        inner_->children.Append(cancelButton_);

        actionButton_->Click.Subscribe(this, &ConfirmationWindow::OnButton);
        cancelButton_->Click.Subscribe(this, &ConfirmationWindow::OnButton);
    }

    ConfirmationWindow::~ConfirmationWindow()
    {
        actionButton_->Click.Unsubscribe(this, &ConfirmationWindow::OnButton);
        cancelButton_->Click.Unsubscribe(this, &ConfirmationWindow::OnButton);
    }

    void ConfirmationWindow::Show(const std::wstring& title, const std::wstring& message, const std::wstring& actionCaption,
                                  const std::wstring& cancelCaption, bool swapButtons, std::function<void()> action)
    {
        title_ = title;
        message_ = message;
        action_ = std::move(action);
        titleLabel_->SetText(title);
        messageLabel_->SetText(message);
        actionButton_->SetText(actionCaption);
        cancelButton_->SetText(cancelCaption);
        // An empty caption hides its button, so a plain notice passes just one caption.
        actionButton_->SetVisible(!actionCaption.empty());
        cancelButton_->SetVisible(!cancelCaption.empty());
        // One button sits in the middle; two sit side by side, swapped on request.
        const bool both = !actionCaption.empty() && !cancelCaption.empty();
        // Two buttons of 120 with a gap of 28 take 268 of the 420 units, which leaves 76 on each
        // side: they start at 76 and 224.
        const float left = both ? 76.0f : 150.0f;
        // Swapped, the action button goes to 224 and cancel to 76. With a single button
        // swapButtons changes nothing, as both positions are then 150.
        actionButton_->SetX(swapButtons && both ? 224.0f : left);
        cancelButton_->SetX(swapButtons || !both ? left : 224.0f);
        SetVisible(true);
    }

    // The action is copied into a local before it runs, so a Show called from inside it can
    // replace action_ without destroying the function being executed. Cancel, or an empty action,
    // only hides the window.
    void ConfirmationWindow::OnButton(Element* sender)
    {
        // Hidden before the action runs: the action may show the window again.
        std::function<void()> action = sender == actionButton_ ? action_ : nullptr;
        SetVisible(false);
        if (action)
            action();
    }
}

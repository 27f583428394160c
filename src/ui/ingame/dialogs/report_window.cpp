/*
 * Lets the player file an abuse report about another character's message. Show fills in who and
 * what is reported and keeps the record; the player picks an abuse type, which OnAbuseTypeChanged
 * uses to show a description and enable Submit. OnSubmit checks the choice again, sends the record
 * with the type and the trimmed explanation, and hides the window. ResetForm clears the player's
 * own input for a new report but leaves the character, message and record alone. The type's number
 * links these steps: it is the index into AbuseTypeTable, and 0 stands for no choice made.
 */
#include "ui/ingame/dialogs/report_window.h"

#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/plain_text_colouring.h"
#include "utility/text.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kIntroduction =
            L"You can report another user for inappropriate behaviour. Please select one of the abuse types below and optionally provide a short "
            L"explanation. We can not contact you about the result of reported abuse. Misuse of this reporting system will result in access to it "
            L"being disabled for you, or even loss of access to Kestrune entirely. Thank you for helping us keep chat clean!";
        constexpr float kCaptionWidth = 200.0f, kValueWidth = 1000.0f;

        // The row is returned with its layout suspended, so the caller can add and size controls
        // first. Each caller must finish with ResumeLayout on the row.
        Layout::FlowFrame* AddRow(Layout::LayoutFrame& layout)
        {
            auto* row = new Layout::FlowFrame();
            layout.children.Append(row);
            row->SetAutoSize(true, true);
            row->SetMargin({0.0f, 0.0f, 0.0f, 20.0f});
            row->SuspendLayout();
            return row;
        }

        // The width is fixed and the height follows the text. An empty label can therefore be
        // created now and filled later, as the character and message values are.
        Standard::Label* AddLabel(Element& row, const std::wstring& text, float width, std::uint32_t colour)
        {
            auto* label = new Standard::Label();
            row.children.Append(label);
            label->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
            label->SetAutoSize(false, true);
            label->SetWidth(width);
            label->SetForegroundColour(colour);
            label->SetText(text);
            return label;
        }

        // Copies the introduction label to take over its setup, then changes width, colour and
        // text. The description must have its font before the first caption is made. The cast
        // holds because the label being cloned is an AdvancedLabel.
        Standard::AdvancedLabel* AddCaption(Element& row, const Standard::AdvancedLabel& description, const wchar_t* text)
        {
            auto* caption = static_cast<Standard::AdvancedLabel*>(description.Clone());
            row.children.Append(caption);
            caption->SetAutoSize(false, true);
            caption->SetWidth(kCaptionWidth);
            caption->SetForegroundColour(StyleColour(L"$globalLabelTextColour"));
            caption->SetText(text);
            return caption;
        }

        // Centres a caption vertically on the box beside it.
        FloatRect CentredOn(const Element& box, const Element& caption)
        {
            // Half the difference in height becomes the top margin: a box 40 high and a caption 24
            // high give 20 - 12 = 8. Both need their final heights before this is called. The 15
            // is the gap between the caption and the box.
            return {0.0f, box.GetHeight() * 0.5f - caption.GetHeight() * 0.5f, 15.0f, 0.0f};
        }
    }

    ReportAbuseWindow::ReportAbuseWindow() : Window(L"Report", L"", true, true, true, true)
    {
        SetPropagateProperties(false);
        SetAutoSize(true, true);
        const std::uint32_t labelColour = StyleColour(L"$globalLabelTextColour");
        const float buttonHeight = StyleNumber(L"$buttonHeight");

        layout_ = new Layout::LayoutFrame();
        children.Append(layout_);
        layout_->SetAutoSize(false, true);
        layout_->SetWidth(1450.0f);
        const Standard::Frame* bar = GetTitleBar();
        // The content starts 20 below the title bar, so the bar's height has to be known here.
        layout_->SetY(bar->GetPosition().y + bar->GetHeight() + 20.0f);
        layout_->SetPadding({15.0f, 15.0f, 15.0f, 0.0f});
        // Held until all rows are in place; the matching ResumeLayout comes after the buttons have
        // been added.
        layout_->SuspendLayout();

        auto* description = new Standard::AdvancedLabel();
        layout_->children.Append(description);
        description->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        description->SetMaxWidth(1420.0f);
        description->SetForegroundColour(StyleColour(L"$globalTextColour"));
        description->SetText(kIntroduction);

        Layout::FlowFrame* row = AddRow(*layout_);
        AddLabel(*row, L"Character:", kCaptionWidth, labelColour)->SetMargin({0.0f, 0.0f, 15.0f, 0.0f});
        // The label is kept in a member because Show writes the name into it for each report.
        characterValue_ = AddLabel(*row, L"", kValueWidth, 0xFFFFFFFFu);
        row->ResumeLayout();

        row = AddRow(*layout_);
        AddLabel(*row, L"Message:", kCaptionWidth, labelColour)->SetMargin({0.0f, 0.0f, 15.0f, 0.0f});
        auto* scroller = new Standard::ScrollableFrame();
        row->children.Append(scroller);
        scroller->SetAutoSize(false, false);
        scroller->SetSizeXY(kValueWidth, 300.0f);
        scroller->horizontalPolicy = Standard::kScrollNone;
        // The scroll bar is kept on show whatever the message length, so the text width worked out
        // below holds for short and long messages alike.
        scroller->verticalFixedVisibility = true;
        scroller->verticalBar->SetVisible(true);
        scroller->SetBackgroundColour(0xFF000000u);
        scroller->SetPixelBorderColour(StyleColour(L"$globalBorderColour"));
        // The label is narrower than the frame by the width of the bar, which keeps the message
        // from running underneath it. Its height grows with the text, and the frame scrolls what
        // exceeds 300.
        messageValue_ = AddLabel(*scroller, L"", kValueWidth - scroller->verticalBar->GetWidth(), 0xFFFFFFFFu);
        messageValue_->SetPadding({10.0f, 10.0f, 10.0f, 10.0f});
        row->ResumeLayout();

        row = AddRow(*layout_);
        Standard::AdvancedLabel* typeCaption = AddCaption(*row, *description, L"Abuse Type:");
        typeBox_ = new Standard::ComboBox();
        row->children.Append(typeBox_);
        typeBox_->SetSizeXY(450.0f, buttonHeight);
        typeBox_->SetDropHeight(500);
        // Each item's value is its index in AbuseTypeTable. OnAbuseTypeChanged and OnSubmit look
        // entries up by that value, so the two must stay equal.
        for (std::size_t i = 0; i < AbuseTypeTable.size(); ++i)
            typeBox_->AddItem(AbuseTypeTable[i].name, static_cast<std::int32_t>(i));
        typeBox_->SetMargin({0.0f, 0.0f, 15.0f, 0.0f});
        typeBox_->SelectionChanged.Subscribe(this, &ReportAbuseWindow::OnAbuseTypeChanged);
        // A second copy of the introduction label, left empty until a type is picked.
        typeDescription_ = static_cast<Standard::AdvancedLabel*>(description->Clone());
        row->children.Append(typeDescription_);
        typeDescription_->SetText(L"");
        typeCaption->SetMargin(CentredOn(*typeBox_, *typeCaption));
        typeDescription_->SetMargin(CentredOn(*typeBox_, *typeCaption));
        row->ResumeLayout();

        row = AddRow(*layout_);
        Standard::AdvancedLabel* infoCaption = AddCaption(*row, *description, L"Additional info:");
        explanation_ = new Standard::AdvancedTextBox();
        row->children.Append(explanation_);
        // Typed tags stay plain text: shown and sent as typed.
        explanation_->SetTextFormat(MakePlainTextColouring());
        explanation_->SetAutoSize(false, false);
        explanation_->SetSizeXY(800.0f, buttonHeight);
        explanation_->SetBackgroundColour(0xFF000000u);
        explanation_->maximumLength = kExplanationLimit;
        explanation_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        infoCaption->SetMargin(CentredOn(*explanation_, *infoCaption));
        row->ResumeLayout();

        buttons_ = new AcceptDeclineControl(L"Submit", L"Cancel");
        layout_->children.Append(buttons_);
        buttons_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        buttons_->Accepted.Subscribe(this, &ReportAbuseWindow::OnSubmit);
        buttons_->Declined.Subscribe(this, &ReportAbuseWindow::OnCancel);
        // Submit starts disabled because no abuse type is chosen yet; OnAbuseTypeChanged enables
        // it.
        buttons_->GetAcceptButton()->SetEnabled(false);
        buttons_->SetMargin({0.0f, 20.0f, 0.0f, 0.0f});

        description->SetMargin({0.0f, 0.0f, 0.0f, 30.0f});
        layout_->ResumeLayout();
        // The window fits its contents, so it is measured only after the layout has resumed and
        // the rows have their places.
        UpdateAutoSpan();
        UpdateAutoSize();

        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.SubscribeFunctor(HideOnEvent(*this));
    }

    ReportAbuseWindow::~ReportAbuseWindow()
    {
        // Done here because this body runs before the base class is destroyed, while the controls
        // can still be reached.
        typeBox_->SelectionChanged.Unsubscribe(this, &ReportAbuseWindow::OnAbuseTypeChanged);
        buttons_->Accepted.Unsubscribe(this, &ReportAbuseWindow::OnSubmit);
        buttons_->Declined.Unsubscribe(this, &ReportAbuseWindow::OnCancel);
    }

    void ReportAbuseWindow::Show(const ReportRecord& record, const std::wstring& characterName, const std::wstring& message)
    {
        // A form already open is started afresh for the new report too.
        if (IsVisible())
            ResetForm();
        // Showing a hidden window resets the form through OnVisibilityChanged. An open one gets no
        // such change, which is why the reset above is needed.
        SetVisible(true);
        characterValue_->SetText(characterName);
        messageValue_->SetText(message);
        // The record is only stored; nothing is sent until OnSubmit passes it to the session.
        record_ = record;
    }

    void ReportAbuseWindow::OnVisibilityChanged()
    {
        Window::OnVisibilityChanged();
        // Only showing clears the form; hiding leaves the input as it is until the next showing.
        if (IsVisible())
            ResetForm();
    }

    void ReportAbuseWindow::ResetForm()
    {
        // The selection goes first: if it triggers OnAbuseTypeChanged, that handler writes the
        // description of entry 0, which the next line then clears.
        typeBox_->SetSelectedIndex(0);
        typeDescription_->SetText(L"");
        explanation_->SetText(L"");
        buttons_->GetAcceptButton()->SetEnabled(false);
    }

    void ReportAbuseWindow::OnAbuseTypeChanged(Standard::ComboBox* box)
    {
        // A negative or too large selection is ignored, leaving the description and the Submit
        // button as they were.
        if (box->selected < 0 || static_cast<std::size_t>(box->selected) >= box->items.size())
            return;
        const std::int32_t value = box->items[static_cast<std::size_t>(box->selected)].value;
        if (value >= 0 && static_cast<std::size_t>(value) < AbuseTypeTable.size())
            typeDescription_->SetText(AbuseTypeTable[static_cast<std::size_t>(value)].description);
        // Entry 0 is the one that means nothing is chosen, so going back to it disables Submit
        // again.
        buttons_->GetAcceptButton()->SetEnabled(value != 0);
    }

    void ReportAbuseWindow::OnSubmit()
    {
        // Checked again here even though the button is disabled without a choice, because the
        // selection is used as an index below. Without a session the click has no effect and the
        // form stays open with its input.
        if (session_ == nullptr || typeBox_->selected < 0 || static_cast<std::size_t>(typeBox_->selected) >= typeBox_->items.size())
            return;
        const std::int32_t value = typeBox_->items[static_cast<std::size_t>(typeBox_->selected)].value;
        // Refuses entry 0 as well as values outside the table, so the subtraction below cannot go
        // negative.
        if (value <= 0 || static_cast<std::size_t>(value) >= AbuseTypeTable.size())
            return;
        // An explanation of nothing but spaces becomes empty. The report is still sent, as the
        // text is optional.
        const std::wstring text = Utility::TrimWhitespace(explanation_->GetText());
        // The type sent counts from 0 without the placeholder entry: the item with value 1 goes
        // out as 0 and the one with value 3 as 2.
        session_->SendReport(record_, static_cast<std::uint8_t>(value - 1), text);
        SetVisible(false);
        // The confirmation needs a chat window; without one the report has still been sent and
        // only the notice is left out.
        if (chat_ != nullptr)
            chat_->AddMessage(1, L"", L"Report sent.");
    }
}

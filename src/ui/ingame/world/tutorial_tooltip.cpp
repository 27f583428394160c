/*
 * Builds the hint box once out of three stacked pictures, then refits it to each new text. The fit
 * runs from the inside out, label, middle piece, stack and last the box itself, since each outer
 * size follows from the one inside it. Showing a hint also starts a timer for a single tick; that
 * tick and a click both end in hiding the box, so either may come first.
 */
#include "ui/ingame/world/tutorial_tooltip.h"

#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::int32_t kMiddleCentre = 4;

        // A piece of the box: its picture at its own size; clicks go through it to the box.
        Standard::Frame* MakePiece(const wchar_t* image, std::int32_t display)
        {
            auto* piece = new Standard::Frame();
            const std::shared_ptr<Image> picture = ImageLibrary::Get().Find(image);
            piece->SetBackground(picture);
            piece->SetBackgroundDisplayType(display);
            // The constructor reads the middle piece's width to limit the text, so a piece must
            // have its size before the label is set up.
            piece->SetSizeXY(ImageWidth(picture), ImageHeight(picture));
            piece->mouseEnabled = false;
            return piece;
        }
    }

    TutorialTooltip::TutorialTooltip()
    {
        SetAutoSize(true, true);
        mouseEnabled = true;

        stack_ = new Layout::LayoutFrame();
        children.Append(stack_);
        stack_->SetAutoSize(true, true);
        stack_->mouseEnabled = false;
        stack_->SuspendLayout();

        top_ = MakePiece(kTopImage, kBackgroundNone);
        stack_->children.Append(top_);

        // Tiled because this piece grows with the text while its picture has a fixed height; the
        // top and bottom pieces keep their picture's size.
        middle_ = MakePiece(kMiddleImage, kBackgroundTile);
        stack_->children.Append(middle_);
        middle_->SetAutoSize(false, true);
        middle_->SetPadding({kPadding, kPadding, kPadding, kPadding});

        label_ = new Standard::AdvancedLabel();
        middle_->children.Append(label_);
        label_->mouseEnabled = false;
        label_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        label_->SetForegroundColour(StyleColour(L"$globalTextColour"));
        label_->SetTextAlign(kMiddleCentre);
        // The padding is taken off on both sides: a middle picture 300 wide leaves 280 for a line
        // of text.
        label_->SetMaxWidth(middle_->GetWidth() - (kPadding + kPadding));
        label_->SetY(kPadding);
        label_->SetHorizontalAnchor(kAnchorCentre, label_->anchorOffset);

        bottom_ = MakePiece(kBottomImage, kBackgroundNone);
        stack_->children.Append(bottom_);
        stack_->ResumeLayout();
        stack_->ApplyAutoSize(true, true);

        hideTimer_ = new Standard::Timer();
        children.Append(hideTimer_);
        hideTimer_->Elapsed.Subscribe(this, &TutorialTooltip::OnHideTimer);
    }

    TutorialTooltip::~TutorialTooltip() { hideTimer_->Elapsed.Unsubscribe(this, &TutorialTooltip::OnHideTimer); }

    void TutorialTooltip::Show(const std::wstring& text)
    {
        // Layout stays suspended until label and middle have their new heights, so the stack is
        // not arranged around a half-changed size.
        stack_->SuspendLayout();
        label_->SetText(text);
        label_->ApplyAutoSize(true, true);
        middle_->ApplyAutoSize(false, true);
        stack_->ResumeLayout();
        stack_->ApplyAutoSize(true, true);
        ApplyAutoSize(true, true);
        SetVisible(true);
        hideTimer_->Start(kShownSeconds, 1);
    }

    void TutorialTooltip::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        // The timer keeps running: its tick hides a hidden box, which changes nothing.
        SetVisible(false);
    }

    void TutorialTooltip::OnHideTimer() { SetVisible(false); }
}

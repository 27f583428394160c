/*
 * Edits a stash tab's name and colour in a floating panel, previewing each change through the Done
 * event and writing to the session only on confirmation. The constructor builds the controls once
 * and leaves the window hidden; Open then loads a record into them. Edits raise Done with the
 * record, the tab position and the unsaved values. Every way of closing ends in hiding the window,
 * and OnVisibilityChanged uses editing_ to tell a confirmed close, which needs nothing more, from
 * an abandoned one, which raises Done with the stored values. A colour of 0 in a record means the
 * theme's default, so it is translated on the way in and back on the way out.
 */
#include "ui/ingame/items/stash_tab_customise_window.h"

#include <algorithm>
#include <cmath>

#include "session/instance_session.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/colour_swatch_grid.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/text_box.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/renderer_2d.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr float kSpacing = 10.0f;
        constexpr float kColourRowPadding = 5.0f;
        // The carriage return character, matched against the typed character of the key event.
        constexpr std::int32_t kRenameEnter = 13;
        const wchar_t* const kDefaultTabColour = L"$defaultTabColour";
    }

    StashTabCustomiseWindow::StashTabCustomiseWindow()
    {
        SetScaleMode(kScaleBoth);
        CoverScreen();
        mouseEnabled = true;

        panel_ = new Standard::Frame();
        children.Append(panel_);
        panel_->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        panel_->SetBackgroundDisplayType(kBackgroundTile);
        panel_->SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                                 L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                                 L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                                 L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"));
        panel_->mouseEnabled = true;
        panel_->SetAutoSize(true, true);
        // Read only after SetBorderImages, because the layout padding below is the thickness of
        // each border side plus kSpacing.
        const BorderDefinition& border = *panel_->GetBorderImages();

        layout_ = new Layout::LayoutFrame();
        panel_->children.Append(layout_);
        layout_->SetAutoSize(true, true);
        layout_->SetPadding({border.LeftThickness() + kSpacing, border.TopThickness() + kSpacing, border.RightThickness() + kSpacing,
                             border.BottomThickness() + kSpacing});
        // Held until the rows are filled and sized; ResumeLayout and then UpdateAutoSize settle
        // the layout first and the panel around it second.
        layout_->SuspendLayout();

        closeButton_ = new Standard::ImageButton(true);
        layout_->children.Append(closeButton_);
        closeButton_->SetImage(Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/CloseButtonNormal");
        closeButton_->SetImage(Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/CloseButtonDown");
        closeButton_->SetImage(Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/CloseButtonHover");
        // The button takes the size of its normal picture, so that image has to be set first.
        closeButton_->SetSize(GetTextureSize(closeButton_->GetImage(Standard::ButtonBase::kNormal)));
        closeButton_->mouseEnabled = true;
        closeButton_->SetHorizontalAnchor(kAnchorInsideRight, layout_->GetPadding().right);

        // The name row: the label centred against the box.
        auto* nameRow = new Layout::FlowFrame();
        layout_->children.Append(nameRow);
        nameRow->SetAutoSize(true, true);
        auto* label = new Standard::Label();
        nameRow->children.Append(label);
        label->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        label->SetForegroundColour(StyleColour(L"$globalLabelTextColour", 0xFFFFFFFFu));
        label->SetText(L"Name");
        label->SetMargin({0.0f, 0.0f, kSpacing, 0.0f});
        nameBox_ = new Standard::TextBox();
        nameRow->children.Append(nameBox_);
        nameBox_->maximumLength = kMaximumNameLength;
        nameBox_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        nameBox_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        nameBox_->SetSize(kNameBoxSize);
        nameBox_->acceptsFocus = true;
        // Replaces the margin set above now that the label's height can be compared with the box.
        // A label 21 high in the 41 high box gets a top margin of (41 - 21) * 0.5 = 10; a label
        // taller than the box gets 0, not a negative margin.
        label->SetMargin({0.0f, std::max(0.0f, (kNameBoxSize.height - label->GetHeight()) * 0.5f), kSpacing, 0.0f});

        // The colour row: the palette, its first colour the theme's, and the preview.
        const float boxX = label->GetWidth() + kSpacing;
        auto* colourRow = new Layout::FlowFrame();
        layout_->children.Append(colourRow);
        colourRow->SetAutoSize(true, true);
        // The left margin is the label's width plus the gap, which lines the swatches up with the
        // left edge of the name box.
        colourRow->SetMargin({boxX, kSpacing, 0.0f, kSpacing});
        colourRow->SetPadding({kColourRowPadding, kColourRowPadding, kColourRowPadding, kColourRowPadding});
        colourRow->SetBackgroundColour(kColourRowBackground);
        // A copy, since kPalette is constant and its first entry is 0 until the theme's colour is
        // looked up at run time.
        std::array<std::uint32_t, kPaletteSize> palette = kPalette;
        palette[0] = DefaultColour();
        // In single precision, as the cell is worked out for the 500-unit box: 50.
        const auto cell = static_cast<std::uint32_t>((kNameBoxSize.width - 50.0f) * 0.11111111f);
        swatches_ = new Standard::ColourSwatchGrid(palette.data(), palette.size(), cell);
        colourRow->children.Append(swatches_);
        preview_ = new Standard::Frame();
        colourRow->children.Append(preview_);
        // Takes its height from the swatch grid, so the grid must be created before it.
        preview_->SetSizeXY(kPreviewWidth, swatches_->GetHeight());
        preview_->SetPixelBorderColour(0xFF000000u);
        preview_->SetMargin({kColourRowPadding, 0.0f, 0.0f, 0.0f});

        // The button row, as wide as the name row, the tick at its right.
        auto* buttonRow = new Standard::Frame();
        layout_->children.Append(buttonRow);
        tickButton_ = new Standard::ImageButton(true);
        buttonRow->children.Append(tickButton_);
        tickButton_->SetImage(Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/TickNormal");
        tickButton_->SetImage(Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/TickPressed");
        tickButton_->SetImage(Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/TickHover");
        tickButton_->SetSize(GetTextureSize(tickButton_->GetImage(Standard::ButtonBase::kNormal)));
        tickButton_->mouseEnabled = true;
        const float rowHeight = tickButton_->GetHeight() + kSpacing;
        buttonRow->SetSizeXY(boxX + kNameBoxSize.width, rowHeight);
        tickButton_->SetHorizontalAnchor(kAnchorInsideRight, 0.0f);
        // The row is kSpacing taller than the tick, which leaves 5 above and 5 below; truncation
        // keeps the offset a whole number.
        tickButton_->SetY(std::trunc((rowHeight - tickButton_->GetHeight()) * 0.5f));
        layout_->ResumeLayout();
        panel_->UpdateAutoSize();

        closeButton_->Click.Subscribe(this, &StashTabCustomiseWindow::OnClose);
        nameBox_->TextChanged.Subscribe(this, &StashTabCustomiseWindow::OnNameChanged);
        tickButton_->Click.Subscribe(this, &StashTabCustomiseWindow::OnTick);
        swatches_->ColourChosen.Subscribe(this, &StashTabCustomiseWindow::OnColourChosen);
        nameBox_->KeyDown.Subscribe(this, &StashTabCustomiseWindow::OnNameKey);
        // editing_ is still false here, so this first hide raises no Done.
        SetVisible(false);
    }

    // Mirrors the five subscriptions of the constructor; a handler added there needs its
    // counterpart here.
    StashTabCustomiseWindow::~StashTabCustomiseWindow()
    {
        closeButton_->Click.Unsubscribe(this, &StashTabCustomiseWindow::OnClose);
        nameBox_->TextChanged.Unsubscribe(this, &StashTabCustomiseWindow::OnNameChanged);
        tickButton_->Click.Unsubscribe(this, &StashTabCustomiseWindow::OnTick);
        swatches_->ColourChosen.Unsubscribe(this, &StashTabCustomiseWindow::OnColourChosen);
        nameBox_->KeyDown.Unsubscribe(this, &StashTabCustomiseWindow::OnNameKey);
    }

    void StashTabCustomiseWindow::CoverScreen()
    {
        const Renderer2D& renderer = Renderer2D::Get();
        SetSizeXY(float(renderer.referenceWidth), float(renderer.referenceHeight));
    }

    // The new size goes to the base class only; the window itself is sized again from the
    // renderer's reference dimensions.
    void StashTabCustomiseWindow::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        CoverScreen();
    }

    std::uint32_t StashTabCustomiseWindow::DefaultColour() const { return StyleColour(kDefaultTabColour); }

    void StashTabCustomiseWindow::Open(std::int32_t tabPosition, std::uint16_t record)
    {
        tabPosition_ = tabPosition;
        record_ = record;
        std::wstring name;
        std::uint32_t colour = 0;
        // Without a session, or with an index past the last record, the window still opens, with
        // an empty name and the default colour.
        if (session_ != nullptr && record < session_->GetStashTabs().size())
        {
            name = session_->GetStashTabs()[record].name;
            colour = session_->GetStashTabs()[record].colour;
        }
        // Confirm does the reverse, sending 0 when the default is chosen.
        if (colour == 0)
            colour = DefaultColour();
        swatches_->SetChosenColour(colour);
        preview_->SetBackgroundColour(colour);
        // Filled while hidden: not an edit, the tab already shows this name.
        nameBox_->SetText(name);
        // Must follow SetText: OnNameChanged ignores changes while the window is hidden, but would
        // raise Done for them once it is visible.
        SetVisible(true);
        editing_ = true;
        if (Element* parent = GetParent())
            parent->children.BringToFront(this);
        if (UIRoot* root = GetUIRoot())
            root->SetFocus(nameBox_);
        nameBox_->SelectAll();
    }

    void StashTabCustomiseWindow::PlacePanel(FloatPoint pixels)
    {
        const FloatRect panel = panel_->GetScreenRect(), screen = GetScreenRect();
        // The right limit is applied first and the left one last, so a panel wider than the screen
        // keeps its left edge in view. On a screen from 0 to 1920 with a panel 600 wide, x = 1800
        // gives 1500, limited to 1320, while x = 100 gives -200, raised to 0.
        const float left = std::max(screen.left, std::min(pixels.x - panel.Width() * 0.5f, screen.right - panel.Width()));
        const float top = std::max(screen.top, std::min(pixels.y, screen.bottom - panel.Height()));
        panel_->SetScreenPosition({left, top});
    }

    // Passes on the unsaved name with the currently chosen colour; the session is not touched
    // until Confirm.
    void StashTabCustomiseWindow::OnNameChanged(Standard::TextBox*)
    {
        if (IsVisible())
            Done.Raise(record_, tabPosition_, nameBox_->GetText(), swatches_->GetChosenColour());
    }

    void StashTabCustomiseWindow::OnColourChosen(std::uint32_t colour)
    {
        preview_->SetBackgroundColour(colour);
        Done.Raise(record_, tabPosition_, nameBox_->GetText(), colour);
    }

    void StashTabCustomiseWindow::OnNameKey(Element*, KeyEventArgs* args)
    {
        if (args->character != kRenameEnter)
            return;
        // Only Enter is claimed; other keys are left unhandled here for the text box.
        args->handled = true;
        Confirm();
    }

    void StashTabCustomiseWindow::Confirm()
    {
        // Cleared before the window is hidden, otherwise OnVisibilityChanged would take this for
        // an abandoned edit and raise Done with the stored values.
        editing_ = false;
        std::uint32_t colour = swatches_->GetChosenColour();
        // Compared by value, so the default is stored as 0 and keeps following the theme instead
        // of being fixed at today's colour.
        if (colour == DefaultColour())
            colour = 0;
        if (session_ != nullptr && record_ < session_->GetStashTabs().size())
        {
            const std::wstring name = nameBox_->GetText();
            // A longer name (only a server's) is kept as it was; the colour goes all the same.
            if (name.size() <= kMaximumNameLength)
                session_->SendRenameStashTab(record_, name);
            session_->SendStashTabColour(record_, colour);
        }
        SetVisible(false);
    }

    // Hiding is enough, as OnVisibilityChanged does the restoring.
    void StashTabCustomiseWindow::Cancel() { SetVisible(false); }

    void StashTabCustomiseWindow::OnVisibilityChanged()
    {
        Frame::OnVisibilityChanged();
        // However it closes (its close button, a press beside it, Escape, the stash going away),
        // unless confirmed the tab shows the stored name and colour again.
        if (IsVisible() || !editing_)
            return;
        // Cleared before Done is raised, so that a handler which changes the visibility again
        // cannot trigger a second restore.
        editing_ = false;
        if (session_ != nullptr && record_ < session_->GetStashTabs().size())
        {
            // A copy of the record, because Done passes the name by reference and the copy stays
            // valid whatever a handler does to the session's list. The colour goes out as stored,
            // so subscribers can receive 0 here, whereas edits carry the theme's actual default
            // colour.
            const Sessions::StashTabRecord stored = session_->GetStashTabs()[record_];
            Done.Raise(record_, tabPosition_, stored.name, stored.colour);
        }
    }

    void StashTabCustomiseWindow::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        // Both the press and the rectangle are in screen coordinates. A press inside the panel is
        // left as the base class handled it; one outside is marked handled and closes the window
        // without saving.
        if (panel_->GetScreenRect().Contains({args.screenX, args.screenY}))
            return;
        args.handled = true;
        Cancel();
    }
}

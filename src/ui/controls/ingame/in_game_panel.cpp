/*
 * Builds the surroundings of an in-game panel and draws the decorations that are not controls. The
 * constructor does most of the work, and its order matters: height and width come first, then the
 * close button and title that depend on them, then the pictures, and last the content frame, which
 * gets whatever room the pictures leave. The two draw methods repeat the same arithmetic from the
 * same images, so a change to the stacking of border, title bar, upper image or bottom image has
 * to be made in both places. A click on the close button arrives at Close, which passes it on as
 * the panel's own event.
 */
#include "ui/controls/ingame/in_game_panel.h"

#include "ui/controls/border_definition.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

#include <algorithm>
#include <cmath>

namespace UI::Controls::InGame
{
    namespace
    {
        // An Image object can exist without a texture, so both are tested. HeightOf and WidthOf
        // give 0 in either case, which lets the layout sums include an absent picture without a
        // special case.
        bool Loaded(const std::shared_ptr<Image>& image) { return image && image->texture; }
        float HeightOf(const std::shared_ptr<Image>& image) { return Loaded(image) ? float(image->height) : 0.0f; }
        float WidthOf(const std::shared_ptr<Image>& image) { return Loaded(image) ? float(image->width) : 0.0f; }
        // Drops the first half of the lookup's pair, so a caller cannot see how the lookup went
        // and has to judge the number itself, as the side height does with its test for more than
        // 0.
        float Number(const wchar_t* name) { return FindStyleFloat(name).second; }
    }

    InGamePanel::InGamePanel(std::int32_t panelKind, const std::wstring& title, const std::wstring& iconImageName, bool plain, bool hasCloseButton,
                             const std::wstring& upperImageName, const std::wstring& bottomImageName)
        : kind(panelKind)
    {
        SetAutoSize(false, false);
        acceptsFocus = false;
        mouseEnabled = true;
        tabScope = true;
        SetVisible(false);
        const Renderer2D& renderer = Renderer2D::Get();
        // A side panel ends where the HUD's globes and bars begin (the layout's "$sidePanelHeight"),
        // so that nothing of it lies under them; without the value it is as tall as the screen.
        const float sideHeight = Number(L"$sidePanelHeight");
        // With a reference height of 1080, a value of 900 gives a side panel of 900 and a value of
        // 1300 is cut to 1080. A full-screen panel ignores the value.
        SetHeight(panelKind != kFullScreen && sideHeight > 0.0f ? std::min(sideHeight, float(renderer.referenceHeight)) : float(renderer.referenceHeight));

        const float closeOffsetX = Number(L"$panelCloseButtonOffsetX");
        const float closeOffsetY = Number(L"$panelCloseButtonOffsetY");
        if (hasCloseButton)
        {
            closeButton = new Standard::ImageButton(true);
            children.Append(closeButton);
            closeButton->SetImage(0, L"Art/2DArt/UIImages/Buttons/CloseButtonNormal");
            closeButton->SetImage(1, L"Art/2DArt/UIImages/Buttons/CloseButtonHover");
            closeButton->SetImage(2, L"Art/2DArt/UIImages/Buttons/CloseButtonDown");
            // The normal image sets the size for all three states, so this has to follow
            // SetImage(0, ...).
            closeButton->SetSize(GetTextureSize(closeButton->GetImage(0)));
            closeButton->mouseEnabled = true;
            // Paired with the Unsubscribe in the destructor. Close is virtual, so a derived panel
            // can change what a click does without subscribing again.
            closeButton->Click.Subscribe(this, &InGamePanel::Close);
        }

        if (kind == kFullScreen)
        {
            SetScaleMode(kScaleBoth);
            SetSizeXY(float(renderer.referenceWidth), float(renderer.referenceHeight));
        }
        else
        {
            SetScaleMode(kScaleY);
            SetWidth(kSideWidth);
            // Any kind that is neither full-screen nor left ends up on the right edge.
            SetHorizontalAnchor(kind == kLeftSide ? kAnchorInsideLeft : kAnchorInsideRight, anchorOffset);
            // Measured from the right edge, so the panel's width and the button's size must
            // already be set: 986 wide with an offset of 20 and a button of 40 puts it at x = 926.
            if (closeButton != nullptr)
                closeButton->SetPosition(GetWidth() - closeOffsetX - closeButton->GetWidth(), closeOffsetY);
        }

        // The size is cut to a whole number before and after scaling: 24.7 becomes 24, then 21.12,
        // then 21.
        FontDescriptor titleFont(FindStyleString(L"$buttonFontName").second, false, false, 1.0f, true,
                                 std::uint16_t(std::trunc(std::trunc(Number(L"$globalFontSizeLarge")) * 0.88f)));
        titleLabel = new Standard::AdvancedLabel();
        children.Append(titleLabel);
        titleLabel->SetVisible(false);
        titleLabel->SetAutoSize(false, false);
        titleLabel->SetForegroundColour(0xFF000000u);
        titleLabel->SetTextAlign(4);
        titleLabel->SetFont(titleFont);
        // Changes only the local descriptor, so the label has to be given the font again
        // afterwards.
        titleFont.ShrinkToFit(kTitleMinimumSize, title, kTitleWidth);
        titleLabel->SetFont(titleFont);
        titleLabel->SetText(title);

        // A plain panel stops here: it has its size, the hidden title label and perhaps a close
        // button, but contentFrame stays null, so callers of GetContentFrame must expect that.
        if (plain)
            return;
        ImageLibrary& library = ImageLibrary::Get();
        if (!iconImageName.empty())
            iconImage = library.Find(iconImageName);
        if (!upperImageName.empty())
            upperImage = library.Find(upperImageName);
        // An empty name means no picture for the icon and the upper image, but here it selects the
        // standard bottom.
        bottomImage = library.Find(bottomImageName.empty() ? L"Art/2DArt/UIImages/PanelBottom" : bottomImageName);
        // Must come before the content frame is placed, because BorderTop and its siblings read
        // their thickness from these images and give 0 until they are set.
        SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                         L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                         L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                         L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"));
        // Without a title both title bar images stay null. Their heights then count as 0 below,
        // and DrawBackground leaves out the bar and the icon with it.
        if (!title.empty())
        {
            titleBarImage = library.Find(L"Art/2DArt/UIImages/PanelTitleBar");
            titleBarOverhangImage = library.Find(L"Art/2DArt/UIImages/PanelTitleBarOverhang");
            titleLabel->SetVisible(true);
            titleLabel->SetSizeXY(GetWidth(), Number(L"$panelTitleLabelHeight"));
            titleLabel->SetY(Number(L"$panelTitleLabelOffsetY"));
        }
        SetBackground(library.Find(L"Art/2DArt/UIImages/PanelFiller"));
        SetBackgroundDisplayType(kBackgroundTile);

        contentFrame = new Standard::Frame();
        children.Append(contentFrame);
        // The upper image, when loaded, takes the place of the overhang in this sum. With a top
        // border of 20, a title bar of 60 and an overhang of 10, top is 90; in a panel 1000 high
        // with a bottom border of 20 and a bottom image of 50, the frame gets 840. This is worked
        // out once, so replacing a picture later means placing the frame again.
        const float top = BorderTop() + HeightOf(titleBarImage) + (Loaded(upperImage) ? HeightOf(upperImage) : HeightOf(titleBarOverhangImage));
        contentFrame->SetPosition(BorderRight(), top);
        contentFrame->SetSizeXY(GetWidth() - BorderLeft() - BorderRight(), GetHeight() - top - BorderBottom() - HeightOf(bottomImage));
    }

    InGamePanel::~InGamePanel()
    {
        // The body runs before the base class and its child list are destroyed, so the button can
        // still be reached here.
        if (closeButton != nullptr)
            closeButton->Click.Unsubscribe(this, &InGamePanel::Close);
    }

    float InGamePanel::BorderLeft() const { return GetBorderImages() ? WidthOf(GetBorderImages()->left) : 0.0f; }
    float InGamePanel::BorderTop() const { return GetBorderImages() ? HeightOf(GetBorderImages()->top) : 0.0f; }
    float InGamePanel::BorderRight() const { return GetBorderImages() ? WidthOf(GetBorderImages()->right) : 0.0f; }
    float InGamePanel::BorderBottom() const { return GetBorderImages() ? HeightOf(GetBorderImages()->bottom) : 0.0f; }

    void InGamePanel::Close(Element*) { CloseEvent.Raise(this); }

    void InGamePanel::DrawBackground(const DrawContext& context)
    {
        // The base draws first, so that the decorations lie on top of its background.
        Frame::DrawBackground(context);
        const float l = BorderLeft(), t = BorderTop(), r = BorderRight(), b = BorderBottom();
        if (Loaded(titleBarImage))
        {
            DrawImageAt(titleBarImage, context, {l, t});
            // Centres the icon between the side borders: 986 wide with borders of 20 and an icon
            // of 60 gives 473 + 20 - 30 = 463. The y of 17 counts from the panel's top edge, not
            // from the border.
            if (Loaded(iconImage))
                DrawImageAt(iconImage, context, {(GetWidth() - l - r) * 0.5f + l - WidthOf(iconImage) * 0.5f, 17.0f});
        }
        if (Loaded(upperImage))
            DrawImageAt(upperImage, context, {l, t + HeightOf(titleBarImage)});
        // Rests on the bottom border, in the strip the constructor kept out of the content frame.
        if (Loaded(bottomImage))
            DrawImageAt(bottomImage, context, {l, GetHeight() - b - HeightOf(bottomImage)});
    }

    void InGamePanel::DrawOverlay(const DrawContext& context)
    {
        if (Loaded(titleBarImage) && Loaded(titleBarOverhangImage))
            DrawImageAt(titleBarOverhangImage, context, {BorderLeft(), BorderTop() + HeightOf(titleBarImage)});
    }
}

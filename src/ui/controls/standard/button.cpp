/*
 * Draws a button from the image set of its press state and keeps a text label centred over it. The
 * state comes from ButtonBase; DrawBackground picks the set by it, works out the turn and then
 * stretches, tiles or joins three pieces. Button holds no text of its own: text calls go to the
 * label child, whose size changes come back through a SizeChanged subscription and centre it
 * again. The label pointer is null once the child has been removed.
 */
#include "ui/controls/standard/button.h"

#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"
#include "ui/image_library.h"

#include <cmath>
#include <numbers>

namespace UI::Controls::Standard
{
    namespace
    {
        // Rows follow the state numbers and columns run left, middle, right; the constructor
        // passes the row index to GetImageSet as the state, so the two orders must match.
        constexpr const wchar_t* kGenericImages[3][3] = {
            {L"Art/2DArt/UIImages/Buttons/GenericButtonNormalLeft", L"Art/2DArt/UIImages/Buttons/GenericButtonNormalMiddle",
             L"Art/2DArt/UIImages/Buttons/GenericButtonNormalRight"},
            {L"Art/2DArt/UIImages/Buttons/GenericButtonHoverLeft", L"Art/2DArt/UIImages/Buttons/GenericButtonHoverMiddle",
             L"Art/2DArt/UIImages/Buttons/GenericButtonHoverRight"},
            {L"Art/2DArt/UIImages/Buttons/GenericButtonPressedLeft", L"Art/2DArt/UIImages/Buttons/GenericButtonPressedMiddle",
             L"Art/2DArt/UIImages/Buttons/GenericButtonPressedRight"},
        };

        float ImageWidth(const std::shared_ptr<Image>& image) { return image ? float(image->width) : 0.0f; }
    }

    // --- ImageButton ---------------------------------------------------------------------------

    ImageButton::ImageButton(bool useGenericImages)
    {
        ClickSoundPlayer& sounds = GetClickSoundPlayer();
        pressSound = sounds.Load(kPressSoundPath);
        releaseSound = sounds.Load(kReleaseSoundPath);
        if (!useGenericImages)
            return;
        ImageLibrary& library = ImageLibrary::Get();
        for (std::int32_t state = 0; state < 3; ++state)
        {
            ImageSet& set = GetImageSet(state);
            set.left = library.Find(kGenericImages[state][0]);
            set.middle = library.Find(kGenericImages[state][1]);
            set.right = library.Find(kGenericImages[state][2]);
        }
        SetHeight(normal.middle ? float(normal.middle->height) : 0.0f);
    }

    ImageButton::ImageSet& ImageButton::GetImageSet(std::int32_t state)
    {
        return state == kHover ? hover : state == kPressed ? pressed : normal;
    }

    std::shared_ptr<Image>& ImageButton::GetImage(std::int32_t state) { return GetImageSet(state).middle; }

    void ImageButton::SetImage(std::int32_t state, const std::wstring& name)
    {
        // GetImageSet maps unknown states to normal, so without this test a state of 7 would
        // overwrite the normal image.
        if (state < kNormal || state > kPressed)
            return;
        GetImageSet(state).middle = name.empty() ? nullptr : ImageLibrary::Get().Find(name);
    }

    void ImageButton::DrawBackground(const DrawContext& context)
    {
        Frame::DrawBackground(context);
        const ImageSet& set = GetImageSet(GetState());
        const float w = GetWidth(), h = GetHeight();
        constexpr float pi = std::numbers::pi_v<float>;
        float angle = 0.0f;
        FloatPoint origin{0.0f, 0.0f};
        FloatSize size{w, h};
        // The origin is the corner where the turned image's top left lands, and size is measured
        // before the turn. For a 100 by 20 button a quarter turn starts at (100, 0) with size 20
        // by 100, which covers the button once turned.
        switch (orientation)
        {
        case kHalfTurn: angle = pi, origin = {w, h}; break;
        case kThreeQuarterTurn: angle = 3.0f * pi / 2.0f, origin = {0.0f, h}, size = {h, w}; break;
        case kQuarterTurn: angle = pi / 2.0f, origin = {w, 0.0f}, size = {h, w}; break;
        default: break;
        }
        switch (drawMode)
        {
        case kStretched:
            DrawImageRegion({}, set.middle, {0.0f, 0.0f}, context, origin, size, angle, false, false);
            break;
        case kTiled:
            DrawImageTiledRotated(set.middle, context, origin, size, 0.0f, angle);
            break;
        case kThreeImages:
        {
            const float leftWidth = ImageWidth(set.left), rightWidth = ImageWidth(set.right);
            DrawImageRegion({}, set.left, {0.0f, 0.0f}, context, {0.0f, 0.0f}, {leftWidth, h}, angle, false, false);
            const float rightX = w - rightWidth;
            DrawImageRegion({}, set.right, {0.0f, 0.0f}, context, {rightX, 0.0f}, {rightWidth, h}, angle, false, false);
            // The ends keep their own widths and the middle fills the rest: at width 100 with ends
            // of 8 it starts at 8 and is 84 wide. At width 12 the right piece starts at 4, no gap
            // remains and the middle is left out.
            if (rightX > leftWidth && set.middle)
            {
                const FloatSize gap{rightX - leftWidth, h};
                // A fraction in the height is ignored: 30.6 still tiles a middle 30 high, while 40
                // stretches it.
                if (std::trunc(h) == float(set.middle->height))
                    DrawImageTiledRotated(set.middle, context, {leftWidth, 0.0f}, gap, 0.0f, angle);
                else
                    DrawImageRegion({}, set.middle, {0.0f, 0.0f}, context, {leftWidth, 0.0f}, gap, angle, false, false);
            }
            break;
        }
        default:
            break;
        }
    }

    // --- Button --------------------------------------------------------------------------------

    Button::Button(bool useGenericImages) : ImageButton(useGenericImages)
    {
        SetDrawMode(kThreeImages);
        SetForegroundColour(FindStyleColour(L"$buttonTextColour").second);
        glowColour = FindStyleColour(L"$buttonTextGlowColour").second;
        const FontDescriptor font(FindStyleString(L"$buttonFontName").second, false, false, 1.0f, false,
                                  std::uint16_t(FindStyleInteger(L"$buttonFontSize").second));
        if (!(font == GetFont()))
            Element::SetFont(font);
        // The label is set up before AttachLabel subscribes to it, so size changes during the
        // setup don't reach CentreLabel.
        auto* child = new AdvancedLabel();
        children.Append(child);
        child->SetFont(GetFont());
        child->SetName(L"label");
        child->SetAutoSize(false, true);
        child->SetTextAlign(1);
        child->SetForegroundColour(GetForegroundColour());
        child->GetOwnFormat().GetDefaultStyle().glow = glowColour;
        AttachLabel(child);
    }

    Button::Button(const Button& other) : ImageButton(other), TextSource(other), TextAlignment(other), textMargins(other.textMargins), glowColour(other.glowColour)
    {
        // The source's pointer refers to the source's own child, so the copy looks up its label by
        // name.
        AttachLabel(dynamic_cast<AdvancedLabel*>(children.FindByPath(L"label")));
    }

    Button::~Button()
    {
        // The inherited child list outlives this body, so the label must not keep a callback into
        // a half-destroyed button.
        if (label != nullptr)
            label->SizeChanged.Unsubscribe(this, &Button::OnLabelSizeChanged);
    }

    void Button::AttachLabel(AdvancedLabel* child)
    {
        label = child;
        if (label == nullptr)
        {
            // A copy whose label was taken away still needs one to forward its text to.
            label = new AdvancedLabel();
            label->SetName(L"label");
            children.Append(label);
        }
        label->SizeChanged.Subscribe(this, &Button::OnLabelSizeChanged);
    }

    void Button::SetText(const std::wstring& text)
    {
        // Accented capitals stay as they are, and GetText returns the lowered text because the
        // original isn't kept.
        std::wstring lowered = text;
        for (wchar_t& c : lowered)
            if (c >= L'A' && c <= L'Z')
                c = wchar_t(c - L'A' + L'a');
        if (label)
            label->SetText(lowered);
    }

    void Button::SetEnabled(bool enabled)
    {
        Element::SetEnabled(enabled);
        ApplyEnabledSaturation(*this);
    }

    void Button::OnChildRemoved(Element* child)
    {
        ImageButton::OnChildRemoved(child);
        if (child == label && label != nullptr)
        {
            label->SizeChanged.Unsubscribe(this, &Button::OnLabelSizeChanged);
            label = nullptr;
        }
    }

    void Button::CentreLabel()
    {
        if (label == nullptr)
            return;
        const Resource::FontResource* font = label->GetFont().GetFont();
        // An automatic height is taken from the label, which leaves no spare room to centre in.
        if (font == nullptr || !font->IsLoaded() || GetAutoSize().second)
            return;
        const float descent = float(font->Descent());
        // Half the descent moves the label below the exact middle: height 40, descent 6 and label
        // height 20 give 23 - 10 = 13 instead of 10.
        const float y = (GetHeight() + descent) * 0.5f - label->GetHeight() * 0.5f;
        if (y != label->GetPosition().y)
            label->SetY(y);
    }

    void Button::OnSizeChanged()
    {
        ImageButton::OnSizeChanged();
        if (label == nullptr)
            return;
        // A new width reaches CentreLabel through the label's SizeChanged; a change of height
        // alone leaves the widths equal, so it centres directly.
        if (label->GetWidth() != GetWidth())
            label->SetWidth(GetWidth());
        else
            CentreLabel();
    }

    void Button::OnFontChanged()
    {
        ImageButton::OnFontChanged();
        if (label != nullptr)
            CentreLabel();
    }

    void Button::ApplyAutoSize(bool width, bool height)
    {
        if (label == nullptr)
        {
            SetAutoSizePending({false, false});
            return;
        }
        if (width)
            SetWidth(label->GetWidth() + textMargins.left + textMargins.right);
        if (height)
            SetHeight(label->GetHeight() + textMargins.top + textMargins.bottom);
        SetAutoSizePending({false, false});
    }

    void Button::OnAutoSizeChanged()
    {
        if (label == nullptr)
            return;
        // With automatic width the label fits its text and ApplyAutoSize fits the button around
        // it; otherwise the label spans the button. Its height follows the text in both cases.
        const bool width = GetAutoSize().first;
        label->SetAutoSize(width, true);
        label->SetAutoSpan(!width, false);
    }
}

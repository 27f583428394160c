/*
 * Builds a section that folds under a titled header, and a scrolling stack for a page. The
 * constructor nests the parts from the outside in: a header row with toggle button and title bar,
 * then a collapsable body holding the layout frame that takes the rows. Widths come from the art
 * and are handed down from header to body to content. A click flips the body's collapsed state and
 * then picks the button's pictures from it, so the body alone holds that state.
 */
#include "ui/ingame/social/social_category.h"

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/collapsable_frame.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kCategoryLine = L"Art/2DArt/UIImages/Social/CategoryLine";
        constexpr std::uint32_t kCategoryTitleColour = 0xFF505050u;
    }

    SocialCategory::SocialCategory()
    {
        SetAutoSize(true, true);
        ImageLibrary& images = ImageLibrary::Get();

        header_ = new Standard::Frame();
        children.Append(header_);
        header_->SetAutoSize(false, true);

        toggle_ = new Standard::ImageButton(true);
        header_->children.Append(toggle_);
        toggle_->mouseEnabled = true;
        const std::shared_ptr<Image> expand = images.Find(L"Art/2DArt/UIImages/Buttons/ExpandButtonNormal");
        // The title bar's X and the header's width are worked out from this size below, so the
        // button needs one before SetToggleImages runs at the end.
        toggle_->SetSizeXY(ImageWidth(expand), ImageHeight(expand));

        const std::shared_ptr<Image> line = images.Find(kCategoryLine);
        titleBar_ = new Standard::Frame();
        header_->children.Append(titleBar_);
        titleBar_->SetBackground(line);
        titleBar_->SetX(toggle_->GetPosition().x + toggle_->GetWidth());
        titleBar_->SetSizeXY(ImageWidth(line), ImageHeight(line));
        header_->SetWidth(toggle_->GetWidth() + titleBar_->GetWidth());

        title_ = new Standard::AdvancedLabel();
        titleBar_->children.Append(title_);
        title_->SetHorizontalAnchor(kAnchorCentre, title_->anchorOffset);
        title_->SetForegroundColour(kCategoryTitleColour);
        title_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        // The further colour of the title's text is its outline: opaque black.
        title_->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;

        body_ = new Standard::CollapsableFrame();
        children.Append(body_);
        body_->SetAutoSize(false, true);
        body_->SetY(ImageHeight(line));
        // Copies the header's width, which must be final by now; the content then copies it from
        // the body.
        body_->SetWidth(header_->GetWidth());

        content_ = new Layout::LayoutFrame();
        body_->children.Append(content_);
        content_->SetAutoSize(false, true);
        content_->SetWidth(body_->GetWidth());

        toggle_->Click.Subscribe(this, &SocialCategory::OnToggle);
        // Reads the body's collapsed state, so it has to come after body_ is created.
        SetToggleImages();
    }

    SocialCategory::~SocialCategory() { toggle_->Click.Unsubscribe(this, &SocialCategory::OnToggle); }

    void SocialCategory::SetTitle(const std::wstring& text)
    {
        title_->SetText(text);
        // Centres the label vertically using its height with the new text, hence after SetText: a
        // 40 high bar and a 20 high label give Y = 10.
        title_->SetY((titleBar_->GetHeight() - title_->GetHeight()) * 0.5f);
    }

    std::wstring SocialCategory::GetTitle() const { return title_->GetText(); }

    bool SocialCategory::IsCollapsed() const { return body_->IsCollapsed(); }

    void SocialCategory::OnToggle(Element*)
    {
        body_->SetCollapsed(!body_->IsCollapsed());
        SetToggleImages();
    }

    void SocialCategory::SetToggleImages()
    {
        // The picture names what a click will do, not the present state: a folded body gives
        // "ExpandButtonNormal", an open one "CollapseButtonNormal".
        const wchar_t* kind = body_->IsCollapsed() ? L"Expand" : L"Collapse";
        const std::wstring base = std::wstring(L"Art/2DArt/UIImages/Buttons/") + kind + L"Button";
        toggle_->SetImage(Standard::ButtonBase::kNormal, base + L"Normal");
        toggle_->SetImage(Standard::ButtonBase::kHover, base + L"Hover");
        toggle_->SetImage(Standard::ButtonBase::kPressed, base + L"Pressed");
        const std::shared_ptr<Image>& normal = toggle_->GetImage(Standard::ButtonBase::kNormal);
        // Resizes the button alone; the title bar's X and the header's width keep the values the
        // constructor gave them.
        toggle_->SetSizeXY(ImageWidth(normal), ImageHeight(normal));
    }

    Layout::LayoutFrame& AddScrollingStack(Standard::Frame& page)
    {
        auto* scroll = new Standard::ScrollableFrame();
        page.children.Append(scroll);
        scroll->SetAutoSize(false, false);
        scroll->SetAutoSpan(true, true);
        scroll->verticalFixedVisibility = true;
        scroll->horizontalPolicy = Standard::kScrollNone;
        scroll->verticalPolicy = Standard::kScrollAsNeeded;
        scroll->mouseEnabled = true;
        auto* stack = new Layout::LayoutFrame();
        scroll->children.Append(stack);
        // Unlike the scroll frame, which spans the page, the stack grows with its rows, and that
        // gives the frame something to scroll.
        stack->SetAutoSize(true, true);
        scroll->UpdateScrollbars();
        return *stack;
    }
}

/*
 * Builds one banner row from named controls and refills it through its setters. The constructor
 * creates the parts and keeps raw pointers to them; a copy starts with null pointers and FindParts
 * looks them up by the names the constructor gave, so both must be changed together. The setters
 * return early when a part they need was not found. Vertical placement goes through CentreOn,
 * which reads the label's current font and therefore has to follow a font change.
 */
#include "states/front_end/character_selection_bar.h"

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr float kNameLine = 38.0f;
        constexpr float kDescriptionLine = 79.0f;
        constexpr float kTextIndent = 48.0f;

        // Appends the label to the parent before styling it; the returned pointer is a plain
        // reference to a control that now sits in the parent's list.
        Standard::Label* NewBarLabel(Element& parent, const wchar_t* name, const wchar_t* sizeVariable, const wchar_t* colourVariable,
                                     const wchar_t* text)
        {
            auto* label = new Standard::Label();
            label->SetName(name);
            parent.children.Append(label);
            label->SetAutoSize(true, true);
            label->SetFont(StyleFont(L"$fontNameSmallcaps", sizeVariable));
            label->SetForegroundColour(StyleColour(colourVariable, 0xFFFFFFFFu));
            label->SetOutlineColour(0xFF000000u);
            label->SetText(text);
            return label;
        }
    }

    CharacterSelectionBar::CharacterSelectionBar()
    {
        using namespace Standard;
        SetAutoSize(true, true);
        info_ = new Frame();
        info_->SetName(L"info_frame");
        children.Append(info_);
        info_->SetPropagateProperties(false);
        info_->SetAutoSize(true, true);

        auto* images = new Layout::FlowFrame();
        images->SetName(L"bg_layout");
        info_->children.Append(images);
        images->SetAutoSize(true, true);
        images->SuspendLayout();
        auto* left = new Picture();
        images->children.Append(left);
        left->SetSource(kLeftImage, true);
        auto* middle = new Picture();
        images->children.Append(middle);
        middle->SetSource(kMiddleImage, true);
        leagueIcon_ = new Picture();
        leagueIcon_->SetName(L"pic_league");
        images->children.Append(leagueIcon_);
        leagueIcon_->SetSource(kBlankLeagueImage, true);
        images->ResumeLayout();
        // Read after ResumeLayout, because pictures added under a suspended layout are not placed
        // until then; the left image's width decides this x.
        textOrigin_ = middle->GetPosition().x;

        portrait_ = new Picture();
        portrait_->SetName(L"image_portrait");
        info_->children.Append(portrait_);

        name_ = NewBarLabel(*info_, L"label_name", L"$globalFontSizeMediumLarge", L"$characterNameColour", L"name");
        name_->SetX(textOrigin_ + kTextIndent);
        CentreOn(*name_, kNameLine);
        description_ = NewBarLabel(*info_, L"label_desc", L"$globalFontSizeSmall", L"$characterInfoColour", L"desc");
        description_->SetX(textOrigin_ + kTextIndent);
        CentreOn(*description_, kDescriptionLine);
        leagueLabel_ = NewBarLabel(*info_, L"label_league", L"$globalFontSizeSmall", L"$characterInfoColour", L"league");
        leagueLabel_->SetHorizontalAnchor(kAnchorInsideRight, leagueIcon_->GetWidth());
        CentreOn(*leagueLabel_, kNameLine);
        // The list measures its rows from the template before any frame has run.
        UpdateAutoSize();
    }

    // Copies no part pointers: those of the source would lead to the source's controls, so they
    // start null and FindParts fills them from this row's own children.
    CharacterSelectionBar::CharacterSelectionBar(const CharacterSelectionBar& other) : Frame(other), textOrigin_(other.textOrigin_), league_(other.league_) { FindParts(); }

    // A missing control or one of another kind ends as null through the cast. The other parts are
    // looked for inside the info frame, so a non-null name label also implies a non-null info_,
    // which SetName relies on.
    void CharacterSelectionBar::FindParts()
    {
        info_ = dynamic_cast<Standard::Frame*>(children.FindByPath(L"info_frame"));
        if (info_ == nullptr)
            return;
        portrait_ = dynamic_cast<Standard::Picture*>(info_->children.FindByPath(L"image_portrait"));
        name_ = dynamic_cast<Standard::Label*>(info_->children.FindByPath(L"label_name"));
        description_ = dynamic_cast<Standard::Label*>(info_->children.FindByPath(L"label_desc"));
        leagueLabel_ = dynamic_cast<Standard::Label*>(info_->children.FindByPath(L"label_league"));
        leagueIcon_ = dynamic_cast<Standard::Picture*>(info_->children.FindByPath(L"bg_layout.pic_league"));
    }

    void CharacterSelectionBar::CentreOn(Standard::Label& label, float line) { label.SetY(line - float(label.GetFont().GetSize() >> 1)); }

    void CharacterSelectionBar::SetName(const std::wstring& name)
    {
        if (name_ == nullptr)
            return;
        name_->SetText(name);
        // Starts from the style's size each time, so a short name set after a long one gets the
        // full size back.
        const FontDescriptor style = StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeMediumLarge");
        // Down to 10 exactly, below the renderer's usual smallest size.
        FontDescriptor font(style.GetFace(), style.IsBold(), style.IsItalic(), style.GetScale(), true, style.GetSize());
        font.Load();
        // The room the banner gives the name: the info frame grows with its labels, so its own
        // width would let every name fit.
        const Element* banner = info_->children.FindByPath(L"bg_layout");
        // A banner 500 wide with the name at x 148 leaves 352.
        const float room = (banner != nullptr ? banner->GetWidth() : info_->GetWidth()) - name_->GetPosition().x;
        font.ShrinkToFit(kMinimumNameSize, name, room);
        name_->SetFont(font);
        // The shrunken font needs a new y: size 24 sits at 26, size 10 at 33.
        CentreOn(*name_, kNameLine);
    }

    std::wstring CharacterSelectionBar::GetName() const { return name_ != nullptr ? name_->GetText() : std::wstring(); }

    void CharacterSelectionBar::SetDescription(const std::wstring& text)
    {
        if (description_ == nullptr)
            return;
        description_->SetText(text);
        CentreOn(*description_, kDescriptionLine);
    }

    void CharacterSelectionBar::SetLeague(const std::wstring& league, bool hardcore)
    {
        // Stored before the check, so GetLeague answers even when the league controls are missing.
        league_ = league;
        if (leagueLabel_ == nullptr || leagueIcon_ == nullptr)
            return;
        leagueLabel_->SetText(league + L" League");
        CentreOn(*leagueLabel_, kDescriptionLine);
        leagueIcon_->SetSource(hardcore ? kHardcoreLeagueImage : kDefaultLeagueImage, true);
        leagueLabel_->SetForegroundColour(hardcore ? kHardcoreColour : kDefaultColour);
    }

    void CharacterSelectionBar::SetPortrait(const std::wstring& imageName)
    {
        if (portrait_ == nullptr)
            return;
        const std::shared_ptr<Image> image = ImageLibrary::Get().Find(imageName);
        if (image != portrait_->GetImage())
            portrait_->SetImage(image, false);
        // Without a texture there is no image size to take, so the picture is given the size it
        // already has.
        if (image && image->texture)
            portrait_->SizeToImage();
        else
            portrait_->SetSize(portrait_->GetSize());
        portrait_->SetPosition(12.0f, 6.0f);
    }
}

/*
 * Turns the lines of an item description into markup strings and appends the controls that show
 * them to a frame the caller supplies. The text functions only build strings; the Add functions
 * put those strings into labels, except that a progress line becomes a bar whose fill and margins
 * SetValue works out. For a cost, AddCostEntry asks HoldsCost once and uses the answer to pick the
 * tag of both the count and the name. Nothing here watches for changes: a row shows what was true
 * when it was made, so new values or a changed inventory need new rows.
 */
#include "ui/ingame/items/item_tooltip_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "items/base.h"
#include "items/inventory_set.h"
#include "items/item.h"
#include "items/item_markup.h"
#include "session/instance_session.h"
#include "ui/ingame/items/item_art.h"
#include "utility/log.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        constexpr std::int32_t kTextMiddleLeft = 3;
        constexpr std::int32_t kTextMiddleRight = 5;
        constexpr float kCostIconSize = 50.0f;
        constexpr float kCostEntryHeight = 50.0f;
        // Used three times per cost entry: in its margin, between count and icon, and between icon
        // and name.
        constexpr float kCostGap = 5.0f;

        // Each value is wrapped in its own markup, so only the separators take the style of the
        // tag the caller puts around the result. An empty list gives an empty string.
        std::wstring JoinValues(const std::vector<Items::ItemTextValue>& values)
        {
            std::wstring out;
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                if (i != 0)
                    out += L", ";
                out += Items::WrapItemValue(values[i]);
            }
            return out;
        }

        // Each "%" and the character after it become the markup of the value that character
        // numbers (a non-digit, or nothing at the end, numbers value 0). A number past the values
        // inserts nothing. The search goes on after the insertion, so a "%" in a value stays.
        std::wstring FillTemplate(const std::wstring& text, const std::vector<Items::ItemTextValue>& values)
        {
            std::wstring out;
            out.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i)
            {
                if (text[i] != L'%')
                {
                    out += text[i];
                    continue;
                }
                std::size_t index = 0;
                if (i + 1 < text.size())
                {
                    const wchar_t digit = text[i + 1];
                    // Only one digit is read, so values past 9 cannot be named: "%12" inserts
                    // value 1 and then a plain "2", and "%%" inserts value 0.
                    index = digit >= L'0' && digit <= L'9' ? static_cast<std::size_t>(digit - L'0') : 0;
                    ++i;
                }
                if (index < values.size())
                    out += Items::WrapItemValue(values[index]);
            }
            return out;
        }

        // The label is handed to the parent's child list and is not deleted here. The returned
        // reference lets a caller adjust it further.
        Standard::AdvancedLabel& AppendCentredLabel(Standard::Frame& parent, const std::wstring& text)
        {
            auto* label = new Standard::AdvancedLabel();
            parent.children.Append(label);
            label->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            label->SetText(text);
            return *label;
        }

        // The NaN test must come first: NaN compares false with both limits, so std::clamp would
        // hand it back unchanged. 1.2 becomes 1 and -0.1 becomes 0.
        float Clamp01(float fraction) { return std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f); }
    }

    // A plain line puts the name first: "Quality" with the value 20 reads "Quality: 20", and with
    // no values just "Quality", without the colon. A template places its values itself. Any other
    // kind puts the values first, so "Quality" with 20 reads "20 Quality". AddPropertyRows takes
    // progress lines out before they get here.
    std::wstring PropertyRowText(const Items::ItemTextLine& property)
    {
        if (property.kind == Items::ItemTextLine::Template)
            return L"<default>{" + FillTemplate(property.name, property.values) + L"}";
        std::wstring text = L"<default>{";
        if (property.kind == Items::ItemTextLine::Plain && !property.name.empty())
        {
            text += property.name;
            if (!property.values.empty())
                text += L": ";
        }
        text += JoinValues(property.values);
        if (property.kind != Items::ItemTextLine::Plain && !property.name.empty())
            text += L" " + property.name;
        return text + L"}";
    }

    // The kind decides the order within each requirement: a plain "Level" with 20 and a
    // values-first "Str" with 58 read "Requires Level 20, 58 Str". Unlike a property row, no colon
    // follows the name. An empty list still gives the word "Requires" alone.
    std::wstring RequirementRowText(const std::vector<Items::ItemTextLine>& requirements)
    {
        std::wstring text = L"<default>{Requires ";
        for (std::size_t i = 0; i < requirements.size(); ++i)
        {
            const Items::ItemTextLine& requirement = requirements[i];
            if (i != 0)
                text += L", ";
            const bool nameFirst = requirement.kind == Items::ItemTextLine::Plain || requirement.kind == Items::ItemTextLine::Progress;
            if (nameFirst && !requirement.name.empty())
                text += requirement.name + L" ";
            text += JoinValues(requirement.values);
            if (!nameFirst && !requirement.name.empty())
                text += L" " + requirement.name;
        }
        return text + L"}";
    }

    std::wstring CostCountText(std::uint32_t count, bool met)
    {
        // "%Lg" without the locale: to_chars' general form with six digits is the same text.
        char digits[32];
        // Above six digits the text is rounded and takes an exponent: 999999 stays "999999", but
        // 1234567 becomes "1.23457e+06". The longest result for a 32-bit count is far shorter than
        // the buffer, so the error code is not looked at.
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long double>(count), std::chars_format::general, 6).ptr;
        return (met ? L"<currencyitem>{" : L"<unmet>{") + std::wstring(digits, end) + L"x}";
    }

    void AddPropertyRows(Standard::Frame& parent, const std::vector<Items::ItemTextLine>& properties)
    {
        for (const Items::ItemTextLine& property : properties)
        {
            if (property.kind == Items::ItemTextLine::Progress)
            {
                // Only the first value is shown, to the right of the bar; the left label stays
                // empty. A line without values still gets its bar.
                auto* bar = new GemExperienceBar();
                parent.children.Append(bar);
                bar->SetHorizontalAnchor(kAnchorCentre, 0.0f);
                bar->SetValue(Clamp01(property.fraction), property.values.empty() ? std::wstring() : Items::WrapItemValue(property.values[0]),
                              std::wstring());
                continue;
            }
            AppendCentredLabel(parent, PropertyRowText(property));
        }
    }

    void AddRequirementRow(Standard::Frame& parent, const std::vector<Items::ItemTextLine>& requirements)
    {
        AppendCentredLabel(parent, RequirementRowText(requirements));
    }

    // The gathered records are thrown away, as only the non-zero result matters here. A missing
    // session or item type counts as not held, which makes the entry show as unmet.
    bool HoldsCost(Sessions::InstanceSession* session, const Items::SaleCost& cost)
    {
        if (session == nullptr || !cost.itemType)
            return false;
        const auto count = static_cast<std::uint32_t>(cost.quantity);
        std::vector<Items::GatheredItem> records;
        return session->GetOwnInventories().GatherItemsOfType(*cost.itemType, count, records) != 0;
    }

    // Entries follow the heading in the order of the costs. An empty list leaves the heading
    // standing alone, so whether to show a cost list at all is up to the caller.
    void AddCostList(Standard::Frame& costFrame, const std::vector<Items::SaleCost>& costs, Sessions::InstanceSession* session,
                     const FontDescriptor& font)
    {
        costFrame.SetAutoSize(true, true);
        costFrame.SetHorizontalAnchor(kAnchorCentre, 0.0f);
        auto* heading = new Standard::AdvancedLabel();
        costFrame.children.Append(heading);
        heading->SetFont(font);
        heading->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        heading->SetText(L"<default>{Cost:}");
        for (const Items::SaleCost& cost : costs)
            AddCostEntry(costFrame, session, font, cost);
    }

    // The parts are placed by hand from left to right, each from the measured edge of the one
    // before. A part therefore needs its font, text and size set before the next one is
    // positioned. The entry belongs to the cost frame's children; the reference is only for the
    // caller's use.
    Standard::Frame& AddCostEntry(Standard::Frame& costFrame, Sessions::InstanceSession* session, const FontDescriptor& font,
                                  const Items::SaleCost& cost)
    {
        const bool met = HoldsCost(session, cost);
        auto* entry = new Standard::Frame();
        costFrame.children.Append(entry);
        // Only the width follows the contents; the height is fixed on the next line, so entries
        // line up evenly whatever their text.
        entry->SetAutoSize(true, false);
        entry->SetHeight(kCostEntryHeight);
        entry->SetMargin({0.0f, kCostGap, 0.0f, 0.0f});

        auto* count = new Standard::AdvancedLabel();
        entry->children.Append(count);
        count->SetTextAlign(kTextMiddleRight);
        count->SetFont(font);
        count->SetText(CostCountText(static_cast<std::uint32_t>(cost.quantity), met));

        // A frame showing the art scaled, rather than a picture: a picture without an image has no
        // size, and a missing art must still keep the entry's shape.
        auto* icon = new Standard::Frame();
        entry->children.Append(icon);
        if (cost.itemType)
        {
            bool missing = false;
            icon->SetBackground(FindItemTypeArt(*cost.itemType, &missing));
            icon->SetBackgroundDisplayType(kBackgroundStretch);
            if (missing)
                LOG_WARN(L"The art of the cost item " << cost.itemType->Path() << L" is missing; its icon stays empty");
        }
        icon->SetSizeXY(kCostIconSize, kCostIconSize);
        // A count at x 0 that is 40 wide puts the icon at 45 and, after its 50 and another gap,
        // the name at 100. Vertically the icon's middle is set level with the middle of the count
        // label.
        icon->SetPosition(count->GetPosition().x + count->GetWidth() + kCostGap, count->GetHeight() / 2.0f - kCostIconSize / 2.0f);

        // An item type may be absent or lack this component; the name is then empty, while the
        // count and the icon frame are still shown.
        const auto* base = cost.itemType ? cost.itemType->FindComponentType<Items::BaseType>() : nullptr;
        auto* name = new Standard::AdvancedLabel();
        entry->children.Append(name);
        name->SetTextAlign(kTextMiddleLeft);
        name->SetFont(font);
        name->SetX(icon->GetPosition().x + icon->GetWidth() + kCostGap);
        name->SetText((met ? L"<currencyitem>{" : L"<unmet>{") + (base != nullptr ? base->name : std::wstring()) + L"}");

        entry->UpdatePendingLayout();
        return *entry;
    }

    // Creates the parts once, with the bar between the labels in child order, which is the order
    // the flow row places them in. The fill gets no width here; SetValue has to be called for the
    // bar to show a value.
    GemExperienceBar::GemExperienceBar()
    {
        SetAutoSize(true, true);
        row_ = new Layout::FlowFrame();
        children.Append(row_);
        row_->SetAutoSize(true, true);
        // Held until all three parts are in, so the row is not laid out around a half-built set.
        row_->SuspendLayout();
        left_ = new Standard::AdvancedLabel();
        row_->children.Append(left_);
        bar_ = new Standard::Frame();
        row_->children.Append(bar_);
        const auto barImage = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Items/ExperienceBar");
        bar_->SetBackground(barImage);
        // The bar takes the size of its image, so the art decides how long it is. SetValue reads
        // that width back to scale the fill.
        const FloatSize barSize = GetTextureSize(barImage);
        bar_->SetSizeXY(barSize.width, barSize.height);
        bar_->SetMargin({8.0f, 0.0f, 8.0f, 0.0f});
        fill_ = new Standard::Frame();
        bar_->children.Append(fill_);
        const auto fillImage = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Items/ExperienceFill");
        fill_->SetBackground(fillImage);
        // The fill's width changes with the value, so its image has to stretch along with it.
        fill_->SetBackgroundDisplayType(kBackgroundStretch);
        fill_->SetX(4.0f);
        fill_->SetHeight(GetTextureSize(fillImage).height);
        right_ = new Standard::AdvancedLabel();
        row_->children.Append(right_);
        row_->ResumeLayout();
    }

    // Everything that affects the row's size is changed while its layout is suspended; then the
    // row is sized, and after it this frame, because the outer size depends on the inner one.
    void GemExperienceBar::SetValue(float fraction, const std::wstring& rightText, const std::wstring& leftText)
    {
        row_->SuspendLayout();
        left_->SetText(leftText);
        right_->SetText(rightText);
        // The labels are sized at once because their heights are read a few lines down, before the
        // row is laid out.
        left_->ApplyAutoSize(true, true);
        right_->ApplyAutoSize(true, true);
        // The 8 is the fill's start at x 4 plus the same 4 left free at the right end. A bar 208
        // wide at a fraction of 0.25 gets a fill of 50, and a full one ends 4 short of the edge.
        fill_->SetWidth((bar_->GetWidth() - 8.0f) * Clamp01(fraction));
        const float h = std::max({bar_->GetHeight(), right_->GetHeight(), left_->GetHeight()});
        // The casts give the list one element type, since the labels and the bar are declared with
        // different ones.
        for (Standard::Frame* part : {static_cast<Standard::Frame*>(left_), bar_, static_cast<Standard::Frame*>(right_)})
        {
            if (part->GetHeight() >= h)
                continue;
            FloatRect margin = part->GetMargin();
            // Centres a lower part on the tallest: with h at 28, a bar 20 high gets a top margin
            // of 14 - 10 = 4.
            margin.top = h / 2.0f - part->GetHeight() / 2.0f;
            part->SetMargin(margin);
        }
        row_->ResumeLayout();
        row_->RequestLayout();
        row_->ApplyAutoSize(true, true);
        ApplyAutoSize(true, true);
        UpdatePendingLayout();
    }

    // The labels are given the font explicitly. The centring margins are worked out only in
    // SetValue, from the label heights at that time.
    void GemExperienceBar::OnFontChanged()
    {
        Frame::OnFontChanged();
        left_->SetFont(GetFont());
        right_->SetFont(GetFont());
    }
}

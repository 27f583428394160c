/*
 * Builds a skill's popup from sections that the constructor creates once and Layout positions,
 * with stat lines that RebuildStatLines makes anew. As a listener on the skill's overlay it
 * updates the cost or speed text at once, but only marks the stat lines stale. The flags
 * statsDirty_ and layoutNeeded_ collect such work for Update, or for Refresh while refreshPending_
 * holds Update back. Layout and RebuildStatLines call each other, and the order in which they
 * clear statsDirty_ keeps that from looping. The skill is held weakly, so a method that needs it
 * locks it first and returns if it is gone.
 */
#include "ui/ingame/character/skill_popup.h"

#include <cmath>
#include <exception>
#include <limits>
#include <locale>
#include <sstream>

#include "resource/manager.h"
#include "stats/skill_stat_list.h"
#include "stats/stat_descriptions.h"
#include "stats/stat_overlay.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr int kSpellStat = 443;
        constexpr int kAttackRateStat = 691;
        constexpr int kDpsStat = 692;
        constexpr int kCastRateStat = 695;
        constexpr int kCostChangeStat = 796;
        constexpr int kReservationChangeStat = 871;
        constexpr std::int32_t kReservationType = 16;
        constexpr std::int32_t kPercentCostType = 17;
        constexpr float kIconSize = 80.0f;
        constexpr std::uint32_t kStatLineColour = 0xFF8888FFu;
        constexpr std::int32_t kTopCentre = 1;
        constexpr std::int32_t kBorderOutside = 1;

        const Data::ActiveSkills_Row* ActiveRow(const Game::Components::ActorSkill& skill)
        {
            const auto* level = skill.GetSkillData().Get<Data::GrantedEffectsPerLevel_Row>();
            return level != nullptr ? level->ActiveSkill().Get<Data::ActiveSkills_Row>() : nullptr;
        }

        bool IsReservation(const Game::Components::ActorSkill& skill) { return Skills::ListsActiveSkillType(skill, kReservationType); }

        // The default six-significant-digit form, without trailing zeros, whatever the locale.
        std::wstring FloatText(float value)
        {
            std::wostringstream out;
            out.imbue(std::locale::classic());
            out << value;
            return out.str();
        }

        FontDescriptor LabelFont(const wchar_t* sizeVariable) { return StyleFont(L"$fontNameSmallcaps", sizeVariable); }

        // Reapplies the label's own auto-size flags, so that its width and height match its
        // present text before Layout measures it.
        void FitLabel(Standard::AdvancedLabel& label)
        {
            const BoolPair autoSize = label.GetAutoSize();
            label.ApplyAutoSize(autoSize.first, autoSize.second);
        }

        void MoveTo(Element& control, float x, float y)
        {
            if (control.GetPosition().x != x || control.GetPosition().y != y)
                control.SetPosition(x, y);
        }
    }

    SkillStatLookup::SkillStatLookup(const Game::Components::ActorSkill& skill) : skill_(skill), table_(Data::GetStatsTable()) {}

    SkillStatLookup::~SkillStatLookup() = default;

    // Picks the source of a figure in the stat lines: the skill's full stats for a stat whose row
    // is flagged as taken whole, otherwise the overlay's own delta. A skill without an overlay
    // falls back to its full stats.
    int SkillStatLookup::GetStatValue(int stat) const
    {
        // Stat numbers start at 1 and rows at 0, so stat 443 is row 442. A number outside the
        // table counts as not whole.
        const bool whole = stat >= 1 && static_cast<std::uint32_t>(stat - 1) < table_->RowCount() &&
                           (*table_)[static_cast<std::uint32_t>(stat - 1)].TakenWholeFromLookup();
        if (whole)
            return skill_.GetStats().GetStatValue(stat);
        if (const Stats::StatOverlay* overlay = skill_.GetOverlay())
            return overlay->GetOwnDelta(stat);
        return skill_.GetStats().GetStatValue(stat);
    }

    SkillPopup::SkillPopup(const WeakSkill& skill) : skill_(skill)
    {
        const SkillPtr held = skill.lock();
        // Null for a gone skill or one without an active skill; the name and description then stay
        // empty.
        const Data::ActiveSkills_Row* active = held ? ActiveRow(*held) : nullptr;
        borderColour_ = StyleColour(L"$globalBorderColour");
        lineFont_ = LabelFont(L"$globalFontSizeNormal");

        SetForegroundColour(0xFFFFFFFFu);
        SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        SetPropagateProperties(false);
        SetPixelBorderColour(borderColour_);

        icon_ = new SkillIcon(skill);
        children.Append(icon_);
        icon_->SetSizeXY(kIconSize, kIconSize);
        icon_->SetPixelBorderColour(borderColour_);

        const FontDescriptor nameFont = LabelFont(L"$globalFontSizeMediumLarge");
        const FontDescriptor captionFont = LabelFont(L"$globalFontSizeSmall");
        const FontDescriptor valueFont = lineFont_;

        nameSection_ = AddSection();
        nameSection_->SetHeight(icon_->GetHeight());
        nameSection_->SetAutoSpan(true, false);
        name_ = AddLabel(*nameSection_, L"skill_name", nameFont);
        if (active != nullptr)
            name_->SetText(std::wstring(active->DisplayName()));

        manaSection_ = AddSection();
        manaSection_->SetHeight(icon_->GetHeight());
        manaCaption_ = AddLabel(*manaSection_, L"mana_cost_desc", captionFont);
        manaValue_ = AddLabel(*manaSection_, L"mana_cost", valueFont);

        castSection_ = AddSection();
        castSection_->SetHeight(icon_->GetHeight());
        castCaption_ = AddLabel(*castSection_, L"cast_time_desc", captionFont);
        castValue_ = AddLabel(*castSection_, L"cast_time", valueFont);

        dpsSection_ = AddSection();
        dpsSection_->SetHeight(icon_->GetHeight());
        dpsCaption_ = AddLabel(*dpsSection_, L"label_dps_desc", captionFont);
        dpsCaption_->SetText(L"DPS");
        dpsValue_ = AddLabel(*dpsSection_, L"dps", valueFont);
        // Hidden until RebuildStatLines finds a figure worth showing.
        dpsSection_->SetVisible(false);

        descriptionSection_ = AddSection();
        descriptionSection_->SetAutoSpan(true, false);
        description_ = AddLabel(*descriptionSection_, L"description", valueFont);
        description_->SetAutoSize(false, true);
        // A first width to wrap the text at; Layout replaces it with the popup's width less 30.
        description_->SetWidth(800.0f);
        if (active != nullptr)
            description_->SetText(std::wstring(active->Description()));

        statsSection_ = AddSection();

        if (held)
        {
            manaCaption_->SetText(IsReservation(*held) ? L"Mana Reserved" : L"Mana Cost");
            ShowMana(*held);
            ShowCastTime(*held);
            if (Stats::StatOverlay* overlay = held->GetOverlay())
                overlay->AddListener(*this);
        }
        // The lines aren't built here because the popup has no width yet: its owner sets one after
        // construction. The first Update or Refresh builds them.
        statsDirty_ = true;
    }

    SkillPopup::~SkillPopup()
    {
        // The overlay keeps a reference to this listener, so it must be removed while the skill
        // still exists. If the skill is gone, there is no overlay to leave.
        if (const SkillPtr held = skill_.lock())
            if (Stats::StatOverlay* overlay = held->GetOverlay())
                overlay->RemoveListener(*this);
    }

    Standard::Frame* SkillPopup::AddSection()
    {
        auto* section = new Standard::Frame();
        children.Append(section);
        section->SetPixelBorderColour(borderColour_);
        section->SetBorderPosition(kBorderOutside);
        return section;
    }

    Standard::AdvancedLabel* SkillPopup::AddLabel(Standard::Frame& section, const wchar_t* name, const FontDescriptor& font)
    {
        auto* label = new Standard::AdvancedLabel();
        section.children.Append(label);
        label->SetName(name);
        label->SetFont(font);
        label->SetAutoSize(true, true);
        return label;
    }

    // Shows the base cost changed by a percentage, taken from the reservation or the cost stat
    // depending on the skill's type. The whole section is hidden when nothing is left to pay.
    void SkillPopup::ShowMana(const Game::Components::ActorSkill& skill)
    {
        // Held in 64 bits because base * v can exceed 32 bits before the division.
        const std::int64_t base = skill.GetBaseCost();
        const std::int64_t v = skill.GetStats().GetStatValue(IsReservation(skill) ? kReservationChangeStat : kCostChangeStat);
        // A reduction of 100 percent or more leaves no cost.
        bool shown = -v < 100;
        std::int64_t figure = 0;
        if (shown)
        {
            // The division cuts toward zero, so a reduction is rounded in favour of the higher
            // cost: 35 with -30 percent is 35 - 10 = 25, not 24.5.
            figure = base + base * v / 100;
            shown = figure > 0;
        }
        if (shown && figure > std::numeric_limits<std::int32_t>::max())
        {
            LOG_WARN(L"Skill " << skill.GetSkillId() << L" costs " << figure << L", out of range: no cost shown");
            shown = false;
        }
        if (shown)
            manaValue_->SetText(std::to_wstring(figure) + (Skills::ListsActiveSkillType(skill, kPercentCostType) ? L"%" : L""));
        // Layout places the damage box according to this visibility, so a layout has to follow.
        // OnStatChanged ensures one by marking the stat lines stale, as their rebuild ends in
        // Layout.
        manaSection_->SetVisible(shown);
    }

    void SkillPopup::ShowCastTime(const Game::Components::ActorSkill& skill)
    {
        const bool spell = skill.GetStats().GetStatValue(kSpellStat) != 0;
        castCaption_->SetText(spell ? L"Cast Time" : L"Attack Time");
        const int uses = skill.GetStats().GetStatValue(spell ? kCastRateStat : kAttackRateStat);
        // A rate of zero can't be divided by; the value text stays as it was.
        if (uses <= 0)
            return;
        // Uses per 100 seconds to seconds per use, cut to hundredths.
        const float seconds = std::trunc(100.0f / static_cast<float>(uses) * 100.0f) * 0.01f;
        // For example, 130 uses give 0.769 seconds, shown as "0.76 secs". Only a rate of exactly
        // 100 gives one second and the singular.
        castValue_->SetText(FloatText(seconds) + (uses == 100 ? L" sec" : L" secs"));
    }

    void SkillPopup::OnStatChanged(const Stats::StatLookup&, int stat)
    {
        const SkillPtr held = skill_.lock();
        if (!held)
            return;
        // The changed stat may feed any of the lines, so they are all rebuilt, not just one.
        statsDirty_ = true;
        // Either rate leads here, as ShowCastTime itself decides which of the two applies to the
        // skill.
        if (stat == kAttackRateStat || stat == kCastRateStat)
            ShowCastTime(*held);
        else if (stat == (IsReservation(*held) ? kReservationChangeStat : kCostChangeStat))
            ShowMana(*held);
        // A hidden popup keeps its flags and catches up when it is shown.
        if (IsShown())
            Refresh();
    }

    void SkillPopup::Refresh()
    {
        refreshPending_ = false;
        // Layout also rebuilds stale lines, so the check below finds work only if no layout was
        // needed, or if Layout stopped early for lack of width.
        if (layoutNeeded_)
            Layout();
        if (statsDirty_)
            RebuildStatLines();
        UpdatePendingLayout();
    }

    void SkillPopup::Update(float totalTime, float elapsed)
    {
        // While a refresh is pending, only the frame's own update runs, so popups that aren't
        // showing don't spend time on text and layout.
        if (!refreshPending_)
        {
            if (layoutNeeded_)
                Layout();
            if (statsDirty_)
                RebuildStatLines();
        }
        Frame::Update(totalTime, elapsed);
    }

    void SkillPopup::OnAttachedShown(bool shown)
    {
        if (shown)
            Refresh();
        else
            refreshPending_ = true;
    }

    void SkillPopup::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        // Layout finishes by setting the popup's height, and that change must not ask for another
        // layout, so only the width is compared.
        if (std::fabs(GetWidth() - lastLaidOutWidth_) > 0.001f)
            layoutNeeded_ = true;
    }

    void SkillPopup::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        // Set even if the width stays the same.
        layoutNeeded_ = true;
    }

    // Adds a line frame holding one label and returns the label. Layout reaches the frame through
    // the label's parent, so this nesting must stay.
    void SkillPopup::AddStatLine(const std::wstring& text, Standard::AdvancedLabel** label)
    {
        auto* line = new Standard::Frame();
        statsSection_->children.Append(line);
        // Lines are made long after the popup itself, so they are given its present scale by hand.
        line->SetScaleFactor(GetScaleFactor(), false, false);
        auto* shown = new Standard::AdvancedLabel();
        line->children.Append(shown);
        shown->SetScaleFactor(GetScaleFactor(), false, false);
        shown->SetAutoSize(false, true);
        shown->SetForegroundColour(kStatLineColour);
        shown->SetFont(lineFont_);
        shown->SetTextAlign(kTopCentre);
        shown->SetText(text);
        *label = shown;
    }

    void SkillPopup::RebuildStatLines()
    {
        const SkillPtr held = skill_.lock();
        if (!held)
            return;
        // Must be cleared before the closing call to Layout, which would otherwise start another
        // rebuild, and so on without end. A gone skill returns above with the flag still set and
        // the old lines in place.
        statsDirty_ = false;
        statsSection_->children.Clear();
        // Both lists hold raw pointers to labels inside the section just emptied, so they have to
        // be cleared with it.
        pairLines_.clear();
        singleLines_.clear();

        std::vector<Stats::TextPair> lines;
        const Data::ActiveSkills_Row* active = ActiveRow(*held);
        try
        {
            const auto filters = Stats::GetSkillPopupStatFilters(::Resource::Manager::GetGlobal());
            // A skill without an active row is looked up under an empty id.
            const std::wstring id = active != nullptr ? std::wstring(active->Id()) : std::wstring();
            const std::wstring& path = filters->GetDescriptionPath(id);
            const auto descriptions = Stats::GetStatDescriptions(path);
            descriptions->DescribeByIdentifiers(filters->GetIdentifiers(id), SkillStatLookup(*held), lines);
        }
        catch (const std::exception& error)
        {
            // The popup stays useful without its stat lines.
            lines.clear();
            // Logged once per popup, as a rebuild follows every stat change and would repeat the
            // message.
            if (!statErrorLogged_)
                LOG_CRIT(L"Skill " << held->GetSkillId() << L" popup shows no stat lines: " << Utility::ToWideString(error.what()));
            statErrorLogged_ = true;
        }

        // Damage per second in tenths, cut toward zero.
        const int dps = held->GetStats().GetStatValue(kDpsStat);
        // The whole-number division drops the last digit first: 1234 becomes 123 and then 12.3.
        // Anything below 10 becomes 0 and hides the box.
        const float d = static_cast<float>(dps / 10) * 0.1f;
        if (d > 0.001f)
        {
            dpsValue_->SetText(FloatText(d));
            dpsSection_->SetVisible(true);
        }
        else
            dpsSection_->SetVisible(false);

        statsSection_->SetVisible(!lines.empty());
        const bool main = held->CanUseWithHand(Game::Components::Hand::Main);
        const bool off = held->CanUseWithHand(Game::Components::Hand::Off);
        for (const Stats::TextPair& line : lines)
        {
            Standard::AdvancedLabel* label = nullptr;
            // A line with a second text differs by hand: the first is for the main hand, the
            // second for the off hand. A skill usable with both gets the two side by side, one
            // usable with a single hand gets just that hand's text, and with neither the line is
            // left out.
            if (line.second.empty())
            {
                AddStatLine(line.first, &label);
                singleLines_.push_back(label);
            }
            else if (main && off)
            {
                Standard::AdvancedLabel* right = nullptr;
                AddStatLine(line.first, &label);
                AddStatLine(line.second, &right);
                pairLines_.emplace_back(label, right);
            }
            else if (main || off)
            {
                AddStatLine(main ? line.first : line.second, &label);
                singleLines_.push_back(label);
            }
        }
        // Needed even if the popup's width is unchanged, since the lines and the visibility of the
        // boxes may have changed.
        Layout();
    }

    void SkillPopup::Layout()
    {
        const float width = GetWidth();
        // The width isn't set yet. The flags stay as they are, so a later call does the work.
        if (width < 1.0f)
            return;
        // All labels are fitted first, because the sizes of the boxes and the centring below are
        // computed from them.
        for (Standard::AdvancedLabel* label : {name_, manaCaption_, manaValue_, castCaption_, castValue_, dpsCaption_, dpsValue_, description_})
            FitLabel(*label);

        // The name beside the icon, centred in its height.
        MoveTo(*nameSection_, icon_->GetPosition().x + icon_->GetWidth(), nameSection_->GetPosition().y);
        // Centred vertically: a name 30 high in a section 80 high sits at y 25.
        MoveTo(*name_, 15.0f, (nameSection_->GetHeight() - name_->GetHeight()) * 0.5f);

        // The value boxes from the right edge: cast, then mana, then damage per second.
        const auto box = [](Standard::Frame& section, Standard::AdvancedLabel& caption, Standard::AdvancedLabel& value, float right) {
            // The caption alone sets the box's width: a caption 70 wide makes a box of 100, which
            // against a right edge of 920 starts at 820.
            section.SetWidth(caption.GetWidth() + 30.0f);
            MoveTo(section, right - section.GetWidth(), 0.0f);
            MoveTo(caption, (section.GetWidth() - caption.GetWidth()) * 0.5f, 0.0f);
            MoveTo(value, (section.GetWidth() - value.GetWidth()) * 0.5f, section.GetHeight() - value.GetHeight());
        };
        // The order matters, as each box ends where the one before it begins. A hidden mana box is
        // still placed, but the damage box then attaches to the cast box instead.
        box(*castSection_, *castCaption_, *castValue_, width);
        box(*manaSection_, *manaCaption_, *manaValue_, castSection_->GetPosition().x);
        box(*dpsSection_, *dpsCaption_, *dpsValue_, manaSection_->IsVisible() ? manaSection_->GetPosition().x : castSection_->GetPosition().x);
        float boxes = castSection_->GetWidth();
        if (manaSection_->IsVisible())
            boxes += manaSection_->GetWidth();
        if (dpsSection_->IsVisible())
            boxes += dpsSection_->GetWidth();
        // Keeps the name between the icon and the visible boxes: at a width of 920, an icon of 80
        // and boxes totalling 300 leave it 540.
        nameSection_->SetMargin({icon_->GetWidth(), 0.0f, boxes, 0.0f});

        MoveTo(*description_, 15.0f, 12.0f);
        // The width comes before the fit, since the wrapped text's height depends on it, and the
        // section's height on that.
        description_->SetWidth(width - 30.0f);
        FitLabel(*description_);
        MoveTo(*descriptionSection_, descriptionSection_->GetPosition().x, icon_->GetPosition().y + icon_->GetHeight());
        descriptionSection_->SetHeight(description_->GetHeight() + 30.0f);

        MoveTo(*statsSection_, statsSection_->GetPosition().x, descriptionSection_->GetPosition().y + descriptionSection_->GetHeight());
        statsSection_->SetWidth(width);

        if (statsDirty_)
        {
            // The rebuild lays out again with its lines.
            RebuildStatLines();
            // The nested Layout has already done the rest. If the flag is still set, the skill is
            // gone and the old lines are laid out below.
            if (!statsDirty_)
                return;
        }
        float cursor = 5.0f;
        const float half = width * 0.5f;
        // Sets a label and its line frame to the given width at the cursor, with 12 free on each
        // side: a half of 460 gives a label of 436. The cursor is left to the caller, because the
        // two lines of a pair share a row.
        const auto place = [&cursor](Standard::AdvancedLabel& label, float w) {
            Element& line = *label.GetParent();
            label.SetWidth(w - 24.0f);
            MoveTo(label, 12.0f, 0.0f);
            FitLabel(label);
            line.SetWidth(w);
            line.SetHeight(label.GetHeight());
            MoveTo(line, line.GetPosition().x, cursor);
        };
        // All pairs come first and the single lines follow beneath them, whatever order they were
        // described in.
        for (const auto& [left, right] : pairLines_)
        {
            place(*left, half);
            place(*right, half);
            Element& leftLine = *left->GetParent();
            Element& rightLine = *right->GetParent();
            MoveTo(rightLine, half, cursor);
            // Both halves take the taller one's height so the next row clears both: 20 and 40 both
            // become 40, and the cursor goes from 5 to 45.
            const float tallest = std::max(leftLine.GetHeight(), rightLine.GetHeight());
            leftLine.SetHeight(tallest);
            rightLine.SetHeight(tallest);
            cursor += tallest;
        }
        for (Standard::AdvancedLabel* single : singleLines_)
        {
            place(*single, width);
            cursor += single->GetParent()->GetHeight();
        }

        statsSection_->SetHeight(statsSection_->IsVisible() ? cursor + 14.0f : 0.0f);
        // The popup's height follows its content and ends at the bottom of the stats section,
        // which is 0 high when hidden.
        SetHeight(statsSection_->GetPosition().y + statsSection_->GetHeight());
        layoutNeeded_ = false;
        // Recorded last, as the width that OnSizeChanged compares later sizes with.
        lastLaidOutWidth_ = GetWidth();
    }
}

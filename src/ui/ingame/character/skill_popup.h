#pragma once
// The panel that describes one of the character's skills while the mouse rests on its picture: the
// icon, the name, up to three value boxes (mana cost or reservation, cast or attack time, damage per
// second), the description and the stat lines that the skill popup stat filter file picks for the
// skill. Owners make one per picture up front, so it builds nothing until it is first shown and
// follows the skill's stats only as far as its visible texts need.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/stats_tables.h"
#include "stats/stat_lookup.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/character/skill_icon.h"

namespace UI::Controls::InGame
{
    // The values the popup's stat lines describe: for a stat whose Stats row is flagged, the whole
    // value of the skill's stats; otherwise only the skill's own part (what the skill adds over the
    // lookup beneath it), 0 when the skill stores nothing for the stat.
    class SkillStatLookup : public Stats::StatLookup
    {
    public:
        explicit SkillStatLookup(const Game::Components::ActorSkill& skill);
        ~SkillStatLookup() override;
        int GetStatValue(int stat) const override;

    private:
        const Game::Components::ActorSkill& skill_;
        Data::TableHandle<Data::Stats_Row> table_;
    };

    class SkillPopup : public Standard::Frame, private Game::StatsListener
    {
    public:
        // The skill must have a level row naming an active skill.
        explicit SkillPopup(const WeakSkill& skill);
        ~SkillPopup() override;

        // Set by owners before attaching; cleared while shown.
        void SetRefreshPending(bool pending) { refreshPending_ = pending; }
        bool IsRefreshPending() const { return refreshPending_; }
        // Builds what is pending now (what showing the popup does).
        void Refresh();

        void Update(float totalTime, float elapsed) override;
        void OnAttachedShown(bool shown) override;
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;

        // The parts, for owners and tests.
        SkillIcon* GetIcon() const { return icon_; }
        Standard::AdvancedLabel* GetNameLabel() const { return name_; }
        Standard::AdvancedLabel* GetManaCaption() const { return manaCaption_; }
        Standard::AdvancedLabel* GetManaValue() const { return manaValue_; }
        Standard::AdvancedLabel* GetCastCaption() const { return castCaption_; }
        Standard::AdvancedLabel* GetCastValue() const { return castValue_; }
        Standard::AdvancedLabel* GetDpsCaption() const { return dpsCaption_; }
        Standard::AdvancedLabel* GetDpsValue() const { return dpsValue_; }
        Standard::AdvancedLabel* GetDescription() const { return description_; }
        Standard::Frame* GetNameSection() const { return nameSection_; }
        Standard::Frame* GetManaSection() const { return manaSection_; }
        Standard::Frame* GetCastSection() const { return castSection_; }
        Standard::Frame* GetDpsSection() const { return dpsSection_; }
        Standard::Frame* GetDescriptionSection() const { return descriptionSection_; }
        Standard::Frame* GetStatsSection() const { return statsSection_; }
        const std::vector<std::pair<Standard::AdvancedLabel*, Standard::AdvancedLabel*>>& GetPairLines() const { return pairLines_; }
        const std::vector<Standard::AdvancedLabel*>& GetSingleLines() const { return singleLines_; }
        bool AreStatsDirty() const { return statsDirty_; }

    private:
        void OnStatChanged(const Stats::StatLookup& changed, int stat) override;
        Standard::Frame* AddSection();
        Standard::AdvancedLabel* AddLabel(Standard::Frame& section, const wchar_t* name, const FontDescriptor& font);
        void ShowMana(const Game::Components::ActorSkill& skill);
        void ShowCastTime(const Game::Components::ActorSkill& skill);
        void RebuildStatLines();
        void AddStatLine(const std::wstring& text, Standard::AdvancedLabel** label);
        void Layout();

        SkillIcon* icon_ = nullptr;
        Standard::AdvancedLabel* name_ = nullptr;
        Standard::AdvancedLabel* manaCaption_ = nullptr;
        Standard::AdvancedLabel* manaValue_ = nullptr;
        Standard::AdvancedLabel* castCaption_ = nullptr;
        Standard::AdvancedLabel* castValue_ = nullptr;
        Standard::AdvancedLabel* dpsCaption_ = nullptr;
        Standard::AdvancedLabel* dpsValue_ = nullptr;
        Standard::AdvancedLabel* description_ = nullptr;
        Standard::Frame* nameSection_ = nullptr;
        Standard::Frame* manaSection_ = nullptr;
        Standard::Frame* castSection_ = nullptr;
        Standard::Frame* dpsSection_ = nullptr;
        Standard::Frame* descriptionSection_ = nullptr;
        Standard::Frame* statsSection_ = nullptr;
        float lastLaidOutWidth_ = 0.0f;
        bool refreshPending_ = false;
        bool statsDirty_ = true;
        bool layoutNeeded_ = false;
        // A broken filter or description file is said once per popup, not at every showing.
        bool statErrorLogged_ = false;
        std::vector<std::pair<Standard::AdvancedLabel*, Standard::AdvancedLabel*>> pairLines_;
        std::vector<Standard::AdvancedLabel*> singleLines_;
        FontDescriptor lineFont_;
        std::uint32_t borderColour_ = 0;
        WeakSkill skill_;
    };
}

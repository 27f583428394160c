#pragma once
// The character sheet: the character's name, area and difficulty, level and experience, class
// picture, the three attributes with what a point of each is worth, a summary table and, under a
// strip of the character's skills, tabs of stat tables for the character and for the skill picked
// in the strip. What the tables show comes from the panel's description file; everything follows
// the local player of the bound session through its components' listeners.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/components/player.h"
#include "game/components/stats.h"
#include "stats/stat_lookup.h"
#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/character/character_stat_tables.h"
#include "ui/ingame/character/skill_icon.h"
#include "ui/ingame/common/hud_support.h"
#include "world/components/actor.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Picture;
    class TabContainer;
    class Table;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::InGame
{
    class SkillSelector;

    class CharacterPanel : public InGamePanel, private Game::PlayerListener, private Game::SkillListListener, private Game::StatsListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<CharacterPanel>(); }
        static constexpr const wchar_t* kLayoutPath = L"Metadata/UI/InGameState/CharacterPanel/CharacterPanel.ui";
        static constexpr float kNameWidth = 405.0f;
        static constexpr float kTabsHeight = 470.0f;
        static constexpr std::uint16_t kSmallestNameSize = 10;

        CharacterPanel();
        ~CharacterPanel() override;

        // Leaves the old player's components and binds to the new session's local player (none:
        // the texts stay as they were). A broken description file is logged; the panel stays bound
        // with the rows read before the error.
        void SetSession(Sessions::InstanceSession* session);
        void UpdateAttributes(const Stats::StatLookup& stats);

        // The parts, for the in-game UI and tests.
        Standard::Picture* GetClassPicture() const { return classPicture_; }
        Standard::AdvancedLabel* GetNameLabel() const { return nameLabel_; }
        Standard::AdvancedLabel* GetAreaLabel() const { return areaLabel_; }
        Standard::AdvancedLabel* GetLevelLabel() const { return levelLabel_; }
        Element* GetDifficultyPicture() const { return difficultyPicture_; }
        Standard::AdvancedLabel* GetAttributeLabel(std::size_t index) const { return attributeValues_[index]; }
        Standard::AdvancedLabel* GetExperienceLabel() const { return experienceLabel_; }
        Standard::AdvancedLabel* GetRemainingLabel() const { return remainingLabel_; }
        SkillSelector* GetSkillSelector() const { return selector_; }
        Standard::TabContainer* GetTabs() const { return tabs_; }
        Standard::Table* GetSummaryTable() const { return summaryTable_; }
        Layout::LayoutFrame* GetStack() const { return stack_; }
        // The context of a name ("player", "skill"); null when the file named none.
        StatContext* GetStatContext(const std::wstring& name) const;
        // Digit grouping of the experience texts: an ICU locale name, empty for the user's.
        void SetNumberLocale(const std::string& locale) { locale_ = locale; }

    private:
        void Build();
        void OnExperienceChanged(std::uint32_t experience) override;
        void OnStatChanged(const Stats::StatLookup& changed, int stat) override;
        void OnSkillsChanging(Game::Components::Actor& actor) override;
        void OnSkillsChanged(Game::Components::Actor& actor) override;
        void OnSkillAssignmentChanged(const std::array<std::uint8_t, 6>& mouse, const std::array<std::uint8_t, 10>& keys);
        void OnSkillSelected(const SkillPtr& skill);
        void ReleasePlayer();
        void ReadStatDescriptions();
        void AddStatDescription(const std::wstring& context, const std::wstring& group, const std::wstring& title,
                                std::shared_ptr<const Stats::PlainStatDescription> description);
        void ClearStatDescriptions();
        void BuildSummaryAndTabs();
        void SetHoverText(Element& control, const std::wstring& text);

        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch player_;
        Game::Components::Player* playerComponent_ = nullptr;
        Game::Components::Actor* actor_ = nullptr;
        Game::Components::Stats* stats_ = nullptr;

        std::vector<std::pair<std::wstring, std::shared_ptr<StatContext>>> contexts_;
        std::unordered_map<std::wstring, std::map<std::wstring, std::vector<int>>> groups_;
        std::unordered_map<std::wstring, std::vector<std::wstring>> groupOrder_;
        std::array<std::uint8_t, 16> skillAssignment_{};

        Standard::Picture* classPicture_ = nullptr;
        SkillSelector* selector_ = nullptr;
        Standard::TabContainer* tabs_ = nullptr;
        Element* summaryFrame_ = nullptr;
        Standard::Table* summaryTable_ = nullptr;
        Standard::AdvancedLabel* nameLabel_ = nullptr;
        Element* difficultyPicture_ = nullptr;
        Standard::AdvancedLabel* areaLabel_ = nullptr;
        Standard::AdvancedLabel* levelLabel_ = nullptr;
        std::array<Standard::AdvancedLabel*, 3> attributeValues_{};
        Standard::AdvancedLabel* experienceLabel_ = nullptr;
        Standard::AdvancedLabel* remainingLabel_ = nullptr;
        Layout::LayoutFrame* stack_ = nullptr;
        FontDescriptor headerFont_;
        std::string locale_;
    };
}

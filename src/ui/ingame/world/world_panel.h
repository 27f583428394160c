#pragma once
// The side panel titled "World": a tab per difficulty, inside each a tab per act, and on each act page
// the act's map, its quest strip and the chosen quest's details. Tabs of acts the player has not yet
// discovered (no location revealed, no waypoint activated) and of difficulties without such an act
// are hidden. Opening the panel shows the player's own difficulty and act; travel mode, which lets a
// click on an activated waypoint send the player there, ends when the panel is hidden.

#include <array>
#include <cstdint>

#include "data/character_tables.h"
#include "data/row_reference.h"
#include "game/components/player.h"
#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/common/hud_support.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class TabContainer;
}

namespace UI::Controls::InGame
{
    class QuestFrame;
    class QuestList;
    class WorldMap;

    class WorldActPage : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<WorldActPage>(); }
        static constexpr float kHeight = 972.0f;

        WorldActPage(std::int32_t act, std::int32_t difficulty);
        ~WorldActPage() override;
        WorldActPage(const WorldActPage&) = delete;
        WorldActPage& operator=(const WorldActPage&) = delete;

        void SetSession(Sessions::InstanceSession* session);
        void OnQuestSelected(const Data::RowReference& quest);

        std::int32_t GetAct() const { return act_; }
        std::int32_t GetDifficulty() const { return difficulty_; }
        WorldMap* GetMap() const { return map_; }
        QuestList* GetQuestList() const { return questList_; }
        QuestFrame* GetQuestDetails() const { return questDetails_; }

    private:
        Sessions::InstanceSession* session_ = nullptr;
        std::int32_t act_;
        std::int32_t difficulty_;
        WorldMap* map_ = nullptr;
        QuestList* questList_ = nullptr;
        QuestFrame* questDetails_ = nullptr;
    };

    class WorldPanel : public InGamePanel, public Game::PlayerListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<WorldPanel>(); }
        static constexpr float kTabsWidth = 907.0f;
        static constexpr float kTabsHeight = 970.0f;

        WorldPanel();
        ~WorldPanel() override;
        // A tab container of the panel's look, 907 x 970 with its strip centred; the caller owns it
        // until it is appended.
        static Standard::TabContainer* CreateTabContainer();

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        // Shows a quest's act at the player's difficulty with the quest selected; nothing when that
        // act has no tab there.
        void ShowQuest(const Data::RowReference& quest);
        void SetTravelMode(bool enabled);
        // 1-based numbers; nothing for a number of 0 or past the tabs.
        void SelectTabs(std::int32_t difficulty, std::int32_t act);
        void RefreshTabVisibility();
        void OnVisibilityChanged() override;
        void OnPlayerStateChanged() override { RefreshTabVisibility(); }

        Standard::TabContainer* GetDifficultyTabs() const { return difficultyTabs_; }
        // The act tabs of a difficulty tab (0-based); null past the tabs.
        Standard::TabContainer* GetActTabs(std::size_t difficultyIndex) const;
        // The act page of 0-based tab indices; null past the tabs.
        WorldActPage* GetActPage(std::size_t difficultyIndex, std::size_t actIndex) const;

    private:
        void BuildTabs();
        void OnWaypointState(std::uint32_t, const std::array<std::uint8_t, 24>&, std::uint32_t) { RefreshTabVisibility(); }

        Sessions::InstanceSession* session_ = nullptr;
        PlayerBinding player_{*this};
        Standard::TabContainer* difficultyTabs_ = nullptr;
        Data::TableHandle<Data::Difficulties_Row> difficulties_;
    };
}

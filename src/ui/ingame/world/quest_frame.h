#pragma once
// The details under an act page's quest strip: the chosen quest's name and the text of the state the
// player has reached, its reward filled in for the page's difficulty. It follows the player's quest
// flags.

#include <cstdint>
#include <string>

#include "data/quest_tables.h"
#include "data/row_reference.h"
#include "game/components/player.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class ScrollableFrame;
}

namespace UI::Controls::InGame
{
    // The first state of the quest, by state number, whose required flags the player has and whose
    // forbidden flags it lacks at the difficulty; empty when none holds. A state row naming a flag
    // outside 1 to 512 counts that flag as clear (reported once per row).
    Data::RowReference FindPlayerQuestState(const Game::Components::Player& player, const Data::RowReference& quest, std::uint32_t difficulty);
    // The same for the player a quest control follows, at its page's difficulty: empty while it
    // follows none.
    Data::RowReference FindPlayerQuestState(const PlayerBinding& player, const Data::RowReference& quest, std::int32_t difficulty);

    class QuestFrame : public Standard::Frame, public Game::PlayerListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<QuestFrame>(); }
        explicit QuestFrame(std::int32_t difficulty);
        ~QuestFrame() override;
        QuestFrame(const QuestFrame&) = delete;
        QuestFrame& operator=(const QuestFrame&) = delete;

        // Follows the player's object (null: none); the texts are rebuilt.
        void SetPlayer(Game::GameObject* player);
        void SetQuest(const Data::RowReference& quest);
        void Refresh();
        // The state's text with the quest's reward for the difficulty in place of "%d" and "%s".
        std::wstring GetQuestStateText(const Data::QuestStates_Row& state) const;
        void OnPlayerStateChanged() override { Refresh(); }

        const Data::RowReference& GetQuest() const { return quest_; }
        Standard::AdvancedLabel* GetTitle() const { return title_; }
        Standard::AdvancedLabel* GetBody() const { return body_; }

    private:
        PlayerBinding player_{*this};
        std::int32_t difficulty_;
        Data::RowReference quest_;
        Data::TableHandle<Data::QuestStates_Row> states_;
        Data::TableHandle<Data::QuestStaticRewards_Row> rewards_;
        Data::TableHandle<Data::Quest_Row> quests_;
        Standard::ScrollableFrame* scroll_ = nullptr;
        Standard::AdvancedLabel* title_ = nullptr;
        Standard::AdvancedLabel* body_ = nullptr;
    };
}

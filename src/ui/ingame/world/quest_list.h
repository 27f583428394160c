#pragma once
// The strip of an act's quests under its map: the quests the player has started at the page's
// difficulty, unfinished ones first in table order, a divider, then the finished ones greyed out.
// One entry is selected (the previous one while it is listed, else the first) and announced; the
// strip scrolls seven entries at a time and rebuilds on every change of the player's quest flags.

#include <cstdint>
#include <memory>

#include "data/quest_tables.h"
#include "data/row_reference.h"
#include "game/components/player.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/event.h"

namespace UI::Controls::Layout
{
    class FlowFrame;
}

namespace UI::Controls::Standard
{
    class Scrollbar;
    struct ScrollEventArgs;
}

namespace UI::Controls::InGame
{
    class QuestEntry : public Standard::Frame
    {
    public:
        explicit QuestEntry(const Data::RowReference& quest);
        void Draw(const DrawContext& context) override;
        void SetActive();
        void SetInactive();
        void SetUnfinished(bool unfinished);
        bool IsUnfinished() const { return unfinished_; }
        bool IsActive() const { return current_ == active_; }
        const Data::RowReference& GetQuest() const { return quest_; }

    private:
        Data::RowReference quest_;
        std::shared_ptr<Image> inactive_, active_, current_;
        bool unfinished_ = true;
    };

    class QuestList : public Standard::Frame, public Game::PlayerListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<QuestList>(); }
        static constexpr std::int32_t kEntriesInView = 7;

        QuestList(std::int32_t act, std::int32_t difficulty);
        ~QuestList() override;
        QuestList(const QuestList&) = delete;
        QuestList& operator=(const QuestList&) = delete;

        // Raised with the quest each time another one is selected.
        Utility::Event<const Data::RowReference&> QuestSelected;

        // Follows the player's object (null: none) and rebuilds at once.
        void SetPlayer(Game::GameObject* player);
        void Refresh();
        void SelectQuest(const Data::RowReference& quest);
        void OnPlayerStateChanged() override { Refresh(); }
        void Draw(const DrawContext& context) override;

        const Data::RowReference& GetSelectedQuest() const { return selected_; }
        Layout::FlowFrame* GetFlow() const { return flow_; }
        Standard::Frame* GetSeparator() const { return separator_; }
        Standard::Scrollbar* GetScrollbar() const { return scrollbar_; }
        // The entries and the divider in strip order: an entry's quest, or an empty reference for
        // the divider.
        std::vector<QuestEntry*> Entries() const;

    private:
        // Marks the quest's entry active and the others inactive, and scrolls to it; raises nothing.
        void MarkSelected(const Data::RowReference& quest);
        void OnScroll(Standard::Scrollbar*, Standard::ScrollEventArgs* args);
        void OnEntryMouseDown(Element* entry, MouseEventArgs*);

        PlayerBinding player_{*this};
        Data::TableHandle<Data::Quest_Row> quests_;
        std::int32_t act_;
        std::int32_t difficulty_;
        std::shared_ptr<Image> background_, activeFrame_, inactiveFrame_;
        Standard::Frame* clip_ = nullptr;
        Layout::FlowFrame* flow_ = nullptr;
        Standard::Frame* separator_ = nullptr;
        Standard::Scrollbar* scrollbar_ = nullptr;
        Data::RowReference selected_;
    };
}

/*
 * Finds which state of a quest a player has reached and shows its text under the quest's name. The
 * search tests the states' flags in number order, and the quest strip uses it as well as this
 * frame. A change of player, quest or player state ends in Refresh, which reads the bound player
 * and the stored quest afresh and sets both labels. The reward text is left to the quest tables,
 * which get the state and the row of the page's difficulty.
 */
#include "ui/ingame/world/quest_frame.h"

#include <algorithm>

#include "data/character_tables.h"
#include "game/game_object.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/ingame/world/map_pin.h"

namespace UI::Controls::InGame
{
    Data::RowReference FindPlayerQuestState(const Game::Components::Player& player, const Data::RowReference& quest, std::uint32_t difficulty)
    {
        // States are looked up by quest and number, counting from 0. The first number without a
        // row ends the search, so a quest's states must be numbered without gaps: with 0, 1 and 3
        // present, 3 is never tested.
        const auto states = Data::GetQuestStatesTable();
        for (std::int32_t number = 0; number >= 0; ++number)
        {
            Data::RowReference state = Data::FindRowByKey(states, quest, number);
            if (!state)
                return {};
            const auto& row = *state.Get<Data::QuestStates_Row>();
            auto has = [&](std::int32_t flag) { return HasRowFlag(player, static_cast<std::uint32_t>(flag), difficulty, &row, L"Data/QuestStates.dat"); };
            // An empty list of required flags passes, and so does an empty list of forbidden ones.
            // A state with neither matches every player and hides all states numbered after it.
            if (std::all_of(row.RequiredFlags().begin(), row.RequiredFlags().end(), has) &&
                std::none_of(row.ForbiddenFlags().begin(), row.ForbiddenFlags().end(), has))
                return state;
        }
        return {};
    }

    Data::RowReference FindPlayerQuestState(const PlayerBinding& player, const Data::RowReference& quest, std::int32_t difficulty)
    {
        return player.Get() != nullptr ? FindPlayerQuestState(*player.Get(), quest, static_cast<std::uint32_t>(difficulty)) : Data::RowReference();
    }

    QuestFrame::QuestFrame(std::int32_t difficulty)
        : difficulty_(difficulty), states_(Data::GetQuestStatesTable()), rewards_(Data::GetQuestStaticRewardsTable()), quests_(Data::GetQuestTable())
    {
        SetBackgroundColour(0x80000000u);

        scroll_ = new Standard::ScrollableFrame();
        children.Append(scroll_);
        scroll_->SetPropagateProperties(false);
        scroll_->SetMargin({5.0f, 5.0f, 5.0f, 5.0f});
        scroll_->SetAutoSpan(true, true);
        const std::wstring border = L"Art/2DArt/UIImages/Borders/Border3";
        BorderDefinition definition(border + L"TopLeft", border + L"Top", border + L"TopRight", border + L"Left", border + L"Right",
                                    border + L"BottomLeft", border + L"Bottom", border + L"BottomRight");
        definition.colour = StyleColour(L"$defaultTabColour");
        scroll_->SetBorderImages(definition);
        scroll_->SetBorderPosition(kBorderOutside);

        // One descriptor serves both labels. The title's larger size has to be set after SetFont,
        // which brings the normal size with it.
        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        title_ = new Standard::AdvancedLabel();
        scroll_->children.Append(title_);
        title_->SetFont(font);
        title_->SetFontSize(static_cast<std::uint16_t>(StyleNumber(L"$globalFontSizeLarge")));
        title_->SetForegroundColour(StyleColour(L"$globalTitleTextColour"));
        title_->SetPosition(10.0f, 10.0f);

        body_ = new Standard::AdvancedLabel();
        scroll_->children.Append(body_);
        body_->SetFont(font);
        body_->SetForegroundColour(StyleColour(L"$globalTextColour"));
        body_->SetMaxWidth(880.0f);
        // Only x is fixed here; y depends on the height of the title and is set in Refresh.
        body_->SetX(10.0f);
    }

    QuestFrame::~QuestFrame() = default;

    void QuestFrame::SetPlayer(Game::GameObject* player)
    {
        if (player_.Bind(player))
            Refresh();
    }

    void QuestFrame::SetQuest(const Data::RowReference& quest)
    {
        quest_ = quest;
        Refresh();
    }

    void QuestFrame::Refresh()
    {
        // Each text is set once, so that an unchanged one costs no layout.
        const auto* quest = quest_.Get<Data::Quest_Row>();
        // The title is set before the body is placed, because the body's y is taken from the
        // title's height. A title at y 10 with a height of 24 puts the body at 44. An empty or
        // unknown quest clears both texts.
        title_->SetText(quest != nullptr ? std::wstring(quest->Text8()) : std::wstring());
        const Data::RowReference state = quest != nullptr ? FindPlayerQuestState(player_, quest_, difficulty_) : Data::RowReference();
        const auto* row = state.Get<Data::QuestStates_Row>();
        body_->SetText(row != nullptr ? GetQuestStateText(*row) : std::wstring());
        if (row != nullptr)
            body_->SetY(title_->GetPosition().y + title_->GetHeight() + 10.0f);
    }

    std::wstring QuestFrame::GetQuestStateText(const Data::QuestStates_Row& state) const
    {
        const auto difficulties = Data::GetDifficultiesTable();
        // The page's difficulty counts from 1 and the table's rows from 0, so difficulty 1 reads
        // row 0. A value below 1 gives an empty reference instead of wrapping round in the
        // unsigned cast.
        const Data::RowReference difficulty =
            difficulty_ >= 1 ? Data::GetDifficultiesRow(static_cast<std::uint32_t>(difficulty_ - 1), difficulties) : Data::RowReference();
        return Data::QuestStateText(states_, rewards_, state, difficulty);
    }
}

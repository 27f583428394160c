/*
 * Finds which state a quest is in from the player's flags, and fills reward values into quest and
 * vote texts. A quest's states are tried by number from 0, and the first one whose flag conditions
 * hold is the current one. The text functions find a reward by number and difficulty, with the
 * first difficulty as fallback, and put its value and title in place of %d and %s. The flag number
 * that state 0 requires doubles as the quest's reward number.
 */
#include <algorithm>
#include "data/quest_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(Quest)
KESTRUNE_DATA_TABLE_INSTANCE(QuestStates)
KESTRUNE_DATA_TABLE_INSTANCE(QuestStaticRewards)
KESTRUNE_DATA_TABLE_INSTANCE(VoteType)
KESTRUNE_DATA_TABLE_INSTANCE(VoteState)

#include "data/character_tables.h"
#include "data/stats_tables.h"

namespace Data
{
    // Flag numbers start at 1, so number 1 tests bit 0. The range checks come first so that test
    // only sees a valid index. A number outside the range counts as not set: as a required flag it
    // blocks its state, as a forbidden flag it has no effect.
    bool IsQuestFlagSet(const QuestFlagSet& flags, std::int64_t number)
    {
        return number >= 1 && number <= static_cast<std::int64_t>(flags.size()) && flags.test(static_cast<std::size_t>(number - 1));
    }

    RowReference FindQuestStaticRewardsRow(const TableHandle<QuestStaticRewards_Row>& table, std::int32_t number,
                                           const RowReference& difficulty)
    {
        return FindRowByKey(table, number, difficulty);
    }

    // States must be numbered without gaps: with 0, 1 and 3 the search ends at the missing 2 and
    // never sees 3. If several states fit, the lowest number wins.
    RowReference FindCurrentQuestState(const TableHandle<QuestStates_Row>& states, const RowReference& quest,
                                       const QuestFlagSet& flags)
    {
        for (std::int32_t n = 0; n >= 0; ++n)
        {
            RowReference state = FindRowByKey(states, quest, n);
            if (state.IsNull())
                return {};
            // The null test above must come first, because the result of Get is dereferenced
            // directly.
            const QuestStates_Row& row = *state.Get<QuestStates_Row>();
            // An empty list of required flags counts as fulfilled, so a state with neither
            // required nor forbidden flags always matches and hides the states after it.
            const bool required = std::all_of(row.RequiredFlags().begin(), row.RequiredFlags().end(),
                                              [&](std::int32_t flag) { return IsQuestFlagSet(flags, flag); });
            const bool forbidden = std::any_of(row.ForbiddenFlags().begin(), row.ForbiddenFlags().end(),
                                               [&](std::int32_t flag) { return IsQuestFlagSet(flags, flag); });
            if (required && !forbidden)
                return state;
        }
        return {};
    }

    namespace
    {
        // The reward {number, difficulty}, falling back to the first difficulty.
        RowReference FindReward(const TableHandle<QuestStaticRewards_Row>& rewards, std::int32_t number,
                                const RowReference& difficulty)
        {
            // The exact difficulty has priority, so a reward row for it overrides the one of the
            // first difficulty.
            RowReference reward = FindQuestStaticRewardsRow(rewards, number, difficulty);
            if (!reward.IsNull())
                return reward;
            // Row 0 is the first difficulty. The result may still be null, and callers have to
            // handle that.
            const auto difficulties = GetDifficultiesTable();
            return FindQuestStaticRewardsRow(rewards, number, GetDifficultiesRow(0, difficulties));
        }

        std::wstring FormatValue(std::int32_t value, const Stats_Row& stat)
        {
            // Only positive values get a sign here, since std::to_wstring writes the minus itself:
            // 5 becomes "+5", or "+5%" for a percentage stat, -3 stays "-3" and 0 stays "0".
            std::wstring text = value > 0 ? L"+" : L"";
            text += std::to_wstring(value);
            if (stat.IsPercentage())
                text += L"%";
            return text;
        }

        void ReplaceFirst(std::wstring& text, std::wstring_view what, std::wstring_view with)
        {
            // A text without the placeholder stays as it is, and a second occurrence is left
            // alone.
            const auto at = text.find(what);
            if (at != std::wstring::npos)
                text.replace(at, what.size(), with);
        }
    }

    std::wstring QuestStateText(const TableHandle<QuestStates_Row>& states,
                                const TableHandle<QuestStaticRewards_Row>& rewards, const QuestStates_Row& state,
                                const RowReference& difficulty)
    {
        std::wstring text{state.Text()};
        // State 0 is looked up whichever state is being shown, because its required flag gives the
        // reward number. With no flag or more than one, that number would be ambiguous, so the
        // text is returned unfilled.
        const RowReference first = FindRowByKey(states, state.Quest(), 0);
        if (first.IsNull() || first.Get<QuestStates_Row>()->RequiredFlags().size() != 1)
            return text;
        const RowReference reward = FindReward(rewards, first.Get<QuestStates_Row>()->RequiredFlags()[0], difficulty);
        if (reward.IsNull())
            return text;
        const QuestStaticRewards_Row& row = *reward.Get<QuestStaticRewards_Row>();
        // The stat must be known before it is dereferenced below. A text without %d is returned
        // unchanged even if it contains %s.
        if (row.Stat().IsNull() || row.Value() == 0 || text.find(L"%d") == std::wstring::npos)
            return text;
        const Stats_Row& stat = *row.Stat().Get<Stats_Row>();
        ReplaceFirst(text, L"%d", FormatValue(row.Value(), stat));
        ReplaceFirst(text, L"%s", stat.DefaultTitle());
        return text;
    }

    std::wstring VoteText(const TableHandle<QuestStaticRewards_Row>& rewards, const VoteType_Row& vote,
                          const RowReference& difficulty)
    {
        std::wstring text{vote.Text()};
        const RowReference reward = FindReward(rewards, vote.RewardNumber(), difficulty);
        // The row may be missing even after the fallback, so both branches test the pointer and
        // the last one covers its absence.
        const QuestStaticRewards_Row* row = reward.Get<QuestStaticRewards_Row>();
        if (row != nullptr && row->PassiveSkillPoints() >= 1)
        {
            // Passive points take precedence over a stat on the same row and are written without a
            // sign: "%d %s" with 2 points becomes "2 Passive Skill Points".
            ReplaceFirst(text, L"%d", std::to_wstring(row->PassiveSkillPoints()));
            ReplaceFirst(text, L"%s", L"Passive Skill Points");
        }
        else if (row != nullptr && !row->Stat().IsNull())
        {
            const Stats_Row& stat = *row->Stat().Get<Stats_Row>();
            ReplaceFirst(text, L"%d", FormatValue(row->Value(), stat));
            ReplaceFirst(text, L"%s", stat.DefaultTitle());
        }
        else
        {
            // Unlike QuestStateText, a vote without a usable reward still has its placeholders
            // filled, so "%d %s" reads "+0 nothing".
            ReplaceFirst(text, L"%d", L"+0");
            ReplaceFirst(text, L"%s", L"nothing");
        }
        return text;
    }
}

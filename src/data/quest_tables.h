#pragma once
// Quests, quest states, quest rewards, vote types and vote states.

#include <bitset>
#include <string>

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_QUEST_FIELDS(X) \
    X(Kind::String, Id, 0)            \
    X(Kind::Int32, Act, 4)            \
    X(Kind::String, Text8, 8)         \
    X(Kind::Opaque<4>, Unknown12, 12) \
    X(Kind::String, Icon, 16)

    struct Quest_Row
    {
        KESTRUNE_DATA_ROW(Quest, 20, KESTRUNE_DATA_QUEST_FIELDS)
    };

    template <>
    struct IndexesOf<Quest_Row>
    {
        using Type = std::tuple<IdIndex<Quest_Row>, TextMultiIndex<Quest_Row, &Quest_Row::Id>>;
    };

#define KESTRUNE_DATA_QUEST_STATES_FIELDS(X)                            \
    X(Kind::Reference<TableId::Quest>, Quest, 0)                        \
    X(Kind::Int32, Number, 8)                                           \
    X(Kind::List<Kind::Int32>, RequiredFlags, 12)                       \
    X(Kind::List<Kind::Int32>, ForbiddenFlags, 20)                      \
    X(Kind::String, Text, 28)                                           \
    X(Kind::Bool, CompletesQuest, 32)                                   \
    X(Kind::String, Message, 33)                                        \
    X(Kind::List<Kind::Reference<TableId::MapPins>>, Pins, 37)          \
    X(Kind::UInt32, MessageDuration, 45)

    struct QuestStates_Row
    {
        KESTRUNE_DATA_ROW(QuestStates, 49, KESTRUNE_DATA_QUEST_STATES_FIELDS)
    };

    template <>
    struct IndexesOf<QuestStates_Row>
    {
        using Type = std::tuple<CompositeIndex<QuestStates_Row, &QuestStates_Row::Quest, &QuestStates_Row::Number>>;
    };

#define KESTRUNE_DATA_QUEST_STATIC_REWARDS_FIELDS(X)           \
    X(Kind::Int32, RewardNumber, 0)                            \
    X(Kind::Int32, PassiveSkillPoints, 4)                      \
    X(Kind::Reference<TableId::Stats>, Stat, 8)                \
    X(Kind::Int32, Value, 16)                                  \
    X(Kind::Reference<TableId::Difficulties>, Difficulty, 20)

    struct QuestStaticRewards_Row
    {
        KESTRUNE_DATA_ROW(QuestStaticRewards, 28, KESTRUNE_DATA_QUEST_STATIC_REWARDS_FIELDS)
    };

    template <>
    struct IndexesOf<QuestStaticRewards_Row>
    {
        using Type = std::tuple<CompositeIndex<QuestStaticRewards_Row, &QuestStaticRewards_Row::RewardNumber,
                                               &QuestStaticRewards_Row::Difficulty>>;
    };

#define KESTRUNE_DATA_VOTE_TYPE_FIELDS(X) \
    X(Kind::String, Id, 0)                \
    X(Kind::String, Text, 4)              \
    X(Kind::String, FirstButton, 8)       \
    X(Kind::String, SecondButton, 12)     \
    X(Kind::Int32, RewardNumber, 16)

    struct VoteType_Row
    {
        KESTRUNE_DATA_ROW(VoteType, 20, KESTRUNE_DATA_VOTE_TYPE_FIELDS)
    };

#define KESTRUNE_DATA_VOTE_STATE_FIELDS(X) \
    X(Kind::String, Id, 0)                 \
    X(Kind::String, Text, 4)

    struct VoteState_Row
    {
        KESTRUNE_DATA_ROW(VoteState, 8, KESTRUNE_DATA_VOTE_STATE_FIELDS)
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(Quest)
KESTRUNE_DATA_TABLE_ACCESSORS(QuestStates)
KESTRUNE_DATA_TABLE_ACCESSORS(QuestStaticRewards)
KESTRUNE_DATA_TABLE_ACCESSORS(VoteType)
KESTRUNE_DATA_TABLE_ACCESSORS(VoteState)

namespace Data
{
    // The player's quest flags of one difficulty: flag n is bit n - 1.
    using QuestFlagSet = std::bitset<512>;
    // Whether flag n is set; numbers outside 1 to 512 (485 among the valid ones: "no flag") are
    // never set.
    bool IsQuestFlagSet(const QuestFlagSet& flags, std::int64_t number);

    // Reward row {number, difficulty}; null when there is none.
    RowReference FindQuestStaticRewardsRow(const TableHandle<QuestStaticRewards_Row>& table, std::int32_t number,
                                           const RowReference& difficulty);

    // The lowest-numbered state of the quest whose required flags are all set and forbidden flags
    // all clear; the search ends at the first missing number. Null when no state holds.
    RowReference FindCurrentQuestState(const TableHandle<QuestStates_Row>& states, const RowReference& quest,
                                       const QuestFlagSet& flags);

    // The text of a quest state with the quest's reward filled in, for the difficulty shown (a
    // Difficulties row).
    std::wstring QuestStateText(const TableHandle<QuestStates_Row>& states,
                                const TableHandle<QuestStaticRewards_Row>& rewards, const QuestStates_Row& state,
                                const RowReference& difficulty);

    // The vote type's text with its reward filled in, for the difficulty of the player's area.
    std::wstring VoteText(const TableHandle<QuestStaticRewards_Row>& rewards, const VoteType_Row& vote,
                          const RowReference& difficulty);
}

/*
 * Exercises the stat storage from the bottom up: the sorted pair list and its wire format, the set
 * that sums modifiers by source, and the table that says which calculated stats depend on which
 * inputs. A change to a set updates the record, recomputes dependants, then tells listeners and
 * child sets. Many expectations therefore fix an order of notices as well as a value. Tests on the
 * pair list and the table run without the data pack, while those on StatSet and row lookup use the
 * fixture.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "stats/calculated_stats.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_index.h"
#include "stats/stat_set.h"
#include "stats_test_support.h"

using namespace StatsTest;
using Stats::SourceKey;
using Stats::StatSet;

namespace
{
    // Stats without a compute function and no dependants, so only the bookkeeping shows.
    constexpr int kPlain = 2;
    constexpr int kOther = 9;
    constexpr int kFlagged = 11;

    class StatSetTest : public ::testing::Test
    {
    protected:
        // Only kFlagged gets the notify flag, so kPlain and kOther can show what happens to
        // unflagged stats.
        Data::Testing::DataPack pack{StatsDataFiles({kFlagged})};
    };

    TEST(SortedStatLookupTest, SetStatValueKeepsOneSortedPairPerNonZeroStat)
    {
        Stats::SortedStatLookup list;
        EXPECT_EQ(list.GetStatValue(5), 0);
        list.SetStatValue(5, 1);
        list.SetStatValue(2, 7);
        list.SetStatValue(9, -3);
        list.SetStatValue(5, 4);  // replaced
        list.SetStatValue(7, 0);  // absent and 0: nothing
        list.SetStatValue(2, 0);  // removed
        // Stat 5 went from 1 to 4 in place, 2 was erased by its 0, and 7 never entered, which
        // leaves two pairs in index order.
        EXPECT_EQ(list.Pairs(), (std::vector<Stats::StatPair>{{5, 4}, {9, -3}}));
        EXPECT_EQ(list.GetStatValue(9), -3);
        EXPECT_EQ(list.GetStatValue(2), 0);
    }

    TEST(SortedStatLookupTest, WireFormatRoundTripsAndShortStreamsChangeNothing)
    {
        Stats::SortedStatLookup list;
        list.SetStatValue(300, -2);
        list.SetStatValue(4, 70000);
        StreamPair pair;
        list.Write(*pair.stream);
        // A 16-bit count, then a 16-bit index and 32-bit value per pair. Stat 4 comes first
        // although 300 was set first, because the list is written in sorted order.
        const auto expected = Bytes().u16(2).u16(4).i32(70000).u16(300).i32(-2).data;
        EXPECT_EQ(pair.Sent(), expected);

        // Short at the count, then short in the second pair: the list stays as it was.
        Stats::SortedStatLookup received;
        received.SetStatValue(1, 1);
        // One byte of the two-byte count.
        pair.Feed({expected[0]});
        received.Read(*pair.stream);
        EXPECT_TRUE(pair.stream->IsUnderflow());
        // Puts the consumed bytes back, so the next Feed continues the same message instead of
        // starting a new one.
        pair.stream->Rewind();
        pair.Feed({expected.begin() + 1, expected.end() - 1});
        received.Read(*pair.stream);
        EXPECT_TRUE(pair.stream->IsUnderflow());
        // With 13 of 14 bytes present the first pair was complete, yet it is not applied: Read
        // replaces the list only when the whole message is there, unlike ReadStatList on an
        // overlay.
        EXPECT_EQ(received.Pairs(), (std::vector<Stats::StatPair>{{1, 1}}));
        pair.stream->Rewind();
        pair.Feed({expected.back()});
        received.Read(*pair.stream);
        ASSERT_FALSE(pair.stream->IsUnderflow());
        EXPECT_EQ(received.Pairs(), list.Pairs());
    }

    TEST(SortedStatLookupTest, ReceivedListsOutOfOrderStillAnswerCorrectly)
    {
        StreamPair pair;
        pair.Feed(Bytes().u16(4).u16(9).i32(1).u16(3).i32(2).u16(9).i32(5).u16(4).i32(0).data);
        Stats::SortedStatLookup list;
        list.Read(*pair.stream);
        ASSERT_FALSE(pair.stream->IsUnderflow());
        // The pairs are sorted on arrival, the later 5 for stat 9 replaces the 1, and the 0 for
        // stat 4 leaves no entry.
        EXPECT_EQ(list.Pairs(), (std::vector<Stats::StatPair>{{3, 2}, {9, 5}}));
    }

    TEST_F(StatSetTest, StatIndexOfRowsAndTheNullReference)
    {
        EXPECT_EQ(Stats::GetStatIndex(Data::RowReference{}), Stats::kNoStatIndex);
        EXPECT_EQ(Stats::GetStatIndex(Stats::GetStatRow(1)), 1);
        // Rows exist for 1 to 1242; the indices on either side, 0 and 1243, give null references.
        EXPECT_EQ(Stats::GetStatIndex(Stats::GetStatRow(1242)), 1242);
        EXPECT_TRUE(Stats::GetStatRow(1243).IsNull());
        EXPECT_TRUE(Stats::GetStatRow(0).IsNull());
    }

    TEST_F(StatSetTest, ModifiersAndSourceIndexKeepEveryAddition)
    {
        StatSet set;
        const SourceKey item{-1, 7};
        const SourceKey passive{-1, 9};
        EXPECT_EQ(set.GetStat(kPlain), 0);
        set.AddModifier(kPlain, item, 5);
        set.AddModifier(kPlain, item, 3);
        set.AddModifier(kOther, item, 1);
        set.AddModifier(kPlain, passive, 0); // a 0 modifier is kept like any other
        const StatSet::StatValue* record = set.FindOwnRecord(kPlain);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->value, 8);
        // The modifiers 5, 3 and 0 are all counted, though their sum is 8.
        EXPECT_EQ(record->localModifierCount, 3);
        EXPECT_EQ(record->modifiers.size(), 3u);
        ASSERT_EQ(set.SourceIndex().size(), 2u);
        // Keys order by first word signed, then second unsigned.
        EXPECT_EQ(set.SourceIndex()[0].source, item);
        EXPECT_EQ(set.SourceIndex()[0].stats, (std::vector<int>{kPlain, kPlain, kOther}));
        EXPECT_EQ(set.SourceIndex()[1].stats, (std::vector<int>{kPlain}));

        // Removes both of the item's modifiers on this stat, 5 and 3, in one call. The passive's 0
        // remains, so the record survives with a count of 1, and the item's modifier on kOther is
        // untouched.
        set.RemoveModifiers(item, kPlain);
        EXPECT_EQ(set.GetStat(kPlain), 0);
        EXPECT_EQ(set.FindOwnRecord(kPlain)->localModifierCount, 1);
        EXPECT_EQ(set.SourceIndex()[0].stats.size(), 3u); // removal leaves the index alone
        EXPECT_EQ(set.GetStat(kOther), 1);
    }

    TEST_F(StatSetTest, SetBaseValueReplacesInsteadOfAccumulating)
    {
        StatSet set;
        set.AddModifier(kPlain, SourceKey{0, 1}, 100);
        set.SetBaseValue(kPlain, 10);
        set.SetBaseValue(kPlain, 20);
        // The second base value takes the place of the first: 100 + 20 = 120, not 130. The two
        // modifiers are the sourced one and the single base.
        EXPECT_EQ(set.GetStat(kPlain), 120);
        EXPECT_EQ(set.FindOwnRecord(kPlain)->modifiers.size(), 2u);
    }

    TEST_F(StatSetTest, RemovingWhatNoSetHoldsChangesAndTellsNothing)
    {
        StatSet set;
        RecordingListener listener;
        set.AddListener(listener);
        set.RemoveModifiers(SourceKey{}, kPlain);
        // Removal must not create an empty record as a side effect of looking for one.
        EXPECT_TRUE(set.Records().empty());
        EXPECT_TRUE(listener.heard.empty());
        set.RemoveListener(listener);
    }

    TEST_F(StatSetTest, NotifyFlagDecidesWhichListenersHear)
    {
        StatSet set;
        RecordingListener flagged, all;
        // The two registrations feed separate lists: this one hears flagged stats only,
        // AddListener hears every stat.
        set.AddNotifyListener(flagged);
        set.AddListener(all);
        set.AddModifier(kPlain, SourceKey{}, 1);
        set.AddModifier(kFlagged, SourceKey{}, 1);
        EXPECT_EQ(flagged.Stats(), (std::vector<int>{kFlagged}));
        EXPECT_EQ(all.Stats(), (std::vector<int>{kPlain, kFlagged}));
        EXPECT_EQ(all.heard[0].first, &set);
        // An index without a row has no flag: only the second list hears it.
        set.AddModifier(1242 + 1, SourceKey{}, 1);
        EXPECT_EQ(flagged.heard.size(), 1u);
        EXPECT_EQ(all.heard.size(), 3u);
    }

    TEST_F(StatSetTest, ChildReBasesItsOwnModifiersOnTheParent)
    {
        StatSet parent;
        parent.SetBaseValue(kPlain, 10);
        StatSet child(&parent);
        RecordingListener listener;
        child.AddListener(listener);
        // With no record of its own the child answers straight from the parent.
        EXPECT_EQ(child.GetStat(kPlain), 10);

        child.AddModifier(kPlain, SourceKey{1, 1}, 5);
        const StatSet::StatValue* record = child.FindOwnRecord(kPlain);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->value, 15);
        // The record holds two modifiers but only the child's own 5 is counted as local; the value
        // is 10 + 5 = 15.
        EXPECT_EQ(record->localModifierCount, 1);
        EXPECT_EQ(record->modifiers.size(), 2u); // the parent's copy, then its own

        parent.SetBaseValue(kPlain, 20);
        // Looked up afresh, so the checks do not rely on a pointer taken before the parent
        // changed.
        record = child.FindOwnRecord(kPlain);
        EXPECT_EQ(record->value, 25);
        EXPECT_EQ(record->localModifierCount, 1);
        ASSERT_EQ(record->modifiers.size(), 2u);
        // The copied parent part is replaced, not added to: 20 + 5 = 25. The child's own modifier
        // keeps its place behind it.
        EXPECT_EQ(record->modifiers[0].value, 20);
        EXPECT_EQ(record->modifiers[1].value, 5);

        // A stat the child holds no record of is answered by the parent and still announced.
        listener.heard.clear();
        parent.AddModifier(kOther, SourceKey{}, 3);
        EXPECT_EQ(child.GetStat(kOther), 3);
        EXPECT_EQ(child.FindOwnRecord(kOther), nullptr);
        EXPECT_EQ(listener.Stats(), (std::vector<int>{kOther}));
        // The child announces as itself, so its listener never sees the parent as sender.
        EXPECT_EQ(listener.heard[0].first, &child);
        child.RemoveListener(listener);
    }

    TEST_F(StatSetTest, ChildUnregistersFromItsParentWhenDestroyed)
    {
        StatSet parent;
        {
            StatSet child(&parent);
        }
        // Would reach the destroyed child if it were still registered (the sanitizer sees it).
        parent.AddModifier(kPlain, SourceKey{}, 1);
        EXPECT_EQ(parent.GetStat(kPlain), 1);
    }

    TEST_F(StatSetTest, CalculatedResultsAreAnnouncedBeforeTheInputThatCausedThem)
    {
        // 1114 feeds 243, which feeds 1096 (then 1099, 1100), 245 and 970.
        StatSet set;
        // Set before the listener is added, so this input produces no notice in the list checked
        // below.
        set.AddModifier(499, SourceKey{}, 1000);
        RecordingListener listener;
        set.AddListener(listener);
        set.AddModifier(1114, SourceKey{}, 50);
        // 1099 and 245 compute to 0 again, so they are neither stored nor announced.
        EXPECT_EQ(listener.Stats(), (std::vector<int>{1100, 1096, 970, 243, 1114}));
        EXPECT_EQ(set.GetStat(243), 50);
        EXPECT_EQ(set.GetStat(1100), 50);
        EXPECT_EQ(set.FindOwnRecord(245), nullptr);
        EXPECT_EQ(set.FindOwnRecord(1099), nullptr);
        set.RemoveListener(listener);
    }

    TEST_F(StatSetTest, ThrowingListenerLeavesTheSetConsistent)
    {
        struct Throwing : Game::StatsListener
        {
            void OnStatChanged(const Stats::StatLookup&, int stat) override
            {
                // Stat 1096 falls in the middle of the chain: 1100 has been announced already,
                // while 970, 243 and 1114 are still to come.
                if (stat == 1096)
                    throw std::runtime_error("listener failed");
            }
        };
        StatSet parent;
        parent.AddModifier(499, SourceKey{}, 1000);
        StatSet child(&parent);
        Throwing throwing;
        RecordingListener after, childListener;
        parent.AddListener(throwing);
        // Registered behind the throwing listener, so it shows that the exception does not cut off
        // those later in the list.
        parent.AddListener(after);
        child.AddListener(childListener);
        // The error comes out once every dependant is current and every listener has been told.
        EXPECT_THROW(parent.AddModifier(1114, SourceKey{}, 50), std::runtime_error);
        EXPECT_EQ(parent.GetStat(1100), 50);
        EXPECT_EQ(parent.GetStat(970), 50);
        EXPECT_EQ(after.Stats(), (std::vector<int>{1100, 1096, 970, 243, 1114}));
        EXPECT_EQ(child.GetStat(1096), 50);
        EXPECT_FALSE(childListener.heard.empty());
        // Nothing is held over to the next change.
        parent.RemoveListener(throwing);
        // The earlier exception was delivered once already; with the thrower gone, a further
        // change to the same chain must finish quietly.
        EXPECT_NO_THROW(parent.AddModifier(1114, SourceKey{}, 1));
        child.RemoveListener(childListener);
        parent.RemoveListener(after);
    }

    TEST_F(StatSetTest, UnchangedResultStopsThePropagation)
    {
        StatSet set;
        RecordingListener listener;
        set.AddListener(listener);
        set.AddModifier(1110, SourceKey{}, 30); // 243 stays 0 while 1114 is 0
        // The input itself is announced, but 243 recomputes to its old 0, so nothing below it is
        // visited.
        EXPECT_EQ(listener.Stats(), (std::vector<int>{1110}));
        EXPECT_EQ(set.FindOwnRecord(243), nullptr);
        // A fresh set reads 0 for a formula that gives 1 on all-zero inputs until an input changes.
        EXPECT_EQ(set.GetStat(247), 0);
        // Adding a modifier of 0 leaves stat 3 at 0 but still triggers its dependants, which is
        // how 247 gets its first computed value.
        set.AddModifier(3, SourceKey{}, 0);
        EXPECT_EQ(set.GetStat(247), 1);
        set.RemoveListener(listener);
    }

    TEST(CalculatedStatTableTest, RegistrationOrderFixesTheDependantsOrder)
    {
        const Stats::CalculatedStatTable& table = Stats::GetCalculatedStatTable();
        // Copies the returned span into a vector so that it can be compared with a literal list.
        auto dependants = [&](int stat) {
            auto span = table.GetDependants(stat);
            return std::vector<int>(span.begin(), span.end());
        };
        // This order drives the order of notices: 1096 and its dependants are finished before 245
        // and 970 are visited.
        EXPECT_EQ(dependants(243), (std::vector<int>{1096, 245, 970}));
        EXPECT_EQ(dependants(1096), (std::vector<int>{1099, 1100}));
        EXPECT_EQ(dependants(662), (std::vector<int>{282, 270, 266, 274, 278}));
        EXPECT_EQ(dependants(264), (std::vector<int>{688}));
        // The first-form kind D lists 458 without reading it.
        EXPECT_EQ(dependants(458), (std::vector<int>{261, 263, 729, 730, 278, 279, 280, 281}));
        // Indices outside the table give an empty list, so callers need no range check of their
        // own.
        EXPECT_TRUE(table.GetDependants(-1).empty());
        EXPECT_TRUE(table.GetDependants(1243).empty());
        EXPECT_TRUE(table.IsCalculated(285));
        EXPECT_FALSE(table.IsCalculated(29));
    }

    TEST(CalculatedStatTableTest, ReRegistrationKeepsTheLastFunctionAndAppendsAgain)
    {
        Stats::CalculatedStatTable table;
        // Stat 5 is listed twice on purpose, to show that repeated inputs are not merged.
        const int inputs[] = {5, 6, 5};
        auto one = [](const Stats::StatLookup&) { return 1; };
        auto two = [](const Stats::StatLookup&) { return 2; };
        table.Register(10, one, std::begin(inputs), std::end(inputs));
        // The range covers only the first input, 5.
        table.Register(10, two, std::begin(inputs), std::begin(inputs) + 1);
        Stats::SortedStatLookup none;
        // The later registration replaces the function, so the result is 2; both lambdas ignore
        // their argument, and an empty lookup is enough.
        EXPECT_EQ(table.GetCompute(10)(none), 2);
        // Dependants only accumulate: two entries from the duplicate 5 in the first call and one
        // from the second.
        EXPECT_EQ(std::vector<int>(table.GetDependants(5).begin(), table.GetDependants(5).end()), (std::vector<int>{10, 10, 10}));
        table.Register(5000, one, std::begin(inputs), std::end(inputs)); // outside the table: ignored
        // Ignoring the stat also means its inputs gain no dependants, so the count for 5 stays at
        // 3.
        EXPECT_EQ(table.GetDependants(5).size(), 3u);
    }
}

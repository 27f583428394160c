/*
 * Checks how an overlay layers its own stat values over an optional parent, forwards the parent's
 * changes to its listeners, and takes in pairs from a network stream. Chains such as set to source
 * to skill show a change passing down until an overlay holds its own value for that stat. The
 * stream tests feed bytes in pieces and depend on the order of Commit, Rewind and the next read.
 */
#include <gtest/gtest.h>

#include "stats/stat_overlay.h"
#include "stats/stat_set.h"
#include "stats_test_support.h"

using namespace StatsTest;
using Stats::StatOverlay;

namespace
{
    class StatOverlayTest : public ::testing::Test
    {
    protected:
        Data::Testing::DataPack pack{StatsDataFiles({5, 6})};
    };

    TEST_F(StatOverlayTest, OwnValuesHideTheParentsAndDeltasCompareWithIt)
    {
        // A parent that answers 3 for stat 5 and 7 for stat 6.
        Stats::StatSet set;
        set.AddModifier(5, {}, 3);
        set.AddModifier(6, {}, 7);
        // The cast makes the argument a plain lookup, so this does not go through the same
        // overload choice as passing the StatSet itself, as later tests do.
        StatOverlay overlay(static_cast<const Stats::StatLookup&>(set));
        overlay.SetStatValue(5, 10);
        EXPECT_EQ(overlay.GetStatValue(5), 10);
        EXPECT_EQ(overlay.GetStatValue(6), 7);
        EXPECT_EQ(overlay.GetStatValue(8), 0);
        // Own value minus the parent's: 10 - 3 = 7. Stat 6 reads 7 but is not held here, so its
        // delta is 0.
        EXPECT_EQ(overlay.GetOwnDelta(5), 7);
        EXPECT_EQ(overlay.GetOwnDelta(6), 0);
        // Zero is a value like any other: it hides the parent's 3.
        RecordingListener listener;
        overlay.AddListener(listener);
        overlay.SetStatValue(5, 0);
        EXPECT_EQ(overlay.GetStatValue(5), 0);
        EXPECT_EQ(overlay.Pairs(), (std::vector<Stats::StatPair>{{5, 0}}));
        EXPECT_EQ(listener.Stats(), (std::vector<int>{5}));
        overlay.SetStatValue(5, 0); // unchanged, still told
        EXPECT_EQ(listener.heard.size(), 2u);
        overlay.RemoveListener(listener);

        StatOverlay orphan;
        orphan.SetStatValue(9, 4);
        // Without a parent the comparison is with 0, so the delta is the whole value, 4.
        EXPECT_EQ(orphan.GetOwnDelta(9), 4);
        EXPECT_EQ(orphan.GetStatValue(10), 0);
    }

    TEST_F(StatOverlayTest, ParentChangesPassOnlyForStatsTheOverlayDoesNotHold)
    {
        Stats::StatSet set;
        StatOverlay source(set); // hears the set's notify-flag stats 5 and 6
        StatOverlay skill(source);
        RecordingListener listener;
        skill.AddListener(listener);
        skill.SetStatValue(5, 1);
        // Drops the notice caused by setting stat 5 on the skill itself, leaving only what arrives
        // from above.
        listener.heard.clear();

        set.AddModifier(5, {}, 2); // held by the skill overlay: hidden
        set.AddModifier(6, {}, 2);
        source.SetStatValue(6, 4);
        // The first 6 starts in the set and passes through source, which does not hold it yet; the
        // second comes from source taking its own value 4.
        EXPECT_EQ(listener.Stats(), (std::vector<int>{6, 6}));
        // Each overlay announces under its own identity, so a listener can read the effective
        // value from the sender.
        EXPECT_EQ(listener.heard[0].first, &skill);
        EXPECT_EQ(skill.GetStatValue(6), 4);
        skill.RemoveListener(listener);
    }

    TEST_F(StatOverlayTest, ChildOverlaysAndOverSetUnregisterWhenDestroyed)
    {
        Stats::StatSet set;
        StatOverlay source(set);
        {
            StatOverlay skill(source);
            StatOverlay other(set);
        }
        // Would reach destroyed overlays if they were still registered (the sanitizer sees it).
        set.AddModifier(5, {}, 1);
        source.SetStatValue(5, 2);
        EXPECT_EQ(source.GetStatValue(5), 2);
    }

    TEST_F(StatOverlayTest, ReadStatListAppliesPairsAsTheyArrive)
    {
        StatOverlay overlay;
        RecordingListener listener;
        overlay.AddListener(listener);
        StreamPair pair;

        // n = 0 changes nothing and tells nobody.
        pair.Feed(Bytes().u16(0).data);
        Network::ReadStatList(*pair.stream, overlay);
        EXPECT_FALSE(pair.stream->IsUnderflow());
        EXPECT_TRUE(listener.heard.empty());

        // The same stat twice: the second value wins, listeners are told twice.
        pair.Feed(Bytes().u16(2).u16(7).i32(1).u16(7).i32(-9).data);
        Network::ReadStatList(*pair.stream, overlay);
        EXPECT_EQ(overlay.GetStatValue(7), -9);
        EXPECT_EQ(listener.Stats(), (std::vector<int>{7, 7}));
        // Fixes the point that the later Rewind returns to; otherwise the lists already read would
        // be replayed.
        pair.stream->Commit();

        // A short list stops at the first missing field; read again in full, it sets the same values.
        const auto message = Bytes().u16(2).u16(8).i32(80).u16(9).i32(90).data;
        // The message has 2 + 6 + 6 = 14 bytes. The 11 fed here end one byte into the value of
        // stat 9.
        pair.Feed({message.begin(), message.end() - 3});
        listener.heard.clear();
        Network::ReadStatList(*pair.stream, overlay);
        EXPECT_TRUE(pair.stream->IsUnderflow());
        EXPECT_EQ(overlay.GetStatValue(8), 80);
        EXPECT_EQ(overlay.GetStatValue(9), 0);
        pair.stream->Rewind();
        pair.Feed({message.end() - 3, message.end()});
        Network::ReadStatList(*pair.stream, overlay);
        EXPECT_FALSE(pair.stream->IsUnderflow());
        EXPECT_EQ(overlay.GetStatValue(9), 90);
        // Stat 8 was applied and announced in the short pass, then again in the full one; stat 9
        // only once.
        EXPECT_EQ(listener.Stats(), (std::vector<int>{8, 8, 9}));
        overlay.RemoveListener(listener);
    }

    TEST_F(StatOverlayTest, ReadStatListIgnoresIndicesNoStatHas)
    {
        StatOverlay overlay;
        StreamPair pair;
        // Accepted indices run from 1 to 1242. The values of rejected pairs are still consumed,
        // otherwise the last pair would be read out of step.
        pair.Feed(Bytes().u16(4).u16(0).i32(1).u16(1243).i32(2).u16(65535).i32(3).u16(1242).i32(4).data);
        Network::ReadStatList(*pair.stream, overlay);
        EXPECT_FALSE(pair.stream->IsUnderflow());
        EXPECT_EQ(overlay.Pairs(), (std::vector<Stats::StatPair>{{1242, 4}}));
    }
}

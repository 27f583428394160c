/*
 * Drives a Life component through frame updates, change messages and direct pool edits, then
 * compares its pools, buff states and listener calls. The fixture builds an object in a test
 * world, sets its stats by number and gives it known starting pools. Tests alter stats and call
 * Update with a time in seconds, or write a message as bytes that travels through the stream pair
 * into ReadChanges. State carries over from step to step within a test, so stats that would go on
 * acting are set back to 0 before the next step.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "actor_test_support.h"
#include "network/packet.h"

using Game::Components::Life;

namespace
{
    class LifeTest : public ::testing::Test
    {
    protected:
        LifeTest() : object(w.Make(L"Metadata/Hurt", L"Positioned { }\nStats { }\nLife { }")), life(ActorTest::World::LifeOf(object))
        {
            Set(248, 100);
            Set(249, 100);
            Set(250, 50);
            // Starting amounts are life 50, mana 40 and shield 20; the expected numbers in the
            // tests count from these.
            ActorTest::World::SetLife(object, 50, 40, 20);
            life.AddListener(&listener);
        }
        void Set(int stat, int value) { ActorTest::World::SetStat(object, stat, value); }

        // A buff record of a definition row with its values.
        static GameTest::Bytes& Buff(GameTest::Bytes& b, std::uint32_t key, std::uint32_t row, float duration, std::vector<std::uint32_t> values)
        {
            // After the duration come value A (11), the applier's id (77), value B, flag C and
            // value D. The number of values is not sent: the reader takes it from the definition
            // row, so the caller must pass as many as that row has.
            b.u32(key).u32(row).f32(duration).u32(11).u32(77).u16(0).u8(0).u16(0);
            for (std::uint32_t v : values)
                b.u32(v);
            return b;
        }
        // A change message adding and removing buffs, then unchanged pools.
        void Change(const std::vector<std::tuple<std::uint32_t, std::uint32_t, float, std::vector<std::uint32_t>>>& added,
                    const std::vector<std::uint32_t>& removed = {})
        {
            GameTest::Bytes b;
            b.u32(static_cast<std::uint32_t>(added.size()));
            for (const auto& [key, row, duration, values] : added)
                Buff(b, key, row, duration, values);
            b.u32(static_cast<std::uint32_t>(removed.size()));
            for (std::uint32_t key : removed)
                b.u32(key);
            // Pools are sent as absolute amounts, so the current life is echoed back; any other
            // number would make a buff change move life as well.
            Pools(b, life.GetLifePool().GetCurrent());
            pair.Feed(b.data);
            life.ReadChanges(*pair.stream);
        }
        static void Pools(GameTest::Bytes& b, std::uint32_t current)
        {
            // Life, mana and shield follow one another, each amount with a zero u32 and a zero
            // byte behind it. Mana and shield are fixed at the fixture's 40 and 20, so a test that
            // has moved them would send the old amounts again.
            b.u32(current).u32(0).u8(0).u32(40).u32(0).u8(0).u32(20).u32(0).u8(0).f32(0.0f).u8(1);
        }
        // Gives one state per buff in the order the component holds them. In these tests that is
        // the order of arrival, and a removal moves the later ones up, so an index is not a key.
        std::vector<Game::BuffEntry::State> States() const
        {
            std::vector<Game::BuffEntry::State> states;
            for (const auto& entry : life.GetBuffs())
                states.push_back(entry->state);
            return states;
        }

        // Keeps what it is told instead of just counting calls, so a test can check both how often
        // a death was raised and which killer id came with it.
        struct Listener : Game::LifeListener
        {
            void OnDeath(Life&, std::uint32_t killer) override { deaths.push_back(killer); }
            void OnRevive(Life&) override { ++revivals; }
            void OnBuffChanged(Life&, Game::BuffEntry& entry) override { changedKeys.push_back(entry.key); }
            std::vector<std::uint32_t> deaths;
            int revivals = 0;
            std::vector<std::uint32_t> changedKeys;
        };

        // Members are initialised in declaration order: the object is made from the world and the
        // Life reference is taken from the object, so these three must stay in this order.
        ActorTest::World w;
        Game::GameObject& object;
        Life& life;
        Listener listener;
        GameTest::StreamPair pair;
    };

    TEST_F(LifeTest, RegenerationIsRatePerMinuteTimesFrameTimeWithTheFractionCarried)
    {
        // 90 per minute over 0.1 s is 0.15 a frame: 1 whole point after 7 frames (1.05).
        Set(251, 90);
        for (int frame = 0; frame < 6; ++frame)
            life.Update(0.1f);
        // Six frames give 6 x 0.15 = 0.9, which shows only in the fraction. If the fraction were
        // dropped each frame, a rate this low would never add a point.
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 50);
        EXPECT_NEAR(life.GetLifePool().GetFraction(), 0.9f, 1e-5f);
        life.Update(0.1f);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 51);
        EXPECT_NEAR(life.GetLifePool().GetFraction(), 0.05f, 1e-5f);

        // Mana degeneration 1105: 600 a minute for 0.5 s takes 5.
        Set(1105, 600);
        life.Update(0.5f);
        EXPECT_EQ(life.GetManaPool().GetCurrent(), 35);
        // Regeneration stops at the unreserved maximum, the fraction cleared.
        Set(251, 60000);
        // 60000 a minute is 1000 in this one second against 49 missing points, so the bound and
        // not the rate decides the result.
        life.Update(1.0f);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 100);
        EXPECT_EQ(life.GetLifePool().GetFraction(), 0.0f);
    }

    TEST_F(LifeTest, ReservationsRoundUpAndBoundTheCurrentAmount)
    {
        struct Case
        {
            std::int32_t maximum;
            std::int8_t percent;
            std::int32_t flat;
            std::int32_t unreserved;
            bool lifeHasRoom;
        };
        // ceil(95 x 10 x 0.01) = ceil(9.5) = 10.
        const Case cases[] = {{95, 10, 0, 85, true}, {95, 10, 5, 80, true}, {100, 50, 50, 0, false}, {100, 50, 49, 1, true}, {10, 100, 20, 0, false}};
        // The third case reserves 50 + 50 of 100 and leaves nothing, the fourth leaves 1. The last
        // reserves 10 + 20 of 10, which must give 0 and not -20.
        for (const Case& c : cases)
        {
            Set(248, c.maximum);
            Life::Pool& pool = life.GetLifePool();
            pool.percentReserved = c.percent;
            pool.flatReserved = c.flat;
            EXPECT_EQ(pool.GetUnreservedMaximum(), c.unreserved) << c.maximum << " " << int{c.percent} << " " << c.flat;
            EXPECT_EQ(pool.HasUnreservedMaximum(), c.lifeHasRoom) << c.maximum;
            // Asking for far more than the maximum shows that the amount is held to the unreserved
            // part, not to the full maximum.
            pool.SetCurrent(1000);
            EXPECT_EQ(pool.GetCurrent(), c.unreserved);
            pool.percentReserved = 0;
            pool.flatReserved = 0;
            pool.SetCurrent(50);
        }
        EXPECT_EQ(life.GetManaPool().GetPercent(), 40);
        // A maximum of 0 must give 0 percent and not a division by zero.
        Set(249, 0);
        EXPECT_EQ(life.GetManaPool().GetPercent(), 0);
    }

    TEST_F(LifeTest, DamageDelaysTheShieldRechargeBy6OverOnePlusStat140)
    {
        Set(253, 600);
        // Stat 140 is a percentage: 6 / (1 + 0.5) = 4 seconds of delay.
        Set(140, 50);
        life.GetLifePool().Adjust(-5, 9);
        EXPECT_FLOAT_EQ(life.GetEnergyShieldPool().GetRechargeDelay(), 4.0f);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 45);
        life.Update(3.0f);
        EXPECT_EQ(life.GetEnergyShieldPool().GetCurrent(), 20) << "no recharge while the delay runs";
        // This frame uses up the last second of the delay and recharges nothing itself. The next
        // half second at 600 a minute adds 5, from 20 to 25.
        life.Update(1.0f);
        life.Update(0.5f);
        EXPECT_EQ(life.GetEnergyShieldPool().GetCurrent(), 25);
    }

    TEST_F(LifeTest, ShieldDegenerationSpillsIntoLifeAndTheFloorsHold)
    {
        // 363 at 3000 a minute with no increases takes 100 x (3000 / 60 x 0.5) x 0.01 = 25 in 0.5 s.
        Set(363, 3000);
        life.Update(0.5f);
        EXPECT_EQ(life.GetEnergyShieldPool().GetCurrent(), 0);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 45) << "25 taken, 20 from the shield and 5 spilled into life";
        // Left on, this degeneration would go on draining life in the updates below.
        Set(363, 0);

        // Stat 406 keeps 1 life against a blow and against degeneration.
        Set(406, 1);
        life.GetLifePool().Adjust(-500, 3);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 1);
        // 1000 points in the second below would empty the pool many times over, so only the floor
        // can leave 1.
        Set(1106, 60000);
        life.Update(1.0f);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 1);
        EXPECT_TRUE(listener.deaths.empty());
        Set(406, 0);
        Set(1106, 0);

        // The cannot-kill degeneration (907) through an empty shield stops at 1 too.
        life.GetLifePool().SetCurrent(30);
        Set(907, 60000);
        // Stat 406 is off by now, so the floor of 1 comes from this kind of degeneration alone.
        life.Update(1.0f);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 1);
        EXPECT_TRUE(listener.deaths.empty());
        Set(907, 0);
        // With no floor in force the last point can be lost. The second argument is the id that
        // OnDeath reports as the killer.
        life.GetLifePool().Adjust(-1, 4);
        EXPECT_EQ(listener.deaths, (std::vector<std::uint32_t>{4}));
    }

    TEST_F(LifeTest, BuffsStackByKind)
    {
        // Kind 3: the weaker one waits dormant and its timer keeps running.
        Change({{1, 1, 10.0f, {50}}, {2, 1, 10.0f, {20}}});
        EXPECT_EQ(States(), (std::vector<Game::BuffEntry::State>{Game::BuffEntry::Active, Game::BuffEntry::Dormant}));
        life.Update(1.0f);
        EXPECT_FLOAT_EQ(life.GetBuffs()[1]->buff->remaining, 9.0f);
        EXPECT_FLOAT_EQ(life.GetBuffTimeRemaining(*life.GetBuffs()[1]), 9.0f) << "kind 3 shows the longest";

        // Kind 5: a weaker one is queued and its timer stops; a stronger one takes over.
        Change({{3, 2, 10.0f, {20}}, {4, 2, 10.0f, {10}}, {5, 2, 10.0f, {90}}});
        // Key 3 starts as the active one, key 4 is weaker and queues, then key 5 with 90 takes
        // over and sends key 3 into the queue.
        EXPECT_EQ(States(), (std::vector<Game::BuffEntry::State>{Game::BuffEntry::Active, Game::BuffEntry::Dormant, Game::BuffEntry::Queued,
                                                                  Game::BuffEntry::Queued, Game::BuffEntry::Active}));
        // Key 3 was already held when it lost its place, so it is reported. Buffs that get their
        // state on arrival, like 2, 4 and 5, are not.
        EXPECT_EQ(listener.changedKeys, (std::vector<std::uint32_t>{3}));
        life.Update(1.0f);
        EXPECT_FLOAT_EQ(life.GetBuffs()[3]->buff->remaining, 10.0f);
        // Asked through a queued buff, the time covers the whole stack: 9 left on the active one
        // plus 10 and 10 on the two that stand still.
        EXPECT_FLOAT_EQ(life.GetBuffTimeRemaining(*life.GetBuffs()[2]), 29.0f) << "kind 5 sums";

        // Removing the active one promotes the strongest remaining, not the first.
        Change({}, {5});
        EXPECT_EQ(States(), (std::vector<Game::BuffEntry::State>{Game::BuffEntry::Active, Game::BuffEntry::Dormant, Game::BuffEntry::Active,
                                                                  Game::BuffEntry::Queued}));
        // A known key copies the new values in place; B and D stay.
        Change({{1, 1, 3.0f, {70}}});
        // Key 1 is already held, so no entry is added. Its time becomes the 3 seconds sent, not
        // those added to the 8 it had left.
        EXPECT_EQ(life.GetBuffs()[0]->buff->values, (std::vector<std::int32_t>{70}));
        EXPECT_FLOAT_EQ(life.GetBuffs()[0]->buff->remaining, 3.0f);
        // An unknown removal key changes nothing.
        Change({}, {999});
        EXPECT_EQ(life.GetBuffs().size(), 4u);
    }

    // Definitions of one stack group stack as one; the group and kind come from the definition row.
    TEST_F(LifeTest, BuffsOfOneStackGroupStackTogether)
    {
        // Rows 4 and 5 are different definitions with the same stack group 7, so keys 1 to 3
        // compete and 60 wins. Key 4 is the weakest of all but belongs to another group, so it
        // stays active.
        Change({{1, 4, 10.0f, {30}}, {2, 5, 10.0f, {60}}, {3, 5, 10.0f, {10}}, {4, 1, 10.0f, {5}}});
        ASSERT_EQ(life.GetBuffs().size(), 4u);
        EXPECT_EQ(life.GetBuffs()[0]->buff->GetStackGroup(), 7);
        EXPECT_EQ(life.GetBuffs()[3]->buff->GetStackGroup(), 2);
        EXPECT_EQ(States(), (std::vector<Game::BuffEntry::State>{Game::BuffEntry::Dormant, Game::BuffEntry::Active, Game::BuffEntry::Dormant,
                                                                  Game::BuffEntry::Active}))
            << "the stronger aura of the other definition takes over; an ungrouped buff stands alone";
        // Of the group, 30 and 10 remain, so key 1 takes over; key 4 moves up to index 2 with its
        // state unchanged.
        Change({}, {2});
        EXPECT_EQ(States(), (std::vector<Game::BuffEntry::State>{Game::BuffEntry::Active, Game::BuffEntry::Dormant, Game::BuffEntry::Active}))
            << "the strongest of the group remaining becomes active";
    }

    TEST_F(LifeTest, BuffRecordsAreReadAsSentAndRefusedOnlyWhereTheyCannotBeFramed)
    {
        // 0x40A00000 is 5.0 s; flag C and the values are kept as they come.
        GameTest::Bytes b;
        // Buff::Read starts at the row; the key in front of it in a change message is not part of
        // the record.
        b.u32(3).u32(0x40A00000u).u32(0xFFFFFFFFu).u32(8).u16(0xBEEF).u8(0xC3).u16(7);
        pair.Feed(b.data);
        std::unique_ptr<Game::Buff> buff = Game::Buff::Read(*pair.stream);
        ASSERT_NE(buff, nullptr);
        EXPECT_FLOAT_EQ(buff->remaining, 5.0f);
        EXPECT_EQ(buff->valueA, 0xFFFFFFFFu);
        EXPECT_EQ(buff->applierId, 8u);
        EXPECT_EQ(buff->valueB, 0xBEEF);
        EXPECT_EQ(buff->flagC, 0xC3);
        EXPECT_EQ(buff->valueD, 7);
        EXPECT_TRUE(buff->values.empty()) << "a definition without stats ends after value D";

        // Cut inside the values: none, and no table reference left held.
        GameTest::StreamPair cut;
        GameTest::Bytes c;
        // Row 1 has one four-byte value, but only two bytes follow value D. The result is null
        // with the stream marked as underflowed, not an exception.
        c.u32(1).f32(1.0f).u32(0).u32(0).u16(0).u8(0).u16(0).u16(0xAAAA);
        cut.Feed(c.data);
        EXPECT_EQ(Game::Buff::Read(*cut.stream), nullptr);
        EXPECT_TRUE(cut.stream->IsUnderflow());

        // A definition past the table leaves the rest of the message without a frame.
        GameTest::StreamPair past;
        GameTest::Bytes p;
        // Without a definition nobody can tell how many values follow, so the last u32 might be a
        // value or the next field. Reading on would misplace everything after it, hence the
        // exception instead of null.
        p.u32(1000).f32(1.0f).u32(0).u32(0).u16(0).u8(0).u16(0).u32(1);
        past.Feed(p.data);
        EXPECT_THROW(Game::Buff::Read(*past.stream), Network::DeserialisationFailure);
    }

    TEST_F(LifeTest, DeathToDegenerationNamesTheBuffsApplierAndChangesReviveOnce)
    {
        Change({{1, 0, 10.0f, {5}}});
        // The full state never raises revival or depletion.
        ActorTest::World::SetLife(object, 0);
        EXPECT_TRUE(listener.deaths.empty());
        ActorTest::World::SetLife(object, 30);
        EXPECT_EQ(listener.revivals, 0);

        Set(1106, 60000);
        // Update is given no killer id, so the one reported has to come from the buff, whose
        // record names applier 77.
        life.Update(1.0f);
        EXPECT_EQ(listener.deaths, (std::vector<std::uint32_t>{77})) << "the degeneration buff's applier is the killer";
        Set(1106, 0);
        life.Update(1.0f);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 0) << "a dead object only counts buffs down";

        GameTest::Bytes b;
        // No buffs are added or removed; only the pools differ. Life going from 0 to 25 in a
        // change message raises the revival that the same kind of step through SetLife did not.
        b.u32(0).u32(0);
        Pools(b, 25);
        pair.Feed(b.data);
        life.ReadChanges(*pair.stream);
        EXPECT_EQ(listener.revivals, 1);
        EXPECT_EQ(life.GetLifePool().GetCurrent(), 25);

        // A message cut short applies nothing it only collected.
        GameTest::Bytes shortMessage;
        // The added buff is complete and one removal is announced, but its key is missing. Buff 9
        // must therefore not appear, although all its bytes arrived.
        shortMessage.u32(1);
        Buff(shortMessage, 9, 1, 1.0f, {1}).u32(1);
        pair.Feed(shortMessage.data);
        life.ReadChanges(*pair.stream);
        // The one buff left is key 1 from the start of the test, with 8 of its 10 seconds still to
        // run.
        EXPECT_EQ(life.GetBuffs().size(), 1u);
    }
}

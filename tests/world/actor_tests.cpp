/*
 * Drives a real Actor inside a small test world and checks how it starts, queues, replaces and
 * ends actions, and how it reacts to server messages, equipment, animations, stuns, knock-back and
 * movement speed. Most tests share a fixture with one hero whose listener and event handler log
 * what the actor announces. Input comes in through direct calls, hand-built byte messages or
 * script text, and time passes only when a test calls an Update. Several tests call back into the
 * actor from inside its own announcements, so they also fix the order in which actions are
 * announced, replaced and destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "utility/hash_name.h"
#include "actions/area_skill_actions.h"
#include "actions/boss_skill_actions.h"
#include "actions/buff_skill_actions.h"
#include "actions/trap_actions.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "actor_test_support.h"
#include "data/granted_effect_tables.h"
#include "world/components/magic_properties.h"
#include "game/components/pathfinding.h"
#include "game/components/positioned.h"
#include "game/script/zuro.h"
#include "stats/stat_overlay.h"
#include "utility/random.h"

using Game::Components::Actor;
using Game::Components::ActionEventRecord;

namespace
{
    // Common ground of most tests: a hero at cell (50, 50) with the basic actions Melee and
    // Emerge, a listener that logs announcements, and a handler that logs each executed result
    // with its stat source.
    class ActorTestBase : public ::testing::Test
    {
    protected:
        ActorTestBase()
            : hero(w.MakeHero({50, 50}, L"basic_action = \"Melee\" basic_action = \"Emerge\"")), actor(ActorTest::World::ActorOf(hero))
        {
            // The replication test relies on this: an actor under local control is not made to
            // repeat its own actions when the server sends them back.
            actor.SetLocallyControlled(true);
            actor.AddListener(&listener);
            actor.actionEvent.SubscribeFunctor([this](const ActionEventRecord& record, const Stats::StatLookup* source) {
                executed.push_back(record.counter);
                sources.push_back(source);
                // Lets a test end the action from inside the handler, while the actor is still
                // busy releasing results.
                if (endOnEvent)
                    actor.EndAction();
            });
        }

        // The skill id of a basic action is the low 14 bits of its name's hash, whereas actionKey
        // holds the whole hash. The two must not be mixed up when comparing.
        static constexpr std::uint16_t kMeleeSkill = Actions::HashName("Melee") & 0x3FFF;
        static constexpr std::uint16_t kEmergeSkill = Actions::HashName("Emerge") & 0x3FFF;

        struct Listener : Game::ActorListener
        {
            void OnActionStarted(Actions::Action&) override { ++started; }
            void OnActionEnded(Actions::Action&) override { ++ended; }
            void OnStanceChanged(std::uint16_t stance) override { stances.push_back(stance); }
            void OnArmourSurfaceChanged() override { ++armourChanges; }
            void OnActionLockChanged(bool locked) override { locks.push_back(locked); }
            void OnActionPerformanceStarted(Actions::Action&) override { ++performed; }
            void OnActionPathFailed(std::uint16_t id) override { pathFailures.push_back(id); }
            int performed = 0;
            std::vector<std::uint16_t> pathFailures;
            int started = 0;
            int ended = 0;
            int armourChanges = 0;
            std::vector<std::uint16_t> stances;
            std::vector<bool> locks;
        };

        // The execute flag decides what happens to a result without a matching action: with it the
        // result runs at once, without it the result stays stored.
        static ActionEventRecord Record(std::uint16_t sequence, std::uint8_t counter, std::uint32_t key, bool execute, std::uint8_t subId = 0)
        {
            ActionEventRecord record;
            record.sequence = sequence;
            record.counter = counter;
            record.subId = subId;
            record.key = key;
            record.execute = execute;
            return record;
        }
        // Feeds a state message and reads it.
        void Read(const GameTest::Bytes& message)
        {
            // The same stream serves successive calls, so bytes that the actor leaves unread stay
            // buffered, and a test can count them.
            pair.Feed(message.data);
            actor.ReadChanges(*pair.stream);
        }
        int CurrentAnimation() const { return actor.GetAnimationController()->GetCurrentAnimation(); }

        // Declared before hero and actor because members are initialised in this order: the hero
        // is made by the world and the actor is looked up on the hero.
        ActorTest::World w;
        Game::GameObject& hero;
        Actor& actor;
        Listener listener;
        std::vector<std::uint8_t> executed;
        std::vector<const Stats::StatLookup*> sources;
        bool endOnEvent = false;
        GameTest::StreamPair pair;
    };

    TEST_F(ActorTestBase, SequenceNumbersComeFromTheIdAndWrapWithinFifteenBits)
    {
        // The starting number is derived from the object's id, so the expected value is computed
        // and not written down.
        const std::uint16_t first = static_cast<std::uint16_t>(hero.GetId() % 65535u);
        std::uint16_t sequence = 0;
        // The negative x makes the use fail, yet the number is spent: the next attempt gets the
        // following one. Failing uses also let the loop below run through the numbers without
        // starting an action.
        EXPECT_FALSE(actor.UseSkill(kMeleeSkill, {-1, 5}, 0, sequence)) << "a position outside the area";
        EXPECT_EQ(sequence, first);
        actor.UseSkill(kMeleeSkill, {-1, 5}, 0, sequence);
        EXPECT_EQ(sequence, (first + 1) & 0x7FFF);
        while (actor.GetSequenceCounter() != 0x7FFF)
            actor.UseSkill(kMeleeSkill, {-1, 5}, 0, sequence);
        // The counter holds the next number to hand out, so this call still gets 0x7FFF and moves
        // the counter to (0x7FFF + 1) & 0x7FFF = 0. Bit 15 stays clear, which keeps these numbers
        // apart from foreign actions.
        actor.UseSkill(kMeleeSkill, {-1, 5}, 0, sequence);
        EXPECT_EQ(sequence, 0x7FFF);
        EXPECT_EQ(actor.GetSequenceCounter(), 0) << "after 0x7FFF comes 0";
    }

    TEST_F(ActorTestBase, QueueingReplacesOnlyWhatMayBeReplacedAndBlockingRefusesEverything)
    {
        std::uint16_t sequence = 0;
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
        ASSERT_NE(actor.GetCurrentAction(), nullptr) << "started at once";
        EXPECT_EQ(actor.GetCurrentAction()->sequence, sequence);
        EXPECT_EQ(listener.started, 1);
        // Within the start delay the next ones wait in the queue.
        EXPECT_TRUE(actor.UseSkill(kMeleeSkill, {61, 50}, 0, sequence));
        // Only checked for presence; the next use replaces the queued action, so this pointer must
        // not be followed after that.
        Actions::Action* queued = actor.GetQueuedAction();
        ASSERT_NE(queued, nullptr);
        EXPECT_TRUE(actor.UseSkill(kMeleeSkill, {62, 50}, 0, sequence));
        EXPECT_EQ(actor.GetQueuedAction()->targetPosition, (Utility::Point{62, 50})) << "a replaceable queued action is replaced";
        EXPECT_TRUE(actor.UseSkill(kEmergeSkill, {50, 50}, 0, sequence));
        // The Emerge took the place of the queued Melee, but the reverse is refused and leaves the
        // Emerge in the queue.
        EXPECT_FALSE(actor.UseSkill(kMeleeSkill, {63, 50}, 0, sequence)) << "an emerge cannot be replaced";
        EXPECT_EQ(actor.GetQueuedAction()->actionKey, Actions::HashName("Emerge"));

        Actions::Action* current = actor.GetCurrentAction();
        // This switch is global to the program, so it is set back to 0 at the end of the test; the
        // pointer taken above proves that the refusal leaves the very same action running.
        Game::ActionsBlocked = 1;
        EXPECT_FALSE(actor.UseSkill(kMeleeSkill, {64, 50}, 0, sequence));
        EXPECT_EQ(actor.GetCurrentAction(), current);
        EXPECT_EQ(actor.GetQueuedAction()->actionKey, Actions::HashName("Emerge")) << "current and queued untouched";
        Game::ActionsBlocked = 0;
    }

    // Listeners may start, end or drop the action they are told about; every listener after them
    // is still told of a live action, and only the action that replaced it goes on.
    TEST_F(ActorTestBase, AListenerMayReplaceOrDropTheActionItIsToldAbout)
    {
        // Copies the number and the target during the call and keeps no pointer, since the action
        // may be destroyed soon after the announcement.
        struct Reader : Game::ActorListener
        {
            void OnActionStarted(Actions::Action& action) override { started.push_back({action.sequence, action.targetPosition}); }
            void OnActionEnded(Actions::Action& action) override { ended.push_back({action.sequence, action.targetPosition}); }
            std::vector<std::pair<std::uint16_t, Utility::Point>> started, ended;
        };
        // Interferes from inside the announcements: it can start a second action when told of a
        // start, and drop the actions when told of an end.
        struct Meddler : Game::ActorListener
        {
            explicit Meddler(Actor& actor) : actor(actor) {}
            void OnActionStarted(Actions::Action&) override
            {
                if (startAnother)
                {
                    // Cleared before the nested UseSkill, because that call announces its own
                    // start to this same listener and would otherwise recurse without end.
                    startAnother = false;
                    std::uint16_t sequence = 0;
                    actor.UseSkill(kMeleeSkill, {70, 50}, 0, sequence);
                    second = sequence;
                }
            }
            void OnActionEnded(Actions::Action&) override
            {
                if (resetOnEnd)
                    actor.ResetActions();
            }
            Actor& actor;
            bool startAnother = false;
            bool resetOnEnd = false;
            std::uint16_t second = 0;
        };
        Meddler meddler(actor);
        Reader reader;
        // The order of registration matters: with the meddler ahead of the reader, the reader
        // hears of an action that has already been replaced or dropped.
        actor.RemoveListener(&listener);
        actor.AddListener(&meddler);
        actor.AddListener(&reader);

        meddler.startAnother = true;
        std::uint16_t first = 0;
        // The meddler hears of the first action and starts the second, which is announced to both
        // listeners before the first announcement goes on to the reader. The reader therefore logs
        // the second action, then the first.
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, first));
        ASSERT_NE(actor.GetCurrentAction(), nullptr);
        EXPECT_EQ(actor.GetCurrentAction()->sequence, meddler.second) << "the action started from the announcement goes on";
        ASSERT_EQ(reader.started.size(), 2u);
        EXPECT_EQ(reader.started[0].first, meddler.second) << "the nested start is told first";
        EXPECT_EQ(reader.started[1].first, first) << "the first is still alive when the later listener hears of it";
        EXPECT_EQ(reader.started[1].second, (Utility::Point{60, 50}));

        meddler.resetOnEnd = true;
        // The meddler resets the actions in the middle of this announcement; the reader must still
        // be told of the end exactly once, with the target (70, 50) still readable.
        actor.EndAction();
        EXPECT_EQ(actor.GetCurrentAction(), nullptr);
        ASSERT_EQ(reader.ended.size(), 1u);
        EXPECT_EQ(reader.ended[0].first, meddler.second);
        EXPECT_EQ(reader.ended[0].second, (Utility::Point{70, 50}));

        // A listener that takes another off the list during an announcement: the removed one is not told.
        struct Remover : Game::ActorListener
        {
            void OnActionStarted(Actions::Action&) override { actor->RemoveListener(other); }
            Actor* actor = nullptr;
            Game::ActorListener* other = nullptr;
        } remover;
        remover.actor = &actor;
        remover.other = &reader;
        actor.RemoveListener(&meddler);
        actor.RemoveListener(&reader);
        actor.AddListener(&remover);
        actor.AddListener(&reader);
        // Lets the start delay run out, so that the next use starts at once and is announced.
        actor.Update(1.0f);
        std::uint16_t third = 0;
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {62, 50}, 0, third));
        // Still the two entries from before: the reader was removed before its turn came.
        EXPECT_EQ(reader.started.size(), 2u);
        // The listener is a local variable, so it leaves the actor's list before it goes out of
        // scope.
        actor.RemoveListener(&remover);
    }

    TEST_F(ActorTestBase, WithoutAFreeUseTheSkillUseCheckSpendsAChargeOfTheBypassKindOnly)
    {
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        // Built from level row 10 and handed straight to the check; it is not added to the actor's
        // own skills.
        auto skill = std::make_shared<Game::Components::ActorSkill>(9, Data::GetRow(10, table), std::vector<Data::RowReference>{},
                                                                     std::make_unique<Stats::StatOverlay>(), 37, 38, 0, 0);
        Game::Components::Life& life = ActorTest::World::LifeOf(hero);
        life.AddBuff(1, std::make_unique<Game::Buff>(Actions::FindBuffDefinition(L"frenzy_counter"), std::vector<std::int32_t>{}));
        // AddBuff has just appended the buff, so the last entry is the one whose count becomes a
        // single charge.
        life.GetBuffs().back()->count = 1;
        life.AddBuff(2, std::make_unique<Game::Buff>(Actions::FindBuffDefinition(L"endurance_counter"), std::vector<std::int32_t>{}));
        life.GetBuffs().back()->count = 1;
        // Its one stored use is recharging: no free use is left.
        skill->alternativeKind = 4;
        EXPECT_FALSE(actor.CanUseSkill(skill.get())) << "kind 4: no bypass";
        skill->alternativeKind = 2;
        // A true answer is not a mere query: it has already spent the charge. That is why the same
        // call fails three lines further on, and why it must not be repeated just to look.
        EXPECT_TRUE(actor.CanUseSkill(skill.get())) << "a frenzy charge is spent";
        EXPECT_EQ(Actions::GetFrenzyCharges(&life), 0);
        EXPECT_EQ(Actions::GetEnduranceCharges(&life), 1);
        EXPECT_FALSE(actor.CanUseSkill(skill.get())) << "none left";
        // Kind 1 draws on the endurance charge, which the frenzy check above left untouched.
        skill->alternativeKind = 1;
        EXPECT_TRUE(actor.CanUseSkill(skill.get()));
        EXPECT_EQ(Actions::GetEnduranceCharges(&life), 0);
    }

    TEST_F(ActorTestBase, AnActionThatCannotBePerformedFallsBackToMeleeWithItsSequenceNumber)
    {
        // A spell that cannot be paid for: no mana.
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        actor.AddSkill(std::make_shared<Game::Components::ActorSkill>(7, Data::GetRow(8, table), std::vector<Data::RowReference>{},
                                                                       std::make_unique<Stats::StatOverlay>(), 37, 38, 0, 0));
        // With an empty pool the cost of the spell cannot be paid, although the skill itself is
        // known to the actor.
        ActorTest::World::LifeOf(hero).GetManaPool().SetCurrent(0);
        std::uint16_t sequence = 0;
        // The use still counts as successful, because Melee steps in. It takes over the sequence
        // number, the target position and the flags value 1 of the request.
        ASSERT_TRUE(actor.UseSkill(7, {60, 50}, 1, sequence));
        ASSERT_NE(actor.GetCurrentAction(), nullptr);
        EXPECT_EQ(actor.GetCurrentAction()->actionKey, Actions::HashName("Melee"));
        EXPECT_EQ(actor.GetCurrentAction()->sequence, sequence);
        EXPECT_EQ(actor.GetCurrentAction()->targetPosition, (Utility::Point{60, 50}));
        EXPECT_EQ(actor.GetCurrentAction()->flags, 1);
    }

    TEST_F(ActorTestBase, QueuedResultsAreReleasedInCounterOrderAndAnEndWaitsForTheRelease)
    {
        std::uint16_t sequence = 0;
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
        // Stored out of order with the keys 104, 102, 100, 103 and 101, to show that the release
        // sorts them.
        for (std::uint8_t counter : {4, 2, 0, 3, 1})
            actor.StoreActionEvent(Record(sequence, counter, 100 + counter, true));
        // A second result for counter 1; its key 50 sorts ahead of 101, so both run between
        // counters 0 and 2.
        actor.StoreActionEvent(Record(sequence, 1, 50, true));
        EXPECT_EQ(actor.GetStoredEventCount(), 6u);
        // The first argument is an inclusive upper bound: counters 0 to 3 run, and 4 stays behind.
        actor.ReleaseQueuedEvents(3, sequence, 0, nullptr);
        EXPECT_EQ(executed, (std::vector<std::uint8_t>{0, 1, 1, 2, 3})) << "counters 0 to 3, in key order";
        EXPECT_EQ(actor.GetStoredEventCount(), 1u) << "counter 4 waits";

        // An end asked for by a handler during a release comes after the release.
        actor.StoreActionEvent(Record(sequence, 0, 7, true));
        // From here on the fixture's handler asks for the end of the action during each result.
        endOnEvent = true;
        bool currentDuringEvent = false;
        // Looks at the current action while results run. The value is latched, because counter 4
        // is released as the action is cleared and may no longer find one.
        actor.actionEvent.SubscribeFunctor([this, &currentDuringEvent](const ActionEventRecord&, const Stats::StatLookup*) {
            currentDuringEvent = currentDuringEvent || actor.GetCurrentAction() != nullptr;
        });
        // Runs the result with key 7. The end that the handler asked for is held back until the
        // release is over; then the action goes, and the stored counter 4 runs with it.
        actor.ReleaseQueuedEvents(0, sequence, 0, nullptr);
        EXPECT_TRUE(currentDuringEvent);
        EXPECT_EQ(actor.GetCurrentAction(), nullptr);
        EXPECT_EQ(listener.ended, 1);
        EXPECT_EQ(executed.back(), 4) << "clearing the action released what was left of it";
        EXPECT_EQ(actor.GetStoredEventCount(), 0u);
    }

    TEST_F(ActorTestBase, APendingResultAppliesOnceAndUnknownExecutableResultsRunAtOnce)
    {
        std::uint16_t sequence = 0;
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
        Actions::Action& action = *actor.GetCurrentAction();
        // Not executable, so it waits until the action asks for its key. The key has its top bit
        // set and is passed as a negative signed number below, so the match must compare the same
        // 32 bits.
        actor.StoreActionEvent(Record(sequence, 0, 0x80000005u, false));
        EXPECT_FALSE(action.ApplyPendingResult(0x80000006, 0)) << "not sent";
        // The first call consumes the stored result, so the repeat finds nothing and the handler
        // has run once.
        EXPECT_TRUE(action.ApplyPendingResult(static_cast<std::int32_t>(0x80000005u), 0));
        EXPECT_FALSE(action.ApplyPendingResult(static_cast<std::int32_t>(0x80000005u), 0));
        EXPECT_EQ(executed.size(), 1u);
        // A result applied through an action carries that action's stats; one without an action,
        // as below, has a null source, so handlers must accept null.
        EXPECT_EQ(sources.back(), action.GetStatSource());

        actor.StoreActionEvent(Record(0x9000, 0, 1, true));
        EXPECT_EQ(executed.size(), 2u) << "no action has that sequence number: it runs at once";
        EXPECT_EQ(sources.back(), nullptr);
        actor.StoreActionEvent(Record(0x9000, 0, 2, false));
        EXPECT_EQ(actor.GetStoredEventCount(), 1u) << "a result that is not executable waits";
        // With true as the second argument the stored result is executed as it is erased: the
        // executed count rises to 3 while the store empties.
        actor.EraseActionEvent({0x9000, 0, 0, 2}, true);
        EXPECT_EQ(executed.size(), 3u);
        EXPECT_EQ(actor.GetStoredEventCount(), 0u);
    }

    TEST_F(ActorTestBase, TheFlagWordIsLittleEndianAndOwnActionsOnlyCorrectThePosition)
    {
        const Utility::FloatPoint at = hero.GetPositioned().GetWorldPoint();
        // The server sends whole units: the first whole x at least 91 (then 92) units away.
        const auto message = [&](std::int32_t x, std::uint16_t sequence) {
            // Bit 0 of the flag word announces an action: the world position, then skill id,
            // sequence number, target object id, target cell and a byte of flags.
            GameTest::Bytes b;
            b.le32(0x1).i32(x).i32(static_cast<std::int32_t>(at.y));
            b.u16(kMeleeSkill).u16(sequence).u32(0).i32(60).i32(50).u8(0);
            return b;
        };
        // Rounding up gives the first whole number at least 91 away. From 10.25 it is 102, which
        // is 91.75 away and still below 92; the assertion confirms this for the real start.
        const auto x91 = static_cast<std::int32_t>(std::ceil(at.x + 91.0f));
        ASSERT_LT(static_cast<float>(x91) - at.x, 92.0f);
        // Sequence number 3 has bit 15 clear, which marks the action as the actor's own: it may
        // correct the position but starts nothing.
        Read(message(x91, 3));
        EXPECT_EQ(hero.GetPositioned().GetWorldPoint().x, at.x) << "under 92 units: kept";
        EXPECT_EQ(actor.GetCurrentAction(), nullptr) << "the actor's own action is not started again";
        const auto x92 = static_cast<std::int32_t>(std::ceil(at.x + 92.0f));
        Read(message(x92, 3));
        EXPECT_EQ(hero.GetPositioned().GetWorldPoint().x, static_cast<float>(x92));
        // The action's fields were consumed although it was not started; leftovers would be taken
        // for the next message.
        EXPECT_EQ(pair.stream->Buffered(), 0u);

        // A foreign action (bit 15) moves the owner from 46 units and is queued.
        const Utility::FloatPoint now = hero.GetPositioned().GetWorldPoint();
        GameTest::Bytes foreign;
        // Half the distance that an own action needs is enough here, because bit 15 in 0x8001
        // marks the action as foreign.
        foreign.le32(0x1).i32(static_cast<std::int32_t>(now.x)).i32(static_cast<std::int32_t>(std::ceil(now.y + 46.0f)));
        foreign.u16(kMeleeSkill).u16(0x8001).u32(0).i32(60).i32(50).u8(0);
        Read(foreign);
        EXPECT_NE(hero.GetPositioned().GetWorldPoint().y, now.y);
        ASSERT_NE(actor.GetCurrentAction(), nullptr);
        EXPECT_EQ(actor.GetCurrentAction()->sequence, 0x8001);

        // 00 00 00 01 is bit 24, which carries no data.
        GameTest::Bytes high;
        // Read in the wrong byte order, these four bytes would be bit 0 and call for a whole
        // action block. Read correctly they ask for nothing, so the 0xEE stays in the stream.
        high.le32(0x01000000).u8(0xEE);
        Read(high);
        EXPECT_EQ(pair.stream->Buffered(), 1u);
    }

    TEST_F(ActorTestBase, AllActionFieldsAreReadAndShortListsDropEverythingCollected)
    {
        // An unknown skill still has its action fields read, so the pairs after them line up.
        std::vector<std::pair<std::uint32_t, std::uint16_t>> heard;
        actor.pairEvent.SubscribeFunctor([&heard](std::uint32_t key, std::uint16_t value) { heard.push_back({key, value}); });
        GameTest::Bytes unknown;
        // Bit 0 brings the action of the unknown skill 999 and bit 9 a list of pairs. Were the
        // action's fields skipped, the pair count would be read from the wrong bytes.
        unknown.le32(0x1 | 0x200).i32(0).i32(0).u16(999).u16(5).u32(0).i32(1).i32(2).u8(0);
        unknown.u16(2).u32(7).u16(3).u32(8).u16(0);
        Read(unknown);
        // Both pairs are announced, but the one with value 0 is not kept: a zero means that the
        // key has no entry.
        EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{7, 3}, {8, 0}}));
        EXPECT_EQ(actor.GetPairs(), (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{7, 3}}));
        EXPECT_EQ(pair.stream->Buffered(), 0u);

        // Each change carries its own lists: one without them repeats nothing of the last.
        GameTest::Bytes result;
        // Bit 2 brings a result list: one entry for sequence 0x9000 with counter 6, its last byte
        // making it executable.
        result.le32(0x4).u16(1).u16(0x9000).u8(6).u8(0).u32(1).u16(0).u32(0).u8(1);
        Read(result);
        ASSERT_EQ(executed, (std::vector<std::uint8_t>{6})) << "no action has that sequence number: it runs at once";
        GameTest::Bytes bare;
        // An empty flag word must neither run the last result again nor announce the last pairs,
        // while the pairs kept from before remain.
        bare.le32(0);
        Read(bare);
        EXPECT_EQ(executed.size(), 1u);
        EXPECT_EQ(heard.size(), 2u);
        EXPECT_EQ(actor.GetPairs(), (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{7, 3}}));

        // A foreign action followed by a result list cut short: nothing is kept.
        GameTest::Bytes cut;
        // The action block is complete, but the result list promises two entries and holds one.
        // Since neither the action nor the first result takes effect, the blocks must be collected
        // first and applied only once the whole message has been read.
        cut.le32(0x1 | 0x4).i32(0).i32(0).u16(kMeleeSkill).u16(0x8002).u32(0).i32(60).i32(50).u8(0);
        cut.u16(2).u16(0x8002).u8(0).u8(0).u32(1).u16(0).u32(0).u8(0);
        pair.Feed(cut.data);
        actor.ReadChanges(*pair.stream);
        EXPECT_TRUE(pair.stream->IsUnderflow());
        EXPECT_EQ(actor.GetCurrentAction(), nullptr);
        EXPECT_EQ(actor.GetStoredEventCount(), 0u);
    }

    TEST_F(ActorTestBase, BitsFourAndFiveTogetherReadOnlyTheFullListAndBitEightDrivesTheLock)
    {
        GameTest::Bytes full;
        // Bits 4 and 5: a list of one skill (id 7, level row 8, own, no supports, stat 5 = 9).
        full.le32(0x30).u8(1).u16(7).u16(8).u32(0).u16(0).u8(0).u16(1).u16(5).u32(9);
        Read(full);
        EXPECT_EQ(pair.stream->Buffered(), 0u) << "no change block was read after the list";
        auto it = actor.FindSkillById(7);
        ASSERT_NE(it, actor.GetSkills().end());
        EXPECT_EQ((*it)->GetStats().GetStatValue(5), 9);
        // The message names level row 8, and the action key follows from that row, not from the
        // skill id 7.
        EXPECT_EQ((*it)->GetActionKey(), Actions::HashName("Fireball"));
        // The list stays sorted by id.
        for (std::size_t i = 1; i < actor.GetSkills().size(); ++i)
            EXPECT_LT(actor.GetSkills()[i - 1]->GetSkillId(), actor.GetSkills()[i]->GetSkillId());

        GameTest::Bytes lock;
        lock.le32(0x100);
        // Read twice to show that a repeated lock is not announced again.
        Read(lock);
        Read(lock);
        GameTest::Bytes unlock;
        unlock.le32(0);
        Read(unlock);
        // The lock follows bit 8 of each message, so a message without the bit takes it off.
        EXPECT_EQ(listener.locks, (std::vector<bool>{true, false}));
    }

    // The one-number shortcut must agree with a freshly seeded std::mt19937, which serves as the
    // reference. The seeds include both sides of bit 15, the largest 32-bit value and 5489, the
    // default seed of that engine.
    TEST(ActorVariants, TheSeededDrawIsTheTwistersFirstOutput)
    {
        for (std::uint32_t seed : {1u, 2u, 5489u, 0x7FFFu, 0x8000u, 0xFFFFFFFFu, 123456789u})
            EXPECT_EQ(Utility::FirstMersenneTwisterOutput(seed), std::mt19937(seed)()) << seed;
    }

    TEST(ActorStances, NamesComposeFromTheHeldWeapons)
    {
        const struct
        {
            std::int32_t main;
            std::int32_t off;
            bool town;
            const wchar_t* name;
        } cases[] = {
            {12, 27, false, L"OneHandSwordShield"}, {12, 27, true, L"OneHandSwordShieldTown"}, {14, 21, false, L"BowQuiver"},
            {0, 21, false, L"Quiver"},              {0, 0, true, L"Town"},                     {0, 0, false, L"default"},
            {11, 0, false, L"OneHandSwordThrusting"}, {17, 0, false, L"TwoHandMace"},          {5, 0, false, L""},
        };
        // The name is put together from the main hand, the off hand and a "Town" ending: 12 and 27
        // in town give OneHandSwordShieldTown. Class 0 adds nothing, so two empty hands give
        // "default" or "Town"; class 5 yields an empty name.
        for (const auto& c : cases)
            EXPECT_EQ(Actor::StanceNameFor(c.main, c.off, c.town), c.name) << c.main << " " << c.off;
    }

    TEST_F(ActorTestBase, EquipmentChoosesTheStanceAndKeepsTheTypesValuesWhenTakenOff)
    {
        // The arguments are the slot, the item class and the impact or surface value. Slot 0 is
        // the main hand, slot 1 the off hand and slot 2 the body armour.
        actor.OnInventoryAdded(0, 12, 3);
        actor.OnInventoryAdded(1, 27, 0);
        EXPECT_TRUE(actor.IsInStance(L"OneHandSwordShield"));
        EXPECT_EQ(actor.GetMainHandImpact(), 3);
        actor.SetStance(actor.GetStance());
        // The sword alone brought no notification; the stance changed once the shield was there
        // too.
        EXPECT_EQ(listener.stances, (std::vector<std::uint16_t>{1})) << "one notification, none for the same stance";
        EXPECT_EQ(actor.GetWeaponItemClasses(), (std::pair<std::int32_t, std::int32_t>{12, 27}));

        actor.OnInventoryAdded(2, 25, 5);
        EXPECT_EQ(actor.GetArmourSurface(), 5);
        actor.OnInventoryRemoved(2);
        EXPECT_EQ(actor.GetArmourSurface(), 1) << "the type's surface, none turned to Flesh";
        EXPECT_EQ(listener.armourChanges, 2);

        // While the flag is set, taking off the sword still updates the impact value but leaves
        // the stance as it was.
        actor.SetFlag(Actor::Restricted, true);
        actor.OnInventoryRemoved(0);
        EXPECT_EQ(actor.GetMainHandImpact(), 6) << "the type's impact value, 7 turned to 6";
        EXPECT_TRUE(actor.IsInStance(L"OneHandSwordShield")) << "no stance change while restricted";
        actor.SetFlag(Actor::Restricted, false);
        // The stance is worked out from both hands again. The sword went while the actor was
        // restricted, so with the shield gone both are empty and "default" follows.
        actor.OnInventoryRemoved(1);
        EXPECT_TRUE(actor.IsInStance(L"default"));
    }

    // The owner's real "Pathfinding" walks the actor into range; the action performs on arrival.
    TEST_F(ActorTestBase, AnActionWalksAroundAWallThroughThePathfindingAndPerformsOnArrival)
    {
        // A wall across the straight line, short enough to go round inside the search's reach.
        for (std::int32_t y = 45; y <= 55; ++y)
            w.world.map.SetPathingValue({56, y}, 0, 0);
        auto* pathfinding = hero.GetComponent<Game::Components::Pathfinding>("Pathfinding");
        ASSERT_NE(pathfinding, nullptr);
        // The hero stands at (50, 50), and the wall at x = 56 covers y from 45 to 55, so the way
        // to this goal has to leave the line y = 50.
        const Utility::Point goal{62, 50};
        w.world.registry.TryWake(hero.GetId());
        std::uint16_t sequence = 0;
        // The skill is accepted before any walking; the path starts in the next update and the
        // action performs later.
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, goal, 0, sequence));
        w.world.registry.Update(0.05f);
        ASSERT_TRUE((actor.GetFlags() & Actor::Moving) != 0) << "the path started";
        EXPECT_EQ(listener.performed, 0) << "nothing performs before arrival";

        bool leftTheLine = false;
        // At 0.05 s a frame this allows 30 seconds, so a walk that never arrives fails the check
        // below and does not hang.
        for (int frame = 0; frame < 600 && listener.performed == 0; ++frame)
        {
            w.world.registry.Update(0.05f);
            const Utility::Point cell = hero.GetPositioned().GetCell();
            // A pathing value of 0 marks a blocked cell; checking in every frame catches a short
            // cut through the wall that the final position would not reveal.
            ASSERT_NE(w.world.map.GetPathingValue(cell, 0), 0) << "stood on the wall at " << cell.x << "," << cell.y;
            leftTheLine = leftTheLine || cell.y != 50;

        }
        EXPECT_EQ(listener.performed, 1);
        EXPECT_TRUE(leftTheLine) << "the straight line crosses the wall";
        EXPECT_FALSE((actor.GetFlags() & Actor::Moving) != 0);
        // The action needs to be in range, not on the goal, so the check asks for a cell beyond
        // the wall and not for (62, 50).
        EXPECT_GT(hero.GetPositioned().GetCell().x, 56) << "arrived past the wall";
        EXPECT_TRUE(listener.pathFailures.empty()) << listener.pathFailures.size();
    }

    TEST_F(ActorTestBase, AGoalThatCannotBeReachedReportsThePathFailureWithTheActionId)
    {
        // A closed ring of wall around the goal.
        for (std::int32_t i = 60; i <= 80; ++i)
            for (Utility::Point cell : {Utility::Point{i, 60}, Utility::Point{i, 80}, Utility::Point{60, i}, Utility::Point{80, i}})
                w.world.map.SetPathingValue(cell, 0, 0);
        std::uint16_t sequence = 0;
        // The goal lies inside the ring and the hero outside. The use is still accepted, because
        // the failure shows only once a path has been searched for.
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {70, 70}, 0, sequence));
        for (int frame = 0; frame < 200 && listener.pathFailures.empty(); ++frame)
            w.world.registry.Update(0.05f);
        // The failure names the action by its whole hash, not by the 14-bit skill id that was
        // passed to UseSkill.
        EXPECT_EQ(listener.pathFailures, std::vector<std::uint16_t>{Actions::HashName("Melee")});
        EXPECT_EQ(listener.performed, 0);
    }

    // Equipment reaches the actor through the owner's real "Inventories" records.
    TEST_F(ActorTestBase, InventoryRecordsChooseTheStanceAndTheImpactValue)
    {
        auto* inventories = hero.GetComponent<Game::Components::Inventories>("Inventories");
        ASSERT_NE(inventories, nullptr);
        // slot, item class, three row keys, then the impact value or armour surface.
        const auto record = [](GameTest::Bytes& b, std::uint8_t slot, std::uint8_t itemClass, std::uint8_t value) {
            // Class 0 empties the slot, and such a record ends after these two bytes; writing the
            // other fields for it would shift the records that follow.
            b.u8(slot).u8(itemClass);
            if (itemClass != 0)
                b.u16(0).u16(0).u16(0).u8(value);
        };
        const auto read = [&](const GameTest::Bytes& b) {
            // Each message gets a stream of its own, so bytes left over from one cannot leak into
            // the next.
            GameTest::StreamPair streams;
            streams.Feed(b.data);
            inventories->ReadChanges(*streams.stream);
        };
        GameTest::Bytes equip;
        // The message opens with the number of records, which must match the calls below.
        equip.u8(3);
        record(equip, 0, 10, 3);
        record(equip, 1, 27, 0);
        record(equip, 2, 25, 5);
        read(equip);
        // Class 10 leads to the same one-handed sword stance that class 12 gives in the test
        // without records.
        EXPECT_TRUE(actor.IsInStance(L"OneHandSwordShield"));
        EXPECT_EQ(actor.GetWeaponItemClasses(), (std::pair<std::int32_t, std::int32_t>{10, 27}));
        EXPECT_EQ(actor.GetMainHandImpact(), 3);
        EXPECT_EQ(actor.GetArmourSurface(), 5);
        EXPECT_EQ(listener.armourChanges, 1);

        // A bow replaces the sword (removal, then addition); the off hand and the armour are taken off.
        GameTest::Bytes change;
        // Slot 0 goes from class 10 to 14 in one record, and the actor must end up with the values
        // of the bow, not with the type's defaults that a removal brings back.
        change.u8(3);
        record(change, 0, 14, 2);
        record(change, 1, 0, 0);
        record(change, 2, 0, 0);
        read(change);
        EXPECT_TRUE(actor.IsInStance(L"Bow"));
        EXPECT_EQ(actor.GetWeaponItemClasses().first, 14);
        EXPECT_EQ(actor.GetMainHandImpact(), 2);
        EXPECT_EQ(actor.GetArmourSurface(), 1) << "the type's surface";
        EXPECT_EQ(listener.armourChanges, 2);
    }

    // The actions hear the Inventories records through the Actor, by each record's kind value.
    TEST_F(ActorTestBase, InventoryRecordsReachTheActionsThatListen)
    {
        auto* inventories = hero.GetComponent<Game::Components::Inventories>("Inventories");
        ASSERT_NE(inventories, nullptr);
        // Logs the kind values in the order in which the actor passes them on.
        struct Heard final : Actions::InventoryRecordListener
        {
            void OnInventoryRecordAdded(std::int32_t kind) override { added.push_back(kind); }
            void OnInventoryRecordRemoved(std::int32_t kind) override { removed.push_back(kind); }
            std::vector<std::int32_t> added, removed;
        } heard;
        actor.AddInventoryRecordListener(&heard);
        const auto read = [&](std::vector<std::pair<std::uint8_t, std::uint8_t>> records) {
            GameTest::Bytes b;
            b.u8(static_cast<std::uint8_t>(records.size()));
            for (const auto& [slot, itemClass] : records)
            {
                b.u8(slot).u8(itemClass);
                // The same rule as in the message format above: an emptied slot has no further
                // fields.
                if (itemClass != 0)
                    b.u16(0).u16(0).u16(0).u8(0);
            }
            GameTest::StreamPair streams;
            streams.Feed(b.data);
            inventories->ReadChanges(*streams.stream);
        };
        read({{0, 10}, {1, 1}});
        // The record itself says only that slot 1 is empty; the removal is reported with kind 1,
        // the class that the slot held before.
        read({{1, 0}});
        EXPECT_EQ(heard.added, (std::vector<std::int32_t>{10, 1}));
        EXPECT_EQ(heard.removed, (std::vector<std::int32_t>{1}));
        // Unregistered before the last message, which empties slot 0: the log must stay as it is.
        actor.RemoveInventoryRecordListener(&heard);
        read({{0, 0}});
        EXPECT_EQ(heard.removed, (std::vector<std::int32_t>{1})) << "no longer told";
    }

    // The Actor listens to the controller of its object's Animated component: an animation a script
    // plays there reaches it, it takes each new animated object and lets go of the old one.
    TEST_F(ActorTestBase, AScriptsAnimationReachesTheActorThroughTheAnimatedComponent)
    {
        auto& animated = *hero.GetComponent<Game::Components::Animated>("Animated");
        // The actor and the Animated component must share one controller, or the actor would not
        // hear the end of animations that others play.
        ASSERT_EQ(actor.GetAnimationController(), animated.GetController());
        Game::GameObjectTypeHandle type = w.env.Load(hero.GetTypePath());
        Game::ZUROScript calls;
        // The script text is first parsed into calls against the hero's type and then run on the
        // hero, as an event in a type file would be.
        Game::ParseEventScript(L"PlayAnimation(block);", type->GetType(), calls);
        Game::RunEventScript(calls, hero);
        EXPECT_EQ(CurrentAnimation(), 7);
        // At the end of "block" the Actor, told as a listener, goes back to an Idle variant.
        animated.Update(0.6f);
        // Idle has two variants here, numbers 0 and 1, and either may be drawn.
        EXPECT_TRUE(CurrentAnimation() == 0 || CurrentAnimation() == 1) << CurrentAnimation();
        // A new animated object brings a controller that the actor must take up; playing type 33
        // on it below shows that the new one is really in use.
        animated.SetAnimatedObject(w.heroObject, false);
        EXPECT_EQ(actor.GetAnimationController(), animated.GetController());
        actor.PlayAnimation(33, 1.0f, 0);
        EXPECT_EQ(CurrentAnimation(), 7);
    }

    // The shared script commands reach the real actor: DoAction starts the named action on the
    // object itself under the actor's next sequence number; a name the actor lacks uses id 0.
    TEST_F(ActorTestBase, DoActionStartsTheNamedActionOnTheRealActor)
    {
        Game::GameObjectTypeHandle type = w.env.Load(hero.GetTypePath());
        Game::ZUROScript calls;
        Game::ParseEventScript(L"DoAction(Emerge);", type->GetType(), calls);
        // Read before the script runs, since starting the action uses up this number.
        const std::uint16_t counter = actor.GetSequenceCounter();
        Game::RunEventScript(calls, hero);
        ASSERT_EQ(listener.started, 1);
        const Actions::Action* action = actor.GetCurrentAction();
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->actionKey, Actions::HashName("Emerge"));
        // Outside a client the numbers carry bit 15; the counter itself stays within the lower 15
        // bits, so it simply rises by one.
        const std::uint16_t bit15 = hero.GetWorld().IsClient() ? 0 : 0x8000;
        EXPECT_EQ(action->sequence, counter | bit15);
        EXPECT_EQ(actor.GetSequenceCounter(), (counter + 1) & 0x7FFF);
        // A DoAction without a target acts on the object that runs the script.
        EXPECT_EQ(action->GetTarget(), &hero);
        EXPECT_EQ(actor.FindActionId(Actions::HashName("Wave")), 0) << "no such action";
    }

    TEST_F(ActorTestBase, WashedUpRefusesActionsUntilItEnds)
    {
        actor.OnInventoryAdded(0, 14, 0);
        ASSERT_TRUE(actor.IsInStance(L"Bow"));
        Game::ActorServices& services = actor;
        services.SetWashedUp(true);
        EXPECT_NE(actor.GetFlags() & Actor::Restricted, 0u);
        EXPECT_TRUE(actor.IsInStance(L"Bow")) << "the action set has no WashedUp stance: nothing changes";
        std::uint16_t sequence = 0;
        // The call still returns true although nothing starts; the return value alone does not
        // tell whether an action is running.
        EXPECT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
        EXPECT_EQ(actor.GetCurrentAction(), nullptr) << "refused while washed up";
        services.SetWashedUp(false);
        EXPECT_EQ(actor.GetFlags() & Actor::Restricted, 0u);
        EXPECT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
        EXPECT_NE(actor.GetCurrentAction(), nullptr);
    }

    TEST_F(ActorTestBase, StunsRollOnTheSequenceNumberAndDeathAndReviveShareAVariant)
    {
        // The roll of a sequence number n is 16807 n mod (2^31 - 1) mod 100: 7 for 1, 14 for 2.
        ActorTest::World::SetStat(hero, 444, 10);
        const struct
        {
            std::uint16_t sequence;
            bool interrupted;
        } cases[] = {{1, false}, {2, true}};
        // Stat 444 is the chance in percent to resist the interruption: with 10, the roll 7 for
        // number 1 is below it and the action goes on, while 14 for number 2 is not and the action
        // is stopped.
        for (const auto& c : cases)
        {
            std::uint16_t sequence = 0;
            actor.SetFlag(Actor::Stunned, false);
            ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
            actor.Update(1.0f);
            ASSERT_NE(actor.GetCurrentAction(), nullptr);
            // Overwritten because the roll depends on this number alone; the one drawn from the
            // hero's id would give another outcome.
            actor.GetCurrentAction()->sequence = c.sequence;
            actor.Stun(0.5f, 4);
            EXPECT_EQ(actor.GetCurrentAction() == nullptr, c.interrupted) << c.sequence;
            EXPECT_EQ((actor.GetFlags() & Actor::Stunned) != 0, c.interrupted);
            actor.ResetActions();
            // Passes the start delay, so that the next round's use starts at once.
            actor.Update(1.0f);
        }
        ActorTest::World::SetStat(hero, 444, 100);
        actor.SetFlag(Actor::Stunned, false);
        std::uint16_t sequence = 0;
        ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
        // The same number that was interrupted before; rolls lie between 0 and 99, so 100 exceeds
        // each of them.
        actor.GetCurrentAction()->sequence = 2;
        actor.Stun(0.5f, 4);
        EXPECT_NE(actor.GetCurrentAction(), nullptr) << "stat 444 at 100 always resists";

        Game::Components::Life& life = ActorTest::World::LifeOf(hero);
        // The damage goes to the life pool, and the actor must learn of the death through it: the
        // flag is set and the running action is gone.
        life.GetLifePool().Adjust(-1000, 0);
        EXPECT_NE(actor.GetFlags() & Actor::Dead, 0u);
        EXPECT_EQ(actor.GetCurrentAction(), nullptr);
        // The variant is not fixed by the test, so both are allowed for: variant 0 has animation 3
        // for death and 8 for revival, the other 4 and 1.
        const int variant = actor.GetDeathVariant();
        EXPECT_EQ(CurrentAnimation(), variant == 0 ? 3 : 4);
        actor.PlayAnimationOfType(51, 1.0f, 0);
        EXPECT_EQ(CurrentAnimation(), variant == 0 ? 8 : 1) << "Revive plays the Death variant";
    }

    // A stun ends when its one-shot animation finishes. One that no such animation plays (the stance
    // has none of its type, or a looping one plays it) ends after its duration, counted in time even
    // while the controller plays nothing, and the skill asked for meanwhile starts then.
    TEST_F(ActorTestBase, AStunNoOneShotAnimationPlaysEndsAfterItsDuration)
    {
        const struct
        {
            int type;
            const char* what;
        } cases[] = {{4, "the stance has no TakeHit animation"}, {0, "the looping Idle plays it"}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            actor.Stun(0.5f, c.type);
            ASSERT_NE(actor.GetFlags() & Actor::Stunned, 0u);
            std::uint16_t sequence = 0;
            // Accepted during the stun but kept waiting; it must start by itself when the stun
            // ends, without a second request.
            ASSERT_TRUE(actor.UseSkill(kMeleeSkill, {60, 50}, 0, sequence));
            actor.Update(0.3f);
            EXPECT_NE(actor.GetFlags() & Actor::Stunned, 0u) << "not before its duration";
            EXPECT_EQ(actor.GetCurrentAction(), nullptr);
            // The two updates add up to 0.6 s, past the duration of 0.5 s; after the first, 0.2 s
            // were still to go.
            actor.Update(0.3f);
            EXPECT_EQ(actor.GetFlags() & Actor::Stunned, 0u);
            EXPECT_NE(actor.GetCurrentAction(), nullptr) << "the skill starts";
            actor.ResetActions();
            actor.Update(1.0f);
        }

        // Block's one-shot animation (0.5 s, here slowed to a second) ends its stun: the clock does not.
        actor.Stun(1.0f, 33);
        ASSERT_EQ(CurrentAnimation(), 7);
        // Longer than the stun's one second, yet only the actor's own clock moves here, so the
        // flag must stay.
        actor.Update(1.2f);
        EXPECT_NE(actor.GetFlags() & Actor::Stunned, 0u);
        // At half speed the 0.5 s animation needs one second of the controller's time; 1.1 s
        // finish it, and its end lifts the stun.
        actor.GetAnimationController()->Update(1.1f);
        EXPECT_EQ(actor.GetFlags() & Actor::Stunned, 0u);
    }

    TEST_F(ActorTestBase, SlowAnimationsHoldIdleWhenTheTypeAsksForIt)
    {
        Game::GameObject& slow = w.MakeHero({80, 80}, L"slow_animations_go_to_idle = true");
        Actor& slowActor = ActorTest::World::ActorOf(slow);
        // Asks for three seconds from an animation that lasts one. This type of object does not
        // stretch it but plays it at full speed and holds the remainder in Idle.
        slowActor.PlayAnimationOfType(1, 3.0f, 0);
        Animation::Components::AnimationController& controller = *slowActor.GetAnimationController();
        EXPECT_EQ(controller.GetCurrentAnimation(), 5);
        EXPECT_FLOAT_EQ(controller.GetSpeed(), 1.0f);
        EXPECT_FLOAT_EQ(slowActor.GetHoldTime(), 3.0f);
        controller.Update(1.1f);
        EXPECT_EQ(controller.GetCurrentAnimation(), 0) << "Idle variant 0 until the hold runs out";

        // Without the flag the animation is slowed to fit.
        actor.PlayAnimationOfType(1, 4.0f, 0);
        // One second of animation spread over four gives a speed of 0.25, and nothing is left to
        // hold.
        EXPECT_FLOAT_EQ(actor.GetAnimationController()->GetSpeed(), 0.25f);
        EXPECT_FLOAT_EQ(actor.GetHoldTime(), 0.0f);
        // Idle while an Idle variant plays changes nothing.
        actor.GetAnimationController()->PlayAnimation(1, 1.0f, true);
        actor.GetAnimationController()->SetCurrentTime(0.5f);
        // Type 0 asks for Idle, and variant 1 is already an Idle; a restart would show as variant
        // 0 or as a time of 0.
        actor.PlayAnimation(0, 1.0f, 0);
        EXPECT_EQ(actor.GetAnimationController()->GetCurrentAnimation(), 1);
        EXPECT_FLOAT_EQ(actor.GetAnimationController()->GetCurrentTime(), 0.5f);
    }
}

namespace
{
    TEST_F(ActorTestBase, KnockBackSlidesStraightAwayAndKeepsTheFacing)
    {
        Game::Components::Positioned& positioned = hero.GetPositioned();
        struct Case
        {
            Utility::Point from;
            float distance;
            float facing;
            Utility::Point lands;
        };
        // The landing cell lies on the line from the source through the hero. From (47, 46) the
        // offset is (3, 4), of length 5, so a push of 5 cells adds just that and ends at (53, 54).
        // A facing of 7.0 comes back as about 0.717.
        const Case cases[] = {
            {{40, 50}, 5.0f, 1.0f, {55, 50}},
            // From the actor's own cell the push goes along x; a facing of 2 pi or more comes back reduced.
            {{50, 50}, 4.0f, 7.0f, {54, 50}},
            {{47, 46}, 5.0f, 2.0f, {53, 54}},
            {{50, 60}, 3.0f, 0.5f, {50, 47}},
            // Nothing moves for a distance that is no number.
            {{40, 50}, std::nanf(""), 1.0f, {50, 50}},
        };
        for (const Case& c : cases)
        {
            // Each case starts from the same cell, since the one before it has moved the hero.
            ASSERT_TRUE(positioned.PlaceAtCell(1, {50, 50}));
            positioned.SetRotation(c.facing);
            actor.KnockBack(c.from, c.distance);
            EXPECT_FLOAT_EQ(positioned.GetRotation(), Game::ReduceRotation(c.facing)) << c.lands.x << "," << c.lands.y;
            // Twenty frames make one second, far more than a slide of 5 cells needs; the facing is
            // compared before and after, so a turn during the slide would show too.
            for (int frame = 0; frame < 20; ++frame)
                positioned.Update(0.05f);
            EXPECT_EQ(positioned.GetCell(), c.lands);
            EXPECT_FLOAT_EQ(positioned.GetRotation(), Game::ReduceRotation(c.facing));
        }
        // The slide takes 37.5 cells a second: 5 cells in 2/15 of a second.
        ASSERT_TRUE(positioned.PlaceAtCell(1, {50, 50}));
        actor.KnockBack({40, 50}, 5.0f);
        EXPECT_NEAR(positioned.GetWalk().totalTime, 5.0 / 37.5, 1e-6);
        // An object in the way stops the slide in front of it.
        ASSERT_TRUE(positioned.PlaceAtCell(1, {50, 50}));
        w.MakeTarget({53, 50}, 10, 2, 0);
        // Without the object, 8 cells would end at (58, 50); with it in the way the hero stops at
        // 52, the cell before the object's own.
        actor.KnockBack({40, 50}, 8.0f);
        for (int frame = 0; frame < 20; ++frame)
            positioned.Update(0.05f);
        EXPECT_EQ(positioned.GetCell(), (Utility::Point{52, 50}));
    }
}

namespace
{
    // Makes a skill under id 9 whose action key comes from the given name and whose stat 216 feeds
    // the trap's duration.
    std::shared_ptr<Game::Components::ActorSkill> TrapSkill(const char* name, int stat216)
    {
        auto stats = std::make_unique<Stats::StatOverlay>();
        stats->SetStatValue(216, stat216);
        return std::make_shared<Game::Components::ActorSkill>(9, Actions::HashName(name), std::move(stats), 0);
    }

    TEST_F(ActorTestBase, TrapHooksApplyAndReleaseResultsOrMakeTheirTargetFlinch)
    {
        // A recording actor takes the place of the real one, so applied and released results can
        // be read back without running their effects.
        ActorTest::FakeActor fake;
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        // The bear trap holds for (stat 216 x 8 + 800) / 100 seconds, in whole seconds.
        for (const auto& [stat, seconds] : {std::pair{0, 8.0f}, {10, 8.0f}, {25, 10.0f}, {-100, 0.0f}, {INT32_MAX, 171798699.0f}})
        {
            // Worked out by the formula above, 10 gives 880 / 100 and drops to 8, while 25 gives
            // exactly 10. For the largest int the product passes 17 billion, so it needs more than
            // 32 bits.
            Actions::TrapBeartrapAction trap(&context, TrapSkill("TrapBeartrap", stat), Actions::HashName("TrapBeartrap"));
            EXPECT_EQ(trap.GetTrapDuration(), seconds) << stat;
        }
        // A catch applies the result for that target at the current counter, then releases the
        // counter's queued results and moves on.
        Game::GameObject& caught = w.MakeTarget({60, 50}, 10);
        Actions::TrapBeartrapAction trap(&context, TrapSkill("TrapBeartrap", 0), Actions::HashName("TrapBeartrap"));
        // Distinct values for the two numbers let a swapped field in the keys below stand out.
        trap.sequence = 40;
        trap.subId = 2;
        trap.OnTrapHit(caught);
        trap.OnTrapHit(caught);
        ASSERT_EQ(fake.applied.size(), 2u);
        // The key is made of sequence, sub-id, counter and the caught object's id. The counter
        // moves from 0 to 1 between the catches, so the same target gives two different keys.
        EXPECT_EQ(fake.applied[0], (Actions::ResultKey{40, 2, 0, caught.GetId()}));
        EXPECT_EQ(fake.applied[1], (Actions::ResultKey{40, 2, 1, caught.GetId()}));
        EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0, 1}));
        EXPECT_EQ(trap.eventCounter, 2);

        // The convert trap answers the target's stat 1223 when it has one, else the target flinches.
        Actions::TrapConvertAction convert(&context, TrapSkill("TrapConvert", 0), Actions::HashName("TrapConvert"));
        Actor& target = ActorTest::World::ActorOf(caught);
        ActorTest::World::SetStat(caught, 1223, 3);
        // The hook returns the stat's value, and a nonzero one spares the target the flinch; with
        // 0 the target ends up with the Stunned flag.
        EXPECT_EQ(convert.OnTrapHit(caught), 3);
        EXPECT_EQ(target.GetFlags() & Actor::Stunned, 0u);
        ActorTest::World::SetStat(caught, 1223, 0);
        EXPECT_EQ(convert.OnTrapHit(caught), 0);
        EXPECT_NE(target.GetFlags() & Actor::Stunned, 0u);
        // An object without an Actor or Stats is no trouble.
        Game::GameObject& rock = w.Make(L"Metadata/TrapRock", L"Positioned { }");
        EXPECT_EQ(convert.OnTrapHit(rock), 0);
    }
}

namespace
{
    // The Run animation plays at the pathing speed over the stance's movement speed, the owner's
    // scale and the controller's speed factor, and follows changes of speed while running.
    TEST(ActorRunSpeed, TheRunMatchesTheMovementSpeed)
    {
        ActorTest::World w;
        // The base stance runs at 20 cells a second and "Fast" at 40 with another animation, so a
        // change of stance alters both the run animation and the divisor.
        w.env.AddFile(L"Metadata/Runner.act", L"{\n  Idle = \"idle\" ;\n  Run = \"run\" ;\n  movement_speed 20\n"
                                              L"  stance Fast { Run = \"swing\" ; movement_speed 40 }\n}\n"
                                              L"action_set character\nanimated_object \"Metadata/Hero.ao\"\n");
        Game::GameObject& runner = w.Make(L"Metadata/Runner", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\n"
                                                              L"Pathfinding { base_speed = 30 }\nActor { actor = \"Metadata/Runner.act\" }");
        // Stat 248 is the maximum of the life pool, so it has to be set before the life itself.
        ActorTest::World::SetStat(runner, 248, 100);
        ActorTest::World::SetLife(runner, 100);
        ActorTest::World::Revive(runner);
        Actor& actor = ActorTest::World::ActorOf(runner);
        Animation::Components::AnimationController& controller = *actor.GetAnimationController();

        // Called directly in place of a real walk: for the actor this is the start of running, and
        // the checks need no map.
        actor.OnPathStarted();
        EXPECT_FLOAT_EQ(controller.GetSpeed(), 1.5f) << "30 cells a second over 20";
        // 50 % faster movement: the legs follow while running.
        ActorTest::World::SetStat(runner, 246, 50);
        // 30 cells with 50 % more are 45, and 45 / 20 = 2.25.
        EXPECT_FLOAT_EQ(controller.GetSpeed(), 2.25f);
        // A 20 % slow lowers both the movement and the controller's factor, which the run undoes.
        ActorTest::World::SetStat(runner, 355, 20);
        EXPECT_FLOAT_EQ(controller.GetRate(), 0.8f);
        // The slow takes 45 down to 36, which gives 1.8 over 20; dividing by the factor 0.8 brings
        // it back to 2.25. Without that step the slow would count twice, once in the speed and
        // once in the controller.
        EXPECT_FLOAT_EQ(controller.GetSpeed(), 30.0f * 1.5f * 0.8f / 20.0f / 0.8f);
        // A new stance with its own run animation replays the run at that stance's speed; at twice
        // the size the legs take longer strides.
        runner.GetPositioned().scale = 2.0f;
        // The scale is set first, so that the replayed run already uses it: 36 / (40 x 2) / 0.8 =
        // 0.5625.
        actor.SetStanceByName(L"Fast");
        EXPECT_FLOAT_EQ(controller.GetSpeed(), 30.0f * 1.5f * 0.8f / (40.0f * 2.0f) / 0.8f);
        // A complete slow stops the legs instead of giving no number.
        ActorTest::World::SetStat(runner, 355, 100);
        // Movement speed and controller factor are both 0 now, and 0 / 0 would be no number; the
        // case has to be caught before the division.
        EXPECT_EQ(controller.GetSpeed(), 0.0f);
        // Standing still, speed changes leave the animation alone.
        ActorTest::World::SetStat(runner, 355, 0);
        // After the arrival the speed belongs to whatever plays while standing, so a new value of
        // stat 246 must not touch it.
        actor.OnPathArrived();
        const float idle = controller.GetSpeed();
        ActorTest::World::SetStat(runner, 246, 10);
        EXPECT_EQ(controller.GetSpeed(), idle);
    }
}

namespace
{
    // The zombie boss draws its sword into the "WithSword" stance; an actor whose set has no such
    // stance keeps the one it has, and the extraction still ends.
    TEST_F(ActorTestBase, AnExtractionEndsInTheStanceItHasWhenTheSetLacksTheSwordStance)
    {
        actor.OnInventoryAdded(0, 14, 0);
        ASSERT_TRUE(actor.IsInStance(L"Bow"));
        // Forgets the notification for the bow, so an empty list later means that the extraction
        // itself announced no stance.
        listener.stances.clear();
        Actions::ActorContext context = ActorTest::ContextFor(hero, actor);
        auto made = std::make_unique<Actions::ZombieBossExtractAction>(&context, TrapSkill("ZombieBossExtract", 0), Actions::HashName("ZombieBossExtract"));
        // Kept because ownership moves to the actor in the next step; the pointer is valid only
        // while the action lives.
        Actions::ZombieBossExtractAction* extract = made.get();
        ASSERT_TRUE(actor.StartOrQueueAction(std::move(made)));
        // Makes sure that the action is running and not merely queued before its end is simulated.
        ASSERT_EQ(actor.GetCurrentAction(), extract);
        const int endedBefore = listener.ended;
        // The action ends itself in here and is taken off the actor, so the pointer must not be
        // followed afterwards.
        extract->OnAnimationComplete();
        EXPECT_TRUE(actor.IsInStance(L"Bow"));
        EXPECT_TRUE(listener.stances.empty());
        EXPECT_EQ(listener.ended, endedBefore + 1);
        EXPECT_EQ(actor.GetCurrentAction(), nullptr);
    }
}

namespace
{
    // A monster leaving through its portal goes from the world at the end of its animation while
    // its own Actor is still reporting that end: it is flagged for the registry, never deleted
    // under the Actor's feet (the sanitized run stops at any use of the freed Actor).
    TEST_F(ActorTestBase, APortalEscapeEndingItsAnimationLeavesTheWorldAfterItsActorIsDone)
    {
        ASSERT_TRUE(actor.StartOrQueueAction(std::make_unique<Actions::PortalEscapeAction>(&actor.GetContext(), nullptr, Actions::HashName("PortalEscape"))));
        ASSERT_NE(actor.GetCurrentAction(), nullptr);
        // Copied beforehand, so that the object can be looked up without touching a hero that
        // might already be gone.
        const std::uint32_t id = hero.GetId();
        // Reports the end of the animation to the actor by hand; the action's request to leave the
        // world arises inside this call.
        actor.OnAnimationFinished(*actor.GetAnimationController(), 0);
        Game::GameObject* left = w.world.registry.FindEntity(id);
        ASSERT_NE(left, nullptr) << "a server object waits for the server's removal";
        // Found but flagged: the object stays in the registry until it is deleted, so code that
        // looks it up has to check the flag.
        EXPECT_TRUE(left->IsBeingDestroyed());
        // The next update does not reach it, and the server's removal takes it.
        w.world.registry.Update(0.05f);
        // Plays the part of the server's removal message; only after it does the lookup by id find
        // nothing.
        w.world.registry.Delete(*left);
        EXPECT_EQ(w.world.registry.FindEntity(id), nullptr);
    }
}

namespace
{
    // An actor that arrives alive plays an Idle of the stance its record names from the start, not
    // only after the server's next stance change: the record is read before the Actor knows its
    // animation controller.
    TEST(ArrivingActorTest, AnArrivingActorIdlesInTheStanceOfItsRecordAtOnce)
    {
        ActorTest::World w;
        const std::wstring path = L"Metadata/Arriving";
        // The path is registered before the type is added, since the object is created from a
        // stream and not through the world's helpers.
        Game::GetGameObjectRegister()->Insert(path, L"");
        w.env.AddType(path, L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\n"
                            L"Pathfinding { }\nInventories { }\nActor { actor = \"Metadata/Hero.act\" team = 2 }");
        // Id, no links; Positioned at (50, 50); stat 248 = 100; life 100 of it; Animated and
        // Inventories empty; the Actor's team 2 and stance 1 ("OneHandSwordShield", Idle "idle2").
        GameTest::Bytes b;
        // The records follow the order of the components in the type text. There are no
        // separators, so a field too many or too few would shift everything after it.
        b.u32(77).u8(0);
        b.i32(50).i32(50).f32(0.0f).le32(0).f32(1.0f);
        b.u16(1).u16(248).i32(100);
        b.u32(0).u32(100).u32(0).u8(0).u32(0).u32(0).u8(0).u32(0).u32(0).u8(0).f32(0.0f).u8(1);
        b.u8(0).u8(0);
        // The first four bytes, read as a little-endian word, have bits 6 and 7 set; the team 2
        // and the stance 1 follow them.
        b.u8(0xC0).u8(0).u8(0).u8(0).u8(2).u16(1);
        GameTest::StreamPair pair;
        pair.Feed(b.data);
        Game::GameObject* arrived = w.world.CreateGameObjectFromStream(w.env.Load(path), *pair.stream);
        ASSERT_NE(arrived, nullptr);
        Actor& actor = ActorTest::World::ActorOf(*arrived);
        // Checked first, so that a record read wrongly fails here and is not mistaken for a wrong
        // animation.
        ASSERT_EQ(actor.GetStance(), 1);
        Animation::Components::AnimationController* controller = actor.GetAnimationController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetCurrentAnimation(), controller->FindAnimation("idle2"));
        // Guards the comparison above: were "idle2" unknown and nothing playing, both sides could
        // be -1 and agree for the wrong reason.
        EXPECT_NE(controller->GetCurrentAnimation(), -1);
    }
}

/*
 * Exercises the action layer without a real client: name hashing, the factory registry, mana costs
 * and ranges, and then the behaviour of single actions. Most tests build a small object world,
 * wrap a hero in an ActorContext backed by a FakeActor, drive an action by hand through calls such
 * as Start, OnContact, Update and ConsumeUse, and read the outcome from the action, the world's
 * objects or the fake's records. The factory registry is shared by the whole process, unlike the
 * world and the fake, which are new for each test. Positions and numbers are mostly picked to sit
 * on either side of a limit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

#include "actions/action_registry.h"
#include "actions/area_actions.h"
#include "actions/behaviours.h"
#include "actions/ground_slam_action.h"
#include "utility/hash_name.h"
#include "actions/register_actions.h"
#include "actions/spell_defaults_action.h"
#include "actions/weapon_projectiles.h"
#include "action_test_support.h"
#include "data/granted_effect_tables.h"
#include "game/components/chest.h"
#include "game/components/npc.h"
#include "game/components/positioned.h"
#include "network/shared_records.h"
#include "stats/stat_overlay.h"

using Actions::SkillPtr;

namespace
{
    // Shared fixture. Tests take a hero from the world, build a context around it and the fake,
    // and pass that context's address to the actions, so the context has to outlive them.
    class ActionTest : public ::testing::Test
    {
    protected:
        ActionTest()
        {
            // Owners with a component named "Player" are players to the range rule.
            w.env.factories.push_back(std::make_unique<GameTest::TestFactory>(w.env.objectKind->GetRegistry(), "Player"));
        }

        // A skill of level row `row` whose own stats are the pairs given.
        static SkillPtr MakeSkill(std::uint32_t row, std::vector<std::pair<int, int>> stats = {})
        {
            // The overlay holds just the pairs given; with no pairs it stays empty, and the skill
            // then shows how an action behaves without these stats. It is moved into the skill, so
            // it cannot be changed through this pointer afterwards.
            auto overlay = std::make_unique<Stats::StatOverlay>();
            for (auto [stat, value] : stats)
                overlay->SetStatValue(stat, value);
            const auto table = Data::GetGrantedEffectsPerLevelTable();
            // The first argument is the row number plus one, so row 0 still gets a nonzero number.
            // It is narrowed to 16 bits, which is ample for the small rows used here.
            return std::make_shared<Game::Components::ActorSkill>(static_cast<std::uint16_t>(row + 1), Data::GetRow(row, table),
                                                                   std::vector<Data::RowReference>{}, std::move(overlay), 37, 38, 0, 0);
        }

        Game::GameObject& Hero(Utility::Point cell = {50, 50}) { return w.MakeHero(cell); }

        ActorTest::ActionWorld w;
        // Stands in for the actor and keeps records that tests compare: animations played, uses
        // released, targets applied, actions registered and the number of ends. These add up over
        // a test, so a test with several phases either clears them or counts onward.
        ActorTest::FakeActor fake;
    };

    // Level rows of the test tables (see action_test_support.h).
    constexpr std::uint32_t kPercentRow = 0, kSpellRow = 8, kReserveRow = 9;

    TEST(ActionNames, HashIsFoldedFnvFromZeroAndSomeIdsKeepFourteenBits)
    {
        // An empty name hashes to 0 because the hash starts from zero rather than from the usual
        // FNV offset basis.
        static_assert(Actions::HashName("") == 0);
        static_assert(Actions::HashName("A") == 0x41);
        // Bytes must enter the hash unsigned. Where char is signed, 0xFF would widen to
        // 0xFFFFFFFF, and folding the high half onto the low half would then give 0 instead of
        // 0xFF.
        static_assert(Actions::HashName("\xFF") == 0xFF);
        // h = (0 x p) ^ 'A' = 0x41, then (0x41 x 16777619) ^ 'B', folded: worked by hand.
        static_assert(Actions::HashName("AB") == static_cast<std::uint16_t>(((0x41u * 16777619u) ^ 0x42u) ^ (((0x41u * 16777619u) ^ 0x42u) >> 16)));
        EXPECT_EQ(Actions::HashName("Melee"), 0xB188);
        EXPECT_EQ(Actions::HashName14("WashedUp"), 0x37D9);
        EXPECT_EQ(Network::InteractionActionId, Actions::HashName("Interaction") & 0x3FFF);
        // 0xB188 has bits above the fourteenth, so masking would change it to 0x3188; that makes
        // this name a real test of which ids are masked.
        EXPECT_EQ(Network::DefaultSkillId, Actions::HashName("Melee")) << "the default skill id keeps all 16 bits";
        // Animation events use the same hash with the top bit forced on, so an event id is at
        // least 0x8000.
        EXPECT_EQ(Animation::HashEventName("contact"), Actions::HashName("contact") | 0x8000);
    }

    // The two factories build the same class and differ in the key they pass, 1 or 2. The
    // actionKey of a created action therefore tells which factory ran.
    Actions::Action* FactoryA(Actions::ActorContext* owner, const SkillPtr& skill) { return new Actions::FleeAction(owner, skill, 1); }
    Actions::Action* FactoryB(Actions::ActorContext* owner, const SkillPtr& skill) { return new Actions::FleeAction(owner, skill, 2); }

    TEST_F(ActionTest, RegistrationKindsFillTheirVariantsAndTheWeaponPicksOne)
    {
        // The registry outlives a single test, so it is emptied first; entries left from elsewhere
        // would spoil the exact count checked below.
        Actions::Testing::ClearActionRegistry();
        const std::uint16_t key = Actions::HashName("Test");
        // Kind 0 puts the factory into both variants, 0 and 1, which is also what makes
        // HasSingleFactory true.
        Actions::RegisterActionFactory("Test", &FactoryA, 0);
        EXPECT_EQ(Actions::FindActionFactory(key, 0), &FactoryA);
        EXPECT_EQ(Actions::FindActionFactory(key, 1), &FactoryA);
        EXPECT_TRUE(Actions::HasSingleFactory(key));
        // Kind 2 writes variant 1 alone: variant 0 keeps FactoryA, and the name no longer has a
        // single factory.
        Actions::RegisterActionFactory("Test", &FactoryB, 2);
        EXPECT_EQ(Actions::FindActionFactory(key, 0), &FactoryA);
        EXPECT_EQ(Actions::FindActionFactory(key, 1), &FactoryB) << "a later registration replaces";
        EXPECT_FALSE(Actions::HasSingleFactory(key));
        // Kind 1 writes variant 0 alone and leaves variant 1 empty, which the last check of this
        // test relies on.
        Actions::RegisterActionFactory("Other", &FactoryB, 1);
        EXPECT_EQ(Actions::FindActionFactory(Actions::HashName("Other"), 0), &FactoryB);
        EXPECT_EQ(Actions::FindActionFactory(Actions::HashName("Other"), 1), nullptr);
        Actions::RegisterActionFactory("Nothing", &FactoryB, 3);
        // The count is of filled variants, not names: two for "Test" and one for "Other" make 3.
        EXPECT_EQ(Actions::RegisteredFactoryCount(), 3u) << "kind 3 registers nothing";

        Game::GameObject& hero = Hero();
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        const struct
        {
            std::int32_t mainHand;
            // The key of the factory that should run: 2 means variant 1 was picked, 1 means
            // variant 0. Main-hand values 9 and 14 pick variant 1, while 10, 37 and 38 pick
            // variant 0.
            std::uint16_t expected;
        } cases[] = {{9, 2}, {14, 2}, {10, 1}, {37, 1}, {38, 1}};
        for (const auto& c : cases)
        {
            fake.weapons = {c.mainHand, 38};
            auto action = Actions::CreateActionForSkill(key, &context, nullptr);
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->actionKey, c.expected) << c.mainHand;
        }
        fake.weapons = {14, 38};
        // Main hand 14 asks for variant 1, which "Other" does not have. The result is null
        // although variant 0 is filled, so callers must be ready for a null action even when the
        // name is known.
        EXPECT_EQ(Actions::CreateActionForSkill(Actions::HashName("Other"), &context, nullptr), nullptr) << "the other variant is not tried";
    }

    TEST_F(ActionTest, RegisterActionsMakesEveryRegistrationOnceWithDistinctKeys)
    {
        const auto registrations = Actions::GetActionRegistrations();
        // 132 registrations over 128 names means that four entries repeat a name already seen.
        EXPECT_EQ(registrations.size(), 132u);
        std::set<std::string_view> names;
        std::set<std::uint16_t> keys;
        // A hash is added only for a name not seen before, so repeated names cannot hide a
        // collision. Two different names with the same 16-bit hash would leave fewer than 128
        // keys.
        for (const auto& registration : registrations)
            if (names.insert(registration.name).second)
                keys.insert(Actions::HashName(registration.name));
        EXPECT_EQ(names.size(), 128u);
        EXPECT_EQ(keys.size(), 128u) << "no name replaces another's factory";
        EXPECT_EQ(Actions::RegisteredFactoryCount(), 256u) << "every name has both variants";

        // A second call registers nothing: a factory put in between stays.
        Actions::RegisterActionFactory("Move", &FactoryA, 0);
        Actions::RegisterActions();
        EXPECT_EQ(Actions::FindActionFactory(Actions::HashName("Move"), 0), &FactoryA);

        Game::GameObject& hero = Hero();
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        // The key used for the lookup and the key the action carries can differ: the factory found
        // under "Emerge2" builds an EmergeAction keyed "Emerge", and animation type 36 is passed
        // in by that factory.
        auto emerge2 = Actions::CreateActionForSkill(Actions::HashName("Emerge2"), &context, nullptr);
        ASSERT_NE(dynamic_cast<Actions::EmergeAction*>(emerge2.get()), nullptr);
        EXPECT_EQ(emerge2->actionKey, Actions::HashName("Emerge"));
        EXPECT_EQ(static_cast<Actions::EmergeAction&>(*emerge2).animationType, 36);
        auto backstab = Actions::CreateActionForSkill(Actions::HashName("Backstab"), &context, nullptr);
        ASSERT_NE(dynamic_cast<Actions::MeleeAction*>(backstab.get()), nullptr);
        EXPECT_EQ(backstab->actionKey, Actions::HashName("Backstab"));
        // Main hand 14 selects variant 1, as in the registry test, and for this name that is the
        // projectile form.
        fake.weapons = {14, 38};
        auto puncture = Actions::CreateActionForSkill(Actions::HashName("Puncture"), &context, nullptr);
        ASSERT_NE(dynamic_cast<Actions::ProjectileAction*>(puncture.get()), nullptr);
        EXPECT_EQ(puncture->actionKey, Actions::HashName("Melee")) << "Puncture uses Melee's factories";
        EXPECT_EQ(Actions::FindActionFactory(Actions::HashName("Puncture"), 1), Actions::FindActionFactory(Actions::HashName("Melee"), 1));
        EXPECT_NE(dynamic_cast<Actions::GroundSlamAction*>(Actions::CreateActionForSkill(Actions::HashName("GroundSlam"), &context, nullptr).get()), nullptr);
        EXPECT_NE(dynamic_cast<Actions::CurseAction*>(Actions::CreateActionForSkill(Actions::HashName("Vulnerability"), &context, MakeSkill(kSpellRow)).get()), nullptr);
    }

    // Counts its starts.
    class Counted : public Actions::CountedAction
    {
    public:
        using CountedAction::CountedAction;
        // Plays nothing and never finishes by itself, so the test decides when a use is consumed.
        void Start() override { ++starts; }
        int starts = 0;
    };

    TEST_F(ActionTest, ACountedActionWithUseCountNRunsNPlusOneTimes)
    {
        Game::GameObject& hero = Hero();
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        for (int uses : {0, 1, 3})
        {
            fake.ends = 0;
            fake.released.clear();
            Counted action(&context, nullptr, 1, uses);
            action.PayCostAndStart();
            // With 3 uses, the first three calls release a result and start again, and the fourth
            // ends the action: 4 starts, 3 releases, and remainingUses goes 3, 2, 1, 0, -1. The
            // loop stops on the recorded end, so ends must be reset to 0 for each round.
            while (fake.ends == 0)
                action.ConsumeUse();
            EXPECT_EQ(action.starts, uses + 1);
            EXPECT_EQ(fake.released.size(), static_cast<std::size_t>(uses)) << "each restart releases its use's results";
            EXPECT_EQ(action.remainingUses, -1);
        }
    }

    TEST_F(ActionTest, ManaCostRules)
    {
        Game::GameObject& hero = Hero();
        // 95 is chosen so that ten percent is not a whole number; a round figure such as 100 would
        // not show which way the cost is rounded.
        ActorTest::ActionWorld::SetStat(hero, 249, 95);
        ActorTest::ActionWorld::LifeOf(hero).GetManaPool().SetCurrent(95);
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake, true);
        struct Case
        {
            std::uint32_t row;
            // Both reduction fields are signed percentages added to 100, whatever their name
            // suggests: on a flat cost of 10, -30 gives 7 and 20 gives 12.
            int reduction796;
            int reduction871;
            std::int32_t cost;
        };
        const Case cases[] = {
            {kPercentRow, 0, 0, 10},     // 10 % of 95 = 9.5, rounded up
            {kSpellRow, 0, 0, 10},       // flat
            {kSpellRow, -30, 0, 7},      // 30 % off
            {kSpellRow, 20, 0, 12},      // 20 % more
            {kSpellRow, -100, 0, 0},     // all of it
            {kSpellRow, -150, 0, 0},     // never negative
            {kReserveRow, -50, 0, 20},   // a reservation reads 871, not 796
            {kReserveRow, 0, -50, 10},
        };
        for (const Case& c : cases)
        {
            // Both stats are set for every case, so reading the wrong one shows up. The
            // reservation with 796 at -50 must stay at 20; if it read that stat it would cost 10.
            Counted action(&context, MakeSkill(c.row, {{796, c.reduction796}, {871, c.reduction871}}), 1, 0);
            EXPECT_EQ(action.GetManaCost(), c.cost) << c.row << " " << c.reduction796 << " " << c.reduction871;
        }
        // An owner that places objects pays nothing.
        ActorTest::ActionWorld::SetStat(hero, 339, 1);
        EXPECT_EQ(Counted(&context, MakeSkill(kSpellRow), 1, 0).GetManaCost(), 0);
        // Has to be cleared again, since a nonzero value would make the payments below cost
        // nothing.
        ActorTest::ActionWorld::SetStat(hero, 339, 0);

        // Paying takes the cost from mana, or from life with stat 869.
        Counted paid(&context, MakeSkill(kSpellRow), 1, 0);
        // Paying comes before starting in one call: 95 - 10 leaves 85 mana, and Start has run
        // once.
        paid.PayCostAndStart();
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetManaPool().GetCurrent(), 85);
        EXPECT_EQ(paid.starts, 1);
        Counted fromLife(&context, MakeSkill(kSpellRow, {{869, 1}}), 1, 0);
        fromLife.PayCostAndStart();
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetLifePool().GetCurrent(), 90);
        ActorTest::ActionWorld::LifeOf(hero).GetManaPool().SetCurrent(5);
        EXPECT_FALSE(paid.CanPerform()) << "5 mana cannot pay 10";
        // Actions keep a pointer to the context, so the change reaches the action that already
        // exists, and the same 5 mana no longer stands in its way.
        context.costsApply = 0;
        EXPECT_TRUE(paid.CanPerform()) << "costs do not apply";
    }

    TEST_F(ActionTest, APlayerMayActUpTo119GridUnitsBeyondTheFootprints)
    {
        // The Player entry in this definition is what puts the object under the range rule; the
        // component becomes known through the factory that the fixture adds.
        Game::GameObject& player = w.Make(L"Metadata/Player",
                                          L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nPlayer { }\nActor { actor = \"Metadata/Hero.act\" }");
        player.GetPositioned().PlaceAtCell(0, {10, 10});
        Actions::ActorContext context = ActorTest::ContextFor(player, fake);
        Counted action(&context, nullptr, 1, 0);
        action.targetPosition = {10 + 119, 10};
        EXPECT_TRUE(action.CanPerform());
        action.targetPosition = {10 + 120, 10};
        EXPECT_FALSE(action.CanPerform());
        // Each gap alone would be allowed, but together they make 238, well past 119. The limit is
        // therefore on the sum of the two gaps, not on the larger one or on the straight line.
        action.targetPosition = {10 + 119, 10 + 119};
        EXPECT_FALSE(action.CanPerform()) << "gaps in both directions add up";

        Game::GameObject& monster = Hero({10, 10});
        Actions::ActorContext monsterContext = ActorTest::ContextFor(monster, fake);
        Counted far(&monsterContext, nullptr, 1, 0);
        // The gap of 150 would be refused for a player standing on the same cell.
        far.targetPosition = {10 + 150, 10};
        EXPECT_TRUE(far.CanPerform()) << "monsters have no such limit";
    }

    TEST_F(ActionTest, PlacementModesAnswerForTheSkillAndPullAFarTargetOntoTheLine)
    {
        Game::GameObject& hero = Hero({50, 50});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        struct Case
        {
            std::vector<std::pair<int, int>> stats;
            // The range, pathing mode, animation type and duration expected once the stats above
            // have chosen the placement mode: 903 for laid, 339 for thrown, 884 for cast.
            std::int32_t range;
            std::int32_t pathing;
            int animation;
            float duration;
        };
        // 0.5 / (stat 320 x 0.01 + 1) for laid and thrown, 1 / (stat 299 x 0.01 + 1) for cast.
        const Case cases[] = {
            {{{903, 1}, {320, 100}}, 255, 1, 29, 0.25f},
            {{{339, 1}}, 70, 2, 27, 0.5f},
            {{{884, 1}, {299, 100}}, 70, 1, 16, 0.5f},
            {{{903, 1}, {339, 1}}, 255, 1, 29, 0.5f}, // laid wins
        };
        for (const Case& c : cases)
        {
            fake.played.clear();
            Actions::DefaultSpellAction action(&context, MakeSkill(kSpellRow, c.stats), 1);
            EXPECT_EQ(action.GetRange(), c.range);
            EXPECT_EQ(action.GetPathingMode(-1), c.pathing);
            EXPECT_EQ(action.GetMinimumRange(), 0);
            action.sequence = 5;
            // Ten units from the hero, inside each of the ranges, so Start has no reason to move
            // the target here.
            action.targetPosition = {60, 50};
            action.Start();
            ASSERT_EQ(fake.played.size(), 1u);
            EXPECT_EQ(fake.played[0].type, c.animation);
            EXPECT_FLOAT_EQ(fake.played[0].value, c.duration);
            // remainingUses is 0 here, so the seed equals the sequence number, 5.
            EXPECT_EQ(fake.played[0].seedOrVariant, 5u) << "seeded by sequence number plus remaining uses";
        }

        // A thrown target at exactly the range stays; one beyond is pulled in to the range.
        Actions::DefaultSpellAction thrown(&context, MakeSkill(kSpellRow, {{339, 1}}), 1);
        thrown.targetPosition = {50 + 70, 50};
        thrown.Start();
        EXPECT_EQ(thrown.targetPosition, (Utility::Point{120, 50}));
        // The offset (100, 100) is about 141.4 long, twice the range. Scaled by f each axis is
        // 49.49, which is cut to 49, so the pulled target never lies beyond the range.
        thrown.targetPosition = {50 + 100, 50 + 100};
        thrown.Start();
        // f = 70 / sqrt(2 x 100^2) = 0.4949..., so 49 along each axis.
        EXPECT_EQ(thrown.targetPosition, (Utility::Point{99, 99}));
        // This point is 60 from the hero and so within the throw range of 70, which leaves its
        // negative coordinate as the reason for the refusal.
        thrown.targetPosition = {-10, 50};
        EXPECT_FALSE(thrown.CanPerform()) << "a thrown target outside the map";
    }

    // Records what the curse reaches.
    class RecordingCurse : public Actions::CurseAction
    {
    public:
        using CurseAction::CurseAction;
        // Replaces the effect but leaves the choice of targets to the base class, so the list
        // shows whom OnContact picked and in what order, repeats included.
        void ApplyToObject(Game::GameObject& object) override { reached.push_back(object.GetId()); }
        std::vector<std::uint32_t> reached;
    };

    TEST_F(ActionTest, CursesReachTheirRadiusAndReflectOnce)
    {
        // About 113 units from the centre, far outside both radii, so the hero's id can enter the
        // list only through a reflection.
        Game::GameObject& hero = Hero({20, 20});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        const Utility::Point centre{100, 100};
        // The four enemies stand straight along an axis at distances 16, 17, 24 and 25. Each
        // radius tried, 16 and 24, thus has one enemy exactly on it, which counts, and one a
        // single unit beyond, which does not.
        Game::GameObject& at16 = w.MakeTarget({116, 100}, 10, 2, 0);
        Game::GameObject& at17 = w.MakeTarget({100, 117}, 10, 2, 0);
        Game::GameObject& at24 = w.MakeTarget({76, 100}, 10, 2, 0);
        Game::GameObject& at25 = w.MakeTarget({100, 75}, 10, 2, 0);
        Game::GameObject& friendly = w.MakeTarget({100, 101}, 10, 1, 0);
        Game::GameObject& edge = w.MakeTarget({115, 115}, 10, 2, 4); // squared 450: beyond 20^2, within 28^2

        for (int stat216 : {0, 50})
        {
            RecordingCurse curse(&context, MakeSkill(kSpellRow, {{216, stat216}}), 1);
            curse.targetPosition = centre;
            // Stat 216 is a percentage on top of a base of 16: (100 + 50) x 16 / 100 = 24.
            EXPECT_EQ(curse.GetAreaRadius(), stat216 == 0 ? 16 : 24);
            curse.OnContact({});
            std::set<std::uint32_t> reached(curse.reached.begin(), curse.reached.end());
            EXPECT_TRUE(reached.contains(at16.GetId()));
            EXPECT_EQ(reached.contains(at17.GetId()), stat216 == 50);
            EXPECT_EQ(reached.contains(at24.GetId()), stat216 == 50);
            EXPECT_FALSE(reached.contains(at25.GetId()));
            EXPECT_FALSE(reached.contains(friendly.GetId())) << "the owner's team is not cursed";
            EXPECT_EQ(reached.contains(edge.GetId()), stat216 == 50) << "a footprint that reaches the circle counts";
        }
        // Stat 1175 marks a target that reflects. Two of them lie within radius 24, so reflecting
        // once per target rather than once per cast would list the hero twice.
        ActorTest::ActionWorld::SetStat(at16, 1175, 1);
        ActorTest::ActionWorld::SetStat(at24, 1175, 1);
        RecordingCurse curse(&context, MakeSkill(kSpellRow, {{216, 50}}), 1);
        curse.targetPosition = centre;
        curse.OnContact({});
        EXPECT_EQ(std::count(curse.reached.begin(), curse.reached.end(), hero.GetId()), 1) << "one reflection per cast";
        EXPECT_EQ(curse.reached.back(), hero.GetId());
        // Stat 763 keeps a target from being cursed at all, although it stands within the radius
        // and was reached a moment ago.
        ActorTest::ActionWorld::SetStat(at16, 763, 1);
        RecordingCurse immune(&context, MakeSkill(kSpellRow), 1);
        immune.targetPosition = centre;
        immune.OnContact({});
        EXPECT_TRUE(std::find(immune.reached.begin(), immune.reached.end(), at16.GetId()) == immune.reached.end());
    }

    // A curse whose effect destroys what it reaches, as a killing client effect may.
    class DestroyingCurse : public Actions::CurseAction
    {
    public:
        using CurseAction::CurseAction;
        void ApplyToObject(Game::GameObject& object) override
        {
            // The id is noted before the destruction, because the object must not be read after
            // it.
            reached.push_back(object.GetId());
            // The owner is spared: the reflection calls this with the hero, whose context is still
            // in use by the curse and the test.
            if (&object != &GetOwnerObject())
                object.Destroy();
        }
        std::vector<std::uint32_t> reached;
    };

    // Nothing of a destroyed object is read afterwards (the sanitized run stops at such a read), the
    // others in the circle are still cursed, and a reflecting object that went still reflects.
    TEST_F(ActionTest, ACurseThatDestroysWhatItReachesStillCursesTheRestAndReflects)
    {
        Game::GameObject& hero = Hero({20, 20});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        Game::GameObject& reflecting = w.MakeTarget({116, 100}, 10, 2, 0);
        ActorTest::ActionWorld::SetStat(reflecting, 1175, 1);
        // Ids are kept instead of references, since the objects are gone by the time the results
        // are compared.
        const std::set<std::uint32_t> targets{reflecting.GetId(), w.MakeTarget({100, 110}, 10, 2, 0).GetId(), w.MakeTarget({90, 100}, 10, 2, 0).GetId()};
        DestroyingCurse curse(&context, MakeSkill(kSpellRow), 1);
        curse.targetPosition = {100, 100};
        curse.OnContact({});
        // Three targets and one reflection.
        ASSERT_EQ(curse.reached.size(), 4u);
        // The last entry is the reflection and is left out. The rest is compared as a set, because
        // the order in which targets are found is not part of the rule.
        EXPECT_EQ(std::set<std::uint32_t>(curse.reached.begin(), curse.reached.end() - 1), targets);
        EXPECT_EQ(curse.reached.back(), hero.GetId()) << "reflected once, last";
        for (std::uint32_t id : targets)
            EXPECT_EQ(w.world.registry.FindEntity(id), nullptr);
    }

    // Stats and positions come from the server and may lie anywhere in 32 bits: each formula gives
    // its Part's result (unsigned ones wrap as unsigned numbers) without signed overflow, which the
    // sanitized run would stop at.
    TEST_F(ActionTest, ServerValuesAtTheEdgesOfThirtyTwoBitsAreComputedWithoutOverflow)
    {
        constexpr std::int32_t kMax = INT32_MAX, kMin = INT32_MIN;
        Game::GameObject& hero = Hero({50, 50});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        w.MakeTarget({60, 50}, 10, 2, 3);

        // Adding 100 to the first two passes INT32_MAX, the second landing exactly on 2^31; -100
        // gives zero, and INT32_MIN stays negative as a signed number but is large as an unsigned
        // one.
        for (const std::int32_t stat : {kMax, kMax - 99, -100, kMin})
        {
            RecordingCurse curse(&context, MakeSkill(kSpellRow, {{216, stat}, {677, stat}, {864, stat}, {299, kMax}}), 1);
            // Worked for INT32_MAX: the sum is 2^31 + 99, times 16 wraps to 1584, and divided by
            // 100 gives a radius of 15. For INT32_MAX - 99 the product wraps to 0. Multiplying
            // before dividing matters, since the other order gives different numbers.
            const std::uint32_t wrapped = static_cast<std::uint32_t>(stat) + 100u;
            EXPECT_EQ(curse.GetAreaRadius(), static_cast<std::int32_t>(wrapped * 16u / 100u)) << stat;
            EXPECT_GT(curse.GetCastDuration(), -1.0f) << stat;
            Actions::DefaultSpellAction spell(&context, MakeSkill(kSpellRow, {{677, stat}, {903, 1}, {216, stat}, {319, stat}}), 1);
            const std::uint32_t range = wrapped * static_cast<std::uint32_t>(spell.GetBaseRange()) / 100u;
            EXPECT_EQ(spell.SkillGetRange(), static_cast<std::int32_t>(range)) << stat;
            // The hero stands at y = 50, so the difference INT32_MIN - 50 does not fit in 32
            // signed bits.
            spell.targetPosition = {kMax, kMin};
            EXPECT_NO_THROW(spell.OnContact({}));
            EXPECT_NO_THROW(spell.GetLaidOrThrownValue());
        }

        int visited = 0;
        const auto count = [&visited](Game::GameObject&) { ++visited; };
        // The corner centres push the offsets and bounds past 32 bits, while {60, 50} is the cell
        // of the target made above and gives the search something to visit.
        for (const Utility::Point centre : {Utility::Point{kMax, kMax}, Utility::Point{kMin, kMin}, Utility::Point{60, 50}})
            for (const std::int32_t radius : {kMax, kMin, 0})
                Actions::ForEachObjectInRadius(hero.GetWorld().GetTileMap(), centre, radius, count);
        EXPECT_GT(visited, 0);

        Actions::MoveAction move(&context, nullptr, 1);
        // For the first target both gaps are 2^31 + 50, so the exact sum of their squares exceeds
        // 2^63 and does not fit even a signed 64-bit number. A wrapped result could look like a
        // target too near to move to, and CanPerform would then be false.
        for (const Utility::Point target : {Utility::Point{kMin, kMin}, Utility::Point{kMax, kMin}})
        {
            move.targetPosition = target;
            EXPECT_TRUE(move.CanPerform());
        }

        Actions::TotemConsumeCorpseAction totem(&context, MakeSkill(kSpellRow), 1);
        // No target is set, so OnContact searches for a corpse around these far corners and has to
        // cope with finding none.
        for (const Utility::Point target : {Utility::Point{kMax, kMax}, Utility::Point{kMin, kMin}})
        {
            totem.targetPosition = target;
            EXPECT_NO_THROW(totem.OnContact({}));
        }
    }

    TEST_F(ActionTest, GroundSlamTakesA90DegreeConeOfTwentyAndAppliesThemAsTheWaveArrives)
    {
        Game::GameObject& hero = Hero({40, 40});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        // R = (100 + 100) x 35 / 100 = 70; the direction is +x.
        Actions::GroundSlamAction slam(&context, MakeSkill(kSpellRow, {{216, 100}}), Actions::HashName("GroundSlam"));
        EXPECT_EQ(slam.GetSlamRadius(), 70);
        EXPECT_EQ(slam.GetRange(), 70 - 0 - 2);
        // Gives the direction of the cone and does not limit its reach: the target below is
        // accepted although it stands farther away than this point.
        slam.targetPosition = {60, 40};
        // Both objects have a squared distance of 2521, well inside 70^2 = 4900, so the half angle
        // of 45 degrees is what separates them.
        Game::GameObject& in44 = w.MakeTarget({40 + 36, 40 + 35}, 10, 2, 0);  // 44.2 degrees
        w.MakeTarget({40 + 35, 40 + 36}, 10, 2, 0);                            // 45.8 degrees
        slam.OnContact({});
        ASSERT_EQ(slam.targetCount, 1);
        EXPECT_EQ(slam.targets[0].objectId, in44.GetId());
        // OnContact only collects the targets; completing the use applies those that the wave has
        // not reached yet.
        slam.ConsumeUse();
        EXPECT_EQ(fake.applied.size(), 1u);
        fake.applied.clear();

        EXPECT_EQ(fake.ends, 1) << "a slam of use count 0 ends at its completion";

        // 25 in a row: the first 20 found are kept, nearest first.
        slam.remainingUses = 0;
        // These stand 5 to 29 units out, so one is exactly 14 away, with a squared distance of
        // 196. Together with the earlier target 26 objects lie in the cone, more than the list can
        // hold.
        for (int i = 0; i < 25; ++i)
            w.MakeTarget({40 + 5 + i, 40}, 10, 2, 0);
        slam.OnContact({});
        ASSERT_EQ(slam.targetCount, 20);
        for (int i = 1; i < slam.targetCount; ++i)
            EXPECT_LE(slam.targets[static_cast<std::size_t>(i - 1)].squaredDistance, slam.targets[static_cast<std::size_t>(i)].squaredDistance);

        // After 0.1 s the wave is 14 units out: squared distances below 196 are applied, 196 itself not.
        slam.Update(0.1f);
        // The expected number is counted from the list, because the 20 kept are those found first
        // and not necessarily the nearest 20.
        std::size_t below = 0;
        bool has196 = false;
        for (int i = 0; i < slam.targetCount; ++i)
        {
            below += slam.targets[static_cast<std::size_t>(i)].squaredDistance < 196 ? 1 : 0;
            has196 = has196 || slam.targets[static_cast<std::size_t>(i)].squaredDistance == 196;
        }
        EXPECT_TRUE(has196);
        EXPECT_GT(below, 0u);
        EXPECT_EQ(fake.applied.size(), below);
        slam.ConsumeUse();
        // The total is 20 and not more, so targets applied by Update are not applied again on
        // completion.
        EXPECT_EQ(fake.applied.size(), 20u) << "completion applies the rest";
        EXPECT_EQ(slam.targetCount, 0);
        EXPECT_EQ(fake.ends, 2);
    }

    TEST_F(ActionTest, BehavioursEndAsTheyShould)
    {
        Game::GameObject& hero = Hero({50, 50});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);

        Actions::DoNothingAction idle(&context, nullptr, 1);
        idle.Start();
        ASSERT_FALSE(fake.played.empty());
        EXPECT_EQ(fake.played.back().type, 47) << "no hostile near: still taunts";
        // Two steps of 0.1 s show that the action ends on its own timer, between the first and the
        // second step.
        idle.Update(0.1f);
        EXPECT_EQ(fake.ends, 0);
        idle.Update(0.1f);
        // The fake's count of ends runs on through this test: idle makes 1, the move 2, emerging 3
        // and the interaction 4. A step added in between shifts the later numbers.
        EXPECT_EQ(fake.ends, 1);

        // The foe is 20 units away and the ally 10, so turning towards the nearest object without
        // looking at its team would give the wrong rotation.
        Game::GameObject& foe = w.MakeTarget({50, 70}, 10, 2, 0);
        w.MakeTarget({50, 40}, 10, 1, 0); // an ally nearer, ignored
        Actions::DoNothingAction facing(&context, nullptr, 1);
        facing.Start();
        EXPECT_FLOAT_EQ(hero.GetPositioned().GetRotation(), Game::RotationTowards({50, 50}, foe.GetPositioned().GetCell()));

        Actions::MoveAction move(&context, nullptr, 1);
        move.targetPosition = {52, 52};
        EXPECT_FALSE(move.CanPerform()) << "squared distance 8";
        // Squared distance 9 is enough where 8 was not, so very short moves are refused before
        // they start.
        move.targetPosition = {53, 50};
        EXPECT_TRUE(move.CanPerform());
        move.Start();
        EXPECT_EQ(fake.ends, 2);

        Actions::EmergeAction emerge(&context, nullptr, 1, 36);
        emerge.Start();
        EXPECT_EQ(fake.played.back().type, 36);
        // While emerging the action holds its place, and it ends when the animation completes
        // rather than at its start.
        EXPECT_FALSE(emerge.CanBeReplaced());
        emerge.OnAnimationComplete();
        EXPECT_EQ(fake.ends, 3);

        fake.deathVariant = 2;
        Actions::ReviveAction revive(&context, nullptr, 1);
        revive.Start();
        EXPECT_EQ(fake.played.back().type, 51);
        EXPECT_EQ(fake.played.back().seedOrVariant, 2u) << "gets up the way it fell";

        Actions::ArmAction arm(&context, nullptr, 1);
        const std::size_t before = fake.played.size();
        arm.Start();
        EXPECT_EQ(fake.played.size(), before) << "only a remote mine arms";

        Actions::InteractionAction interact(&context, nullptr, 1);
        EXPECT_FALSE(interact.CanPerform()) << "nothing to interact with";
        // The foe has no chest component, which makes this the plain case that plays nothing and
        // ends inside Start.
        interact.SetTarget(&foe);
        EXPECT_TRUE(interact.CanPerform());
        EXPECT_EQ(interact.GetRange(), 0);
        interact.Start();
        EXPECT_EQ(fake.ends, 4) << "a plain interaction ends at once";

        Actions::BeThrownAction thrown(&context, nullptr, 1);
        EXPECT_THROW(thrown.Start(), std::runtime_error) << "no animation with a hit_ground event";
    }

    // The hostile-target test of curses, forms, explosions, slams and DoNothing, and the
    // interaction's chest rules, on the real Chest and NPC components.
    TEST_F(ActionTest, ChestsAndNpcsAreJudgedByTheirComponents)
    {
        Game::GameObject& hero = Hero({50, 50});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        // Opens a chest through the component's own reading code: a byte of 1 and a 32-bit zero
        // are fed into a stream, and ReadChanges takes them from there.
        const auto open = [](Game::GameObject& chest) {
            GameTest::StreamPair pair;
            pair.Feed(GameTest::Bytes().u8(1).u32(0).data);
            chest.GetComponent<Game::Components::Chest>("Chest")->ReadChanges(*pair.stream);
        };
        Game::GameObject& urn = w.Make(L"Metadata/Urn", L"Positioned { }\nChest { opening_destroys = true }");
        Game::GameObject& crate = w.Make(L"Metadata/Crate", L"Positioned { }\nChest { stompable = true }");
        Game::GameObject& plain = w.Make(L"Metadata/PlainChest", L"Positioned { }\nChest { }");
        Game::GameObject& trader = w.Make(L"Metadata/Trader", L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nActor { team = 2 }\nNPC { }");
        // Gives the trader life, so that its NPC flag is the one thing that changes between the
        // two checks below.
        ActorTest::ActionWorld::SetStat(trader, 248, 10);
        ActorTest::ActionWorld::SetLife(trader, 10);
        ActorTest::ActionWorld::Revive(trader);

        EXPECT_TRUE(Actions::IsHostileTarget(urn, 1)) << "a closed chest";
        EXPECT_TRUE(Actions::IsHostileTarget(plain, 1));
        EXPECT_FALSE(Actions::IsHostileTarget(trader, 1)) << "an NPC whose first flag is set";
        trader.GetComponent<Game::Components::NPC>("NPC")->available = 0;
        EXPECT_TRUE(Actions::IsHostileTarget(trader, 1)) << "an NPC with the flag clear is an ordinary actor";
        open(urn);
        open(plain);
        EXPECT_FALSE(Actions::IsHostileTarget(urn, 1)) << "opened, and opening destroys it";
        // Being open does not by itself take a chest off the target list; it drops out when
        // opening also destroys it, as with the urn.
        EXPECT_TRUE(Actions::IsHostileTarget(plain, 1)) << "opened, but it stays";

        Actions::InteractionAction withPlain(&context, nullptr, 1);
        withPlain.SetTarget(&plain);
        // The same open chest still counts as a hostile target above, so the two rules differ and
        // must not be merged.
        EXPECT_FALSE(withPlain.CanPerform()) << "an open chest";
        Actions::InteractionAction withCrate(&context, nullptr, 1);
        withCrate.SetTarget(&crate);
        ASSERT_TRUE(withCrate.CanPerform());
        // Taken as a base so that the checks below count from here, whatever happened earlier in
        // the test.
        const int ends = fake.ends;
        withCrate.Start();
        ASSERT_FALSE(fake.played.empty());
        EXPECT_EQ(fake.played.back().type, 6) << "a stompable chest is stomped";
        EXPECT_EQ(fake.ends, ends) << "and waits for the animation";
        withCrate.OnAnimationComplete();
        EXPECT_EQ(fake.ends, ends + 1);
        Actions::InteractionAction withUrn(&context, nullptr, 1);
        // A fresh chest is needed because the urn and the plain one have been opened by now, and
        // an open chest refuses interaction.
        Game::GameObject& closed = w.Make(L"Metadata/ClosedChest", L"Positioned { }\nChest { }");
        withUrn.SetTarget(&closed);
        withUrn.Start();
        EXPECT_EQ(fake.ends, ends + 2) << "any other chest is interacted with at once";
    }

    TEST_F(ActionTest, TheTotemSinksACorpseThreeLevelsASecond)
    {
        Game::GameObject& hero = Hero({50, 50});
        Actions::ActorContext context = ActorTest::ContextFor(hero, fake);
        // Made with zero life, which is what makes it a corpse for the totem's search.
        Game::GameObject& corpse = w.MakeTarget({60, 50}, 0, 2, 0);
        corpse.GetPositioned().SetExplicitHeight(0.0f, 10);
        Actions::TotemConsumeCorpseAction totem(&context, MakeSkill(kSpellRow), Actions::HashName("TotemConsumeCorpse"));
        totem.targetPosition = {62, 50};
        // No target: the nearest corpse near the target position is taken.
        totem.OnContact({});
        ASSERT_EQ(fake.registered.size(), 1u);
        EXPECT_EQ(totem.GetTarget(), &corpse);
        // Contact registers a second action, and that copy does the sinking over time; the test
        // updates the copy and not the totem it called OnContact on.
        auto& copy = static_cast<Actions::TotemConsumeCorpseAction&>(*fake.registered[0]);
        EXPECT_EQ(copy.subId, 1);
        EXPECT_EQ(copy.registered, 1);
        // Starting from level 10, one second takes off three levels and leaves 7.
        copy.Update(1.0f);
        EXPECT_EQ(corpse.GetPositioned().GetHeightLevel(), 7);
        // The frame that ends the timer overshoots by 0.1 s and uses all of it: 10 - trunc(6.3).
        copy.Update(1.1f);
        EXPECT_EQ(corpse.GetPositioned().GetHeightLevel(), 4);
        EXPECT_TRUE(copy.done);
        EXPECT_FALSE(copy.removeRequested);
        // Ending takes two steps: the frame that finishes the timer sets done, and the next Update
        // asks for removal. Anything that watches the copy can therefore still see it finished for
        // one frame.
        copy.Update(0.1f);
        EXPECT_TRUE(copy.removeRequested) << "gone one frame later";
    }
}

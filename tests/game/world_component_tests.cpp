/*
 * Exercises the components that make up the world's objects: spawners, triggers, levers,
 * blockages, chests, NPCs, players and portals. A test declares small types as text in the shared
 * environment, makes objects of them, and drives them through Update, an event script or bytes fed
 * as a network record. It then compares state, listener calls, generator state or written bytes
 * with values worked out by hand or by a plain second implementation. Several tests also cover
 * deletion inside the registry's walk, where an object is first flagged and goes once the walk and
 * its clean-up are over.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>

#include "game/components/animated.h"
#include "game/components/chest.h"
#include "game/components/limited_lifespan.h"
#include "game/components/npc.h"
#include "game/components/object_spawner.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "game/components/positioned.h"
#include "game/components/proximity_trigger.h"
#include "game/components/transitionable.h"
#include "game/components/triggerable_blockage.h"
#include "game/object_registry.h"
#include "network/packet.h"
#include "utility/string_conversion.h"
#include "world_test_support.h"

using namespace GameTest;
using namespace Game::Components;

namespace
{
    // Three flags of the sample content's quest-flag table.
    constexpr const wchar_t* FlagA = L"AshfallVigil_AreaFound";
    constexpr const wchar_t* FlagB = L"AshfallVigil_BossSlain";
    constexpr const wchar_t* FlagC = L"AshfallVigil_Complete";
    // Turns a flag name into the number that the Player's flag methods take, so the tests need not
    // know where the flag stands in the table.
    std::uint32_t Flag(const wchar_t* name) { return static_cast<std::uint32_t>(Data::FindQuestFlag(name)); }

    // The draws an attempt of a spawner makes, replayed on the generator.
    struct Draws
    {
        // The generator state the component is expected to reach. It advances with the calls to
        // Below and is independent of the global state after construction.
        std::uint32_t state;
        // Lends its own state to the global generator for one draw, keeps the advanced state and
        // puts the global one back. A prediction therefore uses the real generator without
        // disturbing the draws of the component under test.
        std::uint32_t Below(std::uint32_t n)
        {
            const std::uint32_t saved = Utility::RandomState;
            Utility::RandomState = state;
            const std::uint32_t value = Utility::RandomBelow(n);
            state = Utility::RandomState;
            Utility::RandomState = saved;
            return value;
        }
    };

    // Gives each test a fresh environment with two gates that have hulls and a few simple object
    // types. The helpers make spawners, find the objects a parent has spawned and feed raw records
    // to a component.
    class WorldComponentTest : public ::testing::Test
    {
    protected:
        WorldComponentTest()
        {
            // The closing brace is left off so that the wide gate can append a third triangle to
            // the same hull. The shared part spans -2 to 2 on both axes; the extra triangle widens
            // x to -6 to 6.
            const std::wstring hull = L"Hull\r\n{\r\n\twalk_tri = \"-2 -2 2 -2 2 2\"\r\n\twalk_tri = \"-2 -2 2 2 -2 2\"\r\n";
            // The order of the animations matters, since later tests play them by index: 0 is
            // "open" and 1 is "idle".
            w.AddAnimatedType(L"Art/Gate", {{"open", 1000}, {"idle", 400}}, hull + L"}\r\n");
            w.AddAnimatedType(L"Art/WideGate", {{"open", 1000}, {"idle", 400}}, hull + L"\twalk_tri = \"-6 0 6 0 0 1\"\r\n}\r\n");
            w.AddType(L"Metadata/Imp", L"BaseEvents { no_serialise = true }\nPositioned { object_size = 1 }");
            w.AddType(L"Metadata/Bat", L"BaseEvents { no_serialise = true }");
            w.AddType(L"Metadata/Boulder", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true object_size = 3 }");
            w.AddType(L"Metadata/Hero",
                      L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\nStats { }\nLife { }\nActor { }\nPlayer { }");
        }

        // Makes a spawner at cell (40, 40) from a type of its own. The parameters go into the
        // "otc" half of the type, next to a plain half that marks it as a client object.
        Game::GameObject* Spawner(const std::wstring& parameters)
        {
            // The static count makes a new path for each call, so two spawners with different
            // parameters in one test do not share a type.
            static int count = 0;
            const std::wstring path = L"Metadata/Spawner" + std::to_wstring(++count);
            w.AddType(path, L"BaseEvents { no_serialise = true }");
            w.AddType(path, L"ObjectSpawner { " + parameters + L" }", L"otc");
            return w.Make(path, {40, 40});
        }

        // Finds the objects whose parent link names the given object, whether they are asleep or
        // awake. Once the parent is gone the link is cleared, so a caller that needs the children
        // afterwards has to collect them first.
        std::vector<Game::GameObject*> Children(Game::GameObject* parent)
        {
            std::vector<Game::GameObject*> found;
            for (bool awake : {false, true})
            {
                std::vector<Game::GameObject*> objects;
                w.world.registry.CollectObjects(awake, objects);
                for (Game::GameObject* o : objects)
                    if (o->FindLink(Game::ParentLinkTag()) == parent)
                        found.push_back(o);
            }
            // Client objects get rising ids, so sorting by id puts them in the order they were
            // spawned. The test of weighted picks compares against its draws in that order.
            std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->GetId() < b->GetId(); });
            return found;
        }

        // Hands the bytes to the component as if they had arrived from the server: as a complete
        // state when full is set, otherwise as a change record.
        void Feed(Game::NetworkedComponent& component, const Bytes& bytes, bool full = false)
        {
            StreamPair pair;
            pair.Feed(bytes.data);
            full ? component.ReadState(*pair.stream) : component.ReadChanges(*pair.stream);
        }

        WorldEnvironment w{6};
    };

    TEST_F(WorldComponentTest, SpawnerFollowsItsTimeFunctionAndTheGenerator)
    {
        // Seeded before the spawner is made, because setting up its first timer already takes a
        // draw.
        Utility::RandomState = 0xC0FFEE;
        Draws draws{Utility::RandomState};
        Game::GameObject* spawner = Spawner(L"type_to_spawn = \"Metadata/Imp\" spawn_total = 4 min_spawn_time = 1.0 max_spawn_time = 3.0 "
                                            L"on_spawned = \"triggerer.Rotate180();\"");
        auto* component = spawner->GetComponent<ObjectSpawner>("ObjectSpawner");
        ASSERT_NE(component, nullptr);
        // The initial timer draws once (random time 0 keeps it at 0).
        draws.Below(256);
        EXPECT_EQ(Utility::RandomState, draws.state);
        // Time passed while inactive is not saved up: after the start the first timer is exactly
        // 1.5, with no trace of these five seconds.
        component->Update(5.0f);
        EXPECT_TRUE(Children(spawner).empty()) << "inactive spawners wait";
        Game::RunEventScript(w.Parse(spawner->GetTypePath(), L"StartSpawner();"), *spawner);
        ASSERT_TRUE(component->active);
        // Linear with min 1, max 3 and 4 attempts: 1.5, 2.0 and 2.5 seconds after the first three.
        const float expectedTimers[] = {1.5f, 2.0f, 2.5f};
        // The timer still stands at 0, so an update of no length makes the first attempt at once.
        component->Update(0.0f);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // An attempt rolls below 100 for failure and then below 256 for the next delay. With a
            // single type in the table there is no draw for the choice of type.
            draws.Below(100);
            draws.Below(256);
            EXPECT_EQ(component->timer, expectedTimers[attempt]);
            EXPECT_EQ(Children(spawner).size(), static_cast<std::size_t>(attempt + 1));
            // Stops a quarter of a second short of the deadline to show that nothing comes early;
            // the next update reaches it exactly.
            component->Update(expectedTimers[attempt] - 0.25f);
            EXPECT_EQ(Children(spawner).size(), static_cast<std::size_t>(attempt + 1));
            component->Update(0.25f);
        }
        // The fourth attempt is the last one, so it takes the failure roll but no draw for a
        // further delay.
        draws.Below(100);
        EXPECT_EQ(Children(spawner).size(), 4u);
        EXPECT_FALSE(component->active);
        EXPECT_EQ(component->spawnedCount, 4u);
        EXPECT_EQ(Utility::RandomState, draws.state);
        // "on_spawned" ran with each new object as the triggerer.
        for (Game::GameObject* child : Children(spawner))
            EXPECT_EQ(child->GetPositioned().GetRotation(), 3.1415925f);
        // After spawn_total without unlimited spawning, StartSpawner leaves it inactive.
        Game::RunEventScript(w.Parse(spawner->GetTypePath(), L"StartSpawner();"), *spawner);
        EXPECT_FALSE(component->active);
    }

    TEST_F(WorldComponentTest, SpawnerPicksByWeightAndWaitsForSpace)
    {
        Utility::RandomState = 777;
        Draws draws{777};
        // Imp is listed twice and so gets two of the three places in the spawn table. The type
        // that cannot be found is left out, which is why four entries give a table of 3.
        Game::GameObject* spawner = Spawner(L"type_to_spawn = \"Metadata/Imp\" type_to_spawn = \"Metadata/Imp\" type_to_spawn = \"Metadata/Bat\" "
                                            L"type_to_spawn = \"Metadata/Missing\" spawn_total = 6 spawn_time = 0.0");
        auto* component = spawner->GetComponent<ObjectSpawner>("ObjectSpawner");
        ASSERT_EQ(component->GetSpawnTable().size(), 3u);
        draws.Below(256);
        std::vector<std::wstring> expected;
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            draws.Below(100);
            // Values 0 and 1 fall on the two Imp entries and 2 on the Bat, a chance of two in
            // three against one in three.
            expected.push_back(draws.Below(3) < 2 ? L"Metadata/Imp" : L"Metadata/Bat");
            if (attempt < 5)
                draws.Below(256);
        }
        component->active = true;
        // Delays of 0: every attempt in one update.
        component->Update(0.016f);
        std::vector<std::wstring> spawned;
        for (Game::GameObject* child : Children(spawner))
            spawned.push_back(child->GetTypePath());
        EXPECT_EQ(spawned, expected);
        EXPECT_EQ(Utility::RandomState, draws.state);

        // Waiting for space: a boulder on the spawn position holds every attempt back by one second.
        Game::GameObject* boulder = w.world.ConstructGameObject(w.env.Load(L"Metadata/Boulder"));
        // The boulder takes the very cell on which the spawner will stand, so the spawn position
        // is blocked from the start.
        ASSERT_TRUE(boulder->GetPositioned().PlaceAtCell(0, {70, 70}));
        w.AddType(L"Metadata/Patient", L"BaseEvents { no_serialise = true }");
        w.AddType(L"Metadata/Patient", L"ObjectSpawner { type_to_spawn = \"Metadata/Imp\" wait_for_space = true spawn_total = 2 spawn_time = 1.0 }", L"otc");
        Game::GameObject* patient = w.Make(L"Metadata/Patient", {70, 70});
        auto* waiting = patient->GetComponent<ObjectSpawner>("ObjectSpawner");
        waiting->active = true;
        // The timer goes from 0 to -0.5, the blocked attempt adds one second and 0.5 is left. The
        // attempt is not counted, so it is not lost from spawn_total.
        waiting->Update(0.5f);
        EXPECT_EQ(waiting->timer, 0.5f);
        EXPECT_EQ(waiting->spawnedCount, 0u);
        EXPECT_TRUE(Children(patient).empty());
        // Once the boulder is gone the same attempt succeeds.
        boulder->Destroy();
        // The remaining half second brings the timer to 0 again, and this time the place is free.
        waiting->Update(0.5f);
        EXPECT_EQ(waiting->spawnedCount, 1u);
        EXPECT_EQ(Children(patient).size(), 1u);
    }

    // spawn_total = -1 with zero delays: each update spawns a bounded number, the next one goes on.
    // A spawned object's "parent" link goes with the spawner.
    TEST_F(WorldComponentTest, AnEndlessSpawnerSpawnsABoundedNumberPerUpdateAndItsChildrenOutliveIt)
    {
        Game::GameObject* spawner = Spawner(L"type_to_spawn = \"Metadata/Imp\" spawn_total = -1 spawn_time = 0.0");
        auto* component = spawner->GetComponent<ObjectSpawner>("ObjectSpawner");
        component->active = true;
        component->Update(0.0f);
        // With a delay of 0 and no total, neither the timer nor the count would end the loop, so
        // the cap on attempts per update has to.
        const std::size_t first = Children(spawner).size();
        EXPECT_EQ(first, ObjectSpawner::MostAttemptsPerUpdate);
        component->Update(0.0f);
        EXPECT_EQ(Children(spawner).size(), 2 * first) << "the next update goes on";
        EXPECT_TRUE(component->active);

        // Collected before the spawner goes, because Children searches by the parent link that the
        // deletion clears.
        const std::vector<Game::GameObject*> children = Children(spawner);
        spawner->Delete();
        for (Game::GameObject* child : children)
            EXPECT_EQ(child->FindLink(Game::ParentLinkTag()), nullptr);
    }

    // A spawner updates inside the registry's walk. An object it made of a serialised type has a
    // random id, the kind the server's objects have; when it finds no place it must still go once
    // the walk is over rather than wait for a removal record no server sends.
    TEST_F(WorldComponentTest, ASpawnOfARandomIdThatFindsNoPlaceGoesOnceTheWalkIsOver)
    {
        // Leaving out no_serialise makes this a serialised type, and so its objects get a random
        // id instead of one from the client's own range.
        w.AddType(L"Metadata/Rock", L"Positioned { object_size = 1 }");
        Game::GameObject* spawner = Spawner(L"type_to_spawn = \"Metadata/Rock\" force_placement = false spawn_total = 1 spawn_time = 0.0");
        // Off the map (a server may send such a position): no spawn finds a place there.
        spawner->GetPositioned().SetPosition({-5, -5}, {-50.0f, -50.0f});
        auto* component = spawner->GetComponent<ObjectSpawner>("ObjectSpawner");
        component->active = true;
        // Taken after the spawner exists, so the count at the end has to match exactly: the failed
        // spawn must leave nothing behind, asleep or awake.
        const std::size_t objects = w.world.registry.AwakeCount() + w.world.registry.AsleepCount();
        {
            // Stands in for the registry's own walk. While the lock is held a deletion can only be
            // flagged, which is the situation a spawner meets when it updates inside a walk.
            Game::ObjectRegistry::ScopedLock walk(w.world.registry);
            component->Update(0.016f);
        }
        // These two calls follow the end of the walk. Both have to run before the count, as the
        // flagged object is still registered until then.
        w.world.registry.ProcessPendingSleeps();
        w.world.DeleteCondemnedClientObjects();
        EXPECT_EQ(component->spawnedCount, 1u) << "the attempt was made";
        EXPECT_EQ(w.world.registry.AwakeCount() + w.world.registry.AsleepCount(), objects);
    }

    TEST_F(WorldComponentTest, SpawnerTypeErrorsAndFailures)
    {
        w.AddType(L"Metadata/BadTime", L"BaseEvents { }");
        w.AddType(L"Metadata/BadTime", L"ObjectSpawner { time_function = \"linear\" }", L"otc");
        // The function name is checked when the type loads, so a bad one is reported before any
        // object exists. The lower-case spelling is not accepted.
        EXPECT_NE(w.LoadError(L"Metadata/BadTime").find("No such time function type"), std::string::npos);
        // fail_percent 100: nothing spawns, the attempts still count.
        Game::GameObject* spawner = Spawner(L"type_to_spawn = \"Metadata/Imp\" spawn_total = 3 fail_percent = 100");
        auto* component = spawner->GetComponent<ObjectSpawner>("ObjectSpawner");
        component->active = true;
        // A failure roll lies between 0 and 99, so at 100 percent it cannot succeed. The attempts
        // count towards the total all the same, and the spawner ends instead of trying for ever.
        component->Update(10.0f);
        EXPECT_EQ(component->spawnedCount, 3u);
        EXPECT_FALSE(component->active);
        EXPECT_TRUE(Children(spawner).empty());
        // QuadraticU and QuadraticN around the middle of the run.
        Game::GameObject* u = Spawner(L"time_function = \"QuadraticU\" spawn_total = 4 min_spawn_time = 1.0 max_spawn_time = 3.0");
        // The function is called directly with an attempt number, so no spawner has to run. The U
        // shape starts at the maximum of 3 and falls to the minimum of 1 at attempt 2 of 4; the N
        // shape peaks there instead.
        const auto& type = u->GetComponent<ObjectSpawner>("ObjectSpawner")->GetType();
        EXPECT_EQ(type.timeFunction(0), 3.0f);
        EXPECT_EQ(type.timeFunction(2), 1.0f);
        Game::GameObject* n = Spawner(L"time_function = \"QuadraticN\" spawn_total = 4 min_spawn_time = 1.0 max_spawn_time = 3.0");
        EXPECT_EQ(n->GetComponent<ObjectSpawner>("ObjectSpawner")->GetType().timeFunction(2), 3.0f);
    }

    TEST_F(WorldComponentTest, ProximityTriggerConditions)
    {
        w.AddType(L"Metadata/Trap", L"BaseEvents { no_serialise = true }");
        // The first two flags are alternatives, either of which arms the trigger, while the third
        // one overrides both. The script turns the triggering object around, which gives the test
        // a visible mark of a hit.
        w.AddType(L"Metadata/Trap",
                  std::wstring(L"ProximityTrigger { radius = 5 condition = \"players\" required_quest_flag = \"") + FlagA +
                      L"\" alternate_quest_flag = \"" + FlagB + L"\" disable_quest_flag = \"" + FlagC +
                      L"\" on_triggered = \"triggerer.Rotate180();\" }",
                  L"otc");
        Game::GameObject* trap = w.Make(L"Metadata/Trap", {40, 40});
        auto* trigger = trap->GetComponent<ProximityTrigger>("ProximityTrigger");
        ASSERT_NE(trigger, nullptr);
        Game::GameObject* hero = w.world.ConstructGameObject(w.env.Load(L"Metadata/Hero"));
        ASSERT_TRUE(hero->GetPositioned().PlaceAtCell(1, {45, 40}));
        auto* player = hero->GetComponent<Player>("Player");
        // A case holds the quest flags that are set, the hero's cell and whether the trigger
        // should fire from there.
        struct Case
        {
            std::vector<const wchar_t*> flags;
            Utility::Point at;
            bool fires;
        };
        // The trigger stands at (40, 40) with radius 5. Cell (45, 40) gives 25 and (44, 43) gives
        // 16 + 9 = 25, both on the edge and inside; (46, 40) gives 36 and is outside.
        const Case cases[] = {
            {{}, {45, 40}, false},
            {{FlagA}, {45, 40}, true},
            {{FlagA}, {46, 40}, false},
            {{FlagA}, {44, 43}, true},
            {{FlagB}, {45, 40}, true},
            {{FlagA, FlagC}, {45, 40}, false},
        };
        for (const Case& c : cases)
        {
            // Flags, rotation and radius are put back for each case, so that a case does not
            // depend on the ones before it. The radius matters most, since a trigger that has
            // fired leaves it at 0.
            for (const wchar_t* f : {FlagA, FlagB, FlagC})
                player->SetQuestFlag(Flag(f), false);
            for (const wchar_t* f : c.flags)
                player->SetQuestFlag(Flag(f), true);
            hero->GetPositioned().PlaceAtCell(1, c.at);
            hero->GetPositioned().SetRotation(0.0f);
            trigger->radius = 5;
            trigger->Update(0.0f);
            EXPECT_EQ(hero->GetPositioned().GetRotation() != 0.0f, c.fires) << c.at.x << "," << c.at.y << " " << c.flags.size();
            // Without multi_trigger the trigger switches itself off once it fires.
            EXPECT_EQ(trigger->radius, c.fires ? 0 : 5);
        }
        // Load errors of the type.
        w.AddType(L"Metadata/BadTrap", L"BaseEvents { }");
        w.AddType(L"Metadata/BadTrap", L"ProximityTrigger { condition = \"everyone\" }", L"otc");
        EXPECT_NE(w.LoadError(L"Metadata/BadTrap").find("Invalid proximity trigger condition"), std::string::npos);
        w.AddType(L"Metadata/BadFlag", L"BaseEvents { }");
        w.AddType(L"Metadata/BadFlag", L"ProximityTrigger { required_quest_flag = \"NoSuchFlag\" }", L"otc");
        // An unknown flag name fails the load and is named in the message, so a misspelt flag does
        // not turn into a trigger that silently stays quiet.
        EXPECT_NE(w.LoadError(L"Metadata/BadFlag").find("Not a valid quest flag: NoSuchFlag"), std::string::npos);
    }

    // The trigger's search passes over objects that have neither an Actor nor a Player and over
    // tiles that hold none; it must still find exactly the object a full walk of the tiles finds,
    // as objects come, move between tiles, stop blocking and go.
    TEST_F(WorldComponentTest, ProximityTriggerFindsWhatAFullWalkFinds)
    {
        // A Walker has an Actor but no Player, so it can match as an enemy but not as a player. A
        // Hero has both, while Boulder and Imp have neither and should be passed over.
        w.AddType(L"Metadata/Walker", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\nActor { }");
        const wchar_t* conditions[] = {L"condition = \"enemies\"", L"condition = \"players\"",
                                       L"condition = \"enemies\" condition = \"players\""};
        std::vector<ProximityTrigger*> triggers;
        // Remembers the object the trigger reported. The field is cleared before each update, so a
        // null afterwards means that the trigger did not fire.
        struct Seen : Game::ProximityTriggerListener
        {
            void OnTriggered(Game::GameObject& o) override { last = &o; }
            Game::GameObject* last = nullptr;
        };
        // Held by pointer because the triggers keep the address of their listener; the objects
        // stay put while the vector grows.
        std::vector<std::unique_ptr<Seen>> seen;
        std::uint32_t seed = 7;
        // A small generator of its own with a fixed seed, so a failure repeats exactly and the
        // game's generator is left alone. The low 8 bits are dropped because they have short
        // periods in a generator of this kind. Calls inside braces run from left to right, so x is
        // drawn before y.
        auto next = [&seed](std::int32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(n));
        };
        for (int i = 0; i < 3; ++i)
        {
            const std::wstring path = L"Metadata/Plate" + std::to_wstring(i);
            w.AddType(path, L"BaseEvents { no_serialise = true }");
            // With multi_trigger the radius is not set to 0 after a hit, so the same trigger can
            // be checked in all twelve rounds.
            w.AddType(path, std::wstring(L"ProximityTrigger { radius = 1 multi_trigger = true ") + conditions[i] + L" }", L"otc");
        }
        for (int i = 0; i < 24; ++i)
        {
            Game::GameObject* plate = w.Make(L"Metadata/Plate" + std::to_wstring(i % 3), {next(92), next(92)});
            plate->team = static_cast<std::uint8_t>(next(2));
            auto* trigger = plate->GetComponent<ProximityTrigger>("ProximityTrigger");
            // Replaces the type's radius of 1 with 4 to 33 cells. The larger ones reach beyond a
            // tile of 23 cells, so a search has to cross tile borders.
            trigger->radius = 4 + next(30);
            seen.push_back(std::make_unique<Seen>());
            trigger->AddListener(seen.back().get());
            triggers.push_back(trigger);
        }
        std::vector<Game::GameObject*> movers;
        const wchar_t* kinds[] = {L"Metadata/Boulder", L"Metadata/Walker", L"Metadata/Hero", L"Metadata/Imp"};
        for (int i = 0; i < 160; ++i)
        {
            Game::GameObject* o = w.world.ConstructGameObject(w.env.Load(kinds[i % 4]));
            o->GetPositioned().SetPositionAtCell({next(92), next(92)});
            // Teams 0 and 1, and 0x81, which differs from 1 only in the bit that is not compared.
            o->team = static_cast<std::uint8_t>(i % 3 == 2 ? 0x81 : next(2));
            movers.push_back(o);
        }
        // The plain answer to compare with: visit the objects in the tiles the circle can touch
        // and keep the first that matches. The order of visits counts, because the trigger has to
        // report this same object and not just one that also qualifies.
        auto reference = [&](ProximityTrigger& trigger) -> Game::GameObject* {
            Game::GameObject& owner = trigger.GetGameObject();
            const Utility::Point at = owner.GetPositioned().GetCell();
            const std::int32_t r = trigger.radius;
            Game::GameObject* first = nullptr;
            // Cells become tiles by dividing by 23, with 1 added because the right and bottom
            // edges are exclusive. For x = 50 and r = 10 that is 40 / 23 = 1 up to 60 / 23 + 1 =
            // 3, so tiles 1 and 2.
            w.world.map.ForEachCellInRect({(at.x - r) / 23, (at.y - r) / 23, (at.x + r) / 23 + 1, (at.y + r) / 23 + 1},
                                          [&](Positioned* p) {
                                              Game::GameObject& o = p->GetObject();
                                              const std::int64_t dx = p->GetCell().x - at.x, dy = p->GetCell().y - at.y;
                                              // Once a match is held the remaining objects are
                                              // skipped. The owner is left out as well, and
                                              // distances are compared as squares, so a cell
                                              // exactly r away still counts.
                                              if (first != nullptr || &o == &owner || dx * dx + dy * dy > std::int64_t{r} * r)
                                                  return;
                                              const bool enemy = (trigger.conditions & ProximityTriggerType::Enemies) != 0 &&
                                                                 o.FindComponent("Actor") != nullptr && ((o.team ^ owner.team) & 0x7F) != 0;
                                              const bool player = (trigger.conditions & ProximityTriggerType::Players) != 0 &&
                                                                  o.GetComponent<Player>("Player") != nullptr;
                                              if (enemy || player)
                                                  first = &o;
                                          });
            return first;
        };
        int fired = 0;
        for (int round = 0; round < 12; ++round)
        {
            for (std::size_t i = 0; i < triggers.size(); ++i)
            {
                // Worked out just before the update, on the same positions and teams that the
                // trigger is about to see.
                Game::GameObject* expected = reference(*triggers[i]);
                seen[i]->last = nullptr;
                triggers[i]->Update(0.0f);
                EXPECT_EQ(seen[i]->last, expected) << "round " << round << " trigger " << i;
                fired += expected != nullptr;
            }
            // Moves within and between tiles, collisions dropped and regained, objects gone.
            for (int k = 0; k < 40; ++k)
            {
                // Forty random changes a round work on whatever the search keeps between updates.
                // An object may be picked several times, for example moved and then made
                // non-blocking.
                Game::GameObject* o = movers[static_cast<std::size_t>(next(static_cast<std::int32_t>(movers.size())))];
                switch (next(4))
                {
                case 0: o->GetPositioned().SetPositionAtCell({next(92), next(92)}); break;
                case 1: o->GetPositioned().SetNonBlocking(); break;
                case 2: o->GetPositioned().SetBlocking(); break;
                default: o->GetPositioned().PlaceAtCell(0, {next(92), next(92)}); break;
                }
            }
            Game::GameObject* gone = movers.back();
            // Taken out of the list before it is destroyed, so that a later round cannot pick the
            // dead pointer.
            movers.pop_back();
            gone->Destroy();
        }
        // The case table found something often enough to mean something.
        EXPECT_GT(fired, 40);
    }

    TEST_F(WorldComponentTest, TransitionableScriptsAndRecords)
    {
        // Each script plays a sound with its own name, so the trace shows which scripts ran and in
        // which order.
        w.AddType(L"Metadata/Lever",
                  L"BaseEvents { no_serialise = true }\nTransitionable { num_states = 3 on_transition = \"PlayGlobalAudio(up);\" "
                  L"on_untransition = \"PlayGlobalAudio(down);\" on_transition_to_2 = \"PlayGlobalAudio(to2);\" "
                  L"on_transition_to_3 = \"PlayGlobalAudio(to3);\" on_untransition_to_1 = \"PlayGlobalAudio(back1);\" "
                  L"on_untransition_to_2 = \"PlayGlobalAudio(back2);\" create_state_1 = \"PlayGlobalAudio(made1);\" "
                  L"create_untransitioned = \"PlayGlobalAudio(fresh);\" }");
        Game::GameObject* lever = w.Make(L"Metadata/Lever", {10, 10});
        auto* t = lever->GetComponent<Transitionable>("Transitionable");
        // Takes the sound names out of the trace and empties it, so the next call sees just what
        // happened in between. The name starts at position 6 of a line and ends at the next space.
        auto take = [&]() {
            std::vector<std::string> sounds;
            for (const std::string& line : w.trace.lines)
                sounds.push_back(line.substr(6, line.find(' ', 6) - 6));
            w.trace.lines.clear();
            return sounds;
        };
        // A new object starts in state 1: the script for being untransitioned runs first, then the
        // one for the state.
        EXPECT_EQ(take(), (std::vector<std::string>{"fresh", "made1"}));
        // The jump from 1 to 3 is walked one state at a time. Both steps run the general script
        // before the one for the state reached, and going back down follows the same pattern.
        Feed(*t, Bytes().u8(3));
        EXPECT_EQ(take(), (std::vector<std::string>{"up", "to2", "up", "to3"}));
        // The number of the state and the transitioned mark are separate: reaching the last state
        // does not set the mark, which travels in the top bit of the byte.
        EXPECT_FALSE(t->IsTransitioned());
        Feed(*t, Bytes().u8(1));
        EXPECT_EQ(take(), (std::vector<std::string>{"down", "back2", "down", "back1"}));
        // A full state 0x81: state 1, transitioned; the look is rebuilt by the step up and back down.
        Feed(*t, Bytes().u8(0x81), true);
        EXPECT_EQ(t->GetState(), 1);
        EXPECT_TRUE(t->IsTransitioned());
        // Both transitioned and in state 1, so the step from 1 to 2 and back replays the scripts
        // that build the look. "fresh" is missing because the object is no longer untransitioned.
        t->Initialise();
        EXPECT_EQ(take(), (std::vector<std::string>{"up", "to2", "down", "back1", "made1"}));
        // A short change record does nothing.
        StreamPair empty;
        // The stream holds no byte at all, and the state stays what it was instead of becoming 0.
        t->ReadChanges(*empty.stream);
        EXPECT_EQ(t->GetState(), 1);

        struct Case
        {
            const wchar_t* body;
            const char* message;
        };
        // With three states the highest one to climb to is 3 and the highest one to fall back to
        // is 2. Climbing to 1 or falling to 0 is impossible, as 1 is the lowest state. Both number
        // limits and the flag name are checked at load as well.
        const Case errors[] = {
            {L"num_states = 200", "That number of states is unsupported"},
            {L"num_states = 1", "That number of states is unsupported"},
            {L"num_states = 3 on_transition_to_4 = \"\"", "Not enough states in Transitionable component"},
            {L"num_states = 3 on_untransition_to_3 = \"\"", "Not enough states in Transitionable component"},
            {L"on_transition_to_1 = \"\"", "Cannot transition to that state"},
            {L"on_untransition_to_0 = \"\"", "Cannot untransition to that state"},
            {L"create_state_0 = \"\"", "Cannot transition to that state"},
            {L"per_player_quest_state_flag = \"Nope\"", "Not a valid quest flag: Nope"},
        };
        int n = 0;
        for (const Case& c : errors)
        {
            // A path of its own for each case, so that no case is answered with a type loaded for
            // an earlier one.
            const std::wstring path = L"Metadata/BadLever" + std::to_wstring(++n);
            w.AddType(path, std::wstring(L"Transitionable { ") + c.body + L" }");
            EXPECT_NE(w.LoadError(path).find(c.message), std::string::npos) << c.message << ": " << w.LoadError(path);
        }
    }

    TEST_F(WorldComponentTest, PlayersWithThePerPlayerFlagSeeTheLastState)
    {
        w.AddType(L"Metadata/Shrine", std::wstring(L"BaseEvents { no_serialise = true }\nTransitionable { num_states = 4 per_player_quest_state_flag = \"") +
                                          FlagA + L"\" }");
        Game::GameObject* shrine = w.Make(L"Metadata/Shrine", {10, 10});
        Game::GameObject* hero = w.Make(L"Metadata/Hero", {12, 10});
        auto* t = shrine->GetComponent<Transitionable>("Transitionable");
        // One stream collects all four writes, so the result reads as full state and change before
        // the flag, then the same two after it. The shrine is in state 1, and a player with the
        // flag is told 4, the last of its four states.
        StreamPair pair;
        t->WriteStateFor(*pair.stream, *hero);
        t->WriteChangesFor(*pair.stream, *hero);
        hero->GetComponent<Player>("Player")->SetQuestFlag(Flag(FlagA), true);
        t->WriteStateFor(*pair.stream, *hero);
        t->WriteChangesFor(*pair.stream, *hero);
        EXPECT_EQ(pair.Sent(), (std::vector<std::uint8_t>{1, 1, 4, 4}));
    }

    TEST_F(WorldComponentTest, BlockageSavesBlocksAndRestoresThePathing)
    {
        w.AddType(L"Metadata/Gate", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/Gate.ao\" }\nTriggerableBlockage { }");
        Game::GameObject* gate = w.Make(L"Metadata/Gate", {40, 40});
        auto* blockage = gate->GetComponent<TriggerableBlockage>("TriggerableBlockage");
        const Utility::Rect area{30, 30, 50, 50};
        // The untouched pathing values. Later checks compare with this copy, so a block that is
        // not undone exactly shows up.
        const std::vector<std::uint8_t> before = w.world.map.GetPathingRect(area);
        EXPECT_FALSE(blockage->IsBlocking());
        Game::RunEventScript(w.Parse(L"Metadata/Gate", L"StartBlocking();"), *gate);
        ASSERT_TRUE(blockage->IsBlocking());
        // Hull bounds {-2, -2, 3, 3} widened by 5 and moved to (40, 40).
        EXPECT_EQ(blockage->GetRect(), (Utility::Rect{33, 33, 48, 48}));
        EXPECT_NE(w.world.map.GetPathingRect(area), before);
        EXPECT_EQ(w.world.map.GetPathingValue({40, 40}, 0), 0);
        // A second block record keeps what was saved first.
        const std::vector<std::uint8_t> saved = blockage->GetSavedValues();
        Feed(*blockage, Bytes().u8(1));
        EXPECT_EQ(blockage->GetSavedValues(), saved);
        // A new animated object blocks with its hull and restores exactly the first values when stopped.
        gate->GetComponent<Animated>("Animated")->SetAnimatedObject(Animation::GetAnimatedObjectType(L"Art/WideGate.ao"), false);
        // The wide hull is {-6, -2, 7, 3}. Its x range becomes -6 - 5 + 40 = 29 to 7 + 5 + 40 =
        // 52, while y stays as before.
        EXPECT_EQ(blockage->GetRect(), (Utility::Rect{29, 33, 52, 48}));
        Feed(*blockage, Bytes().u8(0));
        EXPECT_FALSE(blockage->IsBlocking());
        EXPECT_EQ(w.world.map.GetPathingRect(area), before);
        // Stopping again leaves the map alone; a blocking object that goes restores what it covered.
        Game::RunEventScript(w.Parse(L"Metadata/Gate", L"StopBlocking(); StartBlocking();"), *gate);
        EXPECT_TRUE(blockage->IsBlocking());
        // Destroyed while it still blocks, so the component itself has to give the map its values
        // back.
        gate->Destroy();
        EXPECT_EQ(w.world.map.GetPathingRect(area), before);
        // At the edge of the area only the part inside is blocked.
        w.AddType(L"Metadata/EdgeGate", L"BaseEvents { no_serialise = true }\nAnimated { }\nTriggerableBlockage { start_blocked = true }");
        Game::GameObject* edge = w.Make(L"Metadata/EdgeGate", {1, 1});
        auto* edgeBlockage = edge->GetComponent<TriggerableBlockage>("TriggerableBlockage");
        // Without an animated object there is no hull and so no area to block; the wish to start
        // blocked has to wait.
        EXPECT_FALSE(edgeBlockage->IsBlocking());
        // "start_blocked" blocks when the first animated object arrives.
        edge->GetComponent<Animated>("Animated")->SetAnimatedObject(Animation::GetAnimatedObjectType(L"Art/Gate.ao"), false);
        EXPECT_TRUE(edgeBlockage->IsBlocking());
        // From cell 1 the area would run from 1 - 2 - 5 = -6 to 1 + 3 + 5 = 9, and the part below
        // 0 is cut off.
        EXPECT_EQ(edgeBlockage->GetRect(), (Utility::Rect{0, 0, 9, 9}));
    }

    TEST_F(WorldComponentTest, ChestOpensOnce)
    {
        // The two flags differ in the case of their first letter on purpose: "True" is taken and
        // "true" is not.
        w.AddType(L"Metadata/Coffer", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\n"
                                      L"Animated { animated_object = \"Art/Gate.ao\" }\nChest { opening_destroys = \"True\" large = \"true\" }");
        Game::GameObject* coffer = w.world.ConstructGameObject(w.env.Load(L"Metadata/Coffer"));
        ASSERT_TRUE(coffer->GetPositioned().PlaceAtCell(0, {30, 30}));
        auto* chest = coffer->GetComponent<Chest>("Chest");
        EXPECT_TRUE(chest->GetType().openingDestroys);
        EXPECT_FALSE(chest->GetType().large) << "only the text True is true";
        // Counts the openings reported, to show that repeated records do not report again.
        struct Opened : Game::ChestListener
        {
            void OnChestOpened() override { ++count; }
            int count = 0;
        } listener;
        chest->AddListener(&listener);
        auto& controller = *coffer->GetComponent<Animated>("Animated")->GetController();
        // Closed: "open" was played and paused, leaving no current animation.
        EXPECT_EQ(controller.GetCurrentAnimation(), -1);
        EXPECT_EQ(controller.GetSpeed(), 0.0f);
        // Records the index of the animations that start. It is added after the chest was made, so
        // the "open" played and paused during set-up is not in the list.
        struct Played : Animation::AnimationListener
        {
            void OnAnimationStarted(const Animation::PlaybackState& state, bool) override { played.push_back(state.animation); }
            std::vector<int> played;
        } played;
        controller.AddListener(&played);
        // The record is one byte for open or closed followed by a 32-bit value that the chest
        // stores. Opening plays animation 0, tells the listeners and lets objects pass through the
        // chest.
        Feed(*chest, Bytes().u8(1).u32(77));
        EXPECT_TRUE(chest->IsOpened());
        EXPECT_EQ(chest->GetServerValue(), 77u);
        EXPECT_EQ(listener.count, 1);
        EXPECT_EQ(played.played, std::vector<int>{0});
        EXPECT_FALSE(coffer->GetPositioned().IsBlocking());
        // Neither a second opening nor a record that says closed changes an open chest: it stays
        // open, and no further notice or animation follows.
        Feed(*chest, Bytes().u8(1).u32(78));
        Feed(*chest, Bytes().u8(0).u32(79));
        EXPECT_TRUE(chest->IsOpened());
        EXPECT_EQ(listener.count, 1);
        EXPECT_EQ(played.played.size(), 1u);
    }

    // Types named by the wire that have no files, only a row (the sample data's Barrel and Urn of
    // Data/Chests.dat, its Fireball of Data/Projectiles.dat), are built from the base type the
    // register names for the table and completed from the row: a chest takes its size, scale,
    // animated object, flags, drop slots and name (static only when its new object has a hull and
    // opening leaves it standing); a projectile the animated object it is drawn with. A chest type
    // with its own file keeps the base's, unmarked, so its name is not shown.
    TEST_F(WorldComponentTest, ChestAndProjectileTypesOfDataRowsTakeTheirRows)
    {
        // The base supplies what a row does not replace. Its size of 4 and its gate differ from
        // the rows' values, so a value that was not taken from the row would be noticed.
        w.AddType(L"Metadata/Chests/Chest", L"BaseEvents { no_serialise = true }\nPositioned { object_size = 4 }\n"
                                            L"Animated { animated_object = \"Art/Gate.ao\" }\nChest { }");
        // This one exists as a type with a base, so it inherits the base's size and gate and is
        // not marked as filled from a row.
        Game::GetGameObjectRegister()->Insert(L"Metadata/Chests/OwnFile", L"");
        w.env.AddType(L"Metadata/Chests/OwnFile", L"", L"Metadata/Chests/Chest");
        w.AddType(L"Metadata/Projectiles/Projectile", L"BaseEvents { no_serialise = true }\nPositioned { }\nAnimated { }\nProjectile { }");
        // This type has a hull and the fireball below has none. A chest needs a hull to become
        // static, so the Barrel qualifies.
        w.AddAnimatedType(L"Metadata/Chests/Barrel", {{"open", 500}}, L"Hull { walk_tri = \"-1 -1 1 -1 1 1\" }\r\n");
        w.AddAnimatedType(L"Metadata/Projectiles/Fireball", {});
        // Gives the path of the object's animated object, or a fixed text when there is none, so
        // that both cases can be compared as strings.
        const auto animatedPath = [](const Game::GameObject& object) {
            const Animation::AnimatedObject* animated = object.GetComponent<Animated>("Animated")->GetAnimatedObject();
            return animated != nullptr ? animated->GetPath() : std::wstring(L"<none>");
        };
        const auto make = [this](const std::wstring& path, Utility::Point cell) -> Game::GameObject* {
            // As the server names it: by the key of its path.
            const Game::GameObjectTypeHandle type = Game::GetGameObjectRegister()->FindTypeByHash(Game::HashTypePath(path));
            // A failed EXPECT does not leave the function, and ASSERT cannot be used in one that
            // returns a value. The null checks that follow let the caller's ASSERT_NE end the
            // test.
            EXPECT_TRUE(type) << Utility::ToNarrowString(path);
            Game::GameObject* object = type ? w.world.ConstructGameObject(type) : nullptr;
            if (object != nullptr)
                object->GetPositioned().SetPositionAtCell(cell);
            return object;
        };

        // One line per chest with the values its finished type must have. fromRow tells whether
        // they came from the data row or from the base.
        const struct
        {
            const wchar_t* path;
            std::int32_t size;
            float scale;
            const wchar_t* animated;
            bool isStatic;
            std::array<bool, 5> flags; // opening destroys, large, stompable, axis aligned, open on damage
            std::int32_t dropSlots;
            const wchar_t* name;
            bool fromRow;
        } cases[] = {
            {L"Metadata/Chests/Barrel", 2, 1.5f, L"Metadata/Chests/Barrel.ao", true, {false, true, false, true, true}, 2, L"Barrel", true},
            // The same hull, but opening breaks it: it must be free to stop blocking.
            {L"Metadata/Chests/Urn", 1, 0.8f, L"Metadata/Chests/Barrel.ao", false, {true, false, true, false, false}, 0, L"Urn", true},
            {L"Metadata/Chests/OwnFile", 4, 1.0f, L"Art/Gate.ao", false, {false, false, false, false, false}, 0, L"Chest", false},
        };
        std::int32_t x = 10;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.path));
            // The step of 10 happens before use, so the chests stand at x = 20, 30 and 40.
            Game::GameObject* object = make(c.path, {x += 10, 20});
            ASSERT_NE(object, nullptr);
            const Positioned& positioned = object->GetPositioned();
            // The component keeps the size less one, so 1 is added back to compare with the size
            // in the table.
            EXPECT_EQ(positioned.GetSizeMinusOne() + 1, c.size);
            EXPECT_FLOAT_EQ(positioned.GetType().scale, c.scale);
            EXPECT_EQ(positioned.IsStatic(), c.isStatic);
            EXPECT_EQ(animatedPath(*object), c.animated);
            const ChestType& chest = object->GetComponent<Chest>("Chest")->GetType();
            // The order of this array has to match the order of the flags in the case table.
            EXPECT_EQ((std::array{chest.openingDestroys, chest.large, chest.stompable, chest.axisAligned, chest.openOnDamage}), c.flags);
            EXPECT_EQ(chest.dropSlots, c.dropSlots);
            EXPECT_EQ(chest.displayName, c.name);
            EXPECT_EQ(chest.configuredFromDataRow, c.fromRow);
        }

        Game::GameObject* fireball = make(L"Metadata/Projectiles/Fireball", {60, 20});
        ASSERT_NE(fireball, nullptr);
        EXPECT_EQ(animatedPath(*fireball), L"Metadata/Projectiles/Fireball.ao");
        // Completing the fireball's type must not write into the base type it was built from,
        // which still has no animated object.
        EXPECT_EQ(animatedPath(*w.Make(L"Metadata/Projectiles/Projectile", {70, 20})), L"<none>") << "the base keeps its own empty section";
    }

    TEST_F(WorldComponentTest, LimitedLifespanDeletesSafelyAfterItsAnimation)
    {
        w.AddType(L"Metadata/Spark", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/Gate.ao\" }\n"
                                     L"LimitedLifespan { delete_when_animation_done = true }");
        w.AddType(L"Metadata/Ember", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/Gate.ao\" }\nLimitedLifespan { }");
        Game::GameObject* spark = w.Make(L"Metadata/Spark", {10, 10});
        Game::GameObject* ember = w.Make(L"Metadata/Ember", {12, 10});
        auto controllerOf = [](Game::GameObject* o) { return o->GetComponent<Animated>("Animated")->GetController(); };
        // Outside a walk: deleted at once, whatever animation finished.
        const std::uint32_t sparkId = spark->GetId();
        // Animation 1 is "idle". That it ends the object as well shows that the component does not
        // wait for one particular animation.
        controllerOf(spark)->PlayAnimation(1, 1.0f);
        controllerOf(spark)->Update(1.0f);
        EXPECT_EQ(w.world.registry.FindEntity(sparkId), nullptr);
        // With the flag clear nothing happens.
        controllerOf(ember)->PlayAnimation(0, 1.0f);
        controllerOf(ember)->Update(2.0f);
        EXPECT_EQ(w.world.registry.FindEntity(ember->GetId()), ember);
        // During the registry's update: only flagged, deleted when the walk is over.
        Game::GameObject* inWalk = w.Make(L"Metadata/Spark", {14, 10});
        const std::uint32_t id = inWalk->GetId();
        // The walk visits awake objects alone, so without this the callback would not reach the
        // object and seenFlagged would stay false.
        w.world.registry.TryWake(id);
        controllerOf(inWalk)->PlayAnimation(0, 1.0f);
        bool seenFlagged = false;
        w.world.registry.ForEachAwake([&](Game::GameObject& o) {
            if (o.GetId() != id)
                return;
            controllerOf(&o)->Update(2.0f);
            // Both halves matter: the object is marked for destruction, yet still found under its
            // id, so the walk does not step on freed memory.
            seenFlagged = o.IsBeingDestroyed() && w.world.registry.FindEntity(id) == &o;
        });
        EXPECT_TRUE(seenFlagged);
        EXPECT_EQ(w.world.registry.FindEntity(id), nullptr);
    }

    // Objects that end themselves inside the registry's walk, each way they can: the animation played
    // out (LimitedLifespan), the script's Delete() when it does, the animated object taken away. One
    // this client made goes once the walk and the world's clean-up are over, whatever its id (a
    // serialised type's is random, as the server's are); the server's is only flagged, skipped by
    // the walks until its removal record ends it.
    TEST_F(WorldComponentTest, ObjectsThatEndThemselvesInTheWalkGoWhenThisClientMadeThem)
    {
        // None of the three types has no_serialise, so even the objects this client makes get
        // random ids. The id therefore cannot tell them apart from the server's, and the world has
        // to know who made them.
        w.AddType(L"Metadata/Flash", L"Animated { animated_object = \"Art/Gate.ao\" }\nLimitedLifespan { delete_when_animation_done = true }");
        w.AddType(L"Metadata/Fizzle", L"Animated { animated_object = \"Art/Gate.ao\" on_animation_complete = \"Delete();\" }");
        w.AddType(L"Metadata/Husk", L"Animated { animated_object = \"Art/Gate.ao\" }");
        // Plays "open" and updates past its end, which triggers the deletion by lifespan or by
        // script, depending on the type.
        const auto playOut = [](Game::GameObject& o) {
            Animation::Components::AnimationController* controller = o.GetComponent<Animated>("Animated")->GetController();
            controller->PlayAnimation(0, 1.0f);
            controller->Update(2.0f);
        };
        // The returned owner is reset at once, so the animated object is destroyed while the walk
        // is still running.
        const auto takeAway = [](Game::GameObject& o) { o.GetComponent<Animated>("Animated")->TakeAnimatedObject().reset(); };
        const struct
        {
            const wchar_t* type;
            std::function<void(Game::GameObject&)> end;
        } cases[] = {{L"Metadata/Flash", playOut}, {L"Metadata/Fizzle", playOut}, {L"Metadata/Husk", takeAway}};
        // Raised before each use, so the three cases get ids 501, 502 and 503.
        std::uint32_t serverId = 500;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.type));
            // The pair is of one type and ends in the same way inside the same walk; who made it
            // is the difference under test.
            Game::GameObject& made = *w.Make(c.type, {10, 10});
            ASSERT_FALSE(made.IsClientObject()) << "a serialised type's object has a random id";
            ASSERT_TRUE(made.IsClientMade());
            Game::GameObject& server = *ServerObject(w.world, w.env.Load(c.type), ++serverId, {12, 10}, Bytes().u8(0));
            ASSERT_FALSE(server.IsClientMade());
            const std::uint32_t madeId = made.GetId();
            for (std::uint32_t id : {madeId, serverId})
                ASSERT_TRUE(w.world.registry.TryWake(id));
            w.world.registry.ForEachAwake([&](Game::GameObject& o) {
                if (o.GetId() == madeId || o.GetId() == serverId)
                    c.end(o);
            });
            // Removes what this client made. The server's object must survive it, since the record
            // that removes it is still to come and has to find it.
            w.world.DeleteCondemnedClientObjects();
            EXPECT_EQ(w.world.registry.FindEntity(madeId), nullptr);
            ASSERT_EQ(w.world.registry.FindEntity(serverId), &server);
            EXPECT_TRUE(server.IsBeingDestroyed());
            // Its removal record.
            w.world.registry.RequestSleep(serverId);
            server.Delete();
            EXPECT_EQ(w.world.registry.FindEntity(serverId), nullptr);
        }
    }

    TEST_F(WorldComponentTest, NpcWireEventsAndTalks)
    {
        // Only the base NPC type gets files. The types named in the NPC tests have none and are
        // built from this base and their data row.
        w.env.AddFile(L"Metadata/NPC/NPC.ot", L"version 2\nextends \"nothing\"\nBaseEvents { no_serialise = true }\nLife { }\nNPC { }");
        w.env.AddFile(L"Metadata/NPC/NPC.otc", L"version 2\nextends \"nothing\"\n");
        Game::GameObject* npcObject = w.Make(L"Metadata/NPC/Harbourmaster", {20, 20});
        ASSERT_NE(npcObject, nullptr);
        auto* npc = npcObject->GetComponent<NPC>("NPC");
        int unavailable = 0;
        int markers = 0;
        npc->BecameUnavailableEvent.SubscribeFunctor([&](NPC&) { ++unavailable; });
        npc->MarkerChangedEvent.SubscribeFunctor([&](NPC&) { ++markers; });
        // The first byte says whether the NPC is available, the second sets its marker. The marker
        // already had this value, so no event is raised.
        Feed(*npc, Bytes().u8(1).u8(1));
        EXPECT_EQ(markers, 0);
        Feed(*npc, Bytes().u8(0).u8(0));
        // The same record again raises nothing, because the events report changes and not
        // arrivals.
        Feed(*npc, Bytes().u8(0).u8(0));
        EXPECT_EQ(unavailable, 1);
        EXPECT_EQ(markers, 1);
        Feed(*npc, Bytes().u8(1).u8(0));

        Game::GameObject* hero = w.Make(L"Metadata/Hero", {22, 20});
        auto* player = hero->GetComponent<Player>("Player");
        // Collects the row numbers of the talks open to the player, which makes the lists easy to
        // compare.
        auto talks = [&]() {
            std::vector<std::int32_t> numbers;
            for (const Data::RowReference& talk : npc->GetAvailableTalks(*player))
                numbers.push_back(static_cast<const Data::NPCTalk_Row*>(talk.Address())->Number());
            return numbers;
        };
        // Talk 1 needs flag 2 and the first difficulty; the list stops at the gap before 3.
        EXPECT_EQ(talks(), std::vector<std::int32_t>{0});
        player->SetQuestFlag(2, true);
        EXPECT_EQ(talks(), (std::vector<std::int32_t>{0, 1}));
        // The difficulty tested here is that of the area, not the player's; talk 1 closes although
        // its flag is still set.
        w.world.area->difficultyNumber = 2;
        EXPECT_EQ(talks(), std::vector<std::int32_t>{0});
        w.world.area->difficultyNumber = 1;
        // A dead NPC has nothing to say.
        npcObject->GetComponent<FakeMonster>("Life")->life = 0;
        EXPECT_TRUE(talks().empty());
    }

    // An NPC's row gives its type's Animated the row's animated-object type; a row naming none
    // leaves the type's own.
    TEST_F(WorldComponentTest, NpcRowGivesTheAnimatedTypeItsAnimatedObject)
    {
        w.AddAnimatedType(L"Art/NPC/Ferryman", {});
        w.env.AddFile(L"Metadata/NPC/NPC.ot", L"version 2\nextends \"nothing\"\nBaseEvents { no_serialise = true }\nLife { }\nAnimated { }\nNPC { }");
        w.env.AddFile(L"Metadata/NPC/NPC.otc", L"version 2\nextends \"nothing\"\n");
        Game::GameObject* boatman = w.Make(L"Metadata/NPC/Ferryman", {20, 20});
        ASSERT_NE(boatman, nullptr);
        // The handles are compared, so the type must refer to the very animated type registered
        // for that path.
        EXPECT_EQ(boatman->GetComponent<Animated>("Animated")->GetType().animatedObjectType, Animation::GetAnimatedObjectType(L"Art/NPC/Ferryman.ao"));
        Game::GameObject* harbourmaster = w.Make(L"Metadata/NPC/Harbourmaster", {24, 20});
        ASSERT_NE(harbourmaster, nullptr);
        EXPECT_FALSE(harbourmaster->GetComponent<Animated>("Animated")->GetType().animatedObjectType);
    }

    TEST_F(WorldComponentTest, NpcFirstNewTalk)
    {
        w.env.AddFile(L"Metadata/NPC/NPC.ot", L"version 2\nextends \"nothing\"\nBaseEvents { no_serialise = true }\nLife { }\nNPC { }");
        w.env.AddFile(L"Metadata/NPC/NPC.otc", L"version 2\nextends \"nothing\"\n");
        Game::GameObject* npcObject = w.Make(L"Metadata/NPC/Harbourmaster", {20, 20});
        auto* npc = npcObject->GetComponent<NPC>("NPC");
        Game::GameObject* hero = w.Make(L"Metadata/Hero", {22, 20});
        auto* player = hero->GetComponent<Player>("Player");
        // Gives the row number of the first talk the player has not heard, or -1 when there is
        // none.
        auto first = [&]() {
            const Data::RowReference talk = npc->FindFirstNewTalk(*player);
            return talk ? static_cast<const Data::NPCTalk_Row*>(talk.Address())->Number() : -1;
        };
        // Talk 0 is open but has no flag of its own (485); talk 1 waits for flag 2.
        EXPECT_EQ(first(), -1);
        player->SetQuestFlag(2, true);
        EXPECT_EQ(first(), 1);
        // Once its own flag 7 is set it has been heard; talk 3 lies beyond the gap.
        player->SetQuestFlag(7, true);
        EXPECT_EQ(first(), -1);
        player->SetQuestFlag(7, false);
        // An unavailable or dead NPC has nothing new.
        Feed(*npc, Bytes().u8(0).u8(1));
        EXPECT_EQ(first(), -1);
        Feed(*npc, Bytes().u8(1).u8(1));
        npcObject->GetComponent<FakeMonster>("Life")->life = 0;
        EXPECT_EQ(first(), -1);
        npcObject->GetComponent<FakeMonster>("Life")->life = 100;
        EXPECT_EQ(first(), 1);

        // The flags are those of the player's difficulty: at difficulty 2 only flag 2 is set there
        // (bit 1 of byte 64), and flag 7 (bit 6 of byte 0) only at difficulty 1.
        Bytes full;
        // The record opens with a name of one character, class 2, no experience and difficulty 2.
        // Three sets of 64 flag bytes follow.
        full.u8(0).u8(1).u8('A').u8(0).u8(2).u32(0).u32(2);
        // Byte 0 is 0x42, which is flags 2 and 7 for difficulty 1. Byte 64 starts the second set
        // and holds just flag 2.
        for (int i = 0; i < 192; ++i)
            full.u8(static_cast<std::uint8_t>(i == 0 ? 0x40 | 0x02 : i == 64 ? 0x02 : 0));
        full.u8(0).u32(0);
        Feed(*player, full, true);
        ASSERT_EQ(player->GetDifficulty(), 2u);
        // Talk 1 counts as new although flag 7 is set, because it is set at the other difficulty.
        // The area itself is still at difficulty 1, which keeps the talk open.
        EXPECT_EQ(first(), 1);

        // A talk whose own flag is outside 1 to 512 fails as the flag test does.
        Game::GameObject* ferryman = w.Make(L"Metadata/NPC/Ferryman", {30, 20});
        ASSERT_NE(ferryman, nullptr);
        try
        {
            // Caught by hand because the text of the exception is checked along with its type.
            ferryman->GetComponent<NPC>("NPC")->FindFirstNewTalk(*player);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), "invalid bitset<N> position");
        }
    }

    TEST_F(WorldComponentTest, QuestFlagsBySetIndexAndTheirBounds)
    {
        Game::GameObject* hero = w.Make(L"Metadata/Hero", {22, 20});
        auto* player = hero->GetComponent<Player>("Player");
        // Set 0 holds flag 2, set 1 flags 1 and 512, set 2 nothing.
        Bytes full;
        // An empty name, class 3, no experience and difficulty 1, followed by the flag sets.
        full.u8(0).u8(0).u8(3).u32(0).u32(1);
        for (int i = 0; i < 192; ++i)
            full.u8(static_cast<std::uint8_t>(i == 0 ? 0x02 : i == 64 ? 0x01 : i == 127 ? 0x80 : 0));
        full.u8(0).u32(0);
        Feed(*player, full, true);
        struct Case
        {
            std::uint32_t flag, index;
            bool set;
        };
        for (const Case c : {Case{1, 1, true}, {512, 1, true}, {2, 1, false}, {2, 0, true}, {1, 0, false}, {512, 2, false}, {1, 2, false}})
            EXPECT_EQ(player->HasQuestFlagAt(c.flag, c.index), c.set) << c.flag << " at " << c.index;
        EXPECT_THROW(player->HasQuestFlagAt(0, 1), std::out_of_range);
        EXPECT_THROW(player->HasQuestFlagAt(513, 1), std::out_of_range);
        // The difficulty form falls back to the first set; the index form has no fourth set.
        EXPECT_THROW(player->HasQuestFlagAt(2, 3), std::out_of_range);
        EXPECT_TRUE(player->HasQuestFlag(2, 4));
    }

    TEST_F(WorldComponentTest, PlayerWireFlagsAndExperience)
    {
        Game::GameObject* hero = w.Make(L"Metadata/Hero", {22, 20});
        auto* player = hero->GetComponent<Player>("Player");
        // Writes the player's events down as text in the order they arrive, so both their values
        // and their order can be checked.
        struct Trace : Game::PlayerListener
        {
            void OnExperienceChanged(std::uint32_t e) override { events.push_back("xp " + std::to_string(e)); }
            void OnLevelChanged(std::uint32_t l) override { events.push_back("level " + std::to_string(l)); }
            void OnPlayerStateChanged() override { events.push_back("state"); }
            std::vector<std::string> events;
        } trace;
        player->AddListener(&trace);
        // Full state: name, class, experience, difficulty, 192 flag bytes, washed up, the last value.
        Bytes full;
        // The two bytes 0 and 3 give the length in characters, and each character takes two bytes
        // with the low one first. Experience 250 is enough for level 2.
        full.u8(0).u8(3).u8('A').u8(0).u8('n').u8(0).u8('n').u8(0).u8(2).u32(250).u32(2);
        for (int i = 0; i < 192; ++i)
            full.u8(static_cast<std::uint8_t>(i == 64 ? 0x01 : i == 127 ? 0x80 : 0));
        full.u8(1).u32(0xDEADBEEF);
        Feed(*player, full, true);
        EXPECT_EQ(player->GetName(), L"Ann");
        EXPECT_EQ(player->GetClass(), 2u);
        EXPECT_EQ(player->GetDifficulty(), 2u);
        EXPECT_EQ(player->GetLevel(), 2u);
        EXPECT_TRUE(player->IsWashedUp());
        // The flag is passed on to the Actor, and one full state does so exactly once.
        EXPECT_EQ(hero->GetComponent<FakeActor>("Actor")->washedUpCalls, std::vector<bool>{true});
        // Flag 1 is bit 0 of byte 0 of the difficulty's set; flag 512 bit 7 of byte 63.
        EXPECT_TRUE(player->HasQuestFlag(1));
        EXPECT_TRUE(player->HasQuestFlag(512));
        EXPECT_FALSE(player->HasQuestFlag(1, 1));
        EXPECT_THROW(player->HasQuestFlag(0), std::out_of_range);
        EXPECT_THROW(player->HasQuestFlag(513), std::out_of_range);
        // Number 0 is no flag. The test for absent flags throws on it instead of treating it as
        // not set, while empty lists satisfy both the test for all and the test for none.
        const std::uint32_t none[] = {0};
        EXPECT_TRUE(player->HasAllQuestFlags({}));
        EXPECT_TRUE(player->HasNoQuestFlags({}));
        EXPECT_THROW(player->HasNoQuestFlags(none), std::out_of_range);
        StreamPair out;
        player->WriteState(*out.stream);
        // Written back byte for byte, including the last value, so nothing in the full state is
        // lost or changed by reading it.
        EXPECT_EQ(out.Sent(), full.data);

        // A change with only the gain bit and a gain of 0 notifies nobody.
        trace.events.clear();
        Feed(*player, Bytes().u8(1).u32(0));
        EXPECT_TRUE(trace.events.empty());
        // A quest-flag change replaces only the current difficulty's set.
        Bytes flags;
        // Bit 1 of the mask announces quest flags: 64 bytes for a single set instead of the 192 of
        // a full state.
        flags.u8(2);
        for (int i = 0; i < 64; ++i)
            flags.u8(i == 0 ? 0x02 : 0);
        Feed(*player, flags);
        EXPECT_TRUE(player->HasQuestFlag(2));
        // Flag 1 was set by the full state and is absent from the new bytes, so the set is
        // replaced and not merged.
        EXPECT_FALSE(player->HasQuestFlag(1));
        EXPECT_EQ(player->GetQuestFlags(3)[63], 0);
        EXPECT_EQ(trace.events, std::vector<std::string>{"state"});
        // A gain past the level-100 threshold stops there; the gained counter keeps all of it.
        trace.events.clear();
        const std::uint32_t cap = Data::GetLevelThreshold(100);
        // 250 + 0xFFFFFF00 is 0xFFFFFFFA, which still fits in 32 bits, so the sum does not wrap
        // round and escape the cap.
        Feed(*player, Bytes().u8(1).u32(0xFFFFFF00u));
        EXPECT_EQ(player->GetExperience(), cap);
        EXPECT_EQ(player->GetLevel(), 100u);
        EXPECT_EQ(player->GetGainedExperience(), 0xFFFFFF00u);
        // Many levels are passed in one step, yet listeners hear one experience event and one
        // level event, in that order and with the final values.
        EXPECT_EQ(trace.events, (std::vector<std::string>{"xp " + std::to_string(cap), "level 100"}));
        StreamPair changes;
        player->WriteChanges(*changes.stream);
        // The change record carries the gain as it was received, not the part that fitted below
        // the cap.
        EXPECT_EQ(changes.Sent(), Bytes().u8(1).u32(0xFFFFFF00u).data);
        player->EndWashedUp();
        EXPECT_FALSE(player->IsWashedUp());

        // Quest states in index order: state 0 needs flag 3; state 1 needs 2 and excludes 3.
        const Data::RowReference quest = Data::FindRowById(Data::GetQuestTable(), L"a1q1");
        // Gives the number of the matching quest state at difficulty 2, or -1 when none applies.
        auto stateOf = [&]() {
            const Data::RowReference state = Game::FindQuestState(*player, quest, 2);
            return state ? static_cast<const Data::QuestStates_Row*>(state.Address())->Number() : -1;
        };
        // Clears the flags the earlier steps used, so the search starts with no state satisfied.
        for (std::uint32_t f : {1u, 2u, 3u, 512u})
            player->SetQuestFlag(f, false);
        EXPECT_EQ(stateOf(), -1);
        player->SetQuestFlag(2, true);
        EXPECT_EQ(stateOf(), 1);
        player->SetQuestFlag(3, true);
        // With both flags set, state 0 is satisfied and state 1 is ruled out by flag 3.
        EXPECT_EQ(stateOf(), 0);
        // Another difficulty's set is its own.
        EXPECT_FALSE(Game::FindQuestState(*player, quest, 1));
    }

    TEST_F(WorldComponentTest, PortalsAndAreaTransitions)
    {
        w.AddType(L"Metadata/Portal", L"BaseEvents { no_serialise = true }\nPortal { face_camera = true }");
        w.AddType(L"Metadata/TownPortal", L"BaseEvents { no_serialise = true }\nPortal { portal_to_town = true }");
        w.AddType(L"Metadata/Exit", L"BaseEvents { no_serialise = true }\nAreaTransition { }");
        // The next client id: the portal list names it before the object exists.
        Game::GameObject* first = w.Make(L"Metadata/Portal", {10, 10});
        auto* portal = first->GetComponent<ClientPortal>("Portal");
        ASSERT_NE(portal, nullptr);
        EXPECT_FALSE(portal->GetTarget());
        // The angle is 7/4 of pi, or 315 degrees, which is where face_camera turns the portal.
        EXPECT_EQ(first->GetPositioned().GetRotation(), 5.497787f);
        w.world.portals.push_back({first->GetId() + 1, 1, L"Harbour Camp"});
        // This second entry is meant for the town portal made further down. It names a different
        // area than the town, so using the list by mistake would be seen.
        w.world.portals.push_back({first->GetId() + 2, 1, L"Harbour Camp"});
        Game::GameObject* listed = w.Make(L"Metadata/Portal", {12, 10});
        // The list entry fits only if client ids rise by one; this makes sure of it before the
        // target is checked.
        ASSERT_EQ(listed->GetId(), first->GetId() + 1);
        const Data::RowReference& target = listed->GetComponent<ClientPortal>("Portal")->GetTarget();
        ASSERT_TRUE(target);
        EXPECT_EQ(static_cast<const Data::WorldAreas_Row*>(target.Address())->Id(), L"1_1_town");
        // A name that belongs to no area clears the old target instead of keeping it.
        listed->GetComponent<ClientPortal>("Portal")->SetTarget(99, L"");
        EXPECT_FALSE(listed->GetComponent<ClientPortal>("Portal")->GetTarget());
        // To town: the area's town, the portal list is not consulted.
        w.world.area->townIndex = 0;
        Game::GameObject* town = w.Make(L"Metadata/TownPortal", {14, 10});
        const Data::RowReference& townTarget = town->GetComponent<ClientPortal>("Portal")->GetTarget();
        ASSERT_TRUE(townTarget);
        EXPECT_EQ(static_cast<const Data::WorldAreas_Row*>(townTarget.Address())->Id(), L"1_1_1");

        Game::GameObject* exit = w.Make(L"Metadata/Exit", {16, 10});
        auto* transition = exit->GetComponent<AreaTransition>("AreaTransition");
        // A length of 3 in two bytes, then three characters of two bytes each.
        Feed(*transition, Bytes().u8(0).u8(3).u8('1').u8(0).u8('_').u8(0).u8('2').u8(0), true);
        EXPECT_EQ(transition->destination, L"1_2");
        // A short state leaves the destination; an empty one is valid.
        Feed(*transition, Bytes().u8(0).u8(4).u8('x').u8(0), true);
        EXPECT_EQ(transition->destination, L"1_2");
        Feed(*transition, Bytes().u8(0).u8(0), true);
        EXPECT_EQ(transition->destination, L"");
    }

    // Checks the rectangle computed from a hull's walk triangles under rotation, mirroring and
    // scale; the lower edges are inclusive and the upper ones exclusive.
    TEST(HullTest, BoundsOfTheWalkTriangles)
    {
        Terrain::HullShape empty;
        // Without triangles there is no smallest or largest point, so the result is an empty
        // rectangle whatever the other arguments are.
        EXPECT_EQ(Game::GetHullBounds(empty, 0.3f, true, 2.0f), (Utility::Rect{0, 0, 0, 0}));
        Terrain::HullShape one;
        one.walk.push_back({Utility::FloatPoint{1, 0}, Utility::FloatPoint{0, 2}, Utility::FloatPoint{3, 3}});
        // x and y both run from 0 to 3, and 1 is added at the upper edges to include cell 3.
        EXPECT_EQ(Game::GetHullBounds(one, 0.0f, false, 1.0f), (Utility::Rect{0, 0, 4, 4}));
        // Mirrored: x flips before the rotation.
        EXPECT_EQ(Game::GetHullBounds(one, 0.0f, true, 1.0f), (Utility::Rect{-3, 0, 1, 4}));
    }
}

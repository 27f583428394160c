#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "utility/random.h"
#include "game/components/positioned.h"
#include "game_test_support.h"
#include "tests/fixtures/allocations/allocation_hooks.h"

using namespace GameTest;

namespace
{
    struct Recorder : Game::GameObjectListener
    {
        void OnObjectAdded(Game::GameObject& o) override { events.push_back("added " + std::to_string(o.GetId())); }
        void OnObjectRemoved(Game::GameObject& o) override { events.push_back("removed " + std::to_string(o.GetId())); }
        void OnObjectWoken(Game::GameObject& o) override { events.push_back("woken " + std::to_string(o.GetId())); }
        void OnObjectSlept(Game::GameObject& o) override { events.push_back("slept " + std::to_string(o.GetId())); }
        std::vector<std::string> events;
    };

    class RegistryTest : public ::testing::Test
    {
    protected:
        RegistryTest()
        {
            for (const wchar_t* path : {L"Metadata/ClientThing", L"Metadata/ServerThing"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(L"Metadata/ClientThing", L"BaseEvents { no_serialise = true }\nTest { }");
            env.AddType(L"Metadata/ServerThing", L"Test { }");
            world.registry.AddListener(&recorder);
        }
        ~RegistryTest() override { world.registry.RemoveListener(&recorder); }

        Game::GameObject& Client() { return *world.ConstructGameObject(env.Load(L"Metadata/ClientThing")); }
        static TestComponent& Test(Game::GameObject& o) { return *o.GetComponent<TestComponent>("Test"); }
        static std::string Id(const Game::GameObject& o) { return std::to_string(o.GetId()); }

        TypeEnvironment env;
        TestWorld world;
        Recorder recorder;
    };

    TEST_F(RegistryTest, CounterIdsHaveBitThirtyOneAndSkipIdsInUse)
    {
        Game::GameObject& a = Client();
        Game::GameObject& b = Client();
        EXPECT_EQ(a.GetId(), 0x80000001u);
        EXPECT_EQ(b.GetId(), 0x80000002u);
        EXPECT_TRUE(world.registry.IsAsleep(a.GetId()));
        EXPECT_EQ(world.registry.FindEntity(0x80000002u), &b);
        EXPECT_EQ(world.registry.FindEntity(0x12345u), nullptr);
    }

    TEST_F(RegistryTest, RandomIdsStepTheSharedGenerator)
    {
        Utility::RandomState = 1;
        std::uint32_t state = 1;
        std::uint32_t expected;
        do
        {
            state = state * 1103515245u + 12345u;
            expected = (state >> 16) & 0x7FFFu;
        } while (expected == 0);
        Game::GameObject* object = world.ConstructGameObject(env.Load(L"Metadata/ServerThing"));
        EXPECT_EQ(object->GetId(), expected);
        EXPECT_EQ(Utility::RandomState, state);
    }

    TEST_F(RegistryTest, RandomIdsRunToTheLastFreeOneAndFailClearlyOnceEveryOneIsHeld)
    {
        const Game::GameObjectTypeHandle type = env.Load(L"Metadata/ServerThing");
        std::vector<Game::GameObject*> made;
        std::vector<bool> seen(Game::ObjectRegistry::kLargestRandomId + 1);
        for (std::uint32_t i = 0; i < Game::ObjectRegistry::kLargestRandomId; ++i)
        {
            made.push_back(world.ConstructGameObject(type));
            const std::uint32_t id = made.back()->GetId();
            ASSERT_TRUE(id != 0 && id <= Game::ObjectRegistry::kLargestRandomId && !seen[id]) << id;
            seen[id] = true;
        }
        const std::uint32_t stateWhenFull = Utility::RandomState;
        EXPECT_THROW(world.ConstructGameObject(type), std::runtime_error);
        EXPECT_EQ(world.registry.AsleepCount(), made.size());
        EXPECT_EQ(Utility::RandomState, stateWhenFull);
        // An id given back is the one found next, however long the generator takes to reach it.
        const std::uint32_t freed = made[12345]->GetId();
        made[12345]->Delete();
        EXPECT_EQ(world.ConstructGameObject(type)->GetId(), freed);
    }

    TEST_F(RegistryTest, SleepsUnderTheLockWaitAndAreQueuedOnce)
    {
        Game::GameObject& a = Client();
        world.registry.Wake(a.GetId());
        EXPECT_EQ(Test(a).wakes, 1);
        {
            Game::ObjectRegistry::ScopedLock lock(world.registry);
            world.registry.RequestSleep(a.GetId());
            world.registry.RequestSleep(a.GetId());
            EXPECT_EQ(world.registry.PendingSleepCount(), 1u);
            EXPECT_TRUE(world.registry.IsAwake(a.GetId()));
        }
        world.registry.ProcessPendingSleeps();
        EXPECT_TRUE(world.registry.IsAsleep(a.GetId()));
        EXPECT_EQ(Test(a).sleeps, 1);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"added " + Id(a), "woken " + Id(a), "slept " + Id(a)}));
    }

    TEST_F(RegistryTest, AWakeCancelsAPendingSleep)
    {
        Game::GameObject& a = Client();
        world.registry.Wake(a.GetId());
        recorder.events.clear();
        {
            Game::ObjectRegistry::ScopedLock lock(world.registry);
            world.registry.RequestSleep(a.GetId());
            world.registry.Wake(a.GetId());
        }
        world.registry.ProcessPendingSleeps();
        EXPECT_TRUE(world.registry.IsAwake(a.GetId()));
        EXPECT_EQ(Test(a).sleeps, 0);
        EXPECT_EQ(Test(a).wakes, 1);
        EXPECT_TRUE(recorder.events.empty());
    }

    TEST_F(RegistryTest, WakeAndSleepRefuseObjectsInTheWrongState)
    {
        Game::GameObject& a = Client();
        try
        {
            world.registry.RequestSleep(a.GetId());
            FAIL();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Trying to sleep an object that isn't awake");
        }
        world.registry.Wake(a.GetId());
        try
        {
            world.registry.Wake(a.GetId());
            FAIL();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Tried to wake an object that wasn't asleep");
        }
    }

    // The frame leaves out empty Updates and a Positioned at rest; a walk started from a later
    // component's Update must still be stepped from the next frame on, and stop being stepped once over.
    TEST_F(RegistryTest, TheFrameStepsAWalkStartedByAComponentUntilItEnds)
    {
        Game::GameObject& a = Client();
        ASSERT_TRUE(Test(a).OverridesUpdate());
        auto* baseEvents = dynamic_cast<Game::NetworkedComponent*>(a.FindComponent("BaseEvents"));
        ASSERT_NE(baseEvents, nullptr);
        EXPECT_FALSE(baseEvents->OverridesUpdate());
        world.map.SetFocus(0, 0);
        Game::Components::Positioned& p = a.GetPositioned();
        p.SetPositionAtCell({10, 10});
        // The tile window may have woken it already.
        world.registry.TryWake(a.GetId());
        ASSERT_FALSE(world.registry.IsAsleep(a.GetId()));
        std::vector<std::int32_t> seen;
        Test(a).onUpdate = [&](Game::GameObject& self, float) {
            seen.push_back(self.GetPositioned().GetCell().x);
            if (seen.size() == 1 || seen.size() == 8)
                self.GetPositioned().MoveTo({seen.size() == 1 ? 13 : 11, 10}, 2.0f, 0, Game::NeverBlockFilter());
        };
        for (int frame = 0; frame < 12; ++frame)
            world.registry.Update(0.5f);
        // One cell per frame, starting the frame after each MoveTo; at rest in between and after.
        EXPECT_EQ(seen, (std::vector<std::int32_t>{10, 11, 12, 13, 13, 13, 13, 13, 12, 11, 11, 11}));
        EXPECT_FALSE(p.IsMoving());
    }

    // An object keeps the list of its components with frame work beside itself while it is short;
    // one with more builds it elsewhere, and each is still updated once a frame, in component order.
    TEST_F(RegistryTest, EachComponentWithFrameWorkIsUpdatedOnceAFrameInOrderHoweverManyThereAre)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/Busy", L"");
        env.AddType(L"Metadata/Busy", L"BaseEvents { no_serialise = true }\nTest { }\nOther { }\nNeedy { }");
        env.AddType(L"Metadata/Busy", L"Client { }", L"nothing", L"otc");
        const std::pair<Game::GameObject*, std::size_t> objects[] = {{&Client(), 1}, {world.ConstructGameObject(env.Load(L"Metadata/Busy")), 4}};
        for (const auto& [object, updating] : objects)
        {
            world.registry.TryWake(object->GetId());
            std::vector<std::size_t> order, expected;
            for (std::size_t i = 0; i < object->GetComponentCount(); ++i)
                if (auto* test = dynamic_cast<TestComponent*>(&object->GetComponent(i)))
                {
                    expected.push_back(i);
                    test->onUpdate = [&order, i](Game::GameObject&, float) { order.push_back(i); };
                }
            ASSERT_EQ(expected.size(), updating);
            world.registry.Update(0.1f);
            world.registry.Update(0.1f);
            std::vector<std::size_t> twice = expected;
            twice.insert(twice.end(), expected.begin(), expected.end());
            EXPECT_EQ(order, twice);
            for (std::size_t i : expected)
                static_cast<TestComponent&>(object->GetComponent(i)).onUpdate = nullptr;
        }
    }

    TEST_F(RegistryTest, AnObjectThatSleepsAndDestroysItselfInUpdateIsGoneAfterTheWalk)
    {
        Game::GameObject& a = Client();
        Game::GameObject& b = Client();
        const std::uint32_t idA = a.GetId();
        world.registry.Wake(idA);
        world.registry.Wake(b.GetId());
        Test(a).onUpdate = [](Game::GameObject& self, float) {
            self.GetWorld().GetRegistry().RequestSleep(self.GetId());
            self.Destroy();
            self.Destroy();
        };
        recorder.events.clear();
        world.registry.Update(0.1f);
        EXPECT_EQ(world.registry.FindEntity(idA), nullptr);
        EXPECT_EQ(world.registry.PendingSleepCount(), 0u);
        EXPECT_EQ(Test(b).updates, 1);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"slept " + std::to_string(idA), "removed " + std::to_string(idA)}));
        world.registry.Update(0.1f);
        EXPECT_EQ(Test(b).updates, 2);
    }

    // Objects condemned during the walk: those this client made go once it is over, whatever their
    // ids (a serialised type's take random ids, as the server's do); the server's wait for their
    // removal record, skipped by every walk meanwhile.
    TEST_F(RegistryTest, CondemnedObjectsAreSkippedAndDeletedSafely)
    {
        Utility::RandomState = 5;
        Game::GameObject& a = Client();
        Game::GameObject& b = Client();
        Game::GameObject& madeRandom = *world.ConstructGameObject(env.Load(L"Metadata/ServerThing"));
        ASSERT_FALSE(madeRandom.IsClientObject()) << "a random id, the kind the server's objects have";
        Game::GameObject& server = *GameTest::ServerObject(world, env.Load(L"Metadata/ServerThing"), 77, {1, 1});
        EXPECT_FALSE(server.IsClientMade());
        for (Game::GameObject* o : {&a, &b, &madeRandom, &server})
            world.registry.Wake(o->GetId());
        const std::uint32_t idB = b.GetId();
        const std::uint32_t idRandom = madeRandom.GetId();
        const std::uint32_t idServer = server.GetId();
        // The first object condemns the others during the walk: none is updated afterwards.
        Test(server).onUpdate = [&](Game::GameObject&, float) {};
        Test(a).onUpdate = [&](Game::GameObject& self, float) {
            for (std::uint32_t id : {idB, idRandom, idServer})
                if (Game::GameObject* other = self.FindEntity(id))
                    other->Destroy();
        };
        // Ids are walked in ascending order: the small ids came before the condemning object.
        world.registry.Update(0.1f);
        const int serverUpdates = Test(server).updates;
        // The objects this client made are gone; the server's waits for its removal record.
        EXPECT_EQ(world.registry.FindEntity(idB), nullptr);
        EXPECT_EQ(world.registry.FindEntity(idRandom), nullptr) << "made here with a random id";
        EXPECT_EQ(world.registry.ClientMadeCount(), 1u);
        ASSERT_EQ(world.registry.FindEntity(idServer), &server);
        EXPECT_TRUE(server.IsBeingDestroyed());
        world.registry.Update(0.1f);
        EXPECT_EQ(Test(server).updates, serverUpdates);
        world.registry.RequestSleep(idServer);
        server.Delete();
        EXPECT_EQ(world.registry.FindEntity(idServer), nullptr);
        // Destroying an awake object outside a walk puts it to sleep first, then deletes it.
        recorder.events.clear();
        const std::uint32_t idA = a.GetId();
        a.Destroy();
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"slept " + std::to_string(idA), "removed " + std::to_string(idA)}));
        EXPECT_EQ(world.registry.AwakeCount() + world.registry.AsleepCount(), 0u);
    }

    // An awake object being deleted leaves the maps at once, but until its destructor is done it is
    // found by its id and its id goes to no new object: its end's events may look for it, make an
    // object, or delete another awake object, whose own end looks for both.
    TEST_F(RegistryTest, AnAwakeObjectOnItsWayOutIsFoundByItsIdAndKeepsItUntilGone)
    {
        Utility::RandomState = 99;
        Game::GameObject& a = *world.ConstructGameObject(env.Load(L"Metadata/ServerThing"));
        Game::GameObject& b = Client();
        world.registry.Wake(a.GetId());
        world.registry.Wake(b.GetId());
        struct Seen
        {
            TypeEnvironment* env;
            Game::World* world;
            Game::GameObject* a;
            Game::GameObject* b;
            std::uint32_t idA, idB;
            Game::GameObject* made = nullptr;
            std::vector<bool> found;
        } seen{&env, &world, &a, &b, a.GetId(), b.GetId(), nullptr, {}};
        Seen* const s = &seen;
        a.destroyedEvent.SubscribeFunctor([s](Game::GameObject&) {
            Game::ObjectRegistry& registry = s->world->GetRegistry();
            s->found.push_back(registry.FindEntity(s->idA) == s->a);
            // The generator as it was when a's id was drawn: the same id comes up first.
            Utility::RandomState = 99;
            s->made = s->world->ConstructGameObject(s->env->Load(L"Metadata/ServerThing"));
            s->b->Destroy();
        });
        b.destroyedEvent.SubscribeFunctor([s](Game::GameObject&) {
            Game::ObjectRegistry& registry = s->world->GetRegistry();
            s->found.push_back(registry.FindEntity(s->idA) == s->a);
            s->found.push_back(registry.FindEntity(s->idB) == s->b);
        });
        recorder.events.clear();
        a.Destroy();
        EXPECT_EQ(seen.found, (std::vector<bool>{true, true, true}));
        ASSERT_NE(seen.made, nullptr);
        EXPECT_NE(seen.made->GetId(), seen.idA);
        const std::string idA = std::to_string(seen.idA), idB = std::to_string(seen.idB);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"slept " + idA, "added " + Id(*seen.made), "slept " + idB, "removed " + idB, "removed " + idA}));
        EXPECT_EQ(world.registry.FindEntity(seen.idA), nullptr);
        EXPECT_EQ(world.registry.FindEntity(seen.idB), nullptr);
        EXPECT_EQ(world.registry.AwakeCount(), 0u);
        EXPECT_EQ(world.registry.AsleepCount(), 1u);
        EXPECT_EQ(world.registry.FindEntity(seen.made->GetId()), seen.made);
    }

    TEST_F(RegistryTest, DestroyAllEmptiesBothMapsAndTellsEveryRemoval)
    {
        world.registry.DestroyAll();
        EXPECT_EQ(recorder.events.size(), 0u);
        Game::GameObject& a = Client();
        Game::GameObject& b = Client();
        world.registry.Wake(a.GetId());
        const std::string idA = Id(a), idB = Id(b);
        recorder.events.clear();
        world.registry.DestroyAll();
        EXPECT_EQ(world.registry.AwakeCount(), 0u);
        EXPECT_EQ(world.registry.AsleepCount(), 0u);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"slept " + idA, "removed " + idA, "removed " + idB}));
    }

    // Walks go over a copy of the awake map brought up to date from the wakes and sleeps since the
    // last walk, or remade after many. After any mix of them (an object slept and woken again,
    // woken and deleted, server ids landing among the client's), every walk sees exactly the
    // awake objects in id order.
    TEST_F(RegistryTest, WalksSeeTheAwakeObjectsInIdOrderAfterAnyMixOfChanges)
    {
        std::vector<Game::GameObject*> objects;
        std::uint32_t seed = 12345;
        auto next = [&seed](std::size_t n) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<std::size_t>((seed >> 8) % n);
        };
        for (int round = 0; round < 120; ++round)
        {
            // Mostly a few changes between walks, now and then more than a merge takes.
            const std::size_t changes = round % 20 == 19 ? 150 : 1 + next(6);
            for (std::size_t change = 0; change < changes; ++change)
            {
                const std::size_t what = objects.empty() ? 0 : next(5);
                if (what == 0)
                {
                    Game::GameObject* made = world.ConstructGameObject(env.Load(next(3) == 0 ? L"Metadata/ServerThing" : L"Metadata/ClientThing"));
                    world.registry.TryWake(made->GetId());
                    objects.push_back(made);
                    continue;
                }
                const std::size_t pick = next(objects.size());
                Game::GameObject* object = objects[pick];
                if (what == 1 || what == 2)
                    world.registry.TryWake(object->GetId());
                else if (what == 3 && world.registry.IsAwake(object->GetId()))
                    world.registry.RequestSleep(object->GetId());
                else if (what == 4)
                {
                    object->Destroy();
                    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(pick));
                }
            }
            std::vector<Game::GameObject*> awake;
            world.registry.CollectObjects(true, awake);
            std::vector<std::uint32_t> expected, walked, updated;
            for (const Game::GameObject* object : awake)
                expected.push_back(object->GetId());
            world.registry.ForEachAwake([&walked](Game::GameObject& object) { walked.push_back(object.GetId()); });
            ASSERT_EQ(walked, expected) << "round " << round;
            for (Game::GameObject* object : objects)
                Test(*object).onUpdate = [&updated](Game::GameObject& self, float) { updated.push_back(self.GetId()); };
            world.registry.Update(0.1f);
            ASSERT_EQ(updated, expected) << "round " << round;
        }
        EXPECT_GT(world.registry.AwakeCount(), 10u);
    }

    TEST_F(RegistryTest, ListenersAreRemovedByPointer)
    {
        Recorder other;
        world.registry.AddListener(&other);
        world.registry.RemoveListener(&recorder);
        world.registry.RemoveListener(&recorder);
        Client();
        EXPECT_TRUE(recorder.events.empty());
        EXPECT_EQ(other.events.size(), 1u);
        world.registry.RemoveListener(&other);
    }

    TEST_F(RegistryTest, AHandleResolvesUntilItsObjectIsDeletedAndNeverToTheObjectAfterIt)
    {
        EXPECT_EQ(world.registry.Resolve({}), nullptr);
        Game::GameObject& a = Client();
        Game::GameObject& b = Client();
        const Game::ObjectHandle handleA = a.GetHandle(), handleB = b.GetHandle();
        ASSERT_TRUE(handleA);
        EXPECT_NE(handleA, handleB);
        EXPECT_EQ(world.registry.Resolve(handleA), &a);
        EXPECT_EQ(b.Resolve(handleA), &a);
        world.registry.Wake(b.GetId());
        {
            // Condemned during a walk: still there (flagged) until the walk is over, as by id.
            Game::ObjectRegistry::ScopedLock lock(world.registry);
            b.Destroy();
            EXPECT_EQ(world.registry.Resolve(handleB), &b);
            EXPECT_TRUE(world.registry.Resolve(handleB)->IsBeingDestroyed());
        }
        world.registry.ProcessPendingSleeps();
        EXPECT_EQ(world.registry.Resolve(handleB), nullptr);
        a.Destroy();
        EXPECT_EQ(world.registry.Resolve(handleA), nullptr);
        // The next objects take the freed slots; the old handles still name nothing.
        Game::GameObject& c = Client();
        Game::GameObject& d = Client();
        EXPECT_TRUE(c.GetHandle().slot == handleA.slot || c.GetHandle().slot == handleB.slot);
        EXPECT_TRUE(d.GetHandle().slot == handleA.slot || d.GetHandle().slot == handleB.slot);
        EXPECT_EQ(world.registry.Resolve(handleA), nullptr);
        EXPECT_EQ(world.registry.Resolve(handleB), nullptr);
        EXPECT_EQ(world.registry.Resolve(c.GetHandle()), &c);
        EXPECT_EQ(world.registry.Resolve(d.GetHandle()), &d);
        const Game::ObjectHandle handleC = c.GetHandle();
        world.registry.DestroyAll();
        EXPECT_EQ(world.registry.Resolve(handleC), nullptr);
    }

    TEST_F(RegistryTest, TheAwakeWalkFollowsTheIdsThroughWakesSleepsAndDeletions)
    {
        // Client ids come from a counter and server ids at random, so changes land inside the order
        // as well as at its end.
        std::vector<Game::GameObject*> objects;
        const auto make = [&](int i) {
            objects.push_back(i % 3 == 0 ? world.ConstructGameObject(env.Load(L"Metadata/ServerThing")) : &Client());
        };
        for (int i = 0; i < 60; ++i)
            make(i);
        for (int frame = 0; frame < 40; ++frame)
        {
            for (std::size_t i = 0; i < objects.size(); ++i)
            {
                Game::GameObject* object = objects[i];
                if (object == nullptr)
                    continue;
                const std::size_t turn = (i * 7 + static_cast<std::size_t>(frame)) % 11;
                if (turn == 0 && world.registry.IsAsleep(object->GetId()))
                    world.registry.Wake(object->GetId());
                else if (turn == 3 && world.registry.IsAwake(object->GetId()))
                    world.registry.RequestSleep(object->GetId());
                else if (turn == 5 && (i + static_cast<std::size_t>(frame)) % 4 == 0)
                {
                    object->Delete();
                    objects[i] = nullptr;
                }
            }
            for (int i = 0; i < 3; ++i)
                make(frame + i);
            for (Game::GameObject* object : objects)
                if (object != nullptr && frame % 2 == 0 && world.registry.IsAsleep(object->GetId()))
                {
                    world.registry.Wake(object->GetId());
                    break;
                }
            std::vector<Game::GameObject*> walked, expected;
            world.registry.ForEachAwake([&](Game::GameObject& object) { walked.push_back(&object); });
            world.registry.CollectObjects(true, expected);
            ASSERT_EQ(walked, expected) << "frame " << frame;
            ASSERT_GT(walked.size(), 0u);
        }
    }

    // The awake count rises one object a frame past every count it had before (as a fight's objects
    // gather): the walk's order grows in steps, not at every new highest count.
    TEST_F(RegistryTest, AnAwakeCountClimbingOneAFrameMovesTheWalksOrderOnlyNowAndThen)
    {
        if (!TestAllocations::CanCountAllocations())
            GTEST_SKIP() << "this build has no allocation hooks";
        std::vector<Game::GameObject*> objects;
        for (int i = 0; i < 400; ++i)
            objects.push_back(&Client());
        for (std::size_t i = 0; i < 100; ++i)
            world.registry.Wake(objects[i]->GetId());
        std::size_t walked = 0;
        world.registry.ForEachAwake([&](Game::GameObject&) { ++walked; });
        std::uint64_t allocations = 0;
        for (std::size_t i = 100; i < objects.size(); ++i)
        {
            world.registry.Wake(objects[i]->GetId());
            walked = 0;
            allocations += TestAllocations::CountAllocations([&] { world.registry.ForEachAwake([&](Game::GameObject&) { ++walked; }); });
            ASSERT_EQ(walked, i + 1);
        }
        // Moved at every new count, the two buffers of ids and of objects took two allocations a frame.
        EXPECT_LE(allocations, 32u) << "over 300 frames";
    }

    // The list of a frame's changes has room for what a merge takes (a quarter of the awake count
    // and a few) and stops there: one object woken and put to sleep over and over fills it, and a
    // change after that is not merged but still seen, the walk's order being made again whole.
    TEST_F(RegistryTest, AChangeAfterTheListOfChangesIsFullIsStillSeenByTheWalk)
    {
        std::vector<Game::GameObject*> objects;
        for (int i = 0; i < 40; ++i)
            objects.push_back(&Client());
        for (int i = 0; i < 30; ++i)
            world.registry.Wake(objects[std::size_t(i)]->GetId());
        world.registry.ForEachAwake([](Game::GameObject&) {});
        const std::uint32_t restless = objects[35]->GetId();
        for (int i = 0; i < 60; ++i)
        {
            world.registry.Wake(restless);
            world.registry.RequestSleep(restless);
            world.registry.ProcessPendingSleeps();
        }
        world.registry.Wake(objects[38]->GetId());
        world.registry.RequestSleep(objects[3]->GetId());
        world.registry.ProcessPendingSleeps();
        std::vector<Game::GameObject*> walked, expected;
        world.registry.ForEachAwake([&](Game::GameObject& object) { walked.push_back(&object); });
        world.registry.CollectObjects(true, expected);
        EXPECT_EQ(walked, expected);
        ASSERT_EQ(walked.size(), 30u);
    }

    // Bursts of wakes and sleeps, each frame's larger than any before, up to what a merge takes:
    // the lists of changes have room from the awake count, so only the first frame makes them.
    TEST_F(RegistryTest, EverLargerBurstsOfChangesMoveNoListOnceTheAwakeCountIsReached)
    {
        if (!TestAllocations::CanCountAllocations())
            GTEST_SKIP() << "this build has no allocation hooks";
        // The recorder's lines would be counted.
        world.registry.RemoveListener(&recorder);
        std::vector<Game::GameObject*> objects;
        for (int i = 0; i < 260; ++i)
            objects.push_back(&Client());
        const auto walk = [&] {
            std::size_t walked = 0;
            world.registry.ForEachAwake([&](Game::GameObject&) { ++walked; });
            return walked;
        };
        for (std::size_t i = 0; i < 200; ++i)
            world.registry.Wake(objects[i]->GetId());
        walk();
        // The maps' nodes for 260 awake, one change a frame.
        for (std::size_t i = 200; i < 260; ++i)
        {
            world.registry.Wake(objects[i]->GetId());
            walk();
        }
        for (std::size_t i = 200; i < 260; ++i)
        {
            world.registry.RequestSleep(objects[i]->GetId());
            world.registry.ProcessPendingSleeps();
            walk();
        }
        std::uint64_t allocations = 0;
        for (std::size_t burst = 1; burst <= 60; ++burst)
        {
            allocations += TestAllocations::CountAllocations([&] {
                for (std::size_t i = 200; i < 200 + burst; ++i)
                    world.registry.Wake(objects[i]->GetId());
                walk();
            });
            ASSERT_EQ(walk(), 200 + burst);
            for (std::size_t i = 200; i < 200 + burst; ++i)
                world.registry.RequestSleep(objects[i]->GetId());
            world.registry.ProcessPendingSleeps();
            allocations += TestAllocations::CountAllocations([&] { walk(); });
            ASSERT_EQ(walk(), 200u);
        }
        // Grown at each new burst, the two lists took about a dozen.
        EXPECT_EQ(allocations, 0u);
    }

    TEST_F(RegistryTest, AComponentOfAKindsNameIsFoundOnceAndReturnedTypedOnlyWhenItIsOfTheKindsClass)
    {
        // "Life" made by a stand-in factory: the object has a component of that name, which is not a Life.
        env.factories.push_back(std::make_unique<TestFactory>(env.objectKind->GetRegistry(), "Life"));
        Game::GetGameObjectRegister()->Insert(L"Metadata/StandInLife", L"");
        env.AddType(L"Metadata/StandInLife", L"BaseEvents { no_serialise = true }\nLife { }\nTest { }");
        Game::GameObject& object = *world.ConstructGameObject(env.Load(L"Metadata/StandInLife"));
        EXPECT_TRUE(object.HasComponent(Game::ComponentKind::Life));
        EXPECT_EQ(object.FindComponent(Game::ComponentKind::Life), object.FindComponent("Life"));
        EXPECT_NE(object.FindComponent(Game::ComponentKind::Life), nullptr);
        EXPECT_EQ(object.GetLife(), nullptr) << "as GetComponent<Life>(\"Life\") answers";
        for (const Game::ComponentKind kind : {Game::ComponentKind::Chest, Game::ComponentKind::Stats, Game::ComponentKind::Actor, Game::ComponentKind::Render})
        {
            EXPECT_FALSE(object.HasComponent(kind)) << Game::ComponentKindName(kind);
            EXPECT_EQ(object.FindComponent(kind), nullptr) << Game::ComponentKindName(kind);
        }
        EXPECT_EQ(object.GetComponentKinds(), Game::ComponentKindBit(Game::ComponentKind::Life));
    }
}
